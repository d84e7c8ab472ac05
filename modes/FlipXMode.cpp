/*
 * Mirrors the picture through ChannelFlipRect with flag 1 for all three channels, reading rows
 * fetched from the host for the bounds that FlipXSourceBounds works out.
 */
#include "modes/ModeCore.h"

namespace {

class FlipXMode final : public ModeCore {
public:
    const char* Name() const override { return "FlipX"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        static const uint32_t mirrorX[3] = {1, 1, 1};
        FetchedRows source(call.host);
        // Without those rows the picture is copied unchanged and the answer is 0 instead of 1.
        if (!source.Under(FlipXSourceBounds(call.x1, call.y1, call.x2, call.y2, call.width, call.height)))
            return PassThrough(call);
        ChannelFlipRect(mirrorX, source.rows, call.x1, call.y1, call.x2, call.y2, call.width, call.height, call.out);
        return 1;
    }
};

}  // namespace

std::unique_ptr<ModeCore> NewFlipXMode() { return std::make_unique<FlipXMode>(); }
