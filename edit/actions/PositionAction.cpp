// A layer's move as a history entry. The layer's position when the step is
// given its layer is the one undo goes back to; the step moves the layer
// only when it was told where to (else doing it changes nothing).
#include "edit/actions/ImageActions.h"
#include "image/ActionProtocol.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "kt/core/Object.h"

namespace {

KtClass positionActionClass;

struct PositionInstance {
    KtObject header;
    ImageInstance* layer;
    int32_t oldX, oldY;
    int32_t newX, newY;
    // Tested before anything in this class sets it, and no Init function is registered, so the
    // step relies on a new instance starting out zeroed.
    uint32_t given;   // bit 0: new x given, bit 1: new y given
};

void MoveTo(PositionInstance* action, int32_t x, int32_t y)
{
    ImageInstance* layer = action->layer;
    // A layer already in place is left alone, so no rectangle change is sent for a move of
    // nothing. Otherwise the size is passed on as it is and only the corner changes.
    if (!layer || (layer->layerRect.x == x && layer->layerRect.y == y))
        return;
    DoMethod(ImageObject(layer), Kt_SetLayerRect, KtWord(intptr_t(x)), KtWord(intptr_t(y)),
             KtWord(intptr_t(layer->layerRect.width)), KtWord(intptr_t(layer->layerRect.height)));
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* action = reinterpret_cast<PositionInstance*>(obj);
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(129));
    case Kt_DoAction:
    case Kt_DoActionQuiet:
    case Kt_RedoAction:
        // An axis that was not given keeps the layer's present value. With given at 1, newX at 40
        // and the layer at (10, 20), the layer goes to (40, 20).
        if (action->given && action->layer)
            MoveTo(action, action->given & 1 ? action->newX : action->layer->layerRect.x,
                   action->given & 2 ? action->newY : action->layer->layerRect.y);
        return 1;
    case Kt_UndoAction:
        // Both axes go back, whichever of them was given. The call is not passed to the
        // superclass, as setting the rectangle is the whole undo.
        if (action->layer)
            MoveTo(action, action->oldX, action->oldY);
        return 1;
    case Kt_SetPositionActionX:
        action->newX = int32_t(intptr_t(args[0]));
        action->given |= 1;
        return 0;
    case Kt_SetPositionActionY:
        action->newY = int32_t(intptr_t(args[0]));
        action->given |= 2;
        return 0;
    case Kt_GetPositionActionX:
        // Until a target is given the getters report the old position, so a step that moves
        // nothing reads as staying where it was.
        return KtWord(intptr_t(action->given & 1 ? action->newX : action->oldX));
    case Kt_GetPositionActionY:
        return KtWord(intptr_t(action->given & 2 ? action->newY : action->oldY));
    case Kt_SetActionLayer:
        action->layer = KtWordPointer<ImageInstance>(args[0]);
        // The old position is taken here, so the layer must be handed over before it is moved.
        // Handing it over again after the move would make the new position the one undo returns
        // to. A null layer leaves the old values as they were.
        if (action->layer) {
            action->oldX = action->layer->layerRect.x;
            action->oldY = action->layer->layerRect.y;
        }
        return DoMethodA(obj->super, methodID, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

uint32_t InitPositionActionClass()
{
    return InitImageActionClass(&positionActionClass,
                                ImageActionSpec{"PositionAction", PositionActionClassWord, "Data/Images/ToolBar/Position",
                                                ActionSettingsStep, Dispatch, nullptr, nullptr, sizeof(PositionInstance),
                                                nullptr, "Position"});
}
