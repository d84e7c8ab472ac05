// The file requester on the display, used as a person would: it lists the
// plain files of a scratch drawer in name order, a click on a name fills
// the file field, Ok answers the drawer and the file, and Cancel, the close
// gadget and CTRL-C to the asking task answer nothing and leave the
// caller's buffers as they were.
// (The host fixture holds the X server for each test.)
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/exec.h"
#include "kt/core/Notify.h"
#include "kt/widgets/FileRequester.h"
#include "kt/widgets/StringEdit.h"
#include "tests/kt/x11/WidgetX11Support.h"
#include "tests/support/NotifyRecorder.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestTask.h"

namespace {

std::atomic<KtObject*> openedRequester{nullptr};

void Opened(KtObject* requester)
{
    openedRequester.store(requester);
}

void WriteBytes(const std::string& path, size_t count)
{
    std::ofstream out(path, std::ios::binary);
    out << std::string(count, 'x');
}

// The asking task; a test that stops early ends its requester with CTRL-C,
// as the caller's break would, instead of waiting for it for ever.
struct EndAsking {
    void operator()(TestTask* task) const
    {
        if (task && !task->join(std::chrono::milliseconds(0)))
            if (Task* asking = task->task(std::chrono::milliseconds(0)))
                Signal(asking, SIGBREAKF_CTRL_C);
        delete task;
    }
};
using AskTask = std::unique_ptr<TestTask, EndAsking>;

class FileRequesterX11Test : public WidgetX11Test {
protected:
    void SetUp() override
    {
        WidgetX11Test::SetUp();
        openedRequester.store(nullptr);
        SetFileRequesterOpenedHook(Opened);
        WriteBytes(scratch_.File("b.jpg"), 5000);
        WriteBytes(scratch_.File("A.png"), 1500);
        WriteBytes(scratch_.File("c.txt"), 10);
        scratch_.Dir("sub");
        std::snprintf(drawer_, sizeof drawer_, "%s", scratch_.Path().c_str());
        std::snprintf(file_, sizeof file_, "before.jpg");
    }
    void TearDown() override
    {
        SetFileRequesterOpenedHook(nullptr);
        SetFileThumbnailFunction(nullptr);
        WidgetX11Test::TearDown();
    }

    // Starts RequestFile on a task of its own and waits for the listing of
    // the scratch drawer; the requester, or NULL.
    KtObject* Ask(AskTask& task)
    {
        task.reset(new TestTask([this] { result_ = RequestFile("Pick", drawer_, file_, 0, 0, nullptr); }));
        if (!WaitUntil([] { return openedRequester.load() != nullptr; })) {
            ADD_FAILURE() << "the requester was not made";
            return nullptr;
        }
        KtObject* requester = openedRequester.load();
        win_ = WaitOpen(requester);
        if (!win_) {
            ADD_FAILURE() << "the requester's window did not open";
            return nullptr;
        }
        if (!WaitUntil([&] { return FileRequesterListings(requester) >= 1; })) {
            ADD_FAILURE() << "the drawer was not listed";
            return nullptr;
        }
        Settle(win_);
        return requester;
    }

    ScratchDir scratch_;
    std::string posted_;   // a drawer posted to the requester, alive as long as it may run
    char drawer_[256] = {};
    char file_[256] = {};
    std::atomic<uint32_t> result_{99};
    HostWindow* win_ = nullptr;
};

TEST_F(FileRequesterX11Test, ListsTheFilesAndOkAnswersTheClickedOne)
{
    AskTask task;
    KtObject* requester = Ask(task);
    ASSERT_NE(requester, nullptr);

    std::vector<std::string> names;
    for (uint32_t i = 0; i < FileRequesterEntryCount(requester); ++i)
        names.push_back(FileRequesterEntryName(requester, i));
    EXPECT_EQ(names, (std::vector<std::string>{"A.png", "b.jpg", "c.txt"})) << "directories are in the tree only";

    KtObject* field = KtWordObject(DoMethod(requester, Kt_GetFileField));
    ASSERT_NE(field, nullptr);
    NotifyRecorder fileSet(field, Kt_SetString);
    ClickOn(win_, FileRequesterEntry(requester, 1));
    ASSERT_TRUE(fileSet.WaitFor(1)) << "a click on a name fills the file field";

    ClickOn(win_, FileRequesterButton(requester, true));
    ASSERT_TRUE(task->join());
    EXPECT_EQ(result_.load(), 1u);
    EXPECT_EQ(std::string(drawer_), scratch_.Path());
    EXPECT_STREQ(file_, "b.jpg");
}

TEST_F(FileRequesterX11Test, OkWithAnEmptyFileFieldStillAnswersTheDrawer)
{
    file_[0] = '\0';
    AskTask task;
    KtObject* requester = Ask(task);
    ASSERT_NE(requester, nullptr);
    std::snprintf(drawer_, sizeof drawer_, "overwritten");
    ClickOn(win_, FileRequesterButton(requester, true));
    ASSERT_TRUE(task->join());
    EXPECT_EQ(result_.load(), 1u);
    EXPECT_EQ(std::string(drawer_), scratch_.Path());
    EXPECT_STREQ(file_, "");
}

TEST_F(FileRequesterX11Test, CancelCloseAndBreakAnswerNothing)
{
    enum class End { Cancel, CloseGadget, Break };
    for (End end : {End::Cancel, End::CloseGadget, End::Break}) {
        SCOPED_TRACE(int(end));
        openedRequester.store(nullptr);
        AskTask task;
        KtObject* requester = Ask(task);
        ASSERT_NE(requester, nullptr);
        ClickOn(win_, FileRequesterEntry(requester, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (end == End::Cancel)
            ClickOn(win_, FileRequesterButton(requester, false));
        else if (end == End::CloseGadget)
            SendClose(win_);
        else
            Signal(task->task(), SIGBREAKF_CTRL_C);
        ASSERT_TRUE(task->join());
        EXPECT_EQ(result_.load(), 0u);
        EXPECT_EQ(std::string(drawer_), scratch_.Path());
        EXPECT_STREQ(file_, "before.jpg");
    }
}

TEST_F(FileRequesterX11Test, TypingADrawerListsIt)
{
    WriteBytes(scratch_.File("sub/inner.tga"), 100);
    AskTask task;
    KtObject* requester = Ask(task);
    ASSERT_NE(requester, nullptr);
    const uint32_t listed = FileRequesterListings(requester);
    const std::string sub = scratch_.Path() + "/sub";
    // On the window's thread, where RETURN in the drawer field sets it.
    posted_ = sub;
    ASSERT_TRUE(PushObjectMessage(requester, Kt_SetDrawer, posted_.c_str(), 0));
    ASSERT_TRUE(WaitUntil([&] { return FileRequesterListings(requester) > listed; }));
    ASSERT_EQ(FileRequesterEntryCount(requester), 1u);
    EXPECT_STREQ(FileRequesterEntryName(requester, 0), "inner.tga");
    Settle(win_);
    ClickOn(win_, FileRequesterEntry(requester, 0));
    ClickOn(win_, FileRequesterButton(requester, true));
    ASSERT_TRUE(task->join());
    EXPECT_EQ(result_.load(), 1u);
    EXPECT_EQ(std::string(drawer_), sub);
    EXPECT_STREQ(file_, "inner.tga");
}

TEST_F(FileRequesterX11Test, PressingASelectedNameAgainActsAsOk)
{
    AskTask task;
    KtObject* requester = Ask(task);
    ASSERT_NE(requester, nullptr);
    ClickOn(win_, FileRequesterEntry(requester, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ClickOn(win_, FileRequesterEntry(requester, 0));
    ASSERT_TRUE(task->join());
    EXPECT_EQ(result_.load(), 1u);
    EXPECT_STREQ(file_, "A.png");
}

TEST_F(FileRequesterX11Test, HomeGoesToHomeOrElseToSlashHome)
{
    const char* before = std::getenv("HOME");
    const std::string saved = before ? before : "";
    const std::string sub = scratch_.Dir("sub");
    struct Case {
        std::string home;
        std::string drawer;
    };
    for (const Case& c : {Case{sub, sub}, Case{scratch_.Path() + "/missing", "/home"}}) {
        SCOPED_TRACE(c.home);
        setenv("HOME", c.home.c_str(), 1);
        openedRequester.store(nullptr);
        AskTask task;
        KtObject* requester = Ask(task);
        ASSERT_NE(requester, nullptr);
        const uint32_t listed = FileRequesterListings(requester);
        // The Home button is the first thing in the window.
        ClickAt(win_, 12, 12);
        EXPECT_TRUE(WaitUntil([&] { return FileRequesterListings(requester) > listed; })) << "Home lists a drawer";
        ClickOn(win_, FileRequesterButton(requester, true));
        ASSERT_TRUE(task->join());
        EXPECT_EQ(std::string(drawer_), c.drawer);
        std::snprintf(drawer_, sizeof drawer_, "%s", scratch_.Path().c_str());
    }
    if (before)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

// Thumbnails that take their time, counted per drawer.
std::atomic<int> slowCalls{0}, slowCallsInSub{0};

KtObject* SlowThumbnail(const char* path, int32_t* width, int32_t* height)
{
    ++slowCalls;
    // The second drawer's are slower still, so that ending the requester
    // meets them half done however slowly its window answers.
    const bool inSub = std::strstr(path, "/sub/") != nullptr;
    if (inSub)
        ++slowCallsInSub;
    std::this_thread::sleep_for(std::chrono::milliseconds(inSub ? 150 : 25));
    *width = 7;
    *height = 5;
    return nullptr;
}

TEST_F(FileRequesterX11Test, ANewDrawerStopsTheThumbnailsAndIsListedAtOnce)
{
    for (int i = 0; i < 200; ++i)
        WriteBytes(scratch_.File("many" + std::to_string(i)), 10);
    for (int i = 0; i < 40; ++i)
        WriteBytes(scratch_.File("sub/inner" + std::to_string(i)), 10);
    slowCalls = slowCallsInSub = 0;
    SetFileThumbnailFunction(SlowThumbnail);
    AskTask task;
    KtObject* requester = Ask(task);
    ASSERT_NE(requester, nullptr);
    EXPECT_EQ(FileRequesterEntryCount(requester), 203u);
    ASSERT_TRUE(WaitUntil([] { return slowCalls.load() >= 3; }));
    const uint32_t listed = FileRequesterListings(requester);
    posted_ = scratch_.Path() + "/sub";
    ASSERT_TRUE(PushObjectMessage(requester, Kt_SetDrawer, posted_.c_str(), 0));
    // Well before the 203 slow thumbnails of the first drawer would be done.
    ASSERT_TRUE(WaitUntil([&] { return FileRequesterListings(requester) > listed; }, 4000))
        << "the new drawer waits for the old thumbnails";
    EXPECT_EQ(FileRequesterEntryCount(requester), 40u);
    const int callsForTheFirstDrawer = slowCalls.load() - slowCallsInSub.load();
    EXPECT_LT(callsForTheFirstDrawer, 200) << "the first drawer's thumbnails went on";
    ASSERT_TRUE(WaitUntil([] { return slowCallsInSub.load() >= 2; }));
    char dimensions[128] = "";
    EXPECT_TRUE(WaitUntil([&] {
        FileRequesterEntryDimensions(requester, 0, dimensions, sizeof dimensions);
        return std::string(dimensions) == "7x5";
    })) << "the first entry shows \"" << dimensions << "\" after " << slowCallsInSub.load() << " thumbnails";
    // Ended while the thumbnails are still being made.
    ClickOn(win_, FileRequesterButton(requester, false));
    ASSERT_TRUE(task->join());
    EXPECT_EQ(result_.load(), 0u);
    EXPECT_LT(slowCallsInSub.load(), 40);
}

}  // namespace
