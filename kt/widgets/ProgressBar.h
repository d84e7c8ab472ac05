// ProgressBar: a label above a bar that fills in proportion to current over
// total. The owner of a long operation sets the values from its own thread;
// the bar repaints itself under its window's render lock.
#pragma once

#include <cstdint>

inline constexpr uint32_t ProgressBarClassWord = 0x480000;

inline constexpr uint32_t Kt_SetProgressCurrent = 0x48000a;
inline constexpr uint32_t Kt_GetProgressCurrent = 0x480014;
inline constexpr uint32_t Kt_SetProgressTotal = 0x48001e;
inline constexpr uint32_t Kt_GetProgressTotal = 0x480028;
inline constexpr uint32_t Kt_SetProgressBarLabel = 0x480032;
inline constexpr uint32_t Kt_GetProgressBarLabel = 0x48003c;
inline constexpr uint32_t Kt_RemoveProgressLabel = 0x48006e;

// The filled width of a bar w pixels wide: w x current / total in unsigned
// 32-bit arithmetic, never more than w.
uint32_t ProgressFilledWidth(int32_t width, uint32_t current, uint32_t total);

uint32_t InitProgressBarClass();
void FreeProgressBarClass();
