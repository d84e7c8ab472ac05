// Each drawing tool driven through XTest as a person would: the action
// appears at the moment the tool makes it, the shape is painted into the
// layer and shown by the view, undo takes it away, and rubber bands leave
// the window as they found it.
#include "tests/edit/x11/ToolXFixture.h"

namespace {

class DrawingToolXTest : public ToolXTest {
 protected:
  int PaintedPixels() {
    int painted = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) painted += CoverageAt(x, y) != 0;
    return painted;
  }
};

TEST_F(DrawingToolXTest, FreehandStrokeIsPaintedShownAndUndone) {
  ASSERT_NE(Tool("DrawTool"), nullptr);
  const unsigned long white = ViewPixel(30, 30);
  EXPECT_EQ(white, DisplayValue(0xffffff));
  MoveTo(10, 10);
  Button(1, true);
  EXPECT_EQ(HistoryCount(), 1u);   // the stroke is recorded at the press
  DragTo(10, 10, 50, 10);
  DragTo(50, 10, 50, 40);
  Button(1, false);
  KtObject *stroke = Newest();
  ASSERT_NE(stroke, nullptr);
  EXPECT_EQ(uint32_t(DoMethod(stroke, Kt_GetActionFlags)), ActionFreehand);

  // Coverage along the path, none away from it.
  for (int x = 10; x <= 50; x += 5) EXPECT_GT(CoverageAt(x, 10), 0) << x;
  for (int y = 10; y <= 40; y += 5) EXPECT_GT(CoverageAt(50, y), 0) << y;
  for (int y = 16; y < kHeight; ++y)
    for (int x = 0; x < 44; ++x) ASSERT_EQ(CoverageAt(x, y), 0) << x << "," << y;
  // The view shows what the document holds: the stroke where it is, white
  // elsewhere.
  EXPECT_NE(ViewPixel(30, 10), white);
  EXPECT_EQ(ViewPixel(30, 10), WorkingPixel(30, 10));
  EXPECT_EQ(ViewPixel(50, 25), WorkingPixel(50, 25));
  EXPECT_EQ(ViewPixel(20, 30), white);

  Undo(stroke);
  EXPECT_EQ(PaintedPixels(), 0);
  // The document re-renders on its own thread and the view follows.
  EXPECT_TRUE(WaitUntil([&] { return ViewPixel(30, 10) == white && ViewPixel(50, 25) == white; }));
  EXPECT_EQ(WorkingPixel(30, 10), white);
  EXPECT_EQ(ViewPixel(30, 10), white);
  EXPECT_EQ(ViewPixel(50, 25), white);
}

TEST_F(DrawingToolXTest, LineRectangleAndEllipseAreRecordedOnRelease) {
  struct Case {
    const char *tool;
    uint32_t flags;
    int pointX, pointY;   // a pixel the shape paints
  };
  const Case cases[] = {{"LineTool", ActionLine, 30, 20},
                        {"RectangleTool", ActionOutline, 30, 10},
                        {"EllipseTool", ActionOutline, 30, 10}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.tool);
    ASSERT_NE(Tool(c.tool), nullptr);
    const uint32_t before = HistoryCount();
    const bool ellipse = std::strcmp(c.tool, "EllipseTool") == 0;
    const int startX = ellipse ? 30 : 10, startY = ellipse ? 24 : 10;
    const int endX = ellipse ? 45 : 50, endY = ellipse ? 38 : 30;
    MoveTo(startX, startY);
    Button(1, true);
    DragTo(startX, startY, endX, endY);
    EXPECT_EQ(HistoryCount(), before);   // nothing while dragging
    Button(1, false);
    ASSERT_EQ(HistoryCount(), before + 1);
    EXPECT_EQ(uint32_t(DoMethod(Newest(), Kt_GetActionFlags)), c.flags);
    EXPECT_GT(CoverageAt(c.pointX, c.pointY), 0);
    EXPECT_EQ(ViewPixel(c.pointX, c.pointY), WorkingPixel(c.pointX, c.pointY));
    EXPECT_NE(ViewPixel(c.pointX, c.pointY), DisplayValue(0xffffff));
    Undo(Newest());
    EXPECT_EQ(PaintedPixels(), 0);
  }
}

TEST_F(DrawingToolXTest, CurveIsRecordedAtTheClickThatEndsTheBending) {
  ASSERT_NE(Tool("CurveTool"), nullptr);
  MoveTo(5, 30);
  Button(1, true);
  DragTo(5, 30, 55, 30);
  Button(1, false);
  DragTo(55, 30, 30, 8);
  EXPECT_EQ(HistoryCount(), 0u);
  Button(1, true);
  EXPECT_EQ(HistoryCount(), 1u);
  Button(1, false);
  EXPECT_EQ(uint32_t(DoMethod(Newest(), Kt_GetActionFlags)), ActionCurve);
  EXPECT_GT(CoverageAt(30, 8), 0);
  EXPECT_EQ(CoverageAt(30, 30), 0);
}

TEST_F(DrawingToolXTest, PolygonIsAttachedAtTheClosingClick) {
  KtObject *polygon = Tool("PolygonTool");
  ASSERT_NE(polygon, nullptr);
  DoMethod(polygon, Kt_SetToolState, 2);   // filled
  Click(10, 10);
  Click(50, 10);
  Click(50, 40);
  EXPECT_EQ(HistoryCount(), 0u);
  Click(10, 10);
  ASSERT_EQ(HistoryCount(), 1u);
  EXPECT_EQ(uint32_t(DoMethod(Newest(), Kt_GetActionFlags)), ActionFilled);
  EXPECT_GT(CoverageAt(40, 20), 0);   // inside the triangle
  EXPECT_EQ(CoverageAt(15, 35), 0);   // outside it
  EXPECT_EQ(ViewPixel(40, 20), WorkingPixel(40, 20));
}

// A band shown while dragging and then taken away by the other button
// leaves every pixel of the window as it was.
TEST_F(DrawingToolXTest, RubberBandsLeaveTheWindowAsItWas) {
  for (const char *name : {"LineTool", "RectangleTool", "EllipseTool"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(Tool(name), nullptr);
    MoveTo(20, 20);
    std::vector<unsigned long> before = Grab(win_, 0, 0, 100, 80);
    Button(1, true);
    DragTo(20, 20, 40, 35);
    EXPECT_NE(Grab(win_, 0, 0, 100, 80), before);   // the band is showing
    Button(3, true);                                // cancel
    Button(3, false);
    Button(1, false);
    EXPECT_EQ(Grab(win_, 0, 0, 100, 80), before);
    EXPECT_EQ(HistoryCount(), 0u);
  }
}

}  // namespace
