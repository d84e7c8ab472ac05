// Every frame style drawn into a real window and read back: the corner and
// edge pixels show the pens the style is made of, and styles that draw
// nothing leave the box as it was.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/graphics.h"
#include "kt/core/KtBase.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "tests/host/x11/XHostFixture.h"

namespace {

// The tests lay boxes out on cells 60 by 50, so a box of 40 by 30 leaves 20 pixels free on each
// side before its neighbour. A larger box would run into the next one and spoil its untouched
// pixels.
constexpr int kBoxW = 40, kBoxH = 30;
constexpr uint32_t kUntouchedRGB = 0x00336699;      // 0x00BBGGRR
// The same colour as kUntouchedRGB with the bytes turned round: blue 0x33, green 0x66, red 0x99
// becomes 0x996633. Change both together.
constexpr unsigned long kUntouched = 0x996633;      // as the server holds it
constexpr int kUntouchedPen = -1;

struct Probe {
    int x, y;   // negative: from the right or bottom edge (-1 is the last pixel)
    int pen;    // kUntouchedPen: the box as it was before
};

struct Style {
    const char* name;
    uint32_t style;
    std::vector<Probe> probes;
    // Copied into the shared layout box before each DrawFrame. The default of 0 therefore also
    // clears the pale colour again for the style after it.
    uint32_t boxColour = 0;
};

class Frames : public XHostTest {
protected:
    // A fatal assertion in the base SetUp only returns from that function, so the failure has to
    // be asked for here before the screen and window are used.
    void SetUp() override
    {
        XHostTest::SetUp();
        if (HasFatalFailure())
            return;
        OpenKtLibrary();
        win_ = Open(500, 100, 400, 300);
        ASSERT_NE(win_, nullptr);
        InitSemaphore(&info_.renderSemaphore);
        info_.screen = screen_;
        info_.window = win_;
        info_.rastPort = win_->RPort;
        info_.frameWidth = 2;
        info_.frameHeight = 2;
        info_.backgroundPen = 3;
        info_.drawingBox = &box_;
    }
    void TearDown() override
    {
        FreeSemaphoreMutex(&info_.renderSemaphore);
        CloseKtLibrary();
        XHostTest::TearDown();
    }
    // Gives the pixel value a probe must find. The mask keeps the low 24 bits, the part in which
    // kUntouched is written too, so both kinds of expectation compare alike with PixelAt.
    unsigned long Pen(int pen) { return pen == kUntouchedPen ? kUntouched : PenPixel(win_->RPort, pen) & 0xffffff; }

    HostWindow* win_ = nullptr;
    RenderInfo info_{};
    LayoutBox box_{};
};

TEST_F(Frames, EachStyleDrawsItsPensAtCornersAndEdges)
{
    const int right = -1, bottom = -1, cx = kBoxW / 2, cy = kBoxH / 2;
    // Raised and recessed are told apart by swapped pens: 2 outside top left and 1 bottom right
    // against 1 and 2, with the inner line swapped between 0 and 3. Style 0x84 is 4 with one more
    // bit set and must look the same as 4. Styles 0 and 16 must leave the fill alone.
    const std::vector<Style> styles = {
        {"raised", 1, {{0, 0, 2}, {right, bottom, 1}, {1, 1, 0}, {-2, -2, 3}, {cx, cy, kUntouchedPen}}},
        {"recessed", 2, {{0, 0, 1}, {right, bottom, 2}, {1, 1, 3}, {-2, -2, 0}}},
        {"etched", 3, {{0, 0, 3}, {right, bottom, 2}, {1, 1, 3}, {-2, -2, 2}}},
        {"button", 4, {{0, 0, 2}, {right, bottom, 1}, {cx, cy, 0}}},
        {"button without the fill bit", 0x84, {{0, 0, 2}, {right, bottom, 1}, {cx, cy, 0}}},
        {"pressed button", 5, {{0, 0, 1}, {right, bottom, 2}, {cx, cy, 3}}},
        {"plain", 6, {{0, 0, 0}, {right, bottom, 0}, {cx, cy, 0}}},
        {"plain on the pale background", 6, {{0, 0, 2}, {cx, cy, 2}}, 0xdcfafa},
        {"highlighted", 8, {{0, 0, 3}, {cx, cy, 3}}},
        {"tab in front", 9, {{0, 0, 2}, {right, cy, 1}, {cx, bottom, 0}}},
        {"tab behind", 10, {{0, 0, 0}, {0, 1, 2}, {cx, cy, 0}}},
        {"double", 11, {{0, 0, 2}, {1, 1, 1}, {right, bottom, 1}, {-2, -2, 2}}},
        {"round raised", 12, {{0, 0, kUntouchedPen}, {cx, cy, 0}}},
        {"round recessed", 13, {{0, 0, kUntouchedPen}, {cx, cy, 0}}},
        {"side tab in front", 14, {{0, cy, 2}, {right, cy, 0}}},
        {"side tab behind", 15, {{0, 0, kUntouchedPen}, {2, 0, 2}, {cx, cy, 0}}},
        {"none", 0, {{0, 0, kUntouchedPen}, {cx, cy, kUntouchedPen}}},
        {"beyond the last style", 16, {{0, 0, kUntouchedPen}, {cx, cy, kUntouchedPen}}},
    };
    FillRectRGB(win_->RPort, 0, 0, 400, 300, kUntouchedRGB);
    // Six styles to a row: index 7 lands in column 1, row 1, at x 70, y 60. All are drawn before
    // any is read, so a style that paints outside its box can also show up in a neighbour's
    // probes.
    for (size_t i = 0; i < styles.size(); ++i) {
        const int x = 10 + static_cast<int>(i % 6) * 60, y = 10 + static_cast<int>(i / 6) * 50;
        box_.backgroundColour = styles[i].boxColour;
        DrawFrame(&info_, x, y, kBoxW, kBoxH, nullptr, 0, styles[i].style);
    }
    for (size_t i = 0; i < styles.size(); ++i) {
        SCOPED_TRACE(styles[i].name);
        const int x = 10 + static_cast<int>(i % 6) * 60, y = 10 + static_cast<int>(i / 6) * 50;
        for (const Probe& p : styles[i].probes) {
            // A negative offset counts back from the far edge: in the box at x 10, -1 gives 10 +
            // 40 - 1 = 49, its last column. The failure text prints the resolved offset, 39 in
            // this case.
            const int px = x + (p.x < 0 ? kBoxW + p.x : p.x), py = y + (p.y < 0 ? kBoxH + p.y : p.y);
            EXPECT_EQ(PixelAt(win_, px, py), Pen(p.pen)) << "at " << px - x << "," << py - y;
        }
    }
}

TEST_F(Frames, ALabelSitsOnTheTopEdgeOfARaisedFrame)
{
    FillRectRGB(win_->RPort, 0, 0, 400, 300, kUntouchedRGB);
    const int fh = win_->RPort->TxHeight;
    DrawFrame(&info_, 20, 20, 100, 50, "Name", 0, KtFrameRaised);
    // Integer division: a font 16 pixels high gives a drop of 10.
    const int drop = 2 * fh / 3;
    EXPECT_EQ(PixelAt(win_, 21, 20 + drop), Pen(2)) << "the bevel starts two thirds of a line down";
    // The box ends at 119,69, so this probe at 118,68 lies one pixel inside that corner, matching
    // the free column checked on the left.
    EXPECT_EQ(PixelAt(win_, 20 + 99 - 1, 20 + 49 - 1), Pen(1));
    EXPECT_EQ(PixelAt(win_, 20, 20 + 25), kUntouched) << "the box's own left column stays free";
    // The label covers the middle of the top edge: no bevel pixel there,
    // and its glyphs are drawn.
    const int length = TextLength(win_->RPort, "Name", 4);
    ASSERT_GT(length, 0);
    // The label is expected centred in the width of 100: a text 40 pixels long would start at 20 +
    // 30 = 50.
    const int lx = 20 + (100 - length) / 2;
    const std::vector<unsigned long> edge = Grab(win_, lx, 20 + drop, length, 1);
    const std::vector<unsigned long> label = Grab(win_, lx, 21, length, fh);
    EXPECT_EQ(std::count(edge.begin(), edge.end(), Pen(2)), 0);
    EXPECT_GT(std::count(label.begin(), label.end(), Pen(1)), 0);
    EXPECT_EQ(PixelAt(win_, lx - 3, 20 + drop), Pen(2)) << "the bevel runs up to the label";
}

TEST_F(Frames, QuadCurvePassesThroughItsMiddlePointAndEndsExactly)
{
    FillRectRGB(win_->RPort, 0, 0, 400, 300, kUntouchedRGB);
    SetABPenDrMd(win_->RPort, 1, 0, JAM1);
    // The second point lies on the curve. Were it a Bezier control point, the curve would only
    // come down to y 25 at x 50, and the check at 50,50 would fail.
    DrawQuadCurve(win_->RPort, 0, 0, 50, 50, 100, 0, 10);
    EXPECT_EQ(PixelAt(win_, 50, 50), Pen(1));
    EXPECT_EQ(PixelAt(win_, 100, 0), Pen(1));
    EXPECT_EQ(PixelAt(win_, 0, 0), Pen(1));
    // The rastport's current position must end at the last point, so that drawing can go on from
    // there.
    EXPECT_EQ(win_->RPort->cp_x, 100);
    EXPECT_EQ(win_->RPort->cp_y, 0);
    EXPECT_EQ(PixelAt(win_, 50, 0), kUntouched) << "a curve, not the straight line between its ends";
    EXPECT_EQ(PixelAt(win_, 50, 51), kUntouched) << "its middle point is the lowest";
}

}  // namespace
