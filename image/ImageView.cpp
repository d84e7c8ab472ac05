#include "image/ImageView.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "host/graphics.h"
#include "host/intuition.h"
#include "image/Image.h"
#include "image/ImageCoordinates.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/ToolEvent.h"
#include "image/ViewRender.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Window.h"

namespace {

// Group protocol the view drives on its VirtualGroup and window.
inline constexpr uint32_t Kt_SetFrameStyle = 0x2012c;
inline constexpr uint32_t Kt_SetScrollX = 0x20208;
inline constexpr uint32_t Kt_GetScrollX = 0x20212;
inline constexpr uint32_t Kt_SetScrollY = 0x2021c;
inline constexpr uint32_t Kt_GetScrollY = 0x20226;
inline constexpr uint32_t Kt_GetGroupWidth = 0x20258;
inline constexpr uint32_t Kt_GetGroupHeight = 0x20262;
inline constexpr uint32_t Kt_Remove = Kt_RemoveMember;

KtClass imageViewClass;

inline constexpr uint32_t Kt_GetMediaSmearMode = 0x00110186;
inline constexpr uint32_t Kt_SetProgressCurrent = 0x48000a;
inline constexpr uint32_t Kt_SetProgressTotal = 0x48001e;
inline constexpr uint32_t Kt_CloseView = 0x10030c;

ImageViewInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<ImageViewInstance*>(obj);
}

int32_t Arg(const KtWord* args, int i)
{
    return int32_t(intptr_t(args[i]));
}

ImageInstance* ViewImage(ImageViewInstance* view)
{
    return ImageViewImage(view);
}

void SetViewImageField(ImageViewInstance* view, ImageInstance* image)
{
    std::atomic_ref<ImageInstance*>(view->image).store(image);
}

LayoutBox* ViewBox(ImageViewInstance* view)
{
    if (view->box)
        return view->box;
    KtObject* root = RootPart(&view->header);
    return root ? root->box : nullptr;
}

KtObject* Hub()
{
    ImageLibBase* base = GetImageLibBase();
    return base ? base->globalImage : nullptr;
}

void DropImageNotify(ImageViewInstance* view)
{
    RemoveNotify(view->imageNotify);
    view->imageNotify = nullptr;
}

void DropProgressNotifies(ImageViewInstance* view)
{
    for (NotifyRecord*& record : view->progressNotify) {
        RemoveNotify(record);
        record = nullptr;
    }
}

// The VirtualGroup's scroll offsets and inner size, read back before drawing.
void ReadScroller(ImageViewInstance* view)
{
    if (!view->virtualGroup)
        return;
    view->scrollX = int32_t(intptr_t(DoMethod(view->virtualGroup, Kt_GetScrollX)));
    view->scrollY = int32_t(intptr_t(DoMethod(view->virtualGroup, Kt_GetScrollY)));
    view->visibleWidth = int32_t(intptr_t(DoMethod(view->virtualGroup, Kt_GetGroupWidth)));
    view->visibleHeight = int32_t(intptr_t(DoMethod(view->virtualGroup, Kt_GetGroupHeight)));
}

bool GeometryOfView(KtObject* view, ViewGeometry* out)
{
    ViewArea area;
    ImageViewInstance* instance = ImageViewFromObject(view);
    if (!instance || !GetImageViewArea(view, &area))
        return false;
    ImageInstance* image = ViewImage(instance);
    *out = {area.originX, area.originY, area.displayedWidth, area.displayedHeight, image->width,
            image->height};
    return true;
}

KtWord ScaleView(ImageViewInstance* view, int64_t percent)
{
    SetImageViewSize(&view->header, int64_t(view->displayedWidth) * percent / 100,
                     int64_t(view->displayedHeight) * percent / 100);
    if (view->window && view->window->box) {
        LayoutBox* box = view->window->box;
        DoMethod(view->window, Kt_AskMinMax);
        DoMethod(view->window, Kt_Layout, box->left, box->top, box->width, box->height);
        if (view->virtualGroup)
            DoMethod(view->virtualGroup, Kt_SetFrameStyle, 1);
        DoMethod(view->window, Kt_DrawObject);
        if (view->virtualGroup)
            DoMethod(view->virtualGroup, Kt_SetFrameStyle, 0x81);
    }
    return 1;
}

KtWord SetViewZoom(ImageViewInstance* view, uint32_t percent)
{
    ImageInstance* image = ViewImage(view);
    if (!image)
        return 0;
    SetImageViewSize(&view->header, (uint64_t(percent) * uint32_t(image->width) + 99) / 100,
                     uint64_t(percent) * uint32_t(image->height) / 100);
    return ScaleView(view, 100);
}

uint32_t ViewZoom(ImageViewInstance* view)
{
    ImageInstance* image = ViewImage(view);
    if (!image || view->displayedWidth == 0 || image->width == 0)
        return 100;
    return uint32_t(uint64_t(uint32_t(view->displayedWidth)) * 100 / uint32_t(image->width));
}

KtWord ImageChanged(ImageViewInstance* view, const KtWord* args)
{
    const uint32_t reason = uint32_t(args[0]);
    ImageInstance* image = ViewImage(view);
    if (reason == ImageChangedDisposed) {
        // The document is going: never reach it again.
        DropImageNotify(view);
        DropProgressNotifies(view);
        SetViewImageField(view, nullptr);
        return 0;
    }
    if (!image)
        return 0;
    ImageLibBase* base = GetImageLibBase();
    switch (reason) {
    case ImageChangedRect:
    case ImageChangedWhole:
        if (view->window || (base && base->iconRedraw.load()))
            RefreshView(&view->header, Arg(args, 2), Arg(args, 3), Arg(args, 4), Arg(args, 5));
        return 0;
    case ImageChangedSize:
        if (!view->window) {
            ScaleView(view, 100);
            DoMethod(&view->header, Kt_DrawObject);
        } else {
            DoMethod(&view->header, Kt_FitViewToScreen);
        }
        return 0;
    default:
        return 0;
    }
}

KtWord HandleInput(ImageViewInstance* view, KtEvent* event)
{
    ImageInstance* image = ViewImage(view);
    if (!image || !event)
        return 0;
    if (!LockImage(image, ImageLockRead))
        return 0;
    ImageLibBase* base = GetImageLibBase();
    KtObject* tool = base ? base->currentTool.load() : nullptr;
    LayoutBox* box = ViewBox(view);
    const int32_t x = event->MouseX, y = event->MouseY;

    if (view->window && tool) {
        const bool inside = box && x >= box->left && y >= box->top && x < box->left + box->width &&
                            y < box->top + box->height;
        int32_t shape = inside ? int32_t(DoMethod(tool, Kt_GetToolKind)) : 0;
        if (shape != view->pointerShape) {
            view->pointerShape = shape;
            DoMethod(view->window, Kt_SetPointerShape, shape);
        }
    }
    switch (event->Class) {
    case IDCMP_MOUSEMOVE:
        if (KtObject* hub = Hub())
            FireNotify(hub, Kt_ShowPointerPosition, ViewToImageXInView(&view->header, x),
                       ViewToImageYInView(&view->header, y));
        break;
    case IDCMP_ACTIVEWINDOW:
        image->currentView = &view->header;
        DoMethod(ImageObject(image), Kt_SetActiveImage, image);
        [[fallthrough]];
    case IDCMP_MOUSEBUTTONS:
        if (event->Code == SELECTDOWN && image->currentLayer && image->brush &&
            DoMethod(image->brush, Kt_GetMediaSmearMode) && image->directPaint.load() == 0) {
            ImageInstance* layer = image->currentLayer;
            if (!(layer->kind == ImageKindAlphaLayer && layer->directPaint.load() != 0))
                DoMethod(ImageObject(image), Kt_FixLayer, 0);
        }
        break;
    default:
        break;
    }

    ToolEvent toolEvent{image, event};
    KtWord consumed = tool ? DoMethod(tool, Kt_HandleToolEvent, &toolEvent) : 0;
    if (consumed != 1) {
        if (event->Class == IDCMP_RAWKEY && view->virtualGroup) {
            switch (event->Code) {
            case CURSORUP:
                DoMethod(view->virtualGroup, Kt_SetScrollY, view->scrollY - 10);
                break;
            case CURSORDOWN:
                DoMethod(view->virtualGroup, Kt_SetScrollY, view->scrollY + 10);
                break;
            case CURSORRIGHT:
                DoMethod(view->virtualGroup, Kt_SetScrollX, view->scrollX + 10);
                break;
            case CURSORLEFT:
                DoMethod(view->virtualGroup, Kt_SetScrollX, view->scrollX - 10);
                break;
            default:
                break;
            }
            ReadScroller(view);
        } else if (event->Class == IDCMP_VANILLAKEY) {
            if (event->Code == '<')
                DoMethod(&view->header, Kt_ZoomViewOut);
            else if (event->Code == '>')
                DoMethod(&view->header, Kt_ZoomViewIn);
        }
    }
    if (event->Class == IDCMP_MOUSEBUTTONS && (event->Code == SELECTUP || event->Code == MENUUP)) {
        if (KtObject* hub = Hub())
            FireNotify(hub, Kt_RedrawThumbnails, image);
    }
    UnlockImage(image, ImageLockRead);
    return 1;
}

KtWord ZoomStep(ImageViewInstance* view, bool in)
{
    ImageInstance* image = ViewImage(view);
    ImageViewInstance* current =
        image && image->currentView ? ImageViewFromObject(image->currentView) : nullptr;
    int32_t zoom = int32_t(ViewZoom(current ? current : view));
    int32_t next = in ? NextZoomIn(zoom) : NextZoomOut(zoom);
    DoMethod(&view->header, Kt_SetViewZoom, next);
    return KtWord(next);
}

KtObject* ConstructImageView(KtClass* cls, KtWord)
{
    ImageViewInstance* view = Instance(NewInstance(cls));
    if (!view)
        return nullptr;
    view->header.super = NewObject("Root", TAG_DONE);
    if (!view->header.super) {
        FreeInstance(&view->header);
        return nullptr;
    }
    view->memberOwner = &view->header;
    return &view->header;
}

KtWord DestructImageView(KtObject* obj)
{
    ImageViewInstance* view = Instance(obj);
    DropImageNotify(view);
    DropProgressNotifies(view);
    ImageInstance* image = ViewImage(view);
    bool disposeImage = false;
    if (image && IsLiveObject(ImageObject(image))) {
        if (image->currentView == obj)
            image->currentView = nullptr;
        if (view->member.Succ && view->member.Pred)
            Remove(&view->member);
        disposeImage = view->disposeImage && IsListEmpty(&image->views);
    }
    if (view->window) {
        if (ImageLibBase* base = GetImageLibBase(); base && base->screen)
            DoMethod(base->screen, Kt_Remove, view->window);
        DoMethod(view->window, Kt_CloseWindow);
        if (view->virtualGroup)
            DoMethod(view->virtualGroup, Kt_Remove, obj);
        DisposeObject(view->window);
        view->window = nullptr;
    }
    if (disposeImage)
        DisposeObject(ImageObject(image));
    DisposeObject(view->header.super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchImageView(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ImageViewInstance* view = Instance(obj);
    switch (methodID) {
    case Kt_SetViewImage: {
        DropImageNotify(view);
        ImageInstance* image = KtWordPointer<ImageInstance>(args[0]);
        SetViewImageField(view, image);
        if (image) {
            view->imageNotify = AddNotify(ImageObject(image), Kt_ImageChanged, Kt_EveryTime, obj, 7,
                                          Kt_ImageChanged, Kt_TriggerArg, Kt_TriggerArg,
                                          Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg);
            SetImageViewSize(obj, image->width, image->height);
        }
        return 1;
    }
    case Kt_SetViewZoom:
        return SetViewZoom(view, uint32_t(args[0]));
    case Kt_GetViewZoom:
        return ViewZoom(view);
    case Kt_ScaleView:
        return ScaleView(view, int64_t(uint32_t(args[0])));
    case Kt_ZoomViewIn:
        return ZoomStep(view, true);
    case Kt_ZoomViewOut:
        return ZoomStep(view, false);
    case Kt_FitViewToScreen:
    case Kt_GetFitZoom:
        return 100;
    case Kt_CloseViewWindow:
        if (view->window)
            DoMethod(view->window, Kt_CloseWindow);
        view->windowOpen = 0;
        return 1;
    case Kt_ImageChanged:
        return ImageChanged(view, args);
    case Kt_HandleIDCMP:
        if (!view->window)
            return 0;
        return HandleInput(view, KtWordPointer<KtEvent>(args[0]));
    case Kt_ProgressBegin:
        if (view->progressBar)
            DoMethod(view->progressBar, Kt_SetProgressCurrent, 0);
        return 0;
    case Kt_ProgressUpdate:
        if (view->progressBar) {
            DoMethod(view->progressBar, Kt_SetProgressTotal, args[1]);
            DoMethod(view->progressBar, Kt_SetProgressCurrent, args[0]);
        }
        if (view->progressLabel && args[2])
            DoMethod(view->progressLabel, Kt_SetLabel, args[2]);
        return 0;
    case Kt_ProgressEnd:
        if (view->progressBar) {
            DoMethod(view->progressBar, Kt_SetProgressTotal, 100);
            DoMethod(view->progressBar, Kt_SetProgressCurrent, 100);
        }
        return 0;
    case Kt_DrawObject: {
        ImageInstance* image = ViewImage(view);
        if (!image)
            return 0;
        ReadScroller(view);
        return RefreshView(obj, 0, 0, image->width - 1, image->height - 1);
    }
    case Kt_RefreshRect:
        return RefreshView(obj, Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3));
    case Kt_AskMinMax: {
        DoMethodA(view->header.super, methodID, args);
        LayoutBox* box = ViewBox(view);
        view->box = box;
        if (box) {
            box->minWidth = 1;
            box->minHeight = 1;
            box->maxWidth = view->displayedWidth;
            box->maxHeight = view->displayedHeight;
        }
        return 0;
    }
    case Kt_Layout: {
        LayoutBox* box = ViewBox(view);
        if (!box)
            return 0;
        view->box = box;
        box->left = Arg(args, 0);
        box->top = Arg(args, 1);
        box->width = std::clamp(Arg(args, 2), box->minWidth, std::max(box->minWidth, box->maxWidth));
        box->height =
            std::clamp(Arg(args, 3), box->minHeight, std::max(box->minHeight, box->maxHeight));
        std::atomic_ref<bool>(view->hasOrigin).store(true);
        return 0;
    }
    case Kt_Start:
        return 0;
    case Kt_Stop:
        return 1;
    default:
        return DoMethodA(view->header.super, methodID, args);
    }
}

} // namespace

ImageInstance* ImageViewImage(ImageViewInstance* view)
{
    return view ? std::atomic_ref<ImageInstance*>(view->image).load() : nullptr;
}

ImageViewInstance* ImageViewFromObject(KtObject* view)
{
    if (!view || view->cls != &imageViewClass || !IsLiveObject(view))
        return nullptr;
    return Instance(view);
}

bool GetImageViewArea(KtObject* view, ViewArea* out)
{
    ImageViewInstance* instance = ImageViewFromObject(view);
    if (!instance || !ViewImage(instance) || !std::atomic_ref<bool>(instance->hasOrigin).load())
        return false;
    LayoutBox* box = ViewBox(instance);
    if (!box)
        return false;
    ViewArea area{};
    area.originX = box->left;
    area.originY = box->top;
    area.scrollX = instance->scrollX;
    area.scrollY = instance->scrollY;
    area.visibleWidth = instance->visibleWidth;
    area.visibleHeight = instance->visibleHeight;
    area.displayedWidth = instance->displayedWidth;
    area.displayedHeight = instance->displayedHeight;
    if (box->clipRegion && box->clipRegion->FirstRect) {
        const Rectangle& clip = box->clipRegion->bounds;
        area.hasClip = true;
        area.clipX1 = clip.MinX;
        area.clipY1 = clip.MinY;
        area.clipX2 = clip.MaxX;
        area.clipY2 = clip.MaxY;
    }
    *out = area;
    return true;
}

KtWord SetImageViewSize(KtObject* obj, int64_t width, int64_t height)
{
    ImageViewInstance* view = ImageViewFromObject(obj);
    ImageInstance* image = view ? ViewImage(view) : nullptr;
    if (!image || image->bufferState.load() != ImageBuffersBuilt || image->width <= 0 ||
        image->height <= 0)
        return 0;
    view->displayedWidth =
        int32_t(std::clamp<int64_t>(width, 1, int64_t(image->width) * MaxViewMagnification));
    view->displayedHeight =
        int32_t(std::clamp<int64_t>(height, 1, int64_t(image->height) * MaxViewMagnification));
    if (LayoutBox* box = ViewBox(view)) {
        box->maxWidth = box->width = view->displayedWidth;
        box->maxHeight = box->height = view->displayedHeight;
    }
    view->visibleWidth = view->displayedWidth;
    view->visibleHeight = view->displayedHeight;
    if (view->window) {
        if (KtObject* hub = Hub())
            FireNotify(hub, Kt_SetViewZoom, ViewZoom(view));
    }
    return 0;
}

int32_t NextZoomIn(int32_t zoom)
{
    if (zoom <= 30)
        return (zoom / 5 + 1) * 5;
    if (zoom < 100)
        return (zoom / 10 + 1) * 10;
    if (zoom == 100)
        return 150;
    return (zoom / 50 + 1) * 50;
}

int32_t NextZoomOut(int32_t zoom)
{
    if (zoom <= 30)
        return std::max(5, (zoom / 5 - 1) * 5);
    if (zoom < 100)
        return (zoom / 10 - 1) * 10;
    if (zoom == 100)
        return 90;
    return (zoom / 50 - 1) * 50;
}

uint32_t InitImageViewClass()
{
    if (imageViewClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "ImageView";
    spec.idText = "ImageView 2.0";
    spec.classWord = ImageViewClassWord;
    spec.superName = "Root";
    spec.construct = ConstructImageView;
    spec.destruct = DestructImageView;
    spec.dispatch = DispatchImageView;
    spec.instanceSize = sizeof(ImageViewInstance);
    spec.classNumber = 0x44;
    uint32_t ok = InitClass(&imageViewClass, spec);
    if (ok)
        SetViewGeometryFunction(GeometryOfView);
    return ok;
}

void FreeImageViewClass()
{
    SetViewGeometryFunction(nullptr);
    FreeClass(&imageViewClass);
}
