// Angle: a direction in degrees edited with a Knob, two arrow buttons that
// step it and a number field; the three stay in line through
// notifications, and the angle is announced on Kt_SetAngle.
#pragma once

#include <cstdint>

inline constexpr uint32_t AngleClassWord = 0x4d0000;

inline constexpr uint32_t Kt_SetAngle = 0x4d000a;
inline constexpr uint32_t Kt_GetAngle = 0x4d0014;

uint32_t InitAngleClass();
void FreeAngleClass();
