// Screen: the host screen its windows open on, a public one or its own.
#pragma once

#include <cstdint>

inline constexpr uint32_t ScreenClassWord = 0x460000;

inline constexpr uint32_t Kt_CloseScreen = 0x46000a;
inline constexpr uint32_t Kt_OpenScreen = 0x460014;
inline constexpr uint32_t Kt_SetScreenTitle = 0x460028;
inline constexpr uint32_t Kt_GetScreenTitle = 0x460032;
inline constexpr uint32_t Kt_SetPubScreenName = 0x46003c;
inline constexpr uint32_t Kt_GetPubScreenName = 0x460046;
inline constexpr uint32_t Kt_SetScreenType = 0x4600f0;
inline constexpr uint32_t Kt_GetScreenType = 0x4600fa;
inline constexpr uint32_t Kt_SetScreenModeID = 0x460190;
inline constexpr uint32_t Kt_GetScreenModeID = 0x46019a;
inline constexpr uint32_t Kt_SetScreenDepth = 0x4601a4;
inline constexpr uint32_t Kt_GetScreenDepth = 0x4601ae;
inline constexpr uint32_t Kt_GetHostScreen = 0x4601b8;
inline constexpr uint32_t Kt_ScreenCommand = 0x4601cc;

// Screen types.
inline constexpr uint32_t KtScreenWorkbench = 0;
inline constexpr uint32_t KtScreenPublic = 1;
inline constexpr uint32_t KtScreenOwn = 2;

// Title and public name buffers, the terminating zero included.
inline constexpr int KtScreenTextSize = 256;

struct KtObject;
// 1 while a window of the screen still has its host window open.
uint32_t ScreenWindowsOpen(KtObject* screen);

uint32_t InitScreenClass();
void FreeScreenClass();
