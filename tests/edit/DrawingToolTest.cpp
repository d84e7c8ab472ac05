// The drawing tools driven by input events on a view without a window:
// when each one makes its action, with which points, flags and qualifier,
// what it paints, and how the other button cancels.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "EditFixture.h"
#include "edit/tools/EllipseTool.h"
#include "edit/tools/LineTool.h"
#include "edit/tools/RectangleTool.h"
#include "edit/tools/RootTool.h"
#include "host/intuition.h"
#include "image/History.h"
#include "image/ImageView.h"
#include "kt/widgets/Group.h"
#include "kt/core/KtBase.h"
#include "kt/core/Root.h"
#include "kt/widgets/Window.h"

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

TEST(LineSnap, ShiftSnapsToAxesAnd45Degrees)
{
    struct Case {
        int32_t dX, dY, snappedX, snappedY;
    };
    // On a diagonal the x offset is kept and y takes its size with its own sign: -30, 20 becomes
    // -30, 30. A y of zero counts as negative there, so 1, 0 gives 1, -1. Near an axis the smaller
    // offset drops to 0, as 100, 10 does. No offset at all stays as it is.
    const Case cases[] = {{100, 95, 100, 100}, {100, 10, 100, 0},   {10, 100, 0, 100},
                          {-30, 20, -30, 30},  {1, 0, 1, -1},       {0, 0, 0, 0},
                          {-40, -38, -40, -40}, {5, -100, 0, -100}};
    for (const Case& c : cases) {
        // The function changes its arguments in place, so it gets copies and the messages can
        // still show the case's own values.
        int32_t x = c.dX, y = c.dY;
        SnapLineOffset(&x, &y);
        EXPECT_EQ(x, c.snappedX) << c.dX << "," << c.dY;
        EXPECT_EQ(y, c.snappedY) << c.dX << "," << c.dY;
    }
}

TEST(ShapeShift, TheLargerSignedValueWins)
{
    struct Case {
        int32_t w, h, side;
    };
    // The comparison goes by sign and not by size: -50 and -10 give -10, the shorter side. With
    // mixed signs the positive side wins, so 50 and -30 give 50 for both.
    for (const Case& c : {Case{-50, -10, -10}, Case{50, -30, 50}, Case{3, 7, 7}}) {
        int32_t w = c.w, h = c.h;
        SquareUp(&w, &h);
        EXPECT_EQ(w, c.side);
        EXPECT_EQ(h, c.side);
    }
}

TEST(EllipseOutline, SamplesTheFourQuartersAndSkipsEqualHalfHeights)
{
    // A first radius of 0 gives the centre as a single point, whatever the other radius is.
    EXPECT_EQ(EllipseOutlinePoints(7, 9, 0, 20), (Points{{7, 9}}));
    // A circle of radius 10: half-heights 10, 8 (x = 5), 0 (x = 10) on the
    // first quarter; the second starts at x = 10 with the same 0 and so
    // adds nothing there.
    Points circle = EllipseOutlinePoints(50, 50, 10, 10);
    // At x = 5 the half-height is the root of 100 - 25, about 8.66, which counts as 8 and gives
    // the rows 42 and 58. The list runs from the top through the right, bottom and left and ends
    // on its first point again, so the outline is closed.
    Points expected = {{50, 40}, {55, 42}, {60, 50}, {55, 58}, {50, 60}, {45, 58},
                       {40, 50}, {45, 42}, {50, 40}};
    EXPECT_EQ(circle, expected);
    // Negative radii give the same outline.
    EXPECT_EQ(EllipseOutlinePoints(50, 50, -10, -10), expected);
    // Height follows S / R.
    Points flat = EllipseOutlinePoints(0, 0, 10, 5);
    // The half-height of 10 at x = 0 is scaled by 5 / 10, which puts the first point 5 rows above
    // the centre.
    EXPECT_EQ(flat.front(), (std::pair<int32_t, int32_t>{0, -5}));
}

// Tests send hand-made events straight to a tool and then read two results: the steps in the
// document's history and the coverage of its one paint layer. The view is laid out at the
// document's size, so the mouse positions in the tests can be read as image pixels.
class DrawingToolTest : public EditTest {
  protected:
    void SetUp() override
    {
        EditTest::SetUp();
        ASSERT_TRUE(InitImageViewClass());
        ASSERT_TRUE(InitDrawingToolClasses());
        // A value left at 1 would make the tools treat plain mouse moves as companions of tablet
        // moves and drop them.
        GetKtBase()->tabletPressureSeen.store(0);
        document = NewDocument(64, 48, "RootMedia", 3, 255);
        ASSERT_TRUE(document);
        DoMethod(document->brush, Kt_SetMediaFreehandMode, 1);
        layer = NewPaintLayer(document);
        ASSERT_TRUE(layer);
        // The new layer starts the history with its brush and colour steps.
        layerSteps = uint32_t(DoMethod(GetImageHistory(document), Kt_CountMembers));
        view = NewObject("ImageView", TAG_DONE);
        ASSERT_TRUE(view);
        DoMethod(view, Kt_SetViewImage, document);
        DoMethod(view, Kt_AskMinMax);
        // The layout gives the view its area without a window. It has to come before the first
        // event, since a press outside that area starts nothing.
        DoMethod(view, Kt_Layout, 0, 0, 64, 48);
        document->currentView = view;
    }
    void TearDown() override
    {
        // The document must let go of the view before the view is disposed, and the current tool
        // is cleared below because a test may have selected one of the tools disposed here.
        document->currentView = nullptr;
        DisposeObject(view);
        for (KtObject* tool : tools)
            DisposeObject(tool);
        base->currentTool.store(nullptr);
        EditTest::TearDown();
    }

    // Tools made here are remembered and disposed in TearDown, so a test must not dispose one
    // itself.
    KtObject* Tool(const char* name)
    {
        KtObject* tool = NewObject(name, TAG_DONE);
        if (tool)
            tools.push_back(tool);
        return tool;
    }

    // The event starts out zeroed, so it carries no pressure and counts as a plain mouse event.
    // Both structures live on the stack and are valid just for the length of the call. The tool's
    // own answer is returned, which lets tests see whether a press was consumed.
    KtWord Send(KtObject* tool, uint32_t cls, uint16_t code, int x, int y, uint16_t qualifier = 0)
    {
        KtEvent event{};
        event.Class = cls;
        event.Code = code;
        event.Qualifier = qualifier;
        event.MouseX = int16_t(x);
        event.MouseY = int16_t(y);
        ToolEvent toolEvent{document, &event};
        return DoMethod(tool, Kt_HandleToolEvent, &toolEvent);
    }
    KtWord Press(KtObject* t, int x, int y, bool right = false, uint16_t q = 0)
    {
        return Send(t, IDCMP_MOUSEBUTTONS, right ? MENUDOWN : SELECTDOWN, x, y, q);
    }
    KtWord Release(KtObject* t, int x, int y, bool right = false, uint16_t q = 0)
    {
        return Send(t, IDCMP_MOUSEBUTTONS, right ? MENUUP : SELECTUP, x, y, q);
    }
    KtWord Move(KtObject* t, int x, int y, uint16_t q = 0) { return Send(t, IDCMP_MOUSEMOVE, 0, x, y, q); }

    // The steps recorded after the layer's own.
    uint32_t HistoryCount() { return uint32_t(DoMethod(GetImageHistory(document), Kt_CountMembers)) - layerSteps; }
    // The history keeps its latest step at the front, so the first member is the newest action.
    KtObject* Newest() { return KtWordObject(DoMethod(GetImageHistory(document), Kt_GetFirstGroupObject)); }

    static Points PointsOf(KtObject* action)
    {
        Points points;
        // An action without a point list gives an empty result instead of a walk over null.
        KtObject* list = KtWordObject(DoMethod(action, Kt_GetActionPoints));
        for (KtObject* p = list ? KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)) : nullptr; p;
             p = KtWordObject(DoMethod(list, Kt_GetNextGroupObject, p)))
            points.emplace_back(int32_t(DoMethod(p, Kt_GetActionX)), int32_t(DoMethod(p, Kt_GetActionY)));
        return points;
    }
    static uint32_t Flags(KtObject* a) { return uint32_t(DoMethod(a, Kt_GetActionFlags)); }
    static int32_t Qualifier(KtObject* a) { return int32_t(DoMethod(a, Kt_GetActionQualifier)); }
    // Rows come first in the coverage plane, so y is the outer index.
    uint8_t CoverageAt(int x, int y) { return layer->workGrey[y][x]; }
    int PaintedPixels()
    {
        int painted = 0;
        for (uint8_t v : Coverage(layer))
            painted += v != 0;
        return painted;
    }

    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
    KtObject* view = nullptr;
    std::vector<KtObject*> tools;
    uint32_t layerSteps = 0;
};

TEST_F(DrawingToolTest, SelectingAToolMakesItCurrentAndDeselectsTheOther)
{
    KtObject* draw = Tool("DrawTool");
    KtObject* line = Tool("LineTool");
    ASSERT_TRUE(draw && line);
    DoMethod(draw, Kt_Select);
    EXPECT_EQ(base->currentTool.load(), draw);
    DoMethod(line, Kt_Select);
    EXPECT_EQ(base->currentTool.load(), line);
    EXPECT_EQ(DoMethod(line, Kt_GetToolKind), uint32_t(ToolKindCrosshair));
    EXPECT_EQ(DoMethod(draw, Kt_GetToolKind), uint32_t(ToolKindArrow));
    EXPECT_EQ(DoMethod(line, Kt_ToolQuery), 0u);
    // The draw tool stays noted here although the line tool is now the current one.
    EXPECT_EQ(base->drawTool, draw);
}

TEST_F(DrawingToolTest, FreehandStrokeIsRecordedAtThePressAndPaintedLive)
{
    KtObject* draw = Tool("DrawTool");
    Press(draw, 10, 10);
    ASSERT_EQ(HistoryCount(), 1u);   // at the press
    KtObject* action = Newest();
    EXPECT_EQ(Flags(action), ActionFreehand);
    // The qualifier tells the button: 1 for the left one, 2 for the right one, as the line test
    // shows.
    EXPECT_EQ(Qualifier(action), 1);
    EXPECT_GT(CoverageAt(10, 10), 0);   // the first dab at once
    Move(draw, 30, 10);
    Move(draw, 30, 30);
    // No event fell on this pixel or the next one checked. They lie halfway along the two
    // segments, so the tool must paint between the points and not just at them.
    EXPECT_GT(CoverageAt(20, 10), 0);
    EXPECT_GT(CoverageAt(30, 20), 0);
    Release(draw, 30, 30);
    EXPECT_EQ(HistoryCount(), 1u);
    // With a mouse the press point is stored twice, once for the press and once for the first dab.
    // The two moves add one point each, which makes four, and a release on the last point adds
    // none.
    EXPECT_EQ(PointsOf(action), (Points{{10, 10}, {10, 10}, {30, 10}, {30, 30}}));
    EXPECT_EQ(CoverageAt(50, 40), 0);
    EXPECT_EQ(CoverageAt(10, 30), 0);
    // Moves after the release paint nothing.
    const std::vector<uint8_t> after = Coverage(layer);
    Move(draw, 50, 40);
    EXPECT_EQ(Coverage(layer), after);
}

TEST_F(DrawingToolTest, FilledFreehandShapeIsPaintedOnReleaseAndCancelledByTheOtherButton)
{
    KtObject* draw = Tool("DrawTool");
    // State 2 switches the tool from strokes to filled shapes; the rectangle and ellipse tools
    // take the same value.
    DoMethod(draw, Kt_SetToolState, 2);
    Press(draw, 10, 10);
    Move(draw, 40, 10);
    Move(draw, 40, 40);
    Move(draw, 10, 40);
    ASSERT_EQ(HistoryCount(), 1u);
    EXPECT_EQ(Flags(Newest()), ActionFilled);
    EXPECT_EQ(PaintedPixels(), 0);   // nothing until the release
    Release(draw, 10, 40);
    // The path has three sides of a square. The fill closes it from the release point back to the
    // press, so the middle is covered.
    EXPECT_GT(CoverageAt(25, 25), 0);
    EXPECT_EQ(CoverageAt(50, 25), 0);

    // The first shape's paint is wiped so that the count at the end can speak for the cancelled
    // shape alone.
    ClearCoverage(layer);
    Press(draw, 5, 5);
    Move(draw, 20, 5);
    ASSERT_EQ(HistoryCount(), 2u);
    // The answer is 0 here, while the line, rectangle and ellipse tools answer 1 to a cancelling
    // press. The shape joined the history at its press, so cancelling has to take it out again,
    // from 2 steps back to 1.
    EXPECT_EQ(Press(draw, 20, 5, true), 0u);
    EXPECT_EQ(HistoryCount(), 1u);   // the shape is gone again
    Release(draw, 20, 5, true);
    EXPECT_EQ(PaintedPixels(), 0);
}

TEST_F(DrawingToolTest, MouseMovesBetweenTabletMovesAreDropped)
{
    KtObject* draw = Tool("DrawTool");
    GetKtBase()->tabletPressureSeen.store(1);
    uint32_t pressure = 200u << 24;
    // Unlike Move, this sets the pressure pointer, which is what marks an event as coming from a
    // tablet. The pressure value is captured by reference and must outlive the calls.
    auto tabletMove = [&](int x, int y) {
        KtEvent event{};
        event.Class = IDCMP_MOUSEMOVE;
        event.MouseX = int16_t(x);
        event.MouseY = int16_t(y);
        event.Pressure = &pressure;
        ToolEvent toolEvent{document, &event};
        DoMethod(draw, Kt_HandleToolEvent, &toolEvent);
    };
    Press(draw, 10, 10);
    KtObject* stroke = Newest();
    ASSERT_TRUE(stroke);
    EXPECT_EQ(PaintedPixels(), 0);   // with a tablet the press paints no dab of its own
    tabletMove(12, 10);
    tabletMove(14, 10);
    Move(draw, 30, 30);              // a mouse move that came with them
    tabletMove(16, 10);
    Release(draw, 16, 10);
    // The press point stands here once, not twice as with a mouse, because no first dab was made.
    // Three tablet moves add three points, and the mouse move to 30, 30 leaves neither a point nor
    // paint.
    EXPECT_EQ(PointsOf(stroke), (Points{{10, 10}, {12, 10}, {14, 10}, {16, 10}}));
    EXPECT_EQ(CoverageAt(30, 30), 0);
    EXPECT_GT(CoverageAt(14, 10), 0);
    GetKtBase()->tabletPressureSeen.store(0);
}

TEST_F(DrawingToolTest, ToolsIgnoreEventsWithoutACurrentLayer)
{
    KtObject* line = Tool("LineTool");
    document->currentLayer = nullptr;
    Press(line, 5, 5);
    Release(line, 20, 5);
    EXPECT_EQ(HistoryCount(), 0u);
    document->currentLayer = layer;
    // The same drag now records one step, so the ignored events left no half-begun line behind in
    // the tool.
    Press(line, 5, 5);
    Release(line, 20, 5);
    EXPECT_EQ(HistoryCount(), 1u);
}

TEST_F(DrawingToolTest, LineIsRecordedOnReleaseAndSnapsWithShift)
{
    KtObject* line = Tool("LineTool");
    Press(line, 10, 10);
    Move(line, 20, 15);
    EXPECT_EQ(HistoryCount(), 0u);
    Release(line, 40, 12);
    ASSERT_EQ(HistoryCount(), 1u);
    EXPECT_EQ(Flags(Newest()), ActionLine);
    EXPECT_EQ(Qualifier(Newest()), 1);
    EXPECT_EQ(PointsOf(Newest()), (Points{{10, 10}, {40, 12}}));
    // The line drops 2 rows over 30 columns, so its paint may lie in any of the three rows. The
    // columns next to the ends are left out.
    for (int x = 12; x < 38; x++)
        EXPECT_TRUE(CoverageAt(x, 10) || CoverageAt(x, 11) || CoverageAt(x, 12)) << x;
    EXPECT_EQ(CoverageAt(25, 20), 0);

    Press(line, 10, 30, true);
    // Shift is held at the release alone and still counts. The offset 30, 2 is close to the x axis
    // and snaps to 30, 0, so the line ends at 40, 30.
    Release(line, 40, 32, true, IEQUALIFIER_LSHIFT);
    ASSERT_EQ(HistoryCount(), 2u);
    EXPECT_EQ(Qualifier(Newest()), 2);
    EXPECT_EQ(PointsOf(Newest()), (Points{{10, 30}, {40, 30}}));

    // A release without moving records two equal points.
    Press(line, 50, 5);
    Release(line, 50, 5);
    EXPECT_EQ(PointsOf(Newest()), (Points{{50, 5}, {50, 5}}));
}

TEST_F(DrawingToolTest, TheOtherButtonCancelsADragAndIsConsumed)
{
    for (const char* name : {"LineTool", "RectangleTool", "EllipseTool"}) {
        KtObject* tool = Tool(name);
        const uint32_t before = HistoryCount();
        EXPECT_EQ(Press(tool, 10, 10), 0u) << name;
        Move(tool, 30, 30);
        // An answer of 1 means the press was consumed as a cancel, where the press that began the
        // drag answered 0. Both buttons are then released, and neither release may record the
        // dropped shape.
        EXPECT_EQ(Press(tool, 30, 30, true), 1u) << name;
        Release(tool, 30, 30, true);
        Release(tool, 30, 30);
        EXPECT_EQ(HistoryCount(), before) << name;
    }
    EXPECT_EQ(PaintedPixels(), 0);
}

TEST_F(DrawingToolTest, PressesOutsideTheViewStartNothing)
{
    KtObject* line = Tool("LineTool");
    // The press at 30, 30 is still inside the 64 x 48 document, so it is the view's area that
    // rules it out.
    DoMethod(view, Kt_Layout, 0, 0, 20, 20);   // the view covers only 20 x 20
    Press(line, 30, 30);
    Release(line, 40, 40);
    EXPECT_EQ(HistoryCount(), 0u);
}

TEST_F(DrawingToolTest, RectangleIsStoredNormalisedAndFilledByTheButtonState)
{
    KtObject* rectangle = Tool("RectangleTool");
    Press(rectangle, 40, 30);
    Move(rectangle, 20, 10);
    EXPECT_EQ(HistoryCount(), 0u);
    Release(rectangle, 10, 20);   // up and to the left
    ASSERT_EQ(HistoryCount(), 1u);
    EXPECT_EQ(Flags(Newest()), ActionOutline);
    // The corners run from the top left to the right, down and back, whichever way the drag went.
    // The first corner is not repeated at the end, unlike in a polygon.
    EXPECT_EQ(PointsOf(Newest()), (Points{{10, 20}, {40, 20}, {40, 30}, {10, 30}}));
    EXPECT_GT(CoverageAt(25, 20), 0);   // an outline: edges painted,
    EXPECT_EQ(CoverageAt(25, 25), 0);   // the inside not

    // Shift: (-50, -10) becomes a 10 x 10 square above and left.
    Press(rectangle, 60, 40);
    // The larger signed value, -10, is used for both sides, so the press at 60, 40 stays the
    // bottom right corner and the top left one is 50, 30.
    Release(rectangle, 10, 30, false, IEQUALIFIER_LSHIFT);
    EXPECT_EQ(PointsOf(Newest()), (Points{{50, 30}, {60, 30}, {60, 40}, {50, 40}}));

    ClearCoverage(layer);
    DoMethod(rectangle, Kt_SetToolState, 2);
    Press(rectangle, 5, 5, true);
    Release(rectangle, 15, 15, true);
    EXPECT_EQ(Flags(Newest()), ActionFilled);
    EXPECT_EQ(Qualifier(Newest()), 2);
}

TEST_F(DrawingToolTest, EllipseIsRecordedOnReleaseFromItsCentre)
{
    KtObject* ellipse = Tool("EllipseTool");
    DoMethod(ellipse, Kt_SetToolState, 2);
    Press(ellipse, 30, 24);
    Move(ellipse, 35, 30);
    EXPECT_EQ(HistoryCount(), 0u);
    Release(ellipse, 40, 34);
    ASSERT_EQ(HistoryCount(), 1u);
    EXPECT_EQ(Flags(Newest()), ActionFilled);
    // The radii are the release minus the press, 40 - 30 and 34 - 24, so both are 10. The position
    // of the move in between has no influence.
    EXPECT_EQ(PointsOf(Newest()), EllipseOutlinePoints(30, 24, 10, 10));
    EXPECT_GT(CoverageAt(30, 24), 0);
    EXPECT_EQ(CoverageAt(30, 40), 0);
    // Released on the press column: one point.
    Press(ellipse, 10, 10);
    // The width is 0 here, so the height of 10 is ignored and the centre alone is stored.
    Release(ellipse, 10, 20);
    EXPECT_EQ(PointsOf(Newest()), (Points{{10, 10}}));
}

TEST_F(DrawingToolTest, CurveIsRecordedAtTheClickThatEndsTheBending)
{
    KtObject* curve = Tool("CurveTool");
    // The first drag fixes the two ends, moves after its release bend the curve, and the next
    // press records it.
    Press(curve, 5, 30);
    Move(curve, 30, 30);
    Release(curve, 55, 30);
    Move(curve, 30, 10);
    EXPECT_EQ(HistoryCount(), 0u);
    Press(curve, 30, 8);
    ASSERT_EQ(HistoryCount(), 1u);
    EXPECT_EQ(Flags(Newest()), ActionCurve);
    // The bend point is stored between the ends. It is taken from the press at row 8 and not from
    // the last move at row 10.
    EXPECT_EQ(PointsOf(Newest()), (Points{{5, 30}, {30, 8}, {55, 30}}));
    EXPECT_GT(CoverageAt(30, 8), 0);   // the curve passes through the point
    Release(curve, 30, 8);
    EXPECT_EQ(HistoryCount(), 1u);
}

TEST_F(DrawingToolTest, PolygonIsAttachedAndDoneAtTheClosingClick)
{
    KtObject* polygon = Tool("PolygonTool");
    Press(polygon, 10, 10);
    Release(polygon, 10, 10);
    Press(polygon, 40, 10);
    Release(polygon, 40, 10);
    Move(polygon, 40, 30);
    Press(polygon, 40, 40);
    EXPECT_EQ(HistoryCount(), 0u);   // made at the first click, not attached yet
    // Presses set the vertices, and the left button's releases and moves add none. The closing
    // click is stored as a repeat of the first vertex, which makes four points from three corners.
    Press(polygon, 10, 10);          // the first vertex closes it
    ASSERT_EQ(HistoryCount(), 1u);
    EXPECT_EQ(Flags(Newest()), ActionOutline);
    EXPECT_EQ(PointsOf(Newest()), (Points{{10, 10}, {40, 10}, {40, 40}, {10, 10}}));
    EXPECT_GT(CoverageAt(25, 10), 0);

    // Clicking the last vertex again closes too.
    Press(polygon, 5, 40);
    Press(polygon, 20, 40);
    // The repeated click is not stored as a second 20, 40. The first vertex, 5, 40, is added in
    // its place to close the outline.
    Press(polygon, 20, 40);
    ASSERT_EQ(HistoryCount(), 2u);
    EXPECT_EQ(PointsOf(Newest()), (Points{{5, 40}, {20, 40}, {5, 40}}));
}

TEST_F(DrawingToolTest, PolygonIsCancelledByTheOtherButtonsRelease)
{
    KtObject* polygon = Tool("PolygonTool");
    Press(polygon, 10, 10);
    // One vertex: the other button's release alone does not cancel.
    Release(polygon, 10, 10, true);
    Press(polygon, 30, 10);
    Press(polygon, 30, 30, true);   // the right press adds a vertex,
    Release(polygon, 30, 30, true); // its release cancels
    Press(polygon, 5, 5);           // a new polygon starts
    Press(polygon, 20, 5);
    Press(polygon, 5, 5);
    ASSERT_EQ(HistoryCount(), 1u);
    // The points begin at 5, 5, so nothing of the cancelled polygon was carried over, and the
    // count of 1 shows that it never reached the history.
    EXPECT_EQ(PointsOf(Newest()), (Points{{5, 5}, {20, 5}, {5, 5}}));
}

}  // namespace
