// Tabbed containers on the display: a click on a tab shows its page, and
// side tabs follow the pointer in hover mode; the page shown is read back
// from the window's pixels.
#include <thread>
#include <vector>

#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"
#include "tests/support/NotifyRecorder.h"

namespace {

// Packed 0x00BBGGRR, as the widgets take colours.
constexpr uint32_t kPageColours[3] = {0x0000c0, 0x00c000, 0xc00000};

// Swaps the red and blue bytes to get 0x00RRGGBB, the form read from the window: 0x0000c0 becomes
// 0xc00000, 0xc00000 becomes 0x0000c0, and 0x00c000 stays as it is.
unsigned long PixelOf(uint32_t packed)
{
    return ((packed & 0xff) << 16) | (packed & 0xff00) | ((packed >> 16) & 0xff);
}

class PagesX11Test : public WidgetX11Test {
protected:
    void TearDown() override
    {
        XTestFakeButtonEvent(test_, 1, False, 0);
        // Hover mode belongs to the library and not to one window, so it is switched off here
        // whichever way the test ended.
        GetKtBase()->tabHoverMode.store(0);
        DisposeObject(window_);
        EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
        WidgetX11Test::TearDown();
    }

    // A window with three tabs over three pages filled with their colours.
    HostWindow* Open(const char* className)
    {
        window_ = NewObject("Window", Kt_SetWindowTitle, className, Kt_SetWindowX, 150, Kt_SetWindowY, 150,
                            Kt_SetWindowW, 320, Kt_SetWindowH, 220, TAG_DONE);
        pages_ = NewObject(className, TAG_DONE);
        if (!window_ || !pages_)
            return nullptr;
        // While this switch is on, added members become tab labels; once it is off, they become
        // pages. Labels and pages are matched by order, so the third label belongs to the third
        // colour.
        DoMethod(pages_, Kt_AddingPageLabels, 1);
        for (const char* label : {"Red", "Green", "Blue"})
            DoMethod(pages_, Kt_AddTail, NewObject("Text", Kt_SetLabel, label, TAG_DONE));
        DoMethod(pages_, Kt_AddingPageLabels, 0);
        for (uint32_t colour : kPageColours)
            DoMethod(pages_, Kt_AddTail,
                     NewObject("Group", Kt_SetGroupFlags, KtGroupFill, Kt_SetFrameStyle, KtFramePlain,
                               Kt_SetColour, colour, TAG_DONE));
        // The first page is chosen before the window starts, so each test begins from page 0.
        DoMethod(pages_, Kt_SetPage, 0);
        DoMethod(window_, Kt_AddTail, pages_);
        DoMethod(window_, Kt_Start);
        win_ = WaitOpen(window_);
        if (win_)
            Settle(win_);
        return win_;
    }

    KtObject* Tab(int index)
    {
        KtObject* row = KtWordObject(DoMethod(pages_, Kt_GetTabRow));
        int seen = 0;
        // The tab row may hold members other than buttons. Because of the && the counter moves
        // only on buttons, so Tab(2) is the third button wherever it stands in the row. Too few
        // buttons give null.
        for (KtObject* m = KtWordObject(DoMethod(row, Kt_GetFirstGroupObject)); m;
             m = KtWordObject(DoMethod(row, Kt_GetNextGroupObject, m)))
            if (GetClassID(m) == ButtonClassWord && seen++ == index)
                return m;
        return nullptr;
    }
    // The pixel in the middle of the page area.
    unsigned long PagePixel()
    {
        // The box is read on every call, so a poll follows the page area if the layout changes.
        const LayoutBox* box = Box(KtWordObject(DoMethod(pages_, Kt_GetPageGroup)));
        return PixelAt(win_, box->left + box->width / 2, box->top + box->height / 2);
    }
    // The drawn colour and the page number the widget reports must both agree. When a page is
    // expected to stay, the pixel matches on the first try and this returns at once, so such
    // checks need a pause before them.
    bool Shows(int page)
    {
        return WaitUntil([&] { return PagePixel() == PixelOf(kPageColours[page]); }, 3000) &&
               static_cast<int>(DoMethod(pages_, Kt_GetPage)) == page;
    }
    void MoveOnto(KtObject* obj)
    {
        const LayoutBox* box = Box(obj);
        int rx = 0, ry = 0;
        ToRoot(win_, box->left + box->width / 2, box->top + box->height / 2, &rx, &ry);
        XTestFakeMotionEvent(test_, -1, rx, ry, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }

    KtObject* window_ = nullptr;
    KtObject* pages_ = nullptr;
    HostWindow* win_ = nullptr;
};

TEST_F(PagesX11Test, ClickingATabShowsItsPageAndAnnouncesTheTab)
{
    ASSERT_NE(Open("Pages"), nullptr);
    ASSERT_TRUE(Shows(0));
    KtObject* third = Tab(2);
    ASSERT_NE(third, nullptr);
    // Listens to the third tab only. Its count must still be 1 after the second tab is clicked, so
    // losing the front place is not announced as a selection.
    NotifyRecorder pressed(third, Kt_Select);
    ClickOn(win_, third);
    ASSERT_TRUE(pressed.WaitFor(1));
    EXPECT_TRUE(Shows(2)) << "the third page is drawn";
    EXPECT_EQ(DoMethod(third, Kt_GetSelected), 1u);
    EXPECT_EQ(DoMethod(Tab(0), Kt_GetSelected), 0u) << "the first tab is let go";
    // The front tab is drawn over the page's frame, open into its page;
    // the others stand behind the frame line.
    const int frameTop = Box(KtWordObject(DoMethod(pages_, Kt_GetPageGroup)))->top;
    // The mask keeps the 24 colour bits, so the pen's value can be compared with pixels read from
    // the window.
    const unsigned long grey = PenPixel(win_->RPort, 0) & 0xffffff;
    auto middleOf = [&](KtObject* tab) { return Box(tab)->left + Box(tab)->width / 2; };
    EXPECT_EQ(PixelAt(win_, middleOf(third), frameTop), grey);
    EXPECT_NE(PixelAt(win_, middleOf(Tab(0)), frameTop), grey);

    ClickOn(win_, Tab(1));
    EXPECT_TRUE(Shows(1));
    EXPECT_EQ(pressed.Words().size(), 1u);
}

TEST_F(PagesX11Test, SideTabsFollowThePointerInHoverModeButNotWhileAButtonIsHeld)
{
    ASSERT_NE(Open("VerticalPages"), nullptr);
    ASSERT_TRUE(Shows(0));
    MoveOnto(Tab(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(Shows(0)) << "without hover mode a move chooses nothing";

    // Switched on while the window is open. The pointer already rests on the second tab, so the
    // next move goes to the third, where a change of page can be seen.
    GetKtBase()->tabHoverMode.store(1);
    MoveOnto(Tab(2));
    EXPECT_TRUE(Shows(2)) << "moving over the tab shows its page";

    // A drag that starts on the page crosses the tabs without choosing.
    MoveOnto(KtWordObject(DoMethod(pages_, Kt_GetPageGroup)));
    // The button goes down on the page and not on a tab, so the move that follows is a drag and
    // must not choose, even in hover mode.
    XTestFakeButtonEvent(test_, 1, True, 0);
    XSync(test_, False);
    MoveOnto(Tab(0));
    // Time for a wrong change of page to show while the button is still held.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    XTestFakeButtonEvent(test_, 1, False, 0);
    XSync(test_, False);
    // The pointer now lies on the first tab, but no motion came after the release, so the third
    // page must still be in front.
    EXPECT_TRUE(Shows(2));
}

}  // namespace
