/*
 * Replaces each channel of the picture with its distance from the layer colour's, so pixels of
 * exactly that colour turn black and a black layer colour changes nothing.
 */
#include "modes/ModeCore.h"

static inline uint8_t Distance(uint8_t a, uint8_t b)
{
    // Taking the smaller from the larger keeps the result in 0 to 255: 50 and 200 give 150, where
    // 50 - 200 cast to a byte would give 106.
    return a > b ? static_cast<uint8_t>(a - b) : static_cast<uint8_t>(b - a);
}

void DifferenceRGBRow(RowIn in, Colour colour, RowOut out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        out.r[i] = Distance(in.r[i], colour.r);
        out.g[i] = Distance(in.g[i], colour.g);
        out.b[i] = Distance(in.b[i], colour.b);
    }
}

namespace {

class DifferenceRGBMode final : public ModeCore {
public:
    const char* Name() const override { return "DifferenceRGB"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const Colour colour = call.colour;
        ForEachRow(call, [colour](RowIn in, RowOut out, int32_t n, int32_t) { DifferenceRGBRow(in, colour, out, n); });
        return 1;
    }
};

}  // namespace

std::unique_ptr<ModeCore> NewDifferenceRGBMode() { return std::make_unique<DifferenceRGBMode>(); }
