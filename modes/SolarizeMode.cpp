/*
 * Inverts channel values that reach a threshold and leaves lower ones as they are. The channels
 * are tested separately, so a pixel can be inverted in part. DoProcess hands a copy of the
 * threshold to SolarizeRow for the rows of the call.
 */
#include "modes/ModeCore.h"

void SolarizeRow(RowIn in, int16_t threshold, RowOut out, int32_t n)
{
    // The threshold is signed and not clamped: at 0 or below it inverts all values, above 255
    // none.
    const int32_t t = threshold;
    for (int32_t i = 0; i < n; ++i) {
        // With the default of 127, 126 stays, 127 becomes 128 and 200 becomes 55.
        out.r[i] = in.r[i] >= t ? static_cast<uint8_t>(255 - in.r[i]) : in.r[i];
        out.g[i] = in.g[i] >= t ? static_cast<uint8_t>(255 - in.g[i]) : in.g[i];
        out.b[i] = in.b[i] >= t ? static_cast<uint8_t>(255 - in.b[i]) : in.b[i];
    }
}

namespace {

constexpr uint32_t SetSolarizeThreshold = 2062;

class SolarizeMode final : public ModeCore {
public:
    const char* Name() const override { return "Solarize"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const int16_t t = threshold_;
        ForEachRow(call, [t](RowIn in, RowOut out, int32_t n, int32_t) { SolarizeRow(in, t, out, n); });
        return 1;
    }
    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        if (id != SetSolarizeThreshold)
            return SettingAnswer::Unknown;
        threshold_ = static_cast<int16_t>(argument);
        *result = 0;
        return SettingAnswer::Changed;
    }
    bool DoGet(uint32_t id, KtWord* result) override
    {
        // The getter's ID is the setter's plus 10, here 2072.
        if (id != SetSolarizeThreshold + 10)
            return false;
        *result = WordOf16(threshold_);
        return true;
    }

private:
    int16_t threshold_ = 127;
};

}  // namespace

std::unique_ptr<ModeCore> NewSolarizeMode() { return std::make_unique<SolarizeMode>(); }
