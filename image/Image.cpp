#include "image/Image.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/SharedLock.h"
#include "image/Compositor.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/HubMethods.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/ImageLock.h"
#include "image/ImageSettings.h"
#include "image/ImageThread.h"
#include "image/ImageView.h"
#include "image/PixelRoutines.h"
#include "image/ToolEvent.h"
#include "image/ViewRender.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"

namespace {

KtClass imageClass;

ImageLibBase* Base()
{
    return GetImageLibBase();
}

KtObject* Hub()
{
    ImageLibBase* base = Base();
    return base ? base->globalImage : nullptr;
}

int32_t Arg(const KtWord* args, int i)
{
    return int32_t(intptr_t(args[i]));
}

ImageInstance* ArgImage(const KtWord* args, int i)
{
    return reinterpret_cast<ImageInstance*>(args[i]);
}

// The document a layer belongs to, or the image itself for a document.
ImageInstance* TopDocument(ImageInstance* image)
{
    if (image->kind == ImageKindDocument)
        return image;
    return LayerDocument(image);
}

bool InAList(const ImageInstance* image)
{
    return image->member.Succ != nullptr;
}

// ---- Structure ----------------------------------------------------------------

KtWord SetCurrentLayer(ImageInstance* image, ImageInstance* layer)
{
    // Panels and views on other threads read both under the image's lock.
    const bool held = LockImage(image, ImageLockWrite);
    // Single words, stored whole: the hub reads them without the lock.
    std::atomic_ref<ImageInstance*>(image->currentLayer).store(layer, std::memory_order_release);
    if (layer) {
        ImageInstance* inner = layer->kind == ImageKindAlphaLayer ? layer->currentLayer : layer;
        std::atomic_ref<ImageInstance*>(image->paintTarget).store(inner, std::memory_order_release);
    }
    ImageInstance* target = image->paintTarget;
    if (held)
        UnlockImage(image, ImageLockWrite);
    // Only a document can be the active image; an alpha layer choosing its
    // inner layer must not take that place. The hub tells whether it is
    // already active, under the image list's semaphore.
    if (layer && image->kind == ImageKindDocument && InAList(image) && Hub())
        DoMethod(Hub(), Kt_SetActiveImage, image);
    if (InAList(image)) {
        FireNotify(ImageObject(image), Kt_SetCurrentLayer, layer);
        FireNotify(ImageObject(image), Kt_PaintTargetChanged, target);
        if (KtObject* hub = Hub()) {
            FireNotify(hub, Kt_SetCurrentLayer, layer);
            FireNotify(hub, Kt_PaintTargetChanged, target);
        }
    }
    return 0;
}

} // namespace

int LinkLayer(ImageInstance* image, ImageInstance* layer)
{
    if (!layer || !LockImage(image, ImageLockWrite))
        return 0;
    ImageInstance* current = image->currentLayer;
    if (current == layer) {
        std::atomic_ref<ImageInstance*>(image->currentLayer).store(nullptr, std::memory_order_release);
        current = nullptr;
    }
    if (current) {
        // A current layer inside an alpha layer: the new one goes above the
        // alpha layer, not into it.
        ImageInstance* anchor = current;
        while (anchor->parent && anchor->parent != image)
            anchor = anchor->parent;
        if (anchor->parent == image && InAList(anchor))
            Insert(&image->layers, &layer->member, &anchor->member);
        else
            AddTail(&image->layers, &layer->member);
    } else {
        AddTail(&image->layers, &layer->member);
    }
    layer->visible.store(1);
    layer->parent = image;
    if (!layer->document)
        layer->document = TopDocument(image);
    CommitLayerSettings(layer);

    uint32_t relay = layer->kind == ImageKindPaintLayer ? Kt_PaintLayerChanged : Kt_AlphaLayerChanged;
    AddNotify(ImageObject(layer), Kt_ImageChanged, Kt_EveryTime, ImageObject(image), 7, relay,
              Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg,
              Kt_TriggerArg);

    ImageInstance* document = TopDocument(image);
    Forbid();
    MsgPort* port = document ? document->port : nullptr;
    Permit();
    SetImagePorts(layer, port);
    UnlockImage(image, ImageLockWrite);
    return 1;
}

namespace {

// A layer new to the image starts its history: the document's brush as it
// is now (pressure, then size), and a colour step to the colour the layer
// starts with. The colour step changes nothing, so a colour chosen next is
// a step of its own; a replay of the layer re-does it and so gives the
// layer back its first colour.
void RecordLayerStart(ImageInstance* image, ImageInstance* layer, const uint8_t (&colour)[3])
{
    constexpr uint32_t getMediaSize = 0x11001e, getMediaPressure = 0x110032;   // the brush's getters
    ImageInstance* document = TopDocument(image);
    if (KtObject* brush = document ? document->brush : nullptr) {
        DoMethod(ImageObject(document), Kt_SetLayerMediaSetting, Kt_SetMediaPressureStep,
                 DoMethod(brush, getMediaPressure));
        DoMethod(ImageObject(document), Kt_SetLayerMediaSetting, Kt_SetMediaSizeStep, DoMethod(brush, getMediaSize));
    }
    CommitLayerSettings(layer);
    KtObject* action = document ? NewStep(layer, document, "ColourAction") : nullptr;
    StoreLayerColours(layer, colour, colour);
    if (action) {
        const KtWord rgb = KtWord(colour[0]) | KtWord(colour[1]) << 8 | KtWord(colour[2]) << 16;
        DoMethod(action, Kt_SetColourActionRGB, rgb);
        DoMethod(action, Kt_SetColourActionNewRGB, rgb);
    }
    CommitLayerSettings(layer);
}

// Links a layer in and records its start with the global colour.
KtWord InsertLayer(ImageInstance* image, ImageInstance* layer)
{
    if (!LinkLayer(image, layer))
        return 0;
    const uint32_t global = GlobalColourRGB();
    const uint8_t colour[3] = {uint8_t(global), uint8_t(global >> 8), uint8_t(global >> 16)};
    RecordLayerStart(image, layer, colour);
    return 0;
}

KtWord UnlinkLayer(ImageInstance* image, ImageInstance* layer)
{
    if (!layer || layer->parent != image || !LockImage(image, ImageLockWrite))
        return 0;
    Remove(&layer->member);
    if (image->currentLayer == layer)
        std::atomic_ref<ImageInstance*>(image->currentLayer).store(nullptr, std::memory_order_release);
    UnlockImage(image, ImageLockWrite);
    return 1;
}

// Deleting a layer is a history step (NULL: the current layer); the only
// layer of an image stays, since nothing could be painted without one.
KtWord DeleteLayer(ImageInstance* image, ImageInstance* layer)
{
    if (!layer)
        layer = image->currentLayer;
    if (!layer || layer->parent != image)
        return 0;
    if (!GetNextObject(layer) && !GetPrevObject(layer))
        return 0;
    KtObject* action = NewObject("DisposeImageAction", TAG_DONE);
    if (!action)
        return 0;
    DoMethod(action, Kt_SetActionImage, TopDocument(image));
    if (!AttachActionToImage(layer, action)) {
        DisposeObject(action);
        return 0;
    }
    return DoMethod(action, Kt_DoAction);
}

// A picture file as a new paint layer over the whole of it; the layer or
// NULL (the image unchanged) when the file cannot be read.
ImageInstance* LoadLayerFile(ImageInstance* image, const char* path)
{
    const ImageLibraryHooks& hooks = GetImageLibraryHooks();
    ImageInstance* layer = hooks.loadImageFile ? NewImage(ImageKindPaintLayer) : nullptr;
    if (!layer)
        return nullptr;
    layer->parent = image;
    layer->document = TopDocument(image);
    if (!hooks.loadImageFile(layer, path)) {
        layer->parent = nullptr;
        layer->document = nullptr;
        DisposeObject(ImageObject(layer));
        return nullptr;
    }
    FillRowExtents(layer);
    ImageLibBase* base = Base();
    if (base && base->defaultModeName[0])
        DoMethod(ImageObject(layer), Kt_SetLayerMode, base->defaultModeName);
    LinkLayer(image, layer);
    // Its planes hold the picture's own colours: shown through white, not
    // tinted by the colour new layers get.
    static constexpr uint8_t white[3] = {255, 255, 255};
    RecordLayerStart(image, layer, white);
    layer->layerRect.width = int16_t(layer->width);
    layer->layerRect.height = int16_t(layer->height);
    DoMethod(ImageObject(image), Kt_SetCurrentLayer, layer);
    // The picture itself is a step: undo empties the layer again, redo and
    // every replay of the layer paint the picture back.
    if (KtObject* step = NewObject("ImageAction", TAG_DONE)) {
        DoMethod(step, Kt_SetActionImage, TopDocument(image));
        if (!AttachActionToImage(layer, step))
            DisposeObject(step);
        else
            DoMethod(step, Kt_KeepActionPicture);
    }
    DoMethod(ImageObject(image), Kt_RenderCurrentLayer, 0);
    return layer;
}

ImageInstance* NewLayer(ImageInstance* image, int32_t kind, int32_t width, int32_t height,
                        int32_t depth)
{
    ImageLibBase* base = Base();
    uint32_t autoRedo = base ? base->autoRedo.exchange(0) : 0;
    if (kind == ImageKindAlphaLayer)
        depth = 24;
    ImageInstance* layer = NewImage(kind);
    bool ok = layer != nullptr;
    if (ok) {
        layer->parent = image;
        // Document and port first, so whatever the inner layer records lands
        // with the real document.
        layer->document = TopDocument(image);
        ok = InitImageBuffers(layer, width, height, depth, 0) != nullptr;
    }
    if (ok && kind == ImageKindAlphaLayer) {
        ImageInstance* child = NewImage(ImageKindPaintLayer);
        ok = child && InitImageBuffers(child, width, height, 8, 0);
        if (child) {
            child->parent = layer;
            child->document = layer->document;
            layer->alphaChild = child;
        }
        ok = ok && DoMethod(ImageObject(layer), Kt_NewLayer, ImageKindPaintLayer, width, height, 8);
    }
    if (base)
        base->autoRedo.store(autoRedo);
    if (!ok) {
        if (layer)
            DisposeObject(ImageObject(layer));
        return nullptr;
    }
    layer->layerRect = ImageRect16{0, 0, int16_t(width), int16_t(height)};
    InsertLayer(image, layer);
    SetCurrentLayer(image, layer);
    if (kind == ImageKindPaintLayer) {
        const char* mode = base && base->defaultModeName[0] ? base->defaultModeName : "Paint";
        // The first mode is part of making the layer, not a step to undo.
        SwitchLayerMode(layer, mode);
        CommitLayerSettings(layer);
    }
    return layer;
}

KtWord MoveLayerAfter(ImageInstance* layer, ImageInstance* after)
{
    ImageInstance* parent = layer->parent;
    if (!parent || after == layer || (after && after->parent != parent))
        return 0;
    if (!LockImage(parent, ImageLockWrite))
        return 0;
    Remove(&layer->member);
    Insert(&parent->layers, &layer->member, after ? &after->member : nullptr);
    UnlockImage(parent, ImageLockWrite);
    if (layer->kind == ImageKindPaintLayer)
        RenderLayerParent(layer);
    else
        RenderLayer(layer);
    return 1;
}

// A layer's change re-renders its part of the parent and tells the parent's
// listeners.
KtWord RelayLayerChange(ImageInstance* image, const KtWord* args, bool alphaLayer)
{
    uint32_t reason = uint32_t(args[0]);
    ImageInstance* layer = ArgImage(args, 1);
    if (!layer || reason > ImageChangedSize)
        return 0;
    ImageInstance* document = TopDocument(layer);
    if (document && document->notifySuspend.load() > 0)
        return 0;
    ImageInstance* target = alphaLayer && layer->document ? layer->document : image;
    if (target->width < 1 || target->height < 1)
        return 0;
    auto clampX = [&](int64_t x) { return int32_t(std::clamp<int64_t>(x, 0, target->width - 1)); };
    auto clampY = [&](int64_t y) { return int32_t(std::clamp<int64_t>(y, 0, target->height - 1)); };
    int32_t x1 = clampX(int64_t(Arg(args, 2)) + layer->layerRect.x);
    int32_t y1 = clampY(int64_t(Arg(args, 3)) + layer->layerRect.y);
    int32_t x2 = clampX(int64_t(Arg(args, 4)) + layer->layerRect.x);
    int32_t y2 = clampY(int64_t(Arg(args, 5)) + layer->layerRect.y);
    RenderImageRectLocked(target, x1, y1, x2, y2);
    if (target->notifySuspend.load() == 0)
        FireImageChanged(target, ImageChangedRect, x1, y1, x2, y2);
    return 0;
}

// ---- Class ----------------------------------------------------------------------

KtObject* ConstructImage(KtClass* cls, KtWord)
{
    auto* image = ImageFromObject(NewInstance(cls));
    if (!image)
        return nullptr;
    image->header.super = NewObject("Root", TAG_DONE);
    image->lock = CreateSharedLock();
    if (!image->header.super || !image->lock) {
        DisposeObject(image->header.super);
        DeleteSharedLock(image->lock);
        FreeInstance(ImageObject(image));
        return nullptr;
    }
    InitSemaphore(&image->renderSemaphore);
    NewList(&image->layers);
    NewList(&image->views);
    image->memberOwner = image;
    image->threadEntry = ImageThreadMain;
    image->renderEnable.store(1);
    image->viewRefresh.store(1);
    image->opacity = 256;
    for (uint16_t& level : image->levels)
        level = LevelNeutral;
    return ImageObject(image);
}

// A view of the document in a window of its own, first in the view list.
// The view, or 0.
KtWord NewView(ImageInstance* image)
{
    KtObject* view = NewObject("ImageView", TAG_DONE);
    if (!view)
        return 0;
    DoMethod(view, Kt_SetViewImage, image);
    const bool held = LockImage(image, ImageLockWrite);
    AddHead(&image->views, &ImageViewFromObject(view)->member);
    std::atomic_ref<KtObject*>(image->currentView).store(view);
    if (held)
        UnlockImage(image, ImageLockWrite);
    DoMethod(view, Kt_OpenViewWindow);
    return KtWord(view);
}

bool InViewList(const ImageInstance* image, const ExecNode* member)
{
    for (const ExecNode* node = image->views.Head; node && node->Succ; node = node->Succ)
        if (node == member)
            return true;
    return false;
}

// The last view of a document takes the document with it, after the
// question when the preferences ask for one. The question is asked with no
// lock held (a modal requester never waits under one): the view list is
// looked at again once it is answered.
KtWord CloseView(ImageInstance* image, KtObject* viewObject)
{
    ImageViewInstance* view = viewObject ? ImageViewFromObject(viewObject) : nullptr;
    if (!view || !LockImage(image, ImageLockWrite))
        return 0;
    // Not listed: closed already (its close gadget pressed twice).
    bool listed = InViewList(image, &view->member);
    const bool onlyView = listed && image->views.Head == &view->member && !view->member.Succ->Succ;
    UnlockImage(image, ImageLockWrite);
    if (!listed)
        return 0;
    ImageLibBase* base = Base();
    if (onlyView && base && base->areYouSure.load() &&
        !ShowRequester("Lumivar", CatalogueString(catalogue::kCloseLastView), nullptr, base->screen))
        return 0;
    if (!LockImage(image, ImageLockWrite))
        return 0;
    listed = InViewList(image, &view->member);
    if (listed) {
        Remove(&view->member);
        const bool last = IsListEmpty(&image->views);
        if (image->currentView == viewObject)
            std::atomic_ref<KtObject*>(image->currentView).store(last ? nullptr : ImageViewOfMember(image->views.Head));
        if (last)
            view->disposeImage = 1;
        DisposeObjectAsync(viewObject);
    }
    UnlockImage(image, ImageLockWrite);
    return 0;
}

// Views go before the document: each is taken out of the list first, and
// none takes the document with it.
// The list is emptied under the lock held exclusively, as every change of
// it is: walks that began before the disposal hold it shared and end first.
// The views go once it is let go (their windows' threads may still be
// drawing them under a shared hold of their own).
void DisposeViews(ImageInstance* image)
{
    std::vector<KtObject*> views;
    ObtainLockExclusive(image->lock);
    while (ExecNode* member = RemHead(&image->views))
        views.push_back(ImageViewOfMember(member));
    std::atomic_ref<KtObject*>(image->currentView).store(nullptr);
    ReleaseLockExclusive(image->lock);
    for (KtObject* view : views) {
        ImageViewFromObject(view)->disposeImage = 0;
        DisposeObject(view);
    }
}

void Unlist(ImageInstance* image)
{
    ImageLibBase* base = Base();
    if (image->kind != ImageKindDocument || !base)
        return;
    ObtainSemaphore(&base->imageListSemaphore);
    if (base->activeImage == image) {
        if (KtObject* hub = Hub())
            DoMethod(hub, Kt_SetActiveImage, 0);
        base->activeImage = nullptr;
    }
    ReleaseSemaphore(&base->imageListSemaphore);
    // Out of the list before its views go; whoever watches it hears so.
    DoMethod(ImageObject(image), Kt_RemoveImage);
}

KtWord DestructImage(KtObject* obj)
{
    ImageInstance* image = ImageFromObject(obj);
    MarkImageDying(image);
    ObtainLockShared(image->lock);
    FireImageChanged(image, ImageChangedDisposed, 0, 0, image->width - 1, image->height - 1);
    Unlist(image);
    DisposeViews(image);
    if (image->parent && InAList(image)) {
        // Still linked into a parent that lives on: leave its list under the
        // parent's write hold, so no render walks into the freed layer.
        ImageInstance* parent = image->parent;
        bool held = LockImage(parent, ImageLockWrite);
        Remove(&image->member);
        if (parent->currentLayer == image)
            std::atomic_ref<ImageInstance*>(parent->currentLayer).store(nullptr, std::memory_order_release);
        if (parent->paintTarget == image)
            std::atomic_ref<ImageInstance*>(parent->paintTarget).store(nullptr, std::memory_order_release);
        if (held)
            UnlockImage(parent, ImageLockWrite);
    } else if (image->kind == ImageKindDocument && InAList(image)) {
        if (ImageLibBase* base = Base()) {
            ObtainSemaphore(&base->imageListSemaphore);
            Remove(&image->member);
            ReleaseSemaphore(&base->imageListSemaphore);
        }
    }
    ObtainLockExclusive(image->lock);
    if (image->thread) {
        StopImageThread(image->thread);
        image->thread = nullptr;
    }
    FreeImageBuffers(image);
    DisposeObject(image->history);
    DisposeObject(image->redo);
    ReleaseLockExclusive(image->lock);
    ReleaseLockShared(image->lock);
    DeleteSharedLock(image->lock);
    image->lock = nullptr;
    FreeSemaphoreMutex(&image->renderSemaphore);
    DisposeObject(image->header.super);
    FreeInstance(obj);
    return 1;
}

// ---- The image as an object in a window ---------------------------------------

// Input that reaches the image goes to the current tool, as from a view.
KtWord HandleImageInput(ImageInstance* image, KtEvent* event)
{
    ImageLibBase* base = GetImageLibBase();
    KtObject* tool = base ? base->currentTool.load() : nullptr;
    if (!tool)
        return 2;   // not handled, as for any object that takes no input
    ToolEvent toolEvent{image, event};
    return DoMethod(tool, Kt_HandleToolEvent, &toolEvent);
}

// The delegate's layout box: at least one pixel, at most and preferably the
// picture's size.
LayoutBox* ImageBox(ImageInstance* image)
{
    return image->header.super ? KtWordPointer<LayoutBox>(DoMethod(image->header.super, Kt_GetBox)) : nullptr;
}

KtWord AskImageMinMax(ImageInstance* image)
{
    LayoutBox* box = ImageBox(image);
    if (!box)
        return 0;
    const int32_t width = std::max(1, image->width), height = std::max(1, image->height);
    box->minWidth = 1;
    box->minHeight = 1;
    box->maxWidth = width;
    box->maxHeight = height;
    box->width = width;
    box->height = height;
    return 0;
}

KtWord LayoutImage(ImageInstance* image, const KtWord* args)
{
    LayoutBox* box = ImageBox(image);
    if (!box)
        return 0;
    box->left = Arg(args, 0);
    box->top = Arg(args, 1);
    box->width = std::clamp(Arg(args, 2), box->minWidth, std::max(box->minWidth, box->maxWidth));
    box->height = std::clamp(Arg(args, 3), box->minHeight, std::max(box->minHeight, box->maxHeight));
    return 0;
}

KtWord DispatchImage(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ImageInstance* image = ImageFromObject(obj);
    switch (methodID) {
    case Kt_SetImageWidth:
        image->width = Arg(args, 0);
        return 0;
    case Kt_SetImageHeight:
        image->height = Arg(args, 0);
        return 0;
    case Kt_SetImageDepth:
        image->depth = Arg(args, 0);
        return 0;
    case Kt_SetImageKind:
        image->kind = Arg(args, 0);
        return 0;
    case Kt_GetImageSelf:
        return KtWord(image);
    case Kt_SetParentImage:
        image->parent = ArgImage(args, 0);
        return 0;
    case Kt_NewLayer:
        return KtWord(NewLayer(image, Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3)));
    case Kt_InsertLayer:
        return InsertLayer(image, ArgImage(args, 0));
    case Kt_UnlinkLayer:
        return UnlinkLayer(image, ArgImage(args, 0));
    case Kt_SetCurrentLayer:
        return SetCurrentLayer(image, ArgImage(args, 0));
    case Kt_DeleteLayer:
        return DeleteLayer(image, ArgImage(args, 0));
    case Kt_LoadLayerFile:
        return KtWord(LoadLayerFile(image, args ? KtWordPointer<const char>(args[0]) : nullptr));
    case Kt_MoveLayerAfter:
        return MoveLayerAfter(image, ArgImage(args, 0));
    case Kt_MoveLayerToTop: {
        ImageInstance* top = GetLastLayer(image->parent);
        return top && top != image ? MoveLayerAfter(image, top) : 0;
    }
    case Kt_MoveLayerUp: {
        ImageInstance* above = GetNextObject(image);
        return above ? MoveLayerAfter(image, above) : 0;
    }
    case Kt_MoveLayerDown: {
        ImageInstance* below = GetPrevObject(image);
        return below ? MoveLayerAfter(image, GetPrevObject(below)) : 0;
    }
    case Kt_MoveLayerToBottom:
        return GetPrevObject(image) ? MoveLayerAfter(image, nullptr) : 0;
    case Kt_ImageChanged:
        return 0;
    case Kt_NewView:
        return NewView(image);
    case Kt_CloseView:
        return CloseView(image, KtWordObject(args[0]));
    case Kt_ActivateImage:
        DoMethod(obj, Kt_SetActiveImage, image);
        return image->currentView ? DoMethod(image->currentView, Kt_OpenViewWindow) : 0;
    case Kt_CloseCurrentViewWindow:
        return image->currentView ? DoMethod(image->currentView, Kt_CloseViewWindow) : 0;
    case Kt_OpenViewWindow:
    case Kt_CloseViewWindow:
        return args[0] ? DoMethod(KtWordObject(args[0]), methodID) : 0;
    case Kt_PaintLayerChanged:
        return RelayLayerChange(image, args, false);
    case Kt_AlphaLayerChanged:
        return RelayLayerChange(image, args, true);
    case Kt_Start:
        return image->bufferState.load() == ImageBuffersNone
                   ? KtWord(InitImageBuffers(image, image->width, image->height, image->depth, 0))
                   : 0;
    case Kt_Stop:
        // On the document's own thread a direct disposal would wait for itself.
        if (image->thread && OnImageThread(image->thread))
            DisposeObjectAsync(obj);
        else
            DisposeObject(obj);
        return 1;
    case Kt_Select:
    case Kt_Deselect:
    case Kt_SelectAt:
    case Kt_DeselectAt:
        return 0;
    case Kt_HandleIDCMP:
        return HandleImageInput(image, KtWordPointer<KtEvent>(args[0]));
    case Kt_AskMinMax:
        return AskImageMinMax(image);
    case Kt_Layout:
        return LayoutImage(image, args);
    case Kt_DrawObject:
        return image->header.super ? RefreshImageAll(image) : 0;
    case Kt_RefreshRect:
        return RefreshImageRect(image, Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3));
    default: {
        KtWord result = 0;
        if (DispatchImageSettings(image, methodID, args, &result) ||
            DispatchHubMethods(image, methodID, args, &result))
            return result;
        return DoMethodA(image->header.super, methodID, args);
    }
    }
}

} // namespace

ImageLibBase* GetImageLibBase()
{
    KtBase* base = GetKtBase();
    return base ? base->appRecord : nullptr;
}

uint32_t InitImageClass()
{
    if (imageClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "Image";
    spec.idText = "Image 2.0";
    spec.classWord = ImageClassWord;
    spec.superName = "Root";
    spec.construct = ConstructImage;
    spec.destruct = DestructImage;
    spec.dispatch = DispatchImage;
    spec.methods = nullptr;
    spec.instanceSize = sizeof(ImageInstance);
    spec.classNumber = 1;
    return InitClass(&imageClass, spec);
}

void FreeImageClass()
{
    FreeClass(&imageClass);
}

ImageInstance* NewImage(int32_t kind)
{
    return ImageFromObject(NewObject("Image", Kt_SetImageKind, kind, TAG_DONE));
}

void SetImagePorts(ImageInstance* image, MsgPort* port)
{
    if (!image)
        return;
    DoMethod(ImageObject(image), Kt_SetMessagePort, port);
    if (image->kind != ImageKindDocument) {
        Forbid();
        image->port = port;
        Permit();
    }
    for (ImageInstance* layer = GetFirstLayer(image); layer; layer = GetNextObject(layer))
        SetImagePorts(layer, port);
    if (image->alphaChild)
        SetImagePorts(image->alphaChild, port);
}

ImageInstance* DuplicateImage(ImageInstance* source, uint32_t flags)
{
    if (!source)
        return nullptr;
    ImageInstance* copy = NewImage(source->kind);
    if (!copy)
        return nullptr;
    if (!LockImage(source, ImageLockRead)) {
        DisposeObject(ImageObject(copy));
        return nullptr;
    }
    const bool raw = flags & DuplicateImageRaw;
    if (!InitImageBuffers(copy, source->width, source->height, source->depth,
                          raw ? ImageBuffersNoCommitted : 0)) {
        UnlockImage(source, ImageLockRead);
        DisposeObject(ImageObject(copy));
        return nullptr;
    }
    const size_t rowBytes = size_t(source->width);
    if (raw) {
        auto copyRows = [&](PlaneRows to, PlaneRows from) {
            if (to && from)
                for (int32_t y = 0; y < source->height; y++)
                    std::memcpy(to[y], from[y], rowBytes);
        };
        if (source->depth == 8) {
            copyRows(copy->workGrey, source->workGrey);
        } else if (source->depth == 24) {
            bool committed = source->committedR != nullptr;
            copyRows(copy->workR, committed ? source->committedR : source->workR);
            copyRows(copy->workG, committed ? source->committedG : source->workG);
            copyRows(copy->workB, committed ? source->committedB : source->workB);
        }
    } else {
        BlitImage(copy, 0, 0, source, 0, 0, source->width, source->height, 255);
        RestoreFromCommitted(copy, 0, 0, copy->width - 1, copy->height - 1, 0, 0);
    }
    std::memcpy(copy->colour, source->colour, 3);
    std::memcpy(copy->pendingColour, source->pendingColour, 3);
    copy->opacity = source->opacity;
    std::memcpy(copy->levels, source->levels, sizeof copy->levels);
    copy->visible.store(source->visible.load());

    for (ImageInstance* layer = GetFirstLayer(source); layer; layer = GetNextObject(layer)) {
        ImageInstance* layerCopy = DuplicateImage(layer, flags);
        if (!layerCopy)
            continue;
        layerCopy->document = TopDocument(copy);
        layerCopy->layerRect = layer->layerRect;
        LinkLayer(copy, layerCopy);
        DoMethod(ImageObject(copy), Kt_SetCurrentLayer, layerCopy);
        std::memcpy(layerCopy->colour, layer->colour, 3);
        std::memcpy(layerCopy->pendingColour, layer->pendingColour, 3);
        layerCopy->visible.store(layer->visible.load());
        if (!raw && layer->kind == ImageKindPaintLayer) {
            DoMethod(ImageObject(layerCopy), Kt_SetLayerMode, layer->modeName);
            char pending[sizeof layer->pendingModeName];
            PendingModeNameOf(layer, pending, sizeof pending);
            if (pending[0] && std::strcmp(pending, layer->modeName))
                DoMethod(ImageObject(layerCopy), Kt_SetLayerMode, pending);
        }
    }
    if (source->currentLayer) {
        // The same position in the copy's list as in the source's.
        int index = NodeIndex(&source->layers, &source->currentLayer->member);
        if (ExecNode* node = index >= 0 ? GetNthNode(&copy->layers, index) : nullptr)
            DoMethod(ImageObject(copy), Kt_SetCurrentLayer, ImageFromMember(node));
    }
    if (source->kind == ImageKindPaintLayer) {
        copy->layerRect = source->layerRect;
        copy->sourceRect = source->sourceRect;
        copy->alphaRect = source->alphaRect;
        if (copy->firstX && source->firstX) {
            std::memcpy(copy->firstX, source->firstX, sizeof(int32_t) * size_t(source->height));
            std::memcpy(copy->lastX, source->lastX, sizeof(int32_t) * size_t(source->height));
        }
        if (!raw) {
            DoMethod(ImageObject(copy), Kt_SetLayerMode, source->modeName);
            DoMethod(ImageObject(copy), Kt_SetLayerAlphaImage, source->alphaImage);
            DoMethod(ImageObject(copy), Kt_SetLayerSourceImage, source->sourceImage);
        }
    }
    if (source->kind == ImageKindAlphaLayer && source->alphaChild) {
        if (ImageInstance* child = DuplicateImage(source->alphaChild, flags)) {
            child->parent = copy;
            copy->alphaChild = child;
        }
    }
    if (source->kind == ImageKindDocument && !source->parent && !raw) {
        copy->brush = source->brush;
        RenderImage(copy);
    }
    UnlockImage(source, ImageLockRead);
    return copy;
}
