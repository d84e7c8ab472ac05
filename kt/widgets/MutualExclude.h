// MutualExclude: a column of rows, each a radio glyph beside an object, of
// which at most one is chosen.
#pragma once

#include <cstdint>

inline constexpr uint32_t MutualExcludeClassWord = 0x210000;

inline constexpr uint32_t Kt_SetRadioIndex = 0x21000a;
inline constexpr uint32_t Kt_GetRadioIndex = 0x210014;

// What Kt_GetRadioIndex and an out-of-range Kt_SetRadioIndex answer when no
// row is chosen.
inline constexpr int32_t KtNoRadioIndex = -1;

uint32_t InitMutualExcludeClass();
void FreeMutualExcludeClass();
