#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/PixelRows.h"
#include "image/blend.h"

TEST(PixelRows, SaturatingStampOperations)
{
    struct Case { void (*op)(uint8_t*, const uint8_t*, int32_t); uint8_t d, s, expected; };
    const Case cases[] = {
        {AddRow, 100, 200, 255}, {AddRow, 10, 20, 30}, {SubtractRow, 100, 200, 0},
        {SubtractRow, 200, 100, 100}, {MultiplyRow, 255, 128, 128}, {MultiplyRow, 128, 128, 64},
        {MultiplyRow, 0, 255, 0}, {MultiplyRow, 255, 255, 255},
    };
    for (const Case& c : cases) {
        uint8_t d = c.d;
        c.op(&d, &c.s, 1);
        EXPECT_EQ(d, c.expected) << int(c.d) << " " << int(c.s);
    }
}

TEST(PixelRows, MaskedAndOpacityBlends)
{
    uint8_t dst[3] = {0, 0, 100};
    const uint8_t src[3] = {255, 255, 0};
    const uint8_t mask[3] = {255, 0, 128};
    BlendRowMasked(dst, src, mask, 255, 3);
    // Full mask and strength give f = 65279, one short of the full factor.
    EXPECT_EQ(dst[0], 254);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], BlendByte(100, 0, (65535u * 128) >> 8));
    uint8_t d = 0;
    const uint8_t s = 255;
    BlendRowOpacity(&d, &s, 255, 1);
    EXPECT_EQ(d, 255);
    d = 0;
    BlendRowOpacity(&d, &s, 0, 1);
    EXPECT_EQ(d, 0);
}

// The smear brush's blend matches the pixel formula for every strength,
// mask and pair of bytes, at widths that end inside and outside a group of
// sixteen, one plane or several at once.
TEST(PixelRows, StrengthMaskedBlendMatchesThePixelFormula)
{
    for (const int32_t n : {0, 1, 7, 8, 15, 16, 17, 31, 33, 64}) {
        for (const uint32_t strength : {0u, 1u, 127u, 128u, 200u, 255u}) {
            std::vector<uint8_t> dst(size_t(n) + 1), src(size_t(n) + 1), mask(size_t(n) + 1);
            for (int32_t i = 0; i <= n; i++) {
                dst[size_t(i)] = uint8_t(i * 37 + strength);
                src[size_t(i)] = uint8_t(255 - i * 53);
                mask[size_t(i)] = uint8_t(i % 5 == 0 ? 255 : i * 29 + 3);
            }
            std::vector<uint8_t> expected = dst;
            for (int32_t i = 0; i < n; i++)
                expected[size_t(i)] = BlendByte(dst[size_t(i)], src[size_t(i)], ((strength * mask[size_t(i)]) >> 8) * 257);
            // Three planes at once: the same bytes in each, the other two
            // planes from the other rows' bytes.
            std::vector<uint8_t> second = src, third = dst;
            std::vector<uint8_t> secondExpected = second, thirdExpected = third;
            for (int32_t i = 0; i < n; i++) {
                const uint32_t f = ((strength * mask[size_t(i)]) >> 8) * 257;
                secondExpected[size_t(i)] = BlendByte(second[size_t(i)], dst[size_t(i)], f);
                thirdExpected[size_t(i)] = BlendByte(third[size_t(i)], src[size_t(i)], f);
            }
            uint8_t* const planes[3] = {second.data(), third.data(), nullptr};
            const std::vector<uint8_t> dstBefore = dst;
            const uint8_t* const from[3] = {dstBefore.data(), src.data(), nullptr};
            BlendRowsStrengthMasked(planes, from, 2, mask.data(), strength, n);
            EXPECT_EQ(second, secondExpected) << "n " << n << ", strength " << strength;
            EXPECT_EQ(third, thirdExpected) << "n " << n << ", strength " << strength;
            BlendRowStrengthMasked(dst.data(), src.data(), mask.data(), strength, n);
            EXPECT_EQ(dst, expected) << "n " << n << ", strength " << strength;
        }
    }
    // Every pair of bytes under every mask at full strength, sixteen at a time.
    for (uint32_t m = 0; m < 256; m++) {
        for (uint32_t c = 0; c < 256; c++) {
            uint8_t dst[256], src[256], mask[256], expected[256];
            for (uint32_t r = 0; r < 256; r++) {
                dst[r] = uint8_t(c);
                src[r] = uint8_t(r);
                mask[r] = uint8_t(m);
                expected[r] = BlendByte(uint8_t(c), uint8_t(r), ((255 * m) >> 8) * 257);
            }
            BlendRowStrengthMasked(dst, src, mask, 255, 256);
            ASSERT_EQ(std::memcmp(dst, expected, 256), 0) << "mask " << m << ", byte " << c;
        }
    }
}

TEST(PixelRows, DisplayPixelLayouts)
{
    const uint8_t r[2] = {0xff, 0x08}, g[2] = {0x80, 0x04}, b[2] = {0x10, 0xf8};
    uint8_t out[8];
    std::memset(out, 0xaa, sizeof out);
    PackScreenRowBits(r, g, b, out, 2, 32);
    const uint8_t expected32[8] = {0x10, 0x80, 0xff, 0xaa, 0xf8, 0x04, 0x08, 0xaa};
    EXPECT_EQ(std::memcmp(out, expected32, 8), 0);
    PackScreenRowBits(r, g, b, out, 2, 24);
    const uint8_t expected24[6] = {0x10, 0x80, 0xff, 0xf8, 0x04, 0x08};
    EXPECT_EQ(std::memcmp(out, expected24, 6), 0);
    PackScreenRowBits(r, g, b, out, 1, 16);
    uint16_t word;
    std::memcpy(&word, out, 2);
    EXPECT_EQ(word, uint16_t((0xff >> 3) << 11 | (0x80 >> 2) << 5 | (0x10 >> 3)));
}

TEST(PixelRows, ScaledRowsStepInTenBitFixedPoint)
{
    const uint8_t grey[4] = {1, 2, 3, 4};
    uint8_t out[3 * 8];
    ScaleGreyRowTo24(out, grey, 0, 7, 512);   // two output pixels per source pixel
    const uint8_t firsts[8] = {1, 1, 2, 2, 3, 3, 4, 4};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(out[3 * i], firsts[i]);
        EXPECT_EQ(out[3 * i + 2], firsts[i]);
    }
    uint8_t px[3 * 2];
    ScaleRowToScreenBits(grey, grey, grey, px, 0, 1, 2048, 24);   // every second source pixel
    EXPECT_EQ(px[0], 1);
    EXPECT_EQ(px[3], 3);
}

// The block-wise kernels against the pixel formula, over rows long enough
// for their wide paths and with tails of every length: each display pixel
// is the formula's, a 32-bit pixel keeps its fourth byte, and nothing is
// written past the row.
TEST(PixelRows, WideRowsMatchThePixelFormulaAtEveryZoom)
{
    const int32_t sourceWidth = 301;
    std::vector<uint8_t> r(sourceWidth), g(sourceWidth), b(sourceWidth);
    for (int32_t x = 0; x < sourceWidth; x++) {
        r[x] = uint8_t(x * 7 + 3);
        g[x] = uint8_t(x * 13 + 100);
        b[x] = uint8_t(255 - x * 5);
    }
    auto expected = [&](int bits, int32_t x, const uint8_t* old) -> std::vector<uint8_t> {
        if (bits == 16) {
            const uint16_t word = uint16_t((r[x] >> 3) << 11 | (g[x] >> 2) << 5 | (b[x] >> 3));
            return {uint8_t(word), uint8_t(word >> 8)};
        }
        if (bits == 24)
            return {b[x], g[x], r[x]};
        return {b[x], g[x], r[x], old[3]};
    };
    for (int bits : {16, 24, 32}) {
        const size_t pixelBytes = size_t(bits / 8);
        // Packed rows: 1 to 40 pixels from column 5.
        for (int32_t n = 1; n <= 40; n++) {
            std::vector<uint8_t> out(size_t(n + 2) * pixelBytes);
            for (size_t i = 0; i < out.size(); i++)
                out[i] = uint8_t(0x5a + i);
            const std::vector<uint8_t> before = out;
            PackScreenRowBits(&r[5], &g[5], &b[5], out.data(), n, bits);
            for (int32_t i = 0; i < n; i++)
                ASSERT_EQ(std::vector<uint8_t>(out.begin() + long(i * pixelBytes), out.begin() + long((i + 1) * pixelBytes)),
                          expected(bits, 5 + i, &before[i * pixelBytes]))
                    << bits << " bits, " << n << " pixels, pixel " << i;
            ASSERT_TRUE(std::equal(out.begin() + long(n * pixelBytes), out.end(), before.begin() + long(n * pixelBytes)));
        }
        // Zoomed rows through a column table, in and out, from any column.
        for (uint32_t step : {128u, 341u, 512u, 1000u, 1024u, 1500u, 3072u, 5120u}) {
            for (int32_t from : {0, 3, 17}) {
                const int32_t to = std::min<int32_t>(from + 70, int32_t((int64_t(sourceWidth) << 10) / step) - 1);
                const int32_t n = to - from + 1;
                std::vector<int32_t> columns(static_cast<size_t>(n));
                ScaleColumnTable(from, to, step, columns.data());
                std::vector<uint32_t> words(size_t(columns.back() - columns.front() + 1));
                std::vector<uint8_t> out(size_t(n + 1) * pixelBytes, 0xc3), formula = out;
                ScaleRowByColumnsBits(r.data(), g.data(), b.data(), out.data(), columns.data(), n, words.data(), bits);
                ScaleRowToScreenBits(r.data(), g.data(), b.data(), formula.data(), from, to, step, bits);
                ASSERT_EQ(out, formula) << bits << " bits, step " << step << ", from " << from;
                for (int32_t i = 0; i < n; i++)
                    ASSERT_EQ(columns[size_t(i)], int32_t((uint64_t(from + i) * step) >> 10));
                ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(pixelBytes)),
                          expected(bits, columns[0], formula.data()));
            }
        }
    }
}

// The whole-word kernels of the view's band: every pixel is blue, green,
// red and a zero byte, from any start against 16-byte lines (their wide
// stores begin only on one), at every tail length, zoomed in and out, and
// nothing is written past the row.
TEST(PixelRows, WholeWordRowsMatchThePixelFormulaFromAnyStart)
{
    const int32_t sourceWidth = 257;
    std::vector<uint8_t> r(sourceWidth), g(sourceWidth), b(sourceWidth);
    for (int32_t x = 0; x < sourceWidth; x++) {
        r[x] = uint8_t(x * 11 + 1);
        g[x] = uint8_t(x * 3 + 77);
        b[x] = uint8_t(200 - x * 9);
    }
    auto word = [&](int32_t x) { return uint32_t(b[x]) | uint32_t(g[x]) << 8 | uint32_t(r[x]) << 16; };
    auto check = [&](const std::vector<uint32_t>& out, size_t start, const std::vector<int32_t>& columns,
                     const char* what) {
        for (size_t i = 0; i < start; i++)
            ASSERT_EQ(out[i], 0xa5a5a5a5u) << what << ": written before the row";
        for (size_t i = 0; i < columns.size(); i++)
            ASSERT_EQ(out[start + i], word(columns[i])) << what << ", pixel " << i << " of " << columns.size();
        for (size_t i = start + columns.size(); i < out.size(); i++)
            ASSERT_EQ(out[i], 0xa5a5a5a5u) << what << ": written past the row";
    };
    for (size_t start = 0; start < 4; start++) {
        for (int32_t n = 1; n <= 45; n++) {
            std::vector<uint32_t> out(start + size_t(n) + 3, 0xa5a5a5a5u);
            PackScreenWords(&r[7], &g[7], &b[7], reinterpret_cast<uint8_t*>(out.data() + start), n);
            std::vector<int32_t> columns(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; i++)
                columns[size_t(i)] = 7 + i;
            check(out, start, columns, "packed");
        }
        for (uint32_t step : {200u, 512u, 1024u, 2100u, 3200u, 7000u}) {
            for (int32_t n : {1, 3, 4, 5, 17, 33}) {
                const int32_t from = 2, to = std::min<int32_t>(from + n - 1, int32_t((int64_t(sourceWidth) << 10) / step) - 1);
                std::vector<int32_t> columns(size_t(to - from + 1));
                ScaleColumnTable(from, to, step, columns.data());
                std::vector<uint32_t> words(size_t(columns.back() - columns.front() + 1));
                std::vector<uint32_t> out(start + columns.size() + 3, 0xa5a5a5a5u);
                ScaleRowByColumnsWords(r.data(), g.data(), b.data(), reinterpret_cast<uint8_t*>(out.data() + start),
                                       columns.data(), int32_t(columns.size()), words.data());
                check(out, start, columns, "zoomed");
            }
        }
    }
}

// Zoomed well out, four 32-bit pixels at a time are picked by a byte
// shuffle from 16 source bytes. At odd widths and the zooms round a third
// and a half, from any start against 16-byte lines and with or without the
// next rows named, every pixel is the one the gathering path writes, which
// is the pixel formula; no byte before or past the row is written, and
// the source rows (exactly as wide as the image) are never read past.
TEST(PixelRows, ShuffledRowsMatchTheGatheredOnesAtOddZooms)
{
    for (const int32_t width : {257, 401, 1001}) {
        std::vector<uint8_t> r(static_cast<size_t>(width)), g(static_cast<size_t>(width)), b(static_cast<size_t>(width));
        std::vector<uint8_t> r2(size_t(width), 1), g2(size_t(width), 2), b2(size_t(width), 3);
        for (int32_t x = 0; x < width; x++) {
            r[size_t(x)] = uint8_t(x * 11 + 1);
            g[size_t(x)] = uint8_t(x * 3 + 77);
            b[size_t(x)] = uint8_t(200 - x * 9);
        }
        const uint8_t* const next[3] = {r2.data(), g2.data(), b2.data()};
        for (const int percent : {10, 19, 20, 25, 31, 32, 33, 45, 49}) {
            const int32_t shown = std::max(1, width * percent / 100);
            const uint32_t step = uint32_t(int64_t(width) * 1024 / shown);
            for (const int32_t from : {0, 1, 7}) {
                const int32_t to = shown - 1;
                if (from > to)
                    continue;
                const int32_t n = to - from + 1;
                std::vector<int32_t> columns(static_cast<size_t>(n));
                ScaleColumnTable(from, to, step, columns.data());
                ASSERT_TRUE(ColumnsZoomedOut(columns.data(), n)) << percent << " %";
                std::vector<uint8_t> shuffles(size_t(n) * ColumnShuffleBytes);
                ColumnShuffles(columns.data(), n, width, shuffles.data());
                int picked = 0;
                for (int32_t i = 0; i < n; i++)
                    picked += shuffles[size_t(i) * ColumnShuffleBytes] == 0;
                // A third picks nearly every group; a tenth picks none.
                if (percent >= 25 && n >= 64) {
                    EXPECT_GT(picked, n / 2) << width << " at " << percent << " %";
                } else if (percent <= 10) {
                    EXPECT_EQ(picked, 0) << width << " at " << percent << " %";
                }
                for (size_t start = 0; start < 4; start++)
                    for (const bool withNext : {false, true}) {
                        std::vector<uint32_t> shuffled(start + size_t(n) + 3, 0xa5a5a5a5u), gathered = shuffled;
                        ScaleRowByColumnsWords(r.data(), g.data(), b.data(),
                                               reinterpret_cast<uint8_t*>(shuffled.data() + start), columns.data(), n,
                                               nullptr, shuffles.data(), withNext ? next : nullptr);
                        ScaleRowByColumnsWords(r.data(), g.data(), b.data(),
                                               reinterpret_cast<uint8_t*>(gathered.data() + start), columns.data(), n,
                                               nullptr);
                        ASSERT_EQ(shuffled, gathered) << width << " at " << percent << " % from " << from
                                                      << ", start " << start;
                        for (int32_t i = 0; i < n; i++) {
                            const int32_t x = int32_t((uint64_t(from + i) * step) >> 10);
                            ASSERT_EQ(shuffled[start + size_t(i)],
                                      uint32_t(b[size_t(x)]) | uint32_t(g[size_t(x)]) << 8 | uint32_t(r[size_t(x)]) << 16)
                                << width << " at " << percent << " %, pixel " << i;
                        }
                    }
            }
        }
    }
}
