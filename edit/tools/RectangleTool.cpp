#include "edit/tools/RectangleTool.h"

#include <algorithm>

#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"

namespace {

KtClass rectangleToolClass;

struct RectangleToolInstance {
    KtObject header;
    int32_t cornerX, cornerY;
    int32_t width, height;    // signed while dragging
    int32_t state;
    ShownBand band;
};

RectangleToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<RectangleToolInstance*>(obj);
}

void ShowRectangle(RectangleToolInstance* tool, const ToolInput& input)
{
    tool->band.Show(input, {BandShape::Rectangle, tool->cornerX, tool->cornerY,
                            tool->cornerX + tool->width, tool->cornerY + tool->height, 0, 0});
}

void TakeSize(RectangleToolInstance* tool, const ToolInput& input)
{
    tool->width = input.x - tool->cornerX;
    tool->height = input.y - tool->cornerY;
    if (input.shift)
        SquareUp(&tool->width, &tool->height);
}

KtWord HandleToolEvent(RectangleToolInstance* tool, const KtWord* args)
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
    if (!tool->state) {
        if (input.isPress && input.insideView) {
            tool->state = PressState(input);
            tool->cornerX = input.x;
            tool->cornerY = input.y;
            tool->width = tool->height = 1;
            ShowRectangle(tool, input);
            FireRelativeCoords(1);
        }
        return 0;
    }
    if (input.eventClass == IDCMP_MOUSEMOVE) {
        tool->band.Remove(input);
        TakeSize(tool, input);
        ShowRectangle(tool, input);
    } else if (input.isRelease) {
        FireRelativeCoords(0);
        tool->band.Remove(input);
        TakeSize(tool, input);
        int32_t x = tool->cornerX, y = tool->cornerY, w = tool->width, h = tool->height;
        if (w < 0) {
            x += w;
            w = -w;
        }
        if (h < 0) {
            y += h;
            h = -h;
        }
        const uint32_t flags = ToolButtonState(&tool->header) == 1 ? ActionOutline : ActionFilled;
        if (KtObject* action = NewToolAction(&tool->header, tool->state, flags)) {
            AddToolPoint(action, x, y, 255);
            AddToolPoint(action, x + w, y, 255);
            AddToolPoint(action, x + w, y + h, 255);
            AddToolPoint(action, x, y + h, 255);
            if (AttachActionToImage(input.layer, action))
                DoMethod(action, Kt_DoAction);
            else
                DisposeObject(action);
        }
        tool->state = 0;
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

void SquareUp(int32_t* width, int32_t* height)
{
    *width = *height = std::max(*width, *height);
}

uint32_t InitRectangleToolClass()
{
    return InitToolClass(&rectangleToolClass, "RectangleTool", RectangleToolClassWord,
                         sizeof(RectangleToolInstance), Construct, Dispatch, 0x1774);
}

void FreeRectangleToolClass()
{
    FreeClass(&rectangleToolClass);
}
