// ColourBox: a flat swatch of one colour (packed 0x00BBGGRR).
#pragma once

#include <cstdint>

inline constexpr uint32_t ColourBoxClassWord = 0x170000;

// The channel setters use the low 8 bits of their argument, so 256 sets 0.
inline constexpr uint32_t Kt_SetSwatchRed = 0x17000a;
inline constexpr uint32_t Kt_SetSwatchGreen = 0x17000b;
inline constexpr uint32_t Kt_SetSwatchBlue = 0x17000c;
inline constexpr uint32_t Kt_GetSwatchRed = 0x170014;
inline constexpr uint32_t Kt_GetSwatchGreen = 0x170015;
inline constexpr uint32_t Kt_GetSwatchBlue = 0x170016;
// Red is the lowest byte: 0x0000ff is pure red, 0xff0000 pure blue.
inline constexpr uint32_t Kt_SetSwatchRGB = 0x17001e;
// Clamped to 0..1280; 0 leaves the width to the layout.
inline constexpr uint32_t Kt_SetSwatchWidth = 0x170032;
inline constexpr uint32_t Kt_GetSwatchWidth = 0x17003c;
inline constexpr uint32_t Kt_SetSwatchHeight = 0x170046;
inline constexpr uint32_t Kt_GetSwatchHeight = 0x170050;

uint32_t InitColourBoxClass();
void FreeColourBoxClass();
