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

class Filler {
public:
    Filler(const FloodFillTarget& target, const FloodFillLimits& limits, int32_t seedX, int32_t seedY)
        : t_(target), limits_(limits)
    {
        seedR_ = t_.red[seedY][seedX];
        seedG_ = t_.green[seedY][seedX];
        seedB_ = t_.blue[seedY][seedX];
        // Marks indexed by distance; distances from the tolerance on are
        // never marked.
        for (int32_t d = 0; d < 256; d++)
            marks_[d] = FloodFillMark(d, limits_);
    }

    int64_t Run(int32_t seedX, int32_t seedY)
    {
        work_.push_back({seedX, seedY});
        while (!work_.empty()) {
            const auto [x, y] = work_.back();
            work_.pop_back();
            Span(x, y);
        }
        return marked_;
    }

private:
    int32_t Distance(const uint8_t* r, const uint8_t* g, const uint8_t* b, int32_t x) const
    {
        const int32_t dr = std::abs(int32_t(r[x]) - seedR_);
        const int32_t dg = std::abs(int32_t(g[x]) - seedG_);
        const int32_t db = std::abs(int32_t(b[x]) - seedB_);
        const int32_t m = dr > dg ? dr : dg;
        return m > db ? m : db;
    }

    uint8_t* MaskRow(int32_t y) const { return t_.mask[y - t_.maskY] - t_.maskX; }

    // One run through (x, y), then the starts of the runs above and below
    // it go on the work list.
    void Span(int32_t x, int32_t y)
    {
        uint8_t* mask = MaskRow(y);
        if (mask[x])
            return;
        const uint8_t *r = t_.red[y], *g = t_.green[y], *b = t_.blue[y];
        const int32_t tolerance = limits_.tolerance;
        const int32_t seedDistance = Distance(r, g, b, x);
        if (seedDistance > tolerance)
            return;
        mask[x] = marks_[seedDistance];
        int32_t left = x, right = x;
        while (left > t_.x1 && !mask[left - 1]) {
            const int32_t d = Distance(r, g, b, left - 1);
            if (d >= tolerance)
                break;
            mask[--left] = marks_[d];
        }
        while (right + 1 < t_.x2 && !mask[right + 1]) {
            const int32_t d = Distance(r, g, b, right + 1);
            if (d >= tolerance)
                break;
            mask[++right] = marks_[d];
        }
        marked_ += right - left + 1;
        if (y > t_.y1)
            Neighbours(y - 1, left, right);
        if (y + 1 < t_.y2)
            Neighbours(y + 1, left, right);
    }

    void Neighbours(int32_t y, int32_t left, int32_t right)
    {
        const uint8_t* mask = MaskRow(y);
        const uint8_t *r = t_.red[y], *g = t_.green[y], *b = t_.blue[y];
        const int32_t tolerance = limits_.tolerance;
        bool started = false;
        for (int32_t i = left; i <= right; i++) {
            const bool open = !mask[i] && Distance(r, g, b, i) < tolerance;
            if (open && !started)
                work_.push_back({i, y});
            started = open;
        }
    }

    const FloodFillTarget& t_;
    FloodFillLimits limits_;
    int32_t seedR_, seedG_, seedB_;
    uint8_t marks_[256];
    std::vector<std::pair<int32_t, int32_t>> work_;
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
