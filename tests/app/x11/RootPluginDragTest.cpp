// A panel dragged by its title on the display: a drag of 5 pixels each way
// is a click and leaves it where it is; dragged over another group that
// takes dropped objects it moves there.
#include <thread>

#include "app/panels/RootPlugin.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"

namespace {

// Opens a window with two drop-accepting groups side by side, puts a titled panel in the left one
// and drags it by its title with fake XTest input. SetUp builds the objects and fetches the
// panel's parts once the window is open; Drag presses, moves in steps and releases; the test reads
// the outcome from the panel's parent and the groups' member counts. Points are given relative to
// the window, and MoveTo turns them into root coordinates.
class RootPluginDragTest : public WidgetX11Test {
protected:
    void SetUp() override
    {
        WidgetX11Test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(InitRootPluginClass(), 1u);
        window_ = NewObject("Window", Kt_SetWindowTitle, "Panels", Kt_SetWindowX, 150, Kt_SetWindowY, 150,
                            Kt_SetWindowW, 420, Kt_SetWindowH, 220, TAG_DONE);
        KtObject* row = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
        left_ = NewObject("Group", Kt_SetAcceptDrop, 1, TAG_DONE);
        right_ = NewObject("Group", Kt_SetAcceptDrop, 1, TAG_DONE);
        panel_ = NewObject("RootPlugin", Kt_SetPluginTitle, "Drag me", TAG_DONE);
        ASSERT_TRUE(window_ && row && left_ && right_ && panel_);
        DoMethod(panel_, Kt_AddTail, NewObject("Text", Kt_SetLabel, "contents", TAG_DONE));
        DoMethod(left_, Kt_AddTail, panel_);
        DoMethod(left_, Kt_AddTail, NewObject("Text", Kt_SetLabel, "stays", TAG_DONE));
        DoMethod(right_, Kt_AddTail, NewObject("Text", Kt_SetLabel, "target", TAG_DONE));
        DoMethod(row, Kt_AddTail, left_);
        DoMethod(row, Kt_AddTail, right_);
        DoMethod(window_, Kt_AddTail, row);
        DoMethod(window_, Kt_Start);
        win_ = WaitOpen(window_);
        ASSERT_NE(win_, nullptr);
        Settle(win_);
        ASSERT_TRUE(GetRootPluginParts(panel_, &parts_));
    }
    void TearDown() override
    {
        // A test that stops in the middle of a drag would leave button 1 held down on the server,
        // so it is let go before the window is disposed.
        XTestFakeButtonEvent(test_, 1, False, 0);
        DisposeObject(window_);
        FreeRootPluginClass();
        WidgetX11Test::TearDown();
    }
    void MoveTo(int x, int y)
    {
        int rx = 0, ry = 0;
        ToRoot(win_, x, y, &rx, &ry);
        // Screen -1 stands for the screen the pointer is already on.
        XTestFakeMotionEvent(test_, -1, rx, ry, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    void Drag(int fromX, int fromY, int toX, int toY)
    {
        MoveTo(fromX, fromY);
        XTestFakeButtonEvent(test_, 1, True, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        // Integer division still ends exactly on the target at step 8: a drag of 5 pixels passes
        // the offsets 0, 1, 1, 2, 3, 3, 4 and 5.
        for (int step = 1; step <= 8; step++)
            MoveTo(fromX + (toX - fromX) * step / 8, fromY + (toY - fromY) * step / 8);
        XTestFakeButtonEvent(test_, 1, False, 0);
        XSync(test_, False);
        Settle(win_);
    }

    KtObject* window_ = nullptr;
    KtObject* left_ = nullptr;
    KtObject* right_ = nullptr;
    KtObject* panel_ = nullptr;
    HostWindow* win_ = nullptr;
    RootPluginParts parts_{};
};

TEST_F(RootPluginDragTest, AFivePixelDragIsAClickAndALongerOneMovesThePanel)
{
    const LayoutBox* title = Box(parts_.titleText);
    const int x = title->left + title->width / 2, y = title->top + title->height / 2;
    Drag(x, y, x + 5, y + 5);
    EXPECT_EQ(GetParentObject(panel_), left_);
    EXPECT_EQ(DoMethod(left_, Kt_CountMembers), 2u);

    const LayoutBox* target = Box(right_);
    // The old x and y still hit the title, because the first drag left the panel in place.
    Drag(x, y, target->left + target->width / 2, target->top + target->height - 10);
    EXPECT_TRUE(WaitUntil([&] { return GetParentObject(panel_) == right_; }, 3000))
        << "the panel did not move into the other group";
    // The left group began with the panel and "stays", the right one with "target", so one move
    // turns 2 and 1 into 1 and 2.
    EXPECT_EQ(DoMethod(left_, Kt_CountMembers), 1u);
    EXPECT_EQ(DoMethod(right_, Kt_CountMembers), 2u);
    // Dropped inside its own parent where it already is, it stays.
    const LayoutBox* moved = Box(parts_.titleText);
    // The title has travelled with its panel, so the point to grip is worked out anew.
    const int mx = moved->left + moved->width / 2, my = moved->top + moved->height / 2;
    Drag(mx, my, mx + 8, my);
    EXPECT_EQ(GetParentObject(panel_), right_);
}

}  // namespace
