// An ImageView in a window of its own: it opens fitted to the screen, draws
// its document through the band buffer, scrolls with the cursor keys and
// hands pointer input to the current tool.
#include "tests/kt/x11/WidgetX11Support.h"

#include <X11/keysym.h>

#include <atomic>

#include "image/ImageView.h"
#include "image/ToolEvent.h"
#include "kt/widgets/Window.h"
#include "tests/image/x11/ViewXFixture.h"
#include "tests/support/RootDelegateClass.h"

namespace {

// The VirtualGroup's scrolling (the group header clashes with the mode
// header this file also sees).
constexpr uint32_t Kt_SetScrollX = 0x20208, Kt_GetScrollX = 0x20212;
constexpr uint32_t Kt_SetScrollY = 0x2021c, Kt_GetScrollY = 0x20226;

uint32_t Pattern(int x, int y) {
  return uint32_t((x * 37 + y * 11) & 0xff) << 16 | uint32_t((x * 5 + y * 71) & 0xff) << 8 |
         uint32_t((x ^ y) & 0xff);
}

// A tool that only counts what it is handed, and consumes nothing.
std::atomic<int> presses{0}, moves{0};
KtClass countingToolClass;

KtWord CountingTool(KtObject *obj, uint32_t methodID, const KtWord *args) {
  if (methodID == Kt_HandleToolEvent) {
    const auto *toolEvent = KtWordPointer<const ToolEvent>(args[0]);
    if (toolEvent->event->Class == IDCMP_MOUSEBUTTONS && toolEvent->event->Code == SELECTDOWN) ++presses;
    if (toolEvent->event->Class == IDCMP_MOUSEMOVE) ++moves;
    return 0;
  }
  if (methodID == Kt_GetToolKind) return 3;
  return DoMethodA(obj->super, methodID, args);
}

class ImageViewXTest : public WidgetX11Test {
 protected:
  // What the test does to the window from its own thread waits for the
  // window thread's drawing, as the view's own calls do.
  template <typename F>
  static void WhileDrawingHeld(KtObject *window, F f) {
    RenderInfo *info = ObtainRenderInfo(window);
    ObtainSemaphore(&info->renderSemaphore);
    f();
    ReleaseSemaphore(&info->renderSemaphore);
  }

  void SetUp() override {
    WidgetX11Test::SetUp();
    if (HasFatalFailure()) return;
    base_ = InstallViewTestRecord();
    ASSERT_TRUE(RegisterRootDelegateClass(&countingToolClass, "CountingTool", 0x17ff0000, CountingTool));
    document_ = NewImage(ImageKindDocument);
    ASSERT_NE(document_, nullptr);
    ASSERT_NE(InitImageBuffers(document_, 60, 40, 24, ImageBuffersNoThread), nullptr);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) {
        document_->workR[y][x] = uint8_t(Pattern(x, y) >> 16);
        document_->workG[y][x] = uint8_t(Pattern(x, y) >> 8);
        document_->workB[y][x] = uint8_t(Pattern(x, y));
      }
    view_ = NewObject("ImageView", TAG_DONE);
    ASSERT_NE(view_, nullptr);
    DoMethod(view_, Kt_SetViewImage, document_);
    ImageViewInstance *instance = ImageViewFromObject(view_);
    AddTail(&document_->views, &instance->member);
  }
  void TearDown() override {
    base_->currentTool.store(nullptr);
    DisposeObject(tool_);
    DisposeObject(view_);
    DisposeObject(ImageObject(document_));
    WidgetX11Test::TearDown();
  }

  // Every pixel of the view in its window as the document holds it.
  void ExpectShowsTheDocument(HostWindow *win, KtObject *view) {
    const LayoutBox *box = Box(view);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return PixelAt(win, box->left + 59, box->top + 39) == Pattern(59, 39); }));
    std::vector<unsigned long> pixels = Grab(win, box->left, box->top, 60, 40);
    int wrong = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 60; ++x) wrong += pixels[size_t(y) * 60 + x] != Pattern(x, y);
    EXPECT_EQ(wrong, 0);
  }

  ImageLibBase *base_ = nullptr;
  ImageInstance *document_ = nullptr;
  KtObject *view_ = nullptr;
  KtObject *tool_ = nullptr;
};

TEST_F(ImageViewXTest, OpenedViewShowsItsDocumentAndHandsInputToTheTool) {
  tool_ = NewObject("CountingTool", TAG_DONE);
  ASSERT_NE(tool_, nullptr);
  base_->currentTool.store(tool_);
  presses = moves = 0;
  ASSERT_EQ(DoMethod(view_, Kt_OpenViewWindow), 1u);
  ImageViewInstance *instance = ImageViewFromObject(view_);
  ASSERT_NE(instance->window, nullptr);
  EXPECT_EQ(document_->currentView, view_);
  EXPECT_EQ(DoMethod(view_, Kt_GetViewZoom), 100u);   // a small image is fitted at 100 %
  HostWindow *win = WaitOpen(instance->window);
  ASSERT_NE(win, nullptr);
  Settle(win);
  const LayoutBox *box = Box(view_);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->width, 60);
  EXPECT_EQ(box->height, 40);
  ExpectShowsTheDocument(win, view_);

  // A click on the view reaches the tool as a tool event.
  ClickAt(win, box->left + 10, box->top + 10);
  EXPECT_TRUE(WaitUntil([&] { return presses.load() == 1; }));
  EXPECT_GT(moves.load(), 0);
}

TEST_F(ImageViewXTest, ZoomedViewDrawsBlocksAndKeepsTheLimit) {
  ASSERT_EQ(DoMethod(view_, Kt_OpenViewWindow), 1u);
  ImageViewInstance *instance = ImageViewFromObject(view_);
  HostWindow *win = WaitOpen(instance->window);
  ASSERT_NE(win, nullptr);
  DoMethod(view_, Kt_SetViewZoom, 200);
  EXPECT_EQ(DoMethod(view_, Kt_GetViewZoom), 200u);
  DoMethod(view_, Kt_SetViewZoom, 5000);   // clamped to 8 times
  EXPECT_EQ(instance->displayedWidth, 480);
  EXPECT_EQ(instance->displayedHeight, 320);
  DoMethod(view_, Kt_SetViewZoom, 200);
  Settle(win);
  const LayoutBox *box = Box(view_);
  ASSERT_TRUE(WaitUntil([&] { return PixelAt(win, box->left + 21, box->top + 11) == Pattern(10, 5); }));
  EXPECT_EQ(PixelAt(win, box->left + 20, box->top + 10), Pattern(10, 5));
  EXPECT_EQ(PixelAt(win, box->left + 22, box->top + 10), Pattern(11, 5));
}

}  // namespace

namespace {

TEST_F(ImageViewXTest, CursorKeysScrollTheViewAndTheScrolledPixelsShow) {
  ASSERT_EQ(DoMethod(view_, Kt_OpenViewWindow), 1u);
  ImageViewInstance *instance = ImageViewFromObject(view_);
  HostWindow *win = WaitOpen(instance->window);
  ASSERT_NE(win, nullptr);
  DoMethod(view_, Kt_SetViewZoom, 400);   // 240 x 160 in a window fitted to 60 x 40
  Settle(win);
  KtObject *scroller = instance->virtualGroup;
  WhileDrawingHeld(instance->window, [&] {
    DoMethod(scroller, Kt_SetScrollY, 15);
    DoMethod(scroller, Kt_SetScrollX, 22);
  });
  ASSERT_EQ(int(DoMethod(scroller, Kt_GetScrollY)), 15);
  Settle(win);
  // The visible area's corner shows view pixel (22, 15): image pixel (5, 3).
  const LayoutBox *box = Box(view_);
  const int cornerX = box->left + 22, cornerY = box->top + 15;
  EXPECT_TRUE(WaitUntil([&] { return PixelAt(win, cornerX, cornerY) == Pattern(5, 3); }));
  EXPECT_EQ(PixelAt(win, cornerX + 2, cornerY + 1), Pattern(6, 4));

  auto key = [&](KeySym symbol) {
    XTestFakeKeyEvent(test_, XKeysymToKeycode(test_, symbol), True, 0);
    XTestFakeKeyEvent(test_, XKeysymToKeycode(test_, symbol), False, 0);
    XSync(test_, False);
  };
  int rx = 0, ry = 0;
  ToRoot(win, cornerX + 5, cornerY + 5, &rx, &ry);
  XTestFakeMotionEvent(test_, -1, rx, ry, 0);
  key(XK_Up);
  EXPECT_TRUE(WaitUntil([&] { return int(DoMethod(scroller, Kt_GetScrollY)) == 5; }));
  key(XK_Up);
  EXPECT_TRUE(WaitUntil([&] { return int(DoMethod(scroller, Kt_GetScrollY)) == 0; }));
  key(XK_Right);
  EXPECT_TRUE(WaitUntil([&] { return int(DoMethod(scroller, Kt_GetScrollX)) == 32; }));
}

}  // namespace

namespace {

// The display band buffers live while a view window draws through them:
// redrawn views that all close free them (and the spare band), and views
// opened afterwards make them again and draw every pixel.
TEST_F(ImageViewXTest, TheLastViewClosingFreesTheDisplayBuffersAndNewViewsMakeThemAgain) {
  // Buffers left by tests that drew without a view are not counted.
  FreeDisplayBuffers(base_);
  const int sharedBefore = XShmBufferCount;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    KtObject *views[2] = {view_, nullptr};
    if (!views[0]) {
      views[0] = view_ = NewObject("ImageView", TAG_DONE);
      ASSERT_NE(view_, nullptr);
      DoMethod(view_, Kt_SetViewImage, document_);
      AddTail(&document_->views, &ImageViewFromObject(view_)->member);
    }
    views[1] = NewObject("ImageView", TAG_DONE);
    ASSERT_NE(views[1], nullptr);
    DoMethod(views[1], Kt_SetViewImage, document_);
    AddTail(&document_->views, &ImageViewFromObject(views[1])->member);
    for (KtObject *view : views) {
      ASSERT_EQ(DoMethod(view, Kt_OpenViewWindow), 1u);
      HostWindow *win = WaitOpen(ImageViewFromObject(view)->window);
      ASSERT_NE(win, nullptr);
      Settle(win);
      ExpectShowsTheDocument(win, view);
    }
    EXPECT_NE(base_->displayBuffer, nullptr);
    // A redraw of both, then both close at once.
    for (KtObject *view : views) RenderViewRect(view, 0, 0, 59, 39);
    DisposeObject(views[1]);
    EXPECT_NE(base_->displayBuffer, nullptr);   // one view still draws through it
    DisposeObject(view_);
    view_ = nullptr;
    EXPECT_EQ(base_->displayBuffer, nullptr);
    EXPECT_EQ(base_->displaySpare, nullptr);
    EXPECT_EQ(base_->displayData, nullptr);
    EXPECT_EQ(XShmBufferCount, sharedBefore);
  }
}

}  // namespace
