#include "edit/FloodFill.h"

#include <cstdlib>
#include <utility>
#include <vector>

FloodFillLimits MakeFloodFillLimits(int32_t tolerance, int32_t softness)
{
    FloodFillLimits limits{};
    limits.tolerance = tolerance;
    limits.hard = int32_t(int64_t(100 - softness) * tolerance / 100);
    limits.ramp = tolerance - limits.hard;
    return limits;
}

uint8_t FloodFillMark(int32_t distance, const FloodFillLimits& limits)
{
    if (limits.ramp == 0 || distance > limits.tolerance)
        return 0;
    if (distance <= limits.hard || distance == 1)
        return 255;
    return uint8_t(255 - (distance - limits.hard) * 255 / limits.ramp);
}

namespace {

// Scan-line fill with filled spans on the work list: each entry is a run
// already marked on row y, whose row y + dy still has to be looked at
// between l and r. Runs found there are marked at once and go on the list
// to look further the same way, and the parts that reach beyond l..r look
// back as well. Every pixel's distance is so computed about once or twice.
class Filler {
public:
    Filler(const FloodFillTarget& target, const FloodFillLimits& limits, int32_t seedX, int32_t seedY)
        : t_(target), limits_(limits)
    {
        const int32_t seed[3] = {t_.red[seedY][seedX], t_.green[seedY][seedX], t_.blue[seedY][seedX]};
        for (int32_t v = 0; v < 256; v++) {
            distanceR_[v] = uint8_t(std::abs(v - seed[0]));
            distanceG_[v] = uint8_t(std::abs(v - seed[1]));
            distanceB_[v] = uint8_t(std::abs(v - seed[2]));
        }
        // Marks indexed by distance; the fill never marks a distance from
        // the tolerance on.
        for (int32_t d = 0; d < 256; d++)
            marks_[d] = d < limits_.tolerance ? FloodFillMark(d, limits_) : 0;
    }

    int64_t Run(int32_t seedX, int32_t seedY)
    {
        uint8_t* mask = MaskRow(seedY);
        const Row row = RowAt(seedY);
        mask[seedX] = marks_[Distance(row, seedX)];
        const auto [left, right] = Extend(row, mask, seedX, seedX);
        marked_ += right - left + 1;
        Push(left, right, seedY, 1);
        Push(left, right, seedY, -1);
        while (!work_.empty()) {
            const Span span = work_.back();
            work_.pop_back();
            Look(span);
        }
        return marked_;
    }

private:
    struct Span {
        int32_t l, r, y, dy;
    };
    struct Row {
        const uint8_t *r, *g, *b;
    };

    Row RowAt(int32_t y) const { return Row{t_.red[y], t_.green[y], t_.blue[y]}; }
    uint8_t* MaskRow(int32_t y) const { return t_.mask[y - t_.maskY] - t_.maskX; }

    int32_t Distance(const Row& row, int32_t x) const
    {
        const uint8_t dr = distanceR_[row.r[x]], dg = distanceG_[row.g[x]], db = distanceB_[row.b[x]];
        const uint8_t m = dr > dg ? dr : dg;
        return m > db ? m : db;
    }

    // Marks from a marked run l..r outwards on its row; the run it makes.
    std::pair<int32_t, int32_t> Extend(const Row& row, uint8_t* mask, int32_t l, int32_t r)
    {
        const int32_t tolerance = limits_.tolerance;
        while (l > t_.x1 && !mask[l - 1]) {
            const int32_t d = Distance(row, l - 1);
            if (d >= tolerance)
                break;
            mask[--l] = marks_[d];
        }
        while (r + 1 < t_.x2 && !mask[r + 1]) {
            const int32_t d = Distance(row, r + 1);
            if (d >= tolerance)
                break;
            mask[++r] = marks_[d];
        }
        return {l, r};
    }

    void Push(int32_t l, int32_t r, int32_t y, int32_t dy)
    {
        if (dy < 0 && y <= t_.y1)
            return;
        if (dy > 0 && y + 1 >= t_.y2)
            return;
        work_.push_back(Span{l, r, y, dy});
    }

    void Look(const Span& span)
    {
        const int32_t y = span.y + span.dy;
        const Row row = RowAt(y);
        uint8_t* mask = MaskRow(y);
        const int32_t tolerance = limits_.tolerance;
        int32_t x = span.l;
        while (x <= span.r) {
            if (mask[x]) {
                x++;
                continue;
            }
            const int32_t d = Distance(row, x);
            if (d >= tolerance) {
                x++;
                continue;
            }
            mask[x] = marks_[d];
            const auto [left, right] = Extend(row, mask, x, x);
            marked_ += right - left + 1;
            Push(left, right, y, span.dy);
            // Where the run reaches beyond the span it came from, the row
            // behind it has not been looked at yet.
            if (left < span.l)
                Push(left, span.l - 1, y, -span.dy);
            if (right > span.r)
                Push(span.r + 1, right, y, -span.dy);
            x = right + 2;
        }
    }

    const FloodFillTarget& t_;
    FloodFillLimits limits_;
    uint8_t distanceR_[256], distanceG_[256], distanceB_[256];
    uint8_t marks_[256];
    std::vector<Span> work_;
    int64_t marked_ = 0;
};

} // namespace

int64_t FloodFillMask(const FloodFillTarget& target, int32_t seedX, int32_t seedY,
                      const FloodFillLimits& limits)
{
    if (limits.ramp <= 0 || limits.tolerance <= 0 || !target.red || !target.green || !target.blue ||
        !target.mask)
        return 0;
    if (seedX < target.x1 || seedX >= target.x2 || seedY < target.y1 || seedY >= target.y2)
        return 0;
    Filler filler(target, limits, seedX, seedY);
    return filler.Run(seedX, seedY);
}
