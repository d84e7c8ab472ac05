// Fix: the painted result of the layers becomes the document's committed
// picture and the layers start empty again. The step keeps the committed
// bytes it overwrote (charged to the undo budget), and replays start after
// it, since what came before now lives in the picture itself.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "edit/actions/ImageActions.h"
#include "image/Compositor.h"
#include "image/History.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "kt/core/Object.h"

namespace {

KtClass collapseActionClass;

// Stored together with a rowEnd of 0, so that rowStart > rowEnd, the test by which Capture and
// Restore skip a row.
inline constexpr uint16_t NoSpan = 0xffff;   // a row start past every row end

struct CollapseInstance {
    KtObject header;
    ImageInstance* layer;
    KtWord spare;
    // 0 whenever saved is null.
    int32_t savedSize;   // bytes
    // One entry per target row, first and last pixel both inclusive. The saved bytes carry no
    // positions of their own, so they can only be put back with these tables.
    uint16_t* rowStart;
    uint16_t* rowEnd;
    uint8_t* saved;
    // 1 empties the layers once their result is committed; 2 leaves their coverage in place, and
    // DoFix then renders the document itself.
    int32_t qualifier;
    // Tells a Fix that had no pixels to keep, which can still be undone, from one whose bytes
    // could not be kept or were freed. FreeSaved therefore leaves it alone.
    int32_t nothingSaved;
};

// What a Fix of the layer bakes: the alpha layer itself, else the document.
ImageInstance* TargetOf(ImageInstance* layer)
{
    return layer->kind == ImageKindAlphaLayer ? layer : LayerDocument(layer);
}

void FreeSaved(CollapseInstance* action)
{
    delete[] action->saved;
    delete[] action->rowStart;
    delete[] action->rowEnd;
    action->saved = nullptr;
    action->rowStart = action->rowEnd = nullptr;
    action->savedSize = 0;
}

// The planes whose bytes a Fix keeps, in the order they are kept.
std::vector<PlaneRows> KeptPlanes(ImageInstance* target)
{
    std::vector<PlaneRows> planes;
    if (target->depth == 24) {
        planes = {target->committedR, target->committedG, target->committedB};
        // The alpha plane comes fourth, after the three colour planes; Restore relies on that
        // place when it picks which working planes to write.
        if (target->alphaChild)
            planes.push_back(target->alphaChild->workGrey);
    } else {
        planes = {target->committedGrey};
    }
    return planes;
}

template <typename Visit>
void ForEachLayer(ImageInstance* target, Visit&& visit)
{
    for (ImageInstance* layer = GetFirstLayer(target); layer; layer = GetNextObject(layer))
        visit(layer);
}

// The union of the painted spans of the layers over row y, in the
// target's coordinates; with reset, every layer over the row starts the
// row empty again.
void RowSpan(ImageInstance* target, int32_t y, bool reset, int64_t& start, int64_t& end)
{
    ForEachLayer(target, [&](ImageInstance* layer) {
        const ImageRect16& r = layer->layerRect;
        // Row y of the target is row y - r.y of the layer, and a layer that does not reach the row
        // adds nothing. A layer at r.x = 10 painted from 5 to 20 widens the span to cover 15..30.
        const int32_t ly = y - r.y;
        if (ly < 0 || ly >= r.height || ly >= layer->height || !layer->firstX)
            return;
        if (layer->firstX[ly] <= layer->lastX[ly]) {
            start = std::min<int64_t>(start, int64_t(r.x) + layer->firstX[ly]);
            end = std::max<int64_t>(end, int64_t(r.x) + layer->lastX[ly]);
        }
        // The extents are read above before they are emptied here, so one pass both collects and
        // resets. An empty row has its first pixel at the width and its last at -1, which fails
        // the firstX <= lastX test.
        if (reset) {
            layer->firstX[ly] = layer->width;
            layer->lastX[ly] = -1;
        }
    });
}

// Adds the mask to the alpha by filling part of what is still missing to 255. With a = 100 and m =
// 128 the step is 128 * 155 / 255 = 77, giving 177. A mask of 255 gives exactly 255, so the sum
// cannot overflow the byte. The smallest of the three sizes bounds the loop, since the planes may
// differ in size.
void MergeMaskIntoAlpha(ImageInstance* target)
{
    ImageInstance* mask = target->currentLayer;
    ImageInstance* alpha = target->alphaChild;
    if (!mask || !alpha || !mask->workGrey || !alpha->workGrey)
        return;
    const int32_t w = std::min({mask->width, alpha->width, target->width});
    const int32_t h = std::min({mask->height, alpha->height, target->height});
    for (int32_t y = 0; y < h; y++) {
        uint8_t* a = alpha->workGrey[y];
        const uint8_t* m = mask->workGrey[y];
        for (int32_t x = 0; x < w; x++)
            a[x] = uint8_t(a[x] + m[x] * (255 - a[x]) / 255);
    }
}

// Zeroes the whole stride of each row, then resets the row extents, so that pixels and extents
// agree that the layer is empty. This also covers the rows RowSpan did not reset, such as those
// outside the target or all of them under directPaint.
void ClearMask(ImageInstance* layer)
{
    if (layer->kind != ImageKindPaintLayer || layer->bufferState.load() != ImageBuffersBuilt || !layer->workGrey)
        return;
    const size_t stride = PlaneStride(layer->width, 8);
    for (int32_t y = 0; y < layer->height; y++)
        std::memset(layer->workGrey[y], 0, stride);
    ClearRowExtents(layer);
}

// The painted result becomes the committed picture; the bytes it replaces
// are kept when the memory can be had. The size in pixels, 0 when the row
// tables could not be had (nothing then changes).
int64_t Capture(CollapseInstance* action)
{
    ImageInstance* layer = action->layer;
    ImageInstance* document = LayerDocument(layer);
    ImageInstance* target = TargetOf(layer);
    if (!document || !target || target->bufferState.load() != ImageBuffersBuilt)
        return 0;
    ImageLibBase* base = GetImageLibBase();
    if (base && !base->autoRedo.load()) {
        // Without auto-redo the settings waiting before the Fix land with
        // it, so undoing it also undoes the step before.
        const KtWord flags = DoMethod(action->header.super, Kt_GetActionFlags);
        DoMethod(action->header.super, Kt_SetActionFlags, flags | ActionFlagUndoNext);
    }
    // Each return below this point has to take the count back down, or it would stay raised on the
    // document.
    document->notifySuspend.fetch_add(1);
    FreeSaved(action);
    const int32_t width = target->width, height = target->height;
    action->rowStart = new (std::nothrow) uint16_t[size_t(height)];
    action->rowEnd = new (std::nothrow) uint16_t[size_t(height)];
    if (!action->rowStart || !action->rowEnd) {
        FreeSaved(action);
        document->notifySuspend.fetch_sub(1);
        return 0;
    }
    const bool hold = document->directPaint.load() != 0;
    const bool reset = action->qualifier != 2;
    int64_t size = 0;
    for (int32_t y = 0; y < height; y++) {
        int64_t start = INT64_MAX, end = -1;
        // With directPaint set the layers' extents are not consulted and every row is taken at
        // full width.
        if (hold) {
            start = 0;
            end = width - 1;
        } else {
            RowSpan(target, y, reset, start, end);
        }
        // A layer may stick out of the target, so its span is cut to the picture. A row nobody
        // painted still has start at INT64_MAX and end at -1, and falls into the empty case.
        start = std::max<int64_t>(start, 0);
        end = std::min<int64_t>(end, width - 1);
        if (start > end) {
            action->rowStart[y] = NoSpan;
            action->rowEnd[y] = 0;
            continue;
        }
        action->rowStart[y] = uint16_t(start);
        action->rowEnd[y] = uint16_t(end);
        size += end - start + 1;
    }
    action->nothingSaved = size == 0;

    const std::vector<PlaneRows> kept = KeptPlanes(target);
    const bool planesThere = std::all_of(kept.begin(), kept.end(), [](PlaneRows p) { return p != nullptr; });
    const int64_t bytes = size * int64_t(kept.size());
    // The size has to fit savedSize, which is 32 bits. Spans totalling 1000 pixels over four
    // planes need 4000 bytes. When the bytes cannot be kept the Fix still goes ahead, but UndoFix
    // will refuse it.
    if (size > 0 && planesThere && bytes <= INT32_MAX) {
        action->saved = new (std::nothrow) uint8_t[size_t(bytes)];
        action->savedSize = action->saved ? int32_t(bytes) : 0;
    }
    PlaneRows from[3] = {target->workR, target->workG, target->workB};
    PlaneRows to[3] = {target->committedR, target->committedG, target->committedB};
    const int planeCount = target->depth == 24 ? 3 : 1;
    if (target->depth != 24) {
        from[0] = target->workGrey;
        to[0] = target->committedGrey;
    }
    uint8_t* out = action->saved;
    // For each row the old bytes of every kept plane go to the buffer first, and only then does
    // the working picture overwrite the committed one. A span of 16 pixels in a 24-bit target with
    // alpha is stored as 16 bytes each of R, G, B and alpha, then the next row follows. Restore
    // reads in this same order.
    for (int32_t y = 0; y < height && size > 0; y++) {
        if (action->rowStart[y] > action->rowEnd[y])
            continue;
        const int32_t x = action->rowStart[y];
        const size_t n = size_t(action->rowEnd[y] - x + 1);
        if (out)
            for (PlaneRows plane : kept) {
                std::memcpy(out, plane[y] + x, n);
                out += n;
            }
        for (int p = 0; p < planeCount; p++)
            if (from[p] && to[p])
                std::memcpy(to[p][y] + x, from[p][y] + x, n);
    }
    // Placed after the loop above so that the saved alpha bytes are the ones from before the
    // merge, and ahead of the clearing below, which can zero the mask it reads.
    if (layer->kind == ImageKindAlphaLayer)
        MergeMaskIntoAlpha(target);
    // Settings are committed and coverage dropped only when the layers start over; with qualifier
    // 2 they keep both.
    if (reset) {
        ForEachLayer(target, [](ImageInstance* each) {
            CommitLayerSettings(each);
            ClearMask(each);
        });
        document->directPaint.store(0);
    }
    document->notifySuspend.fetch_sub(1);
    return size;
}

// Walks the same spans and planes as Capture and hands the bytes back in sequence. The target must
// have the height and the set of kept planes it had then, because the row tables are indexed by
// its present height and the plane list is built anew.
void Restore(CollapseInstance* action)
{
    ImageInstance* target = TargetOf(action->layer);
    if (!target || !action->saved || !action->rowStart)
        return;
    const std::vector<PlaneRows> kept = KeptPlanes(target);
    const bool alphaTarget = target->kind == ImageKindAlphaLayer;
    PlaneRows work[3] = {target->workR, target->workG, target->workB};
    const uint8_t* in = action->saved;
    const uint8_t* end = action->saved + action->savedSize;
    for (int32_t y = 0; y < target->height; y++) {
        if (action->rowStart[y] > action->rowEnd[y])
            continue;
        const int32_t x = action->rowStart[y];
        const size_t n = size_t(action->rowEnd[y] - x + 1);
        for (size_t p = 0; p < kept.size(); p++) {
            // Stops before reading past the buffer if the spans ask for more than was saved.
            if (in + n > end)
                return;
            if (kept[p])
                std::memcpy(kept[p][y] + x, in, n);
            // An alpha layer gets its colour bytes back in the working planes as well. The p < 3
            // test keeps out the fourth kept plane, the alpha child's, which has no entry in work.
            if (alphaTarget && p < 3 && work[p])
                std::memcpy(work[p][y] + x, in, n);
            in += n;
        }
    }
}

// The committed planes are rewritten: no render may read them meanwhile.
bool CaptureLocked(CollapseInstance* action)
{
    ImageInstance* document = action->layer ? LayerDocument(action->layer) : nullptr;
    if (!document || !LockImage(document, ImageLockWrite))
        return false;
    Capture(action);
    UnlockImage(document, ImageLockWrite);
    return true;
}

KtWord DoFix(CollapseInstance* action)
{
    if (!CaptureLocked(action))
        return 0;
    if (action->qualifier == 2) {
        ImageInstance* document = LayerDocument(action->layer);
        RenderImage(document);
        NotifyImageChanged(document);
    }
    return 1;
}

KtWord UndoFix(CollapseInstance* action)
{
    ImageInstance* layer = action->layer;
    if (!layer)
        return 0;
    ImageInstance* document = LayerDocument(layer);
    if (!LockImage(document, ImageLockWrite))
        return 0;
    // Without saved bytes the undo succeeds only if there was nothing to save. After
    // Kt_FreeUndoData has dropped the bytes of a Fix that had some, this is false and the undo
    // answers 0 with the picture unchanged.
    const bool restorable = action->saved ? true : action->nothingSaved != 0;
    if (action->saved)
        Restore(action);
    UnlockImage(document, ImageLockWrite);
    if (!restorable)
        return 0;
    // A Fix with qualifier 2 did not empty the layers, so they are cleared here before the replay
    // paints them again.
    if (action->qualifier == 2)
        ForEachLayer(document, [](ImageInstance* each) { DoMethod(ImageObject(each), Kt_ClearImage); });
    if (layer->kind == ImageKindAlphaLayer) {
        ReplayImage(layer->currentLayer);
        return 1;
    }
    // Every layer of the document lost its coverage to the Fix; each is
    // painted again from its own steps.
    ForEachLayer(document, [](ImageInstance* each) {
        if (each->kind == ImageKindPaintLayer)
            ReplayImage(each);
    });
    return 1;
}

KtWord RedoFix(CollapseInstance* action)
{
    // Redo runs the whole capture again: the earlier buffer is freed and the bytes about to be
    // overwritten are saved afresh.
    return CaptureLocked(action) ? 1 : 0;
}

void Init(KtObject* obj)
{
    reinterpret_cast<CollapseInstance*>(obj)->qualifier = 1;
    DoMethod(obj->super, Kt_SetActionQualifier, 1);
}

KtWord Destruct(KtObject* obj)
{
    FreeSaved(reinterpret_cast<CollapseInstance*>(obj));
    return DestructImageAction(obj);
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* action = reinterpret_cast<CollapseInstance*>(obj);
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(122));
    case Kt_SetActionLayer:
        action->layer = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_SetActionQualifier:
        // Every value other than 2 counts as 1 here, while the superclass receives the argument as
        // it was given.
        action->qualifier = int32_t(intptr_t(args[0])) == 2 ? 2 : 1;
        return DoMethodA(obj->super, methodID, args);
    case Kt_DoAction:
    case Kt_DoActionQuiet:
        return DoFix(action);
    case Kt_UndoAction:
        return UndoFix(action);
    case Kt_RedoAction:
        return RedoFix(action);
    case Kt_FreeUndoData: {
        // Taken before FreeSaved, which resets the size to 0.
        const KtWord freed = KtWord(std::max(action->savedSize, 0));
        FreeSaved(action);
        return freed;
    }
    case Kt_GetActionBaseSize:
        return DoMethodA(obj->super, methodID, args) + 4;
    case Kt_GetActionSize:
        return DoMethodA(obj->super, methodID, args) + KtWord(std::max(action->savedSize, 0)) + 4;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

uint32_t InitCollapseActionClass()
{
    return InitImageActionClass(&collapseActionClass,
                                ImageActionSpec{"CollapseAction", CollapseActionClassWord, "Data/Images/ToolBar/Fix",
                                                ActionBarrier, Dispatch, Destruct, nullptr, sizeof(CollapseInstance),
                                                Init});
}
