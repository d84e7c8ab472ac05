// Flood fill of a region of similar colour into an 8-bit mask, with a soft
// edge. Similarity is the largest of the three channel differences from the
// seed's colour. The fill walks scan-line runs from an explicit work list,
// so a region of any shape needs no deeper stack than a small one.
#pragma once

#include <cstdint>

// The marks a tolerance and a softness (percent) give: distances up to
// `hard` mark 255, the next `ramp` fall off, `tolerance` and above stop the
// fill. A ramp of 0 fills nothing.
struct FloodFillLimits {
    int32_t tolerance;
    int32_t hard;
    int32_t ramp;
};
FloodFillLimits MakeFloodFillLimits(int32_t tolerance, int32_t softness);

// The mask byte of a pixel at distance d: 0 when d > tolerance (or the ramp
// is 0); 255 when d <= hard or d == 1; else 255 - (d - hard) x 255 / ramp.
uint8_t FloodFillMark(int32_t distance, const FloodFillLimits& limits);

// What the fill reads and writes. The region is x1..x2-1, y1..y2-1 in the
// picture's coordinates; the mask row of picture row y is
// mask[y - maskY] + (x - maskX), and must cover the region. A set mask byte
// counts as visited, so the mask starts cleared where the region lies.
struct FloodFillTarget {
    const uint8_t* const* red;
    const uint8_t* const* green;
    const uint8_t* const* blue;
    int32_t x1, y1, x2, y2;
    uint8_t* const* mask;
    int32_t maskX, maskY;
};

// Fills the 4-connected run of pixels around the seed whose distance is
// below the tolerance, each marked by FloodFillMark. Nothing for a seed
// outside the region or limits with a ramp of 0. Answers the pixels marked.
int64_t FloodFillMask(const FloodFillTarget& target, int32_t seedX, int32_t seedY,
                      const FloodFillLimits& limits);
