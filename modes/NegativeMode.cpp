/*
 * Inverts each channel of the picture under the layer, row by row, keeping no settings or state.
 */
#include "modes/ModeCore.h"

void NegativeRow(RowIn in, RowOut out, int32_t n)
{
    int32_t i = 0;
    // Full blocks of eight first, then the rest: 19 pixels are 16 here and 3 below.
    for (; i + 8 <= n; i += 8) {
        for (int k = 0; k < 8; ++k) {
            // The complement is worked out as an int and cut back to a byte, giving 255 - v: 16
            // becomes 239.
            out.r[i + k] = static_cast<uint8_t>(~in.r[i + k]);
            out.g[i + k] = static_cast<uint8_t>(~in.g[i + k]);
            out.b[i + k] = static_cast<uint8_t>(~in.b[i + k]);
        }
    }
    for (; i < n; ++i) {
        out.r[i] = static_cast<uint8_t>(~in.r[i]);
        out.g[i] = static_cast<uint8_t>(~in.g[i]);
        out.b[i] = static_cast<uint8_t>(~in.b[i]);
    }
}

namespace {

class NegativeMode final : public ModeCore {
public:
    const char* Name() const override { return "Negative"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        ForEachRow(call, [](RowIn in, RowOut out, int32_t n, int32_t) { NegativeRow(in, out, n); });
        return 1;
    }
};

}  // namespace

std::unique_ptr<ModeCore> NewNegativeMode() { return std::make_unique<NegativeMode>(); }
