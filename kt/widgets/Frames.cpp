/*
 * Draws the borders, fills and centred captions of boxes into a window's RastPort, and a curve by
 * line segments. DrawFrame picks a recipe by style and builds it from the helpers above it; within
 * a recipe later steps paint over earlier ones, so their order decides what stays visible. Fills
 * use the LayoutBox's colours when the window shows true colour and the colour isn't 0, else one
 * of four pens. The RastPort's pens, mode and position are shared state that these functions
 * change and do not restore.
 */
#include "kt/widgets/Frames.h"

#include <cstring>

#include "host/graphics.h"
#include "kt/core/Root.h"

namespace {

constexpr uint32_t kPenGrey = 0, kPenBlack = 1, kPenWhite = 2, kPenBlue = 3;
// Without true colour a plain box with this background is filled with the white pen instead of the
// grey one.
constexpr uint32_t kPaleBackground = 0xdcfafa;

// Leaves the drawing position at (x1, y1) and the pen set, so callers add further edges with a
// bare Draw.
void Line(RastPort* rp, uint32_t pen, int x0, int y0, int x1, int y1)
{
    SetAPen(rp, pen);
    Move(rp, x0, y0);
    Draw(rp, x1, y1);
}

// Both corners are inclusive. An inverted rectangle, as a frame too small for its inset produces,
// is skipped before it reaches RectFill.
void Fill(RastPort* rp, uint32_t pen, int x0, int y0, int x1, int y1)
{
    if (x1 < x0 || y1 < y0)
        return;
    SetABPenDrMd(rp, pen, 0, JAM1);
    RectFill(rp, x0, y0, x1, y1);
}

// Two one-pixel outlines: the outer in (topLeft, bottomRight), the inner
// one pixel in with (innerTopLeft, innerBottomRight).
void Bevel(RenderInfo* ri, int x, int y, int w, int h, uint32_t outerTL, uint32_t outerBR, uint32_t innerTL,
           uint32_t innerBR)
{
    if (w < 2 || h < 2)
        return;
    RastPort* rp = ri->rastPort;
    const int right = x + w - 1, bottom = y + h - 1;
    // Each ring is two strokes: up the left side and along the top, then down the right side and
    // back along the bottom. The second starts at y + 1 and stops at x + 1, so the top right and
    // bottom left corners keep the top-left pen.
    Line(rp, outerTL, x, bottom, x, y);
    Draw(rp, right, y);
    Line(rp, outerBR, right, y + 1, right, bottom);
    Draw(rp, x + 1, bottom);
    if (w < 4 || h < 4)
        return;
    Line(rp, innerTL, x + 1, bottom - 1, x + 1, y + 1);
    Draw(rp, right - 1, y + 1);
    Line(rp, innerBR, right - 1, y + 2, right - 1, bottom - 1);
    Draw(rp, x + 2, bottom - 1);
}

// A one-pixel rectangle with one pen on top and left and another on the
// bottom and right.
void Outline(RastPort* rp, int x, int y, int w, int h, uint32_t topLeft, uint32_t bottomRight)
{
    if (w < 2 || h < 2)
        return;
    const int right = x + w - 1, bottom = y + h - 1;
    Line(rp, topLeft, x, bottom, x, y);
    Draw(rp, right, y);
    Line(rp, bottomRight, right, y + 1, right, bottom);
    Draw(rp, x + 1, bottom);
}

// Colour 0 means none set, so black as 0 falls back to the pens.
bool Coloured(const RenderInfo* ri, uint32_t colour)
{
    return colour != 0 && ri->trueColour;
}

// The box's colour inside a one-pixel edge when the window shows true
// colour, else the pen over the given corners.
void FillColourOrPen(RenderInfo* ri, uint32_t colour, uint32_t pen, int x, int y, int w, int h, int x0, int y0,
                     int x1, int y1)
{
    if (Coloured(ri, colour)) {
        if (w > 2 && h > 2)
            FillRectRGB(ri->rastPort, x + 1, y + 1, w - 2, h - 2, colour);
    } else {
        Fill(ri->rastPort, pen, x0, y0, x1, y1);
    }
}

// Three filled ellipses of one size, each covering most of the one before. With w = 20 the radius
// is 8 and the centres lie at x + 11, x + 9 and x + 10: the first pen survives as a crescent at
// the lower right, the second at the upper left, and the third is the face.
void Ellipses(RastPort* rp, int x, int y, int w, int h, uint32_t first, uint32_t second, uint32_t third)
{
    // Smaller boxes would give negative radii.
    if (w < 4 || h < 4)
        return;
    const int rx = (w - 3) / 2, ry = (h - 3) / 2;
    const struct {
        int offset;
        uint32_t pen;
    } rings[] = {{3, first}, {1, second}, {2, third}};
    for (const auto& ring : rings) {
        SetABPenDrMd(rp, ring.pen, 0, JAM1);
        FillEllipse(rp, x + ring.offset + rx, y + ring.offset + ry, rx, ry);
    }
}

// Centres the label in w, with its top at y + 1 + yOffset. A nonzero narrow takes the font height
// less 3 off the room: w = 100, height 13 and a 40 pixel label start at x + 25 instead of x + 30.
// A label wider than the room starts left of x.
void DrawLabel(RenderInfo* ri, const char* label, int x, int y, int w, int narrow, int yOffset, uint32_t fg,
               uint32_t bg, uint8_t mode)
{
    RastPort* rp = ri->rastPort;
    const int length = static_cast<int>(std::strlen(label));
    int room = w;
    if (narrow)
        room -= static_cast<int>(rp->TxHeight) - 3;
    const int lx = x + (room - TextLength(rp, label, length)) / 2;
    SetABPenDrMd(rp, fg, bg, mode);
    Move(rp, lx, y + rp->TxBaseline + 1 + yOffset);
    RastText(rp, label, length);
    // Later drawing finds black on grey again, but only after a label was drawn.
    SetABPenDrMd(rp, kPenBlack, kPenGrey, JAM2);
}

}  // namespace

void DrawBevelRaised(RenderInfo* ri, int x, int y, int w, int h)
{
    if (ri && ri->rastPort && ri->window)
        Bevel(ri, x, y, w, h, kPenWhite, kPenBlack, kPenGrey, ri->backgroundPen);
}

void DrawBevelRecessed(RenderInfo* ri, int x, int y, int w, int h)
{
    if (ri && ri->rastPort && ri->window)
        Bevel(ri, x, y, w, h, kPenBlack, kPenWhite, ri->backgroundPen, kPenGrey);
}

void FillRenderRectRGB(RenderInfo* ri, int x, int y, int w, int h, uint32_t, uint32_t colour)
{
    if (ri && ri->rastPort)
        FillRectRGB(ri->rastPort, x, y, w, h, colour);
}

void DrawFrame(RenderInfo* ri, int x, int y, int w, int h, const char* label, int narrow, uint32_t style)
{
    // The flag is dropped before the range check, since with it set the style would match no case.
    style &= ~KtFrameNoFill;
    if (!ri || !ri->rastPort || !ri->window || style == 0 || style > 15)
        return;
    RastPort* rp = ri->rastPort;
    const bool hasLabel = label && label[0];
    const int fh = rp->TxHeight;
    const int fw = static_cast<int>(ri->frameWidth), fhFrame = static_cast<int>(ri->frameHeight);
    const LayoutBox* box = ri->drawingBox;
    const uint32_t background = box ? box->backgroundColour : 0;
    const uint32_t shine = box ? box->shineColour : 0;
    const uint32_t shadow = box ? box->shadowColour : 0;
    // DrawLabel adds one more pixel: h = 20 and a font height of 8 give 5, so 6 rows stay free
    // above and below the text.
    const int centred = (h - fh - 2) / 2;

    switch (style) {
    case KtFrameRaised:
    case KtFrameRecessed: {
        auto bevel = style == KtFrameRaised ? DrawBevelRaised : DrawBevelRecessed;
        if (hasLabel) {
            // The bevel's top edge runs behind the caption, which is drawn afterwards in JAM2 so
            // that its grey cells interrupt the edge.
            const int drop = 2 * fh / 3;
            bevel(ri, x + 1, y + drop, w - 2, h - drop - 1);
            DrawLabel(ri, label, x, y, w, narrow, 0, kPenBlack, kPenGrey, JAM2);
        } else {
            bevel(ri, x, y, w, h);
        }
        break;
    }
    case KtFrameEtched: {
        const int top = hasLabel ? y + fh / 2 : y;
        const int height = hasLabel ? h - fh / 2 : h;
        // The raised bevel's outer ring falls on the recessed one's inner ring and replaces it,
        // which gives a groove. With another background pen, outlines do the same for a labelled
        // frame, while an unlabelled one repeats the same pens and looks sunken two pixels deep.
        if (ri->backgroundPen == 0) {
            DrawBevelRecessed(ri, x, top, w, height);
            DrawBevelRaised(ri, x + 1, top + 1, w - 2, height - 2);
        } else {
            Outline(rp, x, top, w, height, ri->backgroundPen, kPenWhite);
            if (hasLabel)
                Outline(rp, x + 1, top + 1, w - 2, height - 2, kPenWhite, ri->backgroundPen);
            else
                Outline(rp, x + 1, top + 1, w - 2, height - 2, ri->backgroundPen, kPenWhite);
        }
        if (hasLabel)
            DrawLabel(ri, label, x, y, w, narrow, 0, kPenBlack, kPenGrey, JAM2);
        break;
    }
    case KtFrameButton:
        // The bevel comes after the fill because its inner ring lies within the filled area.
        FillColourOrPen(ri, shine, kPenGrey, x, y, w, h, x + 1, y + 1, x + w - 2, y + h - 2);
        DrawBevelRaised(ri, x, y, w, h);
        if (hasLabel)
            DrawLabel(ri, label, x, y, w, narrow, centred, kPenBlack, kPenGrey, JAM2);
        break;
    case KtFramePressed:
        // The empty corners 0, 0, -1, -1 are never used: the colour passed is nonzero and true
        // colour is on, so the pen branch cannot be reached.
        if (Coloured(ri, shine))
            FillColourOrPen(ri, shadow ? shadow : shine, kPenBlue, x, y, w, h, 0, 0, -1, -1);
        else
            Fill(rp, kPenBlue, x + fw, y + fhFrame, x + w - 1 - fw, y + h - 1 - fhFrame);
        DrawBevelRecessed(ri, x, y, w, h);
        if (hasLabel)
            DrawLabel(ri, label, x, y, w, narrow, centred, kPenWhite, kPenBlue, JAM2);
        break;
    case KtFramePlain:
    case KtFramePlainToo:
        if (Coloured(ri, background))
            FillRectRGB(rp, x + 1, y + 1, w - 2, h - 2, background);
        else
            Fill(rp, background == kPaleBackground ? kPenWhite : kPenGrey, x, y, x + w - 1, y + h - 1);
        if (hasLabel)
            DrawLabel(ri, label, x, y, w, narrow, (h - fh) / 2 - 1, kPenBlack, kPenGrey, JAM1);
        break;
    case KtFrameHighlight:
        // The label uses JAM1 here, as blue cells would show up against a true colour fill.
        FillColourOrPen(ri, shadow, kPenBlue, x, y, w, h, x, y, x + w - 1, y + h - 1);
        if (hasLabel)
            DrawLabel(ri, label, x, y, w, narrow, centred, kPenWhite, kPenBlue, JAM1);
        break;
    case KtFrameTabFront:
        // The bevel is one row taller than the box, and the fills then wipe its bottom edge at y +
        // h, leaving the tab open downwards.
        DrawBevelRaised(ri, x, y, w, h + 1);
        Fill(rp, kPenGrey, x + fw - 1, y + fhFrame, x + w - fw, y + h + 1);
        Fill(rp, kPenGrey, x + 1, y + h, x + w - 1, y + h + 1);
        if (hasLabel)
            DrawLabel(ri, label, x, y, w, narrow, centred, kPenBlack, kPenGrey, JAM2);
        break;
    case KtFrameTabBehind:
        // Starts one row lower than the front tab, label included, and stays within the box; the
        // second fill removes the bottom edge between the sides.
        Fill(rp, kPenGrey, x, y, x + w - 1, y + h - 1);
        DrawBevelRaised(ri, x, y + 1, w, h - 1);
        Fill(rp, kPenGrey, x + 1, y + 3, x + w - 3, y + h - 1);
        if (hasLabel)
            DrawLabel(ri, label, x, y, w, narrow, centred + 1, kPenBlack, kPenGrey, JAM2);
        break;
    // The reverse of the etched groove: raised outside and recessed inside make a ridge.
    case KtFrameDouble: {
        const int top = hasLabel ? y + fh / 2 : y;
        const int height = hasLabel ? h - fh / 2 : h;
        DrawBevelRaised(ri, x, top, w, height);
        DrawBevelRecessed(ri, x + 1, top + 1, w - 2, height - 2);
        if (hasLabel)
            DrawLabel(ri, label, x, y, w, narrow, 0, kPenBlack, kPenGrey, JAM2);
        break;
    }
    case KtFrameRoundRaised:
        Ellipses(rp, x, y, w, h, kPenBlack, kPenWhite, kPenGrey);
        break;
    case KtFrameRoundRecessed:
        Ellipses(rp, x, y, w, h, kPenWhite, kPenBlack, kPenGrey);
        break;
    case KtFrameSideTabFront:
        DrawBevelRaised(ri, x, y, w, h);
        // Reaches column x + w, so it wipes the right edge and opens the tab to that side; the two
        // bottom rows keep their shadow.
        Fill(rp, kPenGrey, x + 2, y + 1, x + w, y + h - 3);
        break;
    case KtFrameSideTabBehind:
        // Shifted two pixels right, so the outer right edge lands on x + w + 1, beyond the fill,
        // and stays visible.
        DrawBevelRaised(ri, x + 2, y, w, h);
        Fill(rp, kPenGrey, x + 4, y + 1, x + w, y + h - 3);
        break;
    default:
        break;
    }
}

// The curve passes through (xm, ym) halfway, so the control point is derived from it: x0 = 0, xm =
// 16, x1 = 20 give cx = 22, and at t = 0.5 the terms 0 + 11 + 5 make 16 again. It draws with the
// pen already set. With steps of 1 or less only the straight line remains.
void DrawQuadCurve(RastPort* rp, int x0, int y0, int xm, int ym, int x1, int y1, int steps)
{
    if (!rp)
        return;
    // Whole ints: the halves of 16-bit sums would wrap for far points.
    const int cx = 2 * xm - (x0 + x1) / 2;
    const int cy = 2 * ym - (y0 + y1) / 2;
    Move(rp, x0, y0);
    for (int i = 1; i < steps; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        const float u = 1.0f - t;
        const float b0 = u * u;
        const float b1 = 2.0f * t * u;
        const float b2 = t * t;
        Draw(rp, static_cast<int>(b0 * x0) + static_cast<int>(b1 * cx) + static_cast<int>(b2 * x1),
             static_cast<int>(b0 * y0) + static_cast<int>(b1 * cy) + static_cast<int>(b2 * y1));
    }
    // Drawn from the given end point, not computed, because truncating the three terms separately
    // can leave points a pixel or two short.
    Draw(rp, x1, y1);
}
