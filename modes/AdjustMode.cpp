/*
 * Recolours rows in two stages: an optional turn of hue and scaling of saturation on each pixel,
 * then a lookup of each channel in its own 256-entry table. BuildToneTables folds brightness,
 * contrast, gamma and the channel offsets into those tables. AdjustMode owns both settings and
 * tables: a setter whose value enters the tables only marks them stale, and the next DoProcess
 * rebuilds them before AdjustRow reads them.
 */
#include "modes/ModeCore.h"

#include <cmath>

// Gamma bends the input first, then contrast scales its distance from 128, then the offset is
// added and the result is clamped to a byte. Contrast 128 is neutral; at contrast 192, gamma 100
// and offset 10, an input of 160 becomes (192 * 32 >> 7) + 138 = 186.
void BuildToneTable(int32_t offset, int32_t contrast, int32_t gamma, uint8_t table[256])
{
    // Contrast, gamma and the offsets beyond their sliders' ranges would wrap
    // the 16-bit arithmetic of the curve.
    contrast = ClampInt(contrast, 0, 255);
    gamma = ClampInt(gamma, 0, 400);
    offset = ClampInt(offset, -510, 510);
    const long double exponent = gamma > 0 ? 100.0L / gamma : 0.0L;
    for (int32_t i = 0; i < 256; ++i) {
        int32_t f;
        // Gamma 100 copies the index exactly, where the trip through pow and back could truncate
        // to one less. Gamma 200 has the exponent 0.5, so 64 is raised to 127.
        if (gamma == 100)
            f = i;
        else if (gamma == 0 || i == 0)
            f = 0;
        else
            f = static_cast<int32_t>(std::pow(static_cast<long double>(i) / 255.0L, exponent) * 255.0L);
        const int32_t v = ((contrast * (f - 128)) >> 7) + 128 + offset;
        table[i] = static_cast<uint8_t>(v > 255 ? 255 : (v <= 0 ? 0 : v));
    }
}

void BuildToneTables(const AdjustSettings& s, ToneTables* tables)
{
    const int32_t brightness = ClampInt(s.brightness, -255, 255);
    BuildToneTable(brightness + ClampInt(s.offsetR, -255, 255), s.contrast, s.gamma, tables->r);
    BuildToneTable(brightness + ClampInt(s.offsetG, -255, 255), s.contrast, s.gamma, tables->g);
    BuildToneTable(brightness + ClampInt(s.offsetB, -255, 255), s.contrast, s.gamma, tables->b);
}

// Approximates a * v / 255 with a shift instead of a division, rounding down: 128 and 200 give
// 100, but 255 and 255 give 254.
static inline uint8_t ScaleBy255(int32_t a, int32_t v)
{
    return static_cast<uint8_t>((a * v * 257 + 1) >> 16);
}

// hue is in degrees and must not go below -359, as a single added turn has to bring the sum to 0
// or more. Turning (200, 100, 50) by 120 gives V 200, S 191 and H 20 + 120 = 140, which is sector
// 2 with f 85, and the colour comes out as (50, 200, 100).
void AdjustHsvPixel(int32_t hue, int32_t saturation, uint8_t& r, uint8_t& g, uint8_t& b)
{
    const int32_t R = r, G = g, B = b;
    const int32_t V = R > G ? (R > B ? R : B) : (G > B ? G : B);
    const int32_t minimum = R < G ? (R < B ? R : B) : (G < B ? G : B);
    const int32_t d = V - minimum;
    int32_t S = 0, H = 0;
    if (V != 0) {
        S = (255 * d) / V;
        // S is zero exactly when all three channels are equal; the test keeps the divisions by d
        // from dividing by zero.
        if (S != 0) {
            if (V == R)
                H = 60 * (G - B) / d;
            else if (V == G)
                H = 120 + 60 * (B - R) / d;
            else
                H = 240 + 60 * (R - G) / d;
            if (H < 0)
                H += 360;
        }
    }
    H += hue;
    // A saturation of 64 adds half, so 100 becomes 150; values below -128 can take S under zero,
    // hence the clamp that follows.
    S += (saturation * S) / 128;
    if (H < 0)
        H += 360;
    S = ClampInt(S, 0, 255);
    // White leaves here because ScaleBy255 would bring two of its channels down to 254.
    if (S == 0 && V == 255) {
        r = g = b = 255;
        return;
    }
    const int32_t f = ((H % 60) * 256) / 60;
    const uint8_t p = ScaleBy255(255 - S, V);
    const uint8_t q = ScaleBy255(255 - (S * f) / 256, V);
    const uint8_t t = ScaleBy255(255 - (S * (256 - f)) / 256, V);
    const uint8_t v = static_cast<uint8_t>(V);
    switch ((H % 360) / 60) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
}

void AdjustRow(RowIn in, const AdjustSettings& s, const ToneTables& tables, RowOut out, int32_t n)
{
    const int32_t hue = ClampInt(s.hue, -359, 359);
    const int32_t saturation = ClampInt(s.saturation, -255, 255);
    // With neither setting in use the HSV trip is skipped, which saves time and also avoids its
    // rounding.
    if (hue == 0 && saturation == 0) {
        for (int32_t i = 0; i < n; ++i) {
            out.r[i] = tables.r[in.r[i]];
            out.g[i] = tables.g[in.g[i]];
            out.b[i] = tables.b[in.b[i]];
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        uint8_t r = in.r[i], g = in.g[i], b = in.b[i];
        AdjustHsvPixel(hue, saturation, r, g, b);
        out.r[i] = tables.r[r];
        out.g[i] = tables.g[g];
        out.b[i] = tables.b[b];
    }
}

namespace {

constexpr uint32_t SetAdjustHue = 2251;
constexpr uint32_t SetAdjustSaturation = 2271;
constexpr uint32_t SetAdjustBrightness = 2141;
constexpr uint32_t SetAdjustContrast = 2121;
constexpr uint32_t SetAdjustGamma = 2161;
constexpr uint32_t SetAdjustRed = 2061;
constexpr uint32_t SetAdjustGreen = 2081;
constexpr uint32_t SetAdjustBlue = 2101;
constexpr uint32_t AdjustReset = 2241;

class AdjustMode final : public ModeCore {
public:
    AdjustMode() { BuildToneTables(settings_, &tables_); }
    const char* Name() const override { return "Adjust"; }

protected:
    int DoProcess(ModeCall& call) override
    {
        if (stale_) {
            stale_ = false;
            BuildToneTables(settings_, &tables_);
        }
        ForEachRow(call, [this](RowIn in, RowOut out, int32_t n, int32_t) { AdjustRow(in, settings_, tables_, out, n); });
        return 1;
    }

    // Whether the field enters the tone tables.
    int16_t* Field(uint32_t id, bool* tone)
    {
        *tone = true;
        switch (id) {
        // AdjustRow reads hue and saturation directly, so changing them needs no table rebuild.
        case SetAdjustHue: *tone = false; return &settings_.hue;
        case SetAdjustSaturation: *tone = false; return &settings_.saturation;
        case SetAdjustBrightness: return &settings_.brightness;
        case SetAdjustContrast: return &settings_.contrast;
        case SetAdjustGamma: return &settings_.gamma;
        case SetAdjustRed: return &settings_.offsetR;
        case SetAdjustGreen: return &settings_.offsetG;
        case SetAdjustBlue: return &settings_.offsetB;
        default: return nullptr;
        }
    }

    SettingAnswer DoSet(uint32_t id, KtWord argument, KtWord* result) override
    {
        if (id == AdjustReset) {
            // Without a panel there are no sliders to move back, so the reset
            // stores the defaults itself.
            settings_ = AdjustSettings{};
            stale_ = true;
            *result = 0;
            return SettingAnswer::Changed;
        }
        bool tone = false;
        // The argument is cut to 16 bits but not clamped, so a getter answers what was stored; the
        // ranges are applied where the value is used.
        int16_t* field = Field(id, &tone);
        if (!field)
            return SettingAnswer::Unknown;
        *field = static_cast<int16_t>(argument);
        if (tone)
            stale_ = true;
        *result = WordOf16(*field);
        return SettingAnswer::Changed;
    }

    // The reset moves the sliders back in this order, each change calling
    // its setter.
    bool DoActionMoves(uint32_t id, const ModeBinding&, std::vector<SettingMove>* moves) override
    {
        if (id != AdjustReset)
            return false;
        const AdjustSettings defaults;
        *moves = {{SetAdjustHue, defaults.hue},         {SetAdjustSaturation, defaults.saturation},
                  {SetAdjustBrightness, defaults.brightness}, {SetAdjustContrast, defaults.contrast},
                  {SetAdjustGamma, defaults.gamma},     {SetAdjustRed, defaults.offsetR},
                  {SetAdjustGreen, defaults.offsetG},   {SetAdjustBlue, defaults.offsetB}};
        return true;
    }

    bool DoGet(uint32_t id, KtWord* result) override
    {
        bool tone = false;
        // A getter's id is its setter's plus 10: 2261 reads the hue set by 2251. An id with no
        // such setter finds no field.
        int16_t* field = Field(id - 10, &tone);
        if (!field)
            return false;
        *result = WordOf16(*field);
        return true;
    }

private:
    AdjustSettings settings_;
    ToneTables tables_{};
    bool stale_ = false;
};

}  // namespace

std::unique_ptr<ModeCore> NewAdjustMode() { return std::make_unique<AdjustMode>(); }
