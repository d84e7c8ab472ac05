// The start-up run inside the test process, with the requesters recorded:
// what is shown, and that the tear-down leaves no thread behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/Startup.h"
#include "image/ImageLibBase.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

namespace fs = std::filesystem;

// The start-up hook is a plain function, so what it finds travels to the tests through the one
// global of this type. SetUp puts the defaults back before each test, so a run that never reaches
// the hook leaves started false.
struct Seen {
    bool started = false;
    bool toolBarComplete = false;
    bool thumbnailClasses = false;
    // 9 is neither of the values the tests expect, 0 and 1, so a reading that was never taken
    // cannot pass for off or on.
    uint32_t autoRedoAtStart = 9, autoRedoSelected = 9, autoRedoDeselected = 9;
};
Seen seen;

// Looks at the built tool bar, then lets the run end at once.
void StopAtOnce(KtObject* app)
{
    const ToolBarObjects& bar = RunningToolBar();
    seen.started = true;
    seen.toolBarComplete = bar.newButton && bar.openButton && bar.saveButton && bar.fillLayerButton &&
                           bar.clearLayerButton && bar.fixButton && bar.autoRedoButton && bar.toolGroup &&
                           DoMethod(bar.toolGroup, Kt_CountMembers) >= 6;
    seen.thumbnailClasses = FindClass("ImageIcon") && FindClass("ImagePopUp");
    ImageLibBase* base = GetImageLibBase();
    // Read before the button is touched, since the two presses below change the same value: 0,
    // then 1, then 0 again.
    seen.autoRedoAtStart = base->autoRedo.load();
    DoMethod(bar.autoRedoButton, Kt_Select);
    seen.autoRedoSelected = base->autoRedo.load();
    DoMethod(bar.autoRedoButton, Kt_Deselect);
    seen.autoRedoDeselected = base->autoRedo.load();
    // Without a document the layer buttons reach no one and say so.
    DoMethod(bar.fixButton, Kt_Select);
    // Each of the two layer buttons is pressed and let go once, and the tests count exactly one
    // requester for each.
    DoMethod(bar.fixButton, Kt_Deselect);
    DoMethod(bar.clearLayerButton, Kt_Select);
    DoMethod(bar.clearLayerButton, Kt_Deselect);
    DoMethod(app, Kt_Stop);
}

class StartupInProcess : public testing::Test {
protected:
    void SetUp() override
    {
        // Taken before anything can fail, because TearDown runs even when SetUp stops at the
        // assertion below, and it goes back to this path.
        before_ = fs::current_path();
        // mkdtemp writes the final name over the X's, so this must be a writable array.
        char pattern[] = "/tmp/lumivar-inprocess-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Each test works on its own copy and may delete files from it. The test program must be
        // started where Data lies.
        fs::copy(before_ / "Data", dir_ / "Data", fs::copy_options::recursive);
        seen = Seen{};
        SetStartedHook(StopAtOnce);
    }
    void TearDown() override
    {
        SetStartedHook(nullptr);
        // The run leaves the scratch directory as the current one, so step out of it before it is
        // deleted.
        fs::current_path(before_);
        fs::remove_all(dir_);
    }
    int Run()
    {
        // Only the directory part matters to the checks: no such program file is made, yet the run
        // ends up working in dir_.
        std::string program = (dir_ / "lumivar").string();
        char* argv[] = {program.data(), nullptr};
        return LumivarMain(1, argv);
    }
    fs::path before_;
    fs::path dir_;
};

TEST_F(StartupInProcess, MissingCatalogueIsASeriousErrorAndNothingStarts)
{
    fs::remove(dir_ / "Data/Lingua/Lumivar.etf");
    RequesterRecorder requesters(1);
    // Even the serious error ends with status 0, so the requester is what tells the failure.
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(requesters.count(), 1u);
    EXPECT_EQ(requesters.shown()[0].title, "Serious Error");
    EXPECT_EQ(requesters.shown()[0].text, "Cant open language file Data/Lingua/Lumivar.etf");
    EXPECT_FALSE(seen.started);
    EXPECT_EQ(fs::current_path(), dir_);
    // The run may end before there is a KtBase; that counts as no threads.
    EXPECT_EQ(GetKtBase() ? GetKtBase()->liveThreads.load() : 0, 0);
}

TEST_F(StartupInProcess, MissingProbePictureWarnsOnceAndTheToolBarIsStillBuilt)
{
    // Declared first and so released last, after the recorder is gone.
    XServerLock lock;
    fs::remove(dir_ / "Data/Images/ToolBar/Magnify+");
    RequesterRecorder requesters(1);
    EXPECT_EQ(Run(), 0);
    // One warning from the start-up, then two from the hook's presses of Fix and Clear layer: 1 +
    // 2 = 3.
    ASSERT_EQ(requesters.count(), 3u);
    EXPECT_EQ(requesters.shown()[0].title, "Warning");
    EXPECT_EQ(requesters.shown()[0].text,
              "The tool-bar pictures in Data/Images/ToolBar could not be found.\nThe buttons will be empty.");
    for (size_t i = 1; i < 3; i++)
        EXPECT_EQ(requesters.shown()[i].text, "There is no image to work on.\nOpen an image or make a new one first.");
    EXPECT_TRUE(seen.started);
    EXPECT_TRUE(seen.toolBarComplete);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0) << "every window thread has ended";
}

TEST_F(StartupInProcess, WithEveryFileNothingIsReported)
{
    XServerLock lock;
    RequesterRecorder requesters(1);
    EXPECT_EQ(Run(), 0);
    // Only Fix and Clear layer, pressed with no document, speak.
    ASSERT_EQ(requesters.count(), 2u);
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        EXPECT_EQ(shown.text, "There is no image to work on.\nOpen an image or make a new one first.");
    EXPECT_TRUE(seen.started);
    EXPECT_TRUE(seen.thumbnailClasses);
    EXPECT_EQ(seen.autoRedoAtStart, 0u);
    EXPECT_EQ(seen.autoRedoSelected, 1u);
    EXPECT_EQ(seen.autoRedoDeselected, 0u);
}

}  // namespace
