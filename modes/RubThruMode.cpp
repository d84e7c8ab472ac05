/*
 * Shows the layer's source image in place of the picture beneath it. RubThrough places the image
 * in document coordinates, fetches the part that overlaps the span and calls RubThruRow for its
 * rows. That function splits a row into the stretches before, over and after the image and fills
 * the outer two from the picture under the layer.
 */
#include "modes/ModeCore.h"

#include <algorithm>

void RubThruRow(const Picture& src, const SourcePlacement& place, RowIn under, int32_t x1,
                int32_t y, RowOut out, int32_t n)
{
    const int32_t v = y - place.y;
    // The image covers the indexes from up to but not including to. With x1 100, n 50 and an image
    // 20 wide at 110, these are 10 and 30.
    int32_t from = std::max(0, place.x - x1), to = std::min(n, place.x + place.width - x1);
    // Where the row misses the image, both limits become n, so the first loop copies the whole row
    // from below.
    if (v < 0 || v >= place.height || to <= from)
        from = to = n;
    int32_t i = 0;
    for (; i < from; ++i)
        out.r[i] = under.r[i], out.g[i] = under.g[i], out.b[i] = under.b[i];
    if (i < to) {
        const int32_t u = x1 + i - place.x;
        const uint8_t* r = src.r[v] + u;
        const uint8_t* g = src.g[v] + u;
        const uint8_t* b = src.b[v] + u;
        for (int32_t k = 0; i < to; ++i, ++k)
            out.r[i] = r[k], out.g[i] = g[k], out.b[i] = b[k];
    }
    for (; i < n; ++i)
        out.r[i] = under.r[i], out.g[i] = under.g[i], out.b[i] = under.b[i];
}

// Reveals the layer's 24-bit source image where the layer is painted; with
// no such source the picture under the layer shows unchanged.
int RubThrough(ModeCall& call)
{
    const ModeSourceImage& s = call.source;
    const SourcePlacement place{s.width, s.height, call.layerX + s.x, call.layerY + s.y};
    // The overlap in the image's own coordinates. Without an overlap a first edge ends up beyond
    // its last one, which the test below relies on.
    const Bounds wanted{std::max(call.x1, place.x) - place.x, std::max(call.y1, place.y) - place.y,
                        std::min(call.x2, place.x + place.width - 1) - place.x,
                        std::min(call.y2, place.y + place.height - 1) - place.y};
    FetchedRows source(call.host);
    const bool overlaps = s.present && s.depth == 24 && wanted.x1 <= wanted.x2 && wanted.y1 <= wanted.y2;
    if (!overlaps || !source.Source(wanted)) {
        PassThrough(call);
        // Having nothing to reveal counts as success, while a failed fetch of an overlapping image
        // returns 0.
        return overlaps ? 0 : 1;
    }
    const int32_t n = call.x2 - call.x1 + 1;
    for (int32_t y = call.y1; y <= call.y2; ++y)
        RubThruRow(source.rows, place, PictureRow(call.under, y, call.x1), call.x1, y, ResultRow(call.out, y - call.y1), n);
    return 1;
}

namespace {

class RubThruMode final : public ModeCore {
public:
    const char* Name() const override { return "RubThru"; }
    uint32_t Flags() const override { return 1; }

protected:
    int DoProcess(ModeCall& call) override { return RubThrough(call); }
};

}  // namespace

std::unique_ptr<ModeCore> NewRubThruMode() { return std::make_unique<RubThruMode>(); }
