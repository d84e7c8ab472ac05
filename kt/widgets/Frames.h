// The look of the widget set: numbered frame styles drawn into a box of a
// window's RenderInfo, the two bevels they are made of, a direct-colour
// fill and a quadratic curve through a middle point.
#pragma once

#include <cstdint>

struct RenderInfo;
struct RastPort;

// Frame styles (bit 0x80: the owner does not fill the box first).
enum : uint32_t {
    KtFrameNone = 0,
    KtFrameRaised = 1,
    KtFrameRecessed = 2,
    KtFrameEtched = 3,
    KtFrameButton = 4,
    KtFramePressed = 5,
    KtFramePlain = 6,
    KtFramePlainToo = 7,
    KtFrameHighlight = 8,
    KtFrameTabFront = 9,
    KtFrameTabBehind = 10,
    KtFrameDouble = 11,
    KtFrameRoundRaised = 12,
    KtFrameRoundRecessed = 13,
    KtFrameSideTabFront = 14,
    KtFrameSideTabBehind = 15,
    KtFrameNoFill = 0x80,
};

// Draws the style into (x, y, w, h) with an optional label (NULL or "" for
// none). Nothing for a NULL RenderInfo, a window that is not open, or a
// style of 0 or above 15.
void DrawFrame(RenderInfo* renderInfo, int x, int y, int w, int h, const char* label, int narrow,
               uint32_t style);
void DrawBevelRaised(RenderInfo* renderInfo, int x, int y, int w, int h);
void DrawBevelRecessed(RenderInfo* renderInfo, int x, int y, int w, int h);
void FillRenderRectRGB(RenderInfo* renderInfo, int x, int y, int w, int h, uint32_t reserved, uint32_t colour);
// A curve of `steps` segments from (x0, y0) through (xm, ym) at its middle
// to (x1, y1), in the rast port's pen.
void DrawQuadCurve(RastPort* rp, int x0, int y0, int xm, int ym, int x1, int y1, int steps);
