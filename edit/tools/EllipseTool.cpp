/*
 * Supplies the ellipse's callbacks for the shared drag handler and computes its outline. The
 * drag's anchor is the centre and its offsets are signed radii, which TakeRadii updates and
 * EllipseBand shows. On release MakeEllipse feeds the points from EllipseOutlinePoints into one
 * action.
 */
#include "edit/tools/EllipseTool.h"

#include <cmath>
#include <cstdlib>

#include "edit/tools/DragShape.h"
#include "edit/tools/RectangleTool.h"
#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"

namespace {

KtClass ellipseToolClass;

Band EllipseBand(const DragShape& drag)
{
    return {BandShape::Ellipse, drag.anchorX, drag.anchorY, drag.dX, drag.dY, 0, 0};
}

void TakeRadii(DragShape* drag, const ToolInput& input, bool released)
{
    drag->dX = input.x - drag->anchorX;
    drag->dY = input.y - drag->anchorY;
    // The band of a zero radius would vanish while the pointer is dragged.
    if (!released) {
        if (drag->dX == 0)
            drag->dX = 1;
        if (drag->dY == 0)
            drag->dY = 1;
    }
    // Done last, so shift works on radii already raised from 0 to 1.
    if (input.shift)
        SquareUp(&drag->dX, &drag->dY);
}

void MakeEllipse(KtObject* tool, const DragShape& drag, const ToolInput& input)
{
    const uint32_t flags = ToolButtonState(tool) == 1 ? ActionOutline : ActionFilled;
    if (KtObject* action = NewToolAction(tool, drag.state, flags)) {
        for (auto [x, y] : EllipseOutlinePoints(drag.anchorX, drag.anchorY, drag.dX, drag.dY))
            AddToolPoint(action, x, y, 255);
        DoToolAction(action, input);
    }
}

// The press offset of 1 matches the value TakeRadii puts in place of 0 during the drag.
constexpr DragShapeKind ellipseKind = {1, EllipseBand, TakeRadii, MakeEllipse, false};

} // namespace

std::vector<std::pair<int32_t, int32_t>> EllipseOutlinePoints(int32_t centreX, int32_t centreY,
                                                              int32_t rX, int32_t rY)
{
    std::vector<std::pair<int32_t, int32_t>> points;
    const int64_t R = std::llabs(rX), S = std::llabs(rY);
    // R is a divisor in the table below, so 0 has to leave here.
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
    // The four passes run from the smallest y to the right end, the largest y, the left end and
    // back. With centre (0, 0) and both radii 10, the table gives 10, 8 and 0 at distances 0, 5
    // and 10, so the points are (0, -10), (5, -8), (10, 0), (5, 8), (0, 10) and so on, ending on
    // (0, -10) again. Each later pass here starts on the height just sampled, which is dropped as
    // a repeat.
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
    return InitDragShapeToolClass<ellipseKind>(&ellipseToolClass, "EllipseTool", EllipseToolClassWord, 0x1781);
}

void FreeEllipseToolClass()
{
    FreeClass(&ellipseToolClass);
}
