// Box blur with running column sums, and the two modes built on it.
#include <gtest/gtest.h>

#include "tests/support/ModeFixture.h"

namespace {

// Compares rendered rows with a slow box mean computed in the test itself, and with a few values
// worked by hand. RenderRows feeds one mode object a row per call and gathers the samples in a
// picture, which ExpectBlurred then checks against ReferenceBlur. The mode object outlives the
// calls, so tests that change the row order, span, picture or radius between calls must reuse the
// same object to exercise what it carries over. A radius is read back at its setter id plus 10, in
// the two derived modes as well.
constexpr uint32_t SetRadiusX = 2458, SetRadiusY = 2478, SetQuality = 2498;

// The box mean straight from its definition: the clamped window summed anew
// for every pixel, divided by the truncated reciprocal.
uint8_t ReferenceBlur(const TestPicture& p, int ch, int32_t xr, int32_t yr, int32_t x, int32_t y)
{
    // 32 bits are enough: the truncated reciprocal times n is at most 2^24, so the product below
    // is at most 255 x 2^24, just under 2^32.
    uint32_t sum = 0;
    for (int32_t j = y - yr; j <= y + yr; ++j)
        for (int32_t i = x - xr; i <= x + xr; ++i)
            sum += p.at(ch, ClampInt(i, 0, p.width - 1), ClampInt(j, 0, p.height - 1));
    // Truncating the reciprocal loses a little unless n is a power of two. For radii 3 and 3, n is
    // 49 and the factor 342392, so uniform 255 comes out as 254; for n = 1 the factor is exactly
    // 2^24 and the sample returns unchanged.
    const uint32_t n = uint32_t(2 * xr + 1) * uint32_t(2 * yr + 1);
    return static_cast<uint8_t>((((1u << 24) / n) * sum) >> 24);
}

// Renders rows y1..y2 one call per row, as the compositor does.
void RenderRows(ModeCore& mode, TestModeHost& host, const TestPicture& p, int32_t x1, int32_t x2, int32_t y1,
                int32_t y2, TestPicture* out)
{
    // Coordinates are picture coordinates with both ends included, and samples outside the span
    // keep what out held before. A failed ASSERT leaves only this helper, so the calling test
    // still goes on to its own checks.
    for (int32_t y = y1; y <= y2; ++y) {
        ModeRun run(mode, host, p, x1, y, x2, y);
        ASSERT_EQ(run.answer, 1);
        for (int ch = 0; ch < 3; ++ch)
            for (int32_t x = x1; x <= x2; ++x)
                out->at(ch, x, y) = run.at(ch, x, y);
    }
}

// The radii passed here are the ones the mode should effectively use, which can differ from those
// that were set. The first mismatch ends the helper, so a broken blur reports one sample instead
// of hundreds.
void ExpectBlurred(const TestPicture& p, const TestPicture& out, int32_t xr, int32_t yr, int32_t x1, int32_t x2,
                   int32_t y1, int32_t y2)
{
    for (int ch = 0; ch < 3; ++ch)
        for (int32_t y = y1; y <= y2; ++y)
            for (int32_t x = x1; x <= x2; ++x)
                ASSERT_EQ(out.at(ch, x, y), ReferenceBlur(p, ch, xr, yr, x, y))
                    << "channel " << ch << " at " << x << "," << y;
}

TEST(BlurMode, AnImpulseSpreadsIntoItsWindow)
{
    // Nine samples share the impulse: 2^24 / 9 truncates to 1864135, and 1864135 x 255 >> 24 gives
    // 28.
    TestPicture p(5, 5);
    p.Set(2, 2, 255, 255, 255);
    auto mode = NewModeCore("Blur");
    mode->Set(SetRadiusX, 1, nullptr);
    mode->Set(SetRadiusY, 1, nullptr);
    TestModeHost host(&p);
    TestPicture out(5, 5);
    RenderRows(*mode, host, p, 0, 4, 0, 4, &out);
    for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(out.at(0, x, y), (x >= 1 && x <= 3 && y >= 1 && y <= 3) ? 28 : 0) << x << "," << y;
}

TEST(BlurMode, EdgesRepeatTheEdgePixels)
{
    // At the corner the window columns -1, 0, 1 clamp to 0, 0, 1, and the rows likewise, so the
    // white pixel counts 2 x 2 = 4 times: 4 x 255 / 9 gives 113. One step along an edge it counts
    // twice, giving 56, and at 1,1 once, giving 28.
    TestPicture p(5, 5);
    p.Set(0, 0, 255, 255, 255);
    auto mode = NewModeCore("Blur");
    mode->Set(SetRadiusX, 1, nullptr);
    mode->Set(SetRadiusY, 1, nullptr);
    TestModeHost host(&p);
    TestPicture out(5, 5);
    RenderRows(*mode, host, p, 0, 4, 0, 4, &out);
    EXPECT_EQ(out.at(0, 0, 0), 113);
    EXPECT_EQ(out.at(0, 1, 0), 56);
    EXPECT_EQ(out.at(0, 0, 1), 56);
    EXPECT_EQ(out.at(0, 1, 1), 28);
    EXPECT_EQ(out.at(0, 2, 2), 0);
}

TEST(BlurMode, RadiusZeroCopiesAndUniformWhiteLosesOne)
{
    TestPicture noise = TestPicture::Noise(9, 4, 3);
    auto mode = NewModeCore("Blur");
    mode->Set(SetRadiusX, 0, nullptr);
    mode->Set(SetRadiusY, 0, nullptr);
    TestModeHost host(&noise);
    TestPicture out(9, 4);
    RenderRows(*mode, host, noise, 0, 8, 0, 3, &out);
    EXPECT_EQ(out.planes[1], noise.planes[1]);

    // A new mode with untouched settings, so the default radii apply; their window of 49 samples
    // is what makes white lose one.
    TestPicture white(9, 4, 255);
    auto defaults = NewModeCore("Blur");
    TestModeHost whiteHost(&white);
    RenderRows(*defaults, whiteHost, white, 0, 8, 0, 3, &out);
    for (uint8_t v : out.planes[2])
        EXPECT_EQ(v, 254);
}

// x1 and x2 are the first and last column rendered, both included; every row of the picture is
// rendered.
struct BlurCase {
    int32_t xr, yr, width, height, x1, x2;
};

void PrintTo(const BlurCase& c, std::ostream* os)
{
    *os << "r " << c.xr << "x" << c.yr << " on " << c.width << "x" << c.height << " columns " << c.x1 << ".." << c.x2;
}

class BlurMatchesItsDefinition : public ::testing::TestWithParam<BlurCase> {};

// Every edge and corner, spans touching either side, radii larger than the
// picture: the running sums must equal the window summed anew.
TEST_P(BlurMatchesItsDefinition, OverTheWholePicture)
{
    const BlurCase& c = GetParam();
    TestPicture p = TestPicture::Noise(c.width, c.height, uint32_t(c.xr * 7 + c.width));
    auto mode = NewModeCore("Blur");
    mode->Set(SetRadiusX, KtWord(c.xr), nullptr);
    mode->Set(SetRadiusY, KtWord(c.yr), nullptr);
    TestModeHost host(&p);
    TestPicture out(c.width, c.height);
    RenderRows(*mode, host, p, c.x1, c.x2, 0, c.height - 1, &out);
    ExpectBlurred(p, out, c.xr, c.yr, c.x1, c.x2, 0, c.height - 1);
}

// Among the cases, columns 2..4 with radius 2 on width 7 reach exactly columns 0..6, so nothing is
// clamped; 9x9 on 5x4 clamps on both sides at once; and the last two pictures are a single column
// and a single row.
INSTANTIATE_TEST_SUITE_P(Cases, BlurMatchesItsDefinition,
                         ::testing::Values(BlurCase{3, 3, 16, 12, 0, 15}, BlurCase{1, 2, 7, 5, 0, 0},
                                           BlurCase{1, 2, 7, 5, 6, 6}, BlurCase{2, 0, 7, 5, 2, 4},
                                           BlurCase{0, 4, 7, 9, 0, 6}, BlurCase{9, 9, 5, 4, 0, 4},
                                           BlurCase{5, 1, 1, 6, 0, 0}, BlurCase{1, 5, 6, 1, 0, 5}));

TEST(BlurMode, ARectangleOfSeveralRowsInOneCall)
{
    // With the default radius 3, the window passes all four picture edges although the rectangle
    // itself touches none: row 1 reaches up to -2 and column 8 reaches out to 11.
    TestPicture p = TestPicture::Noise(10, 8, 11);
    auto mode = NewModeCore("Blur");
    TestModeHost host(&p);
    ModeRun run(*mode, host, p, 2, 1, 8, 6);
    TestPicture out(10, 8);
    for (int ch = 0; ch < 3; ++ch)
        for (int32_t y = 1; y <= 6; ++y)
            for (int32_t x = 2; x <= 8; ++x)
                out.at(ch, x, y) = run.at(ch, x, y);
    ExpectBlurred(p, out, 3, 3, 2, 8, 1, 6);
}

TEST(BlurMode, RowsOutOfOrderAreSummedAfresh)
{
    // The order covers a skipped row, a step back by one, a long jump back, one true successor (3
    // to 4) and a jump ahead. No row repeats, so all can be checked at the end.
    TestPicture p = TestPicture::Noise(12, 16, 5);
    auto mode = NewModeCore("Blur");
    TestModeHost host(&p);
    TestPicture out(12, 16);
    for (int32_t y : {10, 12, 11, 3, 4, 15})
        RenderRows(*mode, host, p, 0, 11, y, y, &out);
    for (int32_t y : {10, 12, 11, 3, 4, 15})
        ExpectBlurred(p, out, 3, 3, 0, 11, y, y);
}

TEST(BlurMode, ASpanChangeBetweenRowsIsSummedAfresh)
{
    // Row 3 directly follows row 2, so the row number alone would allow the sums to continue; only
    // the columns differ. Row 3 is filled just in columns 3..7, hence the narrower check.
    TestPicture p = TestPicture::Noise(12, 8, 9);
    auto mode = NewModeCore("Blur");
    TestModeHost host(&p);
    TestPicture out(12, 8);
    RenderRows(*mode, host, p, 0, 11, 2, 2, &out);
    RenderRows(*mode, host, p, 3, 7, 3, 3, &out);
    ExpectBlurred(p, out, 3, 3, 0, 11, 2, 2);
    ExpectBlurred(p, out, 3, 3, 3, 7, 3, 3);
}

// The first half of a rectangle is rendered, the picture under the layer
// changes, and a new render does the second half: no sum of the old picture
// may leak into it.
TEST(BlurMode, TwoHalvesAfterThePictureChangedEqualOneRender)
{
    // Row 10 is the direct successor of row 9 with the same span and radii, so only the render's
    // identity tells the mode to start over. The window of row 10 covers rows 7 to 13, so stale
    // sums would show at once.
    TestPicture before = TestPicture::Noise(20, 20, 1), after = TestPicture::Noise(20, 20, 2);
    auto mode = NewModeCore("Blur");
    TestPicture out(20, 20);
    TestModeHost firstRender(&before);
    RenderRows(*mode, firstRender, before, 0, 19, 0, 9, &out);
    TestModeHost secondRender(&after);
    secondRender.render = 2;
    RenderRows(*mode, secondRender, after, 0, 19, 10, 19, &out);
    ExpectBlurred(after, out, 3, 3, 0, 19, 10, 19);

    // The same host object with a new render number, as a second render
    // through the same compositor record would look.
    TestPicture changing = before;
    // The host keeps pointing at the same picture object, whose pixels are replaced in place, so
    // neither address reveals the change; the render number is the only signal.
    TestModeHost host(&changing);
    RenderRows(*mode, host, changing, 0, 19, 0, 9, &out);
    changing = after;
    host.render = 3;
    RenderRows(*mode, host, changing, 0, 19, 10, 19, &out);
    ExpectBlurred(after, out, 3, 3, 0, 19, 10, 19);
}

TEST(BlurMode, ARadiusChangeTakesEffectAtTheNextRow)
{
    // Row 5 continues row 4 within the same render, so sums made for a seven-column window must
    // not serve the new three-column one. The vertical radius stays at 3.
    TestPicture p = TestPicture::Noise(14, 10, 4);
    auto mode = NewModeCore("Blur");
    TestModeHost host(&p);
    TestPicture out(14, 10);
    RenderRows(*mode, host, p, 0, 13, 0, 4, &out);
    mode->Set(SetRadiusX, 1, nullptr);
    RenderRows(*mode, host, p, 0, 13, 5, 9, &out);
    ExpectBlurred(p, out, 3, 3, 0, 13, 0, 4);
    ExpectBlurred(p, out, 1, 3, 0, 13, 5, 9);
}

TEST(BlurMode, BadSettingsNeitherDivideByZeroNorOverflow)
{
    TestPicture white(8, 6, 255);
    TestPicture out(8, 6);
    {
        // Negative radii blur as radius 0, an exact copy, yet the getter still returns the number
        // as it was set: the limit applies to the use, not to the stored setting.
        auto mode = NewModeCore("Blur");
        mode->Set(SetRadiusX, KtWord(-4), nullptr);
        mode->Set(SetRadiusY, KtWord(-1), nullptr);
        TestPicture p = TestPicture::Noise(8, 6, 7);
        TestModeHost host(&p);
        RenderRows(*mode, host, p, 0, 7, 0, 5, &out);
        EXPECT_EQ(out.planes[0], p.planes[0]);
        EXPECT_EQ(GetWord(*mode, SetRadiusX + 10), KtWord(-4));
    }
    {
        // Quality 0 must still give the blurred result: 254 is the value for white under default
        // settings, whereas a plain copy would give 255.
        auto mode = NewModeCore("Blur");
        mode->Set(SetQuality, 0, nullptr);
        TestModeHost host(&white);
        RenderRows(*mode, host, white, 0, 7, 0, 5, &out);
        for (uint8_t v : out.planes[0])
            EXPECT_EQ(v, 254);
    }
    {
        // The horizontal radius is held at 255. Unlimited, the window would have 200001 x 511
        // samples, more than 2^24, and the reciprocal would truncate to 0 and turn white into
        // black. At 255 by 255 the factor is 64, which still gives 254.
        auto mode = NewModeCore("Blur");
        mode->Set(SetRadiusX, 100000, nullptr);
        mode->Set(SetRadiusY, 255, nullptr);
        TestModeHost host(&white);
        RenderRows(*mode, host, white, 0, 7, 2, 2, &out);
        ExpectBlurred(white, out, 255, 255, 0, 7, 2, 2);
    }
}

TEST(BlurMode, WithoutItsSourceItLeavesThePictureUnchanged)
{
    // Calls ModeRun directly because RenderRows insists on answer 1, while a failed fetch must
    // answer 0.
    TestPicture p = TestPicture::Noise(6, 3, 8);
    auto mode = NewModeCore("Blur");
    TestModeHost host(&p);
    host.failFetches = true;
    ModeRun run(*mode, host, p, 1, 1, 4, 1);
    EXPECT_EQ(run.answer, 0);
    for (int32_t x = 1; x <= 4; ++x)
        EXPECT_EQ(run.at(1, x, 1), p.at(1, x, 1));
}

TEST(FireBlurMode, GlowsInTheLayerColour)
{
    // Radius 0 makes the blur an exact copy, so the expected values depend on the colour
    // arithmetic alone.
    TestPicture p(3, 1);
    p.Set(0, 0, 128, 64, 255);
    p.Set(1, 0, 0, 10, 200);
    auto mode = NewModeCore("FireBlur");
    mode->Set(SetRadiusX, 0, nullptr);
    mode->Set(SetRadiusY, 0, nullptr);
    EXPECT_EQ(GetWord(*mode, SetRadiusY + 10), 0u);
    TestModeHost host(&p);
    ModeRun run(*mode, host, p, 0, 0, 1, 0, LayerCall({255, 255, 100}));
    // Red: 128 x 255 >> 7 = 255, then 255^2 >> 8 = 254 and 254^2 >> 8 = 252. Green: 64 x 255 >> 7
    // = 127, then 63, then 15.
    EXPECT_EQ(run.at(0, 0, 0), 252);
    EXPECT_EQ(run.at(1, 0, 0), 15);
    EXPECT_EQ(run.at(2, 0, 0), 92);   // (255 x 100) >> 7 = 199; 199^2 >> 8 = 154; 154^2 >> 8 = 92
    EXPECT_EQ(run.at(0, 1, 0), 0);
    // 200 x 100 >> 7 = 156; 156^2 >> 8 = 95; 95^2 >> 8 = 35
    EXPECT_EQ(run.at(2, 1, 0), 35);
}

TEST(UnsharpMaskMode, SharpensAgainstTheBlurAboveItsThreshold)
{
    TestPicture p = TestPicture::Noise(9, 7, 21);
    auto mode = NewModeCore("UnsharpMask");
    EXPECT_EQ(GetWord(*mode, SetRadiusX + 10), 1u);   // the blur follows the radius
    TestModeHost host(&p);
    // One mode object serves all thresholds, so each pass after the first also jumps from row 6
    // back to row 0.
    for (int32_t threshold : {0, 40, 100}) {
        mode->Set(2101, KtWord(threshold), nullptr);
        for (int32_t y = 0; y < 7; ++y) {
            ModeRun run(*mode, host, p, 0, y, 8, y);
            for (int ch = 0; ch < 3; ++ch)
                for (int32_t x = 0; x < 9; ++x) {
                    const int32_t o = p.at(ch, x, y), b = ReferenceBlur(p, ch, 1, 1, x, y);
                    const int32_t diff = o - b;
                    // The threshold is strict: at 40, a difference of 40 leaves the sample alone,
                    // while 41 adds 2050 >> 3 = 256 and saturates at 255. The shift rounds
                    // downwards, so a difference of 1 adds 6 but -1 subtracts 7.
                    const int32_t expected = (diff > threshold || -diff > threshold) ? ClampByte(((50 * diff) >> 3) + o) : o;
                    ASSERT_EQ(run.at(ch, x, y), expected) << threshold << " " << x << "," << y;
                }
        }
    }
    // Setting the mask's own radius must also move the blur's radius, which is read here through
    // the vertical one.
    EXPECT_EQ(SetWord(*mode, 2081, 2), 2u);
    EXPECT_EQ(GetWord(*mode, SetRadiusY + 10), 2u);
}

}  // namespace
