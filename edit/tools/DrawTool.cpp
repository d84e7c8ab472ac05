#include "edit/tools/DrawTool.h"

#include <mutex>

#include "edit/media/RootMedia.h"
#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "kt/widgets/Group.h"
#include "kt/core/KtBase.h"
#include "kt/widgets/Window.h"

namespace {

KtClass drawToolClass;

// The current tool is one object for every view: two document windows may
// hand it events at the same time, each on its own thread. A stroke's state
// (the press, the last point, the action) changes one event at a time.
// Taken before any image lock; recursive for a paint call that comes back
// to the tool.
std::recursive_mutex strokeGuard;

struct DrawToolInstance {
    KtObject header;
    int32_t lastX, lastY;
    int32_t state;            // 0 idle, 1 left button, 2 right button
    uint32_t flags;           // ActionFreehand or ActionFilled, chosen at the press
    int32_t tabletCounter;
    // The action made at the press. The stroke's points go to this one and
    // no other, even when another entry reaches the history meanwhile.
    KtObject* action;
};

DrawToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<DrawToolInstance*>(obj);
}

KtObject* CurrentAction(DrawToolInstance* tool)
{
    if (tool->action && !IsLiveObject(tool->action))
        tool->action = nullptr;
    return tool->action;
}

void CancelFilledShape(DrawToolInstance* tool, const ToolInput& input)
{
    if (KtObject* action = CurrentAction(tool)) {
        DoMethod(action, Kt_SetActionLayer, input.layer);
        DoMethod(action, Kt_HideAction);
        DoMethod(GetImageHistory(input.document), Kt_RemoveMember, action);
        DisposeObject(action);
    }
    tool->action = nullptr;
    tool->state = 0;
}

void StartStroke(DrawToolInstance* tool, const ToolInput& input, uint32_t pressure)
{
    tool->state = PressState(input);
    tool->flags = ToolButtonState(&tool->header) == 1 ? ActionFreehand : ActionFilled;
    KtObject* action = NewObject("RootAction", Kt_SetActionQualifier, tool->state, Kt_SetActionTool,
                                 OutermostObject(&tool->header), Kt_SetActionFlags, tool->flags,
                                 TAG_DONE);
    if (action && !AttachActionToImage(input.layer, action)) {
        DisposeObject(action);
        action = nullptr;
    }
    tool->action = action;
    if (!action) {
        // Nothing is recorded for this press, so nothing is painted either.
        tool->state = 0;
        return;
    }
    AddToolPoint(action, input.x, input.y, pressure);
    tool->lastX = input.x;
    tool->lastY = input.y;
}

void EndStroke(DrawToolInstance* tool, const ToolInput& input)
{
    if (KtObject* action = CurrentAction(tool))
        DoMethod(action, Kt_CalcActionBounds);
    if (input.document->brush) {
        MediaPaintMsg end{};
        end.document = input.document;
        end.layer = input.layer;
        MediaPaint(input.document->brush, end);
    }
}

void Continue(DrawToolInstance* tool, const ToolInput& input, uint32_t pressure)
{
    KtEvent* event = input.event;
    if (event->Pressure) {
        tool->tabletCounter++;
    } else if (--tool->tabletCounter > 0) {
        return;   // a mouse move that came with tablet moves
    }
    if (tool->state == 0 || !CurrentAction(tool))
        return;
    if (tool->flags == ActionFreehand) {
        if (input.document->brush) {
            MediaPaintMsg line{};
            line.subOp = Kt_MediaLine;
            line.document = input.document;
            line.layer = input.layer;
            line.qualifier = tool->state;
            line.x0 = tool->lastX;
            line.y0 = tool->lastY;
            line.x1 = input.x;
            line.y1 = input.y;
            line.pressure = event->Pressure;
            MediaPaint(input.document->brush, line);
        }
    } else {
        DrawBand(input, {BandShape::ClampedSegment, tool->lastX, tool->lastY, input.x, input.y, 0, 0});
    }
    tool->lastX = input.x;
    tool->lastY = input.y;
    AddToolPoint(tool->action, input.x, input.y, pressure);
}

KtWord HandleToolEvent(DrawToolInstance* tool, const KtWord* args)
{
    ToolInput input;
    if (!ReadToolInput(args, &input))
        return 0;
    const uint32_t pressure = input.event->Pressure ? *input.event->Pressure : 0;
    if (input.eventClass == IDCMP_MOUSEBUTTONS) {
        if (tool->flags == ActionFilled && tool->state && OtherButtonPressed(input, tool->state)) {
            CancelFilledShape(tool, input);
            return 0;
        }
        const bool wasDrawing = tool->state != 0;
        if (input.isRelease && wasDrawing && tool->flags == ActionFilled) {
            tool->state = 0;
            if (KtObject* action = CurrentAction(tool))
                DoMethod(action, Kt_DoAction);
        } else {
            tool->state = 0;
            if (input.isPress && input.insideView)
                StartStroke(tool, input, pressure);
            if (tool->flags == ActionFreehand && input.isRelease && wasDrawing)
                EndStroke(tool, input);
        }
        if (tool->state == 0)
            tool->tabletCounter = 0;
        KtBase* kt = GetKtBase();
        const bool tabletSeen = kt && kt->tabletPressureSeen.load() != 0;
        if (input.isPress && tool->state != 0 && !tabletSeen)
            Continue(tool, input, pressure);   // the first dab at once
        return 0;
    }
    if (input.eventClass == IDCMP_MOUSEMOVE)
        Continue(tool, input, pressure);
    return 0;
}

KtObject* Construct(KtClass* cls, KtWord)
{
    KtObject* tool = ConstructTool(cls, ToolKindArrow);
    if (tool) {
        Instance(tool)->flags = ActionFreehand;
        if (ImageLibBase* base = GetImageLibBase(); base && !base->drawTool)
            base->drawTool = tool;
    }
    return tool;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_HandleToolEvent) {
        std::lock_guard<std::recursive_mutex> hold(strokeGuard);
        return HandleToolEvent(Instance(obj), args);
    }
    return DoMethodA(obj->super, methodID, args);
}

} // namespace

uint32_t InitDrawToolClass()
{
    return InitToolClass(&drawToolClass, "DrawTool", DrawToolClassWord, sizeof(DrawToolInstance),
                         Construct, Dispatch, 0x1772);
}

void FreeDrawToolClass()
{
    FreeClass(&drawToolClass);
}
