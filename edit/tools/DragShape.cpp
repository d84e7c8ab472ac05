/*
 * Turns pointer events into one drag and leaves the shape itself to the callbacks of a
 * DragShapeKind. HandleDragShapeEvent keeps the drag in DragShape, whose state is nonzero from
 * press to release. On a move or a release, take sets the offsets before bandOf or finish reads
 * them. Finish callbacks can hand their action to DoToolAction.
 */
#include "edit/tools/DragShape.h"

#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"

namespace {

void ShowShape(DragShape* drag, const DragShapeKind& kind, const ToolInput& input)
{
    drag->band.Show(input, kind.bandOf(*drag));
}

} // namespace

KtWord HandleDragShapeEvent(KtObject* tool, DragShape* drag, const DragShapeKind& kind,
                            const KtWord* args)
{
    ToolInput input;
    if (!ReadToolInput(args, &input))
        return 0;
    if (drag->state && OtherButtonPressed(input, drag->state)) {
        drag->band.Remove(input);
        drag->state = 0;
        FireRelativeCoords(0);
        return 1;
    }
    if (!drag->state) {
        if (input.isPress && input.insideView) {
            drag->state = PressState(input);
            drag->anchorX = input.x;
            drag->anchorY = input.y;
            // take is not called for the press, so pressOffset alone sizes the first band.
            drag->dX = drag->dY = kind.pressOffset;
            ShowShape(drag, kind, input);
            FireRelativeCoords(1);
        }
        return 0;
    }
    if (input.eventClass == IDCMP_MOUSEMOVE) {
        drag->band.Remove(input);
        kind.take(drag, input, false);
        ShowShape(drag, kind, input);
    } else if (input.isRelease) {
        if (!kind.coordsOffAfterFinish)
            FireRelativeCoords(0);
        drag->band.Remove(input);
        kind.take(drag, input, true);
        kind.finish(tool, *drag, input);
        // Cleared after finish, because the line and ellipse callbacks pass drag.state to
        // NewToolAction.
        drag->state = 0;
        if (kind.coordsOffAfterFinish)
            FireRelativeCoords(0);
    }
    return 0;
}

void DoToolAction(KtObject* action, const ToolInput& input)
{
    if (AttachActionToImage(input.layer, action))
        DoMethod(action, Kt_DoAction);
    else
        DisposeObject(action);
}
