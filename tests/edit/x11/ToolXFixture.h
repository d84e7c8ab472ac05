// Drawing tools driven through XTest over an image view in a real window.
// The view sits in a host window of its own; this fixture reads the
// window's input messages and hands them to the current tool the way the
// view's window does, so press, drag and release arrive as a person makes
// them.
#pragma once

#include <cstring>
#include <vector>

#include "edit/actions/RootAction.h"
#include "edit/media/RootMedia.h"
#include "edit/tools/RootTool.h"
#include "image/History.h"
#include "image/ImageLibrary.h"
#include "kt/widgets/Group.h"
#include "kt/core/Root.h"
#include "kt/widgets/Window.h"
#include "tests/image/x11/ViewXFixture.h"
#include "tests/edit/x11/ToolClasses.h"

#include <X11/extensions/XTest.h>

class ToolXTest : public ViewXTest {
 protected:
  static constexpr int kLeft = 300, kTop = 200;   // the window's inner origin on the screen
  static constexpr int kViewX = 8, kViewY = 8;    // the view's place in the window
  static constexpr int kWidth = 64, kHeight = 48;

  void SetUp() override {
    ViewXTest::SetUp();
    if (HasFatalFailure()) return;
    PrepareToolTestRecord(base_);
    base_->iconRedraw.store(1);   // the view has no window object: refresh it anyway
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(test_, &event, &error, &major, &minor));
    win_ = Open(kLeft, kTop, 100, 80);
    ASSERT_NE(win_, nullptr);
    ASSERT_TRUE(WaitUntil([&] {
      Forbid();
      bool active = IntuitionBase->ActiveWindow == win_;
      Permit();
      return active;
    }));
    Drain(win_);

    document_ = NewDocument(kWidth, kHeight, [](int, int) { return 0xffffffu; }, 0);
    ASSERT_NE(document_, nullptr);
    for (int y = 0; y < kHeight; ++y)
      for (PlaneRows plane : {document_->committedR, document_->committedG, document_->committedB})
        std::memset(plane[y], 0xff, kWidth);
    brush_ = NewObject("RootMedia", TAG_DONE);
    ASSERT_NE(brush_, nullptr);
    DoMethod(brush_, Kt_SetMediaSize, 5);
    DoMethod(brush_, Kt_SetMediaPressure, 255);
    DoMethod(brush_, Kt_SetMediaFreehandMode, 1);
    DoMethod(ImageObject(document_), Kt_SetImageMedia, brush_);
    layer_ = reinterpret_cast<ImageInstance *>(
        DoMethod(ImageObject(document_), Kt_NewLayer, ImageKindPaintLayer, kWidth, kHeight, 8));
    ASSERT_NE(layer_, nullptr);
    // The new layer starts the history with its brush and colour steps.
    layerSteps_ = uint32_t(DoMethod(GetImageHistory(document_), Kt_CountMembers));

    renderInfo_.screen = screen_;
    renderInfo_.window = win_;
    renderInfo_.rastPort = win_->RPort;
    InitSemaphore(&renderInfo_.renderSemaphore);
    renderInfoReady_ = true;
    view_ = NewObject("ImageView", TAG_DONE);
    ASSERT_NE(view_, nullptr);
    DoMethod(view_, Kt_SetRenderInfo, &renderInfo_);
    DoMethod(view_, Kt_SetViewImage, document_);
    DoMethod(view_, Kt_AskMinMax);
    DoMethod(view_, Kt_Layout, kViewX, kViewY, kWidth, kHeight);
    document_->currentView = view_;
    RefreshView(view_, 0, 0, kWidth - 1, kHeight - 1);
  }

  void TearDown() override {
    if (test_) {
      for (unsigned b = 1; b <= 3; ++b) XTestFakeButtonEvent(test_, b, False, CurrentTime);
      XSync(test_, False);
    }
    if (document_) document_->currentView = nullptr;
    DisposeObject(view_);
    for (KtObject *tool : tools_) DisposeObject(tool);
    tools_.clear();
    base_->currentTool.store(nullptr);
    base_->iconRedraw.store(0);
    ViewXTest::TearDown();
    DisposeObject(brush_);
    if (renderInfoReady_) FreeSemaphoreMutex(&renderInfo_.renderSemaphore);
  }

  KtObject *Tool(const char *name) {
    KtObject *tool = NewObject(name, TAG_DONE);
    if (tool) {
      tools_.push_back(tool);
      DoMethod(tool, Kt_Select);
    }
    return tool;
  }

  // Hands every waiting input message to the current tool until one of
  // class cls (and, for buttons, that code) has been handled.
  bool Pump(uint32_t cls, uint16_t code = 0) {
    bool done = false;
    WaitUntil([&] {
      while (Message *msg = GetMsg(win_->UserPort)) {
        auto *im = reinterpret_cast<IntuiMessage *>(msg);
        KtEvent event{};
        event.Class = im->Class;
        event.Code = im->Code;
        event.Qualifier = im->Qualifier;
        event.MouseX = im->MouseX;
        event.MouseY = im->MouseY;
        FreeIntuiMessage(im);
        if (event.Class != IDCMP_MOUSEBUTTONS && event.Class != IDCMP_MOUSEMOVE) continue;
        ToolEvent toolEvent{document_, &event};
        if (KtObject *tool = base_->currentTool.load()) DoMethod(tool, Kt_HandleToolEvent, &toolEvent);
        if (event.Class == cls && (cls != IDCMP_MOUSEBUTTONS || event.Code == code)) done = true;
      }
      return done;
    });
    return done;
  }

  // Pointer actions at view pixels (the image's pixels at 100 %).
  void MoveTo(int x, int y) {
    XTestFakeMotionEvent(test_, 0, kLeft + kViewX + x, kTop + kViewY + y, CurrentTime);
    XSync(test_, False);
    ASSERT_TRUE(Pump(IDCMP_MOUSEMOVE));
  }
  void Button(unsigned button, bool press) {
    XTestFakeButtonEvent(test_, button, press, CurrentTime);
    XSync(test_, False);
    uint16_t code = button == 1 ? (press ? SELECTDOWN : SELECTUP) : (press ? MENUDOWN : MENUUP);
    ASSERT_TRUE(Pump(IDCMP_MOUSEBUTTONS, code));
  }
  void Click(int x, int y, unsigned button = 1) {
    MoveTo(x, y);
    Button(button, true);
    Button(button, false);
  }
  // Moves in steps of a few pixels, as a hand does.
  void DragTo(int fromX, int fromY, int x, int y) {
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) MoveTo(fromX + (x - fromX) * i / steps, fromY + (y - fromY) * i / steps);
  }

  // The steps recorded after the layer's own.
  uint32_t HistoryCount() { return uint32_t(DoMethod(GetImageHistory(document_), Kt_CountMembers)) - layerSteps_; }
  KtObject *Newest() { return KtWordObject(DoMethod(GetImageHistory(document_), Kt_GetFirstGroupObject)); }
  uint8_t CoverageAt(int x, int y) { return layer_->workGrey[y][x]; }
  // The view's pixel over image pixel (x, y).
  unsigned long ViewPixel(int x, int y) { return PixelAt(win_, kViewX + x, kViewY + y); }
  unsigned long WorkingPixel(int x, int y) {
    return DisplayValue(uint32_t(document_->workR[y][x]) << 16 | uint32_t(document_->workG[y][x]) << 8 |
                        document_->workB[y][x]);
  }

  void Undo(KtObject *action) {
    DoMethod(GetImageHistory(document_), Kt_RemoveMember, action);
    DoMethod(GetImageRedoList(document_), Kt_AddHead, action);
    DoMethod(action, Kt_Deselect);
    EXPECT_EQ(DoMethod(action, Kt_UndoAction), 1u);
  }

  HostWindow *win_ = nullptr;
  ImageInstance *document_ = nullptr;
  ImageInstance *layer_ = nullptr;
  KtObject *brush_ = nullptr;
  KtObject *view_ = nullptr;
  RenderInfo renderInfo_{};
  bool renderInfoReady_ = false;
  std::vector<KtObject *> tools_;
  uint32_t layerSteps_ = 0;
};
