/*
 * Turns the picture into two grey levels by comparing the plain average of a pixel's channels with
 * a level. DoProcess copies the three settings into the row callback, and ThresholdRow writes the
 * low or high value to the three channels alike.
 */
#include "modes/ModeCore.h"

void ThresholdRow(RowIn in, uint16_t level, uint16_t low, uint16_t high, RowOut out, int32_t n)
{
    // Comparing the sum with three times the level avoids a division and its rounding. Level 127
    // gives 381, so a sum of 380 is low and 381 is high. Level 0 makes all pixels high; from 256
    // on the limit exceeds the largest sum, 765, and all are low.
    const int32_t limit = 3 * int32_t(level);
    // Just the low byte of the stored settings is used, so 256 paints as 0.
    const uint8_t lo = static_cast<uint8_t>(low), hi = static_cast<uint8_t>(high);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t sum = int32_t(in.r[i]) + in.g[i] + in.b[i];
        const uint8_t v = sum < limit ? lo : hi;
        out.r[i] = v;
        out.g[i] = v;
        out.b[i] = v;
    }
}

namespace {

constexpr uint32_t SetThresholdLevel = 2059;
constexpr uint32_t SetThresholdLow = 2079;
constexpr uint32_t SetThresholdHigh = 2099;

class ThresholdMode final : public ModeCore {
public:
    const char* Name() const override { return "Threshold"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const uint16_t level = level_, low = low_, high = high_;
        ForEachRow(call, [=](RowIn in, RowOut out, int32_t n, int32_t) { ThresholdRow(in, level, low, high, out, n); });
        return 1;
    }
    uint16_t* Field(uint32_t id)
    {
        switch (id) {
        case SetThresholdLevel: return &level_;
        case SetThresholdLow: return &low_;
        case SetThresholdHigh: return &high_;
        default: return nullptr;
        }
    }
    // These setters answer the value they stored.
    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        uint16_t* field = Field(id);
        if (!field)
            return SettingAnswer::Unknown;
        *field = static_cast<uint16_t>(argument);
        *result = *field;
        return SettingAnswer::Changed;
    }
    // Reading uses the setter's ID plus 10: 2069 for the level.
    bool DoGet(uint32_t id, KtWord* result) override { return GetFieldSetting(Field(id - 10), result); }

private:
    uint16_t level_ = 127, low_ = 0, high_ = 255;
};

}  // namespace

std::unique_ptr<ModeCore> NewThresholdMode() { return std::make_unique<ThresholdMode>(); }
