#include <gtest/gtest.h>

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
