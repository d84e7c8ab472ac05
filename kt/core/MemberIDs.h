// Member methods of containers that the object core itself sends.
#pragma once

#include <cstdint>

inline constexpr uint32_t Kt_AddTail = 0x47001e;
inline constexpr uint32_t Kt_GetFirstGroupObject = 0x470050;
inline constexpr uint32_t Kt_GetNextGroupObject = 0x470064;
inline constexpr uint32_t Kt_AddHead = 0x47000a;
inline constexpr uint32_t Kt_RemoveMember = 0x470046;   // the containers' Kt_Remove
