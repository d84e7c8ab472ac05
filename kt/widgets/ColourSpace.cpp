/*
 * Paints two-dimensional colour maps, marks the current colour on them and turns pointer positions
 * back into colours. The conversions and the map geometry depend on no object; the class paints
 * with FillColourMap, picks with ColourMapPixel and places its ring with ColourMarkerPlace. The
 * first two must agree, or a click would pick a colour other than the painted one. A click or drag
 * goes through Pick to Kt_SetColourMapRGB, which moves the marker and tells listeners. Screen work
 * happens under the render lock, which also guards the marker's recorded position.
 */
#include "kt/widgets/ColourSpace.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "host/PixelBuffer.h"
#include "host/exec.h"
#include "host/graphics.h"
#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Window.h"

// ---- Conversions -------------------------------------------------------------

HSVColour RGBToHSV(int32_t red, int32_t green, int32_t blue)
{
    // Extended precision keeps the hue of colours such as (10, 20, 30) on
    // its whole degree (210) where a double lands just below it.
    const long double r = red & 0xff, g = green & 0xff, b = blue & 0xff;
    const long double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Black has no largest channel to divide by, so its saturation is set to 0.
    const long double s = mx == 0 ? 0.0L : (mx - mn) / mx;
    long double h = 0;
    // Greys skip this and keep hue 0, which also avoids dividing by a spread of 0.
    if (s != 0) {
        const long double d = mx - mn;
        // Each is the channel's distance from the largest, as a share of the spread. For (10, 20,
        // 30) they are 1, 0.5 and 0; blue is largest, so h is 4 + 0.5 - 1 = 3.5 sixths of the
        // circle, or 210 degrees.
        const long double rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
        if (r == mx)
            h = bc - gc;
        else if (g == mx)
            h = 2 + rc - bc;
        else
            h = 4 + gc - rc;
        h = h / 6;
        // Reds that lean to blue come out negative and are moved to the end of the circle: (255,
        // 0, 128) gives about -0.084, then 0.916, which is hue 329.
        if (h < 0)
            h += 1;
    }
    HSVColour hsv;
    // The casts cut off fractions rather than round. The limit keeps the hue inside 0..359, as the
    // six sectors need.
    hsv.hue = std::min(static_cast<int32_t>(h * 360), 359);
    hsv.saturation = static_cast<int32_t>(s * 255);
    hsv.value = static_cast<int32_t>(mx);
    return hsv;
}

HSVColour RGBToHSV(uint32_t packed)
{
    return RGBToHSV(int32_t(packed & 0xff), int32_t(packed >> 8 & 0xff), int32_t(packed >> 16 & 0xff));
}

namespace {

// Saturation and value already in 0..255, hue in 0..359.
inline uint32_t HSVToRGBInRange(int32_t h, int32_t s, int32_t v)
{
    // Without saturation the hue has no say, and the exact value is returned without the scaling
    // below.
    if (s == 0)
        return PackRGB(uint32_t(v), uint32_t(v), uint32_t(v));
    const int32_t sector = h / 60;
    // The place within the sector in 256ths, from 0 to 251: degree 30 of 60 gives 128.
    const int32_t f = ((h % 60) * 256) / 60;
    // Multiplying by 257 and shifting by 16 stands in for a division by 255 and lands slightly
    // low. Hue 210, saturation 170, value 30 gives f 128, p 9 and q 19, so (10, 20, 30) comes back
    // as (9, 19, 30). The largest product, 255 * 255 * 257, fits 32 bits.
    const int32_t p = ((255 - s) * v * 257 + 1) >> 16;
    // The channel that falls across the sector; t below is the one that rises, and p is the lowest
    // of the three.
    const int32_t q = ((255 - (f * s) / 256) * v * 257 + 1) >> 16;
    const int32_t t = ((255 - ((256 - f) * s) / 256) * v * 257 + 1) >> 16;
    // In each sector one channel holds v, one holds p and the third moves between them. The
    // default is sector 5, since the hue is below 360.
    switch (sector) {
    case 0:
        return PackRGB(uint32_t(v), uint32_t(t), uint32_t(p));
    case 1:
        return PackRGB(uint32_t(q), uint32_t(v), uint32_t(p));
    case 2:
        return PackRGB(uint32_t(p), uint32_t(v), uint32_t(t));
    case 3:
        return PackRGB(uint32_t(p), uint32_t(q), uint32_t(v));
    case 4:
        return PackRGB(uint32_t(t), uint32_t(p), uint32_t(v));
    default:
        return PackRGB(uint32_t(v), uint32_t(p), uint32_t(q));
    }
}

int32_t Channel(int32_t c)
{
    return std::clamp(c, 0, 255);
}

}  // namespace

// Takes numbers outside the ranges: the hue wraps round the circle and the other two are clamped.
// The remainder of a negative hue is negative in C++, so -30 needs the added 360 to become 330.
uint32_t HSVToRGB(int32_t hue, int32_t saturation, int32_t value)
{
    int32_t h = hue % 360;
    if (h < 0)
        h += 360;
    return HSVToRGBInRange(h, Channel(saturation), Channel(value));
}

// ---- Maps --------------------------------------------------------------------

ColourMapKind ColourMapKindNamed(const char* name)
{
    struct Named {
        const char* name;
        ColourMapKind kind;
    };
    static const Named kinds[] = {
        {"HS", ColourMapKind::HS},   {"HSV", ColourMapKind::HSV}, {"HSV2", ColourMapKind::HSV2},
        {"HK", ColourMapKind::HK},   {"HW", ColourMapKind::HW},   {"SV", ColourMapKind::SV},
        {"HV", ColourMapKind::HV},
    };
    // The match is exact, including case. Null and unlisted names both end as Unknown, which is
    // painted black.
    if (name)
        for (const Named& k : kinds)
            if (std::strcmp(name, k.name) == 0)
                return k.kind;
    return ColourMapKind::Unknown;
}

namespace {

struct ColumnTone {
    int32_t saturation;
    int32_t value;
};

// Saturation and value of column x; for "SV" only the saturation holds (its
// value goes by row). hw is at least 1, so a map 1 pixel wide divides by 1.
ColumnTone ToneOfColumn(ColourMapKind kind, int32_t w, int32_t x)
{
    const int32_t hw = std::max(w / 2, 1);
    switch (kind) {
    case ColourMapKind::HS:
    case ColourMapKind::HW:
        // Full colour at the left edge, fading towards white: at width 100, column 50 has
        // saturation 127.
        return {(w - x) * 255 / w, 255};
    case ColourMapKind::HSV:
        // The left half rises from black to the full colour, the right half fades to white. At
        // width 100, column 25 gives value 127 and column 75 gives saturation 127, each with the
        // other number at 255.
        if (x < hw)
            return {255, x * 255 / hw};
        return {Channel((hw * 510 - x * 255) / hw), 255};
    case ColourMapKind::HSV2:
        // Saturation falls while value rises, so the map runs from black to near white.
        return {(w - x) * 255 / w, x * 255 / w};
    case ColourMapKind::HK:
        return {255, x * 255 / w};
    case ColourMapKind::SV:
        return {x * 255 / w, 0};
    default:
        return {0, 0};
    }
}

// HV has a name and a marker position but no picture, so it is treated like Unknown when painting
// and picking.
bool Drawn(ColourMapKind kind)
{
    return kind != ColourMapKind::HV && kind != ColourMapKind::Unknown;
}

// Hue runs down the rows from 0 and stays below 360 because y is below h: row 50 of 100 is hue
// 180. An SV map has one hue throughout.
int32_t RowHue(ColourMapKind kind, int32_t h, int32_t svHue, int32_t y)
{
    return kind == ColourMapKind::SV ? svHue : (y * 360) / h;
}

}  // namespace

// Works out a single pixel with the same column, row and colour formulas as FillColourMap. A
// change to one needs the same change in the other. Sizes below 1 count as 1, and points outside
// are moved to the nearest edge.
uint32_t ColourMapPixel(ColourMapKind kind, int32_t width, int32_t height, int32_t svHue, int32_t x, int32_t y)
{
    const int32_t w = std::max(width, 1), h = std::max(height, 1);
    if (!Drawn(kind))
        return 0;
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    ColumnTone tone = ToneOfColumn(kind, w, x);
    // The top row has value 255; row 50 of 100 has 255 - 127 = 128.
    if (kind == ColourMapKind::SV)
        tone.value = 255 - (y * 255) / h;
    return HSVToRGB(RowHue(kind, h, svHue, y), tone.saturation, tone.value);
}

namespace {

// One row of a map whose hue (and so its sector and fraction) is the same
// across the row: the integer formula of HSVToRGB with the per-row parts
// taken out of the loop.
template <int Sector>
void FillRow(uint8_t* out, const ColumnTone* columns, int32_t w, int32_t f, int32_t rowValue, bool valueByRow)
{
    for (int32_t x = 0; x < w; ++x, out += 3) {
        // Saturation comes from the column table in every kind; for an SV map the table's value is
        // 0 and the row's value replaces it.
        const int32_t s = columns[x].saturation;
        const int32_t v = valueByRow ? rowValue : columns[x].value;
        if (s == 0) {
            out[0] = out[1] = out[2] = uint8_t(v);
            continue;
        }
        const int32_t v257 = v * 257;
        const int32_t p = ((255 - s) * v257 + 1) >> 16;
        // The shift by 8 equals HSVToRGB's division by 256, because the product is not negative.
        const int32_t q = ((255 - ((f * s) >> 8)) * v257 + 1) >> 16;
        const int32_t t = ((255 - (((256 - f) * s) >> 8)) * v257 + 1) >> 16;
        int32_t r, g, b;
        // The sector is a template argument, so this choice is settled at compile time and costs
        // nothing per pixel.
        if constexpr (Sector == 0) {
            r = v, g = t, b = p;
        } else if constexpr (Sector == 1) {
            r = q, g = v, b = p;
        } else if constexpr (Sector == 2) {
            r = p, g = v, b = t;
        } else if constexpr (Sector == 3) {
            r = p, g = q, b = v;
        } else if constexpr (Sector == 4) {
            r = t, g = p, b = v;
        } else {
            r = v, g = p, b = q;
        }
        // Blue goes first, as PIXFMT_BGR24 in PaintMap expects; the packed colour word has red
        // lowest.
        out[0] = uint8_t(b);
        out[1] = uint8_t(g);
        out[2] = uint8_t(r);
    }
}

}  // namespace

// Writes h rows of w * 3 bytes, stride bytes apart; bytes between the end of a row and the next
// are left alone. The caller's buffer must hold at least one pixel even for a size of 0, since
// sizes are raised to 1.
void FillColourMap(ColourMapKind kind, int32_t width, int32_t height, int32_t svHue, uint8_t* pixels,
                   int32_t stride)
{
    const int32_t w = std::max(width, 1), h = std::max(height, 1);
    if (!pixels)
        return;
    if (!Drawn(kind)) {
        for (int32_t y = 0; y < h; ++y)
            std::memset(pixels + size_t(y) * size_t(stride), 0, size_t(w) * 3);
        return;
    }
    // The sector below is taken straight from the hue, without HSVToRGB's wrapping, so it has to
    // be in 0..359 here.
    int32_t hue = svHue % 360;
    if (hue < 0)
        hue += 360;
    // A column's tone does not depend on the row, so it is worked out once for the whole map.
    std::vector<ColumnTone> columns(static_cast<size_t>(w));
    for (int32_t x = 0; x < w; ++x)
        columns[size_t(x)] = ToneOfColumn(kind, w, x);
    const bool valueByRow = kind == ColourMapKind::SV;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = pixels + size_t(y) * size_t(stride);
        const int32_t rowHue = valueByRow ? hue : (y * 360) / h;
        const int32_t rowValue = 255 - (y * 255) / h;
        const int32_t f = ((rowHue % 60) * 256) / 60;
        // One choice per row picks the loop for its sector. Hue 210 goes to FillRow<3> with f 128.
        switch (rowHue / 60) {
        case 0:
            FillRow<0>(out, columns.data(), w, f, rowValue, valueByRow);
            break;
        case 1:
            FillRow<1>(out, columns.data(), w, f, rowValue, valueByRow);
            break;
        case 2:
            FillRow<2>(out, columns.data(), w, f, rowValue, valueByRow);
            break;
        case 3:
            FillRow<3>(out, columns.data(), w, f, rowValue, valueByRow);
            break;
        case 4:
            FillRow<4>(out, columns.data(), w, f, rowValue, valueByRow);
            break;
        default:
            FillRow<5>(out, columns.data(), w, f, rowValue, valueByRow);
            break;
        }
    }
}

// The reverse of the map formulas: from a colour to the place where the map shows it. By default y
// follows the hue, so hue 210 in a map 100 high lands 58 rows down; each kind then sets x its own
// way.
ColourMarkerPoint ColourMarkerPlace(ColourMapKind kind, int32_t left, int32_t top, int32_t width, int32_t height,
                                    HSVColour colour)
{
    const int32_t S = colour.saturation, V = colour.value;
    ColourMarkerPoint point{left, top + (height * colour.hue) / 360};
    switch (kind) {
    case ColourMapKind::HS:
    case ColourMapKind::HSV2:
    case ColourMapKind::HW:
        // Saturation 255 is the left edge. Saturation 0 gives left + width, one past the last
        // column, and the ring is then clipped to the map.
        point.x = left + width * (255 - S) / 255;
        break;
    case ColourMapKind::HK:
    case ColourMapKind::HV:
        point.x = left + V * width / 255;
        break;
    case ColourMapKind::SV:
        point.x = left + S * width / 255;
        // Upside down because value 255 is the top row of an SV map.
        point.y = top + height * (255 - V) / 255;
        break;
    case ColourMapKind::HSV:
        // Colours with less than full saturation belong to the fading right half. Black has
        // saturation 0 as well, and without the test on V it would be marked at the white edge
        // instead of the black one. At width 100, saturation 127 gives 50 + 25 = 75 and value 127
        // at full saturation gives 24.
        if (S != 255 && V != 0)
            point.x = left + width / 2 + width * (255 - S) / 510;
        else
            point.x = left + V * width / 510;
        break;
    case ColourMapKind::Unknown:
        break;
    }
    return point;
}

// ---- Class ---------------------------------------------------------------------

namespace {

KtClass colourSpaceClass;
// Both libraries are shared by the objects of this class, opened in InitColourSpaceClass and
// tested for null where they are needed.
void* cyberGraphicsLibrary = nullptr;
void* colourWheelLibrary = nullptr;

constexpr int32_t kLargest = 1280;

// The atomics can be set and read without the render lock. The size fields hold 0 when that
// direction is not fixed.
struct ColourSpaceData {
    KtObject header;
    std::atomic<uint32_t> colour;     // packed
    std::atomic<int32_t> dragging;
    // Starts at 1, and the marker may show while it is 1 or more, so two hides need two shows.
    std::atomic<int32_t> markerCount;
    std::atomic<ColourMapKind> kind;
    char kindName[ColourMapKindSize];
    int32_t fixedWidth;
    int32_t fixedHeight;
    // Where the marker is on the screen now; read and written only under the
    // render lock, so that its erasing and drawing always pair up.
    bool markerShown;
    // The place where the ring was drawn. It is kept because the colour may have changed by the
    // time the ring is erased, and complementing another place would leave two rings.
    int32_t markerX;
    int32_t markerY;
};

ColourSpaceData* DataOf(KtObject* obj)
{
    return reinterpret_cast<ColourSpaceData*>(obj);
}

const LayoutBox* BoxOf(KtObject* obj)
{
    return KtWordPointer<const LayoutBox>(DoMethod(obj, Kt_GetBox));
}

// The 5 x 5 ring without its corners, complemented, kept inside the map so
// that it never lands on a neighbour's pixels; a second call removes it.
void ComplementRing(RastPort* rp, const LayoutBox& box, int32_t x, int32_t y)
{
    // RectFill includes its end coordinates, hence the -1.
    const int32_t minX = box.left, maxX = box.left + box.width - 1;
    const int32_t minY = box.top, maxY = box.top + box.height - 1;
    auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        x0 = std::max(x0, minX);
        y0 = std::max(y0, minY);
        x1 = std::min(x1, maxX);
        y1 = std::min(y1, maxY);
        // A side that lies wholly outside the map ends up with its ends crossed and is left out.
        if (x0 <= x1 && y0 <= y1)
            RectFill(rp, x0, y0, x1, y1);
    };
    const uint8_t mode = GetDrMd(rp);
    SetDrMd(rp, COMPLEMENT);
    // The four sides must not overlap, since a pixel complemented twice in one pass would look
    // untouched.
    fill(x - 1, y - 2, x + 1, y - 2);
    fill(x - 1, y + 2, x + 1, y + 2);
    fill(x - 2, y - 1, x - 2, y + 1);
    fill(x + 2, y - 1, x + 2, y + 1);
    SetDrMd(rp, mode);
}

// Both under the render lock.
void EraseMarker(ColourSpaceData* data, RenderInfo* ri, const LayoutBox& box)
{
    if (!data->markerShown)
        return;
    ComplementRing(ri->rastPort, box, data->markerX, data->markerY);
    data->markerShown = false;
}

void ShowMarker(ColourSpaceData* data, RenderInfo* ri, const LayoutBox& box)
{
    // A ring already on the screen must not be drawn again, because that would remove it. To move
    // it, EraseMarker has to come first.
    if (data->markerShown || data->markerCount.load() < 1 || box.width < 1 || box.height < 1)
        return;
    const ColourMarkerPoint point = ColourMarkerPlace(data->kind.load(), box.left, box.top, box.width, box.height,
                                                      RGBToHSV(data->colour.load()));
    ComplementRing(ri->rastPort, box, point.x, point.y);
    data->markerShown = true;
    data->markerX = point.x;
    data->markerY = point.y;
}

// Without both libraries or true colour the object keeps working, but its map is not painted.
bool CanDrawMap(const RenderInfo* ri)
{
    return ri->trueColour && cyberGraphicsLibrary && colourWheelLibrary;
}

// Under the render lock: the map over the whole box in one pixel-array
// write. A map whose buffer cannot be had is not drawn.
void PaintMap(ColourSpaceData* data, RenderInfo* ri, const LayoutBox& box)
{
    // The new picture covers the old ring, so the ring is forgotten rather than erased; erasing it
    // after the paint would draw one.
    data->markerShown = false;
    if (!CanDrawMap(ri) || box.width < 1 || box.height < 1)
        return;
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 and gets 16.
    const int32_t stride = (box.width * 3 + 3) & ~3;
    auto* pixels = static_cast<uint8_t*>(std::malloc(size_t(stride) * size_t(box.height)));
    if (!pixels)
        return;
    const ColourMapKind kind = data->kind.load();
    // The hue of the current colour matters for the SV kind; the other kinds take theirs from the
    // row.
    FillColourMap(kind, box.width, box.height, RGBToHSV(data->colour.load()).hue, pixels, stride);
    WritePixelArray(pixels, 0, 0, stride, ri->rastPort, box.left, box.top, box.width, box.height, PIXFMT_BGR24);
    std::free(pixels);
    // Comes last so that the ring complements the fresh map pixels.
    ShowMarker(data, ri, box);
}

void Draw(KtObject* obj, ColourSpaceData* data)
{
    const LayoutBox* box = BoxOf(obj);
    RenderInfo* ri = box ? LockRender(obj) : nullptr;
    if (!ri)
        return;
    PaintMap(data, ri, *box);
    UnlockRender(obj);
}

KtWord SetColour(KtObject* obj, ColourSpaceData* data, KtWord word)
{
    // The top byte is dropped, so high bits in the word do not make equal colours look different
    // below.
    const uint32_t colour = uint32_t(word) & 0xffffff;
    const LayoutBox* box = BoxOf(obj);
    RenderInfo* ri = box ? LockRender(obj) : nullptr;
    // Exchanged while the lock is held, if there is one, so that drawing under the lock sees
    // colour and marker change together. Without a lock the colour is still stored and announced.
    const uint32_t old = data->colour.exchange(colour);
    if (ri) {
        EraseMarker(data, ri, *box);
        // An SV map is painted in the colour's hue and needs a new picture, which includes its
        // marker. In the other kinds the picture does not depend on the colour, so moving the ring
        // is enough.
        if (old != colour && data->kind.load() == ColourMapKind::SV)
            PaintMap(data, ri, *box);
        else
            ShowMarker(data, ri, *box);
        UnlockRender(obj);
    }
    // Sent after the unlock, so that listeners are not run while the display is held. An unchanged
    // colour is announced too.
    FireNotify(OutermostObject(obj), Kt_SetColourMapRGB, colour);
    return 0;
}

// The colour under the pointer as the map's formula gives it, whatever the
// screen shows there (a covered window, a shallow display).
void Pick(KtObject* obj, ColourSpaceData* data, int32_t x, int32_t y)
{
    if (!cyberGraphicsLibrary)
        return;
    const LayoutBox* box = BoxOf(obj);
    if (!box || box->width < 1 || box->height < 1)
        return;
    // A drag that leaves the map keeps picking from the nearest edge. The results are positions
    // within the map, as ColourMapPixel expects.
    const int32_t px = std::clamp(x, box->left, box->left + box->width - 1) - box->left;
    const int32_t py = std::clamp(y, box->top, box->top + box->height - 1) - box->top;
    const uint32_t colour = ColourMapPixel(data->kind.load(), box->width, box->height,
                                           RGBToHSV(data->colour.load()).hue, px, py);
    // Sent as a method to the outermost object, so that an object built on this one can see the
    // pick; SetColour then does the storing, drawing and announcing.
    DoMethod(OutermostObject(obj), Kt_SetColourMapRGB, colour);
}

KtWord HandleInput(KtObject* obj, ColourSpaceData* data, const KtWord* args)
{
    const auto* event = KtWordPointer<const KtEvent>(args[0]);
    if (!event)
        return 0;
    if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN) {
        // The hit test applies to the press alone. Once a drag has begun, moves outside the map
        // still pick, and a release anywhere ends it.
        if (!ObjectHitTest(obj, event->PointerX, event->PointerY))
            return 0;
        data->dragging.store(1);
        Pick(obj, data, event->PointerX, event->PointerY);
    } else if (event->Class == IDCMP_MOUSEMOVE && data->dragging.load()) {
        Pick(obj, data, event->PointerX, event->PointerY);
    } else if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTUP) {
        data->dragging.store(0);
    }
    return 0;
}

void AskMinMax(KtObject* obj, ColourSpaceData* data)
{
    auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    if (!box)
        return;
    // Without fixed sizes the map may shrink to 1 pixel and grow to 1280, and prefers 16.
    box->minWidth = box->minHeight = 1;
    box->width = box->height = 16;
    box->maxWidth = box->maxHeight = kLargest;
    if (data->fixedWidth > 0)
        box->minWidth = box->width = box->maxWidth = data->fixedWidth;
    if (data->fixedHeight > 0)
        box->minHeight = box->height = box->maxHeight = data->fixedHeight;
}

// Clamps to 0..1280, where 0 takes the fixed size away again.
int32_t FixedSize(KtWord word)
{
    return std::clamp(static_cast<int32_t>(word), 0, kLargest);
}

KtWord SetKind(ColourSpaceData* data, const char* name)
{
    // A name that does not fit the buffer is refused and the kind stays.
    if (!name || std::strlen(name) >= sizeof data->kindName)
        return 0;
    std::strcpy(data->kindName, name);
    // An unlisted name that fits is kept as the name while the kind becomes Unknown, and the
    // result is still 1. Nothing is redrawn here; the new kind shows at the next paint.
    data->kind.store(ColourMapKindNamed(name));
    return 1;
}

KtObject* ColourSpaceNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    ColourSpaceData* data = DataOf(obj);
    // These members are started by hand before the object is handed out. SetKind then fills in the
    // name to match the HS kind.
    new (&data->colour) std::atomic<uint32_t>(0);
    new (&data->dragging) std::atomic<int32_t>(0);
    new (&data->markerCount) std::atomic<int32_t>(1);
    new (&data->kind) std::atomic<ColourMapKind>(ColourMapKind::HS);
    SetKind(data, "HS");
    return obj;
}

KtWord ColourSpaceDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ColourSpaceDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ColourSpaceData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetColourMapRGB:
        return SetColour(obj, data, args[0]);
    case Kt_GetColourMapRGB:
        return data->colour.load();
    case Kt_SetColourMapKind:
        return SetKind(data, KtWordPointer<const char>(args[0]));
    case Kt_GetColourMapKind:
        // Points into the object's own buffer, so it holds until the object is disposed of, and
        // its text changes with the next accepted kind.
        return ToKtWord(data->kindName);
    case Kt_ShowColourMarker:
    case Kt_HideColourMarker: {
        // The marker appears and goes with the count that allows it, under
        // the lock that its other drawing takes.
        const LayoutBox* box = BoxOf(obj);
        RenderInfo* ri = box ? LockRender(obj) : nullptr;
        // The count may go below 0: from 1, two hides give -1, and one show then gives 0, which
        // still hides the marker.
        data->markerCount.fetch_add(methodID == Kt_ShowColourMarker ? 1 : -1);
        if (ri) {
            // Both calls do nothing when the marker is already in the wanted state, so repeated
            // shows or hides leave the screen alone.
            if (data->markerCount.load() >= 1)
                ShowMarker(data, ri, *box);
            else
                EraseMarker(data, ri, *box);
            UnlockRender(obj);
        }
        return 0;
    }
    case Kt_SetFixedWidth:
        data->fixedWidth = FixedSize(args[0]);
        return 0;
    case Kt_SetFixedHeight:
        data->fixedHeight = FixedSize(args[0]);
        return 0;
    case Kt_AskMinMax:
        AskMinMax(obj, data);
        return 0;
    case Kt_DrawObject:
        Draw(obj, data);
        return 0;
    case Kt_HandleIDCMP:
        return HandleInput(obj, data, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// Input, layout and drawing methods are handled by the dispatcher without an entry here. The zero
// row closes the table.
const MethodDesc kColourSpaceMethods[] = {
    {Kt_SetColourMapRGB, "Kt_SetColourMapRGB", KtMethodKindSet, Kt_GetColourMapRGB, "%lx", 0, nullptr, 0, 0},
    {Kt_GetColourMapRGB, "Kt_GetColourMapRGB", KtMethodKindGet, 0, nullptr, 0, "%lx", 0, 0},
    {Kt_SetColourMapKind, "Kt_SetColourMapKind", KtMethodKindSet, Kt_GetColourMapKind, "%s", 0, nullptr, 0, 0},
    {Kt_GetColourMapKind, "Kt_GetColourMapKind", KtMethodKindGet, 0, nullptr, 0, "%s", 0, 0},
    {Kt_ShowColourMarker, "Kt_ShowColourMarker", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    {Kt_HideColourMarker, "Kt_HideColourMarker", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    {Kt_SetFixedWidth, "Kt_SetFixedWidth", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetFixedHeight, "Kt_SetFixedHeight", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

uint32_t InitColourSpaceClass()
{
    // The libraries are opened once and kept for repeated calls. A failed open leaves its pointer
    // null and the class is registered all the same; CanDrawMap then holds back the painting, and
    // Pick needs the first library.
    if (!cyberGraphicsLibrary)
        cyberGraphicsLibrary = OpenLibrary("cybergraphics.library", 40);
    if (!colourWheelLibrary)
        colourWheelLibrary = OpenLibrary("gadgets/colorwheel.gadget", 39);
    return InitClass(&colourSpaceClass, KtClassSpec{"ColourSpace", "ColourSpace class", ColourSpaceClassWord,
                                                    "Root", ColourSpaceNew, ColourSpaceDispose,
                                                    ColourSpaceDispatch, kColourSpaceMethods,
                                                    sizeof(ColourSpaceData), 0});
}

void FreeColourSpaceClass()
{
    // The class goes first, then the libraries its methods test for, in reverse order of opening.
    // Clearing the pointers lets a later InitColourSpaceClass open them again.
    FreeClass(&colourSpaceClass);
    CloseLibrary(colourWheelLibrary);
    CloseLibrary(cyberGraphicsLibrary);
    colourWheelLibrary = cyberGraphicsLibrary = nullptr;
}
