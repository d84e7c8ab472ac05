/*
 * Holds what image actions have in common: their points, painting, bounds, outline on screen,
 * selection and an optional snapshot of the document. Doing an action copies its points and paints
 * them through the document's brush, or fills a polygon directly; undo replays the layer. Calls
 * that a derived class may answer differently are sent to the outermost object, while methods
 * unknown here go to the delegate that stands for the action in a history list. Layer or image
 * must be set before painting, and the qualifier before the flags, because the flags choose the
 * name.
 */
#include "edit/actions/RootAction.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "edit/PolygonFill.h"
#include "edit/actions/ImageActions.h"
#include "edit/media/RootMedia.h"
#include "host/graphics.h"
#include "image/Compositor.h"
#include "image/ImageCoordinates.h"
#include "image/History.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/ImageView.h"
#include "image/ViewRender.h"
#include "image/PixelRoutines.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"

namespace {

KtClass rootActionClass;
// Atomic, so that actions made at the same time on different threads still draw different numbers.
// It starts at 1, which keeps the first seed from being 0.
std::atomic<uint64_t> nextSeed{1};

inline constexpr uint32_t Kt_ToolActivated = 0x17710032;
inline constexpr uint32_t Kt_ToolDeactivated = 0x1771003c;

struct ActionInstance {
    KtObject header;
    KtObject* tool;
    KtWord userData;
    // Borrowed: Kt_SetActionName stores the pointer without copying the text, so the string has to
    // outlive its use here.
    const char* name;
    int32_t selected;
    ImageInstance* image;
    // Borrowed, like image. The layer can be disposed before the action, so the destructor checks
    // that it is still alive before touching it.
    ImageInstance* layer;
    // Owned: a duplicate of the document, kept until FreeSnapshot disposes of it.
    ImageInstance* snapshot;
    // Entries 0 to 3 are x, y, width and height. Kt_GetActionBounds hands out the array itself,
    // not a copy.
    int32_t bounds[7];
    // Owned group of point objects, made by Points when first needed; null means that no point was
    // ever added.
    KtObject* points;
    uint32_t flags;
    int32_t qualifier;
    uint32_t strokeMode;
    GradientSpec gradient;
    uint64_t seed;
};

ActionInstance* AsAction(KtObject* obj)
{
    return reinterpret_cast<ActionInstance*>(obj);
}

KtObject* Outer(ActionInstance* action)
{
    // A derived action wraps this one, so calls sent to the outermost object reach its overrides,
    // and selection lists and notifications name the object that others know.
    return OutermostObject(&action->header);
}

ImageInstance* DocumentOf(ActionInstance* action)
{
    // An image set directly wins; otherwise the document is found through the layer.
    if (action->image)
        return action->image;
    ImageInstance* layer = action->layer;
    return LayerDocument(layer);
}

KtObject* MediaOf(ActionInstance* action)
{
    ImageInstance* document = DocumentOf(action);
    return document ? document->brush : nullptr;
}

struct Point {
    int32_t x, y;
    uint32_t pressure;
};

std::vector<Point> CollectPoints(ActionInstance* action)
{
    // A copy in list order, so painting and outline drawing can look at neighbours and at the
    // first and last point without walking the group again. No group gives an empty vector.
    std::vector<Point> points;
    if (!action->points)
        return points;
    for (KtObject* p = KtWordObject(DoMethod(action->points, Kt_GetFirstGroupObject)); p;
         p = KtWordObject(DoMethod(action->points, Kt_GetNextGroupObject, p)))
        points.push_back(Point{int32_t(intptr_t(DoMethod(p, Kt_GetActionX))),
                               int32_t(intptr_t(DoMethod(p, Kt_GetActionY))),
                               uint32_t(DoMethod(p, Kt_GetActionPressure))});
    return points;
}

// ---- Do ---------------------------------------------------------------------

void SendLine(KtObject* media, ActionInstance* action, uint32_t mode, const Point& from, const Point& to)
{
    // A segment takes the pressure of its end point. The message holds only a pointer to this
    // local, so it is good for the length of the MediaPaint call and no longer. Pressure 0 is sent
    // as a null pointer.
    const uint32_t pressure = to.pressure;
    MediaPaintMsg msg{};
    msg.subOp = Kt_MediaLine;
    msg.document = DocumentOf(action);
    msg.layer = action->layer;
    msg.qualifier = action->qualifier;
    msg.strokeMode = mode;
    msg.x0 = from.x;
    msg.y0 = from.y;
    msg.x1 = to.x;
    msg.y1 = to.y;
    msg.pressure = pressure ? &pressure : nullptr;
    MediaPaint(media, msg);
}

// A message with subOp left at 0 and no coordinates closes the stroke. DoStrokes sends it after
// the last line, even when there were too few points for a line.
void EndStroke(KtObject* media, ActionInstance* action)
{
    MediaPaintMsg msg{};
    msg.document = DocumentOf(action);
    msg.layer = action->layer;
    MediaPaint(media, msg);
}

void DoStrokes(ActionInstance* action, bool quiet)
{
    KtObject* media = MediaOf(action);
    if (!media)
        return;
    uint32_t mode = action->strokeMode;
    // Shapes made of straight lines are marked as such; only freehand strokes go without the flag.
    // Quiet runs also ask the brush not to refresh the screen.
    if (action->flags != ActionFreehand)
        mode |= StrokeLineOfDabs;
    if (quiet)
        mode |= StrokeNoRefresh;
    // Set before the first line, so the brush starts from the same number whenever this action is
    // done again and a replay can repeat its random choices.
    DoMethod(media, Kt_SetMediaSeed, action->seed);
    const std::vector<Point> points = CollectPoints(action);
    // Starts at 1 because each line joins a point to the one before it: three points give two
    // lines, a single point none.
    for (size_t i = 1; i < points.size(); i++)
        SendLine(media, action, mode, points[i - 1], points[i]);
    if ((action->flags & ActionOutline) && !points.empty()) {
        // The closing segment is drawn at the pressure of the last point.
        Point back = points.front();
        // SendLine reads the pressure from its end point, which here is the first point of the
        // shape, so a copy of that point is given the last one's pressure. Points A, B and C give
        // the lines AB, BC and CA.
        back.pressure = points.back().pressure;
        SendLine(media, action, mode, points.back(), back);
    }
    EndStroke(media, action);
}

void DoCurve(ActionInstance* action, bool quiet)
{
    KtObject* media = MediaOf(action);
    const std::vector<Point> points = CollectPoints(action);
    // A curve needs three points; with fewer nothing is painted. Points beyond the third are
    // ignored, and no pressure is sent.
    if (!media || points.size() < 3)
        return;
    DoMethod(media, Kt_SetMediaSeed, action->seed);
    MediaPaintMsg msg{};
    msg.subOp = Kt_MediaCurve;
    msg.document = DocumentOf(action);
    msg.layer = action->layer;
    msg.qualifier = action->qualifier;
    msg.strokeMode = action->strokeMode | (quiet ? StrokeNoRefresh : 0);
    msg.x0 = points[0].x, msg.y0 = points[0].y;
    msg.x1 = points[1].x, msg.y1 = points[1].y;
    msg.x2 = points[2].x, msg.y2 = points[2].y;
    MediaPaint(media, msg);
    EndStroke(media, action);
}

// Fills through FillPolygonMask rather than the brush, so it works on a document without one. The
// caller has already made sure that there is a layer.
void DoFilledPolygon(ActionInstance* action, bool quiet)
{
    ImageInstance* layer = action->layer;
    std::vector<PolygonPoint> polygon;
    int32_t minX = layer->width, minY = layer->height, maxX = 0, maxY = 0;
    for (const Point& p : CollectPoints(action)) {
        polygon.push_back(PolygonPoint{p.x, p.y});
        minX = std::min(minX, p.x), minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
    }
    GradientSpec& gradient = action->gradient;
    gradient.x = minX;
    gradient.y = minY;
    // Both corners belong to the box, hence the 1: x from 10 to 19 is 10 wide. The difference is
    // taken in 64 bits because far apart points could overflow 32. The box is written into the
    // action's own gradient, where GetActionGradient makes it visible.
    gradient.w = int32_t(int64_t(maxX) - minX + 1);
    gradient.h = int32_t(int64_t(maxY) - minY + 1);
    GradientSpec fill = gradient;
    // The sign is turned on the copy only. Turning it in the action would make a second run add
    // what the first had subtracted: 255, then -255, then 255 again.
    if (action->qualifier == MediaSubtract)
        fill.value = int16_t(-gradient.value);
    // An alpha layer's fill goes into its child when it has one.
    ImageInstance* target = layer->kind == ImageKindAlphaLayer && layer->alphaChild ? layer->alphaChild : layer;
    FillPolygonMask(target, Polygon{int32_t(polygon.size()), polygon.data()}, fill);
    if (polygon.empty())
        return;
    // The fill may lie partly off the layer: announce only what is on it.
    const int32_t x1 = std::clamp(minX, 0, layer->width - 1), x2 = std::clamp(maxX, 0, layer->width - 1);
    const int32_t y1 = std::clamp(minY, 0, layer->height - 1), y2 = std::clamp(maxY, 0, layer->height - 1);
    // When the child was filled, both images are announced: the child because its pixels changed,
    // the layer because its look did. Quiet runs still send these and leave out only the
    // rendering.
    if (target != layer)
        NotifyImageRectChanged(target, x1, y1, x2, y2);
    NotifyImageRectChanged(layer, x1, y1, x2, y2);
    if (!quiet)
        RenderLayerRect(layer, x1, y1, x2, y2);
}

KtWord Do(ActionInstance* action, bool quiet)
{
    if (!action->layer)
        return 1;
    // The flags are compared as a whole value, so a combination or an unlisted kind paints
    // nothing. The result is 1 in these cases too, as it is without a layer.
    switch (action->flags) {
    case ActionFreehand:
    case ActionLine:
    case ActionOutline:
        DoStrokes(action, quiet);
        break;
    case ActionCurve:
        DoCurve(action, quiet);
        break;
    case ActionFilled:
        DoFilledPolygon(action, quiet);
        break;
    default:
        break;
    }
    return 1;
}

// ---- Bounds -------------------------------------------------------------------

KtWord CalcBounds(ActionInstance* action)
{
    ImageInstance* document = DocumentOf(action);
    KtObject* media = MediaOf(action);
    // The brush reaches past the points by half its size, so that much is added on both sides;
    // without a brush the box is just that of the points.
    const int32_t w = media ? int32_t(intptr_t(DoMethod(media, Kt_GetMediaWidth))) : 0;
    const int32_t h = media ? int32_t(intptr_t(DoMethod(media, Kt_GetMediaHeight))) : 0;
    int64_t minX = document ? document->width : 0, minY = document ? document->height : 0;
    int64_t maxX = 0, maxY = 0;
    for (const Point& p : CollectPoints(action)) {
        minX = std::min<int64_t>(minX, p.x), minY = std::min<int64_t>(minY, p.y);
        maxX = std::max<int64_t>(maxX, p.x), maxY = std::max<int64_t>(maxY, p.y);
    }
    // For points from x 10 to 20 and a brush 5 wide, w / 2 is 2: the left edge is 8 and the width
    // 10 + 4 + 1 = 15, covering 8 to 22.
    action->bounds[0] = int32_t(minX - w / 2);
    action->bounds[1] = int32_t(minY - h / 2);
    action->bounds[2] = int32_t(maxX - minX + 2 * (w / 2) + 1);
    action->bounds[3] = int32_t(maxY - minY + 2 * (h / 2) + 1);
    return 0;
}

void MovePoints(ActionInstance* action, int32_t dx, int32_t dy)
{
    // Bounds are not touched here. Kt_MoveAction has them computed again afterwards, while
    // SetAttrs has already set them when it calls this.
    if (!action->points)
        return;
    for (KtObject* p = KtWordObject(DoMethod(action->points, Kt_GetFirstGroupObject)); p;
         p = KtWordObject(DoMethod(action->points, Kt_GetNextGroupObject, p)))
        DoMethod(p, Kt_MoveAction, dx, dy);
}

KtWord SetAttrs(ActionInstance* action, const TagItem* tags)
{
    int32_t old[7];
    // The old box is needed three times: to see whether anything changed, to get the distance
    // moved, and to redraw the place that was left.
    std::memcpy(old, action->bounds, sizeof old);
    const TagItem* cursor = tags;
    while (const TagItem* item = NextTagItem(&cursor)) {
        const int32_t value = int32_t(intptr_t(item->ti_Data));
        switch (item->ti_Tag) {
        case Kt_SetActionX: action->bounds[0] = value; break;
        case Kt_SetActionY: action->bounds[1] = value; break;
        case Kt_SetActionW: action->bounds[2] = value; break;
        case Kt_SetActionH: action->bounds[3] = value; break;
        default: break;
        }
    }
    // Setting the values it already has moves no points and costs no replay.
    if (std::memcmp(old, action->bounds, sizeof old) == 0)
        return 0;
    const int32_t* now = action->bounds;
    // The points follow the corner by the same distance, taken unsigned so that extreme values
    // wrap. A change of width or height alone gives a distance of 0 and leaves the points in
    // place.
    MovePoints(action, int32_t(uint32_t(now[0]) - uint32_t(old[0])), int32_t(uint32_t(now[1]) - uint32_t(old[1])));
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The replayed area covers the old and the new place. Adding the larger size to the larger
    // corner can overshoot but not fall short: x 10 with width 20 and x 15 with width 5 give 35,
    // past both 30 and 20. The sum is made in 64 bits and then clamped.
    ReplayImageRect(action->layer, std::min(old[0], now[0]), std::min(old[1], now[1]),
                    clamp(int64_t(std::max(old[0], now[0])) + std::max(old[2], now[2])),
                    clamp(int64_t(std::max(old[1], now[1])) + std::max(old[3], now[3])));
    return 0;
}

KtWord SetOneAttr(ActionInstance* action, uint32_t tag, KtWord value)
{
    // One value goes the same way as a whole tag list, since the setter's method id doubles as its
    // tag. A derived class that overrides Kt_SetActionAttrs therefore sees single changes too.
    const TagItem tags[2] = {TagItem{tag, value}, TagItem{TAG_DONE, 0}};
    return DoMethod(Outer(action), Kt_SetActionAttrs, tags);
}

// ---- Points -------------------------------------------------------------------

KtObject* Points(ActionInstance* action)
{
    // Made on first use. If that fails the field stays null, the caller gets null, and the next
    // call tries again.
    if (!action->points)
        action->points = NewObject("Group", TAG_DONE);
    return action->points;
}

KtWord AddPoint(ActionInstance* action, const TagItem* tags)
{
    KtObject* points = Points(action);
    if (!points)
        return 0;
    KtObject* point = NewObjectA("PointAction", tags);
    if (!point)
        return 0;
    // Until the group accepts the point nobody else holds it, so a refused one must be disposed of
    // here or it would leak.
    if (!DoMethod(points, Kt_AddTail, point)) {
        DisposeObject(point);
        return 0;
    }
    return KtWord(point);
}

// ---- Names --------------------------------------------------------------------

void NameByFlags(ActionInstance* action)
{
    uint32_t first = 0;
    switch (action->flags) {
    case ActionFreehand: first = catalogue::kFreehand; break;
    case ActionLine: first = catalogue::kLine; break;
    case ActionCurve: first = catalogue::kCurve; break;
    case ActionOutline: first = catalogue::kOutline; break;
    case ActionFilled: first = catalogue::kFilledShape; break;
    default: return;
    }
    // The catalogue keeps two names side by side for each kind: the first for adding, the next id
    // for any other qualifier. Changing the qualifier later does not pick the name again. Unlisted
    // flags have already returned and left the old name.
    action->name = CatalogueString(action->qualifier == MediaAdd ? first : first + 1);
}

// ---- Outline ------------------------------------------------------------------

bool ClosedOutline(ActionInstance* action)
{
    // A bit test, unlike the switch in Do, so combined flags count as closed when either bit is
    // set.
    return (action->flags & (ActionOutline | ActionText)) != 0;
}

// The document whose views show the action: the topmost parent.
ImageInstance* ShownDocumentOf(ActionInstance* action)
{
    ImageInstance* document = DocumentOf(action);
    while (document && document->parent)
        document = document->parent;
    return document;
}

// Every view of the document; the caller holds it shared, as a view leaves
// the list and stops being the current view under its write lock before
// it goes.
std::vector<KtObject*> ViewsOf(ImageInstance* document)
{
    std::vector<KtObject*> views;
    // The list ends in a node whose Succ is null and which is no member, so the loop stops on
    // reaching it.
    for (ExecNode* node = document->views.Head; node && node->Succ; node = node->Succ)
        if (KtObject* view = ImageViewOfMember(node))
            views.push_back(view);
    // A view that shows the document without being listed (one inside
    // another object) is its current view still.
    KtObject* current = std::atomic_ref<KtObject*>(document->currentView).load();
    // The search keeps a listed view from being added twice. A doubled view would get the
    // complement outline twice, which would wipe it out again.
    if (current && std::find(views.begin(), views.end(), current) == views.end())
        views.push_back(current);
    return views;
}

// The window pixels a view shows its picture in, corners inclusive; false
// when it shows nothing.
bool ViewClip(KtObject* view, Rectangle* clip)
{
    ViewArea area;
    if (!GetImageViewArea(view, &area))
        return false;
    int32_t x1 = area.originX, y1 = area.originY;
    // The narrower of the view and the picture counts, less 1 as the corner is inclusive: origin
    // 10, visible 200 and displayed 150 give 10 to 159.
    int32_t x2 = x1 + std::min(area.visibleWidth, area.displayedWidth) - 1;
    int32_t y2 = y1 + std::min(area.visibleHeight, area.displayedHeight) - 1;
    if (area.hasClip) {
        x1 = std::max(x1, area.clipX1), y1 = std::max(y1, area.clipY1);
        x2 = std::min(x2, area.clipX2), y2 = std::min(y2, area.clipY2);
    }
    // The rectangle stores 16-bit values, so the edges are brought into 0 to 32767 before the
    // narrowing casts; a part left of or above the window is cut off too.
    x1 = std::max(x1, 0), y1 = std::max(y1, 0);
    x2 = std::min(x2, 32767), y2 = std::min(y2, 32767);
    if (x2 < x1 || y2 < y1)
        return false;
    *clip = Rectangle{int16_t(x1), int16_t(y1), int16_t(x2), int16_t(y2)};
    return true;
}

int32_t ToViewX(KtObject* view, ImageInstance* layer, int32_t x)
{
    // Points are in layer coordinates, so the layer's position is added first to get image
    // coordinates. The sum is made in 64 bits and clamped before the view converts it.
    return ImageToViewXInView(view, int32_t(std::clamp<int64_t>(int64_t(x) + layer->layerRect.x, INT32_MIN, INT32_MAX)));
}

int32_t ToViewY(KtObject* view, ImageInstance* layer, int32_t y)
{
    return ImageToViewYInView(view, int32_t(std::clamp<int64_t>(int64_t(y) + layer->layerRect.y, INT32_MIN, INT32_MAX)));
}

// Lines far outside the window are cut to a box around it, so that the
// 16-bit drawing coordinates never wrap.
int CoordinateInWindow(int32_t v)
{
    // 40000 would turn into -25536 in 16 bits; here it becomes 16383. The same input gives the
    // same cut, so a second drawing meets the same pixels.
    return int(std::clamp(v, -16384, 16383));
}

// The outline in one view, in complement mode: a ring of eight pixels
// around every point (the point's own pixel left as it was), the segments
// between consecutive points and, for closed shapes, back to the first.
// Drawing it twice gives the pixels back. False when the view could not be
// locked for drawing.
bool DrawOutlineInView(ActionInstance* action, KtObject* view, const std::vector<Point>& points)
{
    Rectangle clip;
    if (!ViewClip(view, &clip))
        return false;
    // From here on each path has to reach UnlockRender. A locked view without a window draws
    // nothing but still counts as done.
    RenderInfo* info = LockRender(view);
    if (!info)
        return false;
    RastPort* rp = info->rastPort;
    if (rp && info->window) {
        Region* region = rp->Layer ? NewRegion() : nullptr;
        // If the rectangle cannot be added the region is dropped and the outline is drawn without
        // this clip, rather than through an empty region that would hide it.
        if (region && !OrRectRegion(region, &clip)) {
            DisposeRegion(region);
            region = nullptr;
        }
        Region* previous = region ? InstallClipRegion(rp->Layer, region) : nullptr;
        // Pen mode and clip region belong to the window's drawing state, so both are saved here
        // and put back below.
        const uint8_t mode = GetDrMd(rp);
        SetDrMd(rp, COMPLEMENT);
        ImageInstance* layer = action->layer;
        int previousX = 0, previousY = 0;
        for (size_t i = 0; i < points.size(); i++) {
            const int32_t vx = ToViewX(view, layer, points[i].x), vy = ToViewY(view, layer, points[i].y);
            // Checked on the full 32-bit values, before they are handed to the 16-bit drawing
            // calls. Only points whose centre is inside the clip get a ring.
            if (vx >= clip.MinX && vx <= clip.MaxX && vy >= clip.MinY && vy <= clip.MaxY) {
                // The single pixel is inverted here and once more by the 3 by 3 fill, so it ends
                // as it was and only the eight around it stay inverted.
                WritePixel(rp, vx, vy);
                RectFill(rp, vx - 1, vy - 1, vx + 1, vy + 1);
            }
            const int x = CoordinateInWindow(vx), y = CoordinateInWindow(vy);
            if (i > 0) {
                Move(rp, previousX, previousY);
                Draw(rp, x, y);
            }
            previousX = x, previousY = y;
        }
        if (ClosedOutline(action) && points.size() > 1) {
            Move(rp, previousX, previousY);
            Draw(rp, CoordinateInWindow(ToViewX(view, layer, points.front().x)),
                 CoordinateInWindow(ToViewY(view, layer, points.front().y)));
        }
        SetDrMd(rp, mode);
        if (region) {
            // The old region must be back in the layer before ours is disposed of, or the layer
            // would point at freed memory.
            InstallClipRegion(rp->Layer, previous);
            DisposeRegion(region);
        }
    }
    UnlockRender(view);
    return true;
}

void DrawOutline(ActionInstance* action)
{
    if (!action->layer)
        return;
    const std::vector<Point> points = CollectPoints(action);
    ImageInstance* shown = ShownDocumentOf(action);
    // The shared hold keeps the view list steady while it is walked. If it cannot be had, nothing
    // is drawn. No record is kept of whether the outline is visible, so a second call takes it
    // away again.
    if (!shown || !LockImage(shown, ImageLockRead))
        return;
    for (KtObject* view : ViewsOf(shown))
        DrawOutlineInView(action, view, points);
    UnlockImage(shown, ImageLockRead);
}

// Layer rectangles (inclusive) that the refresh after an erase redraws.
struct LayerRect {
    // 64 bits leave room for the margin of 1 and for the layer's offset, even with points at the
    // ends of the 32-bit range.
    int64_t x1, y1, x2, y2;
};

// The areas the outline touched: the ring around every point and the box
// of every segment. Boxes of consecutive short segments are merged while
// the merged box stays small, so a long stroke asks for few redraws.
std::vector<LayerRect> OutlineAreas(ActionInstance* action, const std::vector<Point>& points)
{
    std::vector<LayerRect> areas;
    auto add = [&areas](LayerRect r) {
        if (!areas.empty()) {
            LayerRect& last = areas.back();
            const LayerRect merged{std::min(last.x1, r.x1), std::min(last.y1, r.y1), std::max(last.x2, r.x2),
                                   std::max(last.y2, r.y2)};
            auto area = [](const LayerRect& a) { return (a.x2 - a.x1 + 1) * (a.y2 - a.y1 + 1); };
            // Two 40 by 40 boxes touching at a corner merge to 80 by 80: 6400 is just within 2 *
            // 3200. One pixel further apart it is 81 by 81, or 6561, and they stay separate.
            // Anything up to 1024 pixels merges regardless. Only the latest area is considered,
            // which suits points that follow one another.
            if (area(merged) <= 2 * (area(last) + area(r)) || area(merged) <= 1024) {
                last = merged;
                return;
            }
        }
        areas.push_back(r);
    };
    auto segment = [&add](const Point& a, const Point& b) {
        // One pixel is added all round, matching the reach of the rings at both ends.
        add(LayerRect{std::min<int64_t>(a.x, b.x) - 1, std::min<int64_t>(a.y, b.y) - 1,
                      std::max<int64_t>(a.x, b.x) + 1, std::max<int64_t>(a.y, b.y) + 1});
    };
    for (size_t i = 0; i < points.size(); i++) {
        add(LayerRect{int64_t(points[i].x) - 1, int64_t(points[i].y) - 1, int64_t(points[i].x) + 1,
                      int64_t(points[i].y) + 1});
        if (i > 0)
            segment(points[i - 1], points[i]);
    }
    if (ClosedOutline(action) && points.size() > 1)
        segment(points.back(), points.front());
    return areas;
}

// Draws the outline once more and redraws from the picture what it
// covered, so the views show exactly the picture again wherever the
// outline had been, whether or not it was shown.
void EraseOutlineHeld(ActionInstance* action, ImageInstance* shown)
{
    ImageInstance* layer = action->layer;
    const std::vector<Point> points = CollectPoints(action);
    std::vector<KtObject*> drawn;
    // Only views that could be drawn in are refreshed below; the others are left out of the
    // redraw.
    for (KtObject* view : ViewsOf(shown))
        if (DrawOutlineInView(action, view, points))
            drawn.push_back(view);
    if (drawn.empty())
        return;
    ImageInstance* document = layer->parent ? layer->parent : DocumentOf(action);
    if (!document || document->width < 1 || document->height < 1)
        return;
    // The areas are in layer coordinates while views refresh in document coordinates, so the
    // layer's offset is added and the result cut to the document. An area from x 2 to 4 in a layer
    // at -5 becomes -3 to -1, ends up empty and is skipped.
    const int64_t dx = layer->layerRect.x, dy = layer->layerRect.y;
    for (const LayerRect& r : OutlineAreas(action, points)) {
        const int64_t x1 = std::max<int64_t>(r.x1 + dx, 0), y1 = std::max<int64_t>(r.y1 + dy, 0);
        const int64_t x2 = std::min<int64_t>(r.x2 + dx, document->width - 1);
        const int64_t y2 = std::min<int64_t>(r.y2 + dy, document->height - 1);
        if (x1 > x2 || y1 > y2)
            continue;
        for (KtObject* view : drawn)
            RefreshView(view, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
    }
}

// The views are walked, drawn and refreshed under the shared hold of the
// document they show.
void EraseOutline(ActionInstance* action)
{
    // Without a layer there is no outline to remove; EraseOutlineHeld reads the layer unchecked
    // and depends on this test.
    ImageInstance* shown = action->layer ? ShownDocumentOf(action) : nullptr;
    if (!shown || !LockImage(shown, ImageLockRead))
        return;
    EraseOutlineHeld(action, shown);
    UnlockImage(shown, ImageLockRead);
}

// ---- Selection ----------------------------------------------------------------

KtObject* Hub()
{
    ImageLibBase* base = GetImageLibBase();
    return base ? base->globalImage : nullptr;
}

// The list tree the action is an entry of (its document's history or redo
// list), or none.
KtObject* EntryList(ActionInstance* action)
{
    return FindAncestorOfClass(Outer(action), ListTreeClassWord);
}

// The entry's frame: 2 while selected, 1 otherwise.
void MarkEntry(ActionInstance* action, uint32_t style)
{
    KtObject* group = action->header.super;
    // The frame belongs to the group delegate. When a plain Root stands in for it there is nothing
    // to mark.
    if (!group || !FindClass("Group") || group->cls != FindClass("Group"))
        return;
    DoMethod(group, Kt_SetFrameStyle, style);
    DoMethod(group, Kt_DrawObject);
}

KtWord Select(ActionInstance* action)
{
    if (action->selected)
        return 0;
    // Set before any call goes out, so a Select that comes back in while this one runs ends at the
    // test above.
    action->selected = 1;
    KtObject* outer = Outer(action);
    if (KtObject* list = EntryList(action)) {
        KtObject* active = KtWordObject(DoMethod(list, Kt_GetActiveItem));
        // The former entry is told first; its own Deselect takes it off the list, hides its
        // outline and sends its notification before this action takes the place.
        if (active && active != outer)
            DoMethod(active, Kt_Deselect);
        DoMethod(list, Kt_SetActiveItem, outer);
    }
    MarkEntry(action, 2);
    // Set directly, even though Kt_ShowAction does the same here, so it holds when a derived class
    // answers that call itself.
    if (action->layer)
        action->layer->selectedAction = outer;
    DoMethod(outer, Kt_ShowAction);
    if (KtObject* hub = Hub())
        FireNotify(hub, Kt_ActionSelected, outer);
    if (action->tool)
        DoMethod(action->tool, Kt_ToolActivated);
    return KtWord(outer);
}

KtWord Deselect(ActionInstance* action)
{
    // Returns 0 when nothing changed and the outermost object when it did, as Select does.
    if (!action->selected)
        return 0;
    action->selected = 0;
    KtObject* outer = Outer(action);
    // The list's active item is cleared only if it is this action, so an entry chosen in the
    // meantime stays active.
    if (KtObject* list = EntryList(action))
        if (KtObject* active = KtWordObject(DoMethod(list, Kt_GetActiveItem)); active == outer)
            DoMethod(list, Kt_SetActiveItem, 0);
    MarkEntry(action, 1);
    DoMethod(outer, Kt_HideAction);
    if (KtObject* hub = Hub())
        FireNotify(hub, Kt_ActionDeselected, outer);
    if (action->tool)
        DoMethod(action->tool, Kt_ToolDeactivated);
    return KtWord(outer);
}

// ---- Snapshot -----------------------------------------------------------------

// Gives the image the snapshot image's depth and size; false when a
// change is refused or runs out of memory.
bool MatchSnapshotShape(ImageInstance* image, const ImageInstance* copy)
{
    // Depth and size are compared separately, so an image that already fits is not converted or
    // resized at all.
    if (image->depth != copy->depth && !ChangeImageDepth(image, copy->depth))
        return false;
    if (image->width != copy->width || image->height != copy->height)
        return BeginImageResize(image, copy->width, copy->height) &&
               FinishImageResize(image, copy->width, copy->height);
    return true;
}

// The snapshot image's pixels into the image, committed as well when the
// image keeps a committed colour picture (the blit itself fills a committed
// grey plane).
// Views read the planes under the document's render semaphore while an undo
// holds the document only shared, so the copy goes under it too (nothing
// in it fires a notification).
void CopySnapshotPixels(ImageInstance* image, ImageInstance* copy, bool commitAlways = false)
{
    // An image without a document is the top one itself, and then its own semaphore is taken.
    ImageInstance* document = image->document ? image->document : image;
    ObtainSemaphore(&document->renderSemaphore);
    BlitImage(image, 0, 0, copy, 0, 0, copy->width, copy->height, 255);
    // The committed planes are brought in line with the working ones over the whole picture; the
    // last column and row are inclusive, hence the - 1.
    if (commitAlways || image->committedR)
        CommitWorkingPlanes(image, 0, 0, copy->width - 1, copy->height - 1, 0, 0);
    ReleaseSemaphore(&document->renderSemaphore);
}

// One layer of the snapshot back into its layer; an alpha layer brings its
// coverage child and its paint mask (its current layer) along.
bool RestoreSnapshotLayer(ImageInstance* layer, ImageInstance* copy)
{
    // The shape has to match before the pixels are copied, here and for both companions below. On
    // failure the layer may be only partly restored, which the caller reports as 0.
    if (!MatchSnapshotShape(layer, copy))
        return false;
    if (layer->kind == ImageKindAlphaLayer) {
        // A companion is restored only when both the layer and its copy have one; none is created
        // or removed.
        if (layer->alphaChild && copy->alphaChild) {
            if (!MatchSnapshotShape(layer->alphaChild, copy->alphaChild))
                return false;
            CopySnapshotPixels(layer->alphaChild, copy->alphaChild);
        }
        if (layer->currentLayer && copy->currentLayer) {
            if (!MatchSnapshotShape(layer->currentLayer, copy->currentLayer))
                return false;
            CopySnapshotPixels(layer->currentLayer, copy->currentLayer);
        }
    }
    CopySnapshotPixels(layer, copy);
    // A canvas step moves layers and turns an alpha layer's own picture.
    layer->layerRect.x = copy->layerRect.x;
    layer->layerRect.y = copy->layerRect.y;
    return true;
}

KtWord RestoreSnapshot(ActionInstance* action)
{
    ImageInstance* snapshot = action->snapshot;
    ImageInstance* document = action->image;
    if (!snapshot || !document)
        return 0;
    if (snapshot->width != document->width || snapshot->height != document->height ||
        snapshot->depth != document->depth) {
        // The counts go back up on every path, so a failed resize never
        // leaves the document unable to render.
        document->renderEnable.fetch_sub(1);
        // The parent is held back as well, so that neither renders while the document's planes are
        // being changed.
        if (document->parent)
            document->parent->renderEnable.fetch_sub(1);
        const bool resized = MatchSnapshotShape(document, snapshot);
        document->renderEnable.fetch_add(1);
        if (document->parent)
            document->parent->renderEnable.fetch_add(1);
        if (!resized)
            return 0;
    }
    // Passing true commits the document's pixels even when it had no committed picture before.
    CopySnapshotPixels(document, snapshot, true);
    // Document and layers are kept from notifying while only some layers are back; one
    // notification for the whole follows at the end.
    document->notifySuspend.fetch_add(1);
    KtWord result = 1;
    // Layers are paired by position and the walk ends with the shorter list, so the stack must be
    // in the order it had when the snapshot was taken. Layers without a partner stay as they are.
    for (ImageInstance *layer = GetFirstLayer(document), *copy = GetFirstLayer(snapshot); layer && copy;
         layer = GetNextObject(layer), copy = GetNextObject(copy)) {
        layer->notifySuspend.fetch_add(1);
        const bool ok = RestoreSnapshotLayer(layer, copy);
        layer->notifySuspend.fetch_sub(1);
        if (!ok) {
            result = 0;
            break;
        }
    }
    document->notifySuspend.fetch_sub(1);
    // After a failure nothing is rendered or announced. The snapshot itself is kept in either
    // case, until it is freed or replaced.
    if (!result)
        return 0;
    RenderImage(document);
    NotifyImageChanged(document);
    return 1;
}

void FreeSnapshot(ActionInstance* action)
{
    if (action->snapshot)
        DisposeObject(ImageObject(action->snapshot));
    // Cleared so that a repeated call, or the destructor later on, does not dispose of it twice.
    action->snapshot = nullptr;
}

// ---- Class --------------------------------------------------------------------

KtObject* ConstructRootAction(KtClass* cls, KtWord)
{
    ActionInstance* action = AsAction(NewInstance(cls));
    if (!action)
        return nullptr;
    // The delegate stands as the action's entry of a history list: a
    // horizontal group whose frame shows whether the entry is selected.
    // Without the group class (headless use) a plain Root stands in.
    action->header.super = FindClass("Group") ? NewObject("Group", Kt_SetLayoutMode, 2, Kt_SetFrameStyle, 1, TAG_DONE)
                                              : NewObject("Root", TAG_DONE);
    // Without a delegate the default branch of the dispatcher would have nothing to pass calls to,
    // so construction fails and the instance is given back.
    if (!action->header.super) {
        FreeInstance(&action->header);
        return nullptr;
    }
    action->name = "RootAction";
    action->gradient.value = 255;
    // Only type and value are taken from the library's current gradient; the box is worked out
    // when a polygon is filled. Without a library gradient the value stays 255.
    if (ImageLibBase* base = GetImageLibBase(); base && base->gradient) {
        action->gradient.type = base->gradient->type;
        action->gradient.value = base->gradient->value;
    }
    // The multiplier is odd, so different counts give different seeds in 64 bits while
    // neighbouring ones end up far apart.
    action->seed = nextSeed.fetch_add(1) * 0x9e3779b97f4a7c15ull;
    return &action->header;
}

KtWord DestructRootAction(KtObject* obj)
{
    ActionInstance* action = AsAction(obj);
    // A document disposes its layers before its history: the layer may be gone.
    ImageInstance* layer = action->layer;
    if (layer && IsLiveObject(ImageObject(layer)) && layer->selectedAction == Outer(action))
        layer->selectedAction = nullptr;
    FreeSnapshot(action);
    DisposeObject(action->points);
    // Disposed of before the instance is freed, because the pointer to it lies inside the
    // instance.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord Word(int32_t value)
{
    // Widened with its sign, so a caller that casts back to 32 bits gets -5 for -5.
    return KtWord(intptr_t(value));
}

KtWord DispatchRootAction(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ActionInstance* action = AsAction(obj);
    switch (methodID) {
    case Kt_SetActionName:
        action->name = KtWordPointer<const char>(args[0]);
        return args[0];
    case Kt_GetActionName:
        return KtWord(action->name);
    case Kt_DoAction:
        return Do(action, false);
    case Kt_DoActionQuiet:
        return Do(action, true);
    case Kt_SetActionLayer:
        action->layer = KtWordPointer<ImageInstance>(args[0]);
        return args[0];
    case Kt_GetActionLayer:
        return KtWord(action->layer);
    case Kt_SetActionImage:
        action->image = KtWordPointer<ImageInstance>(args[0]);
        return args[0];
    case Kt_GetActionImage:
        return KtWord(action->image);
    case Kt_ShowAction:
        // This case also records the action as the layer's selected one; Kt_DrawActionOutline
        // below only draws.
        if (action->layer)
            action->layer->selectedAction = Outer(action);
        DrawOutline(action);
        return 0;
    case Kt_DrawActionOutline:
        DrawOutline(action);
        return 0;
    case Kt_HideAction:
        // Another action may have taken the layer's selection already, and hiding this one must
        // not clear that.
        if (action->layer && action->layer->selectedAction == Outer(action))
            action->layer->selectedAction = nullptr;
        EraseOutline(action);
        return 0;
    case Kt_SetActionX:
    case Kt_SetActionY:
    case Kt_SetActionW:
    case Kt_SetActionH:
        return SetOneAttr(action, methodID, args[0]);
    case Kt_GetActionX:
        return Word(action->bounds[0]);
    case Kt_GetActionY:
        return Word(action->bounds[1]);
    case Kt_GetActionW:
        return Word(action->bounds[2]);
    case Kt_GetActionH:
        return Word(action->bounds[3]);
    case Kt_SetActionAttrs:
        return SetAttrs(action, KtWordPointer<const TagItem>(args[0]));
    case Kt_CalcActionBounds:
        return CalcBounds(action);
    case Kt_GetActionBounds:
        return KtWord(action->bounds);
    case Kt_MoveAction:
        MovePoints(action, int32_t(intptr_t(args[0])), int32_t(intptr_t(args[1])));
        // Sent through the outermost object, so a derived class with bounds of its own computes
        // them its way.
        DoMethod(Outer(action), Kt_CalcActionBounds);
        return 1;
    case Kt_SetActionAngle:
        if (action->points)
            for (KtObject* p = KtWordObject(DoMethod(action->points, Kt_GetFirstGroupObject)); p;
                 p = KtWordObject(DoMethod(action->points, Kt_GetNextGroupObject, p)))
                DoMethod(p, Kt_SetActionAngle, args[0]);
        DoMethod(Outer(action), Kt_CalcActionBounds);
        return 1;
    case Kt_SetActionImageName:
        return 1;
    case Kt_SetActionUserData:
        action->userData = args[0];
        return args[0];
    case Kt_GetActionUserData:
        return action->userData;
    case Kt_SetActionTool:
        action->tool = KtWordObject(args[0]);
        return args[0];
    case Kt_GetActionTool:
        return KtWord(action->tool);
    case Kt_SetActionFlags:
        action->flags = uint32_t(args[0]);
        // Runs after the flags are stored, as it reads them together with the qualifier set
        // earlier.
        NameByFlags(action);
        return args[0];
    case Kt_GetActionFlags:
        return action->flags;
    case Kt_SetActionQualifier:
        action->qualifier = int32_t(intptr_t(args[0]));
        return args[0];
    case Kt_GetActionQualifier:
        return Word(action->qualifier);
    case Kt_AddActionPoint:
        return AddPoint(action, KtWordPointer<const TagItem>(args[0]));
    case Kt_GetActionPoints:
        return KtWord(action->points);
    case Kt_SetActionStrokeMode:
        action->strokeMode = uint32_t(args[0]);
        return args[0];
    case Kt_GetActionStrokeMode:
        return action->strokeMode;
    case Kt_UndoAction:
        // The pixels are not stored for a plain action, so undoing means building the layer again
        // from its remaining steps.
        ReplayImage(action->layer);
        return 1;
    case Kt_RedoAction:
        // Goes through the outermost object, so a derived action's own Kt_DoAction is the one
        // repeated.
        return DoMethod(Outer(action), Kt_DoAction);
    case Kt_HandleActionInput:
        return 2;
    case Kt_GetActionBaseSize:
    case Kt_GetActionSize:
        // An estimate from the number of points: 3 points give 124, none gives 4.
        return KtWord((action->points ? DoMethod(action->points, Kt_CountMembers) : 0) * 40 + 4);
    case Kt_SnapshotActionImage:
        // The old copy goes first, so two are not held at once. If duplicating fails there is no
        // snapshot left, and the result is 0.
        FreeSnapshot(action);
        action->snapshot = action->image ? DuplicateImage(action->image, DuplicateImageRaw) : nullptr;
        return action->snapshot != nullptr;
    case Kt_FreeActionSnapshot:
        FreeSnapshot(action);
        return 1;
    case Kt_RestoreActionSnapshot:
        return RestoreSnapshot(action);
    case Kt_FreeUndoData:
        return 0;
    case Kt_GetActionKeptCoverage:
        // A barrier of its own keeps the coverage it left; a plain action
        // keeps none.
        return 0;
    case Kt_Select:
        return Select(action);
    case Kt_Deselect:
        return Deselect(action);
    case Kt_SelectAt:
        // The delegate is tested because it is the part that has a place in the list; a miss
        // answers 0 and changes nothing.
        return ObjectHitTest(action->header.super, int32_t(intptr_t(args[0])), int32_t(intptr_t(args[1])))
                   ? DoMethod(Outer(action), Kt_Select)
                   : 0;
    case Kt_DeselectAt:
        return ObjectHitTest(action->header.super, int32_t(intptr_t(args[0])), int32_t(intptr_t(args[1])))
                   ? DoMethod(Outer(action), Kt_Deselect)
                   : 0;
    case Kt_SaveContents:
        if (action->points)
            for (KtObject* p = KtWordObject(DoMethod(action->points, Kt_GetFirstGroupObject)); p;
                 p = KtWordObject(DoMethod(action->points, Kt_GetNextGroupObject, p)))
                DoMethod(p, Kt_SaveObject, args[0]);
        return 1;
    case Kt_AddTail: {
        KtObject* child = KtWordObject(args[0]);
        // Points are sorted into the points group, while other children go to the delegate. A
        // point sent to the delegate would be missed when painting.
        if (child && GetClassID(child) == PointActionClassWord) {
            KtObject* points = Points(action);
            return points ? DoMethod(points, Kt_AddTail, child) : 0;
        }
        return DoMethodA(obj->super, methodID, args);
    }
    case Kt_ImageChanged:
        // Answered here, so that it does not go on to the delegate.
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

constexpr MethodDesc Set(uint32_t id, const char* name)
{
    return MethodDesc{id, name, KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0};
}
constexpr MethodDesc Get(uint32_t id, const char* name, uint32_t setter)
{
    return MethodDesc{id, name, KtMethodKindGet, setter, nullptr, 0, "%ld", 0, 0};
}

// The qualifier comes before the flags, so that a loaded action has its
// qualifier when the flags choose its name.
const MethodDesc rootActionMethods[] = {
    Set(Kt_SetActionQualifier, "Kt_SetActionQualifier"),
    Get(Kt_GetActionQualifier, "Kt_GetActionQualifier", Kt_SetActionQualifier),
    Set(Kt_SetActionFlags, "Kt_SetActionFlags"),
    Get(Kt_GetActionFlags, "Kt_GetActionFlags", Kt_SetActionFlags),
    MethodDesc{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

} // namespace

uint64_t GetActionSeed(KtObject* action)
{
    // A derived action keeps its RootAction part further down the super chain, so the chain is
    // followed until this class turns up. An object without one gives 0.
    for (KtObject* link = action; link; link = link->super)
        if (link->cls == &rootActionClass)
            return AsAction(link)->seed;
    return 0;
}

GradientSpec* GetActionGradient(KtObject* action)
{
    for (KtObject* link = action; link; link = link->super)
        if (link->cls == &rootActionClass)
            return &AsAction(link)->gradient;
    return nullptr;
}

uint32_t InitRootActionClass()
{
    if (rootActionClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "RootAction";
    spec.idText = "RootAction 2.0";
    spec.classWord = RootActionClassWord;
    spec.superName = "Root";
    // The constructor makes the delegate itself, choosing between Group and Root, so it does not
    // depend on the superclass named above.
    spec.construct = ConstructRootAction;
    spec.destruct = DestructRootAction;
    spec.dispatch = DispatchRootAction;
    spec.methods = rootActionMethods;
    spec.instanceSize = sizeof(ActionInstance);
    spec.classNumber = 0x1389;
    return InitClass(&rootActionClass, spec);
}

void FreeRootActionClass()
{
    FreeClass(&rootActionClass);
}

uint32_t InitEditClasses()
{
    // Stops at the first failure and returns 0 without releasing what was registered before it.
    // PointAction and RootAction come before the concrete image actions, which are built on them.
    return InitRootMediaClass() && InitAirBrushMediaClass() && InitPointActionClass() &&
           InitRootActionClass() && InitImageActionClasses();
}
