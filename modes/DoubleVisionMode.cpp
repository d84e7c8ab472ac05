#include "modes/VisionMode.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct VisionOffsets {
    int32_t dx1, dy1, dx2, dy2;
    int32_t margin;
};

VisionOffsets OffsetsOf(const VisionSettings& s, int32_t width, int32_t height)
{
    // Beyond 100 % the distance only leaves the document; clamping it also
    // keeps the products below within 32 bits.
    const int32_t d = (std::min(width, height) * ClampInt(s.distance, 1, 100)) / 100;
    VisionOffsets o{};
    o.dx1 = (d * s.first.c) >> 10;
    o.dy1 = (d * s.first.s) >> 10;
    o.margin = std::max(std::abs(o.dx1), std::abs(o.dy1));
    if (s.eightfold) {
        o.dx2 = (d * s.second.c) >> 10;
        o.dy2 = (d * s.second.s) >> 10;
        o.margin = std::max({o.margin, std::abs(o.dx2), std::abs(o.dy2)});
    }
    return o;
}

}  // namespace

Bounds VisionSourceBounds(const VisionSettings& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t width, int32_t height)
{
    const int32_t m = OffsetsOf(s, width, height).margin;
    return {ClampInt(x1 - m, 0, width - 1), ClampInt(y1 - m, 0, height - 1), ClampInt(x2 + m, 0, width - 1),
            ClampInt(y2 + m, 0, height - 1)};
}

void VisionRect(const VisionSettings& s, const Picture& src, int32_t x1, int32_t y1, int32_t x2,
                int32_t y2, int32_t width, int32_t height, const Result& out)
{
    const VisionOffsets o = OffsetsOf(s, width, height);
    // Sample offsets (dx, dy): the first direction both ways, and for the
    // eightfold form the same turned by 90 degrees and the second direction.
    int32_t dx[8] = {-o.dx1, o.dx1, o.dy1, -o.dy1, -o.dx2, o.dx2, o.dy2, -o.dy2};
    int32_t dy[8] = {-o.dy1, o.dy1, -o.dx1, o.dx1, -o.dy2, o.dy2, -o.dx2, o.dx2};
    const int count = s.eightfold ? 8 : 2;
    uint8_t* const* planes[3] = {src.r, src.g, src.b};
    uint8_t* const* outs[3] = {out.r, out.g, out.b};
    const uint8_t* rows[8];
    for (int32_t y = y1; y <= y2; ++y) {
        for (int ch = 0; ch < 3; ++ch) {
            for (int i = 0; i < count; ++i)
                rows[i] = planes[ch][ClampInt(y + dy[i], 0, height - 1)];
            uint8_t* row = outs[ch][y - y1];
            if (s.style < 0 || s.style > 2) {
                // An unknown style leaves the picture as it is rather than
                // letting the compositor blend stale output rows.
                std::memcpy(row, planes[ch][y] + x1, size_t(x2 - x1 + 1));
                continue;
            }
            auto combine = [&](int32_t x, auto sample) {
                int32_t lo = 255, hi = 0, sum = 0;
                for (int i = 0; i < count; ++i) {
                    const int32_t v = sample(i, x);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                    sum += v;
                }
                row[x - x1] = uint8_t(s.style == 0 ? lo : (s.style == 1 ? hi : (s.eightfold ? sum >> 3 : sum >> 1)));
            };
            auto clamped = [&](int i, int32_t x) { return int32_t(rows[i][ClampInt(x + dx[i], 0, width - 1)]); };
            auto direct = [&](int i, int32_t x) { return int32_t(rows[i][x + dx[i]]); };
            // Only columns within the margin of an edge need the clamp.
            const int32_t safeFrom = std::max(x1, o.margin), safeTo = std::min(x2, width - 1 - o.margin);
            int32_t x = x1;
            for (; x <= x2 && x < safeFrom; ++x)
                combine(x, clamped);
            for (; x <= safeTo; ++x)
                combine(x, direct);
            for (; x <= x2; ++x)
                combine(x, clamped);
        }
    }
}

namespace {

class DoubleVisionMode final : public VisionMode {
public:
    DoubleVisionMode() : VisionMode(false) {}
    const char* Name() const override { return "DoubleVision"; }
};

}  // namespace

std::unique_ptr<ModeCore> NewDoubleVisionMode() { return std::make_unique<DoubleVisionMode>(); }
