/*
 * Brightens the layer colour by the layer's coverage: a covered output channel is the colour plus
 * FireGlow of the coverage there, clipped at 255. DoProcess splits each row by the span from
 * CoverageOf into uncovered columns on the left, covered ones, and uncovered ones on the right;
 * the uncovered ones get the plain layer colour.
 */
#include "modes/ModeCore.h"

static inline uint8_t Burn(uint8_t c, uint8_t m)
{
    const int32_t v = int32_t(c) + FireGlow(m);
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

void FireRow(RowIn coverage, Colour colour, RowOut out, int32_t n)
{
    int32_t i = 0;
    // Blocks of eight come first, then the rest one by one: n = 19 takes two blocks and leaves
    // three.
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 8; ++k) {
            out.r[i + k] = Burn(colour.r, coverage.r[i + k]);
            out.g[i + k] = Burn(colour.g, coverage.g[i + k]);
            out.b[i + k] = Burn(colour.b, coverage.b[i + k]);
        }
    }
    for (; i < n; ++i) {
        out.r[i] = Burn(colour.r, coverage.r[i]);
        out.g[i] = Burn(colour.g, coverage.g[i]);
        out.b[i] = Burn(colour.b, coverage.b[i]);
    }
}

namespace {

// Reads the layer's own coverage, not the picture under it. Columns of the
// span that the layer does not cover (the compositor never sends them) count
// as uncovered.
class FireMode final : public ModeCore {
public:
    const char* Name() const override { return "Fire"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const int32_t n = call.x2 - call.x1 + 1;
        for (int32_t y = call.y1; y <= call.y2; ++y) {
            RowOut out = ResultRow(call.out, y - call.y1);
            const CoverageSpan cover = CoverageOf(call, y);
            for (int32_t i = 0; i < cover.first; ++i)
                out.r[i] = call.colour.r, out.g[i] = call.colour.g, out.b[i] = call.colour.b;
            FireRow(cover.rows, call.colour, {out.r + cover.first, out.g + cover.first, out.b + cover.first},
                    cover.count);
            // With 10 columns, first = 2 and count = 5 this fills columns 7 to 9; with first and
            // count both 0 it fills the whole row.
            for (int32_t i = cover.first + cover.count; i < n; ++i)
                out.r[i] = call.colour.r, out.g[i] = call.colour.g, out.b[i] = call.colour.b;
        }
        return 1;
    }
};

}  // namespace

std::unique_ptr<ModeCore> NewFireMode() { return std::make_unique<FireMode>(); }
