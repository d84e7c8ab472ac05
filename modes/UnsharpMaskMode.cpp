/*
 * Sharpens by adding back a multiple of the difference between the picture and a blurred copy. The
 * mode owns a blur mode that writes its result to the call's output; UnsharpRow then replaces that
 * result in place, reading the original from the picture under the layer. The radius is passed on
 * to the blur at construction and whenever it is set, and IDs this mode doesn't know are handed to
 * the blur.
 */
#include "modes/ModeCore.h"

std::unique_ptr<ModeCore> NewBlurMode();

void UnsharpRow(RowIn original, int32_t amount, int32_t threshold, RowOut inOut, int32_t n)
{
    auto sharpen = [amount, threshold](uint8_t o, uint8_t b) -> uint8_t {
        const int32_t diff = int32_t(o) - b;
        const int32_t magnitude = diff < 0 ? -diff : diff;
        // Differences up to the threshold return the original, not the blurred value, so flat
        // areas stay unblurred.
        if (magnitude <= threshold)
            return o;
        // The amount counts in eighths. With amount 50, an original of 110 over a blurred 100
        // gives (500 >> 3) + 110 = 172; the clamp catches results outside a byte.
        return ClampByte(((amount * diff) >> 3) + o);
    };
    for (int32_t i = 0; i < n; ++i) {
        inOut.r[i] = sharpen(original.r[i], inOut.r[i]);
        inOut.g[i] = sharpen(original.g[i], inOut.g[i]);
        inOut.b[i] = sharpen(original.b[i], inOut.b[i]);
    }
}

namespace {

constexpr uint32_t SetUnsharpAmount = 2061;
constexpr uint32_t SetUnsharpRadius = 2081;
constexpr uint32_t SetUnsharpThreshold = 2101;
constexpr uint32_t SetBlurRadiusX = 2458;
constexpr uint32_t SetBlurRadiusY = 2478;

class UnsharpMaskMode final : public ModeCore {
public:
    // The members are initialised before this body runs, so the blur exists and takes over the
    // default radius of 1.
    UnsharpMaskMode() { FollowRadius(); }
    const char* Name() const override { return "UnsharpMask"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        // The blur has to run first, because its output is what the loop below reads and
        // overwrites.
        const int result = blur_->Process(call);
        const int32_t n = call.x2 - call.x1 + 1;
        const int32_t amount = amount_, threshold = threshold_;
        for (int32_t y = call.y1; y <= call.y2; ++y)
            UnsharpRow(PictureRow(call.under, y, call.x1), amount, threshold, ResultRow(call.out, y - call.y1), n);
        return result;
    }

    int16_t* Field(uint32_t id)
    {
        switch (id) {
        case SetUnsharpAmount: return &amount_;
        case SetUnsharpRadius: return &radius_;
        case SetUnsharpThreshold: return &threshold_;
        default: return nullptr;
        }
    }

    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        int16_t* field = Field(id);
        if (!field)
            return blur_->Set(id, argument, result);
        *field = static_cast<int16_t>(argument);
        // The blur keeps its own radii, so a new radius must be pushed to it or the next render
        // would use the old one.
        if (field == &radius_)
            FollowRadius();
        *result = WordOf16(*field);
        return SettingAnswer::Changed;
    }

    bool DoGet(uint32_t id, KtWord* result) override
    {
        // This mode's own settings are tried first, then the blur's, the same order as in DoSet.
        return GetFieldSetting(Field(id - 10), result) || blur_->Get(id, result);
    }

private:
    void FollowRadius()
    {
        blur_->Set(SetBlurRadiusX, WordOf16(radius_), nullptr);
        blur_->Set(SetBlurRadiusY, WordOf16(radius_), nullptr);
    }

    std::unique_ptr<ModeCore> blur_ = NewBlurMode();
    int16_t amount_ = 50, radius_ = 1, threshold_ = 0;
};

}  // namespace

std::unique_ptr<ModeCore> NewUnsharpMaskMode() { return std::make_unique<UnsharpMaskMode>(); }
