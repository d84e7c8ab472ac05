// Scan conversion of a closed polygon into an 8-bit coverage plane: an edge
// table and an active edge table stepped in whole integers, spans filled by
// the even-odd rule. Rows are visited only where they meet the plane, so
// vertices far outside cost nothing per missing row.
#pragma once

#include <cstdint>

#include "image/GradientSpec.h"

struct ImageInstance;

struct PolygonPoint {
    int32_t x, y;
};

struct Polygon {
    int32_t count;
    const PolygonPoint* points;   // the last connects back to the first
};

// A coverage plane as the fill sees it.
struct CoveragePlane {
    uint8_t* const* rows;
    int32_t width, height;
};

// Applies the gradient to pixels x1..x2 of row y, clipped to the plane.
void FillGradientSpan(CoveragePlane plane, int32_t y, int32_t x1, int32_t x2,
                      const GradientSpec& gradient);

// 1 (also for 2 vertices or fewer, which paint nothing), or 0 when the edge
// records cannot be allocated.
int FillPolygonPlane(CoveragePlane plane, const Polygon& polygon, const GradientSpec& gradient);

// The same into an 8-bit image's working plane; other images are left alone
// and answer 1.
int FillPolygonMask(ImageInstance* image, const Polygon& polygon, const GradientSpec& gradient);
