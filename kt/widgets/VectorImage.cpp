/*
 * Draws small glyphs computed from a box and wraps them in a class whose objects take part in
 * layout and selection. The dispatcher answers glyph, size, selection and drawing methods itself
 * and passes the rest to a Root delegate. Kt_AskMinMax sets the box limits, Kt_Select and
 * Kt_Deselect keep the state, and Kt_DrawObject turns box and state into a DrawGlyph call.
 * DrawGlyph needs no object, so other code can call it with its own rectangle.
 */
#include "kt/widgets/VectorImage.h"

#include "host/graphics.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Space.h"

namespace {

// `header` has to stay first, because DataOf casts the object pointer straight to this struct.
struct VectorImageData {
    KtObject header;
    int16_t fixedWidth;    // 0: none
    int16_t fixedHeight;
    uint32_t glyph;
    uint32_t selected;
};

KtClass vectorImageClass;

VectorImageData* DataOf(KtObject* obj)
{
    return reinterpret_cast<VectorImageData*>(obj);
}

LayoutBox* BoxOf(KtObject* obj)
{
    return KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
}

// A non-zero fixed size pins minimum, maximum and current size to one value, which leaves the
// layout no room to stretch; 0 leaves that axis alone.
void ApplyFixedSize(VectorImageData* data, LayoutBox* box)
{
    if (!box)
        return;
    if (data->fixedWidth)
        box->width = box->minWidth = box->maxWidth = data->fixedWidth;
    if (data->fixedHeight)
        box->height = box->minHeight = box->maxHeight = data->fixedHeight;
}

// Selection wins over the disabled state when the pen is chosen. A successful LockRender must be
// matched by the UnlockRender at the end, also when there is no box.
void Draw(KtObject* obj, VectorImageData* data)
{
    RenderInfo* info = LockRender(obj);
    if (!info)
        return;
    const LayoutBox* box = BoxOf(obj);
    uint32_t pen = 1;
    if (data->selected)
        pen = 2;
    else if (DoMethod(obj, Kt_IsDisabled))
        pen = info->greyPen;
    // The inset of one pixel matters because DrawGlyph puts corners at x + w. A box at left 20,
    // width 11 gives x 21 and w 9, so the far corner is 30, the box's last column.
    if (box)
        DrawGlyph(info, data->glyph, box->left + 1, box->top + 1, box->width - 2, box->height - 2, pen);
    UnlockRender(obj);
}

// The right and bottom edges are outside: left 10 with width 5 accepts x from 10 to 14. Without a
// box nothing is hit.
bool InBox(KtObject* obj, const KtWord* args)
{
    const LayoutBox* box = BoxOf(obj);
    const int32_t x = static_cast<int32_t>(args[0]);
    const int32_t y = static_cast<int32_t>(args[1]);
    return box && x >= box->left && x < box->left + box->width && y >= box->top && y < box->top + box->height;
}

KtObject* VectorImageNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord VectorImageDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord VectorImageDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    VectorImageData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetGlyph:
        data->glyph = static_cast<uint32_t>(args[0]);
        return 0;
    case Kt_DrawObject:
        Draw(obj, data);
        return 0;
    case Kt_HandleIDCMP:
        return 0;
    // The delegate goes first because its box values are overwritten here, and the fixed size goes
    // last because it must override the general limits.
    case Kt_AskMinMax: {
        DoMethodA(obj->super, methodID, args);
        LayoutBox* box = BoxOf(obj);
        if (box) {
            box->minWidth = box->minHeight = VectorImageMinSize;
            box->maxWidth = box->maxHeight = VectorImageMaxSize;
            box->width = box->height = VectorImageMinSize;
            ApplyFixedSize(data, box);
        }
        return 0;
    }
    // Selecting changes the state without drawing. The answer is the outermost object, so a caller
    // gets the whole object and not this delegate part of it.
    case Kt_Select:
        data->selected = 1;
        return ToKtWord(OutermostObject(obj));
    case Kt_Deselect:
        data->selected = 0;
        return ToKtWord(OutermostObject(obj));
    case Kt_SelectAt:
        return InBox(obj, args) ? DoMethod(obj, Kt_Select) : 0;
    case Kt_DeselectAt:
        return InBox(obj, args) ? DoMethod(obj, Kt_Deselect) : 0;
    case Kt_SetFixedWidth:
        data->fixedWidth = static_cast<int16_t>(args[0]);
        ApplyFixedSize(data, BoxOf(obj));
        return 0;
    case Kt_SetFixedHeight:
        data->fixedHeight = static_cast<int16_t>(args[0]);
        ApplyFixedSize(data, BoxOf(obj));
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

void DrawGlyph(RenderInfo* info, uint32_t glyph, int x, int y, int w, int h, uint32_t pen)
{
    if (!info || !info->rastPort || w <= 0 || h <= 0)
        return;
    RastPort* rp = info->rastPort;
    // These edges lie one past the w by h area, and the arrows use them as corner points.
    const int r = x + w;
    const int b = y + h;
    SetABPenDrMd(rp, pen, 0, JAM1);
    switch (glyph) {
    case Kt_GlyphLeft:
        FillPolygon(rp, 3, r, y, x, y + h / 2, r, b);
        break;
    case Kt_GlyphRight:
        FillPolygon(rp, 3, x, y, r, y + h / 2, x, b);
        break;
    case Kt_GlyphUp:
        FillPolygon(rp, 3, x + w / 2, y, r, b, x, b);
        break;
    case Kt_GlyphDown:
        FillPolygon(rp, 3, x, y, r, y, x + w / 2, b);
        break;
    case Kt_GlyphCheck:
        // The mark starts two pixels in and would run out of a smaller box.
        if (w < 4 || h < 4)
            break;
        // Two strokes one pixel apart make the mark thicker. With h 9 the first starts at y + 6
        // and the second at y + 7.
        Move(rp, x + 2, y + 2 * h / 3);
        Draw(rp, x + w / 2, b - 1);
        Draw(rp, r - 1, y + 1);
        Move(rp, x + 2, y + 2 * h / 3 + 1);
        Draw(rp, x + w / 2 - 1, b - 1);
        Draw(rp, r - 2, y + 2);
        break;
    case Kt_GlyphBox:
        // In a box narrower than 6 the corners would cross and fill the
        // rectangle turned inside out.
        if (r - 4 >= x + 2 && b - 4 >= y + 2)
            RectFill(rp, x + 2, y + 2, r - 4, b - 4);
        break;
    case Kt_GlyphRadioOff:
        DrawFrame(info, x, y, w, h, nullptr, 0, KtFrameRoundRaised);
        break;
    case Kt_GlyphRadioOn:
        DrawFrame(info, x, y, w, h, nullptr, 0, KtFrameRoundRecessed);
        // No negative radii in boxes too small for the inner dot.
        if (w >= 5 && h >= 5) {
            SetABPenDrMd(rp, 3, 0, JAM1);
            // With w 11 the radius is 3 and the centre x + 6, so the dot spans x + 3 to x + 9 and
            // stays clear of the ring.
            const int rx = (w - 5) / 2;
            const int ry = (h - 5) / 2;
            FillEllipse(rp, x + 3 + rx, y + 3 + ry, rx, ry);
        }
        break;
    default:
        break;
    }
}

uint32_t InitVectorImageClass()
{
    return InitClass(&vectorImageClass, KtClassSpec{"VectorImage", "Glyphs drawn from their box",
                                                    VectorImageClassWord, "Root", VectorImageNew,
                                                    VectorImageDispose, VectorImageDispatch, nullptr,
                                                    sizeof(VectorImageData), 515});
}

void FreeVectorImageClass()
{
    FreeClass(&vectorImageClass);
}
