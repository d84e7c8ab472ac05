// DrawTool: freehand strokes painted live while the button is held, or,
// with its button's second state, a filled freehand shape outlined while
// it is drawn and painted on release. Its action is made at the press.
#pragma once

#include <cstdint>

inline constexpr uint32_t DrawToolClassWord = 0x17720000;

uint32_t InitDrawToolClass();
void FreeDrawToolClass();
