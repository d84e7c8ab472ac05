// Pop-up choosers on the display, driven as a person would: pressing a
// chooser opens its list in a window of its own, releasing on an entry
// picks it, and the chooser can be used again and again.
#include <string>
#include <thread>
#include <vector>

#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/widgets/Cycle.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/PopUpList.h"
#include "kt/widgets/PopUpToolList.h"
#include "kt/widgets/ShortcutKey.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/ToolButton.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"
#include "tests/support/NotifyRecorder.h"

#include <X11/keysym.h>

namespace {

class PopUpX11Test : public WidgetX11Test {
protected:
    void SetUp() override
    {
        WidgetX11Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(InitCycleClass());
        ASSERT_TRUE(InitPopUpToolListClass());
    }
    void TearDown() override
    {
        // A failed assertion leaves its window open (and perhaps the button
        // down, a list up): let go and close them, or closing the library
        // would wait for their threads for ever.
        if (!windows_.empty()) {
            XTestFakeButtonEvent(test_, 1, False, 0);
            XSync(test_, False);
            // The release closes a list left up before its chooser goes.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            while (!windows_.empty())
                Dispose(windows_.back());
        }
        FreePopUpToolListClass();
        FreeCycleClass();
        WidgetX11Test::TearDown();
    }
    // The window is closed at the end of the test, whichever way it ends.
    KtObject* Keep(KtObject* window)
    {
        if (window)
            windows_.push_back(window);
        return window;
    }
    void Dispose(KtObject* window)
    {
        std::erase(windows_, window);
        DisposeObject(window);
    }
    void Key(KeySym keysym, bool shift = false)
    {
        const KeyCode shiftCode = XKeysymToKeycode(test_, XK_Shift_L);
        if (shift)
            XTestFakeKeyEvent(test_, shiftCode, True, 0);
        const KeyCode code = XKeysymToKeycode(test_, keysym);
        XTestFakeKeyEvent(test_, code, True, 0);
        XTestFakeKeyEvent(test_, code, False, 0);
        if (shift)
            XTestFakeKeyEvent(test_, shiftCode, False, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    // A window at (x, y) holding `content`, started and open.
    HostWindow* Show(KtObject** window, const char* title, int x, int y, int width, KtObject* content)
    {
        *window = Keep(NewObject("Window", Kt_SetWindowTitle, title, Kt_SetWindowX, x, Kt_SetWindowY, y,
                                 Kt_SetWindowW, width, TAG_DONE));
        if (!*window || !content)
            return nullptr;
        DoMethod(*window, Kt_AddTail, content);
        DoMethod(*window, Kt_Start);
        HostWindow* win = WaitOpen(*window);
        if (win)
            Settle(win);
        return win;
    }
    void MoveToRoot(int rx, int ry)
    {
        XTestFakeMotionEvent(test_, -1, rx, ry, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void MoveTo(HostWindow* win, int x, int y)
    {
        int rx = 0, ry = 0;
        ToRoot(win, x, y, &rx, &ry);
        MoveToRoot(rx, ry);
    }
    void Button(bool press)
    {
        XTestFakeButtonEvent(test_, 1, press, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // Where an object lies on the screen while it is shown in a pop-up
    // window rather than in `owner`.
    static bool InPopUp(KtObject* obj, HostWindow* owner, HostWindow** popUp)
    {
        RenderInfo* ri = ObtainRenderInfo(obj);
        if (!ri)
            return false;
        ObtainSemaphore(&ri->renderSemaphore);
        HostWindow* shown = ri->window;
        ReleaseSemaphore(&ri->renderSemaphore);
        if (!shown || shown == owner)
            return false;
        *popUp = shown;
        return true;
    }
    // Presses at the point, waits until `entry` shows in a pop-up window,
    // moves onto it and releases there.
    // With `underPointer`, that object must open under the point pressed.
    bool PressAndPick(HostWindow* win, int x, int y, KtObject* entry, KtObject* underPointer = nullptr)
    {
        MoveTo(win, x, y);
        Button(true);
        HostWindow* popUp = nullptr;
        if (!WaitUntil([&] { return InPopUp(entry, win, &popUp); })) {
            Button(false);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (underPointer) {
            int px = 0, py = 0, left = 0, top = 0;
            ToRoot(win, x, y, &px, &py);
            const LayoutBox* u = Box(underPointer);
            ToRoot(popUp, u->left, u->top, &left, &top);
            EXPECT_TRUE(px >= left && px < left + u->width && py >= top && py < top + u->height)
                << "the current entry opens under the pointer";
        }
        const LayoutBox* b = Box(entry);
        int rx = 0, ry = 0;
        ToRoot(popUp, b->left + b->width / 2, b->top + b->height / 2, &rx, &ry);
        MoveToRoot(rx, ry);
        MoveToRoot(rx + 1, ry);
        Button(false);
        return true;
    }

private:
    std::vector<KtObject*> windows_;
};

TEST_F(PopUpX11Test, PopUpListOpensAgainOnEveryPress)
{
    KtObject* window = Keep(NewObject("Window", Kt_SetWindowTitle, "Twice", Kt_SetWindowX, 300, Kt_SetWindowY,
                                      300, Kt_SetWindowW, 160, TAG_DONE));
    KtObject* list = NewObject("PopUpList", TAG_DONE);
    ASSERT_TRUE(window && list);
    std::vector<KtObject*> entries;
    for (const char* label : {"Alpha", "Beta", "Gamma"}) {
        entries.push_back(NewObject("Text", Kt_SetLabel, label, TAG_DONE));
        DoMethod(list, Kt_AddTail, entries.back());
    }
    DoMethod(list, Kt_SetPage, 0);
    DoMethod(window, Kt_AddTail, list);
    NotifyRecorder pages(list, Kt_SetPage);
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);

    const LayoutBox chooser = *Box(list);
    const int x = chooser.left + chooser.width - 20, y = chooser.top + chooser.height / 2;
    const std::vector<int> picks = {2, 0, 1};
    KtObject* current = entries[0];
    for (size_t round = 0; round < picks.size(); ++round) {
        KtObject* pick = entries[picks[round]];
        ASSERT_TRUE(PressAndPick(win, x, y, pick, current)) << "press " << round + 1 << " opened the list";
        ASSERT_TRUE(pages.WaitFor(round + 1)) << "press " << round + 1;
        EXPECT_EQ(KtWordObject(DoMethod(list, Kt_GetPopUpListChoice)), pick);
        ASSERT_TRUE(WaitUntil([&] { return ObtainRenderInfo(pick)->window == win; }));
        // Only the choice shows in the chooser, however often it opened.
        for (KtObject* entry : entries)
            EXPECT_EQ(DoMethod(entry, Kt_IsHidden) != 0, entry != pick) << "round " << round + 1;
        current = pick;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(pages.Values(), (std::vector<int32_t>{2, 0, 1}));
    Dispose(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// A window closed while its chooser's list is up takes the list's window
// down with it once, not twice.
TEST_F(PopUpX11Test, WindowDisposedWhileItsListIsUpDisposesTheListOnce)
{
    KtObject* list = NewObject("PopUpList", TAG_DONE);
    ASSERT_NE(list, nullptr);
    KtObject* entry = nullptr;
    for (const char* label : {"First", "Second"}) {
        entry = NewObject("Text", Kt_SetLabel, label, TAG_DONE);
        DoMethod(list, Kt_AddTail, entry);
    }
    DoMethod(list, Kt_SetPage, 0);
    KtObject* window = nullptr;
    HostWindow* win = Show(&window, "Closed open", 300, 300, 160, list);
    ASSERT_NE(win, nullptr);
    const LayoutBox chooser = *Box(list);
    MoveTo(win, chooser.left + chooser.width - 20, chooser.top + chooser.height / 2);
    Button(true);
    HostWindow* popUp = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return InPopUp(entry, win, &popUp); })) << "the list opened";
    Dispose(window);
    Button(false);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// A listener that presses the PopUp again while it opens.
void PressAgain(KtWord, KtObject* popUp, uint32_t, const KtWord*)
{
    DoMethod(popUp, Kt_Select);
}

TEST_F(PopUpX11Test, EmptyPopUpStaysPressedUntilReleasedAndOpensOnce)
{
    KtObject* popUp = NewObject("PopUp", TAG_DONE);
    ASSERT_NE(popUp, nullptr);
    DoMethod(popUp, Kt_AddTail, NewObject("Text", Kt_SetLabel, "Empty", TAG_DONE));
    NotifyRecorder opening(popUp, Kt_PopUpOpening);
    NotifyRecorder chosen(popUp, Kt_PopUpChosen);
    NotifyRecorder closed(popUp, Kt_PopUpClosed);
    NotifyRecorder pressed(popUp, Kt_Select);
    AddNotifyHook(popUp, Kt_PopUpOpening, Kt_EveryTime, PressAgain, 0);
    KtObject* window = nullptr;
    HostWindow* win = Show(&window, "Empty", 500, 500, 100, popUp);
    ASSERT_NE(win, nullptr);
    const std::vector<unsigned long> before = TopLevelWindows();

    const LayoutBox face = *Box(popUp);
    MoveTo(win, face.left + face.width / 2, face.top + face.height / 2);
    Button(true);
    ASSERT_TRUE(opening.WaitFor(1));
    ASSERT_TRUE(pressed.WaitFor(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(opening.Words().size(), 1u) << "pressing again while open does nothing";
    EXPECT_EQ(TopLevelWindows(), before) << "nothing to show, so no window";
    EXPECT_TRUE(closed.Words().empty()) << "still pressed";
    Button(false);
    ASSERT_TRUE(closed.WaitFor(1));
    EXPECT_TRUE(chosen.Words().empty());
    EXPECT_EQ(closed.Words(), std::vector<KtWord>{0});
    Dispose(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

TEST_F(PopUpX11Test, PopUpListWithTheBelowFlagOpensUnderTheChooser)
{
    KtObject* list = NewObject("PopUpList", Kt_SetPopUpListFlags, KtPopUpListBelow, TAG_DONE);
    ASSERT_NE(list, nullptr);
    std::vector<KtObject*> entries;
    for (const char* label : {"One", "Two", "Three"}) {
        entries.push_back(NewObject("Text", Kt_SetLabel, label, TAG_DONE));
        DoMethod(list, Kt_AddTail, entries.back());
    }
    DoMethod(list, Kt_SetPage, 1);
    KtObject* window = nullptr;
    HostWindow* win = Show(&window, "Below", 300, 100, 160, list);
    ASSERT_NE(win, nullptr);
    // The PopUp of the chooser is the first member of its tree; the list
    // opens below that.
    KtObject* popUp = KtWordObject(DoMethod(list->super, Kt_GetFirstGroupObject));
    ASSERT_EQ(GetClassID(popUp), PopUpClassWord);
    const LayoutBox chooser = *Box(list);
    const LayoutBox button = *Box(popUp);
    MoveTo(win, chooser.left + chooser.width - 20, chooser.top + chooser.height / 2);
    Button(true);
    HostWindow* shown = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return InPopUp(entries[0], win, &shown); }));
    int bx = 0, by = 0, lx = 0, ly = 0;
    ToRoot(win, button.left, button.top + button.height, &bx, &by);
    ToRoot(shown, 0, 0, &lx, &ly);
    EXPECT_EQ(lx, bx);
    EXPECT_EQ(ly, by);
    Button(false);
    EXPECT_TRUE(WaitUntil([&] { return ObtainRenderInfo(entries[1])->window == win; }));
    EXPECT_EQ(DoMethod(list, Kt_GetPage), 1u) << "released outside the list, the choice stays";
    Dispose(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

TEST_F(PopUpX11Test, CycleClickedStepsAndPickedTakesTheEntry)
{
    const char* const colours[] = {"Red", "Green", "Blue", nullptr};
    KtObject* cycle = NewObject("Cycle", Kt_SetCycleEntries, colours, TAG_DONE);
    ASSERT_NE(cycle, nullptr);
    NotifyRecorder heard(cycle, Kt_SetCycleActive);
    NotifyRecorder closed(cycle, Kt_PopUpClosed);
    NotifyRecorder picked(cycle, Kt_PopUpChosen);
    // The face's label and the entries, taken before the window's thread
    // uses the chooser.
    KtObject* label = KtWordObject(DoMethod(cycle->super, Kt_GetFirstGroupObject));
    DoMethod(cycle, Kt_SetPopObject, 1);
    KtObject* green = KtWordObject(DoMethod(cycle, Kt_GetNextGroupObject, DoMethod(cycle, Kt_GetFirstGroupObject)));
    KtObject* blue = KtWordObject(DoMethod(cycle, Kt_GetLastGroupObject));
    DoMethod(cycle, Kt_SetPopObject, 0);
    ASSERT_TRUE(label && green && blue);
    KtObject* window = nullptr;
    HostWindow* win = Show(&window, "Cycle", 320, 200, 140, cycle);
    ASSERT_NE(win, nullptr);

    // The face has room for the widest string while it shows a narrower one.
    EXPECT_GT(Box(green)->minWidth, 0);
    EXPECT_GE(Box(label)->minWidth, Box(green)->minWidth);

    // Clicks on the chooser step through the strings and wrap.
    for (int32_t expected : {1, 2, 0}) {
        ClickOn(win, cycle);
        ASSERT_TRUE(heard.WaitFor(heard.Words().size() + 1)) << "a click stepped to " << expected;
        EXPECT_EQ(static_cast<int32_t>(DoMethod(cycle, Kt_GetCycleActive)), expected);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(heard.Values(), (std::vector<int32_t>{1, 2, 0}));
    ASSERT_TRUE(closed.WaitFor(3)) << "each click opened and closed the list";

    // Pressed, dragged onto an entry of the list below and released there.
    const LayoutBox face = *Box(cycle);
    ASSERT_TRUE(PressAndPick(win, face.left + face.width / 2, face.top + face.height / 2, blue));
    ASSERT_TRUE(heard.WaitFor(4));
    EXPECT_EQ(heard.Values().back(), 2);
    EXPECT_EQ(DoMethod(cycle, Kt_GetCycleActive), 2u);
    // Released away from both, nothing changes.
    MoveTo(win, face.left + face.width / 2, face.top + face.height / 2);
    Button(true);
    HostWindow* popUp = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return InPopUp(blue, win, &popUp); }));
    int rx = 0, ry = 0;
    ToRoot(win, face.left + face.width + 200, face.top + 150, &rx, &ry);
    MoveToRoot(rx, ry);
    Button(false);
    ASSERT_TRUE(closed.WaitFor(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(heard.Words().size(), 4u);
    EXPECT_EQ(DoMethod(cycle, Kt_GetCycleActive), 2u);
    // Only the release on an entry was a choice: the list opening below the
    // chooser has nothing under the pointer to pick when it opens.
    EXPECT_EQ(picked.Words(), std::vector<KtWord>{ToKtWord(blue)});
    Dispose(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

TEST_F(PopUpX11Test, ToolListOpensBelowAndPickingAButtonChoosesIt)
{
    KtObject* list = NewObject("PopUpToolList", TAG_DONE);
    ASSERT_NE(list, nullptr);
    std::vector<KtObject*> buttons;
    for (const char* name : {"Pen", "Brush", "Fill"}) {
        KtObject* button = NewObject("ToolButton", TAG_DONE);
        ASSERT_NE(button, nullptr);
        DoMethod(button, Kt_AddTail, NewObject("Text", Kt_SetLabel, name, TAG_DONE));
        DoMethod(button, Kt_AddTail, NewObject("Text", Kt_SetLabel, name, TAG_DONE));
        DoMethod(list, Kt_AddTail, button);
        buttons.push_back(button);
    }
    NotifyRecorder chosen(list, Kt_PopUpToolListChoice);
    NotifyRecorder closed(list, Kt_PopUpClosed);
    KtObject* row = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    ASSERT_NE(row, nullptr);
    DoMethod(row, Kt_AddTail, list);
    KtObject* window = nullptr;
    HostWindow* win = Show(&window, "Tools", 400, 200, 60, row);
    ASSERT_NE(win, nullptr);

    const LayoutBox face = *Box(list);
    MoveTo(win, face.left + face.width / 2, face.top + face.height / 2);
    Button(true);
    HostWindow* popUp = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return InPopUp(buttons[2], win, &popUp); })) << "the column opened";
    // Below the chooser: its top edge at the chooser's bottom.
    int faceX = 0, faceBottom = 0, columnX = 0, columnTop = 0;
    ToRoot(win, face.left, face.top + face.height, &faceX, &faceBottom);
    ToRoot(popUp, 0, 0, &columnX, &columnTop);
    EXPECT_EQ(columnTop, faceBottom);
    EXPECT_EQ(columnX, faceX);
    const LayoutBox* b = Box(buttons[2]);
    int rx = 0, ry = 0;
    ToRoot(popUp, b->left + b->width / 2, b->top + b->height / 2, &rx, &ry);
    MoveToRoot(rx, ry);
    MoveToRoot(rx + 1, ry);
    Button(false);
    ASSERT_TRUE(chosen.WaitFor(1));
    EXPECT_EQ(chosen.Words(), std::vector<KtWord>{ToKtWord(buttons[2])});
    ASSERT_TRUE(closed.WaitFor(1));
    EXPECT_TRUE(WaitUntil([&] { return !InPopUp(buttons[2], win, &popUp); })) << "the column closed";
    Dispose(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

TEST_F(PopUpX11Test, ShortcutKeyTypedIntoHoldsTheKey)
{
    KtObject* form = NewObject("ShortcutKey", TAG_DONE);
    ASSERT_NE(form, nullptr);
    // The key field: the first StringEdit of the form.
    KtObject* key = nullptr;
    std::vector<KtObject*> pending{form->super};
    while (!pending.empty() && !key) {
        KtObject* group = pending.back();
        pending.pop_back();
        for (KtWord m = DoMethod(group, Kt_GetFirstGroupObject); m && !key; m = DoMethod(group, Kt_GetNextGroupObject, m)) {
            KtObject* member = KtWordObject(m);
            if (GetClassID(member) == StringEditClassWord && DoMethod(member, Kt_GetUserData) == KtShortcutKeyField)
                key = member;
            else if (GetClassID(member) == GroupClassWord)
                pending.insert(pending.begin(), member);
        }
    }
    ASSERT_NE(key, nullptr);
    // The form is built linked: what its fields announce arrives on the form.
    ASSERT_EQ(OutermostObject(key), form);
    NotifyRecorder typed(form, Kt_SetString);
    KtObject* window = nullptr;
    HostWindow* win = Show(&window, "Shortcut", 100, 400, 0, form);
    ASSERT_NE(win, nullptr);
    ActivateWindow(win);
    Settle(win);

    ClickOn(win, key);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Key(XK_x, true);
    for (KeySym k : {XK_1, XK_2, XK_3})
        Key(k);
    Key(XK_Return);
    ASSERT_TRUE(typed.WaitFor(1));
    // Three characters at most: the 3 was not taken.
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(form, Kt_GetShortcutKey)), "X12");
    Dispose(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

}  // namespace
