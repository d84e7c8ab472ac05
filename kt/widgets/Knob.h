// Knob: a 64 x 64 rotary control whose value is a compass angle in
// degrees, 0 straight up and clockwise from there, shown by a square
// marker. It answers the value attributes of ValueAttributes.h.
#pragma once

#include <cstdint>

#include "kt/widgets/ValueAttributes.h"

inline constexpr uint32_t KnobClassWord = 0x4c0000;

inline constexpr uint32_t Kt_KnobIncrement = 0x4c000a;
inline constexpr uint32_t Kt_KnobDecrement = 0x4c0014;

inline constexpr int32_t KtKnobSize = 64;
inline constexpr int32_t KtKnobMarkerSize = 8;

// The face and the marker's circle of a laid-out knob; drawing and input
// both take them from KnobLayOut.
struct KnobGeometry {
    int32_t left, top, width, height;
    int32_t radiusX, radiusY;
    int32_t centreX, centreY;
};

// The knob laid into (x, y, w, h) within its size limits (the minimum wins
// when they cross), kept square.
KnobGeometry KnobLayOut(int32_t x, int32_t y, int32_t w, int32_t h, int32_t minWidth, int32_t maxWidth,
                        int32_t minHeight, int32_t maxHeight, int32_t markerSize);

// The top-left corner of the marker square for the angle.
void KnobMarkerCorner(const KnobGeometry& knob, int32_t markerSize, int32_t angle, int32_t* left, int32_t* top);

// The angle 0..359 of the pointer at (x, y) seen from the centre:
// clockwise from straight up, both sides of straight left give 270.
int32_t KnobAngleAt(int32_t centreX, int32_t centreY, int32_t x, int32_t y);

uint32_t InitKnobClass();
void FreeKnobClass();
