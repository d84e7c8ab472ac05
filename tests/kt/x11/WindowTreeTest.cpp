// Whole interface trees on the display: an App with a Screen and a Window
// built from one list, driven by XTest clicks; the message requester; a
// scrolled virtual group; and windows run from threads of their own.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/exec.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/Screen.h"
#include "kt/widgets/Scroller.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/VirtualGroup.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"

namespace {

// Builds object trees, lets their windows open on threads of their own, and drives them with real
// clicks, posted methods or direct calls. Results come back from notify hooks, mostly on a
// window's thread, through atomics or a locked record that the test thread polls with WaitUntil.
// Such records live on the test's stack, so the window is disposed before they go out of scope.
// Starting an App or showing a requester blocks the caller, so those tests click from a second
// thread; starting a Window returns at once. Many tests end by checking that no library thread is
// left.
struct PressRecord {
    std::atomic<int> count{0};
    std::atomic<bool> onWindowThread{false};
};

void RecordPress(KtWord data, KtObject*, uint32_t, const KtWord*)
{
    auto* record = KtWordPointer<PressRecord>(data);
    // FindTask with a null name gives the calling task. A thread without a task or a task without
    // a name counts as an empty name, which does not match.
    Task* self = FindTask(nullptr);
    const std::string name = self && self->Node.Name ? self->Node.Name : "";
    // Stored before the count goes up, so whoever has seen the count change also reads the flag
    // that belongs to that press.
    record->onWindowThread = name == "Kt WindowTree";
    ++record->count;
}

// The main thread sits in the App's Kt_Start while a second thread clicks. Button one only records
// its press; button two sends Kt_Stop to the App, which closes the window and lets Kt_Start
// return.
TEST_F(WidgetX11Test, AppTreeAnswersClicksAndStopsFromAWindowThread)
{
    KtObject *screen = nullptr, *window = nullptr, *text = nullptr, *one = nullptr, *two = nullptr;
    // TB_Store writes the object just begun into the given pointer, so the test can reach the
    // inner objects. They belong to the tree and go with the one DisposeObject of the App at the
    // end.
    KtObject* app = BuildObjectTreeTags(0,
        TB_Child, "App",
            TB_Child, "Screen", TB_Store, &screen,
                TB_Child, "Window", TB_Store, &window, Kt_SetWindowTitle, "Tree", Kt_SetWindowX, 60,
                    Kt_SetWindowY, 60,
                    TB_VGroup,
                        TB_Text, "Hello", TB_Store, &text,
                        TB_HGroup,
                            TB_Child, "Button", TB_Store, &one, TB_Text, "One", TB_End,
                            TB_Child, "Button", TB_Store, &two, TB_Text, "Two", TB_End,
                        TB_End,
                    TB_End,
                TB_End,
            TB_End,
        TB_End);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(screen && window && text && one && two);
    EXPECT_EQ(FindAncestorOfClass(one, ScreenClassWord), screen);
    PressRecord pressed;
    // Both notifications are in place before Kt_Start, so no click can come before them. The 1 in
    // the next call is the number of words that follow it, here the method Kt_Stop alone.
    AddNotifyHook(one, Kt_Pressed, Kt_EveryTime, RecordPress, ToKtWord(&pressed));
    AddNotify(two, Kt_Pressed, Kt_EveryTime, app, 1, Kt_Stop);

    std::atomic<bool> clicked{false};
    std::thread user([&] {
        if (HostWindow* win = WaitOpen(window)) {
            Settle(win);
            ClickOn(win, one);
            // The first press must have been recorded before the second click, because that one
            // stops the App and the window with it.
            WaitUntil([&] { return pressed.count.load() > 0; });
            ClickOn(win, two);
            // Set only when the window opened and both clicks were made, which tells a normal end
            // from the fallback stop below.
            clicked = true;
        }
        // Whatever happened, the main thread must not stay blocked.
        if (!WaitUntil([&] { return !IsOpen(window); }, 5000))
            DoMethod(app, Kt_Stop);
    });
    // Clears a break signal that may still be pending on this task, so that the blocking call
    // begins without one.
    SetSignal(0, SIGBREAKF_CTRL_C);
    DoMethod(app, Kt_Start);
    // The thread uses the locals above by reference, so it has to end before they are read for the
    // last time and before the App is disposed.
    user.join();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(pressed.count.load(), 1);
    EXPECT_TRUE(pressed.onWindowThread) << "Kt_Pressed fires on the window's own thread";
    EXPECT_FALSE(IsOpen(window)) << "Kt_Start returns after the windows closed";
    DisposeObject(app);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// The opened hook gets only the three objects and no data word of the caller's, so it passes them
// on through globals. They are atomic because the clicking thread reads them while the requester
// is being opened.
std::atomic<KtObject*> requesterOk{nullptr};
std::atomic<KtObject*> requesterCancel{nullptr};
std::atomic<KtObject*> requesterWindow{nullptr};

void RememberRequester(KtObject* window, KtObject* ok, KtObject* cancel)
{
    requesterOk = ok;
    requesterCancel = cancel;
    // The window is stored last: the clicking thread waits for it, and once it is set both buttons
    // are set too.
    requesterWindow = window;
}

// Each case blocks this thread in the requester while a second thread finds the window through the
// opened hook and clicks. Ok must give 1, Cancel and the close gadget 0.
TEST_F(WidgetX11Test, MessageRequesterAnswersWhichButtonWasClicked)
{
    SetRequesterOpenedHook(RememberRequester);
    enum Answer { kOk, kCancel, kCloseGadget };
    struct Case {
        const char* name;
        Answer click;
        bool throughHook;
        uint32_t answer;
    };
    const Case cases[] = {
        {"Ok", kOk, false, 1},
        {"Cancel", kCancel, false, 0},
        {"the close gadget", kCloseGadget, false, 0},
        {"Ok through the replaceable requester function", kOk, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must happen before the thread starts, or it would take the window of the case before for
        // the new one.
        requesterOk = requesterCancel = requesterWindow = nullptr;
        std::thread user([&] {
            if (!WaitUntil([] { return requesterWindow.load() != nullptr; }))
                return;
            // The hook tells that the requester's objects exist; the host window still has to be
            // waited for before anything can be clicked.
            HostWindow* win = WaitOpen(requesterWindow.load());
            if (!win)
                return;
            Settle(win);
            if (c.click == kCloseGadget)
                SendClose(win);
            else
                ClickOn(win, c.click == kOk ? requesterOk.load() : requesterCancel.load());
        });
        // Both ways of asking are expected to give the same answer for Ok, so the fourth case
        // differs from the first in the function called and in the texts.
        const uint32_t answer = c.throughHook
                                    ? ShowRequester("Question", "First line\nSecond line", "Exit", nullptr)
                                    : MessageRequester("Question", "Proceed?", "OK", nullptr);
        user.join();
        EXPECT_EQ(answer, c.answer);
    }
    // The hook is global to the library, so without this the next requester would still call
    // RememberRequester.
    SetRequesterOpenedHook(nullptr);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0) << "the requester's window thread has ended";
}

TEST_F(WidgetX11Test, MessageRequesterEndsAtOnceOnAPendingStop)
{
    // The break signal is raised before the requester is called, so it is already pending when the
    // requester begins to wait. Nobody clicks in this test, so only the signal can end the call.
    SetSignal(SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);
    const auto start = std::chrono::steady_clock::now();
    // Being stopped gives 0, the same answer as Cancel.
    EXPECT_EQ(MessageRequester("Stop", "Going", nullptr, nullptr), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    // Takes the signal away again in case the requester left it pending, so that it cannot stop a
    // later test on this task.
    SetSignal(0, SIGBREAKF_CTRL_C);
}

// Members are walked by asking the group for its first object and then for the one after a given
// member; the result word is turned back into an object pointer.
KtObject* First(KtObject* group) { return KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); }
KtObject* Next(KtObject* group, KtObject* m) { return KtWordObject(DoMethod(group, Kt_GetNextGroupObject, m)); }

uint32_t GreyOf(int i)
{
    // The level is repeated in red, green and blue. Row 0 gives 0x202020 and row 3 gives 0x20 + 30
    // = 0x3e, so 0x3e3e3e; a pixel read from the window thus tells which row was drawn there.
    const uint32_t level = 0x20 + 0x0a * static_cast<uint32_t>(i);
    return level | level << 8 | level << 16;
}

// Fills a view with more rows than its window can show, pages once with a click on the scroller's
// track, and compares the view's offset, the scroller's position, the rows' boxes and finally a
// pixel on the screen.
TEST_F(WidgetX11Test, VirtualGroupScrollsWithItsScrollerAndShowsTheMembersBelow)
{
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Scrolled", Kt_SetWindowX, 40, Kt_SetWindowY, 40,
                                 Kt_SetWindowW, 220, Kt_SetWindowH, 140, TAG_DONE);
    KtObject* view = NewObject("VirtualGroup", TAG_DONE);
    ASSERT_TRUE(window && view);
    std::vector<KtObject*> rows;
    for (int i = 0; i < 24; ++i) {
        // The label is a single blank, so the pixel read later meets the row's own colour and not
        // a letter.
        KtObject* row = NewObject("Text", Kt_SetLabel, " ", TAG_DONE);
        DoMethod(row, Kt_SetColour, GreyOf(i));
        DoMethod(view, Kt_AddTail, row);
        rows.push_back(row);
    }
    // Counts the rows alone, although the view also has a frame and a scroller inside it.
    EXPECT_EQ(DoMethod(view, Kt_CountMembers), rows.size());
    DoMethod(window, Kt_AddTail, view);
    // Unlike the App's Kt_Start, this returns while the window opens on its own thread, which is
    // why the test waits for the window next.
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);

    // The view's parts: its rows, the content beside the vertical scroller.
    KtObject* topRow = First(view->super);
    // The walk depends on how the view is nested: the first member of its super object is the top
    // row, which holds the frame and then the scroller, and the content is the second member of
    // the frame. A change to that nesting has to be followed here.
    KtObject* frame = First(topRow);
    KtObject* scroller = Next(topRow, frame);
    KtObject* content = Next(frame, First(frame));
    ASSERT_TRUE(scroller && content);
    EXPECT_EQ(GetClassID(scroller), ScrollerClassWord);
    // The total is known only after the window's thread has laid out the rows, so it is waited for
    // before the visible part is read.
    ASSERT_TRUE(WaitUntil([&] { return DoMethod(scroller, Kt_GetScrollerTotal) > 100; }));
    const auto visible = static_cast<int32_t>(DoMethod(scroller, Kt_GetScrollerVisible));
    EXPECT_LT(visible, static_cast<int32_t>(DoMethod(scroller, Kt_GetScrollerTotal)));

    // A click in the track below the knob pages forward by what is visible.
    KtObject* track = First(First(scroller->super));
    const LayoutBox* trackBox = Box(track);
    // Three pixels above the lower end of the track. The view still stands at its top, so the knob
    // is at the other end and the click lands below it.
    ClickAt(win, trackBox->left + trackBox->width / 2, trackBox->top + trackBox->height - 3);
    ASSERT_TRUE(WaitUntil([&] { return DoMethod(view, Kt_GetScrollY) != 0; }));
    // Scrolling began at 0, so one page forward must put both the view and the scroller at exactly
    // the visible height.
    EXPECT_EQ(static_cast<int32_t>(DoMethod(view, Kt_GetScrollY)), visible);
    EXPECT_EQ(static_cast<int32_t>(DoMethod(scroller, Kt_GetScrollerTop)), visible);

    // The first row wholly inside the view is one that was below it before.
    const LayoutBox* area = Box(content);
    int shown = -1;
    // Stops at the first row whose top and bottom both lie within the content's box; a row cut by
    // the upper edge is passed over.
    for (size_t i = 0; i < rows.size() && shown < 0; ++i) {
        const LayoutBox* b = Box(rows[i]);
        if (b->top >= area->top && b->top + b->height <= area->top + area->height)
            shown = static_cast<int>(i);
    }
    // Fails for -1, when no row fits, as well as for row 0, which would mean that nothing had
    // moved.
    ASSERT_GT(shown, 0);
    EXPECT_LT(Box(rows[0])->top, area->top) << "the first row scrolled out of view";
    const LayoutBox* b = Box(rows[shown]);
    // The boxes can be right before the window's thread has painted, so the colour is waited for.
    // The point is 3 pixels in from the row's left edge at half its height.
    EXPECT_TRUE(WaitUntil([&] { return PixelAt(win, b->left + 3, b->top + b->height / 2) == GreyOf(shown); }))
        << std::hex << PixelAt(win, b->left + 3, b->top + b->height / 2) << " row " << shown;
    DisposeObject(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// Three threads each build, open, use and dispose a window at the same time, to show that the
// library can be used from several threads at once. The two counters are all they share with one
// another in this test.
TEST_F(WidgetX11Test, ThreeWindowsOpenUseAndCloseFromTheirOwnThreads)
{
    std::atomic<int> opened{0}, pressed{0};
    auto run = [&](int i) {
        const std::string title = "Worker " + std::to_string(i);
        // The windows stand side by side, with left edges at 20, 250 and 480.
        KtObject* window = NewObject("Window", Kt_SetWindowTitle, title.c_str(), Kt_SetWindowX, 20 + 230 * i,
                                     Kt_SetWindowY, 300, TAG_DONE);
        KtObject* button = NewObject("Button", TAG_DONE);
        DoMethod(button, Kt_AddTail, NewObject("Text", Kt_SetLabel, "Press", TAG_DONE));
        DoMethod(window, Kt_AddTail, NewObject("Text", Kt_SetLabel, title.c_str(), TAG_DONE));
        DoMethod(window, Kt_AddTail, button);
        AddNotifyHook(button, Kt_Pressed, Kt_EveryTime,
                      [](KtWord counter, KtObject*, uint32_t, const KtWord*) {
                          ++*KtWordPointer<std::atomic<int>>(counter);
                      },
                      ToKtWord(&pressed));
        DoMethod(window, Kt_Start);
        // A window that fails to open is left out of the count and still disposed; the check after
        // the joins then reports it.
        if (WaitOpen(window)) {
            ++opened;
            DoMethod(window, Kt_SetWindowTitle, "Renamed");
            // Setting and then clearing the selection makes one Kt_Pressed, so three threads bring
            // the shared counter to 3 without a click.
            DoMethod(button, Kt_SetSelected, 1);
            DoMethod(button, Kt_SetSelected, 0);
            DoMethod(window, Kt_Hide);
            // The window has to be seen closed before it is shown again, or the WaitOpen below
            // could find the old one still open.
            WaitUntil([&] { return !IsOpen(window); });
            DoMethod(window, Kt_Show);
            WaitOpen(window);
        }
        DisposeObject(window);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
        threads.emplace_back(run, i);
    // All threads must have ended before the counters are read, and before the lambda and the
    // counters it refers to go out of scope.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(opened.load(), 3);
    EXPECT_EQ(pressed.load(), 3) << "deselecting a selected button presses it";
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// A member deep in a window's groups has no port of its own: a method posted
// to it goes through its window's and runs on the window's thread.
TEST_F(WidgetX11Test, AMethodPostedToADeepMemberRunsOnItsWindowsThread)
{
    // The button sits two groups below the window, so a post to it has to find the way up through
    // inner and outer.
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Posts", Kt_SetWindowX, 40, Kt_SetWindowY, 40, TAG_DONE);
    KtObject* outer = NewObject("Group", TAG_DONE);
    KtObject* inner = NewObject("Group", TAG_DONE);
    KtObject* deep = NewObject("Button", TAG_DONE);
    ASSERT_TRUE(window && outer && inner && deep);
    DoMethod(deep, Kt_AddTail, NewObject("Text", Kt_SetLabel, "Deep", TAG_DONE));
    DoMethod(inner, Kt_AddTail, deep);
    DoMethod(outer, Kt_AddTail, inner);
    DoMethod(window, Kt_AddTail, outer);
    struct Seen {
        std::atomic<int> count{0};
        std::atomic<bool> onCallerThread{false};
        // Filled in where the record is created, on the test's thread; the hook compares its own
        // thread with this one.
        std::thread::id caller = std::this_thread::get_id();
    } seen;
    AddNotifyHook(deep, Kt_Pressed, Kt_EveryTime,
                  [](KtWord data, KtObject*, uint32_t, const KtWord*) {
                      auto* record = KtWordPointer<Seen>(data);
                      if (std::this_thread::get_id() == record->caller)
                          record->onCallerThread = true;
                      // Counted last, so that the flag is settled once the test sees the count.
                      ++record->count;
                  },
                  ToKtWord(&seen));
    // The result tells whether the post was taken: 0 here, before the window is open, and 1 for
    // the same call after it has opened.
    EXPECT_EQ(PushObjectMessage(deep, Kt_TriggerNotify, deep, Kt_Pressed, 1, 0), 0u) << "no window is open yet";
    DoMethod(window, Kt_Start);
    ASSERT_NE(WaitOpen(window), nullptr);
    EXPECT_EQ(PushObjectMessage(deep, Kt_TriggerNotify, deep, Kt_Pressed, 1, 0), 1u);
    EXPECT_TRUE(WaitUntil([&] { return seen.count.load() == 1; }));
    EXPECT_FALSE(seen.onCallerThread.load());
    DisposeObject(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// A member of a page not on show has no render info; a method posted
// through it still finds its window's thread, for a target that is in no
// window at all, and what is posted there runs in the order it was posted.
TEST_F(WidgetX11Test, AMethodPostedThroughAMemberOfAPageNotShownRunsOnItsWindowsThreadInOrder)
{
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Pages", Kt_SetWindowX, 40, Kt_SetWindowY, 40, TAG_DONE);
    // In this layout mode the two groups added below are pages, of which one is on show at a time.
    KtObject* pages = NewObject("Group", Kt_SetLayoutMode, KtLayoutPages, TAG_DONE);
    KtObject* shownPage = NewObject("Group", TAG_DONE);
    KtObject* otherPage = NewObject("Group", TAG_DONE);
    KtObject* member = NewObject("Text", Kt_SetLabel, "On the other page", TAG_DONE);
    KtObject* target = NewObject("Button", TAG_DONE);
    ASSERT_TRUE(window && pages && shownPage && otherPage && member && target);
    DoMethod(shownPage, Kt_AddTail, NewObject("Text", Kt_SetLabel, "Shown", TAG_DONE));
    DoMethod(otherPage, Kt_AddTail, member);
    DoMethod(pages, Kt_AddTail, shownPage);
    DoMethod(pages, Kt_AddTail, otherPage);
    DoMethod(window, Kt_AddTail, pages);
    // The order of the values matters here and not just their number, so the hook fills a vector,
    // and a mutex guards it between the window's thread and the test's polling.
    struct Seen {
        std::mutex lock;
        std::vector<KtWord> values;
        bool onCallerThread = false;
        std::thread::id caller = std::this_thread::get_id();
    } seen;
    AddNotifyHook(target, Kt_Pressed, Kt_EveryTime,
                  [](KtWord data, KtObject*, uint32_t, const KtWord* value) {
                      auto* record = KtWordPointer<Seen>(data);
                      std::lock_guard hold(record->lock);
                      record->onCallerThread = record->onCallerThread || std::this_thread::get_id() == record->caller;
                      // The word posted after Kt_Pressed arrives as value[0], which lets each post
                      // be told from the others.
                      record->values.push_back(value[0]);
                  },
                  ToKtWord(&seen));
    // The first argument only shows the way to a window; the method itself goes to the target.
    // With no window open there is no thread to run it, so the post is refused.
    EXPECT_EQ(PostMethodVia(member, target, Kt_TriggerNotify, target, Kt_Pressed, 1, 0), 0u) << "no window is open yet";
    DoMethod(window, Kt_Start);
    ASSERT_NE(WaitOpen(window), nullptr);
    // The page is chosen by a post to the group, so the change is made on the window's thread.
    PushObjectMessage(pages, Kt_SetPageObject, shownPage, 0);
    // The post has been carried out at some later moment, so the test waits until the member has
    // lost its render info. Only then do the next two kinds of post meet the case this test is
    // about.
    ASSERT_TRUE(WaitUntil([&] { return ObtainRenderInfo(member) == nullptr; })) << "the page is not on show";
    // The value 9 is refused. Had it been delivered, it would stand before the 1 and spoil the
    // comparison with 1 to 20 below.
    EXPECT_EQ(PushObjectMessage(member, Kt_TriggerNotify, target, Kt_Pressed, 9, 0), 0u)
        << "a post to the member itself finds no port";
    for (KtWord value = 1; value <= 20; ++value)
        EXPECT_EQ(PostMethodVia(member, target, Kt_TriggerNotify, target, Kt_Pressed, value, 0), 1u);
    // The lock is taken anew for each look and given up in between, so the hook can go on adding
    // values while the test waits.
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard hold(seen.lock);
        return seen.values.size() == 20;
    }));
    {
        std::lock_guard hold(seen.lock);
        std::vector<KtWord> expected;
        for (KtWord value = 1; value <= 20; ++value)
            expected.push_back(value);
        // Comparing whole vectors checks for lost and doubled posts as well as for their order.
        EXPECT_EQ(seen.values, expected);
        EXPECT_FALSE(seen.onCallerThread);
    }
    DisposeObject(window);
    // The target was never added to the window, so it needs a dispose of its own. It comes after
    // the window's, whose thread is the one that runs methods on the target.
    DisposeObject(target);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// Opens one window for each case and reads back where it was put. The text is the window's only
// member, so its minimum width serves as the measure for the window's.
TEST_F(WidgetX11Test, WindowPlacementOnTheScreen)
{
    struct Case {
        const char* name;
        KtWord x, w;
        bool centred;
    };
    const Case cases[] = {
        {"centred across with the minimum width", KtWindowCentred, 0, true},
        {"wider than the screen is cut to it", 0, 5000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Placed", Kt_SetWindowX, c.x, Kt_SetWindowY, 30,
                                     Kt_SetWindowW, c.w, TAG_DONE);
        KtObject* text = NewObject("Text", Kt_SetLabel, "Somewhere on the screen", TAG_DONE);
        DoMethod(window, Kt_AddTail, text);
        DoMethod(window, Kt_Start);
        HostWindow* win = WaitOpen(window);
        ASSERT_NE(win, nullptr);
        const LayoutBox* box = Box(text);
        const auto x = static_cast<int32_t>(DoMethod(window, Kt_GetWindowX));
        const auto w = static_cast<int32_t>(DoMethod(window, Kt_GetWindowW));
        if (c.centred) {
            // Half of what the text leaves free on the screen: with a screen 800 wide and a text
            // of 150 that is 325. Two pixels either way are allowed.
            EXPECT_NEAR(x, (screen_->Width - box->minWidth) / 2, 2);
        } else {
            // The 5000 asked for must have been cut so that the right edge is on the screen, but
            // not to less than the text needs.
            EXPECT_LE(x + w, screen_->Width);
            EXPECT_GE(w, box->minWidth);
        }
        DisposeObject(window);
    }
}

// Showing a window that is already open must not add up: Kt_Start and Kt_Show are followed by a
// single Kt_Hide, and that one has to close it.
TEST_F(WidgetX11Test, TwoShowsAndOneHideCloseTheWindow)
{
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Counted", TAG_DONE);
    DoMethod(window, Kt_AddTail, NewObject("Text", Kt_SetLabel, "Open twice", TAG_DONE));
    DoMethod(window, Kt_Start);
    ASSERT_NE(WaitOpen(window), nullptr);
    DoMethod(window, Kt_Show);
    DoMethod(window, Kt_Hide);
    // The window's own thread does the closing, so its end is waited for before the next Kt_Show.
    EXPECT_TRUE(WaitUntil([&] { return !IsOpen(window); })) << "one close closes an open window";
    DoMethod(window, Kt_Show);
    EXPECT_NE(WaitOpen(window), nullptr) << "and it opens again";
    DisposeObject(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

int CountHostWindows()
{
    // Keeps other tasks from opening or closing windows while the list is walked; Permit has to
    // follow on the way out.
    Forbid();
    int count = 0;
    // The list ends in a node without a successor that is no window itself, so an empty list
    // counts as 0.
    for (ExecNode* node = WindowList.Head; node && node->Succ; node = node->Succ)
        ++count;
    Permit();
    return count;
}

// The tip is seen only as one more window in the host's list, so no other window may open or close
// while the test runs.
TEST_F(WidgetX11Test, ToolTipOpensAfterAPauseAndGoesOnTheNextClick)
{
    // This switch sits in the library's base and not in a window, so it is set before the window
    // opens and put back to 0 at the end.
    GetKtBase()->toolTips = 1;
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Tips", Kt_SetWindowX, 300, Kt_SetWindowY, 200,
                                 TAG_DONE);
    KtObject* text = NewObject("Text", Kt_SetLabel, "Point at me for a while", Kt_SetHelpText, "Helpful", TAG_DONE);
    DoMethod(window, Kt_AddTail, text);
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);
    // Counts the test's own window too, which is why the last check expects one less after the
    // dispose.
    const int before = CountHostWindows();
    const LayoutBox* box = Box(text);
    int rx = 0, ry = 0;
    ToRoot(win, box->left + box->width / 2, box->top + box->height / 2, &rx, &ry);
    // Only moves the pointer onto the text and leaves it there; the tip has to come from the pause
    // alone.
    XTestFakeMotionEvent(test_, -1, rx, ry, 0);
    XSync(test_, False);
    EXPECT_TRUE(WaitUntil([&] { return CountHostWindows() == before + 1; }, 5000)) << "the tip opened";
    ClickOn(win, text);
    EXPECT_TRUE(WaitUntil([&] { return CountHostWindows() == before; }, 5000)) << "the click removed it";
    GetKtBase()->toolTips = 0;
    DisposeObject(window);
    EXPECT_EQ(CountHostWindows(), before - 1);
}

// Closing from the window's frame only fires Kt_CloseWindow. The hook counts it and does nothing
// else, so the window must stay open.
TEST_F(WidgetX11Test, TheCloseGadgetOnlyAnnouncesTheWish)
{
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Closable", TAG_DONE);
    DoMethod(window, Kt_AddTail, NewObject("Text", Kt_SetLabel, "Stay", TAG_DONE));
    std::atomic<int> wishes{0};
    AddNotifyHook(window, Kt_CloseWindow, Kt_EveryTime,
                  [](KtWord counter, KtObject*, uint32_t, const KtWord*) {
                      ++*KtWordPointer<std::atomic<int>>(counter);
                  },
                  ToKtWord(&wishes));
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);
    SendClose(win);
    EXPECT_TRUE(WaitUntil([&] { return wishes.load() == 1; }));
    // Leaves time for a wrong close or a second notice to show itself before the two checks below.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(IsOpen(window)) << "the owner decides whether it closes";
    EXPECT_EQ(wishes.load(), 1);
    DisposeObject(window);
}

// Shared by the test's thread and the window's thread. The place is written before the button is
// pressed and read only by the hook of that press; what the hooks write back is atomic.
struct PopUpScene {
    KtObject* window = nullptr;
    int x = 0, y = 0;                       // where the pop-up opens on the screen
    std::atomic<KtObject*> popUp{nullptr};
    std::atomic<KtObject*> entries[3] = {};
    std::atomic<KtObject*> chosen{nullptr};
    std::atomic<int> selections{0};
};

// Runs on the window's thread, as a pop-up button's press would.
void OpenPopUp(KtWord data, KtObject*, uint32_t, const KtWord*)
{
    auto* scene = KtWordPointer<PopUpScene>(data);
    // The opener may report a press again while the pop-up exists; only the first one builds it.
    if (scene->popUp.load())
        return;
    KtObject* popUp = NewObject("Window", Kt_SetWindowMode, KtWindowPopUp, Kt_SetWindowX, scene->x, Kt_SetWindowY,
                                scene->y, TAG_DONE);
    const char* labels[] = {"Alpha", "Beta", "Gamma"};
    for (int i = 0; i < 3; ++i) {
        KtObject* entry = NewObject("Text", Kt_SetLabel, labels[i], TAG_DONE);
        DoMethod(popUp, Kt_AddTail, entry);
        // Kept so that the test can find an entry's box and compare the entry that was chosen.
        scene->entries[i] = entry;
    }
    AddNotifyHook(popUp, Kt_PopUpSelection, Kt_EveryTime,
                  [](KtWord data, KtObject*, uint32_t, const KtWord* value) {
                      auto* s = KtWordPointer<PopUpScene>(data);
                      // The notification brings the chosen entry as its value. It is stored before
                      // the count goes up, because the test waits for the count and then reads the
                      // entry.
                      s->chosen = KtWordObject(value[0]);
                      ++s->selections;
                  },
                  data);
    // Added to the window of the opener, so the one dispose of that window at the end covers the
    // pop-up as well.
    DoMethod(scene->window, Kt_AddTail, popUp);
    DoMethod(popUp, Kt_OpenWindow);
    // Stored last, when the entries are filled in: the test waits for this pointer and then uses
    // them.
    scene->popUp = popUp;
}

// Plays a menu gesture in one go: press on the button, drag to the second entry with the button
// still held, release there.
TEST_F(WidgetX11Test, ReleasingOverAPopUpChoosesTheEntryUnderThePointer)
{
    PopUpScene scene;
    scene.window = NewObject("Window", Kt_SetWindowTitle, "Menu", Kt_SetWindowX, 100, Kt_SetWindowY, 100, TAG_DONE);
    // With this set the button reports its press when the mouse button goes down. The test relies
    // on that, since it waits for the pop-up before it lets go.
    KtObject* opener = NewObject("Button", Kt_SetImmediate, 1, TAG_DONE);
    DoMethod(opener, Kt_AddTail, NewObject("Text", Kt_SetLabel, "Choose", TAG_DONE));
    DoMethod(scene.window, Kt_AddTail, opener);
    AddNotifyHook(opener, Kt_Pressed, Kt_EveryTime, OpenPopUp, ToKtWord(&scene));
    DoMethod(scene.window, Kt_Start);
    HostWindow* win = WaitOpen(scene.window);
    ASSERT_NE(win, nullptr);
    Settle(win);
    const LayoutBox* button = Box(opener);
    int bx = 0, by = 0;
    ToRoot(win, button->left + button->width / 2, button->top + button->height / 2, &bx, &by);
    // One button width right of the button's middle, so the pop-up opens half a width beyond its
    // right edge and the pointer has to travel to reach it.
    scene.x = bx + button->width;
    scene.y = by;

    XTestFakeMotionEvent(test_, -1, bx, by, 0);
    XSync(test_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    XTestFakeButtonEvent(test_, 1, True, 0);
    XSync(test_, False);
    ASSERT_TRUE(WaitUntil([&] { return scene.popUp.load() != nullptr; }));
    HostWindow* popUpWin = WaitOpen(scene.popUp.load());
    ASSERT_NE(popUpWin, nullptr);
    const LayoutBox* beta = Box(scene.entries[1].load());
    int ex = 0, ey = 0;
    ToRoot(popUpWin, beta->left + beta->width / 2, beta->top + beta->height / 2, &ex, &ey);
    // Four moves with pauses, as a hand would make them. Multiplying before dividing keeps the
    // last step exact: from 100 to 190 the steps are 122, 145, 167 and 190.
    for (int step = 1; step <= 4; ++step) {
        XTestFakeMotionEvent(test_, -1, bx + (ex - bx) * step / 4, by + (ey - by) * step / 4, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // Gives the window's thread time to take the last move before the release.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    XTestFakeButtonEvent(test_, 1, False, 0);
    XSync(test_, False);
    EXPECT_TRUE(WaitUntil([&] { return scene.selections.load() > 0; }));
    EXPECT_EQ(scene.chosen.load(), scene.entries[1].load());
    EXPECT_TRUE(WaitUntil([&] { return !IsOpen(scene.popUp.load()); })) << "the release closed the pop-up";
    DisposeObject(scene.window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

}  // namespace

namespace {

// A member that counts how often its window draws it; otherwise a Space.
KtClass drawCounterClass;
// One counter for all objects of the class. It is atomic because drawing happens on the window's
// thread while the test reads it.
std::atomic<int> drawsCounted{0};

// The object wraps a Space of fixed size, 200 by 120, so that it has an area to draw. If the Space
// cannot be made, the bare instance is freed again and the caller gets null.
KtObject* DrawCounterNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Space", Kt_SetFixedWidth, 200, Kt_SetFixedHeight, 120, TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord DrawCounterDispose(KtObject* obj)
{
    // The Space goes first, since the pointer to it is kept in the instance that is freed next.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// Counts the draw requests and then hands every method on to the Space, drawing included, so size
// and layout come from there.
KtWord DrawCounterDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_DrawObject)
        ++drawsCounted;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

// Opening draws the window's tree once: the refresh of the first expose,
// which the drawing at the opening covers, does not draw it all again (a
// large picture view would cost as much a second time).
TEST_F(WidgetX11Test, AWindowDrawsItsTreeOnceWhenItOpens)
{
    // The class has to be registered before NewObject can find it by name, and it is freed only
    // after the last window that holds one of its objects has been disposed.
    ASSERT_TRUE(InitClass(&drawCounterClass, KtClassSpec{"DrawCounter", "DrawCounter class", 0x7f10000, "Root",
                                                         DrawCounterNew, DrawCounterDispose, DrawCounterDispatch,
                                                         nullptr, 0, 0}));
    for (const bool smart : {false, true}) {
        SCOPED_TRACE(smart ? "smart refresh" : "simple refresh");
        // The counter lives on from pass to pass, so each one begins again at 0.
        drawsCounted.store(0);
        KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Draws", Kt_SetWindowX, 80, Kt_SetWindowY, 80,
                                     TAG_DONE);
        ASSERT_NE(window, nullptr);
        if (!smart)
            DoMethod(window, Kt_SetWindowFlags, 0x40);
        ASSERT_TRUE(DoMethod(window, Kt_AddTail, NewObject("DrawCounter", TAG_DONE)));
        DoMethod(window, Kt_Start);
        HostWindow* win = WaitOpen(window);
        ASSERT_NE(win, nullptr);
        Settle(win);
        // Settle has given the first expose time to arrive, so a second drawing caused by it would
        // already show here as 2.
        EXPECT_EQ(drawsCounted.load(), 1);
        if (smart) {
            DisposeObject(window);
            continue;
        }
        // A later expose still draws: covering and uncovering the window
        // repaints what was lost.
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        XSetWindowAttributes cover{};
        // Keeps a window manager from moving or framing the covering window, so it lies exactly
        // where it is asked to.
        cover.override_redirect = True;
        // Reaches from (60, 60) to (460, 360), over the window placed at (80, 80) with its member
        // of 200 by 120.
        const ::Window lid = XCreateWindow(other, XDefaultRootWindow(other), 60, 60, 400, 300, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect, &cover);
        XMapRaised(other, lid);
        XSync(other, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Taking the cover away is what exposes the window below. The repaint is counted as at
        // least 2 in all, since its number of draws is not fixed.
        XDestroyWindow(other, lid);
        XSync(other, False);
        XCloseDisplay(other);
        EXPECT_TRUE(WaitUntil([] { return drawsCounted.load() >= 2; })) << "uncovering the window drew nothing";
        DisposeObject(window);
    }
    FreeClass(&drawCounterClass);
}
