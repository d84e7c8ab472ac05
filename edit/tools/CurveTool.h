// CurveTool: three clicks. Press at the start, drag to the end and
// release, move to bend the line through the pointer, click to finish. Its
// action is made at the click that ends the bending.
#pragma once

#include <cstdint>

inline constexpr uint32_t CurveToolClassWord = 0x17800000;

uint32_t InitCurveToolClass();
void FreeCurveToolClass();
