/*
 * Holds a paint mode's result back towards the base bytes, which are only read. FilterChannelRows
 * changes the result in place in a fixed order, red, green, blue, then hue/saturation/value, then
 * tone, so each later step works on what the earlier ones left. The tone step needs a table that
 * the caller has filled with FillToneTable; nothing is kept between calls.
 */
#include "image/ChannelFilter.h"

#include <algorithm>

#include "image/blend.h"

bool ChannelLevelsNeutral(const uint16_t levels[ChannelLevelCount])
{
    for (int i = 0; i < ChannelLevelCount; i++)
        if (levels[i] != LevelNeutral)
            return false;
    return true;
}

bool ToneLevelsActive(const uint16_t levels[ChannelLevelCount])
{
    // Only an exact 256 is neutral: 255 still makes the tone step run, though FillToneTable treats
    // both alike.
    return levels[LevelHighlights] != LevelNeutral || levels[LevelMidtones] != LevelNeutral ||
           levels[LevelShadows] != LevelNeutral;
}

// Each limit takes its own slope off 255: shadows most at 0 and nothing at 510, midtones most
// around 381, highlights from 256 up to 765. The slopes overlap and add up. With shadows 128 and
// the others 256, entry 255 is 255 - 127 * 255 / 510 = 192.
void FillToneTable(uint8_t* table, uint16_t highlights, uint16_t midtones, uint16_t shadows)
{
    int l7 = std::min<int>(highlights, 255);
    int l8 = std::min<int>(midtones, 255);
    int l9 = std::min<int>(shadows, 255);
    for (int i = 0; i <= 765; i++) {
        int d = 255;
        if (i <= 510)
            d -= (255 - l9) * (510 - i) / 510;
        if (i >= 127 && i <= 381)
            d -= (i - 127) * (255 - l8) / 510;
        if (i >= 382 && i <= 637)
            d -= (638 - i) * (255 - l8) / 510;
        if (i > 255)
            d -= (i - 256) * (255 - l7) / 510;
        table[i] = uint8_t(std::clamp(d, 0, 255));
    }
    table[766] = table[767] = 0;
}

namespace {

void StrengthStep(uint8_t* res, const uint8_t* base, int32_t n, uint16_t level)
{
    uint32_t f = LevelFactor(level);
    for (int32_t i = 0; i < n; i++)
        res[i] = BlendByte(base[i], res[i], f);
}

int Saturation(int maxC, int minC)
{
    // The test keeps black from dividing by zero. (200, 50, 100) gives 150 * 255 / 200 = 191.
    return maxC == 0 ? 0 : (maxC - minC) * 255 / maxC;
}

void HueSaturationValueStep(uint8_t* resR, uint8_t* resG, uint8_t* resB, const uint8_t* baseR,
                            const uint8_t* baseG, const uint8_t* baseB, int32_t n,
                            uint16_t saturationLevel, uint16_t valueLevel)
{
    // Levels 255 and 256 both become 65535, and the 257 added before the shift makes up for the
    // missing 1: a difference of 100 gives (6553500 + 257) >> 16 = 100.
    int32_t sFactor = std::min<int32_t>(saturationLevel, 255) * 257;
    int32_t vFactor = std::min<int32_t>(valueLevel, 255) * 257;
    for (int32_t i = 0; i < n; i++) {
        int maxB = std::max({baseR[i], baseG[i], baseB[i]});
        int minB = std::min({baseR[i], baseG[i], baseB[i]});
        int satB = Saturation(maxB, minB);
        int r = resR[i], g = resG[i], b = resB[i];
        int maxR = std::max({r, g, b});
        int minR = std::min({r, g, b});
        int satR = Saturation(maxR, minR);
        int hue = 0;
        // A grey result has no spread to divide by and keeps hue 0. (200, 50, 100) gives 60 * -50
        // / 150 = -20, so 340.
        if (satR != 0) {
            int d = maxR - minR;
            if (r == maxR)
                hue = 60 * (g - b) / d;
            else if (g == maxR)
                hue = 60 * (b - r) / d + 120;
            else
                hue = 60 * (r - g) / d + 240;
            if (hue < 0)
                hue += 360;
        }
        int v = maxB + (((maxR - maxB) * vFactor + 257) >> 16);
        int s = satB + (((satR - satB) * sFactor + 257) >> 16);
        // White is written directly, since the products below would give 16711426 >> 16 = 254 for
        // two of its channels.
        if (s == 0 && v == 255) {
            resR[i] = resG[i] = resB[i] = 255;
            continue;
        }
        int sector = (hue % 360) / 60;
        int f = (hue % 60) * 256 / 60;
        int p = ((255 - s) * v * 257 + 1) >> 16;
        int q = ((255 - s * f / 256) * v * 257 + 1) >> 16;
        int t = ((255 - s * (256 - f) / 256) * v * 257 + 1) >> 16;
        int outR, outG, outB;
        switch (sector) {
        case 0: outR = v; outG = t; outB = p; break;
        case 1: outR = q; outG = v; outB = p; break;
        case 2: outR = p; outG = v; outB = t; break;
        case 3: outR = p; outG = q; outB = v; break;
        case 4: outR = t; outG = p; outB = v; break;
        default: outR = v; outG = p; outB = q; break;
        }
        resR[i] = uint8_t(outR);
        resG[i] = uint8_t(outG);
        resB[i] = uint8_t(outB);
    }
}

} // namespace

int FilterChannelRows(uint8_t* resR, uint8_t* resG, uint8_t* resB, const uint8_t* baseR,
                      const uint8_t* baseG, const uint8_t* baseB, int32_t n,
                      const uint16_t levels[ChannelLevelCount], const uint8_t* toneTable)
{
    // Counting from 1 keeps 0 free to report a missing tone table.
    int steps = 1;
    if (levels[LevelRed] != LevelNeutral)
        StrengthStep(resR, baseR, n, levels[LevelRed]), steps++;
    if (levels[LevelGreen] != LevelNeutral)
        StrengthStep(resG, baseG, n, levels[LevelGreen]), steps++;
    if (levels[LevelBlue] != LevelNeutral)
        StrengthStep(resB, baseB, n, levels[LevelBlue]), steps++;
    if (levels[LevelHue] != LevelNeutral || levels[LevelSaturation] != LevelNeutral ||
        levels[LevelValue] != LevelNeutral) {
        HueSaturationValueStep(resR, resG, resB, baseR, baseG, baseB, n, levels[LevelSaturation],
                               levels[LevelValue]);
        steps++;
    }
    if (ToneLevelsActive(levels)) {
        // The earlier steps are not undone: the rows keep what those have changed.
        if (!toneTable)
            return 0;
        for (int32_t i = 0; i < n; i++) {
            uint32_t f = CoverageFactor(toneTable[baseR[i] + baseG[i] + baseB[i]]);
            resR[i] = BlendByte(baseR[i], resR[i], f);
            resG[i] = BlendByte(baseG[i], resG[i], f);
            resB[i] = BlendByte(baseB[i], resB[i], f);
        }
        steps++;
    }
    return steps;
}
