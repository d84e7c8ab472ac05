/*
 * Builds a polygon from successive button presses, with a stretching edge that follows the pointer
 * between them. HandleToolEvent sorts the events: a press inside the view goes to Press, a mouse
 * move redraws the edge from the last vertex, and a release of the button that did not start the
 * polygon drops it. The action under construction belongs to the tool until the closing press
 * attaches it to the image. Forget then clears the state, so that the next press starts a new
 * polygon.
 */
#include "edit/tools/PolygonTool.h"

#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"

namespace {

KtClass polygonToolClass;

struct PolygonToolInstance {
    KtObject header;
    KtObject* action;         // being built, not attached until closed
    int32_t pointerX, pointerY;
    int32_t firstX, firstY;
    int32_t lastX, lastY;
    int32_t state;
    // Vertices added so far; 0 means no polygon is open and the next press starts one.
    int32_t count;
    ShownBand band;
};

PolygonToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<PolygonToolInstance*>(obj);
}

void ShowEdge(PolygonToolInstance* tool, const ToolInput& input)
{
    tool->band.Show(input, {BandShape::ClampedSegment, tool->lastX, tool->lastY, tool->pointerX,
                            tool->pointerY, 0, 0});
}

// Drops the action pointer without disposing the action, so the caller must have attached or
// disposed it first.
void Forget(PolygonToolInstance* tool)
{
    tool->action = nullptr;
    tool->state = 0;
    tool->count = 0;
    tool->band.shown = false;
}

void Press(PolygonToolInstance* tool, const ToolInput& input)
{
    bool closing = false;
    if (tool->count == 0) {
        tool->state = PressState(input);
        tool->pointerX = tool->firstX = input.x;
        tool->pointerY = tool->firstY = input.y;
        const uint32_t flags = ToolButtonState(&tool->header) == 1 ? ActionOutline : ActionFilled;
        tool->action = NewToolAction(&tool->header, tool->state, flags);
    } else {
        tool->band.Remove(input);
        tool->pointerX = input.x;
        tool->pointerY = input.y;
        // Drawn once more and left: a fixed edge of the polygon.
        ShowEdge(tool, input);
        tool->band.shown = false;
        // Presses at (0,0), (10,0), (10,10) and again at (10,10) give the points (0,0), (10,0),
        // (10,10), (0,0): the repeated vertex is not added, and the first one is added again below
        // to close the outline.
        closing = (input.x == tool->lastX && input.y == tool->lastY) ||
                  (input.x == tool->firstX && input.y == tool->firstY);
    }
    if (!closing) {
        AddToolPoint(tool->action, input.x, input.y, 255);
        tool->lastX = input.x;
        tool->lastY = input.y;
        tool->count++;
        return;
    }
    if (KtObject* action = tool->action) {
        AddToolPoint(action, tool->firstX, tool->firstY, 255);
        // After a successful attach the action is no longer the tool's to dispose; only a refused
        // one is disposed here.
        if (AttachActionToImage(input.layer, action))
            DoMethod(action, Kt_DoAction);
        else
            DisposeObject(action);
    }
    Forget(tool);
}

KtWord HandleToolEvent(PolygonToolInstance* tool, const KtWord* args)
{
    ToolInput input;
    if (!ReadToolInput(args, &input))
        return 0;
    if (input.isPress && input.insideView) {
        Press(tool, input);
        return 0;
    }
    const bool otherRelease = (tool->state == 1 && input.isRelease && input.code == MENUUP) ||
                              (tool->state == 2 && input.isRelease && input.code == SELECTUP);
    // The other button's own press has already added a vertex, so the count is at least 2 by its
    // release. A button that was held before the first vertex does not cancel when it comes up.
    if (otherRelease && tool->count >= 2) {
        tool->band.Remove(input);
        if (KtObject* action = tool->action) {
            DoMethod(action, Kt_SetActionLayer, input.layer);
            DoMethod(action, Kt_HideAction);
            DisposeObject(action);
        }
        Forget(tool);
        return 0;
    }
    if (input.eventClass == IDCMP_MOUSEMOVE && tool->count > 0) {
        tool->band.Remove(input);
        tool->pointerX = input.x;
        tool->pointerY = input.y;
        ShowEdge(tool, input);
    }
    return 0;
}

KtObject* Construct(KtClass* cls, KtWord)
{
    return ConstructTool(cls, ToolKindCrosshair);
}

KtWord Destruct(KtObject* obj)
{
    // An open polygon's action belongs to no history yet.
    DisposeObject(Instance(obj)->action);
    return DestructTool(obj);
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_HandleToolEvent)
        return HandleToolEvent(Instance(obj), args);
    return DoMethodA(obj->super, methodID, args);
}

} // namespace

uint32_t InitPolygonToolClass()
{
    uint32_t ok = InitToolClass(&polygonToolClass, "PolygonTool", PolygonToolClassWord,
                                sizeof(PolygonToolInstance), Construct, Dispatch, 0x177e);
    polygonToolClass.destruct = Destruct;
    return ok;
}

void FreePolygonToolClass()
{
    FreeClass(&polygonToolClass);
}
