/*
 * Owns the pixel memory of an image: working planes that get painted and rendered, committed
 * planes that hold the settled picture, and the per-row extents. Building fills an image in stages
 * and hands any failure to the teardown, so the teardown has to cope with a half-built image. A
 * resize is a three-step protocol under one write lock: begin swaps in new working planes, the
 * caller transforms pixels into them, and finish or revert settles the sizes and lets the lock go.
 * Row extents are written under the render semaphore of the owning document, which the compositor
 * shares. The list walkers at the end also drive the teardown of layers.
 */
#include "image/ImageBuffers.h"

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/Compositor.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/ImageThread.h"
#include "image/PixelRoutines.h"
#include "image/ViewRender.h"
#include "kt/core/Notify.h"

namespace {

inline constexpr uint32_t Kt_Remove = 0x470046;

// Nulls the caller's slot as well, so freeing twice is harmless and a later swap moves an empty
// slot instead of a stale pointer.
void FreePlane(PlaneRows& plane)
{
    FreePlaneRows(plane);
    plane = nullptr;
}

// All or nothing. The zeroed arrays are not empty extents: first 0 and last 0 mean that column 0
// is covered, so callers must run ClearRowExtents or FillRowExtents once the arrays are in the
// image.
bool AllocExtents(int32_t height, int32_t*& first, int32_t*& last)
{
    first = static_cast<int32_t*>(std::calloc(size_t(height), sizeof(int32_t)));
    last = static_cast<int32_t*>(std::calloc(size_t(height), sizeof(int32_t)));
    if (first && last)
        return true;
    std::free(first);
    std::free(last);
    first = last = nullptr;
    return false;
}

void DisposeModeObject(KtObject*& mode)
{
    if (!mode)
        return;
    // A mode that still has a parent object is taken out of it first, so that the holder keeps no
    // reference to a disposed object.
    if (KtObject* holder = GetParentObject(mode))
        DoMethod(holder, Kt_Remove, mode);
    DisposeObject(mode);
    mode = nullptr;
}

// The working planes of one size; all or nothing.
struct WorkingPlanes {
    PlaneRows r = nullptr, g = nullptr, b = nullptr, grey = nullptr;
    // No destructor calls this, so a path that gives up before TakeWorking has to free the planes
    // itself.
    void Free()
    {
        FreePlane(r);
        FreePlane(g);
        FreePlane(b);
        FreePlane(grey);
    }
};

// Grey and red get two rows more than the image, green and blue one; SetSpareRows hands these out.
// For 24 bits at height 100 that is 102, 101 and 101 rows. A depth other than 8 or 24 succeeds
// with no planes at all.
bool AllocWorking(WorkingPlanes& planes, int32_t width, int32_t height, int32_t depth)
{
    if (depth == 8) {
        planes.grey = AllocPlaneRows(width, height + 2, 8);
        return planes.grey != nullptr;
    }
    if (depth == 24) {
        planes.r = AllocPlaneRows(width, height + 2, 8);
        planes.g = AllocPlaneRows(width, height + 1, 8);
        planes.b = AllocPlaneRows(width, height + 1, 8);
        if (planes.r && planes.g && planes.b)
            return true;
        planes.Free();
        return false;
    }
    return true;
}

// Moves ownership into the image and empties the source. The old working pointers are overwritten
// without being freed, so they must have been freed or parked in the committed slots before.
void TakeWorking(ImageInstance* image, WorkingPlanes& planes)
{
    image->workR = planes.r;
    image->workG = planes.g;
    image->workB = planes.b;
    image->workGrey = planes.grey;
    planes = WorkingPlanes{};
}

void FreeWorking(ImageInstance* image)
{
    FreePlane(image->workR);
    FreePlane(image->workG);
    FreePlane(image->workB);
    FreePlane(image->workGrey);
}

void FreeCommitted(ImageInstance* image)
{
    FreePlane(image->committedR);
    FreePlane(image->committedG);
    FreePlane(image->committedB);
    FreePlane(image->committedGrey);
}

// Working planes into the committed slots (and back): a paint layer parks
// its old pixels there during a resize.
void SwapWorkingAndCommitted(ImageInstance* image)
{
    std::swap(image->workR, image->committedR);
    std::swap(image->workG, image->committedG);
    std::swap(image->workB, image->committedB);
    std::swap(image->workGrey, image->committedGrey);
}

} // namespace

// Must run again whenever the working planes or the height change, because the pointers go
// straight into the planes. With height 100, rows 0 to 99 are the picture, row 100 is the first
// spare row and row 101 becomes spareR2.
void SetSpareRows(ImageInstance* image)
{
    image->spareR = image->spareG = image->spareB = image->spareR2 = nullptr;
    const int32_t h = image->height;
    if (image->depth == 8 && image->workGrey) {
        image->spareR = image->workGrey[h];
        image->spareR2 = image->workGrey[h + 1];
    } else if (image->depth == 24 && image->workR) {
        image->spareR = image->workR[h];
        image->spareG = image->workG[h];
        image->spareB = image->workB[h];
        image->spareR2 = image->workR[h + 1];
    }
}

// The caller must know that the extents exist and that the row lies within the height; neither is
// checked here.
bool RowExtentEmpty(const ImageInstance* image, int32_t row)
{
    return image->firstX[row] > image->lastX[row];
}

// Climbs at most two levels: from a layer to its owner, and once more when that owner is itself a
// layer. A document whose semaphore has no Mutex counts as having none, and callers then go on
// without locking.
SignalSemaphore* RowsSemaphoreOf(const ImageInstance* image)
{
    if (!image)
        return nullptr;
    ImageInstance* document = image->kind == ImageKindDocument
                                  ? const_cast<ImageInstance*>(image)
                                  : LayerDocument(image);
    // A layer inside an alpha layer is composited by the alpha layer's document.
    if (document && document->kind != ImageKindDocument)
        document = LayerDocument(document);
    return document && document->renderSemaphore.Mutex ? &document->renderSemaphore : nullptr;
}

// The semaphore is looked up once and kept, so the destructor releases the one that was obtained
// even if the layer is relinked in between. Without a semaphore both ends do nothing.
RowsHold::RowsHold(const ImageInstance* image) : semaphore_(RowsSemaphoreOf(image))
{
    if (semaphore_)
        ObtainSemaphore(semaphore_);
}

RowsHold::~RowsHold()
{
    if (semaphore_)
        ReleaseSemaphore(semaphore_);
}

void ClearRowExtents(ImageInstance* image)
{
    if (!image->firstX)
        return;
    const RowsHold hold(image);
    // first > last at every width, including a width of 1.
    for (int32_t y = 0; y < image->height; y++) {
        image->firstX[y] = image->width;
        image->lastX[y] = -1;
    }
}

void FillRowExtents(ImageInstance* image)
{
    if (!image->firstX)
        return;
    const RowsHold hold(image);
    for (int32_t y = 0; y < image->height; y++) {
        image->firstX[y] = 0;
        image->lastX[y] = image->width - 1;
    }
}

// The empty values of ClearRowExtents make the min and max work without a special case: at width
// 640 an empty row holds 640 and -1, and adding 10 to 20 gives exactly 10 and 20. Clamping moves a
// rectangle instead of rejecting it, so x from 700 to 800 widens the row to column 639.
void ExtendRowExtents(ImageInstance* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!image || !image->firstX || image->width < 1 || image->height < 1)
        return;
    x1 = std::clamp(x1, 0, image->width - 1);
    x2 = std::clamp(x2, 0, image->width - 1);
    y1 = std::clamp(y1, 0, image->height - 1);
    y2 = std::clamp(y2, 0, image->height - 1);
    const RowsHold hold(image);
    for (int32_t y = y1; y <= y2; y++) {
        image->firstX[y] = std::min(image->firstX[y], x1);
        image->lastX[y] = std::max(image->lastX[y], x2);
    }
}

// The kind must be set beforehand, since it decides between row extents and a thread and which
// planes are built. Plane and extent pointers must be null on entry, because they are overwritten
// here and a failure frees whatever the image holds.
ImageInstance* InitImageBuffers(ImageInstance* image, int32_t width, int32_t height, int32_t depth,
                                uint32_t flags)
{
    if (!image || !ImageSizeAllowed(width, height))
        return nullptr;
    image->width = width;
    image->height = height;
    image->depth = depth;
    const bool layer = image->kind == ImageKindPaintLayer || image->kind == ImageKindAlphaLayer;

    if (layer || (flags & ImageBuffersNoThread)) {
        if (!AllocExtents(height, image->firstX, image->lastX)) {
            FreeImageBuffers(image);
            return nullptr;
        }
        ClearRowExtents(image);
    } else {
        // Only an image that gets its own thread takes over the library's current media as its
        // brush; without a library base the brush stays as it is.
        if (ImageLibBase* base = GetImageLibBase()) {
            image->brush = base->currentMedia;
            std::snprintf(image->brushName, sizeof image->brushName, "%s", base->currentMediaName);
        }
        if (!StartImageThread(image)) {
            FreeImageBuffers(image);
            return nullptr;
        }
    }

    WorkingPlanes working;
    if (!AllocWorking(working, width, height, depth)) {
        FreeImageBuffers(image);
        return nullptr;
    }
    TakeWorking(image, working);
    bool ok = true;
    // An 8-bit document gets its committed plane whatever the flags say; ImageBuffersNoCommitted
    // counts only at 24 bits. Paint layers and 8-bit alpha layers end up without committed planes,
    // which later decides how they are resized.
    if (depth == 8 && image->kind == ImageKindDocument) {
        image->committedGrey = AllocPlaneRows(width, height + 1, 8);
        ok = image->committedGrey != nullptr;
    } else if (depth == 24 && !(flags & ImageBuffersNoCommitted) &&
               (image->kind == ImageKindDocument || image->kind == ImageKindAlphaLayer)) {
        image->committedR = AllocPlaneRows(width, height, 8);
        image->committedG = AllocPlaneRows(width, height, 8);
        image->committedB = AllocPlaneRows(width, height, 8);
        ok = image->committedR && image->committedG && image->committedB;
    }
    if (!ok) {
        FreeImageBuffers(image);
        return nullptr;
    }
    SetSpareRows(image);
    // Zero is taken as not set and becomes 256, so an opacity of 0 has to be assigned after this
    // call.
    if (image->opacity == 0)
        image->opacity = 256;
    for (uint16_t& level : image->levels)
        level = LevelNeutral;
    // Stored last, so whoever sees the built state finds planes, spare rows and levels in place.
    image->bufferState.store(ImageBuffersBuilt);
    return image;
}

// Can be called on a partly built image and again after a full teardown, since pointers are
// cleared as their contents go.
void FreeImageBuffers(ImageInstance* image)
{
    if (!image)
        return;
    // Checked and cleared under the list semaphore, so that the library does not go on naming a
    // dead image as the active one.
    if (ImageLibBase* base = GetImageLibBase()) {
        ObtainSemaphore(&base->imageListSemaphore);
        if (base->activeImage == image)
            base->activeImage = nullptr;
        ReleaseSemaphore(&base->imageListSemaphore);
    }
    RemoveNotify(image->alphaNotify);
    RemoveNotify(image->sourceNotify);
    image->alphaNotify = image->sourceNotify = nullptr;

    // The thread goes first: it may be running a method on these layers.
    if (image->thread) {
        StopImageThread(image->thread);
        image->thread = nullptr;
    }
    // Each layer is unlinked before it is disposed of, so every pass finds a new head and the loop
    // ends. Clearing the parent cuts its way back into the image being torn down.
    while (ImageInstance* layer = GetFirstLayer(image)) {
        Remove(&layer->member);
        layer->parent = nullptr;
        DisposeObject(ImageObject(layer));
    }
    if (image->alphaChild) {
        DisposeObject(ImageObject(image->alphaChild));
        image->alphaChild = nullptr;
    }
    std::atomic_ref<ImageInstance*>(image->currentLayer).store(nullptr, std::memory_order_release);
    std::atomic_ref<ImageInstance*>(image->paintTarget).store(nullptr, std::memory_order_release);
    DisposeModeObject(image->pendingModeObject);
    DisposeModeObject(image->modeObject);
    // The port is cleared with task switching off, so code that reads and uses it under the same
    // protection never sees it vanish halfway.
    Forbid();
    image->port = nullptr;
    Permit();

    FreeWorking(image);
    FreeCommitted(image);
    std::free(image->firstX);
    std::free(image->lastX);
    std::free(image->toneTable);
    image->firstX = image->lastX = nullptr;
    image->toneTable = nullptr;
    image->spareR = image->spareG = image->spareB = image->spareR2 = nullptr;
    image->bufferState.store(ImageBuffersNone);
}

// On success the lock stays held and the image still reports its old width and height, although
// the working planes already have the new size. Until the finish or the revert, code must not
// index the working planes by those fields. On failure the lock is released and nothing has
// changed.
int BeginImageResize(ImageInstance* image, int32_t newWidth, int32_t newHeight)
{
    if (!image || !ImageSizeAllowed(newWidth, newHeight))
        return 0;
    if (!LockImage(image, ImageLockWrite))
        return 0;
    WorkingPlanes fresh;
    if (!AllocWorking(fresh, newWidth, newHeight, image->depth)) {
        UnlockImage(image, ImageLockWrite);
        return 0;
    }
    const bool hasCommitted = image->committedR || image->committedGrey;
    if (image->kind == ImageKindPaintLayer || !hasCommitted) {
        // Park the old pixels where the transform reads them; an image without
        // committed planes would otherwise lose its only copy.
        SwapWorkingAndCommitted(image);
        image->resizeBorrowedCommitted = image->kind != ImageKindPaintLayer;
    } else {
        // With committed planes of its own the image gives up its working pixels at once; whatever
        // was not committed is lost, also after a revert.
        FreeWorking(image);
        image->resizeBorrowedCommitted = 0;
    }
    TakeWorking(image, fresh);
    // The spare rows still point into the old planes; none of the old-size
    // users run until the resize ends, but leave nothing dangling.
    image->spareR = image->spareG = image->spareB = image->spareR2 = nullptr;
    return 1;
}

namespace {

// The image whose picture came back is re-composited and shown again in
// every view of its document (an alpha layer's document above it).
void RefreshDocumentOf(ImageInstance* image)
{
    // The top document is rendered only when it differs from the image, because both callers have
    // just rendered the image itself.
    ImageInstance* document = image;
    while (document->parent)
        document = document->parent;
    if (document != image)
        RenderImage(document);
    RefreshImageViews(document);
}

void RenderAndRefreshViews(ImageInstance* image)
{
    RenderImage(image);
    RefreshDocumentOf(image);
}

} // namespace

// The image's size fields were never changed, so they still give the old size and the two size
// arguments are not needed.
int RevertImageResize(ImageInstance* image, int32_t, int32_t)
{
    if (!image)
        return 0;
    if (image->kind == ImageKindPaintLayer || image->resizeBorrowedCommitted) {
        // Dropping the new planes empties the working slots, so the swap brings the old pixels
        // back and leaves the committed slots empty, as they were before the resize.
        FreeWorking(image);
        SwapWorkingAndCommitted(image);
        image->resizeBorrowedCommitted = 0;
        SetSpareRows(image);
        UnlockImage(image, ImageLockWrite);
        // A paint layer shows only through its parent, so the parent is rendered; without a parent
        // there is nothing to refresh.
        if (image->kind == ImageKindPaintLayer && image->parent)
            RenderAndRefreshViews(image->parent);
        else if (image->kind != ImageKindPaintLayer)
            RenderAndRefreshViews(image);
        return 1;
    }
    WorkingPlanes fresh;
    if (!AllocWorking(fresh, image->width, image->height, image->depth)) {
        UnlockImage(image, ImageLockWrite);
        return 0;
    }
    FreeWorking(image);
    TakeWorking(image, fresh);
    SetSpareRows(image);
    // Coordinates are inclusive: an image 100 wide restores columns 0 to 99.
    RestoreFromCommitted(image, 0, 0, image->width - 1, image->height - 1, 0, 0);
    RenderImage(image);
    UnlockImage(image, ImageLockWrite);
    RefreshDocumentOf(image);
    return 1;
}

// Row extents stay as they are, since the size does not change. A call with the current depth
// returns before any plane is touched and so keeps the pixels.
int ChangeImageDepth(ImageInstance* image, int32_t depth)
{
    if (!image || (depth != 8 && depth != 24))
        return 0;
    if (!LockImage(image, ImageLockWrite))
        return 0;
    if (image->depth == depth) {
        UnlockImage(image, ImageLockWrite);
        return 1;
    }
    const bool hasCommitted = image->committedR || image->committedGrey;
    WorkingPlanes working, committed;
    // Both sets are allocated before an old plane is freed, which is what lets a failure leave the
    // image untouched. Going from 8 to 24 bits, an image with a committed grey plane gets three
    // committed colour planes.
    if (!AllocWorking(working, image->width, image->height, depth) ||
        (hasCommitted && !AllocWorking(committed, image->width, image->height, depth))) {
        working.Free();
        committed.Free();
        UnlockImage(image, ImageLockWrite);
        return 0;
    }
    FreeWorking(image);
    FreeCommitted(image);
    TakeWorking(image, working);
    image->committedR = committed.r;
    image->committedG = committed.g;
    image->committedB = committed.b;
    image->committedGrey = committed.grey;
    committed = WorkingPlanes{};
    image->depth = depth;
    SetSpareRows(image);
    UnlockImage(image, ImageLockWrite);
    return 1;
}

// Must follow a successful BeginImageResize with the same size, as the working planes were
// allocated for it there. The lock is released on every path that got an image.
int FinishImageResize(ImageInstance* image, int32_t newWidth, int32_t newHeight)
{
    if (!image)
        return 0;
    // Everything that can fail comes first, so a failure leaves the old size.
    int32_t* first = nullptr;
    int32_t* last = nullptr;
    if (image->firstX && !AllocExtents(newHeight, first, last)) {
        UnlockImage(image, ImageLockWrite);
        return 0;
    }
    const bool paintLayer = image->kind == ImageKindPaintLayer;
    const bool borrowed = image->resizeBorrowedCommitted != 0;
    PlaneRows newR = nullptr, newG = nullptr, newB = nullptr, newGrey = nullptr;
    // Only an image with committed planes of its own needs new ones. For the others the committed
    // slots hold the parked old pixels, which are simply freed further down.
    if (!paintLayer && !borrowed) {
        bool ok = true;
        if (image->committedGrey) {
            newGrey = AllocPlaneRows(newWidth, newHeight + 2, 8);
            ok = newGrey != nullptr;
        }
        if (image->committedR) {
            newR = AllocPlaneRows(newWidth, newHeight + 2, 8);
            newG = AllocPlaneRows(newWidth, newHeight + 1, 8);
            newB = AllocPlaneRows(newWidth, newHeight + 1, 8);
            ok = ok && newR && newG && newB;
        }
        if (!ok) {
            FreePlaneRows(newR);
            FreePlaneRows(newG);
            FreePlaneRows(newB);
            FreePlaneRows(newGrey);
            std::free(first);
            std::free(last);
            UnlockImage(image, ImageLockWrite);
            return 0;
        }
    }

    // The size and the new arrays have to be in place before the extents are filled, because the
    // fill reads both from the image: at the new width 200 each row becomes 0 to 199.
    SetImageSize(image, newWidth, newHeight);
    if (first) {
        std::free(image->firstX);
        std::free(image->lastX);
        image->firstX = first;
        image->lastX = last;
        if (paintLayer || image->kind == ImageKindAlphaLayer)
            FillRowExtents(image);
        else
            ClearRowExtents(image);
    }
    // The rectangle holds 16-bit values, so a side must not exceed 32767.
    image->layerRect.width = int16_t(newWidth);
    image->layerRect.height = int16_t(newHeight);

    if (paintLayer || borrowed) {
        FreeCommitted(image);
        image->resizeBorrowedCommitted = 0;
        SetSpareRows(image);
        UnlockImage(image, ImageLockWrite);
        if (!paintLayer)
            NotifyImageResized(image);
        return 1;
    }
    FreeCommitted(image);
    image->committedR = newR;
    image->committedG = newG;
    image->committedB = newB;
    image->committedGrey = newGrey;
    SetSpareRows(image);
    // The transformed pixels become the committed picture before rendering, so a later restore
    // brings back the resized image.
    CommitWorkingPlanes(image, 0, 0, newWidth - 1, newHeight - 1, 0, 0);
    RenderImage(image);
    // The views and thumbnails lay themselves out again once the lock is
    // let go, as for an image without committed planes above.
    UnlockImage(image, ImageLockWrite);
    NotifyImageResized(image);
    return 1;
}

// ---- Walkers --------------------------------------------------------------------

namespace {

// In an empty list Head points at the tail sentinel, which has no successor, and TailPred at the
// head sentinel, which has no predecessor. One test thus ends walks in both directions and covers
// empty lists.
ImageInstance* RealNode(ExecNode* node)
{
    // The list header's sentinels have a NULL successor or predecessor.
    return node && node->Succ && node->Pred ? ImageFromMember(node) : nullptr;
}

} // namespace

ImageInstance* GetFirstLayer(ImageInstance* image)
{
    return image ? RealNode(image->layers.Head) : nullptr;
}

ImageInstance* GetLastLayer(ImageInstance* image)
{
    return image ? RealNode(image->layers.TailPred) : nullptr;
}

ImageInstance* GetNextObject(ImageInstance* image)
{
    return image && image->member.Succ ? RealNode(image->member.Succ) : nullptr;
}

ImageInstance* GetPrevObject(ImageInstance* image)
{
    return image && image->member.Pred ? RealNode(image->member.Pred) : nullptr;
}

ImageInstance* GetFirstImage(ImageLibBase* base)
{
    return base ? RealNode(base->documents.Head) : nullptr;
}

// Documents and layers are linked through the same member node, so one step serves both lists, and
// an image can be in only one of them at a time.
ImageInstance* GetNextImage(ImageInstance* image)
{
    return GetNextObject(image);
}
