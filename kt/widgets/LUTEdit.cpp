/*
 * Shows a quadratic curve through three points and lets the pointer drag the middle one, while a
 * separate table of 1, 2 or 4 byte entries is kept for the owner. The object wraps a group holding
 * one fixed-size area, and drawing and hit testing work on that area. Scale and Place turn value
 * units into window pixels, and HandleInput turns pixels back into value units during a drag.
 * Dragging changes the middle point alone: table entries change only through Kt_SetLUTEntry or a
 * new AllocLUTTable.
 */
#include "kt/widgets/LUTEdit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/graphics.h"
#include "host/intuition.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Window.h"

namespace {

KtClass lutEditClass;

constexpr int32_t kAreaSize = 64;
constexpr int32_t kDragMiddle = 2;

// The header has to stay first for the cast in DataOf. At most one table pointer is set at a time,
// the one that matches kind, and entries is its length whatever the input range says later.
struct LUTEditData {
    KtObject header;
    int32_t inMin, inMax;
    int32_t outMin, outMax;
    LUTPoint points[3];         // first, middle, last
    LUTPoint positions[3];      // in the window, from the last drawing
    int32_t dragging;           // 0, or kDragMiddle
    int32_t kind;               // 1, 2 or 4 bytes an entry
    uint8_t* byteTable;
    uint16_t* wordTable;
    uint32_t* longTable;
    int64_t entries;            // of the table of the current kind
    KtObject* area;
};

LUTEditData* DataOf(KtObject* obj)
{
    return reinterpret_cast<LUTEditData*>(obj);
}

// Guards the functions that take an object from outside the dispatcher. The liveness test comes
// before cls is read, and another class gives null because its data would have a different layout.
LUTEditData* EditOf(KtObject* obj)
{
    return obj && IsLiveObject(obj) && obj->cls == &lutEditClass ? DataOf(obj) : nullptr;
}

// Frees all three pointers without looking at kind, as free accepts null. Clearing them and the
// length lets this run again, and makes later entry calls answer that there is no table.
void ReleaseTables(LUTEditData* data)
{
    std::free(data->byteTable);
    std::free(data->wordTable);
    std::free(data->longTable);
    data->byteTable = nullptr;
    data->wordTable = nullptr;
    data->longTable = nullptr;
    data->entries = 0;
}

bool HasTable(const LUTEditData* data)
{
    switch (data->kind) {
    case 1:
        return data->byteTable;
    case 2:
        return data->wordTable;
    case 4:
        return data->longTable;
    default:
        return false;
    }
}

KtWord SetEntry(LUTEditData* data, KtWord indexWord, KtWord valueWord)
{
    if (data->kind != 1 && data->kind != 2 && data->kind != 4)
        return 0;
    if (!HasTable(data))
        return KtWord(-1);
    // Cutting the word to a signed 32-bit number first makes a negative index show up as negative,
    // so the range test below catches it.
    const auto index = static_cast<int64_t>(static_cast<int32_t>(indexWord));
    if (index < 0 || index >= data->entries)
        return 0;
    const auto value = static_cast<uint32_t>(valueWord);
    // Values wider than the entry lose their high bits: 300 stored in a byte table becomes 44.
    if (data->kind == 1)
        data->byteTable[index] = uint8_t(value);
    else if (data->kind == 2)
        data->wordTable[index] = uint16_t(value);
    else
        data->longTable[index] = value;
    return 1;
}

KtWord GetEntry(LUTEditData* data, KtWord indexWord)
{
    const auto index = static_cast<int64_t>(static_cast<int32_t>(indexWord));
    // With 1 and 2 byte entries the -1 cannot be mistaken for a stored value, as those are
    // returned unsigned.
    if (!HasTable(data) || index < 0 || index >= data->entries)
        return KtWord(-1);
    if (data->kind == 1)
        return data->byteTable[index];
    if (data->kind == 2)
        return data->wordTable[index];
    return data->longTable[index];
}

// A value's offset in its range scaled to `size` pixels; an empty range
// puts every value at its start.
int32_t Scale(int32_t value, int32_t lowest, int32_t highest, int32_t size)
{
    // Worked in 64 bits because the distance between two int32_t limits may not fit in 32.
    const int64_t span = int64_t(highest) - lowest;
    if (span <= 0)
        return 0;
    // With the range 0..255 and 64 pixels, 127 gives 127 * 64 / 255 = 31 and 255 gives the full
    // 64. A value outside the range is not clamped and lands outside 0..size.
    return int32_t((int64_t(value) - lowest) * size / span);
}

// The points' window positions in the area's box; what drawing shows and
// what a press is judged against.
void Place(LUTEditData* data, const LayoutBox& box)
{
    for (int i = 0; i < 3; ++i) {
        data->positions[i].x = box.left + Scale(data->points[i].x, data->inMin, data->inMax, box.width);
        // Window y grows downwards, so the offset is taken from the bottom edge: 200 of 255 in a
        // box 64 high lies 50 above it, at top + 14.
        data->positions[i].y = box.top + box.height - Scale(data->points[i].y, data->outMin, data->outMax, box.height);
    }
}

void Draw(LUTEditData* data)
{
    const auto* box = KtWordPointer<const LayoutBox>(DoMethod(data->area, Kt_GetBox));
    RenderInfo* ri = box ? LockRender(data->area) : nullptr;
    if (!ri)
        return;
    RastPort* rp = ri->rastPort;
    const int32_t left = box->left, top = box->top, width = box->width, height = box->height;
    if (width > 0 && height > 0) {
        SetABPenDrMd(rp, 0, 0, JAM1);
        RectFill(rp, left, top, left + width - 1, top + height - 1);
        // Refreshes the positions from the current points, ranges and box, so the curve and the
        // markers below agree.
        Place(data, *box);
        Region* clip = NewRegion();
        Region* previous = nullptr;
        // The end points lie on the corners and their markers reach 2 pixels beyond them, so
        // drawing is clipped to the area. If no region can be had, drawing goes on unclipped.
        if (clip && rp->Layer) {
            const Rectangle bounds{int16_t(left), int16_t(top), int16_t(left + width - 1),
                                   int16_t(top + height - 1)};
            OrRectRegion(clip, &bounds);
            previous = InstallClipRegion(rp->Layer, clip);
        }
        SetAPen(rp, 1);
        DrawQuadCurve(rp, data->positions[0].x, data->positions[0].y, data->positions[1].x, data->positions[1].y,
                      data->positions[2].x, data->positions[2].y, 20);
        for (int i = 0; i < 3; ++i) {
            // Index 1 plus 1 equals kDragMiddle, so the middle marker changes to pen 2 while it is
            // dragged.
            SetAPen(rp, data->dragging == i + 1 ? 2 : 1);
            RectFill(rp, data->positions[i].x - 2, data->positions[i].y - 2, data->positions[i].x + 2,
                     data->positions[i].y + 2);
        }
        // The layer's earlier region has to be back in place before clip is disposed, or the layer
        // would be left pointing at freed memory.
        if (clip && rp->Layer)
            InstallClipRegion(rp->Layer, previous);
        if (clip)
            DisposeRegion(clip);
    }
    UnlockRender(data->area);
}

KtWord HandleInput(LUTEditData* data, const KtWord* args)
{
    const auto* event = KtWordPointer<const KtEvent>(args[0]);
    const auto* box = KtWordPointer<const LayoutBox>(DoMethod(data->area, Kt_GetBox));
    if (!event || !box || !ObtainRenderInfo(data->area) || box->width < 1 || box->height < 1)
        return 0;
    const int32_t px = event->PointerX, py = event->PointerY;
    if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN) {
        if (!ObjectHitTest(data->area, px, py))
            return 0;
        // Ranges, points or the box may have changed since the last drawing, so the positions are
        // worked out afresh before the press is compared with them.
        Place(data, *box);
        const LUTPoint& middle = data->positions[1];
        // The tolerance of 2 matches the 5 x 5 marker in Draw. A press elsewhere in the area
        // starts no drag.
        if (std::abs(px - middle.x) <= 2 && std::abs(py - middle.y) <= 2)
            data->dragging = kDragMiddle;
        Draw(data);
    } else if (event->Class == IDCMP_MOUSEMOVE && data->dragging == kDragMiddle) {
        const int64_t inSpan = int64_t(data->inMax) - data->inMin;
        const int64_t outSpan = int64_t(data->outMax) - data->outMin;
        // Reverses Scale. In a 64 pixel box with the range 0..255, a pointer 32 from the left
        // gives 32 * 255 / 64 = 127, and one 14 below the top gives 255 - 55 = 200.
        const int64_t x = data->inMin + (int64_t(px) - box->left) * inSpan / box->width;
        const int64_t y = data->outMax - (int64_t(py) - box->top) * outSpan / box->height;
        // During a drag the pointer may be outside the area, so the result is held to the range.
        // std::clamp needs its upper limit no lower than its lower one; with a reversed range the
        // max makes both the minimum, which then is the result.
        data->points[1].x = int32_t(std::clamp<int64_t>(x, data->inMin, std::max(data->inMin, data->inMax)));
        data->points[1].y = int32_t(std::clamp<int64_t>(y, data->outMin, std::max(data->outMin, data->outMax)));
        Draw(data);
    } else if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTUP && data->dragging) {
        data->dragging = 0;
        Draw(data);
    }
    return 0;
}

KtObject* LUTEditNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    LUTEditData* data = DataOf(obj);
    // TB_Store fills data->area while the tree is built, so the area is known without a search. It
    // remains a member of the group in super.
    obj->super = BuildObjectTreeTags(0,
        TB_VGroup, Kt_SetFrameStyle, KtFrameButton,
            TB_Child, "Space", TB_Store, &data->area, Kt_SetFixedWidth, kAreaSize, Kt_SetFixedHeight, kAreaSize,
            TB_End,
        TB_End);
    if (!obj->super || !data->area) {
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    // The lower limits and the first point are not set here; the curve's lower left start relies
    // on NewInstance handing them over as 0. There is no table either until AllocLUTTable is
    // called.
    data->inMax = data->outMax = 255;
    data->points[1] = {127, 200};
    data->points[2] = {255, 255};
    data->kind = 1;
    return obj;
}

KtWord LUTEditDispose(KtObject* obj)
{
    ReleaseTables(DataOf(obj));
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord SignedWord(int32_t value)
{
    return static_cast<KtWord>(static_cast<intptr_t>(value));
}

KtWord LUTEditDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    LUTEditData* data = DataOf(obj);
    const auto argument = static_cast<int32_t>(args[0]);
    switch (methodID) {
    // The range setters only store and answer the new value: they neither redraw, nor move the
    // points, nor resize the table.
    case Kt_SetLUTInMin:
        return SignedWord(data->inMin = argument);
    case Kt_GetLUTInMin:
        return SignedWord(data->inMin);
    case Kt_SetLUTInMax:
        return SignedWord(data->inMax = argument);
    case Kt_GetLUTInMax:
        return SignedWord(data->inMax);
    case Kt_SetLUTOutMin:
        return SignedWord(data->outMin = argument);
    case Kt_GetLUTOutMin:
        return SignedWord(data->outMin);
    case Kt_SetLUTOutMax:
        return SignedWord(data->outMax = argument);
    case Kt_GetLUTOutMax:
        return SignedWord(data->outMax);
    case Kt_GetLUTTable:
        if (data->kind == 1)
            return ToKtWord(data->byteTable);
        if (data->kind == 2)
            return ToKtWord(data->wordTable);
        if (data->kind == 4)
            return ToKtWord(data->longTable);
        return 0;
    case Kt_SetLUTEntry:
        return SetEntry(data, args[0], args[1]);
    case Kt_GetLUTEntry:
        return GetEntry(data, args[0]);
    case Kt_DrawObject: {
        // The group draws first, so the curve ends up on top.
        const KtWord result = DoMethodA(obj->super, methodID, args);
        Draw(data);
        return result;
    }
    case Kt_HandleIDCMP:
        DoMethodA(obj->super, methodID, args);
        return HandleInput(data, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// The row with ID 0 ends the list, as InitClass is given no length.
const MethodDesc kLUTEditMethods[] = {
    {Kt_SetLUTInMin, "Kt_SetLUTInMin", KtMethodKindSet, Kt_GetLUTInMin, "%ld", 0, "%ld", 0, 0},
    {Kt_GetLUTInMin, "Kt_GetLUTInMin", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {Kt_SetLUTInMax, "Kt_SetLUTInMax", KtMethodKindSet, Kt_GetLUTInMax, "%ld", 0, "%ld", 0, 0},
    {Kt_GetLUTInMax, "Kt_GetLUTInMax", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {Kt_SetLUTOutMin, "Kt_SetLUTOutMin", KtMethodKindSet, Kt_GetLUTOutMin, "%ld", 0, "%ld", 0, 0},
    {Kt_GetLUTOutMin, "Kt_GetLUTOutMin", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {Kt_SetLUTOutMax, "Kt_SetLUTOutMax", KtMethodKindSet, Kt_GetLUTOutMax, "%ld", 0, "%ld", 0, 0},
    {Kt_GetLUTOutMax, "Kt_GetLUTOutMax", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

uint32_t AllocLUTTable(KtObject* edit, int32_t kind)
{
    LUTEditData* data = EditOf(edit);
    if (!data || (kind != 1 && kind != 2 && kind != 4) || data->inMax < data->inMin)
        return 0;
    // Both limits count, so 0..255 makes 256 entries, and for -128..127 index 0 stands for input
    // -128. The 64-bit sum also holds the full int32_t range.
    const int64_t entries = int64_t(data->inMax) - data->inMin + 1;
    void* table = std::calloc(size_t(entries), size_t(kind));
    if (!table)
        return 0;
    // The old table goes only once the new one is in hand, so a failed call leaves the editor as
    // it was. Old entries are not copied over.
    ReleaseTables(data);
    data->kind = kind;
    data->entries = entries;
    if (kind == 1)
        data->byteTable = static_cast<uint8_t*>(table);
    else if (kind == 2)
        data->wordTable = static_cast<uint16_t*>(table);
    else
        data->longTable = static_cast<uint32_t*>(table);
    return 1;
}

void FreeLUTTable(KtObject* edit)
{
    if (LUTEditData* data = EditOf(edit))
        ReleaseTables(data);
}

// An object that is not a live editor gives (0, 0), which a caller cannot tell from a middle point
// that lies there.
LUTPoint LUTMiddlePoint(KtObject* edit)
{
    LUTEditData* data = EditOf(edit);
    return data ? data->points[1] : LUTPoint{0, 0};
}

uint32_t InitLUTEditClass()
{
    return InitClass(&lutEditClass, KtClassSpec{"LUTEdit", "LUTEdit class", LUTEditClassWord, "Group", LUTEditNew,
                                                LUTEditDispose, LUTEditDispatch, kLUTEditMethods,
                                                sizeof(LUTEditData), 0});
}

void FreeLUTEditClass()
{
    FreeClass(&lutEditClass);
}
