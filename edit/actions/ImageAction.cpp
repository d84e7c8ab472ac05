// A picture read into a layer as a step of its own. It keeps the picture it
// brought: redo and every replay of the layer paint it back byte for byte,
// so undoing a later stroke never loses it; undo rebuilds the layer from the
// steps left, which empties it again. The picture is the step itself, not
// undo data the budget may free.
#include <cstring>

#include "edit/actions/ImageActions.h"
#include "image/Compositor.h"
#include "image/History.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/PixelRoutines.h"
#include "kt/core/Object.h"

namespace {

KtClass imageActionClass;

struct PictureInstance {
    KtObject header;
    ImageInstance* image;
    ImageInstance* layer;
    ImageInstance* picture;   // a plain copy of the layer's planes, or NULL
};

void Init(KtObject* obj)
{
    // Re-done by the replay like a stroke, and no barrier.
    DoMethod(obj->super, Kt_SetActionQualifier, 2);
}

bool Fits(const ImageInstance* picture, const ImageInstance* layer)
{
    return picture && layer && layer->bufferState.load() == ImageBuffersBuilt && picture->width == layer->width &&
           picture->height == layer->height && picture->depth == layer->depth;
}

// The working planes of one image into another of the same shape.
void CopyWorkPlanes(ImageInstance* to, const ImageInstance* from)
{
    const size_t rowBytes = size_t(to->width);
    auto copy = [&](PlaneRows t, PlaneRows f) {
        if (t && f)
            for (int32_t y = 0; y < to->height; y++)
                std::memcpy(t[y], f[y], rowBytes);
    };
    if (to->depth == 8) {
        copy(to->workGrey, from->workGrey);
    } else {
        copy(to->workR, from->workR);
        copy(to->workG, from->workG);
        copy(to->workB, from->workB);
    }
}

KtWord Keep(PictureInstance* action)
{
    if (action->picture)
        DisposeObject(ImageObject(action->picture));
    action->picture = nullptr;
    ImageInstance* layer = action->layer;
    if (!layer || layer->bufferState.load() != ImageBuffersBuilt)
        return 0;
    ImageInstance* copy = NewImage(layer->kind);
    if (!copy || !InitImageBuffers(copy, layer->width, layer->height, layer->depth,
                                   ImageBuffersNoCommitted | ImageBuffersNoThread)) {
        if (copy)
            DisposeObject(ImageObject(copy));
        return 0;
    }
    CopyWorkPlanes(copy, layer);
    action->picture = copy;
    return 1;
}

KtWord Paint(PictureInstance* action, bool quiet)
{
    ImageInstance* layer = action->layer;
    const ImageInstance* picture = action->picture;
    // A step read back from a history file has no picture to paint.
    if (!Fits(picture, layer))
        return 1;
    CopyWorkPlanes(layer, picture);
    FillRowExtents(layer);
    NotifyImageRectChanged(layer, 0, 0, layer->width - 1, layer->height - 1);
    if (!quiet)
        RenderLayerRect(layer, 0, 0, layer->width - 1, layer->height - 1);
    return 1;
}

KtWord PictureBytes(const PictureInstance* action)
{
    const ImageInstance* p = action->picture;
    return p ? KtWord(uint64_t(p->width) * uint64_t(p->height) * (p->depth == 24 ? 3u : 1u)) : 0;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* action = reinterpret_cast<PictureInstance*>(obj);
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(0));
    case Kt_SetActionImage:
        action->image = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_SetActionLayer:
        action->layer = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_KeepActionPicture:
        return Keep(action);
    case Kt_DoAction:
    case Kt_RedoAction:
        return Paint(action, false);
    case Kt_DoActionQuiet:
        return Paint(action, true);
    case Kt_UndoAction:
        // Out of the history by now: the layer is rebuilt without it.
        ReplayImage(action->layer);
        return 1;
    case Kt_GetActionBaseSize:
    case Kt_GetActionSize:
        return DoMethodA(obj->super, methodID, args) + PictureBytes(action);
    case Kt_FreeUndoData:
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

KtWord Destruct(KtObject* obj)
{
    auto* action = reinterpret_cast<PictureInstance*>(obj);
    if (action->picture) {
        DisposeObject(ImageObject(action->picture));
        action->picture = nullptr;
    }
    return DestructImageAction(obj);
}

} // namespace

uint32_t InitImageStepClass()
{
    return InitImageActionClass(&imageActionClass,
                                ImageActionSpec{"ImageAction", CollapseActionClassWord, "Data/Images/ToolBar/Image", 0,
                                                Dispatch, Destruct, nullptr, sizeof(PictureInstance), Init});
}
