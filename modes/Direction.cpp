#include "modes/kernels.h"

#include <cmath>

// Offsets are floor(k x component / 1024). The components are scaled by 1025
// and, for the relief modes, 513..1023 become 1024, so that steps near an
// axis are whole pixels. Two things would still spoil the axes themselves:
// cos and sin leave residues of about 1e-17 there that floor or ceiling turn
// into a stray offset of one pixel across the axis, and a component of -1025
// steps k + 1 pixels for k units (floor rounds away from zero), against k
// for +1025. So values that are integers up to such a residue are taken as
// those integers, and an axis component is +-1024: k units step exactly k
// pixels in all four directions.
static int32_t Component(long double v, DirectionRounding rounding)
{
    const long double nearest = std::nearbyint(v);
    if (std::fabs(v - nearest) < 1e-9L)
        v = nearest;
    int32_t i = static_cast<int32_t>(rounding == DirectionRounding::Emboss ? std::ceil(v) : std::floor(v));
    if (rounding != DirectionRounding::Vision && i >= 513 && i <= 1023)
        i = 1024;
    if (i == 1025 || i == -1025)
        i = i > 0 ? 1024 : -1024;
    return i;
}

Direction DirectionOf(int32_t angleDegrees, DirectionRounding rounding)
{
    const long double theta = static_cast<long double>(angleDegrees + 90) * 0.017453292519943295L;
    return {Component(std::cos(theta) * 1025.0L, rounding), Component(std::sin(theta) * 1025.0L, rounding)};
}
