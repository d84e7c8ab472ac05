/*
 * Blurs the picture with an inner mode object, then passes the result rows in place through a
 * steep curve scaled by the layer colour. Settings go straight to that inner blur, so it alone
 * holds them.
 */
#include "modes/ModeCore.h"

std::unique_ptr<ModeCore> NewBlurMode();

void FireBlurRow(Colour colour, RowOut inOut, int32_t n)
{
    auto glow = [](uint8_t v, uint8_t c) -> uint8_t {
        // With c = 255, v = 128 gives 255, 254, then 252, while v = 64 gives 127, 63, then 15: the
        // two squarings push darker values down steeply. With v and c both 255, e reaches 3969,
        // hence the clip.
        uint32_t e = (uint32_t(v) * c) >> 7;
        e = (e * e) >> 8;
        e = (e * e) >> 8;
        return static_cast<uint8_t>(e > 255 ? 255 : e);
    };
    for (int32_t i = 0; i < n; ++i) {
        inOut.r[i] = glow(inOut.r[i], colour.r);
        inOut.g[i] = glow(inOut.g[i], colour.g);
        inOut.b[i] = glow(inOut.b[i], colour.b);
    }
}

namespace {

// A blur whose result glows in the layer colour; its settings are the blur's.
class FireBlurMode final : public ModeCore {
public:
    const char* Name() const override { return "FireBlur"; }
    const char* PanelOf() const override { return "Blur"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        // The blur has to fill call.out before the loop reads it; the glow runs whatever the blur
        // answered.
        const int result = blur_->Process(call);
        const Colour colour = call.colour;
        const int32_t n = call.x2 - call.x1 + 1;
        for (int32_t y = call.y1; y <= call.y2; ++y)
            FireBlurRow(colour, ResultRow(call.out, y - call.y1), n);
        return result;
    }
    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override { return blur_->Set(id, argument, result); }
    bool DoGet(uint32_t id, KtWord* result) override { return blur_->Get(id, result); }

private:
    std::unique_ptr<ModeCore> blur_ = NewBlurMode();
};

}  // namespace

std::unique_ptr<ModeCore> NewFireBlurMode() { return std::make_unique<FireBlurMode>(); }
