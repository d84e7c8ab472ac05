#include "app/panels/PixelInfoPlugin.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "app/panels/CoordsPlugin.h"
#include "app/panels/RootPlugin.h"
#include "host/graphics.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageCoordinates.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/ImageView.h"
#include "image/ViewRender.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/ColourBox.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/Text.h"

namespace {

using namespace catalogue;

// Posted to the panel so that the pixel is inspected on its window's
// thread, whichever view's thread moved the pointer.
constexpr uint32_t Kt_InspectPending = 0x3e80fa5;

KtClass inspectionClass;
KtClass scrollerClass;

constexpr int32_t kSwatchHeight = 20;
const char kInspectionTitle[] = "Inspection";
const char kInspectionIcon[] = "Data/Images/ToolBar/Magnify";
const char* const kLabels[6] = {"R %ld", "G %ld", "B %ld", "H %ld", "S %ld", "V %ld"};
const char* const kPageLabels[3] = {"RGB", "HSV", "HTML"};

struct InspectionInstance {
    KtObject header;
    KtObject* scroller;
    KtObject* texts[6];   // R, G, B, H, S, V
    KtObject* htmlText;
    KtObject* swatch;
    KtObject* pages;
    KtObject* view;
    char html[16];
    uint32_t relative;
    // Written by the threads that fire the hub's pointer, zoom and
    // active-document notifications.
    uint64_t pending;         // the point and colour to show next
    int32_t pointX, pointY;
    int32_t hasPoint;
    uint32_t factor;          // asked for: 6 or 1
    // Under the window's drawing.
    uint32_t appliedFactor;   // the zoom the view has, over 100
    ImageInstance* appliedImage;
    NotifyRecord* positionNotify;
    NotifyRecord* relativeNotify;
    NotifyRecord* activeNotify;
    NotifyRecord* zoomNotify;
};

InspectionInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<InspectionInstance*>(obj);
}

template <typename T>
std::atomic_ref<T> Shared(T& field)
{
    return std::atomic_ref<T>(field);
}

KtObject* Adopt(KtObject* group, KtObject* member)
{
    if (member && group && DoMethod(group, Kt_AddTail, member))
        return member;
    DisposeObject(member);
    return nullptr;
}

LayoutBox* BoxOf(KtObject* obj)
{
    return obj ? KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox)) : nullptr;
}

// ---- The scrolling group ------------------------------------------------------

// A vertical, virtual group that asks for a square of its own size
// whatever it holds: the magnified view inside is many times larger and
// is scrolled within it.
KtWord DispatchScroller(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    const KtWord result = DoMethodA(obj->super, methodID, args);
    if (methodID == Kt_AskMinMax)
        if (LayoutBox* box = BoxOf(obj)) {
            box->minWidth = box->maxWidth = box->width = InspectionViewSide;
            box->minHeight = box->maxHeight = box->height = InspectionViewSide;
        }
    return result;
}

KtObject* ConstructScroller(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical | KtLayoutVirtual, TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord DestructScroller(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// ---- Inspecting -----------------------------------------------------------------

// The window's drawing, held by whatever thread changes the view's size
// or scroll offsets; NULL while the panel is in no open window.
RenderInfo* HoldDrawing(KtObject* obj)
{
    RenderInfo* info = ObtainRenderInfo(obj);
    if (!info)
        return nullptr;
    ObtainSemaphore(&info->renderSemaphore);
    return info;
}

void ReleaseDrawing(RenderInfo* info)
{
    if (info)
        ReleaseSemaphore(&info->renderSemaphore);
}

void DrawInspection(KtObject* obj, InspectionInstance* n);

// The pixel is read on the thread that reports the pointer, the one that
// paints in that view, under the document's read lock (a crop or a resize
// on the image thread may replace the planes meanwhile); what it shows is
// set on the panel's own thread.
bool ReadPixel(int32_t x, int32_t y, InspectedPoint* at, uint32_t* rgb)
{
    ImageInstance* document = LockActiveImage(ImageLockRead);
    if (!document)
        return false;
    if (document->width < 1 || document->height < 1 || !document->workR) {
        UnlockImage(document, ImageLockRead);
        return false;
    }
    *at = ClampInspectedPoint(x, y, document->width, document->height);
    uint8_t red, green, blue;
    // A render writes the working rows under the document's render
    // semaphore, from whichever thread painted.
    ObtainSemaphore(&document->renderSemaphore);
    if (document->depth == 8 && document->workGrey) {
        red = green = blue = document->workGrey[at->y][at->x];
    } else {
        red = document->workR[at->y][at->x];
        green = document->workG[at->y][at->x];
        blue = document->workB[at->y][at->x];
    }
    ReleaseSemaphore(&document->renderSemaphore);
    UnlockImage(document, ImageLockRead);
    *rgb = uint32_t(red) << 16 | uint32_t(green) << 8 | blue;
    return true;
}

void ShowInspected(KtObject* obj, InspectionInstance* n, InspectedPoint at, uint32_t rgb)
{
    const InspectedColour colour = InspectColour(uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb));
    const uint32_t numbers[6] = {colour.red, colour.green, colour.blue, colour.hue, colour.saturation, colour.value};
    for (int i = 0; i < 6; i++)
        DoMethod(n->texts[i], Kt_SetTextNumber, numbers[i]);
    // The HTML text shows the buffer: it changes while its drawing waits.
    RenderInfo* held = HoldDrawing(obj);
    std::snprintf(n->html, sizeof n->html, "%s", colour.html);
    ReleaseDrawing(held);
    DoMethod(n->swatch, Kt_SetSwatchRGB, colour.blue << 16 | colour.green << 8 | colour.red);
    Shared(n->pointX).store(at.x);
    Shared(n->pointY).store(at.y);
    Shared(n->hasPoint).store(1);
    DrawInspection(obj, n);
}

// The mark on the inspected pixel, drawn by complementing: a frame around
// the magnified pixel, or a cross-hair through it at 100 %.
void DrawMarker(InspectionInstance* n, uint32_t factor, int32_t x, int32_t y)
{
    RenderInfo* info = LockRender(n->view);
    if (!info)
        return;
    ImageViewInstance* view = ImageViewFromObject(n->view);
    ViewArea area;
    if (view && GetImageViewArea(n->view, &area) && info->rastPort) {
        RastPort* rp = info->rastPort;
        const uint8_t mode = GetDrMd(rp);
        SetDrMd(rp, COMPLEMENT);
        const int32_t vx1 = ImageToViewXInView(n->view, x), vy1 = ImageToViewYInView(n->view, y);
        if (factor > 1) {
            const int32_t vx2 = ImageToViewXInView(n->view, x + 1), vy2 = ImageToViewYInView(n->view, y + 1);
            RectFill(rp, vx1, vy1, vx2, vy2);
            RectFill(rp, vx1 + 1, vy1 + 1, vx2 - 1, vy2 - 1);
        } else {
            Move(rp, area.originX, vy1);
            Draw(rp, area.originX + area.displayedWidth - 1, vy1);
            Move(rp, vx1, area.originY);
            Draw(rp, vx1, area.originY + area.displayedHeight - 1);
        }
        SetDrMd(rp, mode);
    }
    UnlockRender(n->view);
}

void ClearScroller(InspectionInstance* n)
{
    RenderInfo* info = LockRender(n->scroller);
    const LayoutBox* box = BoxOf(n->scroller);
    if (info && box && box->width > 0 && box->height > 0 && info->rastPort) {
        SetABPenDrMd(info->rastPort, 0, 0, JAM1);
        RectFill(info->rastPort, box->left, box->top, box->left + box->width - 1, box->top + box->height - 1);
    }
    if (info)
        UnlockRender(n->scroller);
}

// The view takes the zoom asked for, is scrolled to put the inspected
// pixel in its middle, drawn, and marked. It runs on whichever thread
// fires the hub's notification; the view's size and offsets change only
// under the window's drawing, as the window's own relayouts do.
void DrawInspection(KtObject* obj, InspectionInstance* n)
{
    DoMethod(n->htmlText, Kt_DrawObject);
    RenderInfo* held = HoldDrawing(obj);
    if (!held || !held->window) {
        ReleaseDrawing(held);
        return;
    }
    ImageViewInstance* view = ImageViewFromObject(n->view);
    ImageInstance* image = ImageViewImage(view);
    const uint32_t factor = Shared(n->factor).load();
    if (image && (factor != n->appliedFactor || image != n->appliedImage)) {
        DoMethod(n->view, Kt_SetViewZoom, factor * 100);
        n->appliedFactor = factor;
        n->appliedImage = image;
        DoMethod(n->scroller, Kt_AskMinMax);
    }
    const bool marked = image && Shared(n->hasPoint).load();
    const int32_t x = Shared(n->pointX).load(), y = Shared(n->pointY).load();
    const LayoutBox* box = BoxOf(n->scroller);
    int32_t scrollX = 0, scrollY = 0;
    if (view && box) {
        const int32_t visibleWidth = box->width, visibleHeight = box->height;
        if (marked) {
            scrollX = InspectionScroll(x, factor, visibleWidth, view->displayedWidth);
            scrollY = InspectionScroll(y, factor, visibleHeight, view->displayedHeight);
        }
        view->visibleWidth = std::min(visibleWidth, view->displayedWidth);
        view->visibleHeight = std::min(visibleHeight, view->displayedHeight);
        view->scrollX = scrollX;
        view->scrollY = scrollY;
        // The offsets go in without the group's own redraw; the group is
        // placed again in the box it has and the view drawn once below.
        DoMethod(n->scroller, Kt_HoldLayout);
        DoMethod(n->scroller, Kt_SetScrollXY, scrollX, scrollY);
        DoMethod(n->scroller, Kt_ReleaseLayout, 1);
        DoMethod(n->scroller, Kt_Layout, box->left, box->top, box->width, box->height);
    }
    ReleaseDrawing(held);
    if (!image) {
        ClearScroller(n);
        return;
    }
    DoMethod(n->view, Kt_DrawObject);
    if (marked)
        DrawMarker(n, factor, x, y);
}

// The active document, from the thread that made it active (which holds
// the document list, so the document stays while the view takes it).
void FollowDocument(KtObject* obj, InspectionInstance* n, ImageInstance* document)
{
    if (document && document->bufferState.load() != ImageBuffersBuilt)
        document = nullptr;
    RenderInfo* held = HoldDrawing(obj);
    DoMethod(n->view, Kt_SetViewImage, document);
    if (document)
        DoMethod(n->view, Kt_SetViewZoom, Shared(n->factor).load() * 100);
    Shared(n->hasPoint).store(0);
    ReleaseDrawing(held);
    DrawInspection(obj, n);
}

KtObject* BuildPages(InspectionInstance* n)
{
    KtObject* pages = NewObject("Pages", TAG_DONE);
    if (!pages)
        return nullptr;
    DoMethod(pages, Kt_AddingPageLabelsToo, 1);
    bool built = true;
    for (const char* label : kPageLabels)
        built = built && Adopt(pages, NewObject("Text", Kt_SetLabel, label, TAG_DONE));
    DoMethod(pages, Kt_AddingPageLabelsToo, 0);
    for (int page = 0; built && page < 2; page++) {
        KtObject* column = Adopt(pages, NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE));
        built = column != nullptr;
        for (int i = 0; built && i < 3; i++) {
            const int index = page * 3 + i;
            built = (n->texts[index] = Adopt(column, NewObject("Text", Kt_SetLabel, kLabels[index], TAG_DONE)));
        }
    }
    KtObject* htmlPage =
        built ? Adopt(pages, NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE)) : nullptr;
    built = htmlPage && Adopt(htmlPage, NewObject("Text", Kt_SetLabel, "", TAG_DONE)) &&
            (n->htmlText = Adopt(htmlPage, NewObject("Text", Kt_SetLabel, n->html, TAG_DONE))) &&
            Adopt(htmlPage, NewObject("Text", Kt_SetLabel, "", TAG_DONE));
    if (!built) {
        DisposeObject(pages);
        return nullptr;
    }
    DoMethod(pages, Kt_SetPage, 0);
    return pages;
}

KtObject* ConstructInspection(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    InspectionInstance* n = Instance(obj);
    std::snprintf(n->html, sizeof n->html, "#000000");
    n->factor = 6;
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, kInspectionTitle, Kt_SetPluginTabIcon, kInspectionIcon,
                           TAG_DONE);
    KtObject* column = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE) : nullptr;
    KtObject* viewFrame =
        column ? Adopt(column, NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle, 2, TAG_DONE))
               : nullptr;
    bool built = viewFrame && (n->scroller = Adopt(viewFrame, NewObject("InspectionScroller", TAG_DONE))) &&
                 (n->view = Adopt(n->scroller, NewObject("ImageView", TAG_DONE)));
    built = built && Adopt(column, NewObject("Text", Kt_SetLabel, CatalogueString(kColour), TAG_DONE));
    KtObject* swatchFrame =
        built ? Adopt(column, NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle, 2, TAG_DONE))
              : nullptr;
    built = swatchFrame && (n->swatch = Adopt(swatchFrame, NewObject("ColourBox", Kt_SetSwatchHeight, kSwatchHeight,
                                                                     TAG_DONE)));
    built = built && (n->pages = Adopt(column, BuildPages(n)));
    if (!built || !DoMethod(obj->super, Kt_AddTail, column)) {
        DisposeObject(column);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    for (KtObject* text : n->texts)
        DoMethod(text, Kt_SetTextNumber, 0);
    ImageLibBase* base = GetImageLibBase();
    if (KtObject* hub = base ? base->globalImage : nullptr) {
        n->positionNotify = AddNotify(hub, Kt_ShowPointerPosition, Kt_EveryTime, obj, 3, Kt_ShowPointerPosition,
                                      Kt_TriggerValue, Kt_TriggerExtra);
        n->relativeNotify =
            AddNotify(hub, Kt_SetRelativeCoords, Kt_EveryTime, obj, 2, Kt_SetRelativeCoords, Kt_TriggerValue);
        n->activeNotify = AddNotify(hub, Kt_SetActiveImage, Kt_EveryTime, obj, 2, Kt_SetActiveImage, Kt_TriggerValue);
        n->zoomNotify = AddNotify(hub, Kt_SetViewZoom, Kt_EveryTime, obj, 2, Kt_SetViewZoom, Kt_TriggerValue);
        // A panel made while a document is open (a clone) shows it at once.
        ObtainSemaphore(&base->imageListSemaphore);
        if (ImageInstance* active = base->activeImage)
            FollowDocument(obj, n, active);
        ReleaseSemaphore(&base->imageListSemaphore);
    }
    return obj;
}

KtWord DestructInspection(KtObject* obj)
{
    InspectionInstance* n = Instance(obj);
    for (NotifyRecord* record : {n->positionNotify, n->relativeNotify, n->activeNotify, n->zoomNotify})
        RemoveNotify(record);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// Hands the point to the panel's own thread, also while its page is not on
// show; without a window to post to it is inspected at once, one view
// thread at a time (the panel's texts have no other guard then).
// The pending word: x and y (a document is at most 32767 pixels across) and
// the colour.
void InspectLater(KtObject* obj, InspectionInstance* n, int32_t x, int32_t y)
{
    InspectedPoint at{};
    uint32_t rgb = 0;
    if (!ReadPixel(x, y, &at, &rgb))
        return;
    Shared(n->pending).store(uint64_t(uint16_t(at.x)) << 48 | uint64_t(uint16_t(at.y)) << 32 | rgb);
    if (PostMethodVia(obj, obj, Kt_InspectPending, 0))
        return;
    static std::mutex unposted;
    std::lock_guard<std::mutex> one(unposted);
    ShowInspected(obj, n, at, rgb);
}

KtWord DispatchInspection(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    InspectionInstance* n = Instance(obj);
    switch (methodID) {
    case Kt_SaveContents:
        return 1;
    case Kt_ShowPointerPosition:
        InspectLater(obj, n, int32_t(intptr_t(args[0])), int32_t(intptr_t(args[1])));
        return 0;
    case Kt_InspectPending: {
        const uint64_t pending = Shared(n->pending).load();
        const InspectedPoint at{int32_t(uint16_t(pending >> 48)), int32_t(uint16_t(pending >> 32))};
        ShowInspected(obj, n, at, uint32_t(pending & 0xffffff));
        return 0;
    }
    case Kt_SetActiveImage:
        FollowDocument(obj, n, KtWordPointer<ImageInstance>(args[0]));
        return 0;
    case Kt_SetViewZoom: {
        // Another magnification starts from the view's corner.
        const uint32_t factor = InspectionZoomFactor(uint32_t(args[0]));
        if (Shared(n->factor).exchange(factor) != factor)
            Shared(n->hasPoint).store(0);
        DrawInspection(obj, n);
        return 0;
    }
    case Kt_SetRelativeCoords:
        // The pixel inspected last is inspected again: the panel shows
        // what is under the pointer until it moves.
        Shared(n->relative).store(uint32_t(args[0]));
        if (Shared(n->hasPoint).load())
            InspectLater(obj, n, Shared(n->pointX).load(), Shared(n->pointY).load());
        return uint32_t(args[0]);
    case Kt_GetRelativeCoords:
        return Shared(n->relative).load();
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

InspectedColour InspectColour(uint8_t red, uint8_t green, uint8_t blue)
{
    InspectedColour c{red, green, blue, 0, 0, 0, {}};
    const int r = red, g = green, b = blue;
    const int v = std::max({r, g, b});
    const int d = v - std::min({r, g, b});
    c.value = uint32_t(v);
    if (v != 0)
        c.saturation = uint32_t(255 * d / v);
    if (c.saturation != 0) {
        int h;
        if (v == r)
            h = 60 * (g - b) / d;
        else if (v == g)
            h = 120 + 60 * (b - r) / d;
        else
            h = 240 + 60 * (r - g) / d;
        if (h < 0)
            h += 360;
        c.hue = uint32_t(h);
    }
    std::snprintf(c.html, sizeof c.html, "#%02X%02X%02X", unsigned(red), unsigned(green), unsigned(blue));
    return c;
}

uint32_t InspectionZoomFactor(uint32_t percent)
{
    return percent >= 300 ? 1 : 6;
}

int32_t InspectionScroll(int32_t at, uint32_t factor, int32_t visible, int32_t displayed)
{
    if (displayed <= visible)
        return 0;
    const int64_t centred = int64_t(factor) * at - visible / 2;
    return int32_t(std::clamp<int64_t>(centred, 0, int64_t(displayed) - visible));
}

InspectedPoint ClampInspectedPoint(int32_t x, int32_t y, int32_t width, int32_t height)
{
    return {std::clamp(x, 0, std::max(width, 1) - 1), std::clamp(y, 0, std::max(height, 1) - 1)};
}

InspectionParts GetInspectionParts(KtObject* panel)
{
    if (!panel || panel->cls != &inspectionClass)
        return {nullptr, {}, nullptr, {}, nullptr, nullptr, nullptr, 0};
    InspectionInstance* n = Instance(panel);
    InspectionParts parts{n->swatch, {}, n->pages, {}, n->htmlText, n->view, n->scroller, Shared(n->factor).load()};
    RenderInfo* held = HoldDrawing(panel);
    std::snprintf(parts.html, sizeof parts.html, "%s", n->html);
    ReleaseDrawing(held);
    for (int i = 0; i < 6; i++)
        parts.texts[i] = n->texts[i];
    return parts;
}

uint32_t InitInspectionPluginClass()
{
    if (inspectionClass.registered)
        return 1;
    if (!scrollerClass.registered) {
        KtClassSpec scroller{};
        scroller.name = "InspectionScroller";
        scroller.idText = "InspectionScroller 1.0";
        scroller.classWord = GroupClassWord;
        scroller.superName = "Group";
        scroller.construct = ConstructScroller;
        scroller.destruct = DestructScroller;
        scroller.dispatch = DispatchScroller;
        scroller.instanceSize = sizeof(KtObject);
        scroller.classNumber = 0x3e8;
        if (!InitClass(&scrollerClass, scroller))
            return 0;
    }
    KtClassSpec spec{};
    spec.name = "InspectionPlugin";
    spec.idText = "InspectionPlugin 1.0";
    spec.classWord = InspectionPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructInspection;
    spec.destruct = DestructInspection;
    spec.dispatch = DispatchInspection;
    spec.instanceSize = sizeof(InspectionInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&inspectionClass, spec);
}

void FreeInspectionPluginClass()
{
    FreeClass(&inspectionClass);
    FreeClass(&scrollerClass);
}
