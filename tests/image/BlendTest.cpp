#include <gtest/gtest.h>

#include <cstdint>

#include "image/blend.h"

namespace {

// Reference written with exact integer floor division instead of a shift.
int FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        q--;
    return int(q);
}

} // namespace

// Every (picture, result, coverage) triple the compositor can meet.
TEST(Blend, EveryCoverageMatchesFloorReference)
{
    int64_t mismatches = 0;
    for (int c = 0; c < 256; c++)
        for (int r = 0; r < 256; r++)
            for (int m = 0; m < 256; m++) {
                int expected = (c + FloorDiv(int64_t(r - c) * (m * 257) + 257, 65536)) & 0xff;
                if (BlendByte(uint8_t(c), uint8_t(r), CoverageFactor(m)) != expected)
                    mismatches++;
            }
    EXPECT_EQ(mismatches, 0);
}

// Every difference and every 16-bit factor: the result never leaves the
// interval between the two bytes, so the 8-bit sum never wraps.
TEST(Blend, EveryFactorStaysBetweenEnds)
{
    int64_t outside = 0, wrongShift = 0;
    for (int d = -255; d <= 255; d++) {
        int c = d < 0 ? 255 : 0;
        int r = c + d;
        for (uint32_t f = 0; f < 65536; f++) {
            int v = BlendByte(uint8_t(c), uint8_t(r), f);
            if (v < std::min(c, r) || v > std::max(c, r))
                outside++;
            if (v != c + FloorDiv(int64_t(d) * f + 257, 65536))
                wrongShift++;
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(wrongShift, 0);
}

TEST(Blend, EndsOfTheFactorRange)
{
    struct Case { uint8_t c, r; uint32_t f; uint8_t expected; };
    const Case cases[] = {
        {0, 255, 65535, 255}, {255, 0, 65535, 0}, {17, 200, 0, 17},
        {0, 255, 128 * 257, 128}, {255, 0, 128 * 257, 127},
    };
    for (const Case& k : cases)
        EXPECT_EQ(BlendByte(k.c, k.r, k.f), k.expected) << int(k.c) << " " << int(k.r) << " " << k.f;
}

TEST(Blend, MulDiv255EveryPair)
{
    int mismatches = 0;
    for (uint32_t d = 0; d < 256; d++)
        for (uint32_t s = 0; s < 256; s++)
            if (MulDiv255(d, s) != d * s / 255)
                mismatches++;
    EXPECT_EQ(mismatches, 0);
}

TEST(Blend, LevelAndChannelFactorsEveryInput)
{
    for (uint32_t s = 0; s <= 256; s++) {
        EXPECT_EQ(LevelFactor(s), (s * 257) % 65536);
        for (uint32_t o = 0; o <= 256; o++)
            ASSERT_EQ(ChannelFactor(s, o), (s * o / 255) % 65536);
    }
    // Full strength at full opacity reaches the full coverage factor.
    EXPECT_EQ(255 * ChannelFactor(256, 256), 65535u);
}
