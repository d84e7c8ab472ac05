/*
 * Bookkeeping for a canvas step that is undone from a snapshot of the document. The snapshot
 * itself stays with the delegate and only its size is held here, while the coverage copies belong
 * to the BarrierUndo, which disposes of them. A step takes the snapshot, changes the document,
 * then either ends the snapshot with a restore or keeps the new coverage. HandleBarrierMethod
 * answers sizes from the two byte counts, so each count must change together with what it
 * measures.
 */
#include "edit/actions/BarrierUndo.h"

#include <cstdlib>
#include <new>

#include "image/ActionProtocol.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "kt/core/Object.h"

uint64_t ImageBytes(const ImageInstance* image)
{
    if (!image || image->width <= 0 || image->height <= 0)
        return 0;
    // A 100 by 50 image counts 100 * 50 * 3 = 15000 bytes at depth 24 and 5000 at another depth.
    // The factors are widened first, so the product is not cut to 32 bits.
    uint64_t bytes = uint64_t(image->width) * uint64_t(image->height) * uint64_t(image->depth == 24 ? 3 : 1);
    for (ImageInstance* layer = GetFirstLayer(const_cast<ImageInstance*>(image)); layer;
         layer = GetNextObject(layer))
        bytes += ImageBytes(layer);
    return bytes + ImageBytes(image->alphaChild);
}

bool TakeBarrierSnapshot(BarrierUndo* undo, KtObject* delegate, ImageInstance* document)
{
    undo->snapshotBytes = 0;
    if (!DoMethod(delegate, Kt_SnapshotActionImage))
        return false;
    undo->snapshotBytes = ImageBytes(document);
    return true;
}

void EndBarrierSnapshot(BarrierUndo* undo, KtObject* delegate, bool restore)
{
    // A count of 0 means there is no snapshot to go back to, so the restore is skipped; the free
    // is sent either way.
    if (restore && undo->snapshotBytes)
        DoMethod(delegate, Kt_RestoreActionSnapshot);
    DoMethod(delegate, Kt_FreeActionSnapshot);
    undo->snapshotBytes = 0;
}

void FreeBarrierCoverage(BarrierUndo* undo)
{
    for (int32_t i = 0; i < undo->keptCount; i++)
        DisposeObject(ImageObject(undo->kept[i].coverage));
    std::free(undo->kept);
    undo->kept = nullptr;
    undo->keptCount = 0;
    undo->keptBytes = 0;
}

namespace {

void KeepLayers(BarrierUndo* undo, ImageInstance* image, int32_t capacity)
{
    for (ImageInstance* layer = GetFirstLayer(image); layer; layer = GetNextObject(layer)) {
        // The capacity comes from CountPaintLayers, so both walks must visit the same layers or
        // some would go without a copy.
        if (layer->kind == ImageKindPaintLayer && undo->keptCount < capacity) {
            // A copy that cannot be had leaves that layer to start empty.
            if (ImageInstance* copy = DuplicateImage(layer, DuplicateImageRaw)) {
                undo->kept[undo->keptCount++] = BarrierUndo::Kept{layer, copy};
                undo->keptBytes += uint64_t(copy->width) * uint64_t(copy->height);
            }
        }
        KeepLayers(undo, layer, capacity);
    }
}

int32_t CountPaintLayers(ImageInstance* image)
{
    int32_t count = 0;
    for (ImageInstance* layer = GetFirstLayer(image); layer; layer = GetNextObject(layer))
        count += (layer->kind == ImageKindPaintLayer) + CountPaintLayers(layer);
    return count;
}

} // namespace

void KeepBarrierCoverage(BarrierUndo* undo, ImageInstance* document)
{
    FreeBarrierCoverage(undo);
    const int32_t count = CountPaintLayers(document);
    if (count == 0)
        return;
    undo->kept = static_cast<BarrierUndo::Kept*>(std::calloc(size_t(count), sizeof(BarrierUndo::Kept)));
    // Without the array keptCount stays 0, and KeptBarrierCoverage answers null for every layer.
    if (undo->kept)
        KeepLayers(undo, document, count);
}

ImageInstance* KeptBarrierCoverage(const BarrierUndo* undo, ImageInstance* layer)
{
    for (int32_t i = 0; i < undo->keptCount; i++)
        if (undo->kept[i].layer == layer)
            return undo->kept[i].coverage;
    return nullptr;
}

bool HandleBarrierMethod(BarrierUndo* undo, KtObject* delegate, uint32_t methodID, const KtWord* args,
                         KtWord* result)
{
    switch (methodID) {
    case Kt_GetActionSize:
        *result = DoMethod(delegate, Kt_GetActionBaseSize) + KtWord(undo->snapshotBytes + undo->keptBytes);
        return true;
    case Kt_FreeUndoData: {
        // Read before EndBarrierSnapshot sets it to 0. The kept coverage stays and is not part of
        // the freed amount.
        const uint64_t freed = undo->snapshotBytes;
        if (freed)
            EndBarrierSnapshot(undo, delegate, false);
        *result = KtWord(freed);
        return true;
    }
    case Kt_GetActionKeptCoverage:
        *result = KtWord(KeptBarrierCoverage(undo, KtWordPointer<ImageInstance>(args[0])));
        return true;
    // Answered here so that snapshotBytes drops to 0 along with the delegate's snapshot.
    case Kt_FreeActionSnapshot:
        EndBarrierSnapshot(undo, delegate, false);
        *result = 1;
        return true;
    default:
        return false;
    }
}
