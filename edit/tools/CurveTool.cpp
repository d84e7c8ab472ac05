/*
 * Builds a three-point curve from a run of pointer events and records it as one image action.
 * HandleToolEvent is a small state machine kept in state and phase: idle, placing the end,
 * bending. The x and y arrays carry the points from one event to the next, while the band shows
 * the shape so far. No action exists until the button event that ends the bending, after which the
 * tool is idle again.
 */
#include "edit/tools/CurveTool.h"

#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"

namespace {

KtClass curveToolClass;

enum { Start, Through, End };

struct CurveToolInstance {
    // Must stay the first member, as Instance casts a KtObject pointer straight to this struct.
    KtObject header;
    int32_t x[3], y[3];       // start, through-point, end
    // 0 when idle, else the PressState of the starting event, kept until NewToolAction has used
    // it.
    int32_t state;
    int32_t phase;            // 0 placing the end, 1 bending
    ShownBand band;
};

CurveToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<CurveToolInstance*>(obj);
}

void ShowStraight(CurveToolInstance* tool, const ToolInput& input)
{
    tool->band.Show(input, {BandShape::Line, tool->x[Start], tool->y[Start], tool->x[End],
                            tool->y[End], 0, 0});
}

void ShowCurve(CurveToolInstance* tool, const ToolInput& input)
{
    tool->band.Show(input, {BandShape::Curve, tool->x[Start], tool->y[Start], tool->x[Through],
                            tool->y[Through], tool->x[End], tool->y[End]});
}

KtWord HandleToolEvent(CurveToolInstance* tool, const KtWord* args)
{
    ToolInput input;
    if (!ReadToolInput(args, &input))
        return 0;
    const bool button = input.eventClass == IDCMP_MOUSEBUTTONS;
    const bool move = input.eventClass == IDCMP_MOUSEMOVE;
    if (tool->state == 0) {
        if (button && input.insideView) {
            tool->state = PressState(input);
            tool->phase = 0;
            // All three points begin at the press, so the first curve band has a through-point to
            // use. After a press at (10, 10) and a release at (50, 10), ShowCurve gets
            // through-point (10, 10) until the pointer moves.
            for (int i = 0; i < 3; i++) {
                tool->x[i] = input.x;
                tool->y[i] = input.y;
            }
            tool->band.shown = false;
        }
        return 0;
    }
    if (tool->phase == 0) {
        if (move) {
            tool->band.Remove(input);
            tool->x[End] = input.x;
            tool->y[End] = input.y;
            ShowStraight(tool, input);
        } else if (input.isRelease) {
            tool->band.Remove(input);
            tool->x[End] = input.x;
            tool->y[End] = input.y;
            tool->phase = 1;
            ShowCurve(tool, input);
        }
        return 0;
    }
    if (move) {
        tool->band.Remove(input);
        tool->x[Through] = input.x;
        tool->y[Through] = input.y;
        ShowCurve(tool, input);
    } else if (button) {
        tool->band.Remove(input);
        tool->x[Through] = input.x;
        tool->y[Through] = input.y;
        // The action takes its points in the order start, through, end, and is disposed of here if
        // the layer refuses it.
        if (KtObject* action = NewToolAction(&tool->header, tool->state, ActionCurve)) {
            for (int i : {Start, Through, End})
                AddToolPoint(action, tool->x[i], tool->y[i], 0);
            if (AttachActionToImage(input.layer, action))
                DoMethod(action, Kt_DoAction);
            else
                DisposeObject(action);
        }
        // Reset even when no action could be made, so the tool does not stay in the bending phase.
        tool->state = 0;
        tool->phase = 0;
    }
    return 0;
}

KtObject* Construct(KtClass* cls, KtWord)
{
    return ConstructTool(cls, ToolKindCrosshair);
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_HandleToolEvent)
        return HandleToolEvent(Instance(obj), args);
    return DoMethodA(obj->super, methodID, args);
}

} // namespace

uint32_t InitCurveToolClass()
{
    return InitToolClass(&curveToolClass, "CurveTool", CurveToolClassWord, sizeof(CurveToolInstance),
                         Construct, Dispatch, 0x1780);
}

void FreeCurveToolClass()
{
    FreeClass(&curveToolClass);
}
