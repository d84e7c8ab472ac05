/*
 * Mirrors each colour channel on its own, left to right, top to bottom, both or not at all, as its
 * flags word says. DoProcess fetches one area that holds the plain and the mirrored position of
 * every pixel asked for, and ChannelFlipRect picks each channel's row and direction from it. If
 * the fetch fails, the call passes through.
 */
#include "modes/ModeCore.h"

#include <algorithm>
#include <cstring>

// Mirroring swaps the ends: at width 100, columns 10 to 19 come from 80 to 89.
Bounds FlipXSourceBounds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height)
{
    return {width - 1 - x2, y1, width - 1 - x1, y2};
}

Bounds FlipYSourceBounds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height)
{
    return {x1, height - 1 - y2, x2, height - 1 - y1};
}

// Channels may differ in their flags, so the area spans both places: at width 100, columns 10 to
// 19 need 10 to 89.
Bounds ChannelFlipSourceBounds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height)
{
    return {std::min(x1, width - 1 - x2), std::min(y1, height - 1 - y2), std::max(x2, width - 1 - x1),
            std::max(y2, height - 1 - y1)};
}

// In a flags word, 1 mirrors columns and 2 mirrors rows. src is indexed by document position,
// while out starts at (x1, y1).
void ChannelFlipRect(const uint32_t flags[3], const Picture& src, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, int32_t width, int32_t height, const Result& out)
{
    uint8_t* const* planes[3] = {src.r, src.g, src.b};
    uint8_t* const* outs[3] = {out.r, out.g, out.b};
    const int32_t n = x2 - x1 + 1;
    for (int32_t y = y1; y <= y2; ++y) {
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t f = flags[ch];
            const uint8_t* from = planes[ch][(f & 2) ? height - 1 - y : y];
            uint8_t* row = outs[ch][y - y1];
            if (f & 1) {
                // Starts at the mirror of x1 and reads backwards: width 100 and x1 10 start at
                // column 89.
                const uint8_t* mirrored = from + (width - 1 - x1);
                for (int32_t i = 0; i < n; ++i)
                    row[i] = mirrored[-i];
            } else {
                std::memcpy(row, from + x1, size_t(n));
            }
        }
    }
}

namespace {

constexpr uint32_t SetRedFlipX = 2078, SetRedFlipY = 2098;
constexpr uint32_t SetGreenFlipX = 2118, SetGreenFlipY = 2138;
constexpr uint32_t SetBlueFlipX = 2158, SetBlueFlipY = 2178;

class ChannelFlipMode final : public ModeCore {
public:
    const char* Name() const override { return "ChannelFlip"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        FetchedRows source(call.host);
        if (!source.Under(ChannelFlipSourceBounds(call.x1, call.y1, call.x2, call.y2, call.width, call.height)))
            return PassThrough(call);
        ChannelFlipRect(flags_, source.rows, call.x1, call.y1, call.x2, call.y2, call.width, call.height, call.out);
        return 1;
    }

    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        int channel, bit;
        switch (id) {
        case SetRedFlipX: channel = 0, bit = 1; break;
        case SetRedFlipY: channel = 0, bit = 2; break;
        case SetGreenFlipX: channel = 1, bit = 1; break;
        case SetGreenFlipY: channel = 1, bit = 2; break;
        case SetBlueFlipX: channel = 2, bit = 1; break;
        case SetBlueFlipY: channel = 2, bit = 2; break;
        default: return SettingAnswer::Unknown;
        }
        // Only the named bit changes: clearing 1 in blue's starting 3 leaves 2, which is also the
        // answer.
        if (argument)
            flags_[channel] |= uint32_t(bit);
        else
            flags_[channel] &= ~uint32_t(bit);
        *result = flags_[channel];
        return SettingAnswer::Changed;
    }

    // Both getters of a channel answer its whole flags word.
    bool DoGet(uint32_t id, KtWord* result) override
    {
        switch (id) {
        case 2088: case 2108: *result = flags_[0]; return true;
        case 2128: case 2148: *result = flags_[1]; return true;
        case 2168: case 2188: *result = flags_[2]; return true;
        default: return false;
        }
    }

private:
    // Red starts mirrored left to right, green top to bottom and blue both ways.
    uint32_t flags_[3] = {1, 2, 3};
};

}  // namespace

std::unique_ptr<ModeCore> NewChannelFlipMode() { return std::make_unique<ChannelFlipMode>(); }
