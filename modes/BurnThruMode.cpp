/*
 * Runs RubThrough, then rewrites its result so that partly covered pixels show the layer colour
 * with FireGlow of their coverage added. Columns outside the coverage span get the plain layer
 * colour, and with single-channel coverage a value of 255 keeps what RubThrough wrote.
 */
#include "modes/ModeCore.h"

int RubThrough(ModeCall& call);

static inline uint8_t Burn(uint8_t c, uint8_t m)
{
    const int32_t v = int32_t(c) + FireGlow(m);
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// With perChannel each channel has its own coverage and is written whatever its value; otherwise
// coverage.r serves all three. In that second case inOut must already hold the picture, since
// pixels at 255 are left alone.
void BurnRow(RowIn coverage, bool perChannel, Colour colour, RowOut inOut, int32_t n)
{
    if (perChannel) {
        for (int32_t i = 0; i < n; ++i) {
            inOut.r[i] = Burn(colour.r, coverage.r[i]);
            inOut.g[i] = Burn(colour.g, coverage.g[i]);
            inOut.b[i] = Burn(colour.b, coverage.b[i]);
        }
        return;
    }
    int32_t i = 0;
    auto one = [&](int32_t k) {
        const uint8_t m = coverage.r[k];
        if (m == 255)
            return;
        inOut.r[k] = Burn(colour.r, m);
        inOut.g[k] = Burn(colour.g, m);
        inOut.b[k] = Burn(colour.b, m);
    };
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            one(i + k);
    for (; i < n; ++i)
        one(i);
}

namespace {

// Rub-through whose soft edges burn in the layer colour.
class BurnThruMode final : public ModeCore {
public:
    const char* Name() const override { return "BurnThru"; }
    uint32_t Flags() const override { return 1; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const int result = RubThrough(call);
        const bool perChannel = call.coverageDepth == 24;
        const int32_t n = call.x2 - call.x1 + 1;
        for (int32_t y = call.y1; y <= call.y2; ++y) {
            const RowOut out = ResultRow(call.out, y - call.y1);
            const CoverageSpan cover = CoverageOf(call, y);
            // Columns the layer does not cover count as uncovered.
            for (int32_t i = 0; i < n; ++i) {
                // i jumps to the span's last column and the loop's ++i steps past it: first 3 and
                // count 5 go from 3 to 7, then 8. Without the test on count, an empty span would
                // move i back and repeat forever.
                if (i == cover.first && cover.count > 0) {
                    BurnRow(cover.rows, perChannel, call.colour, {out.r + i, out.g + i, out.b + i}, cover.count);
                    i += cover.count - 1;
                    continue;
                }
                out.r[i] = call.colour.r, out.g[i] = call.colour.g, out.b[i] = call.colour.b;
            }
        }
        return result;
    }
};

}  // namespace

std::unique_ptr<ModeCore> NewBurnThruMode() { return std::make_unique<BurnThruMode>(); }
