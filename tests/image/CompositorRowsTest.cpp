/*
 * Checks the row kernels that blend colours into separate red, green and blue byte planes, with
 * BlendByte as the one-pixel reference. The randomised tests fill rows from a fixed-seed
 * generator, keep a copy, because a kernel overwrites its output rows, work out the expected bytes
 * and compare whole planes. Small hand-made inputs pin exact bytes and rounding, and the last test
 * goes through all picture, colour and coverage bytes.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/CompositorRows.h"
#include "image/blend.h"

namespace {

// One row of pixels as three planes of equal length; the kernels get raw pointers and a single n
// for all of them.
struct Rows {
    std::vector<uint8_t> r, g, b;
    explicit Rows(size_t n, uint8_t fill = 0) : r(n, fill), g(n, fill), b(n, fill) {}
};

// Coverage made of runs, so that empty, full and mixed blocks all appear.
std::vector<uint8_t> RunCoverage(std::mt19937& rng, size_t n)
{
    std::vector<uint8_t> m(n);
    size_t i = 0;
    while (i < n) {
        // Runs are 1 to 40 pixels long and start anywhere, so a group of 16 may lie inside one run
        // or straddle several. The inner loop also stops at n, which cuts the last run short.
        size_t run = 1 + rng() % 40;
        int kind = rng() % 3;
        for (size_t k = 0; k < run && i < n; k++, i++)
            m[i] = kind == 0 ? 0 : kind == 1 ? 255 : uint8_t(rng());
    }
    return m;
}

Rows RandomRows(std::mt19937& rng, size_t n)
{
    Rows rows(n);
    for (size_t i = 0; i < n; i++) {
        rows.r[i] = uint8_t(rng());
        rows.g[i] = uint8_t(rng());
        rows.b[i] = uint8_t(rng());
    }
    return rows;
}

} // namespace

TEST(CompositorRows, PaintSpanMatchesScalarBlend)
{
    std::mt19937 rng(7);
    // Lengths sit on both sides of 4 and 16, and 33 and 257 are one more than a multiple of 16, so
    // code working in groups must also finish the left-over pixels. Length 0 must be accepted.
    for (int32_t n : {0, 1, 3, 4, 5, 15, 16, 17, 33, 100, 257}) {
        for (int trial = 0; trial < 20; trial++) {
            Rows out = RandomRows(rng, size_t(n));
            Rows expected = out;
            std::vector<uint8_t> m = RunCoverage(rng, size_t(n));
            uint8_t colour[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            for (int32_t i = 0; i < n; i++) {
                // Multiplying by 257 stretches coverage 0..255 to 0..65535, since 255 x 257 =
                // 65535.
                expected.r[i] = BlendByte(expected.r[i], colour[0], m[i] * 257);
                expected.g[i] = BlendByte(expected.g[i], colour[1], m[i] * 257);
                expected.b[i] = BlendByte(expected.b[i], colour[2], m[i] * 257);
            }
            CompositePaintSpan(out.r.data(), out.g.data(), out.b.data(), m.data(), n, colour[0],
                               colour[1], colour[2]);
            ASSERT_EQ(out.r, expected.r) << n;
            ASSERT_EQ(out.g, expected.g) << n;
            ASSERT_EQ(out.b, expected.b) << n;
        }
    }
}

// The first layer of a row blends straight from the committed picture: the
// output gets exactly what copying it first and blending in place gives,
// whatever the output held before, and the committed rows stay untouched.
TEST(CompositorRows, PaintSpanOverTheCommittedPictureMatchesCopyThenBlend)
{
    std::mt19937 rng(11);
    for (int32_t n : {1, 3, 15, 16, 17, 31, 48, 100, 257}) {
        for (int trial = 0; trial < 20; trial++) {
            const Rows committed = RandomRows(rng, size_t(n));
            // The output starts with unrelated random bytes, so reading them instead of the
            // committed rows would give a wrong result.
            Rows out = RandomRows(rng, size_t(n));
            Rows expected = committed;
            std::vector<uint8_t> m = RunCoverage(rng, size_t(n));
            uint8_t colour[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
            // The in-place kernel supplies the expected bytes, so this test leans on the one
            // above, which ties that kernel to BlendByte.
            CompositePaintSpan(expected.r.data(), expected.g.data(), expected.b.data(), m.data(), n, colour[0],
                               colour[1], colour[2]);
            const Rows before = committed;
            CompositePaintSpanOver(out.r.data(), out.g.data(), out.b.data(), committed.r.data(), committed.g.data(),
                                   committed.b.data(), m.data(), n, colour[0], colour[1], colour[2]);
            ASSERT_EQ(out.r, expected.r) << n;
            ASSERT_EQ(out.g, expected.g) << n;
            ASSERT_EQ(out.b, expected.b) << n;
            ASSERT_EQ(committed.r, before.r);
        }
    }
}

TEST(CompositorRows, CoverageSpanMatchesScalarBlend)
{
    std::mt19937 rng(11);
    struct Factors { bool neutral; uint32_t fR, fG, fB; };
    // With neutral set, the expected bytes use 257 whatever the factors say. The other sets differ
    // by channel, so swapped channels show up: at coverage 255, factor 128 gives 32640 of 65536,
    // about half, and factor 0 keeps the picture.
    const Factors factors[] = {{true, 257, 257, 257}, {false, 128, 257, 0}, {false, 257, 1, 64}};
    for (const Factors& f : factors)
        for (int32_t n : {1, 4, 16, 31, 64, 99}) {
            Rows out = RandomRows(rng, size_t(n)), res = RandomRows(rng, size_t(n));
            Rows expected = out;
            std::vector<uint8_t> m = RunCoverage(rng, size_t(n));
            for (int32_t i = 0; i < n; i++) {
                uint32_t fr = f.neutral ? 257 : f.fR, fg = f.neutral ? 257 : f.fG,
                         fb = f.neutral ? 257 : f.fB;
                expected.r[i] = BlendByte(expected.r[i], res.r[i], m[i] * fr);
                expected.g[i] = BlendByte(expected.g[i], res.g[i], m[i] * fg);
                expected.b[i] = BlendByte(expected.b[i], res.b[i], m[i] * fb);
            }
            BlendSpanByCoverage(out.r.data(), out.g.data(), out.b.data(), res.r.data(),
                                res.g.data(), res.b.data(), m.data(), n, f.neutral, f.fR, f.fG,
                                f.fB);
            ASSERT_EQ(out.r, expected.r);
            ASSERT_EQ(out.g, expected.g);
            ASSERT_EQ(out.b, expected.b);
        }
}

TEST(CompositorRows, KnownBytes)
{
    // Coverage 128 of white over black gives 128; full coverage gives the colour
    // exactly; coverage 0 leaves the picture.
    struct Case { uint8_t picture, colour, coverage, expected; };
    // In the last case the step is -100 x 128 x 257 / 65536, about -50.2, which goes down to -51
    // and gives 149. In the one before, 245 x 257 / 65536 is about 0.96 and goes down to 0.
    const Case cases[] = {{0, 255, 128, 128}, {37, 200, 255, 200}, {37, 200, 0, 37},
                          {255, 0, 1, 254}, {10, 255, 1, 10}, {200, 100, 128, 149}};   // the shift rounds towards minus infinity
    for (const Case& c : cases) {
        uint8_t r = c.picture, g = c.picture, b = c.picture;
        CompositePaintSpan(&r, &g, &b, &c.coverage, 1, c.colour, c.colour, c.colour);
        EXPECT_EQ(r, c.expected) << int(c.picture) << " " << int(c.colour) << " " << int(c.coverage);
        EXPECT_EQ(b, c.expected);
    }
}

TEST(CompositorRows, AlphaAndChannelCoverageKernels)
{
    uint8_t outR[2] = {0, 100}, outG[2] = {0, 100}, outB[2] = {0, 100};
    const uint8_t res[2] = {255, 0};
    const uint8_t cov[2] = {255, 128};
    const uint8_t alpha[2] = {128, 255};
    BlendSpanByCoverageAlpha8(outR, outG, outB, res, res, res, cov, alpha, 2, 257, 128, 0);
    // g = 255*128>>8 = 127, F = 127*257: 0 -> 127.
    EXPECT_EQ(outR[0], BlendByte(0, 255, 127 * 257));
    EXPECT_EQ(outG[0], BlendByte(0, 255, 127 * 128));
    EXPECT_EQ(outB[0], 0);
    // The second pixel moves down: (128 x 255) >> 8 is again 127, and -100 x 127 x 257 / 65536 is
    // about -49.8, so 100 becomes 50.
    EXPECT_EQ(outR[1], BlendByte(100, 0, ((128 * 255) >> 8) * 257));

    uint8_t r = 0, g = 0, b = 0;
    const uint8_t one = 255, cR = 255, cG = 0, cB = 128;
    BlendSpanByChannelCoverage(&r, &g, &b, &one, &one, &one, &cR, &cG, &cB, 1, 257, 257, 257);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 128);

    const uint8_t aR = 255, aG = 128, aB = 0, m = 255;
    r = g = b = 0;
    BlendSpanByCoverageAlpha24(&r, &g, &b, &one, &one, &one, &m, &aR, &aG, &aB, 1, 257, 257, 257);
    // Coverage is folded into the factor first, (255 x 257) >> 8 = 255, and then multiplied by the
    // channel's alpha. The bits lost on the way make full coverage and full alpha 65025, not
    // 65535, so 0 ends at 253.
    EXPECT_EQ(r, BlendByte(0, 255, 255 * ((255 * 257) >> 8)));
    EXPECT_EQ(g, BlendByte(0, 255, 128 * ((255 * 257) >> 8)));
    EXPECT_EQ(b, 0);
}

TEST(CompositorRows, AlphaLayerLeavesUncoveredPixels)
{
    uint8_t outR[3] = {10, 10, 10}, outG[3] = {20, 20, 20}, outB[3] = {30, 30, 30};
    const uint8_t colour[3] = {255, 255, 0};
    const uint8_t child[3] = {0, 255, 128};
    CompositeAlphaLayerSpan(outR, outG, outB, colour, colour, colour, child, nullptr, 3, 256);
    // Zero has to be a special case: the formula of the last check would add colour 255 at full
    // weight and clamp the pixel to 255.
    EXPECT_EQ(outR[0], 10);   // k 0: untouched
    EXPECT_EQ(outG[0], 20);
    // k 255: colour x 256 x 257 >> 16, clamped.
    EXPECT_EQ(outR[1], 255);
    // The child value weighs only the picture, by 255 - 128 = 127, while the colour goes in at
    // 256. Here (0 + 30 x 127 + 1) x 257 >> 16 gives 14.
    EXPECT_EQ(outB[2], uint8_t(((0 * 256 + 30 * (255 - 128) + 1) * 257) >> 16));
}

// The vector blocks against the scalar blend for every picture byte, result
// byte and coverage, with the neutral factor and several channel factors.
TEST(CompositorRows, VectorBlocksMatchEveryInput)
{
    // Coverage equals the index, so out[m] is the answer for coverage m and one call tests all 256
    // of them. The buffer same serves as both green and blue and is not compared.
    std::vector<uint8_t> coverage(256), res(256), out(256), same(256);
    for (int m = 0; m < 256; m++)
        coverage[size_t(m)] = uint8_t(m);
    const uint32_t factors[] = {1, 128, 255, 256, 257};
    // Differences are counted and checked once at the end, as there are 256 x 256 x 256 x 7 =
    // 117,440,512 comparisons.
    int64_t mismatches = 0;
    for (int c = 0; c < 256; c++)
        for (int r = 0; r < 256; r++) {
            std::fill(res.begin(), res.end(), uint8_t(r));
            std::fill(out.begin(), out.end(), uint8_t(c));
            std::fill(same.begin(), same.end(), uint8_t(c));
            uint8_t* o = out.data();
            BlendSpanByCoverage(o, same.data(), same.data(), res.data(), res.data(), res.data(),
                                coverage.data(), 256, true, 257, 257, 257);
            for (int m = 0; m < 256; m++)
                mismatches += out[size_t(m)] != BlendByte(uint8_t(c), uint8_t(r), uint32_t(m) * 257);
            std::fill(out.begin(), out.end(), uint8_t(c));
            CompositePaintSpan(o, same.data(), same.data(), coverage.data(), 256, uint8_t(r),
                               uint8_t(r), uint8_t(r));
            for (int m = 0; m < 256; m++)
                mismatches += out[size_t(m)] != BlendByte(uint8_t(c), uint8_t(r), uint32_t(m) * 257);
            for (uint32_t f : factors) {
                std::fill(out.begin(), out.end(), uint8_t(c));
                BlendSpanByCoverage(o, same.data(), same.data(), res.data(), res.data(),
                                    res.data(), coverage.data(), 256, false, f, f, f);
                for (int m = 0; m < 256; m++)
                    mismatches += out[size_t(m)] != BlendByte(uint8_t(c), uint8_t(r), uint32_t(m) * f);
            }
        }
    EXPECT_EQ(mismatches, 0);
}
