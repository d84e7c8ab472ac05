// Relief, emboss, double and eightfold vision, radial blur.
#include <gtest/gtest.h>

#include "tests/support/ModeFixture.h"

namespace {

// Pixels drawn by the directional modes are compared with values worked out by plain reference
// code over the same picture. DirectionOf turns an angle into a step in 1024ths of a pixel, and it
// has tests of its own because the relief references and the diagonal vision copies are built on
// it. P clamps reference reads to the picture's edge, and ReferenceRelief and ReferenceRadial read
// through it. The parameterised tests then draw row by row, while smaller tests pin down defaults,
// a zero depth and the centring of the blur.
struct DirectionCase {
    int32_t angle;
    DirectionRounding rounding;
    int32_t c, s;
};

void PrintTo(const DirectionCase& c, std::ostream* os)
{
    *os << "angle " << c.angle << " rounding " << int(c.rounding);
}

class Directions : public ::testing::TestWithParam<DirectionCase> {};

// Exact integers are compared because a difference of one 1024th can move a sample by a whole
// pixel once the step is multiplied and shifted.
TEST_P(Directions, RoundAsEachFamilySays)
{
    const DirectionCase& d = GetParam();
    const Direction got = DirectionOf(d.angle, d.rounding);
    EXPECT_EQ(got.c, d.c) << d.angle;
    EXPECT_EQ(got.s, d.s) << d.angle;
}

// The families differ off the axes. At 30 degrees Relief expects c = -513 and Emboss -512, and
// both raise the positive s to a full 1024. Vision keeps a positive diagonal part at 724 and takes
// the negative one to -725. Mixing them up would shift the reference reads.
constexpr auto Relief = DirectionRounding::Relief;
constexpr auto Emboss = DirectionRounding::Emboss;
constexpr auto Vision = DirectionRounding::Vision;

// The axes give whole steps along one axis and nothing across it.
INSTANTIATE_TEST_SUITE_P(
    Table, Directions,
    ::testing::Values(DirectionCase{45, Relief, -725, 1024}, DirectionCase{135, Emboss, -724, -724},
                      DirectionCase{90, Vision, -1024, 0}, DirectionCase{0, Vision, 0, 1024},
                      DirectionCase{180, Vision, 0, -1024}, DirectionCase{270, Vision, 1024, 0},
                      DirectionCase{0, Relief, 0, 1024}, DirectionCase{90, Relief, -1024, 0},
                      DirectionCase{180, Relief, 0, -1024}, DirectionCase{270, Relief, 1024, 0},
                      DirectionCase{0, Emboss, 0, 1024}, DirectionCase{90, Emboss, -1024, 0},
                      DirectionCase{180, Emboss, 0, -1024}, DirectionCase{270, Emboss, 1024, 0},
                      DirectionCase{360, Vision, 0, 1024}, DirectionCase{-90, Vision, 1024, 0},
                      DirectionCase{315, Relief, 1024, 1024}, DirectionCase{225, Vision, 724, -725},
                      DirectionCase{30, Emboss, -512, 1024}, DirectionCase{30, Relief, -513, 1024}));

// Offsets of k steps along an axis direction are (0, k) or (k, 0) exactly.
TEST(Directions, AxisStepsAreWholePixels)
{
    for (int32_t angle : {0, 90, 180, 270})
        for (auto rounding : {Relief, Emboss, Vision}) {
            const Direction d = DirectionOf(angle, rounding);
            for (int32_t k = 1; k <= 128; ++k) {
                // The right shift rounds towards minus infinity, so the part across the axis must
                // be exactly 0. With -1 instead, (1 x -1) >> 10 would be -1, a full pixel
                // sideways.
                const int32_t dx = (k * d.c) >> 10, dy = (k * d.s) >> 10;
                EXPECT_TRUE((dx == 0 && (dy == k || dy == -k)) || (dy == 0 && (dx == k || dx == -k)))
                    << angle << " " << k << ": " << dx << "," << dy;
            }
        }
}

// Coordinates outside the picture read the nearest edge pixel, so the references need no edge
// cases of their own. The picture must have at least one pixel.
uint8_t P(const TestPicture& p, int ch, int32_t x, int32_t y)
{
    return p.at(ch, ClampInt(x, 0, p.width - 1), ClampInt(y, 0, p.height - 1));
}

// The relief sum from its definition, clamped at every read.
uint8_t ReferenceRelief(const TestPicture& p, int ch, int32_t x, int32_t y, int32_t depth, int32_t radius,
                        Direction d, int32_t base)
{
    // Depth is a percentage turned into 256ths: 100 gives 256, which leaves the sum as it is, and
    // -60 gives -153, as the division cuts towards zero. A negative factor swaps the bright and
    // dark sides.
    const int32_t f = (depth * 256) / 100;
    int32_t sum = 0;
    for (int32_t k = radius; k >= 1; --k) {
        // The offset is worked out anew for every k rather than added up, so rounding errors do
        // not build up. For c = -725, k = 1 gives -1 and k = 2 gives -2.
        const int32_t dx = (k * d.c) >> 10, dy = (k * d.s) >> 10;
        sum += int32_t(P(p, ch, x - dx, y - dy)) - P(p, ch, x + dx, y + dy);
    }
    // A negative base selects the pixel's own value, as BasRelief needs; otherwise the base is a
    // fixed grey. Clamping comes last, so a sum far out of range still ends at 0 or 255.
    return ClampByte((base < 0 ? P(p, ch, x, y) : base) + ((sum * f) >> 8));
}

struct ReliefCase {
    const char* mode;
    int32_t depth, radius, angle;
    int32_t width, height;
};

void PrintTo(const ReliefCase& c, std::ostream* os)
{
    *os << c.mode << " depth " << c.depth << " radius " << c.radius << " angle " << c.angle;
}

class ReliefMatchesItsDefinition : public ::testing::TestWithParam<ReliefCase> {};

// Spans over the whole picture cover the clamped edge zones and the middle.
TEST_P(ReliefMatchesItsDefinition, InEveryZone)
{
    const ReliefCase& c = GetParam();
    // Emboss and BasRelief share this test and the setting numbers for depth, radius and angle.
    // They differ in the rounding of the direction and in the base, 127 against the pixel itself,
    // and both choices hang on this flag.
    const bool emboss = std::string(c.mode) == "Emboss";
    TestPicture p = TestPicture::Noise(c.width, c.height, uint32_t(c.angle + c.radius));
    auto mode = NewModeCore(c.mode);
    mode->Set(2066, KtWord(c.depth), nullptr);
    mode->Set(2086, KtWord(c.radius), nullptr);
    mode->Set(2106, KtWord(c.angle), nullptr);
    TestModeHost host(&p);
    const Direction d = DirectionOf(c.angle, emboss ? Emboss : Relief);
    for (int32_t y = 0; y < c.height; ++y) {
        ModeRun run(*mode, host, p, 0, y, c.width - 1, y);
        for (int ch = 0; ch < 3; ++ch)
            for (int32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(run.at(ch, x, y), ReferenceRelief(p, ch, x, y, c.depth, c.radius, d, emboss ? 127 : -1))
                    << x << "," << y;
    }
}

// The sizes matter as much as the settings. With width 1 or height 1 the reads along that axis all
// clamp to the same column or row, and radius 5 on a height of 9 leaves little or no middle. Depth
// 30000 makes the factor 76800, so a sum of 1 already adds 300 and saturates the pixel.
INSTANTIATE_TEST_SUITE_P(Cases, ReliefMatchesItsDefinition,
                         ::testing::Values(ReliefCase{"BasRelief", 100, 2, 45, 12, 6},
                                           ReliefCase{"BasRelief", -60, 5, 200, 20, 9},
                                           ReliefCase{"BasRelief", 100, 3, 0, 1, 5},
                                           ReliefCase{"Emboss", 100, 1, 135, 9, 7},
                                           ReliefCase{"Emboss", 200, 4, 30, 15, 8},
                                           ReliefCase{"Emboss", -200, 2, 270, 6, 1},
                                           ReliefCase{"BasRelief", -60, 1, 10, 20, 9},
                                           ReliefCase{"Emboss", 200, 2, 60, 16, 8},
                                           ReliefCase{"BasRelief", 30000, 2, 45, 10, 4}));

// The step here is (-1, -1), so a pixel adds its lower right neighbour and subtracts its upper
// left one. Pixel (2, 2) gets 127 + 100 = 227 and pixel (4, 4) gets 127 - 100 = 27.
TEST(EmbossMode, AnImpulseGivesOneBrightAndOneDarkNeighbour)
{
    TestPicture p(7, 7);
    p.Set(3, 3, 100, 100, 100);
    auto mode = NewModeCore("Emboss");
    TestModeHost host(&p);
    ModeRun run(*mode, host, p, 0, 0, 6, 6);
    for (int32_t y = 0; y < 7; ++y)
        for (int32_t x = 0; x < 7; ++x)
            EXPECT_EQ(run.at(0, x, y), x == 2 && y == 2 ? 227 : (x == 4 && y == 4 ? 27 : 127)) << x << "," << y;

    // At the corner, the read at (-1, -1) clamps to (0, 0). The bright pixel is therefore
    // subtracted from itself's base as well as from (1, 1), and both come to 27.
    TestPicture corner(7, 7);
    corner.Set(0, 0, 100, 100, 100);
    TestModeHost cornerHost(&corner);
    ModeRun atCorner(*mode, cornerHost, corner, 0, 0, 1, 1);
    EXPECT_EQ(atCorner.at(0, 0, 0), 27);
    EXPECT_EQ(atCorner.at(0, 1, 1), 27);
}

// With depth 0 the factor is 0 and the noise drops out, leaving the base alone. The first run
// passes a layer colour that must be ignored; setting 2126 to 1 then makes that colour the base.
TEST(EmbossMode, DepthZeroIsFlatGreyOrTheLayerColour)
{
    TestPicture p = TestPicture::Noise(5, 4, 2);
    auto mode = NewModeCore("Emboss");
    mode->Set(2066, 0, nullptr);
    TestModeHost host(&p);
    ModeRun grey(*mode, host, p, 0, 0, 4, 3, LayerCall({10, 20, 30}));
    EXPECT_EQ(grey.at(0, 3, 2), 127);
    EXPECT_EQ(grey.at(2, 0, 0), 127);
    mode->Set(2126, 1, nullptr);
    ModeRun coloured(*mode, host, p, 0, 0, 4, 3, LayerCall({10, 20, 30}));
    EXPECT_EQ(coloured.at(0, 3, 2), 10);
    EXPECT_EQ(coloured.at(1, 4, 3), 20);
    EXPECT_EQ(coloured.at(2, 0, 0), 30);
}

// Every pair of reads cancels out in an even area. Clamping keeps this true at the edges, where
// reading zeros from outside would draw a border.
TEST(BasReliefMode, AUniformAreaStaysAsItIs)
{
    TestPicture p(6, 6, 90);
    auto mode = NewModeCore("BasRelief");
    TestModeHost host(&p);
    ModeRun run(*mode, host, p, 0, 0, 5, 5);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(run.at(1, x, y), 90);
}

// 40 % of 100 pixels along the horizontal axis: 40 pixels either way.
TEST(DoubleVisionMode, DefaultsTakeTheBrighterOfTwoCopies40PixelsApart)
{
    TestPicture p = TestPicture::Noise(100, 100, 6);
    auto mode = NewModeCore("DoubleVision");
    TestModeHost host(&p);
    for (int32_t y : {0, 50, 99}) {
        // Near an edge one copy is clamped: at x = 70 the two reads are columns 99 and 30.
        ModeRun run(*mode, host, p, 0, y, 99, y);
        for (int32_t x = 0; x < 100; ++x)
            ASSERT_EQ(run.at(0, x, y), std::max(P(p, 0, x + 40, y), P(p, 0, x - 40, y))) << x;
    }
}

struct VisionCase {
    const char* mode;
    int32_t style;
};

void PrintTo(const VisionCase& c, std::ostream* os)
{
    *os << c.mode << " style " << c.style;
}

class VisionStyles : public ::testing::TestWithParam<VisionCase> {};

// Both modes are checked against one list of shifted reads, two for DoubleVision and eight for
// OctaVision. Style 0 takes the darkest, 1 the brightest and 2 the average.
TEST_P(VisionStyles, CombineTheShiftedCopies)
{
    const VisionCase& c = GetParam();
    TestPicture p = TestPicture::Noise(21, 13, 12);
    auto mode = NewModeCore(c.mode);
    mode->Set(2086, 0, nullptr);   // angle 0: the first direction is vertical
    mode->Set(2106, KtWord(c.style), nullptr);
    const bool eight = std::string(c.mode) == "OctaVision";
    TestModeHost host(&p);
    // The 40 % is taken of the height 13, which is also the shorter side; the width 21 would give
    // 8.
    const int32_t dist = (13 * 40) / 100;   // 5
    const Direction second = DirectionOf(45, Vision);
    // The opposite copy has to negate this offset, not the direction. As the shift rounds down, (5
    // x -725) >> 10 is -4 but (5 x 725) >> 10 is 3, so negating first would read another pixel.
    const int32_t dx2 = (dist * second.c) >> 10, dy2 = (dist * second.s) >> 10;
    for (int32_t y = 0; y < 13; ++y) {
        ModeRun run(*mode, host, p, 0, y, 20, y);
        for (int32_t x = 0; x < 21; ++x) {
            std::vector<int> v = {P(p, 2, x, y - dist), P(p, 2, x, y + dist)};
            if (eight) {
                // Swapping the two parts and negating one turns the offset by 90 degrees: (dx2,
                // dy2) becomes (dy2, -dx2). That gives the second diagonal without a further
                // rounding.
                v.insert(v.end(), {P(p, 2, x + dist, y), P(p, 2, x - dist, y), P(p, 2, x - dx2, y - dy2),
                                   P(p, 2, x + dx2, y + dy2), P(p, 2, x + dy2, y - dx2), P(p, 2, x - dy2, y + dx2)});
            }
            // This value stays when the style is none of 0 to 2, so the cases with 7 and -1 expect
            // an unchanged picture.
            int expected = p.at(2, x, y);
            int sum = 0;
            for (int s : v)
                sum += s;
            if (c.style == 0)
                expected = *std::min_element(v.begin(), v.end());
            else if (c.style == 1)
                expected = *std::max_element(v.begin(), v.end());
            else if (c.style == 2)
                expected = eight ? sum >> 3 : sum >> 1;
            ASSERT_EQ(run.at(2, x, y), expected) << x << "," << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, VisionStyles,
                         ::testing::Values(VisionCase{"DoubleVision", 0}, VisionCase{"DoubleVision", 1},
                                           VisionCase{"DoubleVision", 2}, VisionCase{"DoubleVision", 7},
                                           VisionCase{"OctaVision", 0}, VisionCase{"OctaVision", 1},
                                           VisionCase{"OctaVision", 2}, VisionCase{"OctaVision", -1}));

// The walk of the radial blur from its definition.
uint8_t ReferenceRadial(const TestPicture& p, int ch, int32_t x, int32_t y, int32_t strength, int32_t quality,
                        int32_t cx, int32_t cy)
{
    // The sign of the strength chooses between walking towards the centre and away from it; the
    // length of the walk depends on the size alone.
    int32_t t = 6 * strength;
    const bool in = t > 0;
    if (!in)
        t = -t;
    // A higher quality means shorter steps and more samples. Strength 30 and quality 7 give t =
    // 180, l = 14 and n = 13. The lower bound of 1 keeps strength 0 from dividing by zero. The
    // caller must pass a quality of at least 1.
    int32_t l = std::max(1, std::min(100 / quality, t));
    const int32_t n = t / l + 1;
    const uint32_t scale = 32768u / uint32_t(n);
    // Positions are in 256ths of a pixel. The extra shift, 10 / width in whole numbers, is 0 from
    // width 11 up but 1 for width 8 and 2 for width 4, which is why small pictures appear among
    // the cases.
    const int64_t ex = ((int64_t(cx - x) << (10 / p.width)) * l) >> 2;
    const int64_t ey = ((int64_t(cy - y) << (10 / p.height)) * l) >> 2;
    int64_t u = x * 256, w = y * 256;
    uint32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        // The step comes before the read, so the first sample is already one step away from the
        // pixel's start position.
        u += in ? ex : -ex;
        w += in ? ey : -ey;
        // Limiting the position to one pixel beyond each edge in 64 bits keeps the narrowing to
        // int32_t from overflowing; P then clamps it to the edge.
        sum += P(p, ch, int32_t(std::max<int64_t>(-1, std::min<int64_t>(u >> 8, p.width))),
                 int32_t(std::max<int64_t>(-1, std::min<int64_t>(w >> 8, p.height))));
    }
    // As scale x n is at most 32768, the result cannot exceed 255. Cutting the scale down may
    // darken it slightly.
    return static_cast<uint8_t>((scale * sum) >> 15);
}

// At the centre both steps are 0, so 13 reads hit the same white pixel. The weight 32768 / 13 is
// cut to 2520, which is why the result is 254 and not 255.
TEST(RadialBlurMode, TheCentrePixelAveragesItself)
{
    TestPicture p(30, 20, 255);
    auto mode = NewModeCore("RadialBlur");
    mode->Set(2146, 12, nullptr);
    mode->Set(2166, 7, nullptr);
    TestModeHost host(&p);
    ModeRun run(*mode, host, p, 12, 7, 12, 7);
    EXPECT_EQ(run.at(0, 12, 7), 254);   // (2520 x 13 x 255) >> 15
}

struct RadialCase {
    int32_t strength, quality, cx, cy, width, height;
};

void PrintTo(const RadialCase& c, std::ostream* os)
{
    *os << "strength " << c.strength << " quality " << c.quality << " centre " << c.cx << "," << c.cy;
}

class RadialMatchesItsDefinition : public ::testing::TestWithParam<RadialCase> {};

TEST_P(RadialMatchesItsDefinition, EverywhereOnThePicture)
{
    const RadialCase& c = GetParam();
    TestPicture p = TestPicture::Noise(c.width, c.height, 31);
    auto mode = NewModeCore("RadialBlur");
    mode->Set(2086, KtWord(c.strength), nullptr);
    mode->Set(2126, KtWord(c.quality), nullptr);
    mode->Set(2146, KtWord(c.cx), nullptr);
    mode->Set(2166, KtWord(c.cy), nullptr);
    TestModeHost host(&p);
    // The reference divides by the quality, so the 0 in the table is raised to 1 here, while the
    // mode gets the raw value and has to cope with it.
    const int32_t quality = ClampInt(c.quality, 1, 100);
    for (int32_t y = 0; y < c.height; ++y) {
        ModeRun run(*mode, host, p, 0, y, c.width - 1, y);
        for (int ch = 0; ch < 3; ++ch)
            for (int32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(run.at(ch, x, y), ReferenceRadial(p, ch, x, y, c.strength, quality, c.cx, c.cy))
                    << x << "," << y;
    }
}

// Strength 255 with quality 100 is the longest walk: t = 1530, l = 1, so 1531 samples with weight
// 21. The centre (40, -9) lies outside its 8 x 5 picture.
INSTANTIATE_TEST_SUITE_P(Cases, RadialMatchesItsDefinition,
                         ::testing::Values(RadialCase{30, 7, 15, 10, 31, 21}, RadialCase{-30, 7, 15, 10, 31, 21},
                                           RadialCase{0, 7, 3, 3, 12, 12}, RadialCase{255, 100, 0, 0, 16, 12},
                                           RadialCase{40, 0, 5, 5, 12, 12}, RadialCase{-255, 3, 40, -9, 8, 5},
                                           RadialCase{30, 7, 2, 1, 4, 3}));

// The centre is half the layer size, rounded down: 41 / 2 = 20 and 10 / 2 = 5. A value set with
// 2146 is read back through 2156. The button must replace the 3 set just before it with the bound
// centre.
TEST(RadialBlurMode, BindingCentresOnTheLayer)
{
    auto mode = NewModeCore("RadialBlur");
    ModeBinding binding;
    binding.layerWidth = 41;
    binding.layerHeight = 10;
    mode->Bind(binding);
    EXPECT_EQ(GetWord(*mode, 2156), 20u);
    EXPECT_EQ(GetWord(*mode, 2176), 5u);
    mode->Set(2146, 3, nullptr);
    mode->Set(2186, 0, nullptr);   // the centre button
    EXPECT_EQ(GetWord(*mode, 2156), 20u);
}

}  // namespace
