/*
 * Tints the picture with the layer colour: a pixel's weighted brightness k indexes one ramp per
 * channel, which runs from black through the colour to nearly white. DoProcess rebuilds the ramps
 * only when the colour differs from the one they were built for.
 */
#include "modes/ModeCore.h"

static void BuildRamp(uint8_t c, uint8_t ramp[256])
{
    for (int32_t i = 0; i < 128; ++i)
        ramp[i] = static_cast<uint8_t>((i * c) / 127);
    // Entries 127 and 128 both give c itself; for c = 200, entry 64 is 100, entry 192 is 227 and
    // entry 255 is 254.
    for (int32_t i = 128; i < 256; ++i) {
        const int32_t v = c + ((255 - c) * (i - 128)) / 128;
        ramp[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
}

void BuildColourizeRamps(Colour colour, ColourizeRamps* ramps)
{
    BuildRamp(colour.r, ramps->r);
    BuildRamp(colour.g, ramps->g);
    BuildRamp(colour.b, ramps->b);
}

void ColourizeRow(RowIn in, const ColourizeRamps& ramps, RowOut out, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        // The weights add up to 1024, so k stays within 0 to 255.
        const uint32_t k = (307u * in.r[i] + 595u * in.g[i] + 122u * in.b[i]) >> 10;
        out.r[i] = ramps.r[k];
        out.g[i] = ramps.g[k];
        out.b[i] = ramps.b[k];
    }
}

namespace {

class ColourizeMode final : public ModeCore {
public:
    const char* Name() const override { return "Colourize"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const Colour c = call.colour;
        // built_ covers the first call, when builtFor_ holds just its default and might equal the
        // colour.
        if (!built_ || c.r != builtFor_.r || c.g != builtFor_.g || c.b != builtFor_.b) {
            BuildColourizeRamps(c, &ramps_);
            builtFor_ = c;
            built_ = true;
        }
        ForEachRow(call, [this](RowIn in, RowOut out, int32_t n, int32_t) { ColourizeRow(in, ramps_, out, n); });
        return 1;
    }

private:
    ColourizeRamps ramps_{};
    Colour builtFor_{};
    bool built_ = false;
};

}  // namespace

std::unique_ptr<ModeCore> NewColourizeMode() { return std::make_unique<ColourizeMode>(); }
