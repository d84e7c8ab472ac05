/*
 * Implements a filler gadget that takes up room and can show a two-pixel groove through its
 * middle. Each instance keeps its fixed sizes and a separator flag, while its box belongs to the
 * Root object made as its super. The dispatcher stores a new size and calls Fit, which turns the
 * sizes into limits of that box; drawing reads the box later. Methods not handled here go on to
 * Root.
 */
#include "kt/widgets/Space.h"

#include "host/graphics.h"
#include "kt/core/Root.h"
#include "kt/core/RootData.h"

namespace {

KtClass spaceClass;

constexpr int32_t kStretch = 1280;

struct SpaceData {
    // Must stay first, because AsSpace casts the object pointer straight to this struct.
    KtObject header;
    int16_t fixedWidth;
    int16_t fixedHeight;
    uint8_t separator;
};

SpaceData* AsSpace(KtObject* obj)
{
    return reinterpret_cast<SpaceData*>(obj);
}

// Starts from 1 to kStretch on both axes and pins an axis whose fixed size is positive: a width of
// 20 gives minWidth = maxWidth = 20, while the height keeps 1 to 1280. The current size drops to
// the minimum too, so a box stretched earlier has to be sized again afterwards.
void Fit(KtObject* obj)
{
    SpaceData* s = AsSpace(obj);
    LayoutBox& box = AsRoot(RootPart(obj))->box;
    box.minWidth = box.minHeight = 1;
    box.maxWidth = box.maxHeight = kStretch;
    if (s->fixedWidth > 0)
        box.minWidth = box.maxWidth = s->fixedWidth;
    if (s->fixedHeight > 0)
        box.minHeight = box.maxHeight = s->fixedHeight;
    box.width = box.minWidth;
    box.height = box.minHeight;
}

void Draw(KtObject* obj)
{
    SpaceData* s = AsSpace(obj);
    if (!s->separator)
        return;
    RenderInfo* ri = LockRender(obj);
    if (!ri)
        return;
    RastPort* rp = ri->rastPort;
    const LayoutBox& box = AsRoot(RootPart(obj))->box;
    auto line = [rp](uint32_t pen, int x0, int y0, int x1, int y1) {
        SetAPen(rp, pen);
        Move(rp, x0, y0);
        Draw(rp, x1, y1);
    };
    // A fixed height wins when both sizes are set. With top 20 and height 10 the lines lie at y 24
    // and 25.
    if (s->fixedHeight > 0) {
        const int y = box.top + box.height / 2;
        line(1, box.left + 1, y - 1, box.left + box.width - 2, y - 1);
        line(2, box.left + 1, y, box.left + box.width - 2, y);
    } else if (s->fixedWidth > 0) {
        const int x = box.left + box.width / 2;
        line(1, x - 1, box.top + 1, x - 1, box.top + box.height - 2);
        line(2, x, box.top + 1, x, box.top + box.height - 2);
    }
    UnlockRender(obj);
}

KtObject* SpaceNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    Fit(obj);
    return obj;
}

KtWord SpaceDispose(KtObject* obj)
{
    // The super pointer is stored in the instance, so it must be used before the instance is
    // freed.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// Clamps before narrowing, so 40000 becomes 32767 instead of wrapping to a negative size; -5
// becomes 0, which leaves the axis stretchable.
int16_t Size(KtWord word)
{
    const auto value = static_cast<int32_t>(word);
    return static_cast<int16_t>(value < 0 ? 0 : value > 0x7fff ? 0x7fff : value);
}

KtWord SpaceDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    SpaceData* s = AsSpace(obj);
    switch (methodID) {
    case Kt_SetSpaceSize:
        s->fixedWidth = s->fixedHeight = Size(args[0]);
        Fit(obj);
        return 0;
    case Kt_SetFixedWidth:
        s->fixedWidth = Size(args[0]);
        Fit(obj);
        return 0;
    case Kt_SetFixedHeight:
        s->fixedHeight = Size(args[0]);
        Fit(obj);
        return 0;
    case Kt_SetSeparator:
        s->separator = static_cast<uint8_t>(args[0]);
        return 0;
    case Kt_GetSeparator:
        return s->separator;
    case Kt_AskMinMax:
        Fit(obj);
        return 0;
    case Kt_DrawObject:
        Draw(obj);
        return 0;
    case Kt_HandleIDCMP:
    case Kt_Select:
    case Kt_Deselect:
    case Kt_SelectAt:
    case Kt_DeselectAt:
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

const MethodDesc kSpaceMethods[] = {
    {Kt_SetSpaceSize, "Kt_SetSpaceSize", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetFixedWidth, "Kt_SetFixedWidth", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetFixedHeight, "Kt_SetFixedHeight", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetSeparator, "Kt_SetSeparator", KtMethodKindSet, Kt_GetSeparator, "%ld", 0, nullptr, 0, 0},
    {Kt_GetSeparator, "Kt_GetSeparator", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

uint32_t InitSpaceClass()
{
    return InitClass(&spaceClass, KtClassSpec{"Space", "Space class", SpaceClassWord, "Root", SpaceNew,
                                              SpaceDispose, SpaceDispatch, kSpaceMethods, sizeof(SpaceData),
                                              400});
}

void FreeSpaceClass()
{
    FreeClass(&spaceClass);
}
