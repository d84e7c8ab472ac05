// The rotation kernels against their rules written out the plain way, one
// new pixel at a time, for angles in every quadrant and odd sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <vector>

#include "edit/actions/TransformAction.h"

namespace {

using Grid = std::vector<std::vector<uint8_t>>;

// Goes backwards from each new pixel to the old one it shows, turning about (w / 2, h / 2). The
// factors s and k are scaled by 1024: with s = 1024 and k = 0 the source is simply (j + xOff, i +
// yOff). Pixels whose source lies outside keep the 7 they started with.
Grid ReferenceNearest(const Grid& src, const RotationGeometry& g)
{
    const int64_t w = int64_t(src[0].size()), h = int64_t(src.size());
    Grid out(size_t(g.newHeight), std::vector<uint8_t>(size_t(g.newWidth), 7));
    for (int64_t i = 0; i < g.newHeight; i++)
        for (int64_t j = 0; j < g.newWidth; j++) {
            const int64_t dy = i + g.yOff - h / 2, dx = j + g.xOff - w / 2;
            const int64_t srcY = h / 2 + ((g.s * dy + g.k * dx) >> 10);
            const int64_t srcX = w / 2 + ((g.s * dx - g.k * dy) >> 10);
            if (srcX >= 0 && srcX < w && srcY >= 0 && srcY < h)
                out[size_t(i)][size_t(j)] = src[size_t(srcY)][size_t(srcX)];
        }
    return out;
}

// Averages sixteen samples, four by four inside each new pixel, with positions counted in quarter
// pixels.
Grid ReferenceSmooth(const Grid& src, const RotationGeometry& g)
{
    const int64_t w = int64_t(src[0].size()), h = int64_t(src.size());
    // The turning point relative to the offset, in quarter pixels: 4 * (w / 2 - xOff) without
    // losing the half. A width of 17 with offset 0 gives 34, or 8.5 pixels, where the nearest rule
    // uses 8.
    const int64_t gg = 2 * w - 4 * int64_t(g.xOff), hh = 2 * h - 4 * int64_t(g.yOff);
    Grid out(size_t(g.newHeight), std::vector<uint8_t>(size_t(g.newWidth), 0));
    for (int64_t i = 0; i < g.newHeight; i++)
        for (int64_t j = 0; j < g.newWidth; j++) {
            int64_t sum = 0;
            for (int64_t s = 0; s < 4; s++)
                for (int64_t t = 0; t < 4; t++) {
                    const int64_t l = 4 * i - hh + s, p = 4 * j - gg + t;
                    // The two roundings differ and must stay in this order: the shift rounds down,
                    // while the division by 4 rounds towards zero, so -3 / 4 is 0 and not -1.
                    const int64_t srcX = g.xOff + (gg + ((g.s * p - g.k * l) >> 10)) / 4;
                    const int64_t srcY = g.yOff + (((g.s * l + g.k * p) >> 10) + hh) / 4;
                    if (srcX >= 0 && srcX < w && srcY >= 0 && srcY < h)
                        sum += src[size_t(srcY)][size_t(srcX)];
                }
            // Samples outside add nothing but still count among the sixteen, so edges fade: four
            // samples of 200 give 800 >> 4 = 50.
            out[size_t(i)][size_t(j)] = uint8_t(sum >> 4);
        }
    return out;
}

TEST(RotateKernels, BothKernelsGiveWhatTheRulesSayInEveryQuadrant)
{
    // The fixed seed makes every run test the same pictures.
    std::mt19937 random(5);
    for (auto [w, h] : {std::pair{17, 11}, {8, 8}, {1, 5}, {30, 3}})
        for (int32_t angle : {100, 3000, 4500, 9000, 13500, 20000, 27000, 33333, 35999}) {
            Grid src(size_t(h), std::vector<uint8_t>(size_t(w), 0));
            for (auto& row : src)
                for (auto& v : row)
                    v = uint8_t(random());
            // Rows apart, and rows at one stride in one block as documents
            // keep them (read by offset).
            std::vector<const uint8_t*> apart, strided;
            // Three spare bytes of 0x55 part the rows, so a read past a row's end finds filler and
            // not the next row's pixels.
            const size_t stride = size_t(w) + 3;
            std::vector<uint8_t> block(stride * size_t(h), 0x55);
            for (int32_t y = 0; y < h; y++) {
                apart.push_back(src[size_t(y)].data());
                std::copy(src[size_t(y)].begin(), src[size_t(y)].end(), block.begin() + ptrdiff_t(y * stride));
                strided.push_back(block.data() + y * stride);
            }
            for (const auto* layout : {&apart, &strided}) {
                const std::vector<const uint8_t*>& from = *layout;
                for (bool smooth : {false, true}) {
                    // The kernel and the reference share this geometry, so the comparison tests
                    // the kernels and not ComputeRotation.
                    const RotationGeometry g = ComputeRotation(w, h, angle, smooth ? 1 : 0);
                    // The background matches the reference, 7 for nearest and 0 for smooth. The
                    // extra byte at the end of each row is a guard.
                    Grid out(size_t(g.newHeight), std::vector<uint8_t>(size_t(g.newWidth) + 1, smooth ? 0 : 7));
                    std::vector<uint8_t*> to;
                    for (auto& row : out) {
                        row.back() = 0xee;
                        to.push_back(row.data());
                    }
                    const int done = smooth ? RotatePlaneSmooth(to.data(), from.data(), w, h, g.newWidth, g.newHeight,
                                                                g.xOff, g.yOff, g.s, g.k, nullptr)
                                            : RotatePlaneNearest(to.data(), from.data(), w, h, g.newWidth, g.newHeight,
                                                                 g.xOff, g.yOff, g.s, g.k, nullptr);
                    ASSERT_EQ(done, 1);
                    for (auto& row : out) {
                        ASSERT_EQ(row.back(), 0xee) << "written past the row";
                        // The guard is removed once checked, since the reference rows do not have
                        // one and the grids are compared whole.
                        row.pop_back();
                    }
                    EXPECT_EQ(out, smooth ? ReferenceSmooth(src, g) : ReferenceNearest(src, g))
                        << w << "x" << h << " by " << angle << (smooth ? " smooth" : " nearest")
                        << (layout == &strided ? ", rows at one stride" : ", rows apart");
                }
            }
        }
}

} // namespace
