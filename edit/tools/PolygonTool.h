// PolygonTool: click the vertices, click the first or the last vertex again
// to close. The action is made at the first click and attached and done at
// the closing click; the other button's release cancels.
#pragma once

#include <cstdint>

inline constexpr uint32_t PolygonToolClassWord = 0x177e0000;

uint32_t InitPolygonToolClass();
void FreePolygonToolClass();
