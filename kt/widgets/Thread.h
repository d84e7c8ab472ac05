// Thread: a host process as an object that can be started and stopped.
// The entry is called with the object's user data; a stop request is
// CTRL-C, repeated until the entry has returned.
#pragma once

#include <cstdint>

#include "host/words.h"

inline constexpr uint32_t ThreadClassWord = 0xf0000;

inline constexpr uint32_t Kt_SetThreadEntry = 0xf000a;
inline constexpr uint32_t Kt_SetThreadStack = 0xf0014;
inline constexpr uint32_t Kt_SetThreadName = 0xf001e;
inline constexpr uint32_t Kt_SetThreadPriority = 0xf0028;

using KtThreadEntry = void (*)(KtWord userData);

struct KtObject;
// 1 while the Thread object's process has been started and its entry has
// not yet returned.
uint32_t ThreadRunning(KtObject* thread);

uint32_t InitThreadClass();
void FreeThreadClass();
