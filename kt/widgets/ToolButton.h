// ToolButton: a framed picture button with several states, one picture a
// state; page 0 is the idle picture, presses on a selected button step
// through the selected states 1 .. pictures - 1.
#pragma once

#include <cstdint>

inline constexpr uint32_t ToolButtonClassWord = 0x490000;

inline constexpr uint32_t Kt_SetToolState = 0x49000a;
inline constexpr uint32_t Kt_GetToolState = 0x490014;

uint32_t InitToolButtonClass();
void FreeToolButtonClass();
