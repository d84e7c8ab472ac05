// Slider: a horizontal or vertical track with a knob that shows the value
// as text. It answers the value attributes of ValueAttributes.h; pressing
// beside the knob steps by one, dragging the knob moves the value.
#pragma once

#include <cstdint>

#include "kt/widgets/ValueAttributes.h"

struct LayoutBox;

inline constexpr uint32_t SliderClassWord = 0xd0000;

inline constexpr uint32_t Kt_SliderIncrement = 0xd000a;
inline constexpr uint32_t Kt_SliderDecrement = 0xd0014;

// Kt_SetLayoutMode value of a vertical slider; any other is horizontal.
inline constexpr uint32_t KtSliderVertical = 2;

// Longest track and preferred length of a slider, in pixels.
inline constexpr int32_t KtSliderMaxLength = 1280;

// Where the knob of a laid-out slider lies. The drawing and the input side
// both take it from SliderKnobPlace, so a press is judged against the knob
// as it is drawn.
struct SliderKnob {
    int32_t trackStart;   // box left + frame width, or box top + frame height
    int32_t trackLength;  // room the knob moves in; 0 when the box is too small
    int32_t left, top, width, height;
};

SliderKnob SliderKnobPlace(const LayoutBox& box, int32_t frameWidth, int32_t frameHeight, int32_t knobWidth,
                           int32_t knobHeight, bool vertical, int32_t minimum, int32_t maximum, int32_t value);

enum class SliderPress { Nothing, Decrement, Increment, Knob };
// What a press at (x, y) inside the gadget does: at or before the track's
// start nothing, beside the knob a step towards that side, on the knob
// (edges included) a drag.
SliderPress SliderJudgePress(const SliderKnob& knob, bool vertical, int32_t x, int32_t y);

// The value a drag reaches after the pointer moved `delta` pixels along the
// track from where it began (up is positive for a vertical slider: pass the
// raw y difference), clamped into the range. A track without room keeps
// the start value.
int32_t SliderDragValue(int32_t startValue, int32_t delta, bool vertical, int32_t minimum, int32_t maximum,
                        int32_t trackLength);

// The number whose formatted text is the widest the knob must show.
int64_t SliderWidestNumber(int32_t minimum, int32_t maximum);

// Minimum, preferred and maximum sizes of the box from the knob size: one
// pixel of track for each unit of the range at the preferred length,
// capped to KtSliderMaxLength.
void SliderBoxSizes(LayoutBox& box, int32_t frameWidth, int32_t frameHeight, int32_t knobWidth,
                    int32_t knobHeight, bool vertical, int32_t minimum, int32_t maximum);

uint32_t InitSliderClass();
void FreeSliderClass();
