// Planning and converting view rectangles without X: which window pixels an
// image rectangle becomes, how the bands split, and the display pixels the
// conversion writes at each zoom and depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ImageTestBase.h"
#include "image/ImageView.h"
#include "image/ViewRender.h"
#include "kt/core/Root.h"

namespace {

// The origin is the window position of the displayed image's top left corner, so a view scrolled
// by 100 from the window's edge has origin -100. Clearing the structure leaves hasClip false
// unless a test sets it.
ViewArea Area(int32_t originX, int32_t originY, int32_t displayedWidth, int32_t displayedHeight,
              int32_t visibleWidth, int32_t visibleHeight, int32_t scrollX = 0, int32_t scrollY = 0)
{
    ViewArea area{};
    area.originX = originX;
    area.originY = originY;
    area.scrollX = scrollX;
    area.scrollY = scrollY;
    area.visibleWidth = visibleWidth;
    area.visibleHeight = visibleHeight;
    area.displayedWidth = displayedWidth;
    area.displayedHeight = displayedHeight;
    return area;
}

// Both rectangles include their last column and row: x1 to y2 are image pixels, expected holds
// window pixels. The expected rectangle has no meaning when visible is false.
struct PlanCase {
    const char* name;
    ViewArea area;
    int32_t imageWidth, imageHeight;
    int32_t x1, y1, x2, y2;
    bool visible;
    ViewRect expected;
};

TEST(ViewRenderPlan, ImageRectanglesBecomeClippedWindowRectangles)
{
    ViewArea clipped = Area(0, 0, 100, 100, 100, 100);
    clipped.hasClip = true;
    clipped.clipX1 = 10;
    clipped.clipY1 = 20;
    clipped.clipX2 = 30;
    clipped.clipY2 = 40;
    // An image pixel covers all the window pixels that show it. At 200 percent column 5 becomes
    // view columns 10 and 11, and origin 7 moves them to 17 and 18. The result is then cut to the
    // displayed image, the visible area, the window's left and top edges and the clip box; when
    // nothing is left, the function returns false.
    const PlanCase cases[] = {
        {"unzoomed with origin", Area(4, 4, 100, 100, 100, 100), 100, 100, 10, 10, 19, 19, true,
         {14, 14, 23, 23}},
        {"200 percent column 5", Area(7, 3, 200, 200, 200, 200), 100, 100, 5, 0, 5, 0, true,
         {17, 3, 18, 4}},
        {"400 percent whole 3x2", Area(0, 0, 12, 8, 12, 8), 3, 2, 0, 0, 2, 1, true, {0, 0, 11, 7}},
        {"zoomed out keeps one pixel", Area(0, 0, 50, 50, 50, 50), 100, 100, 1, 1, 1, 1, true,
         {0, 0, 0, 0}},
        // View column and row 3 show image column and row 9.
        {"zoomed out reaches the last pixel shown", Area(0, 0, 33, 33, 33, 33), 100, 100, 0, 0, 9, 9, true,
         {0, 0, 3, 3}},
        {"scrolled away", Area(-100, 0, 200, 100, 100, 100, 100, 0), 200, 100, 0, 0, 49, 9, false,
         {}},
        {"scrolled into", Area(-100, 0, 200, 100, 100, 100, 100, 0), 200, 100, 90, 0, 110, 0, true,
         {0, 0, 10, 0}},
        {"beyond the displayed image", Area(0, 0, 10, 10, 50, 50), 10, 10, 0, 0, 40, 40, true,
         {0, 0, 9, 9}},
        {"left of the image", Area(5, 5, 10, 10, 10, 10), 10, 10, -20, 0, -5, 3, false, {}},
        {"window's left edge", Area(-3, 0, 10, 10, 20, 10, -5, 0), 10, 10, 0, 0, 9, 0, true,
         {0, 0, 6, 0}},
        {"clip box", clipped, 100, 100, 0, 0, 99, 99, true, {10, 20, 30, 40}},
        {"empty image", Area(0, 0, 10, 10, 10, 10), 0, 10, 0, 0, 5, 5, false, {}},
        {"no visible area", Area(0, 0, 10, 10, 0, 10), 10, 10, 0, 0, 5, 5, false, {}},
    };
    for (const PlanCase& c : cases) {
        ViewRect got{-1, -1, -1, -1};
        bool visible = PlanViewRect(c.area, c.imageWidth, c.imageHeight, c.x1, c.y1, c.x2, c.y2, &got);
        EXPECT_EQ(visible, c.visible) << c.name;
        // Without a visible part there is no rectangle to compare, and a wrong answer has already
        // been reported above.
        if (!c.visible || !visible)
            continue;
        EXPECT_EQ(got.x1, c.expected.x1) << c.name;
        EXPECT_EQ(got.y1, c.expected.y1) << c.name;
        EXPECT_EQ(got.x2, c.expected.x2) << c.name;
        EXPECT_EQ(got.y2, c.expected.y2) << c.name;
    }
}

TEST(ViewRenderPlan, SixHundredRowsGoInBandsOf257And86)
{
    const ViewRect plan{0, 10, 99, 609};
    std::vector<int32_t> bands;
    // The band end is inclusive, so the next band starts one row after it. Rows 10 to 609 split
    // into 10 to 266, 267 to 523 and 524 to 609; only the last band is cut short by the plan.
    for (int32_t row = plan.y1; row <= plan.y2;) {
        int32_t last = ViewBandEnd(plan, row, DefaultDisplayBandRows);
        bands.push_back(last - row + 1);
        row = last + 1;
    }
    EXPECT_EQ(bands, (std::vector<int32_t>{257, 257, 86}));
}

TEST(ViewRenderPlan, SourceRowsAndColumnStepFollowTheZoom)
{
    // The origin row 6 is taken off before the division: window row 35 is view row 29, and 29 * 10
    // / 30 gives image row 9.
    ViewArea area = Area(2, 6, 300, 30, 300, 30);   // 300 % of a 100 x 10 image
    EXPECT_EQ(ViewColumnStep(area, 100), 341u);     // 1024 / 3
    EXPECT_EQ(ViewSourceRow(area, 10, 6), 0);
    EXPECT_EQ(ViewSourceRow(area, 10, 8), 0);
    // Window row 9 is view row 3, and 3 * 10 / 30 is exactly 1. A step truncated to 341, as for
    // the columns, would give 3 * 341 >> 10 = 0, so rows cannot be taken from such a step.
    EXPECT_EQ(ViewSourceRow(area, 10, 9), 1);
    EXPECT_EQ(ViewSourceRow(area, 10, 35), 9);
    EXPECT_EQ(ViewSourceRow(area, 10, 500), 9);     // never past the last row
    // Far zoomed out the products need more than 32 bits.
    ViewArea tiny = Area(0, 0, 1, 1, 1, 1);
    EXPECT_EQ(ViewColumnStep(tiny, 32767), 32767u * 1024);
    EXPECT_EQ(ViewSourceRow(tiny, 32767, 0), 0);
}

// A 3 x 2 image of six distinct colours converted at 400 % at each depth:
// every image pixel is an exact 4 x 4 block.
class ConvertSixColours : public testing::TestWithParam<int> {
  protected:
    // The colours run row by row, so pixel (x, y) is entry y * 3 + x. The last one has no channel
    // at 0 or 255, which shows a wrong shift or channel order that pure colours might hide.
    static constexpr uint8_t colours[6][3] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},
                                              {255, 255, 0}, {0, 255, 255}, {128, 64, 32}};
    // The rows have four bytes for a picture three pixels wide. SetUp fills three of them, and the
    // width handed over in the planes is 3.
    uint8_t red[2][4], green[2][4], blue[2][4];
    uint8_t* redRows[2] = {red[0], red[1]};
    uint8_t* greenRows[2] = {green[0], green[1]};
    uint8_t* blueRows[2] = {blue[0], blue[1]};

    void SetUp() override
    {
        for (int y = 0; y < 2; y++)
            for (int x = 0; x < 3; x++) {
                red[y][x] = colours[y * 3 + x][0];
                green[y][x] = colours[y * 3 + x][1];
                blue[y][x] = colours[y * 3 + x][2];
            }
    }

    // At 16 bits the channels are cut to 5, 6 and 5 bits with red on top: {128, 64, 32} becomes 16
    // << 11 | 16 << 5 | 4 = 0x8204. At 24 and 32 bits blue is the lowest byte and the same colour
    // is 0x804020.
    static uint32_t Expected(int bits, const uint8_t* rgb)
    {
        if (bits == 16)
            return uint32_t((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | (rgb[2] >> 3));
        return uint32_t(rgb[2] | rgb[1] << 8 | rgb[0] << 16);
    }

    // The 16-bit pixel is read through memcpy as a word in the machine's byte order, whatever its
    // alignment. At 32 bits the fourth byte is not looked at, so these tests say nothing about its
    // value.
    static uint32_t Read(const uint8_t* p, int bits)
    {
        if (bits == 16) {
            uint16_t word;
            std::memcpy(&word, p, 2);
            return word;
        }
        return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
    }
};

TEST_P(ConvertSixColours, EveryPixelIsAFourByFourBlock)
{
    const int bits = GetParam();
    const int pixelBytes = bits / 8;
    const ViewPlanes planes{redRows, greenRows, blueRows, nullptr, 3, 2};
    const ViewArea area = Area(0, 0, 12, 8, 12, 8);
    // Eight spare bytes follow each row. They show that the conversion advances by the given row
    // length and not by the pixels it wrote, and the first of them serves as a guard below.
    const int32_t bytesPerRow = 12 * pixelBytes + 8;
    std::vector<uint8_t> out(size_t(bytesPerRow) * 8, 0xee);
    // Columns and rows are inclusive window coordinates, so 0 to 11 and 0 to 7 cover the 12 x 8
    // view.
    ConvertViewRows(planes, area, 0, 11, 0, 7, out.data(), bytesPerRow, bits);
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 12; x++)
            EXPECT_EQ(Read(&out[size_t(y) * bytesPerRow + size_t(x) * pixelBytes], bits),
                      Expected(bits, colours[(y / 4) * 3 + x / 4]))
                << bits << " bits at " << x << "," << y;
        // Nothing past the converted pixels.
        EXPECT_EQ(out[size_t(y) * bytesPerRow + 12 * pixelBytes], 0xee);
    }
}

TEST_P(ConvertSixColours, PartOfAScrolledViewStartsAtTheRightColumn)
{
    const int bits = GetParam();
    const int pixelBytes = bits / 8;
    const ViewPlanes planes{redRows, greenRows, blueRows, nullptr, 3, 2};
    // Scrolled by 5 to the right and 3 down: window column 0 shows view
    // column 5, which is image column 1.
    const ViewArea area = Area(-5, -3, 12, 8, 7, 5, 5, 3);
    ViewRect plan;
    ASSERT_TRUE(PlanViewRect(area, 3, 2, 0, 0, 2, 1, &plan));
    EXPECT_EQ(plan.x1, 0);
    EXPECT_EQ(plan.x2, 6);
    EXPECT_EQ(plan.y1, 0);
    EXPECT_EQ(plan.y2, 4);
    std::vector<uint8_t> out(size_t(7 * pixelBytes) * 5);
    // The output buffer starts at the plan's first pixel and its rows are packed without a gap. At
    // 24 bits a row is 21 bytes, so later rows start at odd addresses or offsets as well.
    ConvertViewRows(planes, area, plan.x1, plan.x2, plan.y1, plan.y2, out.data(), 7 * pixelBytes, bits);
    // Window pixel (0, 0) is view pixel (5, 3), which lies in the block of image column 5 / 4 = 1
    // and row 3 / 4 = 0: the green one.
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 7; x++)
            EXPECT_EQ(Read(&out[size_t(y) * 7 * pixelBytes + size_t(x) * pixelBytes], bits),
                      Expected(bits, colours[((y + 3) / 4) * 3 + (x + 5) / 4]))
                << x << "," << y;
}

TEST_P(ConvertSixColours, UnzoomedRowsArePackedAsTheyStand)
{
    const int bits = GetParam();
    const int pixelBytes = bits / 8;
    const ViewPlanes planes{redRows, greenRows, blueRows, nullptr, 3, 2};
    // The displayed size equals the image size, so no pixel is repeated. With the origin at (10,
    // 20), window columns 11 and 12 are image columns 1 and 2, which is why the expected index
    // adds 1.
    const ViewArea area = Area(10, 20, 3, 2, 3, 2);
    std::vector<uint8_t> out(size_t(2 * pixelBytes) * 2);
    ConvertViewRows(planes, area, 11, 12, 20, 21, out.data(), 2 * pixelBytes, bits);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(Read(&out[size_t(y) * 2 * pixelBytes + size_t(x) * pixelBytes], bits),
                      Expected(bits, colours[y * 3 + x + 1]));
}

// Runs each of the three tests above once for every display depth.
INSTANTIATE_TEST_SUITE_P(Depths, ConvertSixColours, testing::Values(16, 24, 32));

// Three planes of a picture whose rows are exactly as wide as it, filled
// with a pattern that tells every column and row apart.
struct PatternPlanes {
    std::vector<std::vector<uint8_t>> red, green, blue;
    std::vector<uint8_t*> redRows, greenRows, blueRows;
    // The planes point into the row pointer vectors, and those point into the pixel vectors. The
    // object must therefore outlive every use of planes, and a copy would still refer to the
    // original's memory.
    ViewPlanes planes;
    PatternPlanes(int32_t width, int32_t height)
        : red(size_t(height)), green(size_t(height)), blue(size_t(height)), redRows(size_t(height)),
          greenRows(size_t(height)), blueRows(size_t(height))
    {
        for (int32_t y = 0; y < height; y++) {
            red[size_t(y)].resize(size_t(width));
            green[size_t(y)].resize(size_t(width));
            blue[size_t(y)].resize(size_t(width));
            for (int32_t x = 0; x < width; x++) {
                // The sums wrap at 256. Since 37 is odd, red repeats only after 256 columns, so a
                // sample taken a few columns off shows another value.
                red[size_t(y)][size_t(x)] = uint8_t(x * 37 + y * 11);
                green[size_t(y)][size_t(x)] = uint8_t(x * 5 + y * 71);
                blue[size_t(y)][size_t(x)] = uint8_t(x ^ y);
            }
            redRows[size_t(y)] = red[size_t(y)].data();
            greenRows[size_t(y)] = green[size_t(y)].data();
            blueRows[size_t(y)] = blue[size_t(y)].data();
        }
        planes = ViewPlanes{redRows.data(), greenRows.data(), blueRows.data(), nullptr, width, height};
    }
};

// Bands of an odd-sized picture converted at odd zooms, scrolled by an
// odd amount, into rows that do not all start on 16 bytes: every display
// pixel at each depth is the one its view row and column sample. The
// plane rows are exactly as wide as the picture, so a read past them shows
// under the address checker.
TEST(ViewRenderConvert, OddZoomsAndWidthsShowTheSampledPixels)
{
    const int32_t width = 1001, height = 37;
    const PatternPlanes pattern(width, height);
    const ViewPlanes& planes = pattern.planes;
    for (const int percent : {19, 31, 32, 33, 49, 50, 100, 133, 400}) {
        // The width is rounded up and the height down, with at least one row. At 19 percent, 1001
        // x 37 becomes (19019 + 99) / 100 = 191 by 703 / 100 = 7.
        const int32_t shownWidth = int32_t((int64_t(percent) * width + 99) / 100);
        const int32_t shownHeight = std::max<int32_t>(1, int32_t(int64_t(percent) * height / 100));
        const int32_t scrollX = 3;
        // Three columns are scrolled away, and the cap keeps large zooms to 613 visible columns.
        // At 19 percent 191 - 3 = 188 remain.
        const int32_t visibleWidth = std::min<int32_t>(shownWidth - scrollX, 613);
        const ViewArea area = Area(-scrollX, 0, shownWidth, shownHeight, visibleWidth, shownHeight, scrollX, 0);
        ViewRect plan;
        ASSERT_TRUE(PlanViewRect(area, width, height, 0, 0, width - 1, height - 1, &plan));
        const uint32_t step = ViewColumnStep(area, width);
        for (const int bits : {16, 24, 32}) {
            const int32_t pixelBytes = bits / 8;
            const int32_t n = plan.x2 - plan.x1 + 1, rows = plan.y2 - plan.y1 + 1;
            // Rows 4 bytes longer than a multiple of 16 at 32 bits.
            const int32_t bytesPerRow = n * pixelBytes + 20;
            // All bytes start as 0xee, so that writes into the 20 spare bytes of a row can be
            // found afterwards.
            std::vector<uint8_t> out(size_t(bytesPerRow) * size_t(rows) + 16, 0xee);
            ConvertViewRows(planes, area, plan.x1, plan.x2, plan.y1, plan.y2, out.data(), bytesPerRow, bits);
            // Differences are counted and reported once per zoom and depth, since a message for
            // each pixel would flood the output.
            int wrong = 0;
            for (int32_t y = 0; y < rows; y++)
                for (int32_t x = 0; x < n; x++) {
                    // The expected pixel is worked out one at a time from the same row and step
                    // functions that the plan tests check, independently of how the conversion
                    // walks along a row.
                    const int32_t sy = ViewSourceRow(area, height, plan.y1 + y);
                    // The step has 10 fraction bits and counts from the view's left edge, so the
                    // scroll is added before multiplying. At 33 percent the step is 1001 * 1024 /
                    // 331 = 3096, and window column 0 shows image column 3 * 3096 >> 10 = 9. The
                    // 64-bit product leaves room for large columns and steps.
                    const size_t sx = size_t((uint64_t(x + scrollX) * step) >> 10);
                    const uint8_t rgb[3] = {pattern.red[size_t(sy)][sx], pattern.green[size_t(sy)][sx],
                                            pattern.blue[size_t(sy)][sx]};
                    const uint8_t* p = &out[size_t(y) * size_t(bytesPerRow) + size_t(x) * size_t(pixelBytes)];
                    uint32_t got;
                    if (bits == 16) {
                        uint16_t word;
                        std::memcpy(&word, p, 2);
                        got = word;
                    } else {
                        got = uint32_t(p[0] | p[1] << 8 | p[2] << 16);
                    }
                    const uint32_t expected = bits == 16 ? uint32_t((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | (rgb[2] >> 3))
                                                         : uint32_t(rgb[2] | rgb[1] << 8 | rgb[0] << 16);
                    wrong += got != expected;
                }
            EXPECT_EQ(wrong, 0) << percent << " %, " << bits << " bits";
            // Nothing between the rows is written.
            for (int32_t y = 0; y < rows; y++)
                for (int32_t i = n * pixelBytes; i < bytesPerRow; i++)
                    ASSERT_EQ(out[size_t(y) * size_t(bytesPerRow) + size_t(i)], 0xee)
                        << percent << " %, " << bits << " bits, row " << y;
        }
    }
}

// Bands converted by the helpers come back in pieces while the rest is
// still being converted, so that each piece can be put at once: with any
// number of helpers, at zooms out and in, for bands too small to share and
// full ones, every row is handed on once, in order, and a piece's rows are
// already the ones a conversion on one thread writes when it is handed on
// (a piece handed on early would show other bytes).
TEST(ViewRenderConvert, SharedBandsAreHandedOnInFinishedPiecesInOrder)
{
    const int32_t width = 1001, height = 703;
    const PatternPlanes pattern(width, height);
    const ViewPlanes& planes = pattern.planes;
    int piecedBands = 0;
    for (const int limit : {0, 1, -1}) {
        // The helpers of the previous round are stopped before the limit changes, so that each
        // round starts afresh under its own limit.
        StopViewHelpers();
        SetViewHelperLimit(limit);
        for (const int percent : {19, 31, 32, 33, 49, 50, 100, 400}) {
            const int32_t shownWidth = int32_t((int64_t(percent) * width + 99) / 100);
            const int32_t shownHeight = int32_t(int64_t(percent) * height / 100);
            const int32_t visibleWidth = std::min<int32_t>(shownWidth, 611);
            const ViewArea area = Area(0, 0, shownWidth, shownHeight, visibleWidth, shownHeight);
            for (const int bits : {16, 32}) {
                // The sizes lie on both sides of 32 rows, below which a band is expected in one
                // piece; 257 is the full band of the plan test.
                for (const int32_t bandRows : {257, 100, 33, 31, 1}) {
                    const int32_t firstRow = std::min<int32_t>(7, shownHeight - 1);
                    // A picture zoomed far out has fewer rows than the band asks for. At 19
                    // percent it shows 133 rows, so the band of 257 that starts at row 7 ends at
                    // row 132 and has 126 rows.
                    const int32_t lastRow = std::min<int32_t>(shownHeight - 1, firstRow + bandRows - 1);
                    const int32_t rows = lastRow - firstRow + 1;
                    const int32_t bytesPerRow = visibleWidth * (bits / 8) + 20;
                    const size_t bytes = size_t(bytesPerRow) * size_t(rows);
                    std::vector<uint8_t> expected(bytes, 0xee), out(bytes, 0xee);
                    // The conversion on this thread alone is the reference. It has to be complete
                    // before the shared one starts, because the pieces are compared as they
                    // arrive.
                    ConvertViewRows(planes, area, 0, visibleWidth - 1, firstRow, lastRow, expected.data(), bytesPerRow,
                                    bits);
                    // The callback changes these plain counters without a lock, so the pieces have
                    // to be handed on one call at a time.
                    int32_t nextRow = firstRow, pieces = 0, early = 0;
                    ConvertViewBand(planes, area, 0, visibleWidth - 1, firstRow, lastRow, out.data(), bytesPerRow, bits,
                                    [&](int32_t first, int32_t last) {
                                        // Each piece must start right after the previous one, so a
                                        // gap, a repeat or a swap fails here. Together with the
                                        // check of nextRow after the call, this proves that the
                                        // whole band was handed on.
                                        EXPECT_EQ(first, nextRow);
                                        EXPECT_LE(first, last);
                                        pieces++;
                                        nextRow = last + 1;
                                        // Rows are window rows, while the buffer begins at
                                        // firstRow, so the offset counts from there.
                                        const size_t at = size_t(first - firstRow) * size_t(bytesPerRow);
                                        const size_t length = size_t(last - first + 1) * size_t(bytesPerRow);
                                        // The comparison has to happen inside the callback. By the
                                        // end of the call even a piece handed on too soon would
                                        // hold the right bytes.
                                        early += std::memcmp(out.data() + at, expected.data() + at, length) != 0;
                                    });
                    const std::string what = std::to_string(percent) + " %, " + std::to_string(bits) + " bits, " +
                                             std::to_string(rows) + " rows, helpers at most " + std::to_string(limit);
                    EXPECT_EQ(nextRow, lastRow + 1) << what;
                    EXPECT_EQ(early, 0) << what;
                    // Comparing inside EXPECT_TRUE keeps a failure from printing both buffers.
                    EXPECT_TRUE(out == expected) << what;
                    // With no helpers allowed, or too few rows to share, the band must come back
                    // whole in a single call.
                    if (limit == 0 || rows < 32) {
                        EXPECT_EQ(pieces, 1) << what;
                    }
                    // Counts the bands that came in several pieces over all rounds; a single band
                    // may rightly come in one, so only the total is checked.
                    piecedBands += pieces > 1;
                }
            }
        }
    }
    // Full bands shared among helpers come in more than one piece (not
    // every time: helpers that finish everything before the drawing
    // thread's first slice make one piece of it).
    if (std::thread::hardware_concurrency() > 1) {
        // On one processor the drawing thread may well do all the work, so the count is checked
        // only where threads can run side by side. An unknown processor count is reported as 0 and
        // skips it too.
        EXPECT_GT(piecedBands, 0);
    }
    // The helpers and their limit outlast this test, so the limit is put back to -1 for whatever
    // runs next.
    StopViewHelpers();
    SetViewHelperLimit(-1);
}

class ImageViewZoomTest : public ImageEngineTest {
  protected:
    void SetUp() override
    {
        ImageEngineTest::SetUp();
        // The class has to be set up before NewView can create an object by the name ImageView.
        ASSERT_TRUE(InitImageViewClass());
    }
    void TearDown() override
    {
        // Views go before the base class tears down, so they are disposed of ahead of what the
        // base fixture still holds.
        for (KtObject* view : views)
            DisposeObject(view);
        ImageEngineTest::TearDown();
    }
    KtObject* NewView(ImageInstance* image)
    {
        KtObject* view = NewObject("ImageView", TAG_DONE);
        if (view) {
            // The image is set after creation, and the view joins the list that TearDown disposes
            // of, so tests do not dispose of it themselves.
            DoMethod(view, Kt_SetViewImage, image);
            views.push_back(view);
        }
        return view;
    }
    std::vector<KtObject*> views;
};

TEST_F(ImageViewZoomTest, ZoomStepsFollowTheirTable)
{
    struct Step {
        int32_t from, in, out;
    };
    // The steps in and out are not mirror images: 95 goes in to 100, but 100 goes out to 90. A
    // value between steps, such as 120, moves on to 150 or 50, and 5 stays at 5 when zooming out.
    const Step steps[] = {{25, 30, 20},  {30, 35, 25},  {95, 100, 80}, {100, 150, 90},
                          {10, 15, 5},   {5, 10, 5},    {150, 200, 100}, {400, 450, 350},
                          {120, 150, 50}};
    for (const Step& s : steps) {
        EXPECT_EQ(NextZoomIn(s.from), s.in) << s.from;
        EXPECT_EQ(NextZoomOut(s.from), s.out) << s.from;
    }
}

TEST(ImageViewFit, FittedViewsKeepTheAspectBesideThePanels)
{
    struct Case {
        int32_t imageWidth, imageHeight, screenWidth, screenHeight, x0, y0;
        FitResult expected;
    };
    const Case cases[] = {
        // 4000 x 3000 on 1024 x 768 right of a 200-pixel panel column below
        // a 60-pixel main window: the largest size that fits, at 20 %.
        {4000, 3000, 1024, 768, 200, 60, {804, 603, 20}},
        {100, 50, 1024, 768, 200, 60, {100, 50, 100}},     // small images stay at 100 %
        {300, 2000, 1024, 768, 200, 60, {103, 686, 34}},   // taller than wide: width first
        {4000, 3000, 10, 10, 200, 60, {1, 1, 0}},          // no room at all: one pixel
    };
    for (const Case& c : cases) {
        // The two 19s stay free to the right of and below the view. The first case has 1024 - 200
        // - 19 = 805 by 768 - 60 - 19 = 689 pixels of room: width 805 gives height 603, and that
        // height gives width 804, about 20 percent of 4000.
        FitResult fit = FitViewSize(c.screenWidth, c.screenHeight, c.x0, c.y0, 19, 19, c.imageWidth,
                                    c.imageHeight);
        EXPECT_EQ(fit.width, c.expected.width) << c.imageWidth << "x" << c.imageHeight;
        EXPECT_EQ(fit.height, c.expected.height) << c.imageWidth << "x" << c.imageHeight;
        EXPECT_EQ(fit.zoom, c.expected.zoom) << c.imageWidth << "x" << c.imageHeight;
        // The 10 x 10 screen has no room even for the offsets, so the bounds are checked only on
        // the real screen size.
        if (c.screenWidth > 100) {
            EXPECT_LE(c.x0 + fit.width + 19, c.screenWidth);
            EXPECT_LE(c.y0 + fit.height + 19, c.screenHeight);
        }
    }
}

TEST_F(ImageViewZoomTest, ZoomSetsTheDisplayedSizeWithinItsLimits)
{
    struct Case {
        int32_t width, height;
        uint32_t percent;
        int32_t displayedWidth, displayedHeight;
    };
    const Case cases[] = {
        {100, 100, 1000, 800, 800},   // at most 8 times the image
        {100, 100, 33, 33, 33},
        {101, 101, 33, 34, 33},       // width rounded up, height down
        {100, 100, 0, 1, 1},          // at least one pixel
        {3, 2, 400, 12, 8},
    };
    // A width of 101 at 33 percent is 33.33, which becomes 34, while the same height becomes 33.
    // The displayed size is clamped even when the percentage itself lies outside the limits.
    for (const Case& c : cases) {
        ImageInstance* document = NewDocument(c.width, c.height);
        ASSERT_NE(document, nullptr);
        KtObject* view = NewView(document);
        ASSERT_NE(view, nullptr);
        DoMethod(view, Kt_SetViewZoom, c.percent);
        ImageViewInstance* instance = ImageViewFromObject(view);
        EXPECT_EQ(instance->displayedWidth, c.displayedWidth) << c.percent;
        EXPECT_EQ(instance->displayedHeight, c.displayedHeight) << c.percent;
    }
    ImageInstance* document = NewDocument(100, 50);
    KtObject* view = NewView(document);
    DoMethod(view, Kt_SetViewZoom, 200);
    EXPECT_EQ(DoMethod(view, Kt_GetViewZoom), 200u);
}

TEST_F(ImageViewZoomTest, ViewOfADisposedDocumentLetsGoOfIt)
{
    ImageInstance* document = NewDocument(8, 8);
    KtObject* view = NewView(document);
    ASSERT_NE(view, nullptr);
    // The view is laid out while the document exists, so it has a real area to lose when the
    // document goes.
    DoMethod(view, Kt_Layout, 0, 0, 8, 8);
    // The document is disposed of here, so the fixture's list must not keep a pointer to it for
    // the teardown.
    documents.clear();
    DisposeObject(ImageObject(document));
    EXPECT_EQ(ImageViewImage(ImageViewFromObject(view)), nullptr);
    // Drawing and refreshing afterwards touch nothing of the document.
    EXPECT_EQ(DoMethod(view, Kt_DrawObject), 0u);
    // Refreshing still reports 1 without an image, while drawing reports 0 and asking for the area
    // fails.
    EXPECT_EQ(RefreshView(view, 0, 0, 7, 7), 1u);
    ViewArea area;
    EXPECT_FALSE(GetImageViewArea(view, &area));
}

} // namespace
