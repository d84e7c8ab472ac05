// MagnifyTool: dragging with the left button zooms the view around the
// pressed point (right and down zoom in, left zooms out), dragging with the
// right button pans it.
#include <algorithm>
#include <cstdlib>

#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"
#include "kt/widgets/Window.h"
#include "host/intuition.h"
#include "image/ImageCoordinates.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageView.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"

namespace {

// The preferences' magnify-redraw setting.
constexpr uint32_t Kt_GetMagnifyRedrawPrefs = 0x3e80090;

KtClass magnifyToolClass;

// The sizes, scroll position and image point taken at the press stay fixed for the whole drag.
// Each move is worked out from them and the current pointer, so rounding does not add up from move
// to move.
struct MagnifyToolInstance {
    KtObject header;
    int32_t pressX, pressY;          // window pixels
    int32_t offsetX, offsetY;
    int32_t state;                   // 0 idle, 1 zooming, 2 panning
    // The document's viewRefresh at the press, put back after each change.
    int32_t savedRefresh;
    int32_t scrollX, scrollY;
    int32_t displayWidth, displayHeight;
    int32_t pointX, pointY;          // the image point under the press
    // Result of RedrawWhileDragging, read again at each button event.
    int32_t redraw;
    ImageInstance* document;         // the document being zoomed or panned
};

MagnifyToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<MagnifyToolInstance*>(obj);
}

// Redrawing is the default when there is no library base or it has no preferences.
bool RedrawWhileDragging()
{
    ImageLibBase* base = GetImageLibBase();
    if (!base || !base->prefs)
        return true;
    return DoMethod(base->prefs, Kt_GetMagnifyRedrawPrefs) != 0;
}

void Zoom(MagnifyToolInstance* tool, ImageInstance* document, KtObject* viewObject, ImageViewInstance* view,
          int32_t x, int32_t y)
{
    const int32_t dX = x - tool->pressX, dY = y - tool->pressY;
    tool->offsetX = dX, tool->offsetY = dY;
    // The sideways direction alone picks the sign, while vertical distance adds to the amount.
    // Moving 20 right and 10 up gives 3 * 30 = 90 pixels wider; 20 left and 10 up gives 90
    // narrower.
    int64_t step = 3 * (int64_t(std::abs(dX)) + std::abs(dY));
    if (dX < 0)
        step = -step;
    // At least 1, as both are divisors below.
    const int64_t imageWidth = std::max(document->width, 1), imageHeight = std::max(document->height, 1);
    const int64_t width = std::clamp<int64_t>(tool->displayWidth + step, 1, MaxViewMagnification * imageWidth);
    const int64_t fit = int64_t(intptr_t(DoMethod(viewObject, Kt_GetFitZoom)));
    // An image 400 wide, shown at 400, with a step of 90 gets width 490 and zoom 490 * 100 / 400 =
    // 122. The fit zoom is the lower bound, but the cap of 800 is applied last and wins.
    const int64_t zoom = std::min<int64_t>(std::max<int64_t>(width * 100 / imageWidth, fit), 800);
    // viewRefresh holds another value while zoom and scroll change in separate calls, and gets the
    // saved one back before the draw.
    document->viewRefresh.store(-1);
    DoMethod(viewObject, Kt_SetViewZoom, KtWord(zoom));
    // Aims to put the pressed image point in the middle of the view: for point 200 in the example
    // above and a visible width of 300, 490 * 200 / 400 - 150 = 95. A negative result is raised to
    // 0 below.
    const int64_t scrollX = width * tool->pointX / imageWidth - view->visibleWidth / 2;
    const int64_t scrollY = (width * imageHeight / imageWidth) * tool->pointY / imageHeight - view->visibleHeight / 2;
    if (view->virtualGroup) {
        DoMethod(view->virtualGroup, Kt_SetScrollX, KtWord(intptr_t(std::max<int64_t>(scrollX, 0))));
        DoMethod(view->virtualGroup, Kt_SetScrollY, KtWord(intptr_t(std::max<int64_t>(scrollY, 0))));
    }
    document->viewRefresh.store(tool->savedRefresh);
    if (tool->redraw)
        DoMethod(viewObject, Kt_DrawObject);
}

void Pan(MagnifyToolInstance* tool, ImageInstance* document, KtObject* viewObject, ImageViewInstance* view,
         int32_t x, int32_t y)
{
    document->viewRefresh.store(0);
    if (view->virtualGroup) {
        // The content follows the pointer: from scroll 100, a drag of 30 to the right gives 70.
        // The result stops at 0.
        DoMethod(view->virtualGroup, Kt_SetScrollX, KtWord(intptr_t(std::max(0, tool->scrollX + tool->pressX - x))));
        DoMethod(view->virtualGroup, Kt_SetScrollY, KtWord(intptr_t(std::max(0, tool->scrollY + tool->pressY - y))));
    }
    document->viewRefresh.store(tool->savedRefresh);
    if (tool->redraw)
        DoMethod(viewObject, Kt_DrawObject);
}

KtWord HandleToolEvent(MagnifyToolInstance* tool, const KtWord* args)
{
    const auto* toolEvent = KtWordPointer<const ToolEvent>(args[0]);
    if (!toolEvent || !toolEvent->document || !toolEvent->event)
        return 0;
    ImageInstance* document = toolEvent->document;
    KtEvent* event = toolEvent->event;
    KtObject* viewObject = document->currentView;
    ImageViewInstance* view = viewObject ? ImageViewFromObject(viewObject) : nullptr;
    if (!view)
        return 0;
    if (event->Class == IDCMP_MOUSEBUTTONS) {
        tool->redraw = RedrawWhileDragging();
        const bool inside = ObjectHitTest(viewObject, event->MouseX, event->MouseY);
        // A second button pressed during a drag matches neither branch, so the running drag keeps
        // its mode.
        if (tool->state == 0 && inside && (event->Code == SELECTDOWN || event->Code == MENUDOWN)) {
            tool->state = event->Code == SELECTDOWN ? 1 : 2;
            tool->document = document;
            tool->pressX = event->MouseX, tool->pressY = event->MouseY;
            tool->offsetX = tool->offsetY = 1;
            tool->savedRefresh = document->viewRefresh.load();
            tool->scrollX = view->scrollX, tool->scrollY = view->scrollY;
            tool->displayWidth = view->displayedWidth, tool->displayHeight = view->displayedHeight;
            // Taken before the first zoom, which changes how window pixels map to image points.
            if (tool->state == 1) {
                tool->pointX = ViewToImageXInView(viewObject, event->MouseX);
                tool->pointY = ViewToImageYInView(viewObject, event->MouseY);
            }
        } else if (tool->state != 0 && (event->Code == SELECTUP || event->Code == MENUUP)) {
            tool->state = 0;
            // savedRefresh belongs to the document of the press, so a release that arrives for
            // another one must not store it there. This last draw ignores the redraw setting, so
            // the view is drawn even when the moves did not draw it.
            if (tool->document == document) {
                document->viewRefresh.store(tool->savedRefresh);
                DoMethod(viewObject, Kt_DrawObject);
            }
            tool->document = nullptr;
        }
        return 0;
    }
    // The tool's document is null between drags, so this also drops moves without a press.
    if (event->Class != IDCMP_MOUSEMOVE || tool->document != document)
        return 0;
    if (tool->state == 1)
        Zoom(tool, document, viewObject, view, event->MouseX, event->MouseY);
    else if (tool->state == 2)
        Pan(tool, document, viewObject, view, event->MouseX, event->MouseY);
    return 0;
}

KtObject* Construct(KtClass* cls, KtWord)
{
    return ConstructTool(cls, ToolKindArrow);
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_HandleToolEvent)
        return HandleToolEvent(Instance(obj), args);
    if (methodID == Kt_ToolQuery)
        return 0;
    return DoMethodA(obj->super, methodID, args);
}

} // namespace

uint32_t InitMagnifyToolClass()
{
    return InitToolClass(&magnifyToolClass, "MagnifyTool", MagnifyToolClassWord, sizeof(MagnifyToolInstance),
                         Construct, Dispatch, 0x1775);
}

void FreeMagnifyToolClass()
{
    FreeClass(&magnifyToolClass);
}
