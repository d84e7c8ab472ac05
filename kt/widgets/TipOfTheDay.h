// TipOfTheDay: a small window that shows one tip at a time from a text
// object file (a group with one member per tip), with a check box that says
// whether it shows again, a Next button and a Close button. The tip index
// and the check box are kept in a state file of one line "index,show".
#pragma once

#include <cstdint>

#include "kt/core/Object.h"

inline constexpr uint32_t TipOfTheDayClassWord = 0x560000;

// Both paths are copied; one of 256 characters or more is refused (0).
inline constexpr uint32_t Kt_SetTipsFile = 0x56000a;
// Reads the state at once. A missing file, or one that does not hold two
// numbers "index,show" with index 0 or more and show 0 or 1, counts as
// "0,1". Show 0 clears the check box and keeps the window closed.
inline constexpr uint32_t Kt_SetTipsStateFile = 0x560014;

inline constexpr int TipOfTheDayPathSize = 256;

// The state of a tips state file's text; false (and 0, 1) when it is none.
struct TipsState {
    int32_t index;
    int32_t show;
};
bool ParseTipsState(const char* text, TipsState* state);

// Loads the tips file and shows the current tip (the first half of
// Kt_Start, which then opens the window unless show is 0). The number of
// tips; 0 when the file is missing or no text object file of a group, and
// then the window shows no tip and Next does nothing.
uint32_t LoadTips(KtObject* tips);

// What the window shows and holds, for tests and owners.
int32_t TipIndex(KtObject* tips);
KtObject* TipOfTheDayNextButton(KtObject* tips);
KtObject* TipOfTheDayCloseButton(KtObject* tips);
KtObject* TipOfTheDayCheckBox(KtObject* tips);
KtObject* TipOfTheDayTips(KtObject* tips);   // the loaded group, or NULL

uint32_t InitTipOfTheDayClass();
void FreeTipOfTheDayClass();
