// Menus on the display, used as a person uses them: press a title, drag
// along the bar, rest on a sub-menu and release on an item; move over the
// titles without a button held.
#include <atomic>
#include <thread>
#include <vector>

#include "kt/core/Notify.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"
#include "tests/support/NotifyRecorder.h"

namespace {

// Fixture with Alpha (Open, Save, More) and Beta (Undo, Redo) on one bar, where More holds First
// and Second. Start has to run before ShownIn or ListsShown mean anything, because both tell a
// pop-up window from the main one by comparing with win_.
class MenusX11Test : public WidgetX11Test {
protected:
    void SetUp() override
    {
        WidgetX11Test::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // widgets would be built on a setup that failed.
        if (HasFatalFailure())
            return;
        window_ = NewObject("Window", Kt_SetWindowTitle, "Menus", Kt_SetWindowX, 120, Kt_SetWindowY, 120,
                            Kt_SetWindowW, 320, Kt_SetWindowH, 160, TAG_DONE);
        KtObject* bar = NewObject("MenuBar", TAG_DONE);
        alpha_ = NewObject("Menu", Kt_SetMenuItemText, "Alpha", TAG_DONE);
        beta_ = NewObject("Menu", Kt_SetMenuItemText, "Beta", TAG_DONE);
        ASSERT_TRUE(window_ && bar && alpha_ && beta_);
        DoMethod(bar, Kt_AddTail, alpha_);
        DoMethod(bar, Kt_AddTail, beta_);
        a1_ = Item(alpha_, "Open", 11);
        a2_ = Item(alpha_, "Save", 12);
        more_ = Item(alpha_, "More", 13);
        // Adding items to a MenuItem, here More, is what gives it a sub-menu.
        m1_ = Item(more_, "First", 21);
        m2_ = Item(more_, "Second", 22);
        b1_ = Item(beta_, "Undo", 31);
        b2_ = Item(beta_, "Redo", 32);
        DoMethod(window_, Kt_AddTail, bar);
        DoMethod(window_, Kt_AddTail, NewObject("Space", TAG_DONE));
    }
    void TearDown() override
    {
        // A failed assertion can end a test with the button still down, so it is released before
        // the window goes. The base TearDown comes last because the lines before it still use the
        // library.
        XTestFakeButtonEvent(test_, 1, False, 0);
        DisposeObject(window_);
        EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
        WidgetX11Test::TearDown();
    }

    // The command number is stored as the item's user data, from which a listener that receives
    // the chosen item can read it back.
    static KtObject* Item(KtObject* menu, const char* text, KtWord command)
    {
        KtObject* item = NewObject("MenuItem", Kt_SetMenuItemText, text, Kt_SetUserData, command, TAG_DONE);
        DoMethod(menu, Kt_AddTail, item);
        return item;
    }

    // Returns null when the window did not open, and the tests assert on that before they go on.
    HostWindow* Start()
    {
        DoMethod(window_, Kt_Start);
        win_ = WaitOpen(window_);
        if (win_)
            Settle(win_);
        return win_;
    }

    // The pop-up window an item is shown in, or NULL while its list is
    // closed.
    HostWindow* ShownIn(KtObject* item)
    {
        // An object without render info is not on display anywhere, which counts as a closed list.
        RenderInfo* ri = ObtainRenderInfo(item);
        if (!ri)
            return nullptr;
        // The window pointer can be changed by another thread, so it is copied under the semaphore
        // and only the copy is used afterwards.
        ObtainSemaphore(&ri->renderSemaphore);
        HostWindow* host = ri->window;
        ReleaseSemaphore(&ri->renderSemaphore);
        return host && host != win_ ? host : nullptr;
    }
    // One item stands for each list: a1_ for Alpha's and b1_ for Beta's. The sub-menu of More is
    // not counted, so the result is 0, 1 or 2.
    int ListsShown() { return (ShownIn(a1_) ? 1 : 0) + (ShownIn(b1_) ? 1 : 0); }

    void MoveToRoot(int rx, int ry)
    {
        XTestFakeMotionEvent(test_, -1, rx, ry, 0);
        // XSync returns once the server has processed the event, so the pause that follows is time
        // for the widgets' threads to react.
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Jumps to the middle of the object in one motion. Boxes are relative to their window, so `in`
    // must be the window the object is shown in, which for a menu item is the list's pop-up and
    // not win_.
    void MoveOnto(HostWindow* in, KtObject* obj)
    {
        const LayoutBox* box = Box(obj);
        int rx = 0, ry = 0;
        ToRoot(in, box->left + box->width / 2, box->top + box->height / 2, &rx, &ry);
        MoveToRoot(rx, ry);
    }
    // In steps, as a hand moves, so that every window on the way sees it.
    void GlideOnto(HostWindow* in, KtObject* obj)
    {
        const LayoutBox* box = Box(obj);
        int rx = 0, ry = 0;
        ToRoot(in, box->left + box->width / 2, box->top + box->height / 2, &rx, &ry);
        ::Window root, child;
        int px = 0, py = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        // The pointer's present root position is the start of the glide, wherever the last move
        // left it.
        XQueryPointer(test_, XDefaultRootWindow(test_), &root, &child, &px, &py, &wx, &wy, &mask);
        // From x 100 to x 180 the steps are 120, 140, 160 and 180. Multiplying before dividing
        // makes the fourth step land exactly on the target, whatever the distance.
        for (int step = 1; step <= 4; ++step)
            MoveToRoot(px + (rx - px) * step / 4, py + (ry - py) * step / 4);
    }
    // Presses or releases at the place the last motion left the pointer, so a move has to come
    // first.
    void Button(bool press)
    {
        XTestFakeButtonEvent(test_, 1, press, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }

    KtObject* window_ = nullptr;
    KtObject *alpha_ = nullptr, *beta_ = nullptr;
    KtObject *a1_ = nullptr, *a2_ = nullptr, *more_ = nullptr, *m1_ = nullptr, *m2_ = nullptr;
    KtObject *b1_ = nullptr, *b2_ = nullptr;
    HostWindow* win_ = nullptr;
};

TEST_F(MenusX11Test, DraggingAlongTheBarKeepsOneMenuOpenAndTheReleaseChoosesTheItem)
{
    NotifyRecorder alphaChosen(alpha_, Kt_PopUpChosen);
    NotifyRecorder betaChosen(beta_, Kt_PopUpChosen);
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(ListsShown(), 0);

    MoveOnto(win_, alpha_);
    Button(true);
    ASSERT_TRUE(WaitUntil([&] { return ShownIn(a1_) != nullptr; })) << "the press drops Alpha's list";
    EXPECT_EQ(ListsShown(), 1);
    int most = 0;
    GlideOnto(win_, beta_);
    ASSERT_TRUE(WaitUntil([&] {
        // The count is taken before the condition is tested, so tries that end in false also add
        // to the highest number seen.
        most = std::max(most, ListsShown());
        return ShownIn(b1_) && !ShownIn(a1_);
    })) << "dragging onto Beta opens Beta and closes Alpha";
    EXPECT_LE(most, 1) << "never two lists at once";

    HostWindow* list = ShownIn(b2_);
    ASSERT_NE(list, nullptr);
    const LayoutBox* title = Box(beta_);
    int tx = 0, ty = 0, lx = 0, ly = 0;
    // The list's own origin must fall on the first row under the title. For a title with top 2 and
    // height 18 that is row 20 of the main window, turned into root coordinates.
    ToRoot(win_, title->left, title->top + title->height, &tx, &ty);
    ToRoot(list, 0, 0, &lx, &ly);
    EXPECT_EQ(lx, tx) << "the list drops below its title";
    EXPECT_EQ(ly, ty);

    GlideOnto(list, b2_);
    // The release chooses the item under the pointer, so the last motion gets time to be handled
    // first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Button(false);
    ASSERT_TRUE(betaChosen.WaitFor(1));
    // Comparing the whole vector proves that there was one announcement and that its word is the
    // item.
    ASSERT_EQ(betaChosen.Words(), std::vector<KtWord>{ToKtWord(b2_)});
    EXPECT_EQ(DoMethod(KtWordObject(betaChosen.Words()[0]), Kt_GetUserData), 32u) << "the item carries the command";
    EXPECT_TRUE(alphaChosen.Words().empty());
    EXPECT_TRUE(WaitUntil([&] { return ListsShown() == 0; })) << "the release closes the list";
}

TEST_F(MenusX11Test, ASubMenuOpensBesideItsItemAndItsItemIsTheChoice)
{
    // The recorder listens to Alpha, not to More: a choice made in the sub-menu is announced by
    // the menu on the bar.
    NotifyRecorder chosen(alpha_, Kt_PopUpChosen);
    ASSERT_NE(Start(), nullptr);
    MoveOnto(win_, alpha_);
    Button(true);
    ASSERT_TRUE(WaitUntil([&] { return ShownIn(more_) != nullptr; }));
    HostWindow* list = ShownIn(more_);
    GlideOnto(list, more_);
    ASSERT_TRUE(WaitUntil([&] { return ShownIn(m1_) != nullptr; })) << "resting on More opens its sub-menu";
    HostWindow* sub = ShownIn(m1_);
    EXPECT_NE(sub, list);
    const LayoutBox* moreBox = Box(more_);
    int rightX = 0, topY = 0, sx = 0, sy = 0;
    // Left plus width is the first column to the right of More, and the sub-menu's origin must lie
    // there, level with the top of More.
    ToRoot(list, moreBox->left + moreBox->width, moreBox->top, &rightX, &topY);
    ToRoot(sub, 0, 0, &sx, &sy);
    EXPECT_EQ(sx, rightX) << "to the right of its item";
    EXPECT_EQ(sy, topY);

    // From the sub-menu straight onto another item of the first list: the
    // sub-menu goes.
    GlideOnto(sub, m1_);
    // A single jump rather than a glide, so that no step between can touch More, and arriving on
    // Save alone has to close the sub-menu.
    MoveOnto(list, a2_);
    EXPECT_TRUE(WaitUntil([&] { return ShownIn(m1_) == nullptr; })) << "another item closes the sub-menu";
    GlideOnto(list, more_);
    ASSERT_TRUE(WaitUntil([&] { return ShownIn(m2_) != nullptr; }));
    // The sub-menu was closed and opened again, so its window is looked up afresh instead of using
    // the earlier `sub`.
    GlideOnto(ShownIn(m2_), m2_);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Button(false);
    ASSERT_TRUE(chosen.WaitFor(1));
    EXPECT_EQ(chosen.Words(), std::vector<KtWord>{ToKtWord(m2_)});
    EXPECT_TRUE(WaitUntil([&] { return !ShownIn(a1_) && !ShownIn(m1_); })) << "every list closes";

    // The sub-menu opens again the next time.
    MoveOnto(win_, alpha_);
    Button(true);
    ASSERT_TRUE(WaitUntil([&] { return ShownIn(more_) != nullptr; }));
    GlideOnto(ShownIn(more_), more_);
    EXPECT_TRUE(WaitUntil([&] { return ShownIn(m1_) != nullptr; }));
    Button(false);
    EXPECT_TRUE(WaitUntil([&] { return !ShownIn(a1_) && !ShownIn(m1_); }));
}

TEST_F(MenusX11Test, MovingWithoutAButtonOnlyHighlightsTheTitle)
{
    ASSERT_NE(Start(), nullptr);
    const LayoutBox title = *Box(alpha_);
    const LayoutBox other = *Box(beta_);
    // One row of pixels along the top of the title is compared as a whole, so the test needs no
    // knowledge of the highlight's colour.
    auto titleEdge = [&] { return Grab(win_, title.left, title.top, title.width, 1); };
    const std::vector<unsigned long> plain = titleEdge();
    // An empty grab would equal any other empty grab and make the later comparison with plain
    // meaningless.
    ASSERT_FALSE(plain.empty());

    MoveOnto(win_, alpha_);
    EXPECT_TRUE(WaitUntil([&] { return titleEdge() != plain; })) << "the title is highlighted";
    // That something does not happen cannot be waited for, so a list gets a fixed time in which it
    // could have opened.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ListsShown(), 0) << "no list opens without a press";

    int rx = 0, ry = 0;
    // The target is 40 pixels below Beta's title and is reached in one jump, so the pointer leaves
    // Alpha without stopping on the other title.
    ToRoot(win_, other.left + other.width / 2, other.top + other.height + 40, &rx, &ry);
    MoveToRoot(rx, ry);
    EXPECT_TRUE(WaitUntil([&] { return titleEdge() == plain; })) << "leaving the title drops the highlight";
    EXPECT_EQ(ListsShown(), 0);
}

}  // namespace
