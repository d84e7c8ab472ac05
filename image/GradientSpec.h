// How a filled shape lays its value into a coverage plane. One default lives
// in the application record; every filling action keeps its own copy.
#pragma once

#include <cstdint>

inline constexpr int32_t GradientFlat = 0;

struct GradientSpec {
    int32_t x, y, w, h;      // bounding box of the shape, set before each fill
    int32_t unused[2];
    int32_t type;            // GradientFlat is the only type
    int16_t value;           // added to each covered byte; negative subtracts
};
