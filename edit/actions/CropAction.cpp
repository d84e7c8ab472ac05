/*
 * Changes a document's canvas to the rectangle spanned by the action's points, which may cut the
 * picture or extend it beyond its old edges. Do reads and checks the rectangle, has the delegate
 * take a snapshot, and calls CropCanvas, which resizes the image and then its layers recursively.
 * A failure after the snapshot goes back to it; success keeps the new coverage for replays and
 * charges the undo budget. Undo restores the snapshot, and redo runs Do again from the points.
 * Size, freeing and kept coverage are answered by the shared barrier code before this class's own
 * switch.
 */
#include "edit/actions/CropAction.h"

#include <algorithm>
#include <cstring>

#include "edit/actions/BarrierUndo.h"
#include "edit/actions/ImageActions.h"
#include "image/Compositor.h"
#include "image/History.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLock.h"
#include "image/PlaneRows.h"
#include "image/ViewRender.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"

namespace {

KtClass cropActionClass;

struct CropInstance {
    KtObject header;
    uint32_t fill;          // 0x00BBGGRR
    // Set by Do and not cleared afterwards; it selects which of two names the action shows.
    int32_t extended;       // the rectangle has held the whole document
    ImageInstance* document;
    BarrierUndo undo;
};

CropInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<CropInstance*>(obj);
}

// Layer positions are held in 16 bits, so a result out of range stops at the limit instead of
// wrapping round.
int16_t Clamp16(int64_t v)
{
    return int16_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

// The part of the old picture inside the rectangle, in old coordinates
// (x1..x2 - 1, y1..y2 - 1), and where it lands in the new planes.
struct Copied {
    int32_t x1, y1, x2, y2;
    int32_t left, top;
    bool Empty() const { return x2 <= x1 || y2 <= y1; }
};

// Clips the rectangle to the old picture. With a 100 by 80 picture and a rectangle at -10, 20 of
// 60 by 100, the columns are 0..49 and the rows 20..79, and they land at left 10, top 0. A
// rectangle wholly outside has both edges clamped to the same side, which makes the part empty.
// The sums are done in 64 bits, since x + width may exceed 32.
Copied CopiedPart(int32_t oldWidth, int32_t oldHeight, int32_t x, int32_t y, int32_t width, int32_t height)
{
    Copied c{};
    c.x1 = int32_t(std::clamp<int64_t>(x, 0, oldWidth));
    c.y1 = int32_t(std::clamp<int64_t>(y, 0, oldHeight));
    c.x2 = int32_t(std::clamp<int64_t>(int64_t(x) + width, 0, oldWidth));
    c.y2 = int32_t(std::clamp<int64_t>(int64_t(y) + height, 0, oldHeight));
    c.left = x < 0 ? int32_t(-int64_t(x)) : 0;
    c.top = y < 0 ? int32_t(-int64_t(y)) : 0;
    return c;
}

// Old (committed) planes into the new working planes.
void CopyOldPart(ImageInstance* image, const Copied& c)
{
    if (c.Empty())
        return;
    const std::pair<PlaneRows, PlaneRows> planes[] = {{image->committedGrey, image->workGrey},
                                                      {image->committedR, image->workR},
                                                      {image->committedG, image->workG},
                                                      {image->committedB, image->workB}};
    // Planes the image does not have are null and skipped, so one list serves grey and colour
    // images.
    for (const auto& [from, to] : planes)
        if (from && to)
            for (int32_t y = c.y1; y < c.y2; y++)
                std::memcpy(to[c.top + y - c.y1] + c.left, from[y] + c.x1, size_t(c.x2 - c.x1));
}

// Everything outside the copied part takes the fill, in the working and the
// committed planes.
void FillNewArea(ImageInstance* image, const Copied& c, uint32_t fill)
{
    const uint8_t value[3] = {uint8_t(fill), uint8_t(fill >> 8), uint8_t(fill >> 16)};
    const PlaneRows planes[2][3] = {{image->workR, image->workG, image->workB},
                                    {image->committedR, image->committedG, image->committedB}};
    // With nothing copied all four edges are 0, so the row test below holds for every row and the
    // whole plane takes the fill.
    const int32_t copiedLeft = c.Empty() ? 0 : c.left;
    const int32_t copiedRight = c.Empty() ? 0 : c.left + (c.x2 - c.x1);
    const int32_t copiedTop = c.Empty() ? 0 : c.top;
    const int32_t copiedBottom = c.Empty() ? 0 : c.top + (c.y2 - c.y1);
    for (const auto& set : planes)
        for (int p = 0; p < 3; p++) {
            PlaneRows plane = set[p];
            if (!plane)
                continue;
            for (int32_t y = 0; y < image->height; y++) {
                uint8_t* row = plane[y];
                // Rows above and below the copied part are filled across; the others only to its
                // left and right. In a new canvas of 60 by 100 with a 50 by 60 part at 10, 0, rows
                // 0..59 get 10 pixels on the left and none on the right, and rows 60..99 are
                // filled entirely.
                if (y < copiedTop || y >= copiedBottom) {
                    std::memset(row, value[p], size_t(image->width));
                    continue;
                }
                std::memset(row, value[p], size_t(copiedLeft));
                if (copiedRight < image->width)
                    std::memset(row + copiedRight, value[p], size_t(image->width - copiedRight));
            }
        }
}

struct Rect {
    int32_t x, y, width, height;
    bool valid;
};

// Point 1 is the top-left corner, point 3 the corner one past the
// bottom-right.
Rect ReadRectangle(CropInstance* action)
{
    KtObject* points = KtWordObject(DoMethod(action->header.super, Kt_GetActionPoints));
    KtObject* corner[3] = {nullptr, nullptr, nullptr};
    int n = 0;
    for (KtObject* p = points ? KtWordObject(DoMethod(points, Kt_GetFirstGroupObject)) : nullptr; p && n < 3;
         p = KtWordObject(DoMethod(points, Kt_GetNextGroupObject, p)))
        corner[n++] = p;
    // Only the first and third points are used, but fewer than three give no rectangle at all.
    if (n < 3)
        return Rect{0, 0, 0, 0, false};
    auto coordinate = [](KtObject* point, uint32_t id) { return int64_t(intptr_t(DoMethod(point, id))); };
    const int64_t x0 = coordinate(corner[0], Kt_GetActionX), y0 = coordinate(corner[0], Kt_GetActionY);
    const int64_t x2 = coordinate(corner[2], Kt_GetActionX), y2 = coordinate(corner[2], Kt_GetActionY);
    // Corners at 10, 20 and 110, 70 give 100 by 50. The difference is taken in 64 bits and checked
    // before narrowing. Corners in reverse order give a negative size, which passes here and is
    // left to ImageSizeAllowed.
    const int64_t width = x2 - x0, height = y2 - y0;
    if (x0 < INT32_MIN || x0 > INT32_MAX || y0 < INT32_MIN || y0 > INT32_MAX || width > INT32_MAX ||
        height > INT32_MAX || width < INT32_MIN || height < INT32_MIN)
        return Rect{0, 0, 0, 0, false};
    return Rect{int32_t(x0), int32_t(y0), int32_t(width), int32_t(height), true};
}

// A failure leaves the document as the snapshot had it and answers 0; a
// rectangle the document cannot take is refused before anything is copied.
KtWord Do(CropInstance* action)
{
    ImageInstance* document = action->document;
    if (!document)
        return 0;
    // A qualifier of 0 marks a crop still being edited: it answers success without touching the
    // document.
    if (DoMethod(action->header.super, Kt_GetActionQualifier) == 0)
        return 1;
    const Rect r = ReadRectangle(action);
    if (!r.valid)
        return 0;
    if (r.width == document->width && r.height == document->height)
        return 1;
    if (!ImageSizeAllowed(r.width, r.height))
        return 0;
    // True when no side of the rectangle cuts into the document. For a 100 by 80 document, a
    // rectangle at -10, -10 of 120 by 100 reaches 110 and 90 and so holds all of it.
    if (r.x <= 0 && r.y <= 0 && int64_t(r.x) + r.width >= document->width &&
        int64_t(r.y) + r.height >= document->height)
        action->extended = 1;
    // Coverage from an earlier run goes before the canvas changes, so a failure below cannot leave
    // copies of the old canvas to be handed to a replay.
    FreeBarrierCoverage(&action->undo);
    if (!TakeBarrierSnapshot(&action->undo, action->header.super, document))
        return 0;
    // CropCanvas can fail after the image and some of its layers already have the new size, so the
    // whole document is put back from the snapshot.
    if (!CropCanvas(document, r.x, r.y, r.width, r.height, action->fill)) {
        EndBarrierSnapshot(&action->undo, action->header.super, true);
        return 0;
    }
    RenderImage(document);
    RefreshImageAll(document);
    // Copied only now because a replay needs the coverage on the new canvas. The budget is charged
    // last, when the action's size includes both the snapshot and these copies.
    KeepBarrierCoverage(&action->undo, document);
    ChargeImageUndoBudget(document);
    return 1;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    CropInstance* action = Instance(obj);
    KtWord answer = 0;
    // Passing obj->super as the delegate sends the forwarded calls to the superclass, not back
    // into this Dispatch.
    if (HandleBarrierMethod(&action->undo, obj->super, methodID, args, &answer))
        return answer;
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(action->extended ? catalogue::kExtendCanvas : catalogue::kCrop));
    case Kt_DoAction:
    case Kt_DoActionQuiet:
    case Kt_RedoAction:
        return Do(action);
    case Kt_SetActionImage:
        action->document = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_UndoAction:
        // A crop never done (still being edited) has nothing to undo.
        if (DoMethod(obj->super, Kt_GetActionQualifier) == 0)
            return 1;
        return DoMethod(obj->super, Kt_RestoreActionSnapshot);
    case Kt_SetCropActionFill:
        // Keeps the three colour bytes and drops the top one: 0xff102030 is stored as 0x102030,
        // while the caller gets its own value back.
        action->fill = uint32_t(args[0]) & 0xffffff;
        return args[0];
    case Kt_GetCropActionFill:
        return action->fill;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

KtWord Destruct(KtObject* obj)
{
    // The coverage copies are owned by this instance, so they go before the base destructor
    // finishes the object.
    FreeBarrierCoverage(&Instance(obj)->undo);
    return DestructImageAction(obj);
}

const MethodDesc cropMethods[] = {
    MethodDesc{Kt_SetCropActionFill, "Kt_SetCropActionFill", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    MethodDesc{Kt_GetCropActionFill, "Kt_GetCropActionFill", KtMethodKindGet, Kt_SetCropActionFill, nullptr, 0,
               "%ld", 0, 0},
    MethodDesc{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

} // namespace

// Moves an image onto a new canvas whose origin is x, y in its old coordinates, then does the same
// for its layers. Answers 0 at once, with nothing changed, if the buffers are not built or the
// size is not allowed. A 0 from a layer comes after this image was already resized, so the caller
// must have its own way back, as Do has with its snapshot.
int CropCanvas(ImageInstance* image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t fill)
{
    if (!image || image->bufferState.load() != ImageBuffersBuilt || !ImageSizeAllowed(width, height))
        return 0;
    const int32_t oldWidth = image->width, oldHeight = image->height;
    const bool paintLayer = image->kind == ImageKindPaintLayer;
    if (!BeginImageResize(image, width, height))
        return 0;
    // The picture renders once, when the layers have their new canvas too.
    image->renderEnable.fetch_sub(1);
    const Copied copied = CopiedPart(oldWidth, oldHeight, x, y, width, height);
    // At this stage the committed planes still hold the old picture and the working planes are the
    // new ones, which is why the copy goes from one to the other.
    CopyOldPart(image, copied);
    if (!FinishImageResize(image, width, height)) {
        // A refused finish gave up the write lock and changed nothing else.
        LockImage(image, ImageLockWrite);
        RevertImageResize(image, width, height);
        image->renderEnable.fetch_add(1);
        return 0;
    }
    // The finish let go of the write lock and told the views of the new
    // size, so they may be drawing the new planes already: the border is
    // filled under the lock again.
    if (fill != 0 && image->depth == 24 && LockImage(image, ImageLockWrite)) {
        FillNewArea(image, copied, fill);
        UnlockImage(image, ImageLockWrite);
    }
    bool done = true;
    for (ImageInstance* layer = GetFirstLayer(image); layer && done; layer = GetNextObject(layer)) {
        if (layer->kind == ImageKindPaintLayer) {
            // The rectangle is shifted into the layer's own coordinates: a crop at x = 30 over a
            // layer at 10 starts at 20 inside it. The layer then has the same canvas as its
            // parent, so its position becomes 0, 0.
            done = CropCanvas(layer, int32_t(std::clamp<int64_t>(int64_t(x) - layer->layerRect.x, INT32_MIN, INT32_MAX)),
                              int32_t(std::clamp<int64_t>(int64_t(y) - layer->layerRect.y, INT32_MIN, INT32_MAX)),
                              width, height, 0) != 0;
            if (done)
                layer->layerRect.x = layer->layerRect.y = 0;
        } else {
            // Layers of other kinds keep their size and only move against the new origin: one at
            // 50 goes to 20 after a crop at 30.
            layer->layerRect.x = Clamp16(int64_t(layer->layerRect.x) - x);
            layer->layerRect.y = Clamp16(int64_t(layer->layerRect.y) - y);
        }
    }
    image->renderEnable.fetch_add(1);
    // A paint layer does not render itself here; the image that holds it does so once its loop
    // over the layers has ended.
    if (!paintLayer)
        RenderImage(image);
    return done ? 1 : 0;
}

uint32_t InitCropActionClass()
{
    return InitImageActionClass(&cropActionClass,
                                ImageActionSpec{"CropAction", CropActionClassWord, "Data/Images/ToolBar/Crop",
                                                ActionCropBarrier, Dispatch, Destruct, cropMethods,
                                                sizeof(CropInstance)});
}
