// The fast resampling kernels against the rules written out the plain way
// (one output value at a time, straight from the formulas), on noise planes
// of sizes that take every kernel of the smooth family.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "image/Resample.h"

namespace {

using Grid = std::vector<std::vector<uint8_t>>;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same plane on every
// run and platform.
Grid Noise(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 random(seed);
    Grid g(size_t(h), std::vector<uint8_t>(size_t(w), 0));
    for (auto& row : g)
        for (auto& v : row)
            v = uint8_t(random());
    return g;
}

// Interpolation of an enlarged (or kept) axis: source index and weight.
void Tap(int64_t k, int64_t s, int64_t n, int64_t& i, int64_t& f)
{
    // The position is counted in 64ths of a source pixel, less half a pixel, and held at 0 on the
    // left. Enlarging 2 to 4 gives 0, 0, 32 and 64: the first pixel twice, the midpoint, then the
    // second pixel.
    const int64_t p = std::max<int64_t>(k * s * 64 / n - 32, 0);
    i = p >> 6;
    f = p & 63;
}
uint8_t Interp(const std::vector<uint8_t>& line, int64_t k, int64_t n)
{
    const int64_t s = int64_t(line.size());
    int64_t i, f;
    Tap(k, s, n, i, f);
    // The last source pixel has no right neighbour and is blended with itself, which keeps its
    // value.
    const int64_t next = i + 1 < s ? i + 1 : i;
    return uint8_t((line[size_t(i)] * (64 - f) + line[size_t(next)] * f) >> 6);
}
int64_t Bin(int64_t k, int64_t s, int64_t n)
{
    // The 15/16 offset moves the bin borders, and the result can reach n, which no output pixel
    // collects. For 4 to 2 the offset is 3 and the indices give 3/4, 5/4, 7/4 and 9/4, so bins 0,
    // 1, 1 and 2; the last source pixel is left out.
    return (k * n + s * 15 / 16) / s;
}

Grid ReferenceSmooth(const Grid& src, int32_t nw, int32_t nh)
{
    const int64_t sw = int64_t(src[0].size()), sh = int64_t(src.size());
    Grid out(size_t(nh), std::vector<uint8_t>(size_t(nw), 0));
    // A kept axis counts as enlarged, so equal sizes still go through interpolation.
    const bool shrinkCols = nw < sw, shrinkRows = nh < sh;
    if (!shrinkCols && !shrinkRows) {
        // Finds the pixel c under the output index, the nearer neighbour nb and its weight w in
        // 256ths, at most 128. For 2 to 4, index 2 gives c = 1 and f = 256 - 256 - 128 = -128, so
        // pixel 0 gets half the weight. At the borders the clamp makes nb the pixel itself.
        auto axis = [](int64_t j, int64_t s, int64_t n, int64_t& c, int64_t& nb, int64_t& w) {
            c = j * s / n;
            const int64_t f = j * s * 256 / n - c * 256 - 128;
            nb = std::clamp<int64_t>(f < 0 ? c - 1 : c + 1, 0, s - 1);
            w = std::llabs(f);
        };
        for (int64_t y = 0; y < nh; y++)
            for (int64_t x = 0; x < nw; x++) {
                int64_t cx, nx, h, cy, ny, m;
                axis(x, sw, nw, cx, nx, h);
                axis(y, sh, nh, cy, ny, m);
                // L takes what the three truncated products leave, so the weights add up to 256.
                // Each term below is then truncated separately: four weights of 64 over 255, 255,
                // 0 and 0 give 63 + 63 = 126, not 127.
                const int64_t I = h * m >> 8, J = (256 - h) * m >> 8, K = (256 - m) * h >> 8, L = 256 - I - J - K;
                out[size_t(y)][size_t(x)] =
                    uint8_t((I * src[size_t(ny)][size_t(nx)] >> 8) + (J * src[size_t(ny)][size_t(cx)] >> 8) +
                            (K * src[size_t(cy)][size_t(nx)] >> 8) + (L * src[size_t(cy)][size_t(cx)] >> 8));
            }
    } else if (shrinkCols && !shrinkRows) {
        for (int64_t y = 0; y < nh; y++) {
            std::vector<uint8_t> column(size_t(sh), 0), row(size_t(sw), 0);
            // Every source column is interpolated down to this output row first and the result is
            // averaged across. Each step truncates, so swapping them could change the bytes.
            for (int64_t x = 0; x < sw; x++) {
                for (int64_t r = 0; r < sh; r++)
                    column[size_t(r)] = src[size_t(r)][size_t(x)];
                row[size_t(x)] = Interp(column, y, nh);
            }
            for (int64_t d = 0; d < nw; d++) {
                int64_t sum = 0, count = 0;
                for (int64_t x = 0; x < sw; x++)
                    if (Bin(x, sw, nw) == d)
                        sum += row[size_t(x)], count++;
                out[size_t(y)][size_t(d)] = count ? uint8_t(sum / count) : 0;
            }
        }
    } else if (!shrinkCols && shrinkRows) {
        for (int64_t d = 0; d < nh; d++)
            for (int64_t x = 0; x < nw; x++) {
                // Here the interpolation runs along each source row, and its truncated values are
                // what the bin sums.
                int64_t sum = 0, count = 0;
                for (int64_t r = 0; r < sh; r++)
                    if (Bin(r, sh, nh) == d)
                        sum += Interp(src[size_t(r)], x, nw), count++;
                out[size_t(d)][size_t(x)] = count ? uint8_t(sum / count) : 0;
            }
    } else {
        for (int64_t dy = 0; dy < nh; dy++)
            for (int64_t dx = 0; dx < nw; dx++) {
                int64_t sum = 0, rows = 0, cols = 0;
                for (int64_t r = 0; r < sh; r++)
                    if (Bin(r, sh, nh) == dy)
                        rows++;
                for (int64_t c = 0; c < sw; c++)
                    if (Bin(c, sw, nw) == dx)
                        cols++;
                for (int64_t r = 0; r < sh; r++)
                    for (int64_t c = 0; c < sw; c++)
                        if (Bin(r, sh, nh) == dy && Bin(c, sw, nw) == dx)
                            sum += src[size_t(r)][size_t(c)];
                out[size_t(dy)][size_t(dx)] = rows && cols ? uint8_t(sum / rows / cols) : 0;
            }
    }
    return out;
}

Grid ReferenceNearest(const Grid& src, int32_t nw, int32_t nh)
{
    const int64_t sw = int64_t(src[0].size()), sh = int64_t(src.size());
    Grid out(size_t(nh), std::vector<uint8_t>(size_t(nw), 0));
    for (int64_t y = 0; y < nh; y++)
        for (int64_t x = 0; x < nw; x++)
            out[size_t(y)][size_t(x)] = src[size_t(y * sh / nh)][size_t(x * sw / nw)];
    return out;
}

Grid RunKernel(int (*kernel)(PlaneView, PlaneTarget, const ResampleProgress*), Grid& src, int32_t nw, int32_t nh)
{
    std::vector<uint8_t*> from;
    for (auto& row : src)
        from.push_back(row.data());
    // A poisoned byte after every row catches a kernel that writes past it.
    Grid out(size_t(nh), std::vector<uint8_t>(size_t(nw) + 1, 0xee));
    std::vector<uint8_t*> to;
    for (auto& row : out)
        to.push_back(row.data());
    EXPECT_EQ(kernel(PlaneView{from.data(), int32_t(src[0].size()), int32_t(src.size())},
                     PlaneTarget{to.data(), nw, nh}, nullptr),
              1);
    // The guard byte is removed after its check, so the grid has the reference's size and the two
    // can be compared whole.
    for (auto& row : out) {
        EXPECT_EQ(row.back(), 0xee);
        row.pop_back();
    }
    return out;
}

TEST(ResampleReference, EveryKernelGivesWhatTheRulesSayOnNoise)
{
    struct Case {
        int32_t sw, sh, nw, nh;
    };
    const Case cases[] = {
        {7, 5, 3, 2},     {9, 9, 4, 4},    {64, 50, 31, 17}, {100, 3, 50, 1}, {4, 4, 2, 2},  // both shrink
        {5, 7, 13, 3},    {40, 6, 17, 9},  {3, 3, 2, 7},                                     // columns shrink
        {3, 13, 11, 5},   {6, 40, 9, 17},  {2, 9, 2, 4},                                     // rows shrink
        {10, 10, 10, 10}, {2, 1, 4, 1},   {3, 8, 8, 9},     {1, 1, 5, 3},   {17, 5, 40, 12}, // enlarge or keep
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        // Each case gets its own noise, and both kernels are run on the same source.
        Grid src = Noise(c.sw, c.sh, seed++);
        EXPECT_EQ(RunKernel(ResampleSmooth, src, c.nw, c.nh), ReferenceSmooth(src, c.nw, c.nh))
            << c.sw << "x" << c.sh << " to " << c.nw << "x" << c.nh;
        EXPECT_EQ(RunKernel(ResampleNearest, src, c.nw, c.nh), ReferenceNearest(src, c.nw, c.nh))
            << c.sw << "x" << c.sh << " to " << c.nw << "x" << c.nh;
    }
}

} // namespace
