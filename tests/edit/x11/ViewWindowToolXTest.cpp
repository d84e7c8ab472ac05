// A freehand stroke made with XTest over an ImageView in its own window: the
// window's thread hands the input to the view, the view to the current
// tool. The layer holds the stroke along the path and nowhere else, the view
// shows it, and undo takes it out of both.
#include "tests/kt/x11/WidgetX11Support.h"

#include <atomic>
#include <cstring>

#include "edit/actions/RootAction.h"
#include "edit/media/RootMedia.h"
#include "edit/tools/RootTool.h"
#include "image/History.h"
#include "image/HubMethods.h"
#include "image/ImageLibrary.h"
#include "image/ImageLock.h"
#include "kt/widgets/Group.h"
#include "kt/core/Notify.h"
#include "tests/image/x11/ViewXFixture.h"
#include "tests/edit/x11/ToolClasses.h"
#include "tests/support/RootDelegateClass.h"
#include "tests/support/TestTask.h"
#include "host/SharedLock.h"
#include "image/ToolEvent.h"
#include "kt/widgets/Window.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;

// A tool that notes, as a press reaches it, what a smear would read at one
// painted pixel: the committed picture there and the layer's coverage.
struct PressSeen {
  std::atomic<int> presses{0};
  std::atomic<int> committed{-1}, coverage{-1};
};
PressSeen pressSeen;
KtClass pressWatchToolClass;
constexpr int kPaintedX = 20, kPaintedY = 20;

KtWord PressWatchTool(KtObject *obj, uint32_t methodID, const KtWord *args) {
  if (methodID == Kt_HandleToolEvent) {
    const auto *toolEvent = KtWordPointer<const ToolEvent>(args[0]);
    const KtEvent *event = toolEvent->event;
    if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN) {
      ImageInstance *document = toolEvent->document;
      ImageInstance *layer = document->currentLayer;
      pressSeen.committed.store(document->committedR[kPaintedY][kPaintedX]);
      pressSeen.coverage.store(layer ? layer->workGrey[kPaintedY][kPaintedX] : -1);
      pressSeen.presses.fetch_add(1);
    }
    return 0;
  }
  if (methodID == Kt_GetToolKind) return 0;
  return DoMethodA(obj->super, methodID, args);
}

class ViewWindowToolXTest : public WidgetX11Test {
 protected:
  void SetUp() override {
    WidgetX11Test::SetUp();
    if (HasFatalFailure()) return;
    base_ = InstallViewTestRecord();
    PrepareToolTestRecord(base_);
    // A hub whose button-release notice tells the test the tool is done.
    hub_ = NewImage(ImageKindDocument);
    ASSERT_NE(hub_, nullptr);
    base_->globalImage = ImageObject(hub_);
    releases_.store(0);
    AddNotifyHook(ImageObject(hub_), Kt_RedrawThumbnails, Kt_EveryTime,
                  [](KtWord counter, KtObject *, uint32_t, const KtWord *) {
                    KtWordPointer<std::atomic<int>>(counter)->fetch_add(1);
                  },
                  ToKtWord(&releases_));

    document_ = NewImage(ImageKindDocument);
    ASSERT_NE(document_, nullptr);
    ASSERT_NE(InitImageBuffers(document_, kWidth, kHeight, 24, 0), nullptr);
    for (int y = 0; y < kHeight; ++y)
      for (uint8_t **plane : {document_->committedR, document_->committedG, document_->committedB,
                              document_->workR, document_->workG, document_->workB})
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
    view_ = NewObject("ImageView", TAG_DONE);
    ASSERT_NE(view_, nullptr);
    DoMethod(view_, Kt_SetViewImage, document_);
    AddTail(&document_->views, &ImageViewFromObject(view_)->member);
    tool_ = NewObject("DrawTool", TAG_DONE);
    ASSERT_NE(tool_, nullptr);
    DoMethod(tool_, Kt_Select);
  }
  void TearDown() override {
    DisposeObject(view_);
    base_->currentTool.store(nullptr);
    DisposeObject(tool_);
    DisposeObject(ImageObject(document_));
    DisposeObject(brush_);
    base_->globalImage = nullptr;
    DisposeObject(ImageObject(hub_));
    WidgetX11Test::TearDown();
  }

  // The layer's coverage and the document's pixels, read under the
  // document's lock once the window thread has finished with them.
  std::vector<uint8_t> Coverage() {
    std::vector<uint8_t> bytes;
    LockImage(document_, ImageLockRead);
    for (int y = 0; y < kHeight; ++y) bytes.insert(bytes.end(), layer_->workGrey[y], layer_->workGrey[y] + kWidth);
    UnlockImage(document_, ImageLockRead);
    return bytes;
  }

  ImageLibBase *base_ = nullptr;
  ImageInstance *hub_ = nullptr;
  ImageInstance *document_ = nullptr;
  ImageInstance *layer_ = nullptr;
  KtObject *brush_ = nullptr;
  KtObject *view_ = nullptr;
  KtObject *tool_ = nullptr;
  std::atomic<int> releases_{0};
};

TEST_F(ViewWindowToolXTest, FreehandStrokeOverTheViewWindowIsPaintedShownAndUndone) {
  ASSERT_EQ(DoMethod(view_, Kt_OpenViewWindow), 1u);
  KtObject *window = ImageViewFromObject(view_)->window;
  HostWindow *win = WaitOpen(window);
  ASSERT_NE(win, nullptr);
  Settle(win);
  const LayoutBox *box = Box(view_);
  ASSERT_NE(box, nullptr);
  const int left = box->left, top = box->top;
  const unsigned long white = 0xffffff;
  ASSERT_TRUE(WaitUntil([&] { return PixelAt(win, left + 30, top + 30) == white; }));

  auto moveTo = [&](int x, int y) {
    int rx = 0, ry = 0;
    ToRoot(win, left + x, top + y, &rx, &ry);
    XTestFakeMotionEvent(test_, -1, rx, ry, 0);
    XSync(test_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  };
  moveTo(10, 10);
  XTestFakeButtonEvent(test_, 1, True, 0);
  XSync(test_, False);
  for (int x = 10; x <= 50; x += 4) moveTo(x, 10);
  for (int y = 10; y <= 40; y += 4) moveTo(50, y);
  moveTo(50, 40);
  XTestFakeButtonEvent(test_, 1, False, 0);
  XSync(test_, False);
  ASSERT_TRUE(WaitUntil([&] { return releases_.load() == 1; }));

  const std::vector<uint8_t> coverage = Coverage();
  auto at = [&](int x, int y) { return coverage[size_t(y) * kWidth + x]; };
  for (int x = 10; x <= 50; x += 5) EXPECT_GT(at(x, 10), 0) << x;
  for (int y = 10; y <= 40; y += 5) EXPECT_GT(at(50, y), 0) << y;
  int stray = 0;
  for (int y = 16; y < kHeight; ++y)
    for (int x = 0; x < 44; ++x) stray += at(x, y) != 0;
  EXPECT_EQ(stray, 0);
  EXPECT_TRUE(WaitUntil([&] { return PixelAt(win, left + 30, top + 10) != white; }));
  EXPECT_EQ(PixelAt(win, left + 20, top + 30), white);

  KtObject *stroke = KtWordObject(DoMethod(GetImageHistory(document_), Kt_GetFirstGroupObject));
  ASSERT_NE(stroke, nullptr);
  DoMethod(GetImageHistory(document_), Kt_RemoveMember, stroke);
  DoMethod(GetImageRedoList(document_), Kt_AddHead, stroke);
  DoMethod(stroke, Kt_Deselect);
  EXPECT_EQ(DoMethod(stroke, Kt_UndoAction), 1u);
  for (uint8_t v : Coverage()) ASSERT_EQ(v, 0);
  EXPECT_TRUE(WaitUntil([&] {
    return PixelAt(win, left + 30, top + 10) == white && PixelAt(win, left + 50, top + 25) == white;
  }));
}

// A press that starts a smear fixes the layer before the smear reads it.
// The Fix writes the document under its write lock, and the view's input
// handler sends it holding no shared hold of the document: while another
// task reads the document, the Fix waits as a writer holding nothing else
// (a write under the handler's own shared hold would be an upgrade).
TEST_F(ViewWindowToolXTest, ASmearPressFixesTheLayerFirstHoldingNothingOfTheDocument) {
  ASSERT_TRUE(RegisterRootDelegateClass(&pressWatchToolClass, "PressWatchTool", 0x17fe0000, PressWatchTool));
  KtObject *watcher = NewObject("PressWatchTool", TAG_DONE);
  ASSERT_NE(watcher, nullptr);
  base_->currentTool.store(watcher);
  pressSeen.presses = 0;
  pressSeen.committed = pressSeen.coverage = -1;
  DoMethod(brush_, Kt_SetMediaSmearMode, 1);
  // Black painted at one pixel: the layer covers it, the working picture
  // shows it, the committed picture is still white.
  ASSERT_TRUE(LockImage(document_, ImageLockWrite));
  layer_->workGrey[kPaintedY][kPaintedX] = 255;
  layer_->firstX[kPaintedY] = kPaintedX;
  layer_->lastX[kPaintedY] = kPaintedX;
  for (uint8_t **plane : {document_->workR, document_->workG, document_->workB}) plane[kPaintedY][kPaintedX] = 0;
  UnlockImage(document_, ImageLockWrite);

  ASSERT_EQ(DoMethod(view_, Kt_OpenViewWindow), 1u);
  HostWindow *win = WaitOpen(ImageViewFromObject(view_)->window);
  ASSERT_NE(win, nullptr);
  Settle(win);
  const LayoutBox *box = Box(view_);
  ASSERT_NE(box, nullptr);

  std::atomic<bool> readHeld{false}, letGo{false};
  TestTask reader([&] {
    if (!LockImage(document_, ImageLockRead)) return;
    readHeld.store(true);
    while (!letGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    UnlockImage(document_, ImageLockRead);
  }, "reader");
  ASSERT_TRUE(reader.started());
  while (!readHeld.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  KtEvent press{};
  press.Class = IDCMP_MOUSEBUTTONS;
  press.Code = SELECTDOWN;
  press.MouseX = press.PointerX = int16_t(box->left + kPaintedX);
  press.MouseY = press.PointerY = int16_t(box->top + kPaintedY);
  TestTask presser([&] { DoMethod(view_, Kt_HandleIDCMP, &press); }, "presser");
  ASSERT_TRUE(presser.started());
  Task *pressing = presser.task();
  ASSERT_NE(pressing, nullptr);

  // The press's writer waits behind the reader: the shared holds it has of
  // its own are the one its write takes on the way to exclusive.
  SharedLock *lock = document_->lock;
  int heldShared = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (heldShared < 0 && std::chrono::steady_clock::now() < until) {
    ObtainSemaphore(&lock->Semaphore);
    for (ExecNode *node = lock->WriterWaits.Head; node->Succ; node = node->Succ) {
      const auto *waiter = reinterpret_cast<const SharedLockNode *>(node);
      if (waiter->Holder == pressing) heldShared = waiter->HeldShared;
    }
    ReleaseSemaphore(&lock->Semaphore);
    if (heldShared < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  letGo.store(true);
  const bool ended = presser.join(std::chrono::seconds(30)) && reader.join(std::chrono::seconds(30));
  ASSERT_TRUE(ended) << "the press never finished";
  EXPECT_EQ(heldShared, 1) << "the Fix waited for the document while its handler held it shared";

  // The smear found the layer fixed: the picture holds the black and the
  // layer starts empty again.
  EXPECT_EQ(pressSeen.presses.load(), 1);
  EXPECT_EQ(pressSeen.committed.load(), 0);
  EXPECT_EQ(pressSeen.coverage.load(), 0);
  KtObject *fix = KtWordObject(DoMethod(GetImageHistory(document_), Kt_GetFirstGroupObject));
  ASSERT_NE(fix, nullptr);
  EXPECT_EQ(GetClassID(fix), CollapseActionClassWord);
  base_->currentTool.store(nullptr);
  DisposeObject(watcher);
}

}  // namespace
