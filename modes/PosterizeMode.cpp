/*
 * Reduces the colour channels to a few levels, working on single rows. DoProcess copies the stored
 * setting into the row callback, and PosterizeRow limits it to the usable range, so DoSet can keep
 * the value as given.
 */
#include "modes/ModeCore.h"

void PosterizeRow(RowIn in, int16_t bits, RowOut out, int32_t n)
{
    // The slider offers 1..7; other stored values would shift by a negative
    // amount or past the byte.
    const int32_t s = ClampInt(bits, 1, 7);
    // The mask has s + 1 low bits, one more than the shift clears. With s = 5 it is 63, so 70 and
    // 100, cut to 64 and 96, both come out as 127.
    const uint8_t mask = static_cast<uint8_t>((2u << s) - 1);
    auto level = [s, mask](uint8_t v) -> uint8_t {
        const uint8_t d = static_cast<uint8_t>((v >> s) << s);
        // Zero is kept apart so that dark values stay black instead of rising to the mask: with s
        // = 5, 20 gives 0, not 63.
        return d ? static_cast<uint8_t>(d | mask) : 0;
    };
    for (int32_t i = 0; i < n; ++i) {
        out.r[i] = level(in.r[i]);
        out.g[i] = level(in.g[i]);
        out.b[i] = level(in.b[i]);
    }
}

namespace {

constexpr uint32_t SetPosterizeBits = 2061;

class PosterizeMode final : public ModeCore {
public:
    const char* Name() const override { return "Posterize"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        const int16_t bits = bits_;
        ForEachRow(call, [bits](RowIn in, RowOut out, int32_t n, int32_t) { PosterizeRow(in, bits, out, n); });
        return 1;
    }
    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        if (id != SetPosterizeBits)
            return SettingAnswer::Unknown;
        bits_ = static_cast<int16_t>(argument);
        *result = 0;
        return SettingAnswer::Changed;
    }
    bool DoGet(uint32_t id, KtWord* result) override
    {
        if (id != SetPosterizeBits + 10)
            return false;
        *result = WordOf16(bits_);
        return true;
    }

private:
    int16_t bits_ = 5;
};

}  // namespace

std::unique_ptr<ModeCore> NewPosterizeMode() { return std::make_unique<PosterizeMode>(); }
