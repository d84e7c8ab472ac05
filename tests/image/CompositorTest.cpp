/*
 * Renders small documents and compares the working planes with worked-out bytes. The fixture
 * builds a document with a known committed picture and one paint layer; a typical test changes a
 * setting, renders and reads the planes back. A byte still at the 0xEE filler shows that the
 * render wrote nothing there, while a committed value shows that the row was copied but not
 * painted. Coverage and extents have to be set together, because a render takes the painted rows
 * and columns from the extents.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestBase.h"
#include "image/Compositor.h"
#include "image/PixelRoutines.h"
#include "image/blend.h"

namespace {

const uint8_t kCoverage[8] = {0, 1, 64, 127, 128, 254, 255, 0};

class CompositorTest : public ImageEngineTest {
  protected:
    // 8x4 document, committed R = 10x + 5, G = 40, B = 200; one paint layer of
    // colour (255, 0, 100) whose every row has the coverage above, painted
    // over columns 1..6; working planes pre-filled with 0xEE.
    void BuildFixture()
    {
        document = NewDocument(8, 4);
        ASSERT_NE(document, nullptr);
        FillCommitted(document, [](int x, int, int c) { return c == 0 ? 10 * x + 5 : c == 1 ? 40 : 200; });
        FillWorking(document, 0xee);
        layer = NewPaintLayer(document, 255, 0, 100);
        ASSERT_NE(layer, nullptr);
        for (int32_t y = 0; y < 4; y++)
            std::memcpy(layer->workGrey[y], kCoverage, 8);
        // The arguments are left, top, right and bottom, all inclusive. Coverage was written
        // straight into workGrey, so the extents have to be widened by hand.
        ExtendRowExtents(layer, 1, 0, 6, 3);
    }

    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
};

} // namespace

TEST_F(CompositorTest, PaintLayerBlendsByCoverage)
{
    BuildFixture();
    ASSERT_STREQ(layer->modeName, "Paint");
    Render(document);
    for (int32_t y = 0; y < 4; y++) {
        // In column 2, 25 + 230 x 64 x 257 / 65536 is 25 + 57.7, which goes down to 82. Towards a
        // darker colour the rounding moves further: green at coverage 1 is 40 - 0.16 and becomes
        // 39.
        EXPECT_EQ(Row(document->workR, y, 8), (std::vector<uint8_t>{5, 15, 82, 144, 150, 254, 255, 75}));
        EXPECT_EQ(Row(document->workG, y, 8), (std::vector<uint8_t>{40, 39, 29, 20, 19, 0, 0, 40}));
        EXPECT_EQ(Row(document->workB, y, 8), (std::vector<uint8_t>{200, 199, 174, 150, 149, 100, 100, 200}));
    }
}

TEST_F(CompositorTest, HalfOpacityGoesThroughTheModeAndScalesTheFactor)
{
    BuildFixture();
    DoMethod(ImageObject(layer), Kt_SetLayerTransparencyPercent, 50);
    EXPECT_EQ(layer->opacity, 128);
    ASSERT_NE(layer->modeObject, nullptr);
    Render(document);
    // The channel factor is now 128 in place of 257. In column 6 the step is 190 x 255 x 128 /
    // 65536, about 94.6, so 65 becomes 159.
    EXPECT_EQ(Row(document->workR, 2, 8), (std::vector<uint8_t>{5, 15, 53, 89, 97, 154, 159, 75}));
}

TEST_F(CompositorTest, FactorsAgreeWithTheFormula)
{
    // Opacity 256 and 128 and a red strength, against the blend formula
    // applied by hand: the mode's colour is first pulled back by the filter,
    // then blended by coverage x channel factor.
    struct Case { uint32_t transparency; uint32_t redLevel; };
    const Case cases[] = {{0, 256}, {128, 256}, {0, 128}, {64, 0}, {0, 255}};
    for (const Case& c : cases) {
        BuildFixture();
        DoMethod(ImageObject(layer), Kt_SetLayerTransparency, c.transparency);
        // This call takes the amount to remove: passing 256 - 255 = 1 leaves a red level of 255,
        // which the next check confirms.
        DoMethod(ImageObject(layer), Kt_SetLayerLevelPercentFirst + 10, 256 - c.redLevel);
        ASSERT_EQ(layer->levels[LevelRed], c.redLevel);
        Render(document);
        const uint32_t opacity = 256 - c.transparency;
        const uint32_t fR = ChannelFactor(c.redLevel, opacity);
        const uint32_t fG = ChannelFactor(256, opacity);
        for (int32_t x = 1; x <= 6; x++) {
            uint8_t base = uint8_t(10 * x + 5);
            // A red level under 256 acts twice: here it pulls the result back towards the picture,
            // and it also goes into fR.
            uint8_t result = c.redLevel == 256 ? 255 : BlendByte(base, 255, LevelFactor(c.redLevel));
            // The factor 257 applies only when opacity and red level are both full. Lowering red
            // alone also moves green to its own factor fG, although the green level is still 256.
            uint32_t factor = (opacity == 256 && c.redLevel == 256) ? kCoverage[x] * 257 : kCoverage[x] * fR;
            EXPECT_EQ(document->workR[1][x], BlendByte(base, result, factor))
                << "x " << x << " transparency " << c.transparency << " red " << c.redLevel;
            uint32_t greenFactor = (opacity == 256 && c.redLevel == 256) ? kCoverage[x] * 257 : kCoverage[x] * fG;
            EXPECT_EQ(document->workG[1][x], BlendByte(40, 0, greenFactor));
        }
        // BuildFixture runs again for the next case, so the document is disposed here and taken
        // off the fixture's list.
        DisposeObject(ImageObject(document));
        documents.clear();
    }
}

TEST_F(CompositorTest, LayerOffsetLeavesUncoveredRowsAlone)
{
    BuildFixture();
    DoMethod(ImageObject(layer), Kt_SetLayerRect, 2, 1, 8, 4);
    FillWorking(document, 0xee);
    Render(document);
    // The layer begins at document row 1, so nothing covers row 0 and not even the committed
    // picture is copied there.
    EXPECT_EQ(Row(document->workR, 0, 8), std::vector<uint8_t>(8, 0xee));
    // Row 1: the committed copy, then the layer from column 2 on (its column 1 at x 3).
    EXPECT_EQ(document->workR[1][0], 5);
    EXPECT_EQ(document->workR[1][2], 25);
    EXPECT_EQ(document->workR[1][3], BlendByte(35, 255, 257));
}

TEST_F(CompositorTest, PaintInColumnZeroShows)
{
    BuildFixture();
    ClearRowExtents(layer);
    for (int32_t y = 0; y < 4; y++)
        layer->workGrey[y][0] = 255;
    // A span from column 0 to column 0 is one painted pixel and must not be mistaken for an empty
    // row.
    ExtendRowExtents(layer, 0, 0, 0, 3);
    Render(document);
    for (int32_t y = 0; y < 4; y++) {
        EXPECT_EQ(document->workR[y][0], 255);
        EXPECT_EQ(document->workB[y][0], 100);
        EXPECT_EQ(document->workR[y][1], 15);   // outside the painted span
    }
}

TEST_F(CompositorTest, EmptyRowsAreSkipped)
{
    BuildFixture();
    ClearRowExtents(layer);
    ExtendRowExtents(layer, 0, 2, 7, 2);
    Render(document);
    EXPECT_EQ(Row(document->workR, 0, 8), std::vector<uint8_t>(8, 0xee));
    EXPECT_EQ(document->workR[2][4], 150);
}

TEST_F(CompositorTest, TwoStackedLayers)
{
    BuildFixture();
    ImageInstance* top = NewPaintLayer(document, 0, 255, 0);
    ASSERT_NE(top, nullptr);
    ASSERT_EQ(GetNextObject(layer), top);
    const uint8_t topCoverage[8] = {255, 128, 0, 255, 1, 128, 64, 200};
    for (int32_t y = 0; y < 4; y++)
        std::memcpy(top->workGrey[y], topCoverage, 8);
    ExtendRowExtents(top, 0, 0, 7, 3);
    Render(document);
    for (int32_t x = 0; x < 8; x++) {
        // Outside the lower layer's extent the top layer blends over the committed byte, hence
        // coverage 0 there.
        uint32_t m = (x >= 1 && x <= 6) ? kCoverage[x] : 0;
        uint8_t r = BlendByte(BlendByte(uint8_t(10 * x + 5), 255, m * 257), 0, topCoverage[x] * 257);
        uint8_t g = BlendByte(BlendByte(40, 0, m * 257), 255, topCoverage[x] * 257);
        uint8_t b = BlendByte(BlendByte(200, 100, m * 257), 0, topCoverage[x] * 257);
        EXPECT_EQ(document->workR[3][x], r) << x;
        EXPECT_EQ(document->workG[3][x], g) << x;
        EXPECT_EQ(document->workB[3][x], b) << x;
    }
}

TEST_F(CompositorTest, GeneralPathEqualsFastPath)
{
    BuildFixture();
    Render(document);
    std::vector<uint8_t> fast = Row(document->workR, 1, 8);
    // Same settings, but a mode name the fast path does not take: the
    // PaintMode object's result is blended instead.
    std::strcpy(layer->modeName, "PaintCopy");
    FillWorking(document, 0);
    Render(document);
    EXPECT_EQ(Row(document->workR, 1, 8), fast);
}

TEST_F(CompositorTest, ZeroOpacityLeavesTheCommittedPicture)
{
    BuildFixture();
    DoMethod(ImageObject(layer), Kt_SetLayerTransparency, 256);
    Render(document);
    // A layer with opacity 0 still counts as covering its rows, so the committed picture replaces
    // the 0xEE, unlike with a hidden layer.
    for (int32_t x = 0; x < 8; x++)
        EXPECT_EQ(document->workR[0][x], 10 * x + 5);
}

TEST_F(CompositorTest, HiddenLayerAndStopLayer)
{
    BuildFixture();
    // The last argument is the layer to stop before. As this is the bottom layer, nothing is drawn
    // and the rows are not copied either.
    RenderImageRect(document, 0, 0, 7, 3, document->workR, document->workG, document->workB,
                    nullptr, layer);
    EXPECT_EQ(Row(document->workR, 0, 8), std::vector<uint8_t>(8, 0xee));
    DoMethod(ImageObject(layer), Kt_HideLayer);
    EXPECT_EQ(layer->visible.load(), 0);
    FillWorking(document, 0xee);
    Render(document);
    EXPECT_EQ(Row(document->workR, 0, 8), std::vector<uint8_t>(8, 0xee));
}

TEST_F(CompositorTest, ModeSourceRepeatsEdgeRowsOfTheBottomLayer)
{
    ImageInstance* doc = NewDocument(6, 3);
    ASSERT_NE(doc, nullptr);
    FillCommitted(doc, [](int, int y, int) { return 50 * y + 1; });
    ImageInstance* bottom = NewPaintLayer(doc, 0, 0, 0);
    ImageInstance* above = NewPaintLayer(doc, 0, 0, 0);
    ASSERT_NE(above, nullptr);
    for (ImageInstance* l : {bottom, above}) {
        ModeRect rect{};
        rect.image = doc;
        rect.layer = l;
        rect.x1 = 0;
        rect.x2 = 5;
        rect.y1 = -2;
        rect.y2 = 4;
        ASSERT_EQ(GetModeSource(&rect), &rect);
        // Rows -2 and -1 repeat row 0, and rows 3 and 4 repeat row 2. The row pointers are indexed
        // by document row, negative ones included, hence the + 2 into this array.
        const int expected[] = {1, 1, 1, 51, 101, 101, 101};
        for (int32_t y = -2; y <= 4; y++)
            for (int32_t x = 0; x < 6; x++)
                ASSERT_EQ(rect.rowsG[y][x], expected[y + 2]) << "row " << y;
        FreeModeSource(&rect);
        EXPECT_EQ(rect.buffer, nullptr);
    }
    EXPECT_EQ(GetModeSource(nullptr), nullptr);
}

TEST_F(CompositorTest, ModeSourceOfAHigherLayerSeesTheLayersBelow)
{
    BuildFixture();
    ImageInstance* top = NewPaintLayer(document, 0, 0, 0);
    ASSERT_NE(top, nullptr);
    ModeRect rect{};
    rect.image = document;
    rect.layer = top;
    rect.x1 = 0;
    rect.x2 = 7;
    rect.y1 = 1;
    rect.y2 = 1;
    ASSERT_NE(GetModeSource(&rect), nullptr);
    // The source holds a single row, yet it is read at index 1, its row in the document.
    EXPECT_EQ(std::vector<uint8_t>(rect.rowsR[1], rect.rowsR[1] + 8),
              (std::vector<uint8_t>{5, 15, 82, 144, 150, 254, 255, 75}));
    FreeModeSource(&rect);
}

TEST_F(CompositorTest, RenderLayerRectClampsToTheDocument)
{
    BuildFixture();
    // The corner 40, 40 is cut back to column 7, row 3. Column 7 has no coverage and shows the
    // committed 75, and row 1 lies above the rectangle.
    RenderLayerRect(layer, 6, 2, 40, 40);
    EXPECT_EQ(document->workR[1][6], 0xee);
    EXPECT_EQ(document->workR[2][6], 255);
    EXPECT_EQ(document->workR[3][7], 75);
    FillWorking(document, 0xee);
    RenderLayerRect(layer, 9, 0, 20, 3);   // wholly right of the document
    EXPECT_EQ(document->workR[0][7], 0xee);
}

TEST_F(CompositorTest, DirectPaintKeepsTheWorkingPlanes)
{
    BuildFixture();
    document->directPaint.store(1);
    // While directPaint is non-zero, the working planes hold paint of their own that a render must
    // not overwrite.
    Render(document);
    EXPECT_EQ(Row(document->workR, 0, 8), std::vector<uint8_t>(8, 0xee));
    document->directPaint.store(0);
}
