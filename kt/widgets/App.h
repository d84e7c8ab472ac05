// App: the top of every interface tree. Kt_Start opens the tree and blocks
// the calling thread until some thread sends Kt_Stop.
#pragma once

#include <cstdint>

inline constexpr uint32_t AppClassWord = 0x70000;

inline constexpr uint32_t Kt_SetAppName = 0x7001e;
inline constexpr uint32_t Kt_SetAppTitle = 0x70028;
inline constexpr uint32_t Kt_SetAppDescription = 0x70032;
inline constexpr uint32_t Kt_SetAppWord = 0x7003c;

uint32_t InitAppClass();
void FreeAppClass();
