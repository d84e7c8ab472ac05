/*
 * Supplies the line's callbacks for the shared drag handler and the rule that snaps its offset.
 * The drag keeps the line's end as an offset from the anchor, set by TakeOffset. LineBand and
 * MakeLine both add that offset back, so a snapped line is recorded with its snapped end, not the
 * pointer's position.
 */
#include "edit/tools/LineTool.h"

#include <algorithm>
#include <cstdlib>

#include "edit/tools/DragShape.h"
#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"

namespace {

KtClass lineToolClass;

Band LineBand(const DragShape& drag)
{
    return {BandShape::Line, drag.anchorX, drag.anchorY, drag.anchorX + drag.dX,
            drag.anchorY + drag.dY, 0, 0};
}

void TakeOffset(DragShape* drag, const ToolInput& input, bool)
{
    drag->dX = input.x - drag->anchorX;
    drag->dY = input.y - drag->anchorY;
    if (input.shift)
        SnapLineOffset(&drag->dX, &drag->dY);
}

void MakeLine(KtObject* tool, const DragShape& drag, const ToolInput& input)
{
    if (KtObject* action = NewToolAction(tool, drag.state, ActionLine)) {
        AddToolPoint(action, drag.anchorX, drag.anchorY, 255);
        AddToolPoint(action, drag.anchorX + drag.dX, drag.anchorY + drag.dY, 255);
        DoToolAction(action, input);
    }
}

constexpr DragShapeKind lineKind = {0, LineBand, TakeOffset, MakeLine, true};

} // namespace

void SnapLineOffset(int32_t* dX, int32_t* dY)
{
    // Examples: (40, -30) gives r = 400 / 30 = 13 and becomes (40, -40); (10, 30) gives 3 and
    // becomes (0, 30); (40, 20) gives 20 and becomes (40, 0).
    const int64_t ax = std::llabs(*dX), ay = std::llabs(*dY);
    int64_t r = ax * 10;
    // Avoids dividing by 0; dividing by 1 would change nothing.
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
    return InitDragShapeToolClass<lineKind>(&lineToolClass, "LineTool", LineToolClassWord, 0x1776);
}

void FreeLineToolClass()
{
    FreeClass(&lineToolClass);
}
