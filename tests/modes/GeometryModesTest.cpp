// Flips, channel flips, pixelize and randomize.
#include <gtest/gtest.h>

#include "tests/support/ModeFixture.h"

namespace {

// Whole pictures and partial spans go through modes that move pixels, and the tests check which
// source position an output pixel came from. RenderAll draws one full row per run with the same
// mode object and collects the rows in a new picture, so its result can be rendered again or
// compared plane by plane. The host is given the source's address, so the source must stay alive
// while rows are drawn. Tests of partial spans use ModeRun directly.
TestPicture RenderAll(ModeCore& mode, const TestPicture& p)
{
    TestPicture out(p.width, p.height);
    TestModeHost host(&p);
    for (int32_t y = 0; y < p.height; ++y) {
        ModeRun run(mode, host, p, 0, y, p.width - 1, y);
        EXPECT_EQ(run.answer, 1);
        for (int ch = 0; ch < 3; ++ch)
            for (int32_t x = 0; x < p.width; ++x)
                out.at(ch, x, y) = run.at(ch, x, y);
    }
    return out;
}

// Both sides are odd, so the middle column and row map onto themselves: in width 7, column 3 reads
// 6 - 3 = 3. A picture one pixel wide must come through FlipX unchanged.
TEST(FlipModes, MirrorAcrossTheCentreLines)
{
    TestPicture p = TestPicture::Noise(7, 5, 1);
    auto flipX = NewModeCore("FlipX");
    auto flipY = NewModeCore("FlipY");
    const TestPicture x = RenderAll(*flipX, p), y = RenderAll(*flipY, p);
    for (int ch = 0; ch < 3; ++ch)
        for (int32_t j = 0; j < 5; ++j)
            for (int32_t i = 0; i < 7; ++i) {
                ASSERT_EQ(x.at(ch, i, j), p.at(ch, 6 - i, j));
                ASSERT_EQ(y.at(ch, i, j), p.at(ch, i, 4 - j));
            }
    EXPECT_EQ(RenderAll(*flipX, x).planes[1], p.planes[1]);   // twice is the identity
    EXPECT_EQ(RenderAll(*flipY, y).planes[2], p.planes[2]);
    TestPicture column = TestPicture::Noise(1, 4, 2);
    EXPECT_EQ(RenderAll(*flipX, column).planes[0], column.planes[0]);
}

// The source pixels lie outside the span that is drawn. Columns 1 to 3 of width 9 read columns 7
// to 5, and rows 0 and 1 of height 6 read rows 5 and 4, so a mode may not limit its reads to the
// span.
TEST(FlipModes, APartialSpanReadsItsMirrorImage)
{
    TestPicture p = TestPicture::Noise(9, 6, 3);
    auto flipX = NewModeCore("FlipX");
    auto flipY = NewModeCore("FlipY");
    TestModeHost host(&p);
    ModeRun x(*flipX, host, p, 1, 2, 3, 4);
    ModeRun y(*flipY, host, p, 6, 0, 8, 1);
    for (int32_t j = 2; j <= 4; ++j)
        for (int32_t i = 1; i <= 3; ++i)
            EXPECT_EQ(x.at(0, i, j), p.at(0, 8 - i, j));
    for (int32_t j = 0; j <= 1; ++j)
        for (int32_t i = 6; i <= 8; ++i)
            EXPECT_EQ(y.at(2, i, j), p.at(2, i, 5 - j));
}

TEST(ChannelFlipMode, DefaultsMirrorRedAcrossGreenDownBlueBoth)
{
    TestPicture p = TestPicture::Noise(6, 4, 4);
    auto mode = NewModeCore("ChannelFlip");
    TestPicture out = RenderAll(*mode, p);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            ASSERT_EQ(out.at(0, x, y), p.at(0, 5 - x, y));
            ASSERT_EQ(out.at(1, x, y), p.at(1, x, 3 - y));
            ASSERT_EQ(out.at(2, x, y), p.at(2, 5 - x, 3 - y));
        }
    // Clearing both of a channel's boxes copies it; each setter answers the word.
    EXPECT_EQ(SetWord(*mode, 2158, 0), 2u);
    // A channel's two boxes share one word: 1 mirrors across, 2 mirrors down. Blue starts at 3,
    // drops to 2 when 2158 is cleared and to 0 here. Setting 2098 then adds 2 to red's 1, giving
    // 3.
    EXPECT_EQ(SetWord(*mode, 2178, 0), 0u);
    EXPECT_EQ(SetWord(*mode, 2098, 1), 3u);
    // Both of red's boxes read back the whole word, not just their own bit. Green still answers 2,
    // as changing the other channels must not touch it.
    EXPECT_EQ(GetWord(*mode, 2088), 3u);
    EXPECT_EQ(GetWord(*mode, 2108), 3u);
    EXPECT_EQ(GetWord(*mode, 2148), 2u);
    out = RenderAll(*mode, p);
    EXPECT_EQ(out.planes[2], p.planes[2]);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            ASSERT_EQ(out.at(0, x, y), p.at(0, 5 - x, 3 - y));
}

TEST(PixelizeMode, EveryBlockShowsItsTopLeftPixel)
{
    TestPicture p = TestPicture::Noise(14, 9, 5);
    auto mode = NewModeCore("Pixelize");
    TestPicture out = RenderAll(*mode, p);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 6; x < 12; ++x)
            EXPECT_EQ(out.at(1, x, y), p.at(1, 6, 0));
    // Neither 14 nor 9 is a multiple of 6, so this also covers the cut-off blocks at the right and
    // bottom. Pixel (13, 8) shows (12, 6).
    for (int32_t y = 0; y < 9; ++y)
        for (int32_t x = 0; x < 14; ++x)
            ASSERT_EQ(out.at(0, x, y), p.at(0, x - x % 6, y - y % 6));
    mode->Set(2080, 1, nullptr);
    mode->Set(2100, 1, nullptr);
    EXPECT_EQ(RenderAll(*mode, p).planes[2], p.planes[2]);
    // A block size of 0 or below is one pixel, not a division by zero.
    mode->Set(2080, 0, nullptr);
    // The size is held at one pixel for drawing, but the stored setting keeps the -3 that was
    // given, as the read at the end shows.
    mode->Set(2100, KtWord(-3), nullptr);
    EXPECT_EQ(RenderAll(*mode, p).planes[0], p.planes[0]);
    EXPECT_EQ(GetWord(*mode, 2110), KtWord(-3));
}

// With blocks of 5 x 4, the span begins two pixels into a block and two rows down. Column 7 must
// show column 5 of row 4, which is left of the span and above it; column 13 shows column 10.
TEST(PixelizeMode, ASpanStartingInsideABlockReadsTheBlocksCorner)
{
    TestPicture p = TestPicture::Noise(20, 12, 6);
    auto mode = NewModeCore("Pixelize");
    mode->Set(2080, 5, nullptr);
    mode->Set(2100, 4, nullptr);
    TestModeHost host(&p);
    ModeRun run(*mode, host, p, 7, 6, 13, 6);
    for (int32_t x = 7; x <= 13; ++x)
        EXPECT_EQ(run.at(2, x, 6), p.at(2, x - x % 5, 4));
}

// These are the setting numbers for writing; adding 10 gives the number for reading the same value
// back.
constexpr uint32_t SetRangeX = 2080, SetRangeY = 2100, SetBiasX = 2120, SetBiasY = 2140;

TEST(RandomizeMode, RangeOneCopiesThePicture)
{
    TestPicture p = TestPicture::Noise(9, 5, 7);
    auto mode = NewModeCore("Randomize");
    mode->Set(SetRangeX, 1, nullptr);
    mode->Set(SetRangeY, 1, nullptr);
    EXPECT_EQ(RenderAll(*mode, p).planes[1], p.planes[1]);
}

// The window starts half a range before the pixel, rounded down. Range 4 allows x - 2 to x + 1,
// and range 3 allows y - 1 to y + 1. Positions are clamped to 0 and 15 at the edges.
TEST(RandomizeMode, SamplesStayInTheirWindow)
{
    // Each pixel's value names its position, so the output shows where each
    // sample came from.
    TestPicture p(16, 16);
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            p.Set(x, y, uint8_t(x), uint8_t(y), 0);
    auto mode = NewModeCore("Randomize");
    mode->Set(SetRangeX, 4, nullptr);
    mode->Set(SetRangeY, 3, nullptr);
    const TestPicture out = RenderAll(*mode, p);
    bool moved = false;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            const int32_t sx = out.at(0, x, y), sy = out.at(1, x, y);
            EXPECT_GE(sx, ClampInt(x - 2, 0, 15));
            EXPECT_LE(sx, ClampInt(x + 1, 0, 15));
            EXPECT_GE(sy, ClampInt(y - 1, 0, 15));
            EXPECT_LE(sy, ClampInt(y + 1, 0, 15));
            // A plain copy would satisfy all four bounds, so at least one sample must have moved.
            moved |= sx != x || sy != y;
        }
    EXPECT_TRUE(moved);
}

// The width of 120 keeps a column number within a byte, so the red channel can name its source
// column directly.
TEST(RandomizeMode, BiasMinus400TakesSamplesFromTheRight)
{
    TestPicture p(120, 3);
    for (int32_t x = 0; x < 120; ++x)
        for (int32_t y = 0; y < 3; ++y)
            p.Set(x, y, uint8_t(x), 0, 0);
    auto mode = NewModeCore("Randomize");
    mode->Set(SetBiasX, KtWord(-400), nullptr);
    const TestPicture out = RenderAll(*mode, p);
    // lx = 6 - 48 = -42: samples from x + 42 .. x + 53, clamped to the right edge.
    for (int32_t x = 0; x < 120; ++x) {
        EXPECT_GE(out.at(0, x, 1), std::min(x + 42, 119)) << x;
        EXPECT_LE(out.at(0, x, 1), std::min(x + 53, 119)) << x;
    }
}

// The noise must follow the picture position and not the distance from the start of the span, or a
// picture drawn in pieces would show seams. Split 1 leaves a single pixel on the left, and split
// 39 a single one on the right.
TEST(RandomizeMode, TheNoiseOfARowDoesNotDependOnHowItIsSplit)
{
    TestPicture p = TestPicture::Noise(40, 6, 8);
    auto mode = NewModeCore("Randomize");
    const TestPicture whole = RenderAll(*mode, p);
    TestModeHost host(&p);
    for (int32_t split : {1, 3, 4, 7, 39}) {
        ModeRun left(*mode, host, p, 0, 2, split - 1, 2);
        ModeRun right(*mode, host, p, split, 2, 39, 2);
        for (int32_t x = 0; x < 40; ++x)
            ASSERT_EQ(x < split ? left.at(0, x, 2) : right.at(0, x, 2), whole.at(0, x, 2)) << split << " " << x;
    }
}

// Two separate objects must agree, so the noise may not depend on the object or on state kept
// between them. RandomizeValue repeats for equal arguments, and the last check makes sure that its
// second argument has an effect.
TEST(RandomizeMode, ANewModeObjectReplaysTheSamePixels)
{
    TestPicture p = TestPicture::Noise(30, 10, 9);
    auto first = NewModeCore("Randomize");
    auto second = NewModeCore("Randomize");
    EXPECT_EQ(RenderAll(*first, p).planes[0], RenderAll(*second, p).planes[0]);
    EXPECT_EQ(RandomizeValue(7, 3, 11), RandomizeValue(7, 3, 11));
    EXPECT_NE(RandomizeValue(7, 3, 11), RandomizeValue(7, 4, 11));
}

// Ranges of 0 and -50 both draw as 1, which copies the picture, while the stored -50 is still read
// back unchanged. The bias of 100000 is held at 400, so row 9 shows row 5 and rows 0 to 4 all show
// row 0.
TEST(RandomizeMode, RangesOutsideTheSlidersAreHeldAtTheirEnds)
{
    TestPicture p = TestPicture::Noise(10, 10, 10);
    auto mode = NewModeCore("Randomize");
    mode->Set(SetRangeX, 0, nullptr);
    mode->Set(SetRangeY, KtWord(-50), nullptr);
    EXPECT_EQ(RenderAll(*mode, p).planes[0], p.planes[0]);
    EXPECT_EQ(GetWord(*mode, SetRangeY + 10), KtWord(-50));
    // A bias of 400 % with range 1 shifts by 4 rows: ly = 0 + (1 x 400) / 100.
    mode->Set(SetBiasY, 100000, nullptr);
    const TestPicture shifted = RenderAll(*mode, p);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            ASSERT_EQ(shifted.at(1, x, y), p.at(1, x, std::max(0, y - 4)));
}

}  // namespace
