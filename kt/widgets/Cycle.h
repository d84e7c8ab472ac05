// Cycle: a chooser of one string out of a list. Pressing it pops the list
// up below it; releasing on an entry picks that entry, releasing on the
// chooser itself steps to the next one (after the last, the first again).
// A change of the active index is announced on Kt_SetCycleActive.
//
// The class has its record, constructor and dispatcher, but the object
// library does not register it: whoever wants one calls InitCycleClass.
#pragma once

#include <cstdint>

inline constexpr uint32_t CycleClassWord = 0xa0000;

// A NULL-terminated array of strings, kept by pointer (array and strings
// must live as long as the chooser); the first entry becomes active.
inline constexpr uint32_t Kt_SetCycleEntries = 0x80000168;
// The active index; one outside the list is brought into it.
inline constexpr uint32_t Kt_SetCycleActive = 0x80000169;
inline constexpr uint32_t Kt_GetCycleActive = 0x8000016a;

// At most this many strings of an array become entries.
inline constexpr int32_t KtCycleMaxEntries = 256;

uint32_t InitCycleClass();
void FreeCycleClass();
