// ColourEdit: five colour maps as tabbed pages, a swatch, and the colour as
// RGB sliders, HSV sliders and a "#RRGGBB" field, every part kept in step
// through one master update (Kt_SetEditRGB).
#pragma once

#include <cstdint>

#include "kt/core/Object.h"

inline constexpr uint32_t ColourEditClassWord = 0x1b0000;

inline constexpr uint32_t Kt_SetEditRGB = 0x1b001e;
inline constexpr uint32_t Kt_SetEditRed = 0x1b0032;
inline constexpr uint32_t Kt_SetEditGreen = 0x1b0033;
inline constexpr uint32_t Kt_SetEditBlue = 0x1b0034;
inline constexpr uint32_t Kt_SetEditHue = 0x1b0035;
inline constexpr uint32_t Kt_SetEditSaturation = 0x1b0036;
inline constexpr uint32_t Kt_SetEditValue = 0x1b0037;
inline constexpr uint32_t Kt_SetEditHex = 0x1b0038;
inline constexpr uint32_t Kt_ShowColourMaps = 0x1d0064;
inline constexpr uint32_t Kt_HideColourMaps = 0x1d006e;

inline constexpr int ColourEditMapCount = 5;
inline constexpr int ColourEditSliderCount = 6;   // R, G, B, H, S, V

// The text of a "#RRGGBB" or "RRGGBB" field as a packed colour: the text
// after an optional "#" read with strtol in base 16 (text that is no number
// gives 0), its low 24 bits taken as 0xRRGGBB.
uint32_t ColourFromHexText(const char* text);

// The parts, for those who place or inspect them; NULL for an index out of
// range or an object that is no ColourEdit.
KtObject* ColourEditSlider(KtObject* edit, int index);
KtObject* ColourEditMap(KtObject* edit, int index);   // the large maps
KtObject* ColourEditSwatch(KtObject* edit);
KtObject* ColourEditHexField(KtObject* edit);
KtObject* ColourEditMapPages(KtObject* edit);
KtObject* ColourEditValuePages(KtObject* edit);

uint32_t InitColourEditClass();
void FreeColourEditClass();
