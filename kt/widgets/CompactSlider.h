// CompactSlider: a one-line value control of a left arrow, the value as
// text and a right arrow; pressing the text pops up a vertical Slider that
// holds the value. The value attributes and notifications go to that
// slider, so listeners hear it announce on Kt_SetValue.
#pragma once

#include <cstdint>

#include "kt/widgets/ValueAttributes.h"

inline constexpr uint32_t CompactSliderClassWord = 0x160000;

// The pop-up's y offset for a value: at its preferred length the vertical
// slider has one pixel per unit with the maximum at the top, so this brings
// its knob to the height where the pop-up opens.
inline int32_t CompactSliderPopUpOffset(int32_t value, int32_t maximum)
{
    return static_cast<int32_t>(static_cast<int64_t>(value) - maximum - 4);
}

uint32_t InitCompactSliderClass();
void FreeCompactSliderClass();
