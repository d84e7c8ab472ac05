// The attributes every value gadget shares: minimum, maximum, value and the
// format its value is shown with. Each getter is its setter plus 1; a value
// change is announced with FireNotify on Kt_SetValue with the new value.
#pragma once

#include <cstdint>

inline constexpr uint32_t Kt_SetDrawMark = 0x80000062;
inline constexpr uint32_t Kt_SetMin = 0x80000064;
inline constexpr uint32_t Kt_GetMin = 0x80000065;
inline constexpr uint32_t Kt_SetMax = 0x8000006e;
inline constexpr uint32_t Kt_GetMax = 0x8000006f;
inline constexpr uint32_t Kt_SetValue = 0x80000078;
inline constexpr uint32_t Kt_GetValue = 0x80000079;
inline constexpr uint32_t Kt_SetFormat = 0x80000082;

// The one clamp rule of value gadgets: the maximum wins when the range is
// crossed (minimum above maximum).
inline int32_t ClampValue(int64_t value, int32_t minimum, int32_t maximum)
{
    if (value > maximum || (value <= minimum && minimum > maximum))
        return maximum;
    if (value < minimum)
        return minimum;
    return static_cast<int32_t>(value);
}
