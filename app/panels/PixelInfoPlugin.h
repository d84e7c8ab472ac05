// InspectionPlugin: follows the pointer over any document view and shows
// the pixel under it as red, green and blue, as hue, saturation and value
// and as an HTML colour, with a swatch of the colour.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t InspectionPluginClassWord = 0x3e80013;

// One pixel as the panel shows it. Hue, saturation and value are whole
// numbers: V the largest channel, S = 255 (V - min) / V, H in degrees
// 0..359 from the largest channel's sector.
struct InspectedColour {
    uint32_t red, green, blue;
    uint32_t hue, saturation, value;
    char html[8];   // "#RRGGBB", upper-case digits
};
InspectedColour InspectColour(uint8_t red, uint8_t green, uint8_t blue);

// The pixel inspected for a pointer at (x, y) over a document of the size
// given: the point kept inside it.
struct InspectedPoint {
    int32_t x, y;
};
InspectedPoint ClampInspectedPoint(int32_t x, int32_t y, int32_t width, int32_t height);

// The side of the square the magnified view is shown in, in screen pixels.
inline constexpr int32_t InspectionViewSide = 66;

// The magnification of the view for a document shown at `percent` in its
// own view: 6 below 300 %, else 1.
uint32_t InspectionZoomFactor(uint32_t percent);

// The scroll offset along one side that puts image position `at` in the
// middle of the visible part, for a view `displayed` pixels long seen
// through `visible` pixels at the given factor; kept inside the view.
int32_t InspectionScroll(int32_t at, uint32_t factor, int32_t visible, int32_t displayed);

// The panel's parts and what it shows now, for those who inspect it; all
// NULL or empty for anything that is no InspectionPlugin.
struct InspectionParts {
    KtObject* swatch;
    char html[16];        // a copy of what the HTML text shows
    KtObject* pages;      // RGB, HSV, HTML
    KtObject* texts[6];   // R, G, B, H, S, V
    KtObject* htmlText;
    KtObject* view;       // the magnified ImageView
    KtObject* scroller;   // the group that scrolls it
    uint32_t factor;      // 6 or 1
};
InspectionParts GetInspectionParts(KtObject* panel);

uint32_t InitInspectionPluginClass();
void FreeInspectionPluginClass();
