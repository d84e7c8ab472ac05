// The layer channel filter: after a paint mode has computed its result for a
// span, pull each result pixel back towards the picture under the layer by
// channel strengths, by hue/saturation/value and by a tone table indexed by
// the brightness (R + G + B) of the picture under the layer.
//
// Levels are stored as the layer keeps them: 0..256, where 256 lets the
// mode's result through and 0 holds the picture under the layer.
#pragma once

#include <cstdint>

enum ChannelLevel {
    LevelRed, LevelGreen, LevelBlue,
    LevelHue, LevelSaturation, LevelValue,
    LevelHighlights, LevelMidtones, LevelShadows,
    ChannelLevelCount
};

inline constexpr int ToneTableSize = 768;   // entries 0..765 are used
inline constexpr uint16_t LevelNeutral = 256;

// True when none of the nine levels restrains anything.
bool ChannelLevelsNeutral(const uint16_t levels[ChannelLevelCount]);

// True when one of the tone limits (highlights, midtones, shadows) is set.
bool ToneLevelsActive(const uint16_t levels[ChannelLevelCount]);

// Fills table[0..765] from the three tone limits; 255 means full effect.
void FillToneTable(uint8_t* table, uint16_t highlights, uint16_t midtones, uint16_t shadows);

// Filters n result bytes in place against the n base bytes. toneTable is
// needed only when ToneLevelsActive; without one the tone step is skipped
// and the answer is 0. Otherwise the answer is the number of steps applied
// plus one.
int FilterChannelRows(uint8_t* resR, uint8_t* resG, uint8_t* resB, const uint8_t* baseR,
                      const uint8_t* baseG, const uint8_t* baseB, int32_t n,
                      const uint16_t levels[ChannelLevelCount], const uint8_t* toneTable);
