// One recorded point of an action: layer coordinates and a pressure word
// (0 none, 255 for shapes, the tablet word for freehand points).
#pragma once

#include <cstdint>

#include "image/ActionProtocol.h"

inline constexpr uint32_t Kt_SetActionPressure = 0x138f012d;
inline constexpr uint32_t Kt_GetActionPressure = 0x138f012e;

uint32_t InitPointActionClass();
void FreePointActionClass();
