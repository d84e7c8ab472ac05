// RectangleTool: a rectangle dragged from one corner, outlined or filled by
// its button's state; shift makes it a square. Its action is made on
// release.
#pragma once

#include <cstdint>

inline constexpr uint32_t RectangleToolClassWord = 0x17740000;

// Shift's rule for rectangles and ellipses: both sizes take the larger of
// the two signed values.
void SquareUp(int32_t* width, int32_t* height);

uint32_t InitRectangleToolClass();
void FreeRectangleToolClass();
