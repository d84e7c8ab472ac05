/*
 * Supplies the rectangle's part of the shared drag tool: the band shown while dragging, the size
 * taken from the pointer, and the action made at the end. The three functions meet in
 * rectangleKind, and they all work on one DragShape whose sizes are signed until MakeRectangle
 * turns them positive.
 */
#include "edit/tools/RectangleTool.h"

#include <algorithm>

#include "edit/tools/DragShape.h"
#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"

namespace {

KtClass rectangleToolClass;

Band RectangleBand(const DragShape& drag)
{
    return {BandShape::Rectangle, drag.anchorX, drag.anchorY, drag.anchorX + drag.dX,
            drag.anchorY + drag.dY, 0, 0};
}

void TakeSize(DragShape* drag, const ToolInput& input, bool)
{
    drag->dX = input.x - drag->anchorX;
    drag->dY = input.y - drag->anchorY;
    if (input.shift)
        SquareUp(&drag->dX, &drag->dY);
}

void MakeRectangle(KtObject* tool, const DragShape& drag, const ToolInput& input)
{
    int32_t x = drag.anchorX, y = drag.anchorY, w = drag.dX, h = drag.dY;
    // Anchor (50,40) with sizes -20 and 10 becomes x 30 and width 20, giving the corners (30,40),
    // (50,40), (50,50), (30,50).
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    const uint32_t flags = ToolButtonState(tool) == 1 ? ActionOutline : ActionFilled;
    if (KtObject* action = NewToolAction(tool, drag.state, flags)) {
        AddToolPoint(action, x, y, 255);
        AddToolPoint(action, x + w, y, 255);
        AddToolPoint(action, x + w, y + h, 255);
        AddToolPoint(action, x, y + h, 255);
        DoToolAction(action, input);
    }
}

constexpr DragShapeKind rectangleKind = {1, RectangleBand, TakeSize, MakeRectangle, false};

} // namespace

// Sizes 30 and 10 become 30 and 30, but -30 and 10 become 10 and 10, since signs count.
void SquareUp(int32_t* width, int32_t* height)
{
    *width = *height = std::max(*width, *height);
}

uint32_t InitRectangleToolClass()
{
    return InitDragShapeToolClass<rectangleKind>(&rectangleToolClass, "RectangleTool", RectangleToolClassWord, 0x1774);
}

void FreeRectangleToolClass()
{
    FreeClass(&rectangleToolClass);
}
