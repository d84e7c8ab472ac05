// Space: an empty filler, stretchable or of a fixed size, optionally drawn
// as a separator groove.
#pragma once

#include <cstdint>

inline constexpr uint32_t SpaceClassWord = 0xe0000;

inline constexpr uint32_t Kt_SetSpaceSize = 0xe000a;
inline constexpr uint32_t Kt_SetSeparator = 0xe0028;
inline constexpr uint32_t Kt_GetSeparator = 0xe0032;
inline constexpr uint32_t Kt_SetFixedWidth = 0x1012c;
inline constexpr uint32_t Kt_SetFixedHeight = 0x10136;

uint32_t InitSpaceClass();
void FreeSpaceClass();
