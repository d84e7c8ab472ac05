// The progress requester on the display: it opens, follows the operation,
// and its cancel button (or its close gadget, or a CTRL-C for the working
// task) stops a long operation, which then leaves the document as it was.
#include "tests/kt/x11/WidgetX11Support.h"

#include <atomic>
#include <vector>

#include "host/exec.h"
#include "image/ProgressRequester.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ProgressBar.h"
#include "tests/image/x11/ViewXFixture.h"
#include "tests/support/TestTask.h"

namespace {

constexpr int kRows = 400;

class ProgressRequesterXTest : public WidgetX11Test {
 protected:
  void SetUp() override {
    WidgetX11Test::SetUp();
    if (HasFatalFailure()) return;
    InstallViewTestRecord();
    document_ = NewImage(ImageKindDocument);
    ASSERT_NE(document_, nullptr);
    ASSERT_NE(InitImageBuffers(document_, 16, kRows, 24, ImageBuffersNoThread), nullptr);
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < 16; ++x) document_->workR[y][x] = uint8_t(x * 13 + y);
    before_ = Planes();
  }
  void TearDown() override {
    DisposeObject(ImageObject(document_));
    WidgetX11Test::TearDown();
  }

  std::vector<uint8_t> Planes() {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < kRows; ++y) bytes.insert(bytes.end(), document_->workR[y], document_->workR[y] + 16);
    return bytes;
  }

  // A long operation as the transforms do it: every row worked into a
  // copy, the progress updated every row, the copy kept only when the
  // operation ran to its end.
  void Operation(ProgressRequester *progress) {
    std::vector<std::vector<uint8_t>> result(kRows, std::vector<uint8_t>(16));
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < 16; ++x) result[y][x] = uint8_t(255 - document_->workR[y][x]);
      rowsDone_.store(y + 1);
      if (!UpdateProgress(progress, y + 1, kRows, nullptr)) {
        cancelled_.store(true);
        return;
      }
      Delay(1);
    }
    for (int y = 0; y < kRows; ++y) std::copy(result[y].begin(), result[y].end(), document_->workR[y]);
  }

  ImageInstance *document_ = nullptr;
  std::vector<uint8_t> before_;
  std::atomic<int> rowsDone_{0};
  std::atomic<bool> cancelled_{false};
};

TEST_F(ProgressRequesterXTest, CancelButtonStopsTheOperationAndTheDocumentStaysAsItWas) {
  ProgressRequester *progress = OpenProgress(nullptr, "Working", "Rows");
  ASSERT_NE(progress, nullptr);
  HostWindow *win = WaitOpen(progress->window);
  ASSERT_NE(win, nullptr);
  {
    TestTask worker([&] { Operation(progress); }, "operation");
    ASSERT_TRUE(worker.started());
    ASSERT_TRUE(WaitUntil([&] { return rowsDone_.load() >= 5; }));
    Settle(win);
    ClickOn(win, progress->button);
    ASSERT_TRUE(worker.join());
  }
  EXPECT_TRUE(cancelled_.load());
  EXPECT_LT(rowsDone_.load(), kRows);
  EXPECT_EQ(Planes(), before_);
  EXPECT_EQ(int(DoMethod(progress->bar, Kt_GetProgressTotal)), kRows);
  EXPECT_EQ(int(DoMethod(progress->bar, Kt_GetProgressCurrent)), rowsDone_.load());
  // Cancelling leaves the window open until its owner closes it.
  EXPECT_TRUE(IsOpen(progress->window));
  CloseProgress(progress);
}

TEST_F(ProgressRequesterXTest, UninterruptedOperationRunsToItsEnd) {
  ProgressRequester *progress = OpenProgress(nullptr, "Working", "Rows");
  ASSERT_NE(progress, nullptr);
  ASSERT_NE(WaitOpen(progress->window), nullptr);
  {
    TestTask worker([&] { Operation(progress); }, "operation");
    ASSERT_TRUE(worker.join(std::chrono::seconds(60)));
  }
  EXPECT_FALSE(cancelled_.load());
  EXPECT_EQ(rowsDone_.load(), kRows);
  EXPECT_EQ(document_->workR[3][2], uint8_t(255 - (2 * 13 + 3)));
  // A NULL label leaves the bar's label; a label replaces it.
  EXPECT_STREQ(KtWordPointer<const char>(DoMethod(progress->bar, Kt_GetProgressBarLabel)), "Rows");
  UpdateProgress(progress, 1, 2, "Half");
  EXPECT_STREQ(KtWordPointer<const char>(DoMethod(progress->bar, Kt_GetProgressBarLabel)), "Half");
  CloseProgress(progress);
}

TEST_F(ProgressRequesterXTest, CloseGadgetAndCtrlCCancelLikeTheButton) {
  ProgressRequester *progress = OpenProgress(nullptr, "Working", "Rows");
  ASSERT_NE(progress, nullptr);
  HostWindow *win = WaitOpen(progress->window);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(UpdateProgress(progress, 1, 10, nullptr), 1);
  XClientMessageEvent event{};
  event.type = ClientMessage;
  event.window = win->XWindow;
  event.message_type = XInternAtom(test_, "WM_PROTOCOLS", False);
  event.format = 32;
  event.data.l[0] = long(XInternAtom(test_, "WM_DELETE_WINDOW", False));
  event.data.l[1] = CurrentTime;
  XSendEvent(test_, win->XWindow, False, NoEventMask, reinterpret_cast<XEvent *>(&event));
  XSync(test_, False);
  EXPECT_TRUE(WaitUntil([&] { return UpdateProgress(progress, 2, 10, nullptr) == 0; }));
  CloseProgress(progress);

  progress = OpenProgress(nullptr, "Working", "Rows");
  ASSERT_NE(progress, nullptr);
  {
    TestTask worker([&] {
      SetSignal(SIGBREAKF_CTRL_C, SIGBREAKF_CTRL_C);
      cancelled_.store(UpdateProgress(progress, 1, 10, nullptr) == 0);
      SetSignal(0, SIGBREAKF_CTRL_C);
    });
    ASSERT_TRUE(worker.join());
  }
  EXPECT_TRUE(cancelled_.load());
  CloseProgress(progress);
}

// A quick operation under the editor's screen: the requester is closed and
// taken off the screen while its window may still be opening on its own
// thread, and the bar is updated meanwhile. Nothing stays on the screen.
TEST_F(ProgressRequesterXTest, ClosedWhileItsWindowOpensItLeavesTheScreen) {
  ImageLibBase *base = InstallViewTestRecord();
  KtObject *screen = NewObject("Screen", TAG_DONE);
  ASSERT_NE(screen, nullptr);
  DoMethod(screen, Kt_Start);
  base->app = screen;
  for (int i = 0; i < 12; ++i) {
    ProgressRequester *progress = OpenProgress(nullptr, "Working", "Rows");
    ASSERT_NE(progress, nullptr);
    if (i % 2 == 1) {
      TestTask worker([&] {
        for (int row = 1; row <= 4; ++row) EXPECT_EQ(UpdateProgress(progress, row, 4, row == 2 ? "Half" : nullptr), 1);
      }, "operation");
      ASSERT_TRUE(worker.join());
    }
    if (i % 4 == 3) {
      EXPECT_NE(WaitOpen(progress->window, 2000), nullptr);
    }
    CloseProgress(progress);
    EXPECT_EQ(DoMethod(screen, Kt_CountMembers), 0u);
  }
  base->app = nullptr;
  DoMethod(screen, Kt_Stop);
  DisposeObject(screen);
}

// The bar fills in the light-blue pen in proportion and the rest in grey.
TEST_F(ProgressRequesterXTest, BarFillsInProportion) {
  ProgressRequester *progress = OpenProgress(nullptr, "Working", "Rows");
  ASSERT_NE(progress, nullptr);
  HostWindow *win = WaitOpen(progress->window);
  ASSERT_NE(win, nullptr);
  Settle(win);
  UpdateProgress(progress, 1, 4, nullptr);
  // The bar lies at the bottom of the widget, inside a two-pixel frame.
  const LayoutBox *whole = Box(progress->bar);
  ASSERT_NE(whole, nullptr);
  const int y = whole->top + whole->height - 6;   // inside the bar, above the frame
  const int left = whole->left + 4, right = whole->left + whole->width - 5;
  const unsigned long blue = PixelAt(win, left, y);
  const unsigned long grey = PixelAt(win, right, y);
  EXPECT_NE(blue, grey);
  UpdateProgress(progress, 4, 4, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return PixelAt(win, right, y) == blue; }));
  CloseProgress(progress);
}

}  // namespace
