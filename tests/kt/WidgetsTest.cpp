// Text, Button, Scroller and Thread without a display: events fed to laid
// out widgets, the numbers and labels they keep, and threads stopped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "host/exec.h"
#include "host/intuition.h"
#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/App.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/Screen.h"
#include "kt/widgets/Scroller.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Thread.h"
#include "kt/widgets/VirtualGroup.h"
#include "kt/widgets/Window.h"

#include "tests/kt/GadgetFixture.h"

namespace {

// The headless fixture of the gadget tests: the library open and a render
// record without a window.
using Widgets = GadgetTest;

TEST_F(Widgets, NumbersAreFormattedOnlyThroughSafeLabels)
{
    struct Case {
        const char* label;
        long number;
        const char* shown;
    };
    // A label serves as the format only when it holds exactly one integer conversion; otherwise
    // the number is shown alone. "%s" would take 5 for an address and "%n" would write through it.
    // In "Size %3d px" the width pads 42 with one more space. The last two results are cut at 17
    // characters, so the padded 7 never gets to show its digit.
    const Case cases[] = {
        {"%ld%%", 5, "5%"},
        {"", 5, "5"},
        {"Size %3d px", 42, "Size  42 px"},
        {"%lx", 255, "ff"},
        {"%s", 5, "5"},
        {"%n%d", 5, "5"},
        {"%d of %d", 5, "5"},
        {"100%", 5, "5"},
        {"%0200ld", 7, "00000000000000000"},
        {"a very long label %ld", 1, "a very long label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KtObject* text = Own(NewObject("Text", Kt_SetLabel, c.label, TAG_DONE));
        DoMethod(text, Kt_SetTextNumber, c.number);
        EXPECT_EQ(DoMethod(text, Kt_GetTextNumber), static_cast<KtWord>(c.number));
        // One more than the limit, for the terminating zero.
        char out[KtTextNumberChars + 1];
        FormatTextNumber(out, sizeof out, c.label, c.number);
        EXPECT_STREQ(out, c.shown);
        EXPECT_LE(std::strlen(out), static_cast<size_t>(KtTextNumberChars));
    }
}

TEST_F(Widgets, TextLinesAndRotation)
{
    KtObject* lines = Own(NewObject("Text", Kt_SetLabel, "one\ntwo\nthree", TAG_DONE));
    LayOut(lines, 0, 0, 100, 100);
    // Each line is 12 high here. Equal limits mean that the text keeps its 36 rows and does not
    // stretch into the 100 offered.
    EXPECT_EQ(Box(lines)->minHeight, 3 * 12);
    EXPECT_EQ(Box(lines)->maxHeight, 3 * 12);

    // A quarter turn swaps the axes: the height of the line governs the width, and the length of
    // the text governs the height.
    KtObject* turned = Own(NewObject("Text", Kt_SetLabel, "up", Kt_SetTextRotation, 270, TAG_DONE));
    EXPECT_EQ(DoMethod(turned, Kt_GetTextRotation), 270u);
    LayOut(turned, 0, 0, 100, 100);
    const LayoutBox* box = Box(turned);
    EXPECT_EQ(box->minWidth, 12) << "one line across becomes the width";
    EXPECT_EQ(box->maxWidth, box->minWidth);
    EXPECT_EQ(box->maxHeight, box->minHeight);
}

TEST_F(Widgets, SpaceSizes)
{
    // Without a size the space takes all it is offered, while a size of 10 fixes both directions.
    // Both get the same 300 by 200 to make the difference visible.
    KtObject* stretch = Own(NewObject("Space", TAG_DONE));
    KtObject* fixed = Own(NewObject("Space", Kt_SetSpaceSize, 10, TAG_DONE));
    LayOut(stretch, 0, 0, 300, 200);
    LayOut(fixed, 0, 0, 300, 200);
    EXPECT_EQ(Box(stretch)->width, 300);
    EXPECT_EQ(Box(stretch)->height, 200);
    EXPECT_EQ(Box(fixed)->width, 10);
    EXPECT_EQ(Box(fixed)->height, 10);
}

// A button at (10, 10) of 40 x 20 and the events of one gesture.
TEST_F(Widgets, ButtonGesturesFirePressedAsAPersonExpects)
{
    struct Step {
        uint32_t cls;
        uint16_t code;
        int16_t x, y;
    };
    // The button covers x from 10 to 50 and y from 10 to 30, so (20, 20) and (21, 21) lie inside
    // and (200, 200) lies outside.
    const Step down{IDCMP_MOUSEBUTTONS, SELECTDOWN, 20, 20}, up{IDCMP_MOUSEBUTTONS, SELECTUP, 20, 20};
    const Step out{IDCMP_MOUSEMOVE, 0, 200, 200}, in{IDCMP_MOUSEMOVE, 0, 21, 21};
    const Step upOutside{IDCMP_MOUSEBUTTONS, SELECTUP, 200, 200};
    const Step downOutside{IDCMP_MOUSEBUTTONS, SELECTDOWN, 200, 200};
    struct Case {
        const char* name;
        uint32_t setter;   // 0, Kt_SetToggle or Kt_SetImmediate
        bool disabled;
        std::vector<Step> steps;
        int pressed;
        bool selectedAfter;
    };
    // What counts is where the button is released, even when no move event came before. A toggle
    // pressed twice fires twice and ends up off again. The immediate button is still selected
    // because its script stops before the release.
    const Case cases[] = {
        {"press and release inside", 0, false, {down, up}, 1, false},
        {"out and back in before the release", 0, false, {down, out, in, up}, 1, false},
        {"released outside", 0, false, {down, out, upOutside}, 0, false},
        {"released outside without a move", 0, false, {down, upOutside}, 0, false},
        {"pressed outside", 0, false, {downOutside, up}, 0, false},
        {"a toggle fires on every press", Kt_SetToggle, false, {down, up, down, up}, 2, false},
        {"a toggle stays on after one press", Kt_SetToggle, false, {down, up}, 1, true},
        {"an immediate button fires on the press", Kt_SetImmediate, false, {down}, 1, true},
        {"a disabled button cannot be selected", 0, true, {down, up}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtObject* button = Own(NewObject("Button", TAG_DONE));
        // The label is not passed to Own, since the button takes it over as a member.
        DoMethod(button, Kt_AddTail, NewObject("Text", Kt_SetLabel, "Go", TAG_DONE));
        if (c.setter)
            DoMethod(button, c.setter, 1);
        if (c.disabled)
            DoMethod(button, Kt_DisableObject);
        LayOut(button, 10, 10, 40, 20);
        // The hook is a lambda without captures, so the counter reaches it as a word that holds
        // its address.
        std::atomic<int> pressed{0};
        AddNotifyHook(button, Kt_Pressed, Kt_EveryTime,
                      [](KtWord counter, KtObject*, uint32_t, const KtWord*) {
                          ++*KtWordPointer<std::atomic<int>>(counter);
                      },
                      ToKtWord(&pressed));
        // Each event is zeroed before its fields are set, so nothing carries over from the step
        // before.
        for (const Step& s : c.steps) {
            KtEvent event{};
            event.Class = s.cls;
            event.Code = s.code;
            event.PointerX = s.x;
            event.PointerY = s.y;
            DoMethod(button, Kt_HandleIDCMP, &event);
        }
        EXPECT_EQ(pressed.load(), c.pressed);
        EXPECT_EQ(DoMethod(button, Kt_GetSelected) != 0, c.selectedAfter);
    }
}

TEST_F(Widgets, ScrollerKeepsItsTopInsideTheRange)
{
    // With 1000 in all and 50 visible, the highest top is 1000 - 50 = 950.
    KtObject* scroller = Own(NewObject("Scroller", Kt_SetScrollerTotal, 1000, Kt_SetScrollerVisible, 50, TAG_DONE));
    std::vector<int32_t> announced;
    AddNotifyHook(scroller, Kt_SetScrollerTop, Kt_EveryTime,
                  [](KtWord list, KtObject*, uint32_t, const KtWord* value) {
                      KtWordPointer<std::vector<int32_t>>(list)->push_back(static_cast<int32_t>(*value));
                  },
                  ToKtWord(&announced));
    auto top = [&] { return static_cast<int32_t>(DoMethod(scroller, Kt_GetScrollerTop)); };
    DoMethod(scroller, Kt_SetScrollerTop, 10);
    EXPECT_EQ(top(), 10);
    EXPECT_TRUE(announced.empty()) << "the first top only establishes itself";
    struct Case {
        uint32_t method;
        KtWord argument;
        int32_t top, total, visible;
    };
    // The cases share one scroller and build on each other, so their order matters. Asking for
    // 2000 visible lifts the total to 2000 and leaves 0 as the only top. A total of 3000 then
    // allows tops up to 1000, so 500 is kept. A total of 10 pulls the visible part down to 10 and
    // the top back to 0.
    const Case cases[] = {
        {Kt_SetScrollerTop, 2000, 950, 1000, 50},
        {Kt_SetScrollerTop, static_cast<KtWord>(-3), 0, 1000, 50},
        {Kt_ScrollerNext, 0, 1, 1000, 50},
        {Kt_ScrollerNext, 0, 2, 1000, 50},
        {Kt_ScrollerPrevious, 0, 1, 1000, 50},
        {Kt_SetScrollerVisible, 2000, 0, 2000, 2000},
        {Kt_SetScrollerTotal, 3000, 0, 3000, 2000},
        {Kt_SetScrollerTop, 500, 500, 3000, 2000},
        {Kt_SetScrollerTotal, 10, 0, 10, 10},
    };
    for (const Case& c : cases) {
        DoMethod(scroller, c.method, c.argument);
        EXPECT_EQ(top(), c.top);
        EXPECT_EQ(static_cast<int32_t>(DoMethod(scroller, Kt_GetScrollerTotal)), c.total);
        EXPECT_EQ(static_cast<int32_t>(DoMethod(scroller, Kt_GetScrollerVisible)), c.visible);
    }
    // Nine steps, but eight values: raising the total to 3000 left the top at 0, and a top that
    // does not change is not announced.
    EXPECT_EQ(announced, (std::vector<int32_t>{950, 0, 1, 2, 1, 0, 500, 0}));
}

TEST_F(Widgets, DisposingARunningThreadWaitsForItsEntry)
{
    // Lives on this stack and is written by the thread, so the thread must have ended before the
    // test returns.
    struct Run {
        std::atomic<bool> started{false};
        std::atomic<bool> ended{false};
    } run;
    // NewObject takes its tags as variable arguments, so the plus sign turns the lambda into a
    // plain function pointer that fits into a word.
    KtObject* thread = NewObject("Thread", Kt_SetThreadEntry,
                                 +[](KtWord data) {
                                     auto* r = KtWordPointer<Run>(data);
                                     r->started = true;
                                     // Called with two zeros, SetSignal only reads the pending
                                     // signals and clears nothing.
                                     while (!(SetSignal(0, 0) & SIGBREAKF_CTRL_C))
                                         Delay(1);
                                     // Keeps the entry busy after the stop request. A disposal
                                     // that only sent the signal would return while ended is still
                                     // false.
                                     Delay(5);
                                     r->ended = true;
                                 },
                                 Kt_SetUserData, &run, TAG_DONE);
    ASSERT_NE(thread, nullptr);
    DoMethod(thread, Kt_Start);
    // A bounded wait: if the thread never starts, the check below fails and the test does not
    // hang.
    for (int i = 0; i < 200 && !run.started; ++i)
        Delay(1);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(ThreadRunning(thread), 1u);
    // Disposed here and never passed to Own, or the fixture would dispose it a second time.
    DisposeObject(thread);
    EXPECT_TRUE(run.ended);
}

// An object disposed in the background comes down beside its caller, and
// waiting for the background disposals returns only once it is gone: here
// a thread that takes its time to end after the stop.
TEST_F(Widgets, ABackgroundDisposalIsFinishedBeforeItsWaiterGoesOn)
{
    struct Run {
        std::atomic<bool> started{false}, ended{false};
    } run;
    KtObject* thread = NewObject("Thread", Kt_SetThreadEntry,
                                 +[](KtWord data) {
                                     auto* r = KtWordPointer<Run>(data);
                                     r->started = true;
                                     // Sleeps until the disposal asks for the stop; the delay
                                     // after it makes sure that the waiter below really has
                                     // something to wait for.
                                     Wait(SIGBREAKF_CTRL_C);
                                     Delay(10);
                                     r->ended = true;
                                 },
                                 Kt_SetUserData, &run, TAG_DONE);
    ASSERT_NE(thread, nullptr);
    DoMethod(thread, Kt_Start);
    for (int i = 0; i < 200 && !run.started; ++i)
        Delay(1);
    ASSERT_TRUE(run.started.load());
    ASSERT_EQ(DisposeObjectInBackground(thread), 1u);
    // After this call the entry no longer writes to run, and only then may this function return.
    FinishBackgroundDisposals();
    EXPECT_TRUE(run.ended.load());
    // Only the address is looked up, so asking about an object that is gone is allowed.
    EXPECT_FALSE(IsLiveObject(thread));
    // Nothing pending: no wait at all.
    FinishBackgroundDisposals();
}

TEST_F(Widgets, ThreadsStartAndStopAgainAndAgain)
{
    std::atomic<int> runs{0};
    KtObject* thread = Own(NewObject("Thread", Kt_SetThreadEntry,
                                     +[](KtWord data) {
                                         ++*KtWordPointer<std::atomic<int>>(data);
                                         Wait(SIGBREAKF_CTRL_C);
                                     },
                                     Kt_SetUserData, &runs, TAG_DONE));
    for (int i = 0; i < 20; ++i) {
        // The stop follows at once, perhaps before the entry has begun. The entry must still run
        // in each round, or the total would fall short of 20.
        DoMethod(thread, Kt_Start);
        DoMethod(thread, Kt_Stop);
        // Kt_Stop returns only once the entry has ended, so no wait is needed here or before the
        // next start.
        EXPECT_EQ(ThreadRunning(thread), 0u);
    }
    EXPECT_EQ(runs.load(), 20);
}

// The stop request is repeated: an entry that takes the first CTRL-C for a
// request of its own still ends on the next.
TEST_F(Widgets, AThreadThatSwallowsTheFirstStopRequestIsAskedAgain)
{
    std::atomic<int> stopsSeen{0};
    KtObject* thread = NewObject("Thread", Kt_SetThreadEntry,
                                 +[](KtWord data) {
                                     auto* seen = KtWordPointer<std::atomic<int>>(data);
                                     // Wait clears the signal it returns for, so the second Wait
                                     // needs a CTRL-C that was sent anew. With a single request
                                     // the entry would stay there for good and Kt_Stop would not
                                     // come back.
                                     Wait(SIGBREAKF_CTRL_C);
                                     ++*seen;
                                     Wait(SIGBREAKF_CTRL_C);
                                     ++*seen;
                                 },
                                 Kt_SetUserData, &stopsSeen, TAG_DONE);
    ASSERT_NE(thread, nullptr);
    DoMethod(thread, Kt_Start);
    DoMethod(thread, Kt_Stop);
    EXPECT_EQ(stopsSeen.load(), 2);
    EXPECT_EQ(ThreadRunning(thread), 0u);
    // The thread has already stopped, so this disposal has no entry left to wait for.
    DisposeObject(thread);
}

// A modal window's caller sleeps between its looks at the window; the
// answer wakes it at once rather than at the end of the sleep.
TEST_F(Widgets, StoppingAModalAnswerWakesItsWaiter)
{
    ModalAnswer answer;
    const auto start = std::chrono::steady_clock::now();
    // The short sleep gives the main thread time to be waiting already when the answer comes; the
    // wake-up is what is measured.
    std::thread answering([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // StopModal has the parameters of a notify hook, and its first word is the address of the
        // answer to stop.
        StopModal(ToKtWord(&answer), nullptr, 0, nullptr);
    });
    // The limit is twice the 10 seconds checked below, so a waiter that misses its wake-up fails
    // the check instead of passing late.
    answer.WaitUntilStopped(std::chrono::seconds(20));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The other thread uses answer through its address, so it has to be finished before answer
    // leaves scope.
    answering.join();
    EXPECT_EQ(answer.running.load(), 0u);
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the waiter slept out its whole limit";
    // Stopped already: no wait at all.
    answer.WaitUntilStopped(std::chrono::seconds(20));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(Widgets, TitlesLongerThanTheirBuffersAreCut)
{
    // 400 characters against room for 255 and a terminating zero; the beginning of the title is
    // what stays.
    const std::string longTitle(400, 'T');
    KtObject* window = Own(NewObject("Window", Kt_SetWindowTitle, longTitle.c_str(), TAG_DONE));
    const char* kept = KtWordPointer<const char>(DoMethod(window, Kt_GetWindowTitle));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::string(kept), longTitle.substr(0, 255));
    KtObject* screen = Own(NewObject("Screen", TAG_DONE));
    DoMethod(screen, Kt_SetScreenTitle, longTitle.c_str());
    EXPECT_EQ(std::strlen(KtWordPointer<const char>(DoMethod(screen, Kt_GetScreenTitle))), 255u);
    EXPECT_EQ(DoMethod(Own(NewObject("App", TAG_DONE)), Kt_SetAppWord, 5), 0u) << "the app word is accepted";
}

// Together with NextOf this walks a group's members in order; the walk ends at null.
KtObject* FirstOf(KtObject* group) { return KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); }
KtObject* NextOf(KtObject* group, KtObject* m) { return KtWordObject(DoMethod(group, Kt_GetNextGroupObject, m)); }

TEST_F(Widgets, VirtualGroupScrollersFollowTheContentAndHideWhenItFits)
{
    KtObject* view = Own(NewObject("VirtualGroup", TAG_DONE));
    for (int i = 0; i < 2; ++i)
        DoMethod(view, Kt_AddTail, NewObject("Text", Kt_SetLabel, "row", TAG_DONE));
    // The view's super-object is a group of two rows. The top row holds the content area followed
    // by the vertical scroller, and the second row starts with the horizontal one.
    KtObject* topRow = FirstOf(view->super);
    KtObject* vertical = NextOf(topRow, FirstOf(topRow));
    KtObject* horizontal = FirstOf(NextOf(view->super, topRow));
    // Checks the positions assumed above before any scroller method is sent to the objects found
    // there.
    ASSERT_EQ(GetClassID(vertical), ScrollerClassWord);
    ASSERT_EQ(GetClassID(horizontal), ScrollerClassWord);
    // Takes the view through one showing in a fixed order: size limits, layout in 300 by 200,
    // drawing, and last the scrollers, which need the sizes of the finished layout. It has to run
    // again after members are added.
    auto show = [&] {
        DoMethod(view, Kt_SetRenderInfo, &info_);
        DoMethod(view, Kt_AskMinMax);
        DoMethod(view, Kt_Layout, 0, 0, 300, 200);
        DoMethod(view, Kt_DrawObject);
        DoMethod(view, Kt_UpdateScrollers);
    };
    show();
    EXPECT_NE(DoMethod(vertical, Kt_IsHidden), 0u) << "two rows fit";
    EXPECT_NE(DoMethod(horizontal, Kt_IsHidden), 0u);
    for (int i = 0; i < 40; ++i)
        DoMethod(view, Kt_AddTail, NewObject("Text", Kt_SetLabel, "row", TAG_DONE));
    EXPECT_EQ(DoMethod(view, Kt_CountMembers), 42u);
    show();
    EXPECT_EQ(DoMethod(vertical, Kt_IsHidden), 0u) << "42 rows do not";
    EXPECT_NE(DoMethod(horizontal, Kt_IsHidden), 0u);
    EXPECT_EQ(DoMethod(vertical, Kt_GetScrollerTotal), DoMethod(view, Kt_GetVirtualHeight));
    // Every row is 12 high, so the content measures 504, far more than the 200 available.
    EXPECT_EQ(static_cast<int32_t>(DoMethod(vertical, Kt_GetScrollerTotal)), 42 * 12);
    EXPECT_EQ(DoMethod(view, Kt_GetGroupHeight), DoMethod(vertical, Kt_GetScrollerVisible));
    // The part that shows the content is lower than the view itself, and the scroller must count
    // only that part as visible.
    EXPECT_LT(static_cast<int32_t>(DoMethod(view, Kt_GetGroupHeight)), 200);

    // Moving the scroller scrolls the content by as much.
    DoMethod(vertical, Kt_SetScrollerTop, 30);
    EXPECT_EQ(DoMethod(view, Kt_GetScrollY), 30u);
    // Far beyond the end of the content. The group and the scroller must agree on the clamped
    // position, or the next move of the scroller would make the content jump.
    DoMethod(view, Kt_SetScrollY, 100000);
    EXPECT_EQ(DoMethod(view, Kt_GetScrollY), DoMethod(vertical, Kt_GetScrollerTop)) << "clamped by the scroller";
}

}  // namespace
