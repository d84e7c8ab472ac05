// Keeping a document's history in a file without naming one: the file
// requester comes up on the editor's screen, titled for saving a history,
// in the save drawer; Cancel closes it and writes nothing.
#include <atomic>
#include <filesystem>
#include <string>

#include "image/History.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/widgets/FileRequester.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

// Opens a picture in a running editor and asks, on a second task, to save its history with a null
// path. The requester hook runs when the file requester opens and stores it; the walk polls for
// it, reads its title and drawer, and clicks Cancel. Only then can the save return and store its
// answer. The three atomics carry the document, requester and answer between the tasks, so the
// document must be stored before the saving task starts.
std::atomic<KtObject*> shownRequester{nullptr};
std::atomic<ImageInstance*> savedDocument{nullptr};
// -1 stands for no answer yet. The test waits for this value to change, then expects 0 for a
// cancelled save.
std::atomic<int> saveAnswer{-1};

void RequesterShown(KtObject* requester)
{
    shownRequester.store(requester);
}

// The save runs on a task of its own: the requester keeps its caller waiting.
void SaveHistoryTask()
{
    saveAnswer.store(SaveImageHistory(savedDocument.load(), nullptr));
}

class HistoryFileRequester : public EditorWalk {
protected:
    void SetUp() override
    {
        EditorWalk::SetUp();
        shownRequester.store(nullptr);
        saveAnswer.store(-1);
        SetFileRequesterOpenedHook(RequesterShown);
    }
    void TearDown() override
    {
        // The hook goes first, so that nothing opened while the editor is torn down stores into
        // shownRequester.
        SetFileRequesterOpenedHook(nullptr);
        EditorWalk::TearDown();
    }
};

TEST_F(HistoryFileRequester, SavingWithoutAPathAsksAndCancelWritesNothing)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(picture, MakeSmoothPicture(40, 30)));
    const std::filesystem::path drawer = std::filesystem::path(picture).parent_path() / "histories";
    std::filesystem::create_directory(drawer);

    std::string title, shownDrawer, expectedTitle;
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        ImageLibBase* base = GetImageLibBase();
        auto* document =
            KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picture.c_str()));
        if (!document || !GetImageHistory(document))
            return Fail("the picture did not open");
        // The drawer was created empty just above, so one directory serves both checks: the
        // requester must show it, and it must still be empty after Cancel.
        std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "%s", drawer.c_str());
        std::snprintf(base->saveFile, sizeof base->saveFile, "%s", "steps.KtStr");
        savedDocument.store(document);
        if (!CreateNewProcTags(NP_Entry, static_cast<TaskEntry>(SaveHistoryTask), NP_Name, "save history",
                               TAG_DONE))
            return Fail("the saving task did not start");
        if (!WaitFor([] { return shownRequester.load() != nullptr; }, 8000))
            return Fail("saving a history without a path brought up no file requester");
        KtObject* requester = shownRequester.load();
        HostWindow* window = OpenWindowOf(requester);
        if (!window)
            return Fail("the file requester has no window");
        WaitFor([&] { return FileRequesterListings(requester) >= 1; }, 8000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Title and drawer are copied into strings while the requester is still open, because the
        // comparisons run after it has gone.
        title = KtWordPointer<const char>(DoMethod(requester, Kt_GetRequesterTitle));
        shownDrawer = KtWordPointer<const char>(DoMethod(requester, Kt_GetDrawer));
        expectedTitle = CatalogueString(catalogue::kSaveHistoryTitle);
        // false picks the Cancel button; true would pick Ok.
        pointer.ClickOn(window, FileRequesterButton(requester, false));
        if (!WaitFor([] { return saveAnswer.load() != -1; }, 8000))
            return Fail("Cancel did not end the requester");
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(title, expectedTitle);
    // Without this check, two empty strings would count as a match.
    EXPECT_FALSE(title.empty());
    EXPECT_EQ(shownDrawer, drawer.string());
    EXPECT_EQ(saveAnswer.load(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(drawer)) << "Cancel wrote a file";
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        EXPECT_NE(shown.title, "Kt.library Internal Error") << shown.text;
}

}  // namespace
