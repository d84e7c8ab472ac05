// LineTool: a straight line dragged from the press to the release, shown as
// a rubber band meanwhile; shift snaps it to the axes or to 45 degrees. Its
// action is made on release.
#pragma once

#include <cstdint>

inline constexpr uint32_t LineToolClassWord = 0x17760000;

// The snapped offset of a line from its start: 45 degrees when the ratio
// |dX| x 10 / |dY| lies in 6..15, else along the nearer axis.
void SnapLineOffset(int32_t* dX, int32_t* dY);

uint32_t InitLineToolClass();
void FreeLineToolClass();
