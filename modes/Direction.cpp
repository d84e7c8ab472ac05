#include "modes/kernels.h"

#include <cmath>

// The components are scaled by 1025 rather than 1024 so that, with the
// 513..1023 rule below, a step along an axis is exactly one pixel per unit.
// Along the axes cos and sin leave residues of about 1e-17 that floor or
// ceiling would turn into a stray one-pixel offset across the axis; values
// that are integers up to such a residue are taken as those integers.
static int32_t Component(long double v, DirectionRounding rounding)
{
    const long double nearest = std::nearbyint(v);
    if (std::fabs(v - nearest) < 1e-9L)
        v = nearest;
    int32_t i = static_cast<int32_t>(rounding == DirectionRounding::Emboss ? std::ceil(v) : std::floor(v));
    if (rounding != DirectionRounding::Vision && i >= 513 && i <= 1023)
        i = 1024;
    return i;
}

Direction DirectionOf(int32_t angleDegrees, DirectionRounding rounding)
{
    const long double theta = static_cast<long double>(angleDegrees + 90) * 0.017453292519943295L;
    return {Component(std::cos(theta) * 1025.0L, rounding), Component(std::sin(theta) * 1025.0L, rounding)};
}
