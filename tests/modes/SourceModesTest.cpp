// Rub-through, burn-through, tiled rub-through and tiling: the modes that
// paint with another picture.
#include <gtest/gtest.h>

#include "tests/support/ModeFixture.h"

namespace {

// Fills in only the description of a source image. The pixels come through the host, so a test
// must also point host.source at the same picture.
ModeSourceImage SourceOf(const TestPicture& p, int32_t x, int32_t y, int32_t depth = 24)
{
    ModeSourceImage s;
    s.present = true;
    s.width = p.width;
    s.height = p.height;
    s.depth = depth;
    s.x = x;
    s.y = y;
    return s;
}

// The source position counts from the layer's corner, not the picture's: layer 3,2 with source
// 10,20 puts the source's first pixel at picture column 13, row 22.
struct RubCase {
    int32_t layerX, layerY, sourceX, sourceY, depth;
    bool withSource;
};

void PrintTo(const RubCase& c, std::ostream* os)
{
    *os << "layer " << c.layerX << "," << c.layerY << " source " << c.sourceX << "," << c.sourceY << " depth " << c.depth
        << (c.withSource ? "" : " none");
}

class RubThru : public ::testing::TestWithParam<RubCase> {};

TEST_P(RubThru, ShowsTheSourceInsideItsRectangleAndThePictureElsewhere)
{
    const RubCase& c = GetParam();
    const TestPicture under = TestPicture::Noise(30, 30, 1), source = TestPicture::Noise(4, 3, 2);
    auto mode = NewModeCore("RubThru");
    EXPECT_EQ(mode->Flags(), 1u);
    // The layer reaches from its corner to the right and bottom edges of the 30 by 30 picture, so
    // the spans below, which start at layerX, stay inside it.
    TestLayer layer(30 - c.layerX, 30 - c.layerY);
    ModeCall preset = LayerCall({9, 9, 9}, &layer, c.layerX, c.layerY);
    if (c.withSource)
        preset.source = SourceOf(source, c.sourceX, c.sourceY, c.depth);
    TestModeHost host(&under);
    host.source = &source;
    // An 8-bit source counts as none. The host holds the source picture in every case, so the last
    // two cases prove that the mode goes by the call's description and not by what the host could
    // deliver.
    const bool shows = c.withSource && c.depth == 24;
    const int32_t left = c.layerX + c.sourceX, top = c.layerY + c.sourceY;
    for (int32_t y = c.layerY; y < 30; ++y) {
        // TestModeHost refuses a fetch while an earlier one is still held, so a call that fetched
        // source rows must release them or the next row fails.
        ModeRun run(*mode, host, under, c.layerX, y, 29, y, preset);
        EXPECT_EQ(run.answer, 1);
        for (int ch = 0; ch < 3; ++ch)
            for (int32_t x = c.layerX; x < 30; ++x) {
                // The rectangle is half open and may lie partly off the picture. With the source
                // at -2,-1 only its columns 2 and 3 and rows 1 and 2 show, at picture columns 0
                // and 1 and rows 0 and 1.
                const bool inside = shows && x >= left && x < left + 4 && y >= top && y < top + 3;
                ASSERT_EQ(run.at(ch, x, y), inside ? source.at(ch, x - left, y - top) : under.at(ch, x, y))
                    << x << "," << y;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RubThru,
                         ::testing::Values(RubCase{0, 0, 10, 20, 24, true}, RubCase{3, 2, 10, 20, 24, true},
                                           RubCase{0, 0, -2, -1, 24, true}, RubCase{0, 0, 27, 28, 24, true},
                                           RubCase{0, 0, 10, 20, 8, true}, RubCase{0, 0, 0, 0, 24, false}));

TEST(BurnThruMode, FullCoverageShowsTheSourceAndSoftEdgesBurn)
{
    const TestPicture under = TestPicture::Noise(6, 1, 3), source = TestPicture::Noise(6, 1, 4);
    TestLayer layer(6, 1);
    // Full coverage returns at column 4 after soft and empty pixels, so the choice between source
    // and glow has to be made per pixel.
    const uint8_t cover[] = {255, 128, 64, 0, 255, 200};
    for (int32_t x = 0; x < 6; ++x)
        layer.at(x, 0) = cover[x];
    ModeCall preset = LayerCall({100, 250, 0}, &layer);
    preset.source = SourceOf(source, 0, 0);
    auto mode = NewModeCore("BurnThru");
    TestModeHost host(&under);
    host.source = &source;
    ModeRun run(*mode, host, under, 0, 0, 5, 0, preset);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(run.at(ch, 0, 0), source.at(ch, 0, 0));
        EXPECT_EQ(run.at(ch, 4, 0), source.at(ch, 4, 0));
    }
    // A soft pixel gets the layer colour plus a glow: the coverage squared twice, shifted down by
    // 8 each time. Coverage 128 gives 64, then 16, so red 100 becomes 116, green 250 would reach
    // 266 and stops at 255, and blue 0 becomes 16.
    EXPECT_EQ(run.at(0, 1, 0), 116);
    EXPECT_EQ(run.at(1, 1, 0), 255);
    EXPECT_EQ(run.at(2, 1, 0), 16);
    // Coverage 64 gives 16, then 1. Coverage 0 adds nothing and leaves the plain layer colour, not
    // the picture below.
    EXPECT_EQ(run.at(0, 2, 0), 101);
    EXPECT_EQ(run.at(2, 3, 0), 0);
    // Coverage 200 gives 156, then 95, so red ends at 195.
    const uint32_t q = (200 * 200) >> 8;
    EXPECT_EQ(run.at(0, 5, 0), 100 + ((q * q) >> 8));
}

// At full coverage the picture under the layer stands in for the absent source. At 128 the glow of
// 16 is added to green 2, which makes 18.
TEST(BurnThruMode, WithoutASourceTheGlowStillBurns)
{
    const TestPicture under = TestPicture::Noise(3, 1, 5);
    TestLayer layer(3, 1, 255);
    layer.at(1, 0) = 128;
    auto mode = NewModeCore("BurnThru");
    TestModeHost host(&under);
    ModeRun run(*mode, host, under, 0, 0, 2, 0, LayerCall({1, 2, 3}, &layer));
    EXPECT_EQ(run.at(1, 0, 0), under.at(1, 0, 0));
    EXPECT_EQ(run.at(1, 1, 0), 18);
}

// Runs the mode one row per call over the full width and collects the rows. The host's render
// number is left alone, so two calls with one host carry the same number unless the test advances
// it.
TestPicture Render(ModeCore& mode, TestModeHost& host, const TestPicture& under, const ModeCall& preset)
{
    TestPicture out(under.width, under.height);
    for (int32_t y = 0; y < under.height; ++y) {
        ModeRun run(mode, host, under, 0, y, under.width - 1, y, preset);
        EXPECT_EQ(run.answer, 1);
        for (int ch = 0; ch < 3; ++ch)
            for (int32_t x = 0; x < under.width; ++x)
                out.at(ch, x, y) = run.at(ch, x, y);
    }
    return out;
}

// C++ gives a remainder the sign of its dividend, so a plain t % m would go negative left of the
// tile origin. Mod(-2, 6) is 4.
int32_t Mod(int32_t t, int32_t m) { return ((t % m) + m) % m; }

// Style 0 repeats the tile as it is, style 1 mirrors every second one. The source position again
// counts from the layer's corner and sets the tile origin.
struct TileCase {
    int32_t tileWidth, tileHeight, layerX, layerY, sourceX, sourceY, style;
};

void PrintTo(const TileCase& c, std::ostream* os)
{
    *os << "tile " << c.tileWidth << "x" << c.tileHeight << " layer " << c.layerX << "," << c.layerY << " source "
        << c.sourceX << "," << c.sourceY << " style " << c.style;
}

class RubTiled : public ::testing::TestWithParam<TileCase> {};

TEST_P(RubTiled, RepeatsTheShrunkSourceFromTheSourceRectangle)
{
    const TileCase& c = GetParam();
    const TestPicture under = TestPicture::Noise(19, 13, 6), source = TestPicture::Noise(8, 4, 7);
    auto mode = NewModeCore("RubTiled");
    // Set answers with the value it was given. 2061 takes the tile width, 2081 the tile height and
    // 2121 the style.
    EXPECT_EQ(SetWord(*mode, 2061, KtWord(c.tileWidth)), KtWord(c.tileWidth));
    EXPECT_EQ(SetWord(*mode, 2081, KtWord(c.tileHeight)), KtWord(c.tileHeight));
    EXPECT_EQ(SetWord(*mode, 2121, KtWord(c.style)), KtWord(c.style));
    TestLayer layer(19, 13);
    ModeCall preset = LayerCall({}, &layer, c.layerX, c.layerY);
    preset.source = SourceOf(source, c.sourceX, c.sourceY);
    TestModeHost host(&under);
    host.source = &source;
    const TestPicture out = Render(*mode, host, under, preset);
    // Works out the expected source column or row independently of BuildTileMap. Mirroring has a
    // period of two tiles and runs the second backwards, so edge pixels show twice: with tile 5,
    // both t = 4 and t = 5 give m = 4, which in a source 8 wide is column 8 * 4 / 5 = 6.
    auto map = [&](int32_t t, int32_t tile, int32_t size) {
        int32_t m = Mod(t, c.style ? 2 * tile : tile);
        if (c.style && m >= tile)
            m = 2 * tile - m - 1;
        return size * m / tile;
    };
    for (int32_t y = 0; y < 13; ++y)
        for (int32_t x = 0; x < 19; ++x) {
            // t is negative left of and above the tile origin, and the tiling is expected to carry
            // on there without a break.
            const int32_t u = map(x - c.layerX - c.sourceX, c.tileWidth, 8);
            const int32_t v = map(y - c.layerY - c.sourceY, c.tileHeight, 4);
            ASSERT_EQ(out.at(1, x, y), source.at(1, u, v)) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, RubTiled,
                         ::testing::Values(TileCase{8, 4, 0, 0, 0, 0, 0}, TileCase{4, 4, 0, 0, 0, 0, 0},
                                           TileCase{3, 5, 2, 1, 0, 0, 0}, TileCase{8, 4, 0, 0, 3, -2, 0},
                                           TileCase{5, 3, 1, 1, 1, 1, 1}, TileCase{16, 1, 0, 0, 0, 0, 1}));

TEST(RubTiledMode, HalfWidthTilesDropEverySecondColumnAndRowsAboveTheOriginContinue)
{
    uint32_t map[6];
    // The map has 6 entries with the origin at entry 2, so entry i stands for t = i - 2. Wrapped
    // into 0 to 3, it is doubled because 8 source columns go into a tile of 4.
    BuildTileMap(reinterpret_cast<int32_t*>(map), 6, 2, 4, 8, false);
    EXPECT_EQ(map[0], 4u);   // t = -2 maps like th - 2
    EXPECT_EQ(map[1], 6u);   // t = -1 maps like th - 1
    EXPECT_EQ(map[2], 0u);
    EXPECT_EQ(map[3], 2u);
    EXPECT_EQ(map[5], 6u);
}

TEST(RubTiledMode, ResetSizesTilesToAnEighthOfTheSource)
{
    auto mode = NewModeCore("RubTiled");
    ModeBinding binding;
    binding.documentWidth = 100;
    binding.documentHeight = 60;
    binding.source.present = true;
    binding.source.depth = 24;
    binding.source.width = 5;
    binding.source.height = 40;
    mode->Bind(binding);
    // The eighth is rounded down but kept at 1 or more: width 5 gives 1, height 40 gives 5.
    EXPECT_EQ(GetWord(*mode, 2071), 1u);
    EXPECT_EQ(GetWord(*mode, 2091), 5u);
    mode->Set(2061, 3, nullptr);
    // 2101 discards the width of 3 just set and goes back to an eighth of the source.
    mode->Set(2101, 0, nullptr);
    EXPECT_EQ(GetWord(*mode, 2071), 1u);
    // Without a source image the document's size counts.
    binding.source.present = false;
    mode->Bind(binding);
    // 100 / 8 and 60 / 8, rounded down.
    EXPECT_EQ(GetWord(*mode, 2071), 12u);
    EXPECT_EQ(GetWord(*mode, 2091), 7u);
}

// Tiles as large as the source show its pixels unscaled, so a wrong offset is plain to see. Both
// renders carry the same render number, so the mode has to notice the new layerX by itself. After
// the move, column 0 shows source column 4.
TEST(RubTiledMode, MovingTheLayerRebuildsTheMaps)
{
    const TestPicture under = TestPicture::Noise(12, 4, 8), source = TestPicture::Noise(6, 4, 9);
    auto mode = NewModeCore("RubTiled");
    mode->Set(2061, 6, nullptr);
    mode->Set(2081, 4, nullptr);
    TestLayer layer(12, 4);
    TestModeHost host(&under);
    host.source = &source;
    ModeCall preset = LayerCall({}, &layer, 0, 0);
    preset.source = SourceOf(source, 0, 0);
    const TestPicture first = Render(*mode, host, under, preset);
    preset.layerX = 2;
    const TestPicture moved = Render(*mode, host, under, preset);
    for (int32_t x = 0; x < 12; ++x) {
        EXPECT_EQ(first.at(0, x, 1), source.at(0, x % 6, 1));
        EXPECT_EQ(moved.at(0, x, 1), source.at(0, Mod(x - 2, 6), 1));
    }
}

// No usable source image: the picture under the layer is the source.
TEST(RubTiledMode, AnEightBitOrMissingSourceTilesThePictureUnder)
{
    const TestPicture under = TestPicture::Noise(16, 8, 10), grey = TestPicture::Noise(4, 4, 11);
    for (bool present : {true, false}) {
        auto mode = NewModeCore("RubTiled");
        mode->Set(2061, 8, nullptr);
        mode->Set(2081, 4, nullptr);
        TestLayer layer(16, 8);
        ModeCall preset = LayerCall({}, &layer);
        if (present)
            preset.source = SourceOf(grey, 0, 0, 8);
        TestModeHost host(&under);
        // The host would serve the grey picture in both passes, so a mode that read it would fail
        // the comparison.
        host.source = &grey;
        const TestPicture out = Render(*mode, host, under, preset);
        // Tiles of 8 by 4 halve the 16 by 8 picture, so they take every second column and row of
        // it.
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x)
                ASSERT_EQ(out.at(2, x, y), under.at(2, 2 * (x % 8), 2 * (y % 4))) << x << "," << y;
    }
}

TEST(TileMode, TilesThePictureUnderTheLayerEvenWithASourceImage)
{
    const TestPicture under = TestPicture::Noise(16, 8, 12), source = TestPicture::Noise(4, 4, 13);
    auto mode = NewModeCore("Tile");
    EXPECT_EQ(mode->Flags(), 1u);
    EXPECT_STREQ(mode->PanelOf(), "RubTiled");
    TestLayer layer(16, 8);
    ModeCall preset = LayerCall({}, &layer);
    preset.source = SourceOf(source, 0, 0);
    TestModeHost host(&under);
    host.source = &source;
    // Not yet sized: the first render sizes the tiles from the picture.
    const TestPicture out = Render(*mode, host, under, preset);
    // An eighth of the 16 by 8 picture is 2 by 1. Sizing from the 4 by 4 source would give 1 by 1.
    EXPECT_EQ(GetWord(*mode, 2071), 2u);
    EXPECT_EQ(GetWord(*mode, 2091), 1u);
    // Tile columns 0 and 1 take picture columns 0 and 8, and a tile one pixel high repeats row 0.
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 16; ++x)
            ASSERT_EQ(out.at(0, x, y), under.at(0, 8 * (x % 2), 0)) << x << "," << y;
}

TEST(RubTiledMode, ZeroOrNegativeTileSizesAreOnePixel)
{
    const TestPicture under = TestPicture::Noise(6, 6, 14);
    auto mode = NewModeCore("Tile");
    mode->Set(2061, 0, nullptr);
    mode->Set(2081, KtWord(-7), nullptr);
    TestLayer layer(6, 6);
    TestModeHost host(&under);
    const TestPicture out = Render(*mode, host, under, LayerCall({}, &layer));
    for (uint8_t v : out.planes[1])
        EXPECT_EQ(v, under.at(1, 0, 0));
    // The stored width stays 0: the minimum of one pixel applies when drawing, not when setting.
    EXPECT_EQ(GetWord(*mode, 2071), 0u);
}

}  // namespace
