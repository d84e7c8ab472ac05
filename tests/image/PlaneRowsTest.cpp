/*
 * Checks how image planes are laid out in memory and which sizes are accepted. A plane is one
 * block, a table of row pointers with the pixel rows behind it, so one free call releases
 * everything.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "image/PlaneRows.h"

TEST(PlaneRows, StrideIsWidthInBytesRaisedToFour)
{
    struct Case { int64_t width; int depth; size_t stride; };
    // Five pixels of 24 bits take 15 bytes and are raised to 16; five of 8 bits are raised to 8.
    const Case cases[] = {{5, 8, 8}, {4, 8, 4}, {5, 24, 16}, {1, 8, 4}, {1, 24, 4}, {32767, 8, 32768}};
    for (const Case& c : cases)
        EXPECT_EQ(PlaneStride(c.width, c.depth), c.stride) << c.width << "x" << c.depth;
}

TEST(PlaneRows, OneZeroedBlockWithEvenlySpacedRows)
{
    PlaneRows plane = AllocPlaneRows(5, 3, 8);
    ASSERT_NE(plane, nullptr);
    // The rows follow the table directly.
    EXPECT_EQ(plane[0], reinterpret_cast<uint8_t*>(plane) + 3 * sizeof(uint8_t*));
    for (int y = 0; y < 3; y++) {
        EXPECT_EQ(plane[y], plane[0] + y * 8);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(plane[y]) % 4, 0u);
        // Whole words up to the stride, and the spare bytes after the last row, are ours.
        for (int x = 0; x < 8; x++)
            EXPECT_EQ(plane[y][x], 0);
    }
    // Past the last row's 8-byte stride another 32 zeroed bytes belong to the block, so code that
    // reads in wide groups may run over the end by that much.
    for (int x = 0; x < 32; x++)
        EXPECT_EQ(plane[2][8 + x], 0);
    FreePlaneRows(plane);
}

TEST(PlaneRows, SizesOutsideTheLimitsAreRefused)
{
    struct Case { int64_t width, rows; };
    const Case cases[] = {{0, 1}, {1, 0}, {-1, 5}, {32768, 1}, {1, 32770}, {int64_t(1) << 40, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(AllocPlaneRows(c.width, c.rows, 8), nullptr) << c.width << "x" << c.rows;
    // Freeing null must do nothing, so a refused allocation needs no special case.
    FreePlaneRows(nullptr);
}

TEST(PlaneRows, ImageSizeLimits)
{
    EXPECT_TRUE(ImageSizeAllowed(1, 1));
    EXPECT_TRUE(ImageSizeAllowed(32767, 8192));
    // 16384 x 16384 is exactly 2^28 pixels, so the limit itself is still allowed.
    EXPECT_TRUE(ImageSizeAllowed(16384, 16384));
    EXPECT_FALSE(ImageSizeAllowed(32767, 32767));   // over 2^28 pixels
    EXPECT_FALSE(ImageSizeAllowed(0, 10));
    EXPECT_FALSE(ImageSizeAllowed(10, 32768));
    // The product is 2^32, which is 0 in 32 bits and would look small.
    EXPECT_FALSE(ImageSizeAllowed(65536, 65536));   // would wrap a 32-bit product
}
