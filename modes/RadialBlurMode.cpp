/*
 * Blurs a pixel by averaging samples taken along the line through it and a centre point. DoProcess
 * gets the whole picture through the cache, since the samples can lie far outside the requested
 * span, and RadialBlurRect writes that span. Binding a layer records its size and puts the centre
 * in its middle; the centre action does the same again, through DoSet with the recorded size or
 * through DoActionMoves with the current one.
 */
#include "modes/ModeCore.h"

void RadialBlurRect(const RadialBlurSettings& s, const Picture& src, int32_t x1, int32_t y1,
                    int32_t x2, int32_t y2, int32_t width, int32_t height, const Result& out)
{
    int32_t t = 6 * ClampInt(s.strength, -255, 255);
    // The sign of the strength picks the direction: positive values step towards the centre,
    // others away from it. From here on t is a plain length.
    const bool inward = t > 0;
    if (!inward)
        t = -t;
    // A quality of 0 would divide by zero; the slider offers 1..100.
    int32_t step = 100 / ClampInt(s.quality, 1, 100);
    if (step > t)
        step = t;
    // At strength 0 the cap above lowers step to 0, which would divide by zero below; raising it
    // to 1 leaves a single sample.
    if (step < 1)
        step = 1;
    // With the defaults, strength 30 gives t = 180 and quality 7 gives step 14, so 180 / 14 + 1 =
    // 13 samples. A higher quality means shorter steps and more samples.
    const int32_t samples = t / step + 1;
    // The average is a multiplication by a 15-bit fraction instead of a division. For 13 samples
    // scale is 2520; the product stays within 32768 * 255, which fits 32 bits. The fraction is
    // rounded down, so 13 samples of 255 average to 254.
    const uint32_t scale = 32768u / uint32_t(samples);
    // These shifts are 0 for sides above 10 pixels; smaller pictures get longer steps.
    const int32_t shiftX = 10 / width, shiftY = 10 / height;
    uint8_t* const* planes[3] = {src.r, src.g, src.b};
    uint8_t* const* outs[3] = {out.r, out.g, out.b};
    for (int32_t y = y1; y <= y2; ++y) {
        // Positions are in 1/256 pixel, so a step covers step / 1024 of the distance to the
        // centre: 100 pixels away with step 14 it is 1400 >> 2 = 350 units, about 1.4 pixels.
        const int64_t ey = ((int64_t(s.centreY - y) << shiftY) * step) >> 2;
        for (int32_t x = x1; x <= x2; ++x) {
            const int64_t ex = ((int64_t(s.centreX - x) << shiftX) * step) >> 2;
            uint32_t sums[3] = {0, 0, 0};
            int64_t u = int64_t(x) * 256, w = int64_t(y) * 256;
            for (int32_t i = 0; i < samples; ++i) {
                // The position moves before it is sampled, so the first sample is already one step
                // away from the pixel.
                if (inward)
                    u += ex, w += ey;
                else
                    u -= ex, w -= ey;
                const int64_t column = u >> 8, row = w >> 8;
                // Samples beyond the picture repeat its edge pixels. The 64-bit position is
                // compared before it is narrowed, so a far overshoot can't wrap back inside.
                const int32_t cx = column < 0 ? 0 : (column >= width ? width - 1 : int32_t(column));
                const int32_t cy = row < 0 ? 0 : (row >= height ? height - 1 : int32_t(row));
                sums[0] += planes[0][cy][cx];
                sums[1] += planes[1][cy][cx];
                sums[2] += planes[2][cy][cx];
            }
            for (int ch = 0; ch < 3; ++ch)
                outs[ch][y - y1][x - x1] = static_cast<uint8_t>((scale * sums[ch]) >> 15);
        }
    }
}

namespace {

constexpr uint32_t SetRadialStrength = 2086;
constexpr uint32_t SetRadialQuality = 2126;
constexpr uint32_t SetRadialCentreX = 2146;
constexpr uint32_t SetRadialCentreY = 2166;
constexpr uint32_t RadialCentre = 2186;

class RadialBlurMode final : public ModeCore {
public:
    const char* Name() const override { return "RadialBlur"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const RadialBlurSettings s{strength_, quality_, centreX_, centreY_};
        Picture whole;
        if (!picture_.Get(call.host, {0, 0, call.width - 1, call.height - 1}, false, &whole))
            return PassThrough(call);
        RadialBlurRect(s, whole, call.x1, call.y1, call.x2, call.y2, call.width, call.height, call.out);
        return 1;
    }

    void DoBind(const ModeBinding& binding) override
    {
        // The size is kept for the centre action in DoSet, which has no binding to read it from.
        // Binding replaces a centre that was set earlier.
        layerWidth_ = binding.layerWidth;
        layerHeight_ = binding.layerHeight;
        Centre();
    }

    uint32_t BindAction() const override { return RadialCentre; }

    // The centre of the layer as it is when the button is pressed, not as
    // it was when the mode was bound: the layer may have been resized since.
    bool DoActionMoves(uint32_t id, const ModeBinding& now, std::vector<SettingMove>* moves) override
    {
        if (id != RadialCentre)
            return false;
        *moves = {{SetRadialCentreX, static_cast<int16_t>(now.layerWidth / 2)},
                  {SetRadialCentreY, static_cast<int16_t>(now.layerHeight / 2)}};
        return true;
    }

    void Centre()
    {
        centreX_ = static_cast<int16_t>(layerWidth_ / 2);
        centreY_ = static_cast<int16_t>(layerHeight_ / 2);
    }

    int16_t* Field(uint32_t id)
    {
        switch (id) {
        case SetRadialStrength: return &strength_;
        case SetRadialQuality: return &quality_;
        case SetRadialCentreX: return &centreX_;
        case SetRadialCentreY: return &centreY_;
        default: return nullptr;
        }
    }

    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        if (id == RadialCentre) {
            Centre();
            *result = 0;
            return SettingAnswer::Changed;
        }
        int16_t* field = Field(id);
        if (!field)
            return SettingAnswer::Unknown;
        *field = static_cast<int16_t>(argument);
        *result = WordOf16(*field);
        return SettingAnswer::Changed;
    }

    bool DoGet(uint32_t id, KtWord* result) override { return GetFieldSetting(Field(id - 10), result); }

private:
    int16_t strength_ = 30, quality_ = 7, centreX_ = 0, centreY_ = 0;
    int32_t layerWidth_ = 0, layerHeight_ = 0;
    RenderPictureCache picture_;
};

}  // namespace

std::unique_ptr<ModeCore> NewRadialBlurMode() { return std::make_unique<RadialBlurMode>(); }
