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


// A shrunk axis: source index k falls into bin (k x N + S x 15 / 16) / S,
// so every bin is a run of source indices; those in bin N take no part.
struct BinRuns {
    std::vector<int32_t> start, count;   // per destination index
};

BinRuns ShrinkBins(int32_t s, int32_t n)
{
    BinRuns runs{std::vector<int32_t>(size_t(n), 0), std::vector<int32_t>(size_t(n), 0)};
    const int64_t bias = int64_t(s) * 15 / 16;
    for (int32_t k = s - 1; k >= 0; k--) {
        const int64_t bin = (int64_t(k) * n + bias) / s;
        if (bin < n) {
            runs.start[size_t(bin)] = k;
            runs.count[size_t(bin)]++;
        }
    }
    return runs;
}

// Exact division of a sum of bytes by a divisor d through a 48-bit
// reciprocal: a sum is at most 255 x d, and 255 x d x d stays below 2^48
// for d up to a million; larger divisors divide plainly.
struct Divisor {
    uint64_t d, m;
    explicit Divisor(uint64_t divisor = 1) : d(divisor ? divisor : 1), m(((uint64_t(1) << 48) + d - 1) / d) {}
    uint8_t operator()(uint64_t sum) const
    {
        return uint8_t(d <= 1000000 ? (sum * m) >> 48 : sum / d);
    }
};

// Sums of source runs of a row of totals into destination bins, divided.
template <typename Total>
void FlushBins(const Total* totals, const BinRuns& runs, const std::vector<Divisor>& divide, int32_t n, uint8_t* out)
{
    for (int32_t d = 0; d < n; d++) {
        const Total* from = totals + runs.start[size_t(d)];
        uint64_t sum = 0;
        for (int32_t c = 0, count = runs.count[size_t(d)]; c < count; c++)
            sum += from[c];
        out[d] = runs.count[size_t(d)] ? divide[size_t(d)](sum) : 0;
    }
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
    const Axis* const colAxis = cols.data();
    const int32_t width = dst.width;
    for (int32_t y = 0; y < dst.height; y++) {
        if (!report.Row(y))
            return false;
        const Axis ry = rows[size_t(y)];
        const uint8_t* const near = src.rows[ry.centre];
        const uint8_t* const far = src.rows[ry.neighbour];
        const int32_t m = ry.weight;
        uint8_t* const out = dst.rows[y];
        for (int32_t x = 0; x < width; x++) {
            const Axis cx = colAxis[x];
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
    const BinRuns bins = ShrinkBins(src.width, dst.width);
    std::vector<Divisor> divide;
    for (int32_t count : bins.count)
        divide.emplace_back(uint64_t(count));
    std::vector<uint8_t> row(static_cast<size_t>(src.width));
    uint8_t* const line = row.data();
    const int32_t width = src.width;
    for (int32_t y = 0; y < dst.height; y++) {
        if (!report.Row(y))
            return false;
        const Tap tap = rowTaps[size_t(y)];
        const uint8_t* const a = src.rows[tap.index];
        const uint8_t* const b = src.rows[tap.next];
        const uint32_t wb = tap.weight, wa = 64 - tap.weight;
        for (int32_t x = 0; x < width; x++)
            line[x] = uint8_t((a[x] * wa + b[x] * wb) >> 6);
        FlushBins(line, bins, divide, dst.width, dst.rows[y]);
    }
    return true;
}

// Rows shrink, columns grow or keep: every source row interpolated to the
// new width and summed into its row bin; a bin's mean is written when the
// bin changes, the last one included.
bool ShrinkRows(PlaneView src, PlaneTarget dst, const RowReporter& report)
{
    const std::vector<Tap> colTaps = InterpolationTaps(src.width, dst.width);
    const BinRuns bins = ShrinkBins(src.height, dst.height);
    std::vector<uint32_t> sum(size_t(dst.width), 0);
    uint32_t* const total = sum.data();
    const Tap* const taps = colTaps.data();
    const int32_t width = dst.width;
    for (int32_t bin = 0; bin < dst.height; bin++) {
        const int32_t first = bins.start[size_t(bin)], rows = bins.count[size_t(bin)];
        if (rows == 0)
            continue;
        std::fill(sum.begin(), sum.end(), 0);
        for (int32_t y = first; y < first + rows; y++) {
            if (!report.Row(y))
                return false;
            const uint8_t* const s = src.rows[y];
            for (int32_t x = 0; x < width; x++) {
                const Tap tap = taps[x];
                total[x] += (s[tap.index] * (64 - tap.weight) + s[tap.next] * tap.weight) >> 6;
            }
        }
        const Divisor divide{uint64_t(rows)};
        uint8_t* const out = dst.rows[bin];
        for (int32_t x = 0; x < width; x++)
            out[x] = divide(total[x]);
    }
    return true;
}

// Both axes shrink: the rows of a bin summed column by column, then each
// run of columns; the sum divided first by the rows, then by the columns
// (the same as by their product).
bool ShrinkBoth(PlaneView src, PlaneTarget dst, const RowReporter& report)
{
    const BinRuns colBins = ShrinkBins(src.width, dst.width);
    const BinRuns rowBins = ShrinkBins(src.height, dst.height);
    std::vector<uint32_t> column(size_t(src.width), 0);
    uint32_t* const total = column.data();
    const int32_t width = src.width;
    std::vector<Divisor> divide(size_t(dst.width));
    int32_t dividedRows = 0;   // the row count the divisors are made for
    for (int32_t bin = 0; bin < dst.height; bin++) {
        const int32_t first = rowBins.start[size_t(bin)], rows = rowBins.count[size_t(bin)];
        if (rows == 0)
            continue;
        std::fill(column.begin(), column.end(), 0);
        for (int32_t y = first; y < first + rows; y++) {
            if (!report.Row(y))
                return false;
            const uint8_t* const s = src.rows[y];
            for (int32_t x = 0; x < width; x++)
                total[x] += s[x];
        }
        if (rows != dividedRows) {
            for (int32_t d = 0; d < dst.width; d++)
                divide[size_t(d)] = Divisor(uint64_t(rows) * uint64_t(colBins.count[size_t(d)]));
            dividedRows = rows;
        }
        FlushBins(total, colBins, divide, dst.width, dst.rows[bin]);
    }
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

int ScaleImageInto(ImageInstance* dst, ImageInstance* src, uint32_t flags, const ResampleProgress* progress)
{
    if (!dst || !src || dst->bufferState.load() != ImageBuffersBuilt ||
        src->bufferState.load() != ImageBuffersBuilt)
        return 0;
    auto kernel = [flags, progress](PlaneView from, PlaneTarget to) {
        return (flags & ScaleSmooth) ? ResampleSmooth(from, to, progress) : ResampleNearest(from, to, progress);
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
