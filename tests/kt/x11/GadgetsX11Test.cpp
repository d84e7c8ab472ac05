// Value gadgets and text fields on the display, driven as a person would:
// a slider's knob dragged with the pointer, typing into a text field, and
// the announcements arriving on the window's own thread.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/widgets/CompactSlider.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/PopUpList.h"
#include "kt/widgets/Scroller.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Slider.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"
#include "tests/support/NotifyRecorder.h"

#include <X11/keysym.h>

namespace {

// Where an announcement ran: the window's thread is not the test's.
struct ThreadRecord {
    // Filled in when the record is constructed, so the record has to be created on the test's own
    // thread for the comparison in RecordThread to mean anything.
    std::thread::id test = std::this_thread::get_id();
    // Atomic because the hook counts on the window's thread while the test reads from its own.
    std::atomic<int> elsewhere{0};
    std::atomic<int> here{0};
};

// The hook's data word carries the address of a ThreadRecord. The tests keep that record on the
// stack, so it has to outlive the announcements. Only the place of the call is counted; the value
// is left to the NotifyRecorder beside it.
void RecordThread(KtWord data, KtObject*, uint32_t, const KtWord*)
{
    auto* record = KtWordPointer<ThreadRecord>(data);
    if (std::this_thread::get_id() == record->test)
        ++record->here;
    else
        ++record->elsewhere;
}

class GadgetsX11Test : public WidgetX11Test {
protected:
    // XTest wants root coordinates, so the window position is translated first. XSync pushes the
    // event out to the server, and the pause gives the window's thread time to handle this step
    // before the next one comes.
    void MoveTo(HostWindow* win, int x, int y)
    {
        int rx = 0, ry = 0;
        ToRoot(win, x, y, &rx, &ry);
        XTestFakeMotionEvent(test_, -1, rx, ry, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // The event carries no position: it acts wherever the pointer is, so a MoveTo has to come
    // first.
    void Button(bool press)
    {
        XTestFakeButtonEvent(test_, 1, press, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // Sends the bare key without any modifier, so XK_h types a small h. A keysym that needs Shift
    // would come out as the unshifted character of its key.
    void Key(KeySym keysym)
    {
        const KeyCode code = XKeysymToKeycode(test_, keysym);
        XTestFakeKeyEvent(test_, code, True, 0);
        XTestFakeKeyEvent(test_, code, False, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
};

TEST_F(GadgetsX11Test, DraggingTheSliderKnobChangesTheValueOnTheWindowThread)
{
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Slider", Kt_SetWindowX, 80, Kt_SetWindowY, 80,
                                 Kt_SetWindowW, 300, TAG_DONE);
    KtObject* slider = NewObject("Slider", Kt_SetMin, 0, Kt_SetMax, 100, TAG_DONE);
    ASSERT_TRUE(window && slider);
    // Set before the recorder and the hook are attached, so this first value is not among those
    // heard and the counts below start at the click.
    DoMethod(slider, Kt_SetValue, 0);
    DoMethod(window, Kt_AddTail, slider);
    NotifyRecorder heard(slider, Kt_SetValue);
    ThreadRecord threads;
    AddNotifyHook(slider, Kt_SetValue, Kt_EveryTime, RecordThread, ToKtWord(&threads));
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);

    // Asked for only once the window is open and settled, because frame sizes, font and the
    // slider's box are needed as they are on the display.
    RenderInfo* ri = ObtainRenderInfo(slider);
    const LayoutBox box = *Box(slider);
    const int32_t fw = static_cast<int32_t>(ri->frameWidth), fh = static_cast<int32_t>(ri->frameHeight);
    // The knob is as wide as the text of the maximum, here the three characters of 100, plus a
    // frame on both sides. The width stays the same for smaller values, so one size serves all the
    // positions worked out below.
    const int32_t knobWidth = TextLength(ri->rastPort, "100", 3) + 2 * fw;
    const int32_t knobHeight = static_cast<int32_t>(ri->fontHeight) + 2 * fh;
    const SliderKnob knob = SliderKnobPlace(box, fw, fh, knobWidth, knobHeight, false, 0, 100, 0);
    ASSERT_GT(knob.trackLength, 100) << "the window gives the track room";

    // A press beside the knob steps by one.
    ClickAt(win, knob.left + knobWidth + 20, knob.top + knobHeight / 2);
    ASSERT_TRUE(heard.WaitFor(1));
    EXPECT_EQ(heard.Values(), std::vector<int32_t>{1});

    // Grab the knob where it is now and drag it 60 pixels to the right.
    const SliderKnob stepped = SliderKnobPlace(box, fw, fh, knobWidth, knobHeight, false, 0, 100, 1);
    const int startX = stepped.left + knobWidth / 2, y = stepped.top + knobHeight / 2;
    MoveTo(win, startX, y);
    Button(true);
    // Six moves of 10 pixels with the button held, so that the drag passes through values in
    // between instead of jumping to its end.
    for (int dx = 10; dx <= 60; dx += 10)
        MoveTo(win, startX + dx, y);
    Button(false);
    // The expectation rests on the value at the grab, 1, and the whole distance of 60. Rounding in
    // the single steps must not add up to another result.
    const int32_t expected = SliderDragValue(1, 60, false, 0, 100, stepped.trackLength);
    // The last move is handled on another thread, so the value may still be on its way when the
    // button is released.
    ASSERT_TRUE(WaitUntil([&] { return !heard.Values().empty() && heard.Values().back() == expected; }))
        << "last heard " << heard.Values().back() << ", expected " << expected;
    EXPECT_EQ(static_cast<int32_t>(DoMethod(slider, Kt_GetValue)), expected);
    const std::vector<int32_t> values = heard.Values();
    // Strictly rising also rules out repeats: a move too small to change the value must not be
    // announced again.
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_LT(values[i - 1], values[i]) << "each move announces a new value once";
    EXPECT_EQ(threads.here.load(), 0);
    // The hook and the recorder listen to the same attribute from the same moment on, so their
    // counts have to agree, and none may come from the test's thread.
    EXPECT_EQ(threads.elsewhere.load(), static_cast<int>(values.size()));

    // The knob is drawn where the value puts it, and the track where it
    // began is empty again: the two areas look different.
    const SliderKnob moved = SliderKnobPlace(box, fw, fh, knobWidth, knobHeight, false, 0, 100, expected);
    // Drawing follows the announcement in its own time, so the two areas are grabbed again until
    // they differ.
    EXPECT_TRUE(WaitUntil([&] {
        return Grab(win, moved.left, moved.top, knobWidth, knobHeight) !=
               Grab(win, knob.left, knob.top, knobWidth, knobHeight);
    }));
    const std::vector<unsigned long> empty = Grab(win, knob.left, knob.top, knobWidth, knobHeight);
    ASSERT_FALSE(empty.empty());
    // An empty track has one colour here, so a single pixel left over from the old knob's frame or
    // number would differ from the first.
    for (unsigned long pixel : empty)
        EXPECT_EQ(pixel, empty[0]) << "the old knob was erased";
    DisposeObject(window);
    // Disposing of the window must also have ended its thread; one still counted here would run on
    // into the next test.
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// A horizontal scroller of 100 units showing 20: a click in the track
// beside the knob pages by what is visible, a drag of the knob moves the top
// by the share of the track the pointer travelled, and the knob is drawn
// where the top puts it.
TEST_F(GadgetsX11Test, ScrollerPagesOnATrackClickAndFollowsAKnobDrag)
{
    constexpr int32_t kTotal = 100, kVisible = 20;
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Scroller", Kt_SetWindowX, 80, Kt_SetWindowY, 80,
                                 Kt_SetWindowW, 420, TAG_DONE);
    KtObject* scroller = NewObject("Scroller", TAG_DONE);
    ASSERT_TRUE(window && scroller);
    DoMethod(scroller, Kt_SetLayoutMode, KtScrollerHorizontal);
    DoMethod(scroller, Kt_SetScrollerTotal, kTotal);
    DoMethod(scroller, Kt_SetScrollerVisible, kVisible);
    // The starting state is set before the recorder exists, so the list of heard tops begins with
    // the first click.
    DoMethod(scroller, Kt_SetScrollerTop, 0);
    DoMethod(window, Kt_AddTail, scroller);
    NotifyRecorder heard(scroller, Kt_SetScrollerTop);
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);

    // The scroller is a group and its first member is the track. Places are measured in the
    // track's box, since the scroller's own box may hold more than that.
    KtObject* track = KtWordObject(DoMethod(scroller, Kt_GetFirstGroupObject));
    ASSERT_NE(track, nullptr);
    const LayoutBox box = *Box(track);
    RenderInfo* ri = ObtainRenderInfo(scroller);
    const int32_t f = static_cast<int32_t>(ri->frameWidth);
    const int32_t length = box.width;
    // The knob takes the visible share of the track but never less than two frame widths: a track
    // of 400 pixels showing 20 of 100 gives 80.
    const int32_t knob = std::max(length * kVisible / kTotal, 2 * f);
    ASSERT_GT(length, 200) << "the window gives the track room";
    // Spreads the tops from 0 to 80 over the room the knob leaves. With a track of 400 and a knob
    // of 80 that is 4 pixels for each unit, so top 20 puts the knob at 80.
    auto knobLeft = [&](int32_t top) { return box.left + (length - knob) * top / (kTotal - kVisible); };
    const int y = box.top + box.height / 2;
    auto top = [&] { return static_cast<int32_t>(DoMethod(scroller, Kt_GetScrollerTop)); };

    // Beyond the knob pages forward twice, before it pages back once.
    const int beyond = knobLeft(40) + knob + 10;
    ClickAt(win, beyond, y);
    ASSERT_TRUE(heard.WaitFor(1));
    // Sent only after the first page was heard, so that each click meets a knob already in its new
    // place.
    ClickAt(win, beyond, y);
    ASSERT_TRUE(heard.WaitFor(2));
    ClickAt(win, box.left + 4, y);
    ASSERT_TRUE(heard.WaitFor(3));
    EXPECT_EQ(heard.Values(), (std::vector<int32_t>{20, 40, 20}));

    // The knob taken at its middle and drawn 60 pixels to the right.
    const int startX = knobLeft(20) + knob / 2;
    // Taken while the knob still stands at top 20, to be compared with its picture after the drag.
    const std::vector<unsigned long> before = Grab(win, knobLeft(20), box.top, knob, box.height);
    MoveTo(win, startX, y);
    Button(true);
    for (int dx = 10; dx <= 60; dx += 10)
        MoveTo(win, startX + dx, y);
    Button(false);
    const int32_t travel = length - 2 * f - knob;
    // The pointer's 60 pixels as a share of the travel, scaled to the 80 possible tops. With a
    // track of 400, a frame of 2 and a knob of 80 the travel is 316, and 20 + 4800 / 316 gives 35
    // in whole numbers.
    const int32_t expected = std::clamp(20 + 60 * (kTotal - kVisible) / travel, 0, kTotal - kVisible);
    ASSERT_TRUE(WaitUntil([&] { return top() == expected; })) << "top " << top() << ", expected " << expected;
    EXPECT_EQ(heard.Values().back(), expected);
    // Entries 0 to 2 come from the clicks, and the last of them goes down. The drag begins at
    // entry 3, so the first pair to compare is 3 with 4.
    for (size_t i = 4; i < heard.Values().size(); ++i)
        EXPECT_LT(heard.Values()[i - 1], heard.Values()[i]) << "the drag only moves the knob on";
    // Where the knob was the track is empty now, and it looks otherwise
    // than where the knob is.
    EXPECT_TRUE(WaitUntil([&] { return Grab(win, knobLeft(expected), box.top, knob, box.height) != before; }));
    // One row just inside the track, from a pixel after its left edge to a pixel short of the
    // knob, so that neither border is taken for a leftover.
    const std::vector<unsigned long> left = Grab(win, box.left + 1, box.top + 1, knobLeft(expected) - box.left - 2, 1);
    ASSERT_FALSE(left.empty());
    for (unsigned long pixel : left)
        EXPECT_EQ(pixel, left[0]) << "the track left of the knob is plain";
    DisposeObject(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// The borderless windows on the screen (pop-up lists and tool tips), on the
// test's own connection.
int BorderlessWindowsShown(Display* display)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int shown = 0;
    // Pop-ups with override_redirect are not reparented by a window manager, so they are found
    // among the root's direct children. Ordinary windows fail that flag, and unmapped ones fail
    // IsViewable.
    if (XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                attributes.override_redirect)
                ++shown;
        }
        // Xlib allocates the list of children, and the caller has to give it back.
        XFree(children);
    }
    return shown;
}

// A tool tip comes when the pointer rests on a button with a help text and
// goes as soon as the pointer jumps into another window; a pop-up list held
// open gets no tip over its entries.
TEST_F(GadgetsX11Test, ToolTipsLeaveWithThePointerAndKeepOffAnOpenList)
{
    // Tips are switched on in the library's shared base, before either window starts.
    GetKtBase()->toolTips.store(1);
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Tips", Kt_SetWindowX, 60, Kt_SetWindowY, 60,
                                 Kt_SetWindowW, 200, TAG_DONE);
    // Starts at x 400, clear of the first window, which covers 60 to 260, so the pointer can go
    // from one to the other in a single jump.
    KtObject* other = NewObject("Window", Kt_SetWindowTitle, "Elsewhere", Kt_SetWindowX, 400, Kt_SetWindowY, 60,
                                Kt_SetWindowW, 200, Kt_SetWindowH, 120, TAG_DONE);
    KtObject* button = NewObject("Button", Kt_SetLabel, "Help me", Kt_SetHelpText, "A helpful text", TAG_DONE);
    // The chooser has a help text of its own. Without one, the check that no tip comes over the
    // open list would prove nothing.
    KtObject* list = NewObject("PopUpList", Kt_SetHelpText, "Choose one", TAG_DONE);
    ASSERT_TRUE(window && other && button && list);
    for (const char* label : {"Alpha", "Beta", "Gamma"})
        DoMethod(list, Kt_AddTail, NewObject("Text", Kt_SetLabel, label, TAG_DONE));
    DoMethod(list, Kt_SetPage, 0);
    DoMethod(window, Kt_AddTail, button);
    DoMethod(window, Kt_AddTail, list);
    DoMethod(other, Kt_AddTail, NewObject("Space", TAG_DONE));
    DoMethod(window, Kt_Start);
    DoMethod(other, Kt_Start);
    HostWindow* win = WaitOpen(window);
    HostWindow* otherWin = WaitOpen(other);
    ASSERT_TRUE(win && otherWin);
    Settle(win);
    // The helper cannot tell a tip from a list, so the counts below only have a meaning if nothing
    // borderless is showing at the start.
    ASSERT_EQ(BorderlessWindowsShown(test_), 0);

    const LayoutBox buttonBox = *Box(button);
    // Two moves two pixels apart, so that the pointer moves within the button before it comes to
    // rest.
    MoveTo(win, buttonBox.left + buttonBox.width / 2 - 2, buttonBox.top + buttonBox.height / 2);
    MoveTo(win, buttonBox.left + buttonBox.width / 2, buttonBox.top + buttonBox.height / 2);
    ASSERT_TRUE(WaitUntil([&] { return BorderlessWindowsShown(test_) == 1; })) << "no tip over the button";
    MoveTo(otherWin, 50, 50);
    EXPECT_TRUE(WaitUntil([&] { return BorderlessWindowsShown(test_) == 0; }, 2000))
        << "the tip stayed after the pointer went to another window";

    // Pressed and held still on the chooser: its list opens, and no tip
    // comes over it however long the pointer rests.
    const LayoutBox chooser = *Box(list);
    MoveTo(win, chooser.left + chooser.width - 20, chooser.top + chooser.height / 2);
    Button(true);
    ASSERT_TRUE(WaitUntil([&] { return BorderlessWindowsShown(test_) == 1; })) << "the list did not open";
    // The pointer has to rest for the check to count. The one window expected afterwards is the
    // list itself; a second would be a tip.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(BorderlessWindowsShown(test_), 1) << "a tip opened over the open list";
    Button(false);
    DisposeObject(window);
    DisposeObject(other);
    // Two windows were started, and both threads must be gone.
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

TEST_F(GadgetsX11Test, TypingIntoAFieldAnnouncesTheTextWhenReturnEndsIt)
{
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Field", Kt_SetWindowX, 100, Kt_SetWindowY, 100,
                                 Kt_SetWindowW, 240, TAG_DONE);
    KtObject* frame = NewObject("Group", Kt_SetFrameStyle, 2, TAG_DONE);
    KtObject* field = NewObject("StringEdit", Kt_SetMaxChars, 5, TAG_DONE);
    ASSERT_TRUE(window && frame && field);
    DoMethod(frame, Kt_AddTail, field);
    DoMethod(window, Kt_AddTail, frame);
    NotifyRecorder heard(field, Kt_SetString);
    ThreadRecord threads;
    AddNotifyHook(field, Kt_SetString, Kt_EveryTime, RecordThread, ToKtWord(&threads));
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    // Keys made by XTest go to the window with the input focus, so the window has to be active
    // before anything is typed.
    ActivateWindow(win);
    Settle(win);

    // The click makes the field the one that takes the keys; the pause lets that happen before the
    // first letter.
    ClickOn(win, field);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (KeySym key : {XK_h, XK_e, XK_l, XK_l, XK_o, XK_x, XK_BackSpace, XK_y})
        Key(key);
    Key(XK_Return);
    ASSERT_TRUE(heard.WaitFor(1));
    const std::vector<KtWord> words = heard.Words();
    // Nine keys were pressed, but only one announcement may come: the single letters and the
    // backspace are not reported.
    ASSERT_EQ(words.size(), 1u);
    // The maximum of 5 kept the x out; backspace took the o, the y came in.
    EXPECT_STREQ(KtWordPointer<const char>(words[0]), "helly");
    // Editing runs on the window's thread, so the announcement must come from there and not from
    // the test's.
    EXPECT_EQ(threads.elsewhere.load(), 1);
    DisposeObject(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

TEST_F(GadgetsX11Test, CompactSliderPopsUpItsSliderAndADragChangesTheValue)
{
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Compact", Kt_SetWindowX, 200, Kt_SetWindowY, 300,
                                 Kt_SetWindowW, 200, TAG_DONE);
    KtObject* compact = NewObject("CompactSlider", Kt_SetMin, 0, Kt_SetMax, 100, Kt_SetValue, 50, TAG_DONE);
    ASSERT_TRUE(window && compact);
    DoMethod(window, Kt_AddTail, compact);
    // The pop-up is the second member of the group behind the compact slider: the first member is
    // fetched and handed back in to get the one after it. The class check below catches a change
    // in that order.
    KtObject* popUp = KtWordObject(DoMethod(compact->super, Kt_GetNextGroupObject,
                                            DoMethod(compact->super, Kt_GetFirstGroupObject)));
    ASSERT_NE(popUp, nullptr);
    ASSERT_EQ(GetClassID(popUp), PopUpClassWord);
    // Attached before the window starts, so that the single opening and closing of this test are
    // counted from the beginning.
    NotifyRecorder opening(popUp, Kt_PopUpOpening);
    NotifyRecorder closed(popUp, Kt_PopUpClosed);
    NotifyRecorder heard(compact, Kt_SetValue);
    ThreadRecord threads;
    AddNotifyHook(compact, Kt_SetValue, Kt_EveryTime, RecordThread, ToKtWord(&threads));
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);

    const LayoutBox face = *Box(popUp);
    const int x = face.left + face.width / 2, y = face.top + face.height / 2;
    MoveTo(win, x, y);
    Button(true);
    ASSERT_TRUE(opening.WaitFor(1));
    // The opening is announced before the slider is sure to be on the display. Moves sent too
    // early could miss it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Screen coordinates grow downwards, so moving up means a smaller y, in four steps from 5 to
    // 20 pixels.
    for (int up = 5; up <= 20; up += 5)
        MoveTo(win, x, y - up);
    Button(false);
    ASSERT_TRUE(closed.WaitFor(1));
    ASSERT_TRUE(heard.WaitFor(1));
    const int32_t value = static_cast<int32_t>(DoMethod(compact, Kt_GetValue));
    // Only the direction is checked, against the starting value of 50. The exact value depends on
    // the length of the popped-up slider, which the test does not measure.
    EXPECT_GT(value, 50) << "moving up raises the value";
    EXPECT_EQ(heard.Values().back(), value);
    EXPECT_EQ(opening.Words().size(), 1u);
    EXPECT_EQ(closed.Words().size(), 1u);
    EXPECT_EQ(threads.here.load(), 0);
    // The first member behind the pop-up is the text on its face. It has to show the new number,
    // or the face and the value have drifted apart.
    KtObject* text = KtWordObject(DoMethod(popUp->super, Kt_GetFirstGroupObject));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(static_cast<int32_t>(DoMethod(text, Kt_GetTextNumber)), value);
    DisposeObject(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

TEST_F(GadgetsX11Test, PopUpListChoiceIsAnnouncedAndShownInTheChooser)
{
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "List", Kt_SetWindowX, 300, Kt_SetWindowY, 300,
                                 Kt_SetWindowW, 160, TAG_DONE);
    KtObject* list = NewObject("PopUpList", TAG_DONE);
    ASSERT_TRUE(window && list);
    std::vector<KtObject*> entries;
    for (const char* label : {"Alpha", "Beta", "Gamma"}) {
        entries.push_back(NewObject("Text", Kt_SetLabel, label, TAG_DONE));
        DoMethod(list, Kt_AddTail, entries.back());
    }
    DoMethod(list, Kt_SetPage, 0);
    DoMethod(window, Kt_AddTail, list);
    // Two announcements belong to one choice: the first carries the chosen object, the second its
    // place in the list counted from 0, so Gamma is heard as 2.
    NotifyRecorder choices(list, Kt_SetPopUpListChoice);
    NotifyRecorder pages(list, Kt_SetPage);
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);

    // Where an entry lies on the screen while the list is open.
    auto entryCentre = [&](KtObject* entry, int* rx, int* ry) {
        RenderInfo* ri = ObtainRenderInfo(entry);
        HostWindow* popUp = ri ? ri->window : nullptr;
        if (!popUp || popUp == win)
            return false;
        const LayoutBox* b = Box(entry);
        ToRoot(popUp, b->left + b->width / 2, b->top + b->height / 2, rx, ry);
        return true;
    };
    const LayoutBox chooser = *Box(list);
    const int x = chooser.left + chooser.width - 20, y = chooser.top + chooser.height / 2;
    MoveTo(win, x, y);
    Button(true);
    int gx = 0, gy = 0;
    ASSERT_TRUE(WaitUntil([&] { return entryCentre(entries[2], &gx, &gy); })) << "the list opened";
    // The entry's centre is already in root coordinates and lies in another window, so MoveTo,
    // which translates from a window, is passed over.
    XTestFakeMotionEvent(test_, -1, gx, gy, 0);
    XSync(test_, False);
    // The list has to see the pointer over Gamma before the release, because the release makes the
    // choice.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Button(false);
    ASSERT_TRUE(choices.WaitFor(1));
    ASSERT_TRUE(pages.WaitFor(1));
    EXPECT_EQ(choices.Words(), std::vector<KtWord>{ToKtWord(entries[2])});
    EXPECT_EQ(pages.Values(), std::vector<int32_t>{2});
    EXPECT_EQ(KtWordObject(DoMethod(list, Kt_GetPopUpListChoice)), entries[2]);
    // The entries move between two windows: on closing, their render info must name the chooser's
    // window again.
    EXPECT_TRUE(WaitUntil([&] { return ObtainRenderInfo(entries[2])->window == win; }))
        << "the entry group is back in the chooser";

    DisposeObject(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// A chooser deep in a window: while its entries come back from the list,
// the groups around it must not be laid out around the tall list.
TEST_F(GadgetsX11Test, AChoiceInANestedChooserLeavesTheRestOfTheWindowWhereItWas)
{
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Nested", Kt_SetWindowX, 300, Kt_SetWindowY, 300,
                                 TAG_DONE);
    KtObject* list = nullptr;
    KtObject* slider = nullptr;
    KtObject* label = nullptr;
    // Each group needs its own TB_End, and TB_Store writes the object just begun into the given
    // variable. The label and the slider share a row above the chooser, so a layout around the
    // open list would shift or stretch them.
    KtObject* tree = BuildObjectTreeTags(0,
        TB_VGroup, Kt_SetFrameStyle, 1,
            TB_VGroup, Kt_SetFrameStyle, 3, Kt_SetLabel, "Image",
                TB_HGroup,
                    TB_Child, "Text", Kt_SetLabel, "Width", TB_Store, &label, TB_End,
                    TB_Child, "Slider", Kt_SetMin, 1, Kt_SetMax, 4096, Kt_SetLayoutMode, 4, TB_Store, &slider, TB_End,
                TB_End,
                TB_HGroup,
                    TB_Text, "Colour",
                    TB_Child, "PopUpList", TB_Store, &list,
                        TB_Text, "Alpha", TB_Text, "Beta", TB_Text, "Gamma", Kt_SetPage, 0,
                    TB_End,
                TB_End,
            TB_End,
        TB_End);
    ASSERT_TRUE(window && tree && list && slider && label);
    DoMethod(window, Kt_AddTail, tree);
    NotifyRecorder pages(list, Kt_SetPage);
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);
    // Copied by value, since Box gives access to the object's live box, which a new layout would
    // change under the comparison.
    const LayoutBox sliderBefore = *Box(slider), labelBefore = *Box(label), treeBefore = *Box(tree);
    const LayoutBox chooser = *Box(list);
    MoveTo(win, chooser.left + chooser.width - 10, chooser.top + chooser.height / 2);
    Button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Fourteen pixels down from where the list was opened lies the second entry, Beta, so page 1
    // is expected below.
    MoveTo(win, chooser.left + chooser.width - 10, chooser.top + chooser.height / 2 + 14);
    Button(false);
    ASSERT_TRUE(pages.WaitFor(1));
    EXPECT_EQ(pages.Values(), std::vector<int32_t>{1});
    // A wrong layout could come after the page is announced, so the boxes are compared only after
    // a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The slider, the label beside it and the outermost group are each compared in place and size,
    // so a shift shows up as well as a stretch.
    for (auto [before, obj] : {std::pair{sliderBefore, slider}, {labelBefore, label}, {treeBefore, tree}}) {
        const LayoutBox after = *Box(obj);
        EXPECT_EQ(after.left, before.left);
        EXPECT_EQ(after.top, before.top);
        EXPECT_EQ(after.width, before.width);
        EXPECT_EQ(after.height, before.height);
    }
    DisposeObject(window);
}

}  // namespace
