// Pop-up choosers on the display, driven as a person would: pressing a
// chooser opens its list in a window of its own, releasing on an entry
// picks it, and the chooser can be used again and again.
#include <string>
#include <thread>
#include <vector>

#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/PopUpList.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"
#include "tests/support/NotifyRecorder.h"

namespace {

class PopUpX11Test : public WidgetX11Test {
protected:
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
};

TEST_F(PopUpX11Test, PopUpListOpensAgainOnEveryPress)
{
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Twice", Kt_SetWindowX, 300, Kt_SetWindowY, 300,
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
    DisposeObject(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

}  // namespace
