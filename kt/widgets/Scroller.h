// Scroller: a proportional scroll bar with a knob and two arrow buttons.
#pragma once

#include <cstdint>

inline constexpr uint32_t ScrollerClassWord = 0x1c0000;

inline constexpr uint32_t Kt_ScrollerNext = 0x1c000a;
inline constexpr uint32_t Kt_ScrollerPrevious = 0x1c0014;
inline constexpr uint32_t Kt_SetScrollerTop = 0x1c001e;
inline constexpr uint32_t Kt_GetScrollerTop = 0x1c0028;
inline constexpr uint32_t Kt_SetScrollerTotal = 0x1c0032;
inline constexpr uint32_t Kt_GetScrollerTotal = 0x1c003c;
inline constexpr uint32_t Kt_SetScrollerVisible = 0x1c0046;
inline constexpr uint32_t Kt_GetScrollerVisible = 0x1c0050;
inline constexpr uint32_t Kt_SetScrollerMin = 0x1c005a;

// Orientation given to Kt_SetLayoutMode: vertical; any other value is horizontal.
inline constexpr uint32_t KtScrollerVertical = 2;
inline constexpr uint32_t KtScrollerHorizontal = 4;

uint32_t InitScrollerClass();
void FreeScrollerClass();
