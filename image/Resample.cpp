#include "image/Resample.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "image/ImageInstance.h"

namespace {

// The progress a kernel reports to, with its interval.
class RowReporter {
public:
    RowReporter(const ResampleProgress* progress, int32_t rows)
        : progress_(progress && progress->report ? progress : nullptr), rows_(rows),
          every_(rows < 40 ? 1 : rows / 20)
    {
    }
    // False once the kernel is told to stop.
    bool Row(int32_t row) const
    {
        return !progress_ || row % every_ != 0 || progress_->report(progress_->context, row, rows_) != 0;
    }

private:
    const ResampleProgress* progress_;
    int32_t rows_;
    int32_t every_;
};

bool Valid(const PlaneView& src, const PlaneTarget& dst)
{
    return src.rows && dst.rows && src.width >= 1 && src.height >= 1 && dst.width >= 1 &&
           dst.height >= 1 && src.width <= MaxResampleSide && src.height <= MaxResampleSide &&
           dst.width <= MaxResampleSide && dst.height <= MaxResampleSide;
}

// Where destination index k of an enlarged (or kept) axis reads: source
// index and a 6-bit weight towards the next index.
struct Tap {
    int32_t index, next;
    uint32_t weight;
};

std::vector<Tap> InterpolationTaps(int32_t s, int32_t n)
{
    std::vector<Tap> taps(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; k++) {
        int64_t p = std::max<int64_t>(int64_t(k) * s * 64 / n - 32, 0);
        int32_t i = int32_t(std::min<int64_t>(p >> 6, s - 1));
        taps[size_t(k)] = Tap{i, std::min(i + 1, s - 1), uint32_t(p & 63)};
    }
    return taps;
}

inline uint8_t Interpolate(const uint8_t* s, const Tap& tap)
{
    return uint8_t((s[tap.index] * (64 - tap.weight) + s[tap.next] * tap.weight) >> 6);
}

// Bin of every source index of a shrunk axis; index s maps to bin n, which
// takes no part.
std::vector<int32_t> BoxBins(int32_t s, int32_t n)
{
    std::vector<int32_t> bins(static_cast<size_t>(s));
    const int64_t bias = int64_t(s) * 15 / 16;
    for (int32_t k = 0; k < s; k++)
        bins[size_t(k)] = int32_t((int64_t(k) * n + bias) / s);
    return bins;
}

// Averages a row into dw bins by the column bins.
void BoxRow(const uint8_t* row, int32_t sw, const std::vector<int32_t>& bins, int32_t dw,
            std::vector<uint32_t>& sum, std::vector<uint32_t>& count, uint8_t* out)
{
    std::fill(sum.begin(), sum.end(), 0);
    std::fill(count.begin(), count.end(), 0);
    for (int32_t x = 0; x < sw; x++) {
        int32_t b = bins[size_t(x)];
        if (b < dw) {
            sum[size_t(b)] += row[x];
            count[size_t(b)]++;
        }
    }
    for (int32_t d = 0; d < dw; d++)
        out[d] = count[size_t(d)] ? uint8_t(sum[size_t(d)] / count[size_t(d)]) : 0;
}

bool Bilinear(PlaneView src, PlaneTarget dst, const RowReporter& report)
{
    struct Axis {
        int32_t centre, neighbour, weight;
    };
    auto axis = [](int32_t s, int32_t n) {
        std::vector<Axis> out(static_cast<size_t>(n));
        for (int32_t j = 0; j < n; j++) {
            int32_t c = int32_t(int64_t(j) * s / n);
            int32_t f = int32_t(int64_t(j) * s * 256 / n - int64_t(c) * 256 - 128);
            int32_t nb = std::clamp(f < 0 ? c - 1 : c + 1, 0, s - 1);
            out[size_t(j)] = Axis{c, nb, std::abs(f)};
        }
        return out;
    };
    const std::vector<Axis> cols = axis(src.width, dst.width);
    const std::vector<Axis> rows = axis(src.height, dst.height);
    for (int32_t y = 0; y < dst.height; y++) {
        if (!report.Row(y))
            return false;
        const Axis& ry = rows[size_t(y)];
        const uint8_t* near = src.rows[ry.centre];
        const uint8_t* far = src.rows[ry.neighbour];
        const int32_t m = ry.weight;
        uint8_t* out = dst.rows[y];
        for (int32_t x = 0; x < dst.width; x++) {
            const Axis& cx = cols[size_t(x)];
            const int32_t h = cx.weight;
            const int32_t i = h * m >> 8;
            const int32_t j = (256 - h) * m >> 8;
            const int32_t k = (256 - m) * h >> 8;
            const int32_t l = 256 - i - j - k;
            out[x] = uint8_t((i * far[cx.neighbour] >> 8) + (j * far[cx.centre] >> 8) +
                             (k * near[cx.neighbour] >> 8) + (l * near[cx.centre] >> 8));
        }
    }
    return true;
}

// Columns shrink, rows grow or keep: rows interpolated into a row buffer,
// then its columns box-averaged.
bool ShrinkColumns(PlaneView src, PlaneTarget dst, const RowReporter& report)
{
    const std::vector<Tap> rowTaps = InterpolationTaps(src.height, dst.height);
    const std::vector<int32_t> bins = BoxBins(src.width, dst.width);
    std::vector<uint8_t> row(static_cast<size_t>(src.width));
    std::vector<uint32_t> sum(static_cast<size_t>(dst.width)), count(size_t(dst.width));
    for (int32_t y = 0; y < dst.height; y++) {
        if (!report.Row(y))
            return false;
        const Tap& tap = rowTaps[size_t(y)];
        const uint8_t* a = src.rows[tap.index];
        const uint8_t* b = src.rows[tap.next];
        for (int32_t x = 0; x < src.width; x++)
            row[size_t(x)] = uint8_t((a[x] * (64 - tap.weight) + b[x] * tap.weight) >> 6);
        BoxRow(row.data(), src.width, bins, dst.width, sum, count, dst.rows[y]);
    }
    return true;
}

// Rows shrink, columns grow or keep: every source row interpolated to the
// new width and summed into its row bin; a bin's mean is written when the
// bin changes, the last one included.
bool ShrinkRows(PlaneView src, PlaneTarget dst, const RowReporter& report)
{
    const std::vector<Tap> colTaps = InterpolationTaps(src.width, dst.width);
    const std::vector<int32_t> bins = BoxBins(src.height, dst.height);
    std::vector<uint32_t> sum(size_t(dst.width), 0);
    uint32_t rows = 0;
    int32_t bin = 0;
    auto flush = [&] {
        if (rows && bin < dst.height)
            for (int32_t x = 0; x < dst.width; x++)
                dst.rows[bin][x] = uint8_t(sum[size_t(x)] / rows);
        std::fill(sum.begin(), sum.end(), 0);
        rows = 0;
    };
    for (int32_t y = 0; y < src.height; y++) {
        if (!report.Row(y))
            return false;
        if (bins[size_t(y)] != bin) {
            flush();
            bin = bins[size_t(y)];
        }
        if (bin >= dst.height)
            break;
        const uint8_t* s = src.rows[y];
        for (int32_t x = 0; x < dst.width; x++)
            sum[size_t(x)] += Interpolate(s, colTaps[size_t(x)]);
        rows++;
    }
    flush();
    return true;
}

// Both axes shrink: the sum of a bin divided by its rows, then by its columns.
bool ShrinkBoth(PlaneView src, PlaneTarget dst, const RowReporter& report)
{
    const std::vector<int32_t> colBins = BoxBins(src.width, dst.width);
    const std::vector<int32_t> rowBins = BoxBins(src.height, dst.height);
    std::vector<uint64_t> sum(size_t(dst.width), 0);
    std::vector<uint32_t> cols(size_t(dst.width), 0);
    for (int32_t x = 0; x < src.width; x++)
        if (colBins[size_t(x)] < dst.width)
            cols[size_t(colBins[size_t(x)])]++;
    uint32_t rows = 0;
    int32_t bin = 0;
    auto flush = [&] {
        if (rows && bin < dst.height)
            for (int32_t d = 0; d < dst.width; d++)
                dst.rows[bin][d] = cols[size_t(d)] ? uint8_t(sum[size_t(d)] / rows / cols[size_t(d)]) : 0;
        std::fill(sum.begin(), sum.end(), 0);
        rows = 0;
    };
    for (int32_t y = 0; y < src.height; y++) {
        if (!report.Row(y))
            return false;
        if (rowBins[size_t(y)] != bin) {
            flush();
            bin = rowBins[size_t(y)];
        }
        if (bin >= dst.height)
            break;
        const uint8_t* s = src.rows[y];
        for (int32_t x = 0; x < src.width; x++) {
            int32_t b = colBins[size_t(x)];
            if (b < dst.width)
                sum[size_t(b)] += s[x];
        }
        rows++;
    }
    flush();
    return true;
}

} // namespace

int ResampleNearest(PlaneView src, PlaneTarget dst, const ResampleProgress* progress)
{
    if (!Valid(src, dst))
        return 0;
    std::vector<int32_t> cols(static_cast<size_t>(dst.width));
    for (int32_t x = 0; x < dst.width; x++)
        cols[size_t(x)] = int32_t(int64_t(x) * src.width / dst.width);
    const RowReporter report(progress, dst.height);
    for (int32_t y = 0; y < dst.height; y++) {
        if (!report.Row(y))
            return 0;
        const uint8_t* s = src.rows[int64_t(y) * src.height / dst.height];
        uint8_t* out = dst.rows[y];
        for (int32_t x = 0; x < dst.width; x++)
            out[x] = s[cols[size_t(x)]];
    }
    return 1;
}

int ResampleSmooth(PlaneView src, PlaneTarget dst, const ResampleProgress* progress)
{
    if (!Valid(src, dst))
        return 0;
    const bool shrinkColumns = dst.width < src.width;
    const bool shrinkRows = dst.height < src.height;
    // The row-binning kernels walk the source rows, the others the new ones.
    const RowReporter report(progress, shrinkRows ? src.height : dst.height);
    if (!shrinkColumns && !shrinkRows)
        return Bilinear(src, dst, report);
    if (shrinkColumns && !shrinkRows)
        return ShrinkColumns(src, dst, report);
    if (!shrinkColumns)
        return ShrinkRows(src, dst, report);
    return ShrinkBoth(src, dst, report);
}

int ScaleImageInto(ImageInstance* dst, ImageInstance* src, uint32_t flags)
{
    if (!dst || !src || dst->bufferState.load() != ImageBuffersBuilt ||
        src->bufferState.load() != ImageBuffersBuilt)
        return 0;
    auto kernel = [flags](PlaneView from, PlaneTarget to) {
        return (flags & ScaleSmooth) ? ResampleSmooth(from, to) : ResampleNearest(from, to);
    };
    auto view = [](ImageInstance* image, PlaneRows plane) {
        return PlaneView{plane, image->width, image->height};
    };
    auto target = [](ImageInstance* image, PlaneRows plane) {
        return PlaneTarget{plane, image->width, image->height};
    };
    if (dst->depth == 8 && src->depth == 8)
        return kernel(view(src, src->workGrey), target(dst, dst->workGrey));
    if (dst->depth == 8 && src->depth == 24)
        return kernel(view(src, src->workG), target(dst, dst->workGrey));
    if (dst->depth == 24 && src->depth == 8)
        return kernel(view(src, src->workGrey), target(dst, dst->workR)) &&
               kernel(view(src, src->workGrey), target(dst, dst->workG)) &&
               kernel(view(src, src->workGrey), target(dst, dst->workB));
    if (dst->depth == 24 && src->depth == 24)
        return kernel(view(src, src->workR), target(dst, dst->workR)) &&
               kernel(view(src, src->workG), target(dst, dst->workG)) &&
               kernel(view(src, src->workB), target(dst, dst->workB));
    return 0;
}
