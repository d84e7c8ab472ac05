// EllipseTool: an ellipse dragged out from its centre, outlined or filled by
// its button's state; shift makes it a circle. Its action is made on
// release, as a polygon of points along the outline.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

inline constexpr uint32_t EllipseToolClassWord = 0x17810000;

// The outline points of the ellipse with that centre and signed radii:
// samples 5 pixels apart in x around the four quarters, each kept only
// when its half-height differs from the sample before it; the centre alone
// for a radius rX of 0.
std::vector<std::pair<int32_t, int32_t>> EllipseOutlinePoints(int32_t centreX, int32_t centreY,
                                                              int32_t rX, int32_t rY);

uint32_t InitEllipseToolClass();
void FreeEllipseToolClass();
