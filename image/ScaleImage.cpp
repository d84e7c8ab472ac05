#include "image/ScaleImage.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "image/ActionProtocol.h"
#include "image/Compositor.h"
#include "image/History.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "image/ProgressRequester.h"
#include "image/Resample.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/Object.h"

namespace {

// One image between its BeginImageResize and its end, with the position it
// takes when it finishes.
struct Begun {
    ImageInstance* image;
    int32_t width, height;
    int16_t x, y;
};

struct PlaneProgress {
    ProgressRequester* requester;
    int32_t plane, planes;
};

int ReportRow(void* context, int32_t row, int32_t rows)
{
    auto* progress = static_cast<PlaneProgress*>(context);
    const int64_t total = int64_t(rows) * progress->planes;
    const int64_t done = int64_t(rows) * progress->plane + row;
    return UpdateProgress(progress->requester, int32_t(done * 1000 / (total ? total : 1)), 1000, nullptr);
}

// Old (committed) planes into the new working planes.
bool ResamplePlanes(ImageInstance* image, int32_t oldWidth, int32_t oldHeight, int32_t width, int32_t height,
                    bool smooth, ProgressRequester* requester)
{
    std::vector<std::pair<PlaneRows, PlaneRows>> planes;
    if (image->depth == 8)
        planes = {{image->committedGrey, image->workGrey}};
    else if (image->depth == 24)
        planes = {{image->committedR, image->workR}, {image->committedG, image->workG},
                  {image->committedB, image->workB}};
    else
        return false;
    for (size_t i = 0; i < planes.size(); i++) {
        if (!planes[i].first || !planes[i].second)
            return false;
        PlaneProgress context{requester, int32_t(i), int32_t(planes.size())};
        const ResampleProgress progress{ReportRow, &context};
        const PlaneView from{planes[i].first, oldWidth, oldHeight};
        const PlaneTarget to{planes[i].second, width, height};
        const int done = smooth ? ResampleSmooth(from, to, requester ? &progress : nullptr)
                                : ResampleNearest(from, to, requester ? &progress : nullptr);
        if (!done)
            return false;
    }
    return true;
}

int32_t Share(int32_t part, int32_t size, int32_t oldSize)
{
    const int64_t share = oldSize > 0 ? int64_t(size) * part / oldSize : size;
    return share < 2 ? 1 : int32_t(std::min<int64_t>(share, INT32_MAX));
}

// Begins the resize of the image and resamples it; then its layers (with
// ScaleFlagAllLayers) and its alpha child. Every begun image is in `begun`,
// parents before their children. False at the first failure.
bool BeginScale(ImageInstance* image, int32_t width, int32_t height, uint32_t flags,
                ProgressRequester* requester, std::vector<Begun>& begun)
{
    const int32_t oldWidth = image->width, oldHeight = image->height;
    if (image->bufferState.load() != ImageBuffersBuilt || !BeginImageResize(image, width, height))
        return false;
    // Nothing renders from a half-resized image.
    image->renderEnable.fetch_sub(1);
    image->notifySuspend.fetch_add(1);
    begun.push_back(Begun{image, width, height,
                          int16_t(oldWidth ? int64_t(width) * image->layerRect.x / oldWidth : 0),
                          int16_t(oldHeight ? int64_t(height) * image->layerRect.y / oldHeight : 0)});
    if (!ResamplePlanes(image, oldWidth, oldHeight, width, height, flags & ScaleFlagSmooth, requester))
        return false;
    if (flags & ScaleFlagAllLayers)
        for (ImageInstance* layer = GetFirstLayer(image); layer; layer = GetNextObject(layer))
            if (!BeginScale(layer, Share(width, layer->width, oldWidth), Share(height, layer->height, oldHeight),
                            flags, requester, begun))
                return false;
    if (ImageInstance* child = image->alphaChild)
        if (!BeginScale(child, Share(width, child->width, oldWidth), Share(height, child->height, oldHeight),
                        flags, requester, begun))
            return false;
    return true;
}

// The document whose picture a render of the image refreshes.
ImageInstance* RenderedDocument(ImageInstance* image)
{
    while (image && image->kind != ImageKindDocument)
        image = image->parent;
    return image;
}

int ScaleDirectly(ImageInstance* image, int32_t width, int32_t height, uint32_t flags)
{
    if (width < 2)
        width = 1;
    if (height < 2)
        height = 1;
    if (image->width <= 0 || image->height <= 0 || !ImageSizeAllowed(width, height))
        return 0;
    ProgressRequester* requester = nullptr;
    if (!(flags & ScaleFlagNoProgress))
        requester = OpenProgress(nullptr, CatalogueString(catalogue::kScale),
                                 CatalogueString(image->kind == ImageKindDocument ? catalogue::kScalingImage
                                                                                   : catalogue::kScalingLayer));
    std::vector<Begun> begun;
    const bool resampled = BeginScale(image, width, height, flags, requester, begun);
    // Children end before their parents; once one image cannot take its new
    // size, the rest go back to their old one.
    bool finished = resampled;
    for (size_t i = begun.size(); i-- > 0;) {
        const Begun& step = begun[i];
        // The layers stay quiet; the image itself announces its new size.
        if (i == 0)
            step.image->notifySuspend.fetch_sub(1);
        if (finished && FinishImageResize(step.image, step.width, step.height)) {
            step.image->layerRect.x = step.x;
            step.image->layerRect.y = step.y;
        } else {
            // A refused finish gave up the write lock and changed nothing else.
            if (finished)
                LockImage(step.image, ImageLockWrite);
            finished = false;
            RevertImageResize(step.image, step.width, step.height);
        }
        if (i != 0)
            step.image->notifySuspend.fetch_sub(1);
    }
    for (size_t i = begun.size(); i-- > 0;) {
        ImageInstance* done = begun[i].image;
        done->renderEnable.fetch_add(1);
        if (done->kind != ImageKindPaintLayer)
            RenderImage(done);
    }
    if (ImageInstance* document = RenderedDocument(image); document && document != image)
        RenderImage(document);
    if (ImageInstance* document = RenderedDocument(image))
        NotifyImageChanged(document);
    CloseProgress(requester);
    return finished ? 1 : 0;
}

} // namespace

int ScaleImage(ImageInstance* image, int32_t width, int32_t height, uint32_t flags)
{
    if (!image)
        return 0;
    if (flags & ScaleFlagUndoable) {
        KtObject* action = NewObject("TransformAction", Kt_SetTransformActionWidth, width,
                                     Kt_SetTransformActionHeight, height, Kt_SetTransformActionFlags,
                                     flags & ~ScaleFlagUndoable, TAG_DONE);
        if (action) {
            if (!AddImageAction(image, action)) {
                DisposeObject(action);
                return 0;
            }
            const int done = DoMethod(action, Kt_DoAction) != 0;
            if (!done)
                DropImageAction(image, action);
            return done;
        }
    }
    return ScaleDirectly(image, width, height, flags & ~ScaleFlagUndoable);
}
