#include "edit/tools/EllipseTool.h"

#include <cmath>
#include <cstdlib>

#include "edit/tools/RectangleTool.h"
#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"

namespace {

KtClass ellipseToolClass;

struct EllipseToolInstance {
    KtObject header;
    int32_t centreX, centreY;
    int32_t rX, rY;           // signed
    int32_t state;
    ShownBand band;
};

EllipseToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<EllipseToolInstance*>(obj);
}

void ShowEllipse(EllipseToolInstance* tool, const ToolInput& input)
{
    tool->band.Show(input, {BandShape::Ellipse, tool->centreX, tool->centreY, tool->rX, tool->rY, 0, 0});
}

void TakeRadii(EllipseToolInstance* tool, const ToolInput& input, bool avoidZero)
{
    tool->rX = input.x - tool->centreX;
    tool->rY = input.y - tool->centreY;
    if (avoidZero) {
        if (tool->rX == 0)
            tool->rX = 1;
        if (tool->rY == 0)
            tool->rY = 1;
    }
    if (input.shift)
        SquareUp(&tool->rX, &tool->rY);
}

KtWord HandleToolEvent(EllipseToolInstance* tool, const KtWord* args)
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
            tool->centreX = input.x;
            tool->centreY = input.y;
            tool->rX = tool->rY = 1;
            ShowEllipse(tool, input);
            FireRelativeCoords(1);
        }
        return 0;
    }
    if (input.eventClass == IDCMP_MOUSEMOVE) {
        tool->band.Remove(input);
        TakeRadii(tool, input, true);
        ShowEllipse(tool, input);
    } else if (input.isRelease) {
        FireRelativeCoords(0);
        tool->band.Remove(input);
        TakeRadii(tool, input, false);
        const uint32_t flags = ToolButtonState(&tool->header) == 1 ? ActionOutline : ActionFilled;
        if (KtObject* action = NewToolAction(&tool->header, tool->state, flags)) {
            for (auto [x, y] : EllipseOutlinePoints(tool->centreX, tool->centreY, tool->rX, tool->rY))
                AddToolPoint(action, x, y, 255);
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

std::vector<std::pair<int32_t, int32_t>> EllipseOutlinePoints(int32_t centreX, int32_t centreY,
                                                              int32_t rX, int32_t rY)
{
    std::vector<std::pair<int32_t, int32_t>> points;
    const int64_t R = std::llabs(rX), S = std::llabs(rY);
    if (R == 0) {
        points.emplace_back(centreX, centreY);
        return points;
    }
    std::vector<int16_t> halfHeight(size_t(R) + 1);
    for (int64_t k = 0; k <= R; k++)
        halfHeight[size_t(k)] =
            int16_t(std::trunc(std::sqrt(double(R * R - k * k)) * double(S) / double(R)));
    int32_t previous = INT32_MIN;   // no table value
    auto sample = [&](int64_t x, int sign) {
        const int32_t h = halfHeight[size_t(std::llabs(x - centreX))];
        if (h != previous)
            points.emplace_back(int32_t(x), centreY + sign * h);
        previous = h;
    };
    for (int64_t x = centreX; x <= centreX + R; x += 5)
        sample(x, -1);
    for (int64_t x = centreX + R; x >= centreX; x -= 5)
        sample(x, 1);
    for (int64_t x = centreX; x >= centreX - R; x -= 5)
        sample(x, 1);
    for (int64_t x = centreX - R; x <= centreX; x += 5)
        sample(x, -1);
    return points;
}

uint32_t InitEllipseToolClass()
{
    return InitToolClass(&ellipseToolClass, "EllipseTool", EllipseToolClassWord,
                         sizeof(EllipseToolInstance), Construct, Dispatch, 0x1781);
}

void FreeEllipseToolClass()
{
    FreeClass(&ellipseToolClass);
}
