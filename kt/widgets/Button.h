// Button: a group that reacts to the pointer and fires Kt_Pressed.
#pragma once

#include <cstdint>

inline constexpr uint32_t ButtonClassWord = 0x30000;

inline constexpr uint32_t Kt_SetNoVisual = 0x3000a;
inline constexpr uint32_t Kt_SetToggle = 0x30014;
inline constexpr uint32_t Kt_SetButtonFrame = 0x3001e;
inline constexpr uint32_t Kt_Pressed = 0x30028;
inline constexpr uint32_t Kt_SetSelected = 0x30032;
inline constexpr uint32_t Kt_GetSelected = 0x3003c;
inline constexpr uint32_t Kt_SetImmediate = 0x1005a;

uint32_t InitButtonClass();
void FreeButtonClass();
