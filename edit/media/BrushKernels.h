// The arithmetic of a brush, free of objects and locks: the circular brush
// shape, dab strength, the seeded scatter and jitter offsets, dab positions
// along a line and the points of a curve, and stamping a brush into a
// coverage plane.
#pragma once

#include <cstdint>
#include <vector>

// An 8-bit plane as row pointers and a size.
struct BytePlane {
    uint8_t* const* rows;
    int32_t width, height;
};

// Fills a zeroed width x height plane with the circular falloff
// (n^2 - d) x 255 / n^2, n = width / 2; a 1 x 1 plane is 255. 0 for a plane
// of no pixels.
int MakeRoundBrushPlane(BytePlane brush);

// The strength of a dab, 0..255: the brush pressure, scaled for the adding
// qualifier by the top byte b of the point's pressure word (signed) as
// max(0, b + 88) / 255.
int32_t DabStrength(int32_t pressure, int32_t qualifier, const uint32_t* pressureWord);

// A counter-based generator: the n-th value after a seed depends only on the
// seed and n, so a stroke repainted from the same seed draws the same values.
struct BrushRandom {
    uint64_t seed = 0;
    uint64_t counter = 0;
    void Reseed(uint64_t newSeed)
    {
        seed = newSeed;
        counter = 0;
    }
    uint32_t Next();
};

// Scatter range of an air brush: 2 x width / strength (without the division
// for strength 0); below 2 it is 1, which does not move the dab.
int32_t ScatterRange(int32_t width, int32_t strength);
// An offset in -(range / 2) .. range - 1 - range / 2 from one draw.
inline int32_t OffsetInRange(uint32_t draw, int32_t range)
{
    return range > 1 ? int32_t(draw % uint32_t(range)) - range / 2 : 0;
}
// Jitter range of one axis: percent x side / 100, at least 1.
int32_t JitterRange(int32_t percent, int32_t side);

// The dab positions of a line from (x0, y0) towards (x1, y1) with the given
// step along the major axis, the minor coordinate in 5-bit fixed point; the
// end point itself gets no dab. Equal points give none (the caller dabs).
struct DabPoint {
    int32_t x, y;
};
void LineDabs(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step, std::vector<DabPoint>& out);
// The same, keeping only the dabs whose major coordinate lies in low..high:
// a line between far-away points costs only the dabs near the layer.
void LineDabsWithin(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step, int64_t low, int64_t high,
                    std::vector<DabPoint>& out);
// Step along a line for a brush of that size: max(1, size / 24).
inline int32_t LineStep(int32_t size)
{
    return size / 24 > 1 ? size / 24 : 1;
}

// The 21 points of a curve from P0 through P1 to P2 (20 segments): the
// control point is 2 P1 - (P0 + P2) / 2, each Bernstein term truncated on
// its own, and the last point is P2.
void CurvePoints(DabPoint p0, DabPoint p1, DabPoint p2, std::vector<DabPoint>& out);

// Stamps the brush with its top-left corner at (left, top) into the plane,
// clipped: adding c = min(255, c + (s x b >> 8)) or subtracting
// c = max(0, c - (s x b >> 8)). Answers the clipped rectangle; false when
// nothing of the brush lies on the plane.
struct DabRect {
    int32_t x1, y1, x2, y2;
};
bool StampCoverage(BytePlane plane, const BytePlane& brush, int32_t left, int32_t top,
                   int32_t strength, bool add, DabRect* changed);
