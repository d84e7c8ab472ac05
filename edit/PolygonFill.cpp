/*
 * Adds a flat value to the pixels inside a polygon on an 8-bit plane, one row at a time. The sides
 * are first sorted by top row and x, then move from that pending list to an active list as the
 * scan reaches them. On each row the active sides, kept in ascending x, are taken in pairs and the
 * span between each pair is filled. Sides then step to the next row in whole numbers, without
 * rounding drift.
 */
#include "edit/PolygonFill.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"

namespace {

// One non-horizontal side. x and the error terms are 64-bit so that sides
// between far-apart vertices neither wrap nor need per-row stepping to reach
// the plane.
struct Edge {
    // The crossing on row topY, rounded up to a whole pixel. The remainder is held in error, in
    // units of 1/denominator.
    int64_t x;
    int64_t topY;
    int64_t wholeStep;
    int64_t direction;
    int64_t error;
    int64_t errorStep;
    int64_t denominator;
    int64_t rowsLeft;
};

// Moves one row down. For a side from (0,0) to (10,4), wholeStep is 2 and errorStep 2, so x runs
// 0, 3, 5, 8: the exact 2.5, 5 and 7.5 rounded up. rowsLeft is left to the caller.
void Step(Edge& edge)
{
    edge.x += edge.wholeStep;
    edge.error += edge.errorStep;
    if (edge.error > 0) {
        edge.x += edge.direction;
        edge.error -= edge.denominator;
    }
}

// k steps at once: the error stays in (-denominator, 0] after every step,
// so the number of carries is the ceiling of the accumulated error.
void Advance(Edge& edge, int64_t k)
{
    // Sides between int32 extremes make k x errorStep exceed 64 bits.
    const __int128 accumulated = __int128(edge.error) + __int128(k) * edge.errorStep;
    // For the side (0,0) to (10,4) and k = 3, accumulated is 6 and carries 2, giving x = 6 + 2 = 8
    // and error -2, the same as three calls of Step.
    const __int128 carries = accumulated > 0 ? (accumulated + edge.denominator - 1) / edge.denominator : 0;
    edge.x += int64_t(__int128(k) * edge.wholeStep + carries * edge.direction);
    edge.error = int64_t(accumulated - carries * edge.denominator);
    edge.rowsLeft -= k;
    edge.topY += k;
}

// Pairs each point with the one before it, the first with the last, so the outline is closed.
// Horizontal sides are dropped, as the sides they join already bound the rows.
std::vector<Edge> BuildPolygonEdges(const Polygon& polygon, int32_t dx, int32_t dy)
{
    std::vector<Edge> edges;
    edges.reserve(size_t(polygon.count));
    for (int32_t i = 0; i < polygon.count; i++) {
        const PolygonPoint& a = polygon.points[i == 0 ? polygon.count - 1 : i - 1];
        const PolygonPoint& b = polygon.points[i];
        int64_t xt = int64_t(a.x) + dx, yt = int64_t(a.y) + dy;
        int64_t xb = int64_t(b.x) + dx, yb = int64_t(b.y) + dy;
        if (yt > yb) {
            std::swap(xt, xb);
            std::swap(yt, yb);
        }
        if (yt == yb)
            continue;
        const int64_t ex = xb - xt;
        const int64_t height = yb - yt;
        Edge edge{};
        edge.direction = ex > 0 ? 1 : -1;
        int64_t g = ex < 0 ? -ex : ex;
        edge.x = xt;
        edge.topY = yt;
        edge.rowsLeft = height;
        edge.denominator = height;
        // Starting a leftward side at 1 - height delays its carry, so its x is rounded up just as
        // a rightward side's is.
        edge.error = ex < 0 ? 1 - height : 0;
        if (height < g) {
            edge.wholeStep = (g / height) * edge.direction;
            g %= height;
        }
        edge.errorStep = g;
        // Before the first edge whose top is lower, or level with an x at least as large.
        auto at = std::find_if(edges.begin(), edges.end(), [&](const Edge& e) {
            return e.topY > edge.topY || (e.topY == edge.topY && e.x >= edge.x);
        });
        edges.insert(at, edge);
    }
    return edges;
}

void InsertActive(std::vector<Edge>& active, const Edge& edge)
{
    auto at = std::find_if(active.begin(), active.end(), [&](const Edge& e) { return e.x >= edge.x; });
    active.insert(at, edge);
}

} // namespace

// Both ends are inclusive and clipped to the plane. The value is added to what is there and held
// to 0..255, so 200 plus 100 stores 255. Gradient types other than GradientFlat draw nothing.
void FillGradientSpan(CoveragePlane plane, int32_t y, int32_t x1, int32_t x2,
                      const GradientSpec& gradient)
{
    if (!plane.rows || y < 0 || y >= plane.height || plane.width < 1)
        return;
    x1 = std::max(x1, 0);
    x2 = std::min(x2, plane.width - 1);
    if (x1 > x2 || gradient.type != GradientFlat)
        return;
    uint8_t* row = plane.rows[y];
    const int32_t value = gradient.value;
    for (int32_t x = x1; x <= x2; x++)
        row[x] = uint8_t(std::clamp(int32_t(row[x]) + value, 0, 255));
}

// Answers 0 only when memory for the edge lists runs out; a polygon with nothing to draw answers
// 1.
int FillPolygonPlane(CoveragePlane plane, const Polygon& polygon, const GradientSpec& gradient)
{
    if (polygon.count <= 2 || !polygon.points)
        return 1;
    std::vector<Edge> pending;
    std::vector<Edge> active;
    try {
        pending = BuildPolygonEdges(polygon, 0, 0);
        // Room for every side at once, so later insertions never allocate outside this try.
        active.reserve(pending.size());
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (pending.empty())
        return 1;

    size_t next = 0;
    int64_t y = pending.front().topY;
    // Sides that start above the plane join at row 0, already stepped there.
    if (y < 0) {
        for (; next < pending.size() && pending[next].topY < 0; next++) {
            Edge edge = pending[next];
            // A side covers rows topY to topY + rowsLeft - 1, so one with top -5 and height 5 ends
            // at row -1 and never enters the plane.
            if (edge.topY + edge.rowsLeft <= 0)
                continue;
            Advance(edge, -edge.topY);
            InsertActive(active, edge);
        }
        y = 0;
    }
    while ((next < pending.size() || !active.empty()) && y < plane.height) {
        if (active.empty() && next < pending.size() && pending[next].topY > y)
            y = pending[next].topY;
        // The jump over an empty gap may have landed below the plane.
        if (y >= plane.height)
            break;
        for (; next < pending.size() && pending[next].topY == y; next++)
            InsertActive(active, pending[next]);

        for (size_t i = 0; i + 1 < active.size(); i += 2) {
            // Spans take the left crossing and stop one short of the right, so polygons sharing a
            // side do not both fill its pixels. Limiting the ends while still 64-bit keeps the
            // casts below in range.
            const int64_t left = std::max<int64_t>(active[i].x, -1);
            const int64_t right = std::min<int64_t>(active[i + 1].x - 1, plane.width);
            if (left <= right)
                FillGradientSpan(plane, int32_t(y), int32_t(left), int32_t(right), gradient);
        }

        size_t kept = 0;
        for (size_t i = 0; i < active.size(); i++) {
            // A side on its last row leaves here, so the row of its lower end belongs to the side
            // that starts there.
            if (active[i].rowsLeft-- <= 1)
                continue;
            Step(active[i]);
            active[kept++] = active[i];
        }
        active.resize(kept);

        // Sides may cross between rows, and the pairing needs ascending x. A list still in order
        // costs one pass.
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (size_t i = 0; i + 1 < active.size(); i++)
                if (active[i].x > active[i + 1].x) {
                    std::swap(active[i], active[i + 1]);
                    swapped = true;
                }
        }
        y++;
    }
    return 1;
}

int FillPolygonMask(ImageInstance* image, const Polygon& polygon, const GradientSpec& gradient)
{
    // An image without built 8-bit buffers is left untouched and answers 1, as an empty polygon
    // does.
    if (!image || image->depth != 8 || !image->workGrey ||
        image->bufferState.load() != ImageBuffersBuilt)
        return 1;
    // Under the semaphore the views of the layer's document composite under.
    const RowsHold hold(image);
    return FillPolygonPlane(CoveragePlane{image->workGrey, image->width, image->height}, polygon,
                            gradient);
}
