/*
 * Shades a picture along one direction: for each pixel it sums the differences between samples on
 * opposite sides, from one step out to the radius, scales the sum by depth and adds it to a fixed
 * colour or to the pixel itself. ReliefSourceBounds and ReliefRect both take their steps from
 * OffsetsOf, so the area asked for covers what is sampled. BasReliefMode is ReliefMode built with
 * false.
 */
#include "modes/ReliefMode.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int32_t MaxReliefRadius = 128;

struct ReliefOffsets {
    int32_t radius;
    int32_t dx[MaxReliefRadius + 1], dy[MaxReliefRadius + 1];
    int32_t marginX, marginY;
};

// Turns direction and radius into whole-pixel steps, with the direction in 1/1024ths. The shift
// rounds down, so at k = 3 a component of 724 gives 2 and -724 gives -3; the margins therefore
// come from the steps themselves. Entry 0 is not used.
ReliefOffsets OffsetsOf(const ReliefSettings& s)
{
    ReliefOffsets o{};
    o.radius = ClampInt(s.radius, 1, MaxReliefRadius);
    for (int32_t k = 1; k <= o.radius; ++k) {
        o.dx[k] = (k * s.direction.c) >> 10;
        o.dy[k] = (k * s.direction.s) >> 10;
        o.marginX = std::max(o.marginX, std::abs(o.dx[k]));
        o.marginY = std::max(o.marginY, std::abs(o.dy[k]));
    }
    return o;
}

}  // namespace

Bounds ReliefSourceBounds(const ReliefSettings& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t width, int32_t height)
{
    const ReliefOffsets o = OffsetsOf(s);
    return {ClampInt(x1 - o.marginX, 0, width - 1), ClampInt(y1 - o.marginY, 0, height - 1),
            ClampInt(x2 + o.marginX, 0, width - 1), ClampInt(y2 + o.marginY, 0, height - 1)};
}

void ReliefRect(const ReliefSettings& s, const Picture& src, int32_t x1, int32_t y1, int32_t x2,
                int32_t y2, int32_t width, int32_t height, const Result& out)
{
    const ReliefOffsets o = OffsetsOf(s);
    // Depth is a percentage turned into 256ths: 100 gives 256, which the later shift by 8 cancels.
    const int64_t factor = (int64_t(s.depth) * 256) / 100;
    const int32_t r = o.radius;
    uint8_t* const* planes[3] = {src.r, src.g, src.b};
    uint8_t* const* outs[3] = {out.r, out.g, out.b};
    const uint8_t bases[3] = {s.base.r, s.base.g, s.base.b};
    // Columns where no offset can leave the document need no clamp.
    const int32_t safeFrom = std::max(x1, o.marginX), safeTo = std::min(x2, width - 1 - o.marginX);
    const uint8_t* before[MaxReliefRadius + 1];
    const uint8_t* after[MaxReliefRadius + 1];
    for (int32_t y = y1; y <= y2; ++y) {
        for (int ch = 0; ch < 3; ++ch) {
            uint8_t* const* plane = planes[ch];
            // Rows are clamped once here, so the pixel loops have only columns to clamp.
            for (int32_t k = 1; k <= r; ++k) {
                before[k] = plane[ClampInt(y - o.dy[k], 0, height - 1)];
                after[k] = plane[ClampInt(y + o.dy[k], 0, height - 1)];
            }
            const uint8_t* centre = plane[y];
            uint8_t* row = outs[ch][y - y1];
            auto finish = [&](int32_t x, int32_t sum) {
                const int32_t base = s.emboss ? bases[ch] : centre[x];
                row[x - x1] = ClampByte(int32_t(base + ((sum * factor) >> 8)));
            };
            auto clamped = [&](int32_t x) {
                int32_t sum = 0;
                for (int32_t k = r; k >= 1; --k)
                    sum += int32_t(before[k][ClampInt(x - o.dx[k], 0, width - 1)]) -
                           after[k][ClampInt(x + o.dx[k], 0, width - 1)];
                finish(x, sum);
            };
            int32_t x = x1;
            for (; x <= x2 && x < safeFrom; ++x)
                clamped(x);
            // A sum of two pairs is at most 510 in size, and 510 * 65536 still fits 32 bits.
            if (r <= 2 && factor >= -65536 && factor <= 65536 && x <= safeTo) {
                // The defaults (radius 1 or 2, moderate depth) written out:
                // the same sums in 32 bits, with no loop over the radius.
                const int32_t f = int32_t(factor);
                const uint8_t* b1 = before[1] - o.dx[1];
                const uint8_t* a1 = after[1] + o.dx[1];
                // At radius 1 both second pointers are b1, so the second pair cancels to zero.
                const uint8_t* b2 = r == 2 ? before[2] - o.dx[2] : b1;
                const uint8_t* a2 = r == 2 ? after[2] + o.dx[2] : b1;
                // A base colour is never negative, so -1 marks that the pixel itself is the base.
                const int32_t base = s.emboss ? bases[ch] : -1;
                for (; x <= safeTo; ++x) {
                    const int32_t sum = int32_t(b1[x]) - a1[x] + (int32_t(b2[x]) - a2[x]);
                    row[x - x1] = ClampByte((base < 0 ? centre[x] : base) + ((sum * f) >> 8));
                }
            }
            for (; x <= safeTo; ++x) {
                int32_t sum = 0;
                for (int32_t k = r; k >= 1; --k)
                    sum += int32_t(before[k][x - o.dx[k]]) - after[k][x + o.dx[k]];
                finish(x, sum);
            }
            // Columns beyond safeTo can sample past an edge and clamp again; in a narrow picture
            // the first loop may already have taken them all.
            for (; x <= x2; ++x)
                clamped(x);
        }
    }
}

namespace {

class BasReliefMode final : public ReliefMode {
public:
    BasReliefMode() : ReliefMode(false) {}
    const char* Name() const override { return "BasRelief"; }
};

}  // namespace

std::unique_ptr<ModeCore> NewBasReliefMode() { return std::make_unique<BasReliefMode>(); }
