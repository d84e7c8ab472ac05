// PositionTool: dragging over the view moves the current layer, its source
// picture, its alpha picture, or source and alpha together; live, or only
// when the button is released.
#include <algorithm>

#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"
#include "kt/widgets/Window.h"
#include "host/intuition.h"
#include "image/Image.h"
#include "image/ImageCoordinates.h"
#include "image/ImageInstance.h"

namespace {

KtClass positionToolClass;

enum Target : int32_t { TargetLayer = 0, TargetSource = 1, TargetAlpha = 2, TargetSourceAndAlpha = 3 };

struct PositionToolInstance {
    KtObject header;
    int32_t dragging;
    int32_t pressX, pressY;      // window pixels
    int32_t targetX, targetY;    // the target's position at the press
    int32_t live;
    int32_t target;
};

PositionToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<PositionToolInstance*>(obj);
}

const ImageRect16& TargetRect(ImageInstance* layer, int32_t target)
{
    switch (target) {
    case TargetSource:
    case TargetSourceAndAlpha:
        return layer->sourceRect;
    case TargetAlpha:
        return layer->alphaRect;
    default:
        return layer->layerRect;
    }
}

KtWord Int(int32_t v)
{
    return KtWord(intptr_t(v));
}

// Positions are 16-bit: a drag far outside stops at the edge of the range.
int32_t Position(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

void SetPosition(ImageInstance* layer, int32_t target, int32_t x, int32_t y)
{
    if (!layer)
        return;
    const ImageRect16& rect = TargetRect(layer, target);
    if (rect.x == x && rect.y == y)
        return;
    KtObject* obj = ImageObject(layer);
    switch (target) {
    case TargetLayer:
        DoMethod(obj, Kt_SetLayerRect, Int(x), Int(y), Int(rect.width), Int(rect.height));
        break;
    case TargetSource:
        DoMethod(obj, Kt_SetSourceImageRect, Int(x), Int(y), Int(rect.width), Int(rect.height));
        break;
    case TargetAlpha:
        DoMethod(obj, Kt_SetAlphaImageRect, Int(x), Int(y), Int(rect.width), Int(rect.height));
        break;
    case TargetSourceAndAlpha: {
        // Each picture keeps its own size.
        const ImageRect16 alpha = layer->alphaRect;
        DoMethod(obj, Kt_SetSourceImageRect, Int(x), Int(y), Int(rect.width), Int(rect.height));
        DoMethod(obj, Kt_SetAlphaImageRect, Int(x), Int(y), Int(alpha.width), Int(alpha.height));
        break;
    }
    default:
        break;
    }
}

void MoveTo(PositionToolInstance* tool, const ToolInput& input)
{
    ImageInstance* layer = input.layer;
    const int64_t x = int64_t(tool->targetX) + ViewToLayerX(layer, input.event->MouseX) - ViewToLayerX(layer, tool->pressX);
    const int64_t y = int64_t(tool->targetY) + ViewToLayerY(layer, input.event->MouseY) - ViewToLayerY(layer, tool->pressY);
    SetPosition(layer, tool->target, Position(x), Position(y));
}

KtWord HandleToolEvent(PositionToolInstance* tool, const KtWord* args)
{
    ToolInput input;
    if (!ReadToolInput(args, &input))
        return 0;
    if (input.eventClass == IDCMP_MOUSEBUTTONS) {
        if (input.code == SELECTDOWN && input.insideView) {
            tool->pressX = input.event->MouseX;
            tool->pressY = input.event->MouseY;
            const ImageRect16& rect = TargetRect(input.layer, tool->target);
            tool->targetX = rect.x;
            tool->targetY = rect.y;
            tool->dragging = 1;
        } else if (input.code == SELECTUP && tool->dragging) {
            tool->dragging = 0;
            MoveTo(tool, input);
        }
        return 0;
    }
    if (input.eventClass == IDCMP_MOUSEMOVE && tool->dragging && tool->live)
        MoveTo(tool, input);
    return 0;
}

KtObject* Construct(KtClass* cls, KtWord)
{
    KtObject* obj = ConstructTool(cls, ToolKindMove);
    if (obj)
        Instance(obj)->live = 1;
    return obj;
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

uint32_t InitPositionToolClass()
{
    return InitToolClass(&positionToolClass, "PositionTool", PositionToolClassWord, sizeof(PositionToolInstance),
                         Construct, Dispatch, 0x1773);
}

void FreePositionToolClass()
{
    FreeClass(&positionToolClass);
}
