// CheckBox: a toggle button with a check glyph and a label.
#pragma once

#include <cstdint>

inline constexpr uint32_t CheckBoxClassWord = 0x150000;

inline constexpr uint32_t Kt_SetChecked = 0x15000a;
inline constexpr uint32_t Kt_GetChecked = 0x150014;

uint32_t InitCheckBoxClass();
void FreeCheckBoxClass();
