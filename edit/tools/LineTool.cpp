#include "edit/tools/LineTool.h"

#include <algorithm>
#include <cstdlib>

#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"

namespace {

KtClass lineToolClass;

struct LineToolInstance {
    KtObject header;
    int32_t startX, startY;
    int32_t dX, dY;
    int32_t state;
    ShownBand band;
};

LineToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<LineToolInstance*>(obj);
}

void ShowLine(LineToolInstance* tool, const ToolInput& input)
{
    tool->band.Show(input, {BandShape::Line, tool->startX, tool->startY, tool->startX + tool->dX,
                            tool->startY + tool->dY, 0, 0});
}

void TakeOffset(LineToolInstance* tool, const ToolInput& input)
{
    tool->dX = input.x - tool->startX;
    tool->dY = input.y - tool->startY;
    if (input.shift)
        SnapLineOffset(&tool->dX, &tool->dY);
}

KtWord HandleToolEvent(LineToolInstance* tool, const KtWord* args)
{
    ToolInput input;
    if (!ReadToolInput(args, &input))
        return 0;
    if (tool->state && OtherButtonPressed(input, tool->state)) {
        tool->band.Remove(input);
        tool->state = 0;
        FireRelativeCoords(0);
        return 1;
    }
    if (!tool->state && input.isPress && input.insideView) {
        tool->state = PressState(input);
        tool->startX = input.x;
        tool->startY = input.y;
        tool->dX = tool->dY = 0;
        ShowLine(tool, input);
        FireRelativeCoords(1);
        return 0;
    }
    if (!tool->state)
        return 0;
    if (input.isRelease) {
        tool->band.Remove(input);
        TakeOffset(tool, input);
        if (KtObject* action = NewToolAction(&tool->header, tool->state, ActionLine)) {
            AddToolPoint(action, tool->startX, tool->startY, 255);
            AddToolPoint(action, tool->startX + tool->dX, tool->startY + tool->dY, 255);
            if (AttachActionToImage(input.layer, action))
                DoMethod(action, Kt_DoAction);
            else
                DisposeObject(action);
        }
        tool->state = 0;
        FireRelativeCoords(0);
    } else if (input.eventClass == IDCMP_MOUSEMOVE) {
        tool->band.Remove(input);
        TakeOffset(tool, input);
        ShowLine(tool, input);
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

void SnapLineOffset(int32_t* dX, int32_t* dY)
{
    const int64_t ax = std::llabs(*dX), ay = std::llabs(*dY);
    int64_t r = ax * 10;
    if (ay > 1)
        r /= ay;
    if (r >= 6 && r <= 15) {
        const int32_t m = int32_t(std::max(ax, ay));
        *dX = *dX > 0 ? m : -m;
        *dY = *dY > 0 ? m : -m;
    } else if (ay >= ax) {
        *dX = 0;
    } else {
        *dY = 0;
    }
}

uint32_t InitLineToolClass()
{
    return InitToolClass(&lineToolClass, "LineTool", LineToolClassWord, sizeof(LineToolInstance),
                         Construct, Dispatch, 0x1776);
}

void FreeLineToolClass()
{
    FreeClass(&lineToolClass);
}
