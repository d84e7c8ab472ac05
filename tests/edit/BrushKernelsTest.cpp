/*
 * Checks the arithmetic under the brushes on plain byte planes, with no document or action
 * involved. The tests cover the round brush plane, the strength of a dab from pressure, the random
 * offsets, the points along lines and curves, and finally the stamping of a brush plane into a
 * coverage plane. Expected bytes are worked out with the integer rounding the kernels use, so a
 * change of rounding shows up here. Random input comes from fixed seeds, which makes each run the
 * same.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "PlaneFixture.h"
#include "edit/media/BrushKernels.h"

namespace {

// Gives the kernels a view on the rows of p without copying them, so their output can be read back
// through p. The view must not outlive p.
BytePlane Bytes(TestPlane& p)
{
    return BytePlane{p.pointers.data(), p.width, p.height};
}

TEST(RoundBrush, SmallSizes)
{
    TestPlane four(4, 4);
    ASSERT_EQ(MakeRoundBrushPlane(Bytes(four)), 1);
    // A brush of width 4 keeps its outer ring at 0, so only the middle 2 x 2 pixels paint. Widths
    // 1 and 2 have no such ring and are full all over.
    EXPECT_EQ(four.rows[0], (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(four.rows[1], (std::vector<uint8_t>{0, 255, 255, 0}));
    EXPECT_EQ(four.rows[2], (std::vector<uint8_t>{0, 255, 255, 0}));
    EXPECT_EQ(four.rows[3], (std::vector<uint8_t>{0, 0, 0, 0}));

    TestPlane one(1, 1);
    ASSERT_EQ(MakeRoundBrushPlane(Bytes(one)), 1);
    EXPECT_EQ(one.at(0, 0), 255);

    TestPlane two(2, 2);
    ASSERT_EQ(MakeRoundBrushPlane(Bytes(two)), 1);
    EXPECT_EQ(two.CountAbove(254), 4);

    TestPlane none(0, 0);
    // An empty plane is refused with 0, and its null row pointer shows that no row is needed for
    // that answer.
    EXPECT_EQ(MakeRoundBrushPlane(BytePlane{nullptr, 0, 0}), 0);
}

TEST(RoundBrush, FalloffIsSymmetricAndPeaksAtTheCentre)
{
    TestPlane brush(70, 70);
    ASSERT_EQ(MakeRoundBrushPlane(Bytes(brush)), 1);
    EXPECT_EQ(brush.at(35, 35), 255);
    EXPECT_EQ(brush.at(0, 0), 0);
    for (int32_t y = 0; y < 70; y++)
        for (int32_t x = 0; x < 70; x++) {
            ASSERT_EQ(brush.at(x, y), brush.at(69 - x, y));
            ASSERT_EQ(brush.at(x, y), brush.at(x, 69 - y));
        }
    // (n^2 - d) x 255 / n^2 with n = 35, d = 10^2 at ten pixels from the centre.
    EXPECT_EQ(brush.at(25, 35), (1225 - 100) * 255 / 1225);
}

TEST(DabStrength, PressureWordTable)
{
    struct Case {
        int32_t pressure, qualifier;
        bool withWord;
        uint32_t word;
        int32_t expected;
    };
    // For adding, the word's top byte counts as signed: strength = pressure x (byte + 88) / 255,
    // held to 0..255. Byte 0 gives 200 x 88 / 255 = 69, and 0xa8 is -88, which gives 0. The low
    // bytes have no effect, as word 255 shows. Without a word the pressure is merely clamped.
    const Case cases[] = {
        {20, 1, false, 0, 20},
        {200, 1, true, 255, 200 * 88 / 255},           // top byte 0
        {200, 1, true, 0xa8000000u, 0},                // top byte -88
        {200, 1, true, 0x80000000u, 0},                // top byte -128
        {200, 1, true, 0x7f000000u, 255},              // 200 x 215 / 255 = 168? no: capped below
        {200, 2, true, 0x00000000u, 200},              // subtracting ignores the word
        {-5, 1, false, 0, 0},
        {900, 1, false, 0, 255},
    };
    for (const Case& c : cases) {
        const uint32_t word = c.word;
        int32_t expected = c.expected;
        if (c.word == 0x7f000000u)
            expected = 200 * (127 + 88) / 255;
        EXPECT_EQ(DabStrength(c.pressure, c.qualifier, c.withWord ? &word : nullptr), expected)
            << c.pressure << " " << c.word;
    }
}

TEST(Scatter, RangesAndOffsets)
{
    // A range of 1 leaves 0 as the one possible offset. The three results fit 2 x 70 divided by
    // the second argument and held to at least 1: 140 / 20 = 7. Jitter is a percentage of the
    // size: 50% of 70 is 35.
    EXPECT_EQ(ScatterRange(70, 255), 1);    // no scatter
    EXPECT_EQ(ScatterRange(70, 20), 7);
    EXPECT_EQ(ScatterRange(70, 0), 140);
    EXPECT_EQ(JitterRange(0, 70), 1);
    EXPECT_EQ(JitterRange(50, 70), 35);
    // A range of 7 is centred on zero, -3 to 3. The fixed seed decides whether 2000 draws meet all
    // seven values, so the test cannot fail by chance.
    std::set<int32_t> offsets;
    BrushRandom random;
    random.Reseed(42);
    for (int i = 0; i < 2000; i++)
        offsets.insert(OffsetInRange(random.Next(), 7));
    EXPECT_EQ(offsets, (std::set<int32_t>{-3, -2, -1, 0, 1, 2, 3}));
    EXPECT_EQ(OffsetInRange(12345, 1), 0);
}

TEST(Scatter, SameSeedSameDraws)
{
    BrushRandom a, b;
    a.Reseed(7);
    b.Reseed(7);
    std::vector<uint32_t> first, second;
    for (int i = 0; i < 16; i++) {
        first.push_back(a.Next());
        second.push_back(b.Next());
    }
    EXPECT_EQ(first, second);
    b.Reseed(8);
    EXPECT_NE(first[0], b.Next());
    // Reseeding after 16 draws has to start the sequence over, with nothing left from the earlier
    // state.
    a.Reseed(7);
    EXPECT_EQ(a.Next(), first[0]);
}

TEST(LineDabs, StepAndMinorAxis)
{
    std::vector<DabPoint> dabs;
    // LineStep(70) is 2, so a line of 100 pixels gets 50 dabs, at 0, 2, 4 and so on.
    LineDabs(0, 0, 100, 0, LineStep(70), dabs);
    ASSERT_EQ(dabs.size(), 50u);
    for (size_t i = 0; i < dabs.size(); i++)
        EXPECT_EQ(dabs[i].x, int32_t(2 * i));
    EXPECT_EQ(dabs.back().x, 98);   // no dab on the end point

    dabs.clear();
    // The line covers 10 pixels in y and 3 in x, so y takes one step per dab and x follows in
    // 32nds of a pixel, starting from 5 x 32 = 160.
    LineDabs(5, 10, 2, 0, 1, dabs);    // along y, downwards to up, minor in 5-bit steps
    ASSERT_EQ(dabs.size(), 10u);
    EXPECT_EQ(dabs[0].x, 5);
    EXPECT_EQ(dabs[0].y, 10);
    EXPECT_EQ(dabs[9].y, 1);
    // increment = -3 x 32 / 10 = -9: after 9 steps 160 - 81 = 79 -> 2
    EXPECT_EQ(dabs[9].x, 2);

    dabs.clear();
    LineDabs(3, 3, 3, 3, 1, dabs);
    EXPECT_TRUE(dabs.empty());
    EXPECT_EQ(LineStep(0), 1);
    EXPECT_EQ(LineStep(48), 2);
}

TEST(CurvePoints, PassesThroughTheMiddlePointAndEndsAtTheLast)
{
    std::vector<DabPoint> points;
    CurvePoints({0, 0}, {50, 40}, {100, 0}, points);
    // 21 points make 20 steps, which puts the middle point at index 10. It may be a pixel off
    // through rounding; both ends must be exact.
    ASSERT_EQ(points.size(), 21u);
    EXPECT_EQ(points[0].x, 0);
    EXPECT_EQ(points[0].y, 0);
    EXPECT_NEAR(points[10].x, 50, 1);
    EXPECT_NEAR(points[10].y, 40, 1);
    EXPECT_EQ(points[20].x, 100);
    EXPECT_EQ(points[20].y, 0);
}

TEST(StampCoverage, AddsSubtractsAndClips)
{
    TestPlane brush(4, 4, 200);
    TestPlane plane(6, 6, 250);
    DabRect changed{};
    // At (-3, -1) just the brush's column 3 and rows 1 to 3 fall on the plane, landing in column
    // 0, rows 0 to 2. The changed rectangle includes its last row and column. The dab adds 255 x
    // 200 >> 8 = 199, and 250 + 199 is held at 255.
    ASSERT_TRUE(StampCoverage(Bytes(plane), Bytes(brush), -3, -1, 255, true, &changed));
    EXPECT_EQ(changed.x1, 0);
    EXPECT_EQ(changed.y1, 0);
    EXPECT_EQ(changed.x2, 0);
    EXPECT_EQ(changed.y2, 2);
    EXPECT_EQ(plane.at(0, 0), 255);
    EXPECT_EQ(plane.at(1, 0), 250);
    EXPECT_EQ(plane.at(0, 3), 250);

    // Subtracting: max(0, c - (s x b >> 8)).
    ASSERT_TRUE(StampCoverage(Bytes(plane), Bytes(brush), 2, 2, 20, false, nullptr));
    EXPECT_EQ(plane.at(2, 2), 250 - (20 * 200 >> 8));
    TestPlane low(2, 2, 5);
    ASSERT_TRUE(StampCoverage(Bytes(low), Bytes(brush), 0, 0, 255, false, nullptr));
    EXPECT_EQ(low.at(1, 1), 0);

    // A 70 x 70 default brush at pressure 20 adds at most 19 per dab.
    TestPlane round(70, 70);
    MakeRoundBrushPlane(Bytes(round));
    TestPlane layer(80, 80);
    ASSERT_TRUE(StampCoverage(Bytes(layer), Bytes(round), 5, 5, 20, true, nullptr));
    // The brush centre (35, 35) lands on (40, 40): 20 x 255 >> 8 = 19. Since the shift divides by
    // 256, even full strength on a full brush adds 254 and not 255.
    EXPECT_EQ(layer.at(40, 40), 19);
    EXPECT_EQ(layer.CountAbove(19), 0);
}

TEST(StampCoverage, EveryWidthMatchesTheByteFormula)
{
    // Widths past a vector pass and its tail, every strength class, brush and
    // coverage bytes from a fixed generator.
    BrushRandom random;
    random.Reseed(5);
    // Strengths 0 and 1 must leave the plane as it is, since 1 x 255 >> 8 is still 0.
    for (int32_t width = 1; width <= 40; width++)
        for (int32_t strength : {0, 1, 20, 128, 254, 255}) {
            for (bool add : {true, false}) {
                TestPlane brush(width, 1), plane(width, 1);
                for (int32_t x = 0; x < width; x++) {
                    brush.rows[0][size_t(x)] = uint8_t(random.Next());
                    plane.rows[0][size_t(x)] = uint8_t(random.Next());
                }
                // Stamping works in place, so the old bytes are copied first for the reference
                // formula.
                const std::vector<uint8_t> before = plane.rows[0];
                StampCoverage(Bytes(plane), Bytes(brush), 0, 0, strength, add, nullptr);
                for (int32_t x = 0; x < width; x++) {
                    const int32_t v = (strength * brush.at(x, 0)) >> 8;
                    const int32_t c = add ? std::min(255, before[size_t(x)] + v) : std::max(0, before[size_t(x)] - v);
                    ASSERT_EQ(plane.at(x, 0), c) << "width " << width << " strength " << strength << " x " << x;
                }
            }
        }
}

TEST(StampCoverage, NothingWhenWhollyOutside)
{
    TestPlane brush(4, 4, 200);
    TestPlane plane(6, 6);
    // The first four positions miss the plane by exactly one pixel: at x = -4 the brush ends in
    // column -1, at x = 6 it begins just past column 5. The extreme ones would overflow a 32-bit
    // sum of position and brush width.
    for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{-4, 0}, {6, 0}, {0, -4}, {0, 6},
                                                                 {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}})
        EXPECT_FALSE(StampCoverage(Bytes(plane), Bytes(brush), x, y, 255, true, nullptr)) << x << "," << y;
    EXPECT_EQ(plane.CountAbove(0), 0);
}

} // namespace
