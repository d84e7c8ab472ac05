// VirtualGroup: a framed view onto a larger group, scrolled by a vertical
// and a horizontal Scroller kept in step through notifications.
#pragma once

#include <cstdint>

inline constexpr uint32_t VirtualGroupClassWord = 0x240000;

inline constexpr uint32_t Kt_SetScrollerRowObject = 0x240032;
inline constexpr uint32_t Kt_GetScrollerRowObject = 0x24003c;

uint32_t InitVirtualGroupClass();
void FreeVirtualGroupClass();
