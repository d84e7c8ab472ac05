// Deleting a layer as a history step. The step keeps the layer object while
// it is out of the document and frees its planes; undo makes the planes
// again, puts the layer back where it was and repaints it from its recorded
// steps.
#include "edit/actions/ImageActions.h"
#include "image/History.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "kt/core/Catalogue.h"
#include "kt/core/Object.h"
#include "kt/core/Requester.h"

namespace {

KtClass disposeActionClass;

constexpr uint32_t kDeleteImageName = 120;
constexpr uint32_t kDeleteLayerName = 121;
constexpr uint32_t kUndoRefusedTitle = 117;
constexpr uint32_t kAlphaLayerUndoText = 119;

struct DisposeInstance {
    KtObject header;
    ImageInstance* removed;   // the layer while it is out of the document
    ImageInstance* layer;
    ImageInstance* below;     // its neighbour below when it went
    int32_t width, height, depth;
};

ImageInstance* ParentOf(ImageInstance* layer)
{
    return layer->parent ? layer->parent : layer->document;
}

KtWord Do(DisposeInstance* action)
{
    ImageInstance* layer = action->layer;
    if (!layer || action->removed || layer->bufferState.load() != ImageBuffersBuilt)
        return 1;
    ImageInstance* parent = ParentOf(layer);
    if (!parent)
        return 1;
    ImageInstance* above = GetNextObject(layer);
    ImageInstance* below = GetPrevObject(layer);
    action->below = below;
    action->width = layer->width;
    action->height = layer->height;
    action->depth = layer->depth;
    DoMethod(ImageObject(layer), Kt_HideLayer);
    if (!DoMethod(ImageObject(parent), Kt_UnlinkLayer, layer))
        return 0;
    DoMethod(ImageObject(parent), Kt_SetCurrentLayer, above ? above : below);
    FreeImageBuffers(layer);
    action->removed = layer;
    return 1;
}

KtWord Undo(DisposeInstance* action)
{
    ImageInstance* layer = action->removed;
    if (!layer)
        return 1;
    if (layer->kind == ImageKindAlphaLayer) {
        ImageLibBase* base = GetImageLibBase();
        ShowRequester(CatalogueString(kUndoRefusedTitle), CatalogueString(kAlphaLayerUndoText), nullptr,
                      base ? base->screen : nullptr);
        return 0;
    }
    ImageInstance* parent = ParentOf(layer);
    if (!parent || !InitImageBuffers(layer, action->width, action->height, action->depth, 0))
        return 0;
    // Back in its old place: above the layer that was below it, or at the
    // bottom when it was the lowest.
    bool belowThere = false;
    for (ImageInstance* l = GetFirstLayer(parent); l; l = GetNextObject(l))
        belowThere |= l == action->below;
    if (belowThere)
        DoMethod(ImageObject(parent), Kt_SetCurrentLayer, action->below);
    DoMethod(ImageObject(layer), Kt_ShowLayer);
    // Back with its own colours and nothing recorded: its steps are still
    // in the history.
    LinkLayer(parent, layer);
    if (!belowThere && GetPrevObject(layer))
        DoMethod(ImageObject(layer), Kt_MoveLayerToBottom);
    DoMethod(ImageObject(parent), Kt_SetCurrentLayer, layer);
    action->removed = nullptr;
    ReplayImage(layer);
    return 1;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* action = reinterpret_cast<DisposeInstance*>(obj);
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(action->layer ? kDeleteLayerName : kDeleteImageName));
    case Kt_SetActionLayer:
        action->layer = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_DoAction:
    case Kt_DoActionQuiet:
    case Kt_RedoAction:
        return Do(action);
    case Kt_UndoAction:
        return Undo(action);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// A layer still out of the document when the step goes is the step's own.
KtWord Destruct(KtObject* obj)
{
    auto* action = reinterpret_cast<DisposeInstance*>(obj);
    if (ImageInstance* layer = action->removed) {
        action->removed = nullptr;
        DisposeObject(ImageObject(layer));
    }
    return DestructImageAction(obj);
}

} // namespace

uint32_t InitDisposeImageActionClass()
{
    return InitImageActionClass(&disposeActionClass,
                                ImageActionSpec{"DisposeImageAction", DisposeImageActionClassWord,
                                                "Data/Images/ToolBar/Image", 0, Dispatch, Destruct, nullptr,
                                                sizeof(DisposeInstance)});
}
