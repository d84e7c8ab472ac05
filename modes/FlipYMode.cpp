/*
 * Mirrors the picture through ChannelFlipRect with flag 2 for all three channels, reading rows
 * fetched from the host for the bounds that FlipYSourceBounds works out.
 */
#include "modes/ModeCore.h"

namespace {

class FlipYMode final : public ModeCore {
public:
    const char* Name() const override { return "FlipY"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        static const uint32_t mirrorY[3] = {2, 2, 2};
        FetchedRows source(call.host);
        // Without those rows the picture is copied unchanged and the answer is 0 instead of 1.
        if (!source.Under(FlipYSourceBounds(call.x1, call.y1, call.x2, call.y2, call.width, call.height)))
            return PassThrough(call);
        ChannelFlipRect(mirrorY, source.rows, call.x1, call.y1, call.x2, call.y2, call.width, call.height, call.out);
        return 1;
    }
};

}  // namespace

std::unique_ptr<ModeCore> NewFlipYMode() { return std::make_unique<FlipYMode>(); }
