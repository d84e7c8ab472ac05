#include "image/ImageView.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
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
#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ProgressBar.h"
#include "kt/widgets/Screen.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/VirtualGroup.h"
#include "kt/widgets/Window.h"

namespace {


KtClass imageViewClass;

inline constexpr uint32_t Kt_GetMediaSmearMode = 0x00110186;

void SetTitle(ImageViewInstance* view);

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

LayoutBox* WindowBox(ImageViewInstance* view)
{
    return view->window ? KtWordPointer<LayoutBox>(DoMethod(view->window, Kt_GetBox)) : nullptr;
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
    const ImageSize size = LoadImageSize(ViewImage(instance));
    *out = {area.originX, area.originY, area.displayedWidth, area.displayedHeight, size.width,
            size.height};
    return true;
}

// Relayouts of the view's window from a thread other than the window's
// own run under the window's render semaphore, as all its drawing does.
// The window's own semaphore comes first, as the window thread takes them
// while it opens, so that moving or sizing the window under the hold
// cannot wait for that thread.
struct WindowDrawingHold {
    KtObject* window;
    RenderInfo* info;
};

WindowDrawingHold HoldWindowDrawing(ImageViewInstance* view)
{
    WindowDrawingHold hold{view->window, nullptr};
    if (!hold.window)
        return hold;
    DoMethod(hold.window, Kt_Lock);
    hold.info = ObtainRenderInfo(hold.window);
    if (hold.info)
        ObtainSemaphore(&hold.info->renderSemaphore);
    return hold;
}

void ReleaseWindowDrawing(const WindowDrawingHold& hold)
{
    if (hold.info)
        ReleaseSemaphore(&hold.info->renderSemaphore);
    if (hold.window)
        DoMethod(hold.window, Kt_Unlock);
}

// The same semaphore, held by the window's own thread around what it
// changes or reads of the view's geometry outside a draw; NULL without a
// window to draw into.
RenderInfo* HoldOwnDrawing(ImageViewInstance* view)
{
    RenderInfo* info = ObtainRenderInfo(&view->header);
    if (!info)
        return nullptr;
    ObtainSemaphore(&info->renderSemaphore);
    if (!info->window) {
        ReleaseSemaphore(&info->renderSemaphore);
        return nullptr;
    }
    return info;
}

void ReleaseOwnDrawing(RenderInfo* info)
{
    ReleaseSemaphore(&info->renderSemaphore);
}

void AnnounceViewZoom(ImageViewInstance* view);

// Scales the view without telling the panels (the caller does, once it
// holds no drawing).
KtWord ScaleViewQuiet(ImageViewInstance* view, int64_t percent)
{
    // The window's thread reads the view's size while it draws: change it
    // only while that drawing waits.
    // A view inside another window (an icon's) waits for that window's.
    const WindowDrawingHold sizing = HoldWindowDrawing(view);
    RenderInfo* inside = sizing.window ? nullptr : HoldOwnDrawing(view);
    SetImageViewSize(&view->header, int64_t(view->displayedWidth) * percent / 100,
                     int64_t(view->displayedHeight) * percent / 100);
    if (inside)
        ReleaseOwnDrawing(inside);
    KtObject* group = view->virtualGroup;
    LayoutBox* box = group ? KtWordPointer<LayoutBox>(DoMethod(group, Kt_GetBox)) : nullptr;
    if (box && WindowBox(view)) {
        // The window keeps its size and the VirtualGroup its box; it
        // scrolls what no longer fits. Drawing from this thread waits for
        // the window's own drawing.
        const WindowDrawingHold held = HoldWindowDrawing(view);
        const LayoutBox kept = *box;
        DoMethod(group, Kt_AskMinMax);
        DoMethod(group, Kt_Layout, kept.left, kept.top, kept.width, kept.height);
        DoMethod(group, Kt_SetFrameStyle, 1);
        DoMethod(group, Kt_DrawObject);
        DoMethod(group, Kt_SetFrameStyle, 0x81);
        ReleaseWindowDrawing(held);
    }
    ReleaseWindowDrawing(sizing);
    return 1;
}

KtWord ScaleView(ImageViewInstance* view, int64_t percent)
{
    const KtWord scaled = ScaleViewQuiet(view, percent);
    AnnounceViewZoom(view);
    return scaled;
}

KtWord SetViewZoom(ImageViewInstance* view, uint32_t percent)
{
    ImageInstance* image = ViewImage(view);
    if (!image)
        return 0;
    const ImageSize size = LoadImageSize(image);
    const WindowDrawingHold sizing = HoldWindowDrawing(view);
    SetImageViewSize(&view->header, (uint64_t(percent) * uint32_t(size.width) + 99) / 100,
                     uint64_t(percent) * uint32_t(size.height) / 100);
    const KtWord scaled = ScaleViewQuiet(view, 100);
    ReleaseWindowDrawing(sizing);
    AnnounceViewZoom(view);
    return scaled;
}

uint32_t ViewZoom(ImageViewInstance* view)
{
    ImageInstance* image = ViewImage(view);
    const int32_t width = image ? LoadImageSize(image).width : 0;
    if (view->displayedWidth == 0 || width == 0)
        return 100;
    return uint32_t(uint64_t(uint32_t(view->displayedWidth)) * 100 / uint32_t(width));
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
            SetTitle(view);
            DoMethod(&view->header, Kt_FitViewToScreen);
        }
        return 0;
    case ImageChangedSaved:
        if (view->window)
            SetTitle(view);
        return 0;
    default:
        return 0;
    }
}

// Whether the document's brush smears over a layer painted apart from the
// picture (not straight into it), which a smear must find fixed; read under
// a shared hold of the document.
bool SmearWantsFix(ImageInstance* image)
{
    if (!LockImage(image, ImageLockRead))
        return false;
    ImageInstance* layer = image->currentLayer;
    const bool wanted = layer && image->brush && DoMethod(image->brush, Kt_GetMediaSmearMode) &&
                        image->directPaint.load() == 0 &&
                        !(layer->kind == ImageKindAlphaLayer && layer->directPaint.load() != 0);
    UnlockImage(image, ImageLockRead);
    return wanted;
}

KtWord HandleInput(ImageViewInstance* view, KtEvent* event)
{
    ImageInstance* image = ViewImage(view);
    if (!image || !event)
        return 0;
    // An activation, or a click (without a window manager a click gives no
    // focus), makes this the document the tool bar works on, before the tool
    // paints into it. That takes the image list's semaphore, which comes
    // before the document's lock: it is done before the lock is taken, under
    // a hold only long enough to know the document still lives.
    if (event->Class == IDCMP_ACTIVEWINDOW ||
        (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN && view->window)) {
        if (!LockImage(image, ImageLockRead))
            return 0;
        std::atomic_ref<KtObject*>(image->currentView).store(&view->header);
        UnlockImage(image, ImageLockRead);
        DoMethod(ImageObject(image), Kt_SetActiveImage, image);
    }
    // A press that starts a smear fixes the layer first, so that the smear
    // reads what was painted. The Fix writes the document under its write
    // lock: it is sent before this handler takes its shared hold, with
    // nothing held, as every writer takes that lock.
    if ((event->Class == IDCMP_ACTIVEWINDOW || event->Class == IDCMP_MOUSEBUTTONS) &&
        event->Code == SELECTDOWN && SmearWantsFix(image))
        DoMethod(ImageObject(image), Kt_FixLayer, 0);
    if (!LockImage(image, ImageLockRead))
        return 0;
    ImageLibBase* base = GetImageLibBase();
    KtObject* tool = base ? base->currentTool.load() : nullptr;
    const int32_t x = event->MouseX, y = event->MouseY;

    if (view->window && tool) {
        // The box is read under the window's drawing, which every relayout
        // holds; the shape is set after it, since setting it takes the
        // window's own semaphore, which comes first.
        bool inside = false;
        if (RenderInfo* drawing = HoldOwnDrawing(view)) {
            const LayoutBox* box = ViewBox(view);
            inside = box && x >= box->left && y >= box->top && x < box->left + box->width &&
                     y < box->top + box->height;
            ReleaseOwnDrawing(drawing);
        }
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
    default:
        break;
    }

    ToolEvent toolEvent{image, event};
    KtWord consumed = tool ? DoMethod(tool, Kt_HandleToolEvent, &toolEvent) : 0;
    if (consumed != 1) {
        // Scrolling changes what the window draws: under its drawing, as
        // every other thread scrolls it.
        RenderInfo* drawing = event->Class == IDCMP_RAWKEY && view->virtualGroup ? HoldOwnDrawing(view) : nullptr;
        if (drawing) {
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
            ReleaseOwnDrawing(drawing);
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


// ---- The view's window ----------------------------------------------------------

inline constexpr uint32_t Kt_GetSmartRefreshPrefs = 0x3e80018;
inline constexpr uint32_t ProgressLabelString = 322;
inline constexpr uint32_t NoSmartRefreshFlag = 0x40;

int32_t WindowWord(KtObject* window, uint32_t methodID)
{
    return window ? int32_t(intptr_t(DoMethod(window, methodID))) : 0;
}

HostScreen* ViewScreen()
{
    ImageLibBase* base = GetImageLibBase();
    if (base && base->screen)
        if (auto* screen = KtWordPointer<HostScreen>(DoMethod(base->screen, Kt_GetHostScreen)))
            return screen;
    return DefaultScreen;
}

// The free area's corner: right of the first panel window, below the main
// window; 0 for a window that is not there.
void FreeAreaCorner(int32_t* x0, int32_t* y0)
{
    ImageLibBase* base = GetImageLibBase();
    KtObject* panel = base ? base->firstPanelWindow : nullptr;
    KtObject* main = base ? base->mainWindow : nullptr;
    *x0 = panel ? WindowWord(panel, Kt_GetWindowX) + WindowWord(panel, Kt_GetWindowW) : 0;
    *y0 = main ? WindowWord(main, Kt_GetWindowY) + WindowWord(main, Kt_GetWindowH) : 0;
}

void SetTitle(ImageViewInstance* view)
{
    ImageInstance* image = ViewImage(view);
    if (!image || !view->window)
        return;
    // The path is cut to fit rather than overrunning the title.
    const ImageSize size = LoadImageSize(image);
    std::snprintf(view->title, sizeof view->title, "%.200s - %ldx%ldx%ldbit", image->path,
                  long(size.width), long(size.height), long(image->depth));
    DoMethod(view->window, Kt_SetWindowTitle, view->title);
}

KtWord FitToScreen(ImageViewInstance* view, bool apply)
{
    ImageInstance* image = ViewImage(view);
    HostScreen* screen = ViewScreen();
    ImageLibBase* base = GetImageLibBase();
    if (!image || !screen || LoadImageSize(image).width <= 0 || LoadImageSize(image).height <= 0)
        return 100;
    // Reading sizes needs no write hold; a read hold keeps the image from
    // being resized meanwhile.
    if (!LockImage(image, ImageLockRead))
        return 100;
    RenderInfo* info = base && base->mainWindow ? ObtainRenderInfo(base->mainWindow) : nullptr;
    const int32_t frameWidth = info ? int32_t(info->frameWidth) : 2;
    const int32_t frameHeight = info ? int32_t(info->frameHeight) : 2;
    int32_t x0, y0;
    FreeAreaCorner(&x0, &y0);
    const int32_t overheadWidth =
        2 * frameWidth + 15 + int32_t(WindowBorders[0]) + int32_t(WindowBorders[1]);
    const int32_t overheadHeight =
        2 * frameHeight + 15 + int32_t(WindowBorders[2]) + int32_t(WindowBorders[3]);
    FitResult fit = FitViewSize(screen->Width, screen->Height, x0, y0, overheadWidth,
                                overheadHeight, image->width, image->height);
    UnlockImage(image, ImageLockRead);
    if (!apply)
        return KtWord(fit.zoom);
    SetImageViewSize(&view->header, fit.width, fit.height);
    AnnounceViewZoom(view);
    if (LayoutBox* box = WindowBox(view)) {
        DoMethod(view->window, Kt_AskMinMax);
        const int32_t width = fit.width + overheadWidth, height = fit.height + overheadHeight;
        auto place = [](int32_t current, int32_t screenSize, int32_t size, int32_t corner) {
            const int32_t room = screenSize - size;
            if (room > corner)
                return std::min(current, room);
            return current < corner ? current : corner;
        };
        const int32_t x = place(WindowWord(view->window, Kt_GetWindowX), screen->Width, width, x0);
        const int32_t y = place(WindowWord(view->window, Kt_GetWindowY), screen->Height, height, y0);
        DoMethod(view->window, Kt_Layout, box->left, box->top, box->width, box->height);
        DoMethod(view->window, Kt_MoveSizeWindow, x, y, width, height);
    }
    return KtWord(fit.zoom);
}

// The progress row under the scroll bars: " ", the catalogue's label, ":"
// (the label the progress notices change) and a small bar.
void BuildProgressRow(ImageViewInstance* view)
{
    KtObject* row = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetWeight, 0, TAG_DONE);
    if (!row)
        return;
    const char* text = CatalogueString(ProgressLabelString);
    KtObject* texts[] = {NewObject("Text", Kt_SetLabel, " ", TAG_DONE),
                         NewObject("Text", Kt_SetLabel, text ? text : "", TAG_DONE),
                         NewObject("Text", Kt_SetLabel, ":", TAG_DONE)};
    for (KtObject* t : texts)
        if (t && !DoMethod(row, Kt_AddTail, t))
            DisposeObject(t);
    KtObject* bar = NewObject("ProgressBar", Kt_SetProgressTotal, 50, Kt_SetProgressCurrent, 50, TAG_DONE);
    if (bar) {
        DoMethod(bar, Kt_SetFixedWidth, 100);
        DoMethod(bar, Kt_RemoveProgressLabel);
        if (!DoMethod(row, Kt_AddTail, bar)) {
            DisposeObject(bar);
            bar = nullptr;
        }
    }
    view->progressRow = row;
    view->progressBar = bar;
    view->progressLabel = texts[2];
    ImageInstance* image = ViewImage(view);
    KtObject* self = &view->header;
    if (image) {
        view->progressNotify[0] = AddNotify(ImageObject(image), Kt_ProgressBegin, Kt_EveryTime, self, 2,
                                            Kt_ProgressBegin, Kt_TriggerArg);
        view->progressNotify[1] = AddNotify(ImageObject(image), Kt_ProgressUpdate, Kt_EveryTime, self, 4,
                                            Kt_ProgressUpdate, Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg);
        view->progressNotify[2] =
            AddNotify(ImageObject(image), Kt_ProgressEnd, Kt_EveryTime, self, 1, Kt_ProgressEnd);
    }
}

KtWord OpenViewWindow(ImageViewInstance* view)
{
    ImageInstance* image = ViewImage(view);
    ImageLibBase* base = GetImageLibBase();
    if (!image)
        return 0;
    if (view->window) {
        KtObject* current = image->currentView;
        RenderInfo* info = current ? LockRender(current) : nullptr;
        if (info) {
            HostWindow* host = info->window;
            UnlockRender(current);
            WindowToFront(host);
            ActivateWindow(host);
            return 1;
        }
        view->windowOpen = 1;
        DoMethod(view->window, Kt_OpenWindow);
        return 1;
    }
    BuildProgressRow(view);
    KtObject* group = NewObject("VirtualGroup", TAG_DONE);
    KtObject* window = group ? NewObject("Window", TAG_DONE) : nullptr;
    if (!window || !DoMethod(window, Kt_AddTail, group)) {
        DisposeObject(window);
        DisposeObject(group);
        DisposeObject(view->progressRow);
        view->progressRow = view->progressBar = view->progressLabel = nullptr;
        DropProgressNotifies(view);
        return 0;
    }
    if (view->progressRow)
        DoMethod(group, Kt_SetScrollerRowObject, view->progressRow);
    // A preference of the preferences object (none: off).
    if (!(base && base->prefs && DoMethod(base->prefs, Kt_GetSmartRefreshPrefs)))
        DoMethod(window, Kt_SetWindowFlags, NoSmartRefreshFlag);
    if (base && base->screen)
        DoMethod(base->screen, Kt_AddTail, window);
    // Published for threads that wait for a new document's view to open.
    std::atomic_ref<KtObject*>(view->window).store(window, std::memory_order_release);
    view->virtualGroup = view->group = group;
    if (!view->usesDisplay) {
        UseDisplayBuffers();
        view->usesDisplay = 1;
    }
    SetTitle(view);
    DoMethod(group, Kt_AddTail, &view->header);
    AddNotify(window, Kt_CloseWindow, Kt_EveryTime, ImageObject(image), 2, Kt_CloseView, &view->header);
    int32_t x0, y0;
    FreeAreaCorner(&x0, &y0);
    KtObject* panel = base ? base->firstPanelWindow : nullptr;
    if (panel && WindowWord(panel, Kt_GetWindowX) > 300)
        x0 = 0;
    DoMethod(window, Kt_SetWindowX, x0);
    DoMethod(window, Kt_SetWindowY, y0);
    DoMethod(window, Kt_AskMinMax);
    std::atomic_ref<KtObject*>(image->currentView).store(&view->header);
    DoMethod(&view->header, Kt_FitViewToScreen);
    DoMethod(window, Kt_Start);
    view->windowOpen = 1;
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
    // Out of the view list and no longer the current view under the
    // document's write lock: every walk of the list and every refresh of
    // the current view holds the document shared. Nothing of the view's
    // window is held yet (its drawing comes after the document's lock),
    // also when the view goes on its window's own thread. A dying document
    // refuses the lock: it has taken its views out of the list already.
    const bool held = image && LockImage(image, ImageLockWrite);
    if (held || (image && IsLiveObject(ImageObject(image)))) {
        if (image->currentView == obj)
            std::atomic_ref<KtObject*>(image->currentView).store(nullptr);
        if (view->member.Succ && view->member.Pred)
            Remove(&view->member);
        disposeImage = view->disposeImage && IsListEmpty(&image->views);
    }
    if (held)
        UnlockImage(image, ImageLockWrite);
    if (view->window) {
        if (ImageLibBase* base = GetImageLibBase(); base && base->screen)
            DoMethod(base->screen, Kt_Remove, view->window);
        // Out of the window's tree before the window closes: its thread
        // hands every member its render info on the way, and this view is
        // going. The layout is held, nothing is laid out around the gap.
        if (view->virtualGroup) {
            DoMethod(view->virtualGroup, Kt_HoldLayout);
            DoMethod(view->virtualGroup, Kt_Remove, obj);
        }
        DoMethod(view->window, Kt_CloseWindow);
        DisposeObject(view->window);
        view->window = nullptr;
    }
    // Its window has gone: the last view frees the display buffers.
    if (view->usesDisplay)
        DropDisplayBuffers();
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
            const ImageSize size = LoadImageSize(image);
            SetImageViewSize(obj, size.width, size.height);
            AnnounceViewZoom(view);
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
        return FitToScreen(view, true);
    case Kt_GetFitZoom:
        return FitToScreen(view, false);
    case Kt_OpenViewWindow:
        return OpenViewWindow(view);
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
        const ImageSize size = LoadImageSize(image);
        return RefreshView(obj, 0, 0, size.width - 1, size.height - 1);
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
            box->maxWidth = box->width = view->displayedWidth;
            box->maxHeight = box->height = view->displayedHeight;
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

KtObject* ImageViewOfMember(ExecNode* member)
{
    return reinterpret_cast<ImageViewInstance*>(reinterpret_cast<char*>(member) -
                                               offsetof(ImageViewInstance, member))
        ->memberOwner;
}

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
    if (!image || image->bufferState.load() != ImageBuffersBuilt)
        return 0;
    const ImageSize size = LoadImageSize(image);
    if (size.width <= 0 || size.height <= 0)
        return 0;
    view->displayedWidth =
        int32_t(std::clamp<int64_t>(width, 1, int64_t(size.width) * MaxViewMagnification));
    view->displayedHeight =
        int32_t(std::clamp<int64_t>(height, 1, int64_t(size.height) * MaxViewMagnification));
    if (LayoutBox* box = ViewBox(view)) {
        box->maxWidth = box->width = view->displayedWidth;
        box->maxHeight = box->height = view->displayedHeight;
    }
    view->visibleWidth = view->displayedWidth;
    view->visibleHeight = view->displayedHeight;
    return 0;
}

namespace {

// Tells the panels the view's new zoom. Called once no window drawing is
// held: the hub's hooks draw in windows of their own.
void AnnounceViewZoom(ImageViewInstance* view)
{
    if (view->window) {
        if (KtObject* hub = Hub())
            FireNotify(hub, Kt_SetViewZoom, ViewZoom(view));
    }
}

} // namespace

FitResult FitViewSize(int32_t screenWidth, int32_t screenHeight, int32_t x0, int32_t y0,
                      int32_t overheadWidth, int32_t overheadHeight, int32_t imageWidth,
                      int32_t imageHeight)
{
    const int64_t W = std::max(imageWidth, 1), H = std::max(imageHeight, 1);
    const int64_t availableWidth = int64_t(screenWidth) - x0 - overheadWidth;
    const int64_t availableHeight = int64_t(screenHeight) - y0 - overheadHeight;
    int64_t w = std::min(availableWidth, W), h = std::min(availableHeight, H);
    if (W > H) {
        h = std::max<int64_t>(1, std::min(H * w / W, h));
        w = std::max<int64_t>(1, std::min(W * h / H, w));
    } else {
        w = std::max<int64_t>(1, std::min(W * h / H, w));
        h = std::max<int64_t>(1, std::min(H * w / W, h));
    }
    return {int32_t(w), int32_t(h), int32_t(w * 100 / W)};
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
