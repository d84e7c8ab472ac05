// PopUpList: a chooser that shows its current entry and, while its PopUp
// is pressed, lends its whole entry group to the pop-up as a vertical
// list; the entry released on becomes the current one and is announced on
// Kt_SetPopUpListChoice (the entry) and Kt_SetPage (its index).
#pragma once

#include <cstdint>

inline constexpr uint32_t PopUpListClassWord = 0x290000;

inline constexpr uint32_t Kt_GetPopUpListChoice = 0x290014;
inline constexpr uint32_t Kt_SetPopUpListChoice = 0x29001e;
inline constexpr uint32_t Kt_SetPopUpListFlags = 0x290028;

// Kt_SetPopUpListFlags bit: open the list below the chooser instead of
// with the current entry under the pointer.
inline constexpr uint32_t KtPopUpListBelow = 2;

uint32_t InitPopUpListClass();
void FreePopUpListClass();
