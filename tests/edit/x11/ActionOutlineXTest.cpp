// Action outlines over a real view window, and dragging a recorded step
// or one of its points with the position-action tool: the outline is
// drawn in complement mode, erased to exactly the pixels the view showed,
// drawn again after a refresh while its action is selected, and the
// dragged stroke is painted where it now lies.
#include "edit/tools/ImageTools.h"
#include "host/intuition.h"
#include "image/ImageLock.h"
#include "kt/widgets/ListTree.h"
#include "tests/edit/x11/ToolXFixture.h"
#include "tests/support/TestTask.h"

#include <atomic>

namespace {

class ActionOutlineXTest : public ToolXTest {
 protected:
  void SetUp() override {
    ToolXTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(InitPositionActionToolClass());
  }
  std::vector<unsigned long> ViewPixels() {
    std::vector<unsigned long> pixels;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(ViewPixel(x, y));
    return pixels;
  }
  KtObject *Recorded(uint32_t flags, const std::vector<std::pair<int, int>> &points) {
    KtObject *action = NewObject("RootAction", Kt_SetActionQualifier, 1, Kt_SetActionFlags, flags, TAG_DONE);
    for (auto [x, y] : points) {
      const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(x))}, {Kt_SetActionY, KtWord(intptr_t(y))},
                              {Kt_SetActionPressure, 255}, {TAG_DONE, 0}};
      DoMethod(action, Kt_AddActionPoint, tags);
    }
    EXPECT_EQ(AttachActionToImage(layer_, action), 1);
    return action;
  }
  static int Differing(const std::vector<unsigned long> &a, const std::vector<unsigned long> &b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
    return n + int(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
  }
};

TEST_F(ActionOutlineXTest, OutlineIsComplementedAndErasedExactly) {
  const unsigned long white = DisplayValue(0xffffff), black = DisplayValue(0);
  struct Case {
    uint32_t flags;
    bool closed;
  };
  for (Case c : {Case{ActionLine, false}, Case{ActionOutline, true}}) {
    KtObject *action = Recorded(c.flags, {{10, 10}, {40, 10}, {40, 30}});
    const std::vector<unsigned long> before = ViewPixels();
    DoMethod(action, Kt_DrawActionOutline);
    // The ring around a point, the point's own pixel as it was, the
    // segments, and the closing segment only for closed shapes.
    EXPECT_EQ(ViewPixel(9, 9), black);
    EXPECT_EQ(ViewPixel(9, 11), black);
    EXPECT_EQ(ViewPixel(10, 9), black);
    EXPECT_EQ(ViewPixel(25, 10), black);
    EXPECT_EQ(ViewPixel(40, 20), black);
    EXPECT_EQ(ViewPixel(25, 20), c.closed ? black : white);
    EXPECT_EQ(ViewPixel(45, 40), white);
    DoMethod(action, Kt_DrawActionOutline);   // drawn twice: the pixels come back
    EXPECT_EQ(Differing(ViewPixels(), before), 0);

    DoMethod(action, Kt_ShowAction);
    EXPECT_EQ(layer_->selectedAction, action);
    EXPECT_EQ(ViewPixel(25, 10), black);
    DoMethod(action, Kt_HideAction);
    EXPECT_EQ(layer_->selectedAction, nullptr);
    EXPECT_EQ(Differing(ViewPixels(), before), 0);
    // Erasing an outline that is not shown leaves the view as it is too.
    DoMethod(action, Kt_HideAction);
    EXPECT_EQ(Differing(ViewPixels(), before), 0);
    DoMethod(GetImageHistory(document_), Kt_RemoveMember, action);
    DisposeObject(action);
  }
}

TEST_F(ActionOutlineXTest, SelectedOutlineComesBackAfterARefreshAndGoesWithTheSelection) {
  KtObject *action = Recorded(ActionOutline, {{10, 10}, {50, 10}, {50, 40}, {10, 40}});
  DoMethod(action, Kt_DoAction);
  RefreshView(view_, 0, 0, kWidth - 1, kHeight - 1);
  const std::vector<unsigned long> painted = ViewPixels();
  const unsigned long edge = ViewPixel(30, 25);   // inside, away from the outline
  EXPECT_EQ(DoMethod(action, Kt_Select), KtWord(action));
  EXPECT_EQ(DoMethod(action, Kt_Select), 0u);     // selected already: nothing more
  EXPECT_NE(Differing(ViewPixels(), painted), 0);
  const std::vector<unsigned long> outlined = ViewPixels();
  RefreshView(view_, 0, 0, kWidth - 1, kHeight - 1);
  EXPECT_EQ(Differing(ViewPixels(), outlined), 0);
  RefreshView(view_, 20, 5, 30, 15);   // a part of it only
  EXPECT_EQ(Differing(ViewPixels(), outlined), 0);
  EXPECT_EQ(ViewPixel(30, 25), edge);
  EXPECT_EQ(DoMethod(action, Kt_Deselect), KtWord(action));
  EXPECT_EQ(Differing(ViewPixels(), painted), 0);
}

TEST_F(ActionOutlineXTest, DraggedPointRepaintsTheStrokeAlongItsNewPath) {
  KtObject *line = Recorded(ActionLine, {{10, 10}, {50, 10}});
  DoMethod(line, Kt_DoAction);
  DoMethod(line, Kt_Select);
  ASSERT_NE(Tool("PositionActionTool"), nullptr);
  EXPECT_EQ(DoMethod(base_->currentTool.load(), Kt_GetPositionActionToolFlags), KtWord(PositionActionReplay));
  MoveTo(51, 11);   // within 2 pixels of the end point
  Button(1, true);
  DragTo(51, 11, 51, 41);
  Button(1, false);
  ASSERT_TRUE(IsLiveObject(line));
  KtObject *points = KtWordObject(DoMethod(line, Kt_GetActionPoints));
  KtObject *end = KtWordObject(DoMethod(points, Kt_GetNextGroupObject, DoMethod(points, Kt_GetFirstGroupObject)));
  EXPECT_EQ(DoMethod(end, Kt_GetActionX), 50u);
  EXPECT_EQ(DoMethod(end, Kt_GetActionY), 40u);
  // Painted from (10, 10) to (50, 40) now, no longer along row 10.
  EXPECT_GT(CoverageAt(30, 25), 0);
  EXPECT_EQ(CoverageAt(40, 10), 0);
  DoMethod(line, Kt_Deselect);
  EXPECT_TRUE(WaitUntil([&] { return ViewPixel(30, 25) == WorkingPixel(30, 25); }));
  EXPECT_NE(ViewPixel(30, 25), DisplayValue(0xffffff));
  EXPECT_EQ(ViewPixel(40, 10), DisplayValue(0xffffff));

  // Away from every point the whole step moves.
  DoMethod(line, Kt_Select);
  MoveTo(30, 25);
  Button(1, true);
  DragTo(30, 25, 30, 30);
  Button(1, false);
  EXPECT_EQ(DoMethod(end, Kt_GetActionY), 45u);
  EXPECT_GT(CoverageAt(30, 30), 0);
  DoMethod(line, Kt_Deselect);
}

TEST_F(ActionOutlineXTest, ADraggedCornerKeepsATextBoxARectangle) {
  struct Case {
    int corner;
    int x, y;   // where the corner is pressed
  };
  // Corners top-left, top-right, bottom-right, bottom-left of 10..40 x 10..30.
  for (Case c : {Case{0, 10, 10}, Case{1, 40, 10}, Case{2, 40, 30}, Case{3, 10, 30}}) {
    KtObject *box = Recorded(ActionText, {{10, 10}, {40, 10}, {40, 30}, {10, 30}});
    DoMethod(box, Kt_Select);
    if (!base_->currentTool.load() || std::string(base_->currentTool.load()->cls->name) != "PositionActionTool")
      Tool("PositionActionTool");
    MoveTo(c.x, c.y);
    Button(1, true);
    DragTo(c.x, c.y, c.x + 4, c.y + 3);
    Button(1, false);
    std::vector<std::pair<int, int>> corners;
    KtObject *points = KtWordObject(DoMethod(box, Kt_GetActionPoints));
    for (KtObject *p = KtWordObject(DoMethod(points, Kt_GetFirstGroupObject)); p;
         p = KtWordObject(DoMethod(points, Kt_GetNextGroupObject, p)))
      corners.push_back({int(intptr_t(DoMethod(p, Kt_GetActionX))), int(intptr_t(DoMethod(p, Kt_GetActionY)))});
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_EQ(corners[0].second, corners[1].second) << c.corner;
    EXPECT_EQ(corners[2].second, corners[3].second) << c.corner;
    EXPECT_EQ(corners[0].first, corners[3].first) << c.corner;
    EXPECT_EQ(corners[1].first, corners[2].first) << c.corner;
    EXPECT_EQ(corners[size_t(c.corner)], std::make_pair(c.x + 4, c.y + 3)) << c.corner;
    DoMethod(box, Kt_Deselect);
    DoMethod(GetImageHistory(document_), Kt_RemoveMember, box);
    DisposeObject(box);
  }
}

TEST_F(ActionOutlineXTest, KeysGoToTheSelectedStepWhichLeavesThemToTheView) {
  KtObject *line = Recorded(ActionLine, {{10, 10}, {50, 10}});
  DoMethod(line, Kt_Select);
  KtObject *tool = Tool("PositionActionTool");
  ASSERT_NE(tool, nullptr);
  for (uint32_t cls : {uint32_t(IDCMP_RAWKEY), uint32_t(IDCMP_VANILLAKEY), uint32_t(IDCMP_INTUITICKS)}) {
    KtEvent event{};
    event.Class = cls;
    event.Code = 0x4c;
    ToolEvent toolEvent{document_, &event};
    EXPECT_EQ(DoMethod(tool, Kt_HandleToolEvent, &toolEvent), 2u) << cls;
  }
  DoMethod(line, Kt_Deselect);
  KtEvent event{};
  event.Class = IDCMP_RAWKEY;
  ToolEvent toolEvent{document_, &event};
  EXPECT_EQ(DoMethod(tool, Kt_HandleToolEvent, &toolEvent), 0u);   // nothing selected
}

}  // namespace

namespace {

// A second view of the same document in a window of its own.
class TwoViewsOutlineXTest : public ActionOutlineXTest {
 protected:
  void SetUp() override {
    ActionOutlineXTest::SetUp();
    if (HasFatalFailure()) return;
    win2_ = Open(kLeft + 160, kTop, 100, 80);
    ASSERT_NE(win2_, nullptr);
    info2_.screen = screen_;
    info2_.window = win2_;
    info2_.rastPort = win2_->RPort;
    InitSemaphore(&info2_.renderSemaphore);
    info2Ready_ = true;
    view2_ = NewObject("ImageView", TAG_DONE);
    ASSERT_NE(view2_, nullptr);
    DoMethod(view2_, Kt_SetRenderInfo, &info2_);
    DoMethod(view2_, Kt_SetViewImage, document_);
    DoMethod(view2_, Kt_AskMinMax);
    DoMethod(view2_, Kt_Layout, kViewX, kViewY, kWidth, kHeight);
    AddHead(&document_->views, &ImageViewFromObject(view_)->member);
    AddHead(&document_->views, &ImageViewFromObject(view2_)->member);
    listed_ = true;
    RefreshView(view2_, 0, 0, kWidth - 1, kHeight - 1);
  }
  void TearDown() override {
    if (listed_) {
      Remove(&ImageViewFromObject(view2_)->member);
      Remove(&ImageViewFromObject(view_)->member);
    }
    DisposeObject(view2_);
    ActionOutlineXTest::TearDown();
    if (info2Ready_) FreeSemaphoreMutex(&info2_.renderSemaphore);
  }
  unsigned long SecondViewPixel(int x, int y) { return PixelAt(win2_, kViewX + x, kViewY + y); }
  std::vector<unsigned long> SecondViewPixels() {
    std::vector<unsigned long> pixels;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(SecondViewPixel(x, y));
    return pixels;
  }

  HostWindow *win2_ = nullptr;
  KtObject *view2_ = nullptr;
  RenderInfo info2_{};
  bool info2Ready_ = false;
  bool listed_ = false;
};

TEST_F(TwoViewsOutlineXTest, TheOutlineShowsInEveryViewAndLeavesEachAsItWas) {
  KtObject *line = Recorded(ActionOutline, {{10, 10}, {50, 10}, {30, 40}});
  const std::vector<unsigned long> first = ViewPixels(), second = SecondViewPixels();
  DoMethod(line, Kt_Select);
  EXPECT_EQ(ViewPixel(30, 10), DisplayValue(0));
  EXPECT_EQ(SecondViewPixel(30, 10), DisplayValue(0));
  DoMethod(line, Kt_Deselect);
  EXPECT_EQ(Differing(ViewPixels(), first), 0);
  EXPECT_EQ(Differing(SecondViewPixels(), second), 0);
}

// A view joins and leaves the document's view list under the document's
// write lock, as a new view and a view that goes do, while another task
// shows and hides an action's outline in every view in a loop. Under
// ThreadSanitizer the outline walks the list under the document's lock;
// each view is left showing the picture.
TEST_F(TwoViewsOutlineXTest, OutlinesWalkTheViewsWhileAViewComesAndGoes) {
  KtObject *line = Recorded(ActionOutline, {{10, 10}, {50, 10}, {30, 40}});
  const std::vector<unsigned long> first = ViewPixels(), second = SecondViewPixels();
  std::atomic<bool> stop{false};
  std::atomic<int> outlines{0};
  TestTask outliner([&] {
    while (!stop.load()) {
      DoMethod(line, Kt_Select);
      DoMethod(line, Kt_Deselect);
      outlines.fetch_add(1);
    }
  }, "outliner");
  ASSERT_TRUE(outliner.started());
  ExecNode *member = &ImageViewFromObject(view2_)->member;
  bool linked = true;
  TestTask lister([&] {
    for (int i = 0; i < 100; ++i) {
      if (!LockImage(document_, ImageLockWrite)) return;
      if (linked)
        Remove(member);
      else
        AddHead(&document_->views, member);
      linked = !linked;
      UnlockImage(document_, ImageLockWrite);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }, "lister");
  ASSERT_TRUE(lister.started());
  const bool listed = lister.join(std::chrono::seconds(60));
  stop.store(true);
  ASSERT_TRUE(outliner.join(std::chrono::seconds(60)) && listed) << "the outline and the list waited for each other";
  EXPECT_TRUE(linked);
  EXPECT_GT(outlines.load(), 0);
  EXPECT_EQ(Differing(ViewPixels(), first), 0);
  EXPECT_EQ(Differing(SecondViewPixels(), second), 0);
}

}  // namespace
