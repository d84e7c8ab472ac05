// The curve editor on the display: its three points drawn as squares on a
// cleared area, and the middle point dragged with the pointer to where the
// pointer lets go, drawn white while it is held.
#include <chrono>
#include <thread>

#include "host/graphics.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/LUTEdit.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"
#include "tests/support/RequesterRecorder.h"

namespace {

class LUTEditX11Test : public WidgetX11Test {
protected:
    void MoveTo(HostWindow* win, int x, int y)
    {
        int rx = 0, ry = 0;
        ToRoot(win, x, y, &rx, &ry);
        XTestFakeMotionEvent(test_, -1, rx, ry, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    void Button(bool press)
    {
        XTestFakeButtonEvent(test_, 1, press, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // True when the 3 x 3 core of a square at (x, y) is in `pixel`.
    bool SquareAt(HostWindow* win, int x, int y, unsigned long pixel)
    {
        for (unsigned long p : Grab(win, x - 1, y - 1, 3, 3))
            if (p != pixel)
                return false;
        return true;
    }
};

TEST_F(LUTEditX11Test, TheMiddlePointIsDraggedWithThePointer)
{
    RequesterRecorder requesters;
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Curve", Kt_SetWindowX, 90, Kt_SetWindowY, 90,
                                 TAG_DONE);
    KtObject* edit = NewObject("LUTEdit", TAG_DONE);
    ASSERT_TRUE(window && edit);
    DoMethod(window, Kt_AddTail, edit);
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);
    KtObject* area = KtWordObject(DoMethod(edit, Kt_GetFirstGroupObject));
    ASSERT_NE(area, nullptr);
    const LayoutBox box = *Box(area);
    ASSERT_EQ(box.width, 64);
    ASSERT_EQ(box.height, 64);
    const unsigned long black = PenPixel(win->RPort, 1) & 0xffffff;
    const unsigned long white = PenPixel(win->RPort, 2) & 0xffffff;
    const unsigned long grey = PenPixel(win->RPort, 0) & 0xffffff;

    // The middle point (127, 200) and the last point (255, 255) inside the
    // area; a corner far from the curve is cleared.
    const int mx = box.left + 64 * 127 / 255, my = box.top + 64 - 64 * 200 / 255;
    EXPECT_TRUE(WaitUntil([&] { return SquareAt(win, mx, my, black); }));
    EXPECT_EQ(PixelAt(win, box.left + 62, box.top + 1), black);
    EXPECT_EQ(PixelAt(win, box.left + 63, box.top), black);
    EXPECT_EQ(PixelAt(win, box.left + 60, box.top + 50), grey);

    MoveTo(win, mx + 1, my - 1);
    Button(true);
    EXPECT_TRUE(WaitUntil([&] { return SquareAt(win, mx, my, white); })) << "held points are white";
    const int tx = box.left + 16, ty = box.top + 48;
    MoveTo(win, box.left + 10, box.top + 40);
    MoveTo(win, tx, ty);
    Button(false);
    const LUTPoint expected{255 * 16 / 64, 255 - 48 * 255 / 64};
    ASSERT_TRUE(WaitUntil([&] {
        const LUTPoint p = LUTMiddlePoint(edit);
        return p.x == expected.x && p.y == expected.y;
    })) << LUTMiddlePoint(edit).x << "," << LUTMiddlePoint(edit).y;
    const int nx = box.left + 64 * expected.x / 255, ny = box.top + 64 - 64 * expected.y / 255;
    EXPECT_TRUE(WaitUntil([&] { return SquareAt(win, nx, ny, black); })) << "drawn black where it was let go";
    EXPECT_EQ(PixelAt(win, mx + 1, my - 1), grey) << "the old place is cleared";

    DisposeObject(window);
    EXPECT_EQ(requesters.count(), 0u);
}

}  // namespace
