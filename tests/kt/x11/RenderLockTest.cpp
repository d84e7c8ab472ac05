// The render lock on a real window: what an object draws while it holds
// the lock stays inside its clip region, and what is drawn after it is
// clipped as before.
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "tests/host/x11/XHostFixture.h"

namespace {

// Fills parts of a window on a real display and reads the pixels back: first through LockRender
// with a clip region on a Root object, then straight through the window's RastPort after
// UnlockRender. The fixture fills in one RenderInfo by hand and the object is created with its
// address, so TearDown disposes the object before it frees the semaphore in that record.
constexpr unsigned long kGrey = 0xd6d6d6, kBlack = 0;

class RenderLockOnWindow : public XHostTest {
 protected:
  void SetUp() override {
    XHostTest::SetUp();
    if (HasFatalFailure()) return;
    OpenKtLibrary();
    win_ = Open(600, 300, 120, 80);
    ASSERT_NE(win_, nullptr);
    InitSemaphore(&info_.renderSemaphore);
    info_.screen = screen_;
    info_.window = win_;
    info_.rastPort = win_->RPort;
    obj_ = NewObject("Root", Kt_SetRenderInfo, &info_, TAG_DONE);
    ASSERT_NE(obj_, nullptr);
  }
  void TearDown() override {
    DisposeObject(obj_);
    FreeSemaphoreMutex(&info_.renderSemaphore);
    CloseKtLibrary();
    XHostTest::TearDown();
  }
  HostWindow* win_ = nullptr;
  RenderInfo info_{};
  KtObject* obj_ = nullptr;
};

TEST_F(RenderLockOnWindow, DrawingUnderTheLockStaysInTheObjectsClip) {
  Region* clip = NewRegion();
  Rectangle inside{10, 10, 29, 19};
  OrRectRegion(clip, &inside);
  DoMethod(obj_, Kt_SetClipRegion, clip);

  RenderInfo* info = LockRender(obj_);
  ASSERT_EQ(info, &info_);
  SetAPen(info->rastPort, 1);
  RectFill(info->rastPort, 0, 0, 119, 79);
  UnlockRender(obj_);

  const std::vector<unsigned long> pixels = Grab(win_, 0, 0, 120, 80);
  ASSERT_EQ(pixels.size(), 120u * 80u);
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 120; ++x) {
      // Both corners of the rectangle belong to it: 10 to 29 by 10 to 19 makes 20 x 10 black
      // pixels.
      const bool clipped = x >= 10 && x <= 29 && y >= 10 && y <= 19;
      ASSERT_EQ(pixels[y * 120 + x], clipped ? kBlack : kGrey) << x << "," << y;
    }

  // After the unlock nothing clips any more.
  SetAPen(win_->RPort, 1);
  // The corner (119, 79) was grey in the check above, so black there can only come from this fill.
  RectFill(win_->RPort, 100, 60, 119, 79);
  EXPECT_EQ(PixelAt(win_, 119, 79), kBlack);
  DisposeRegion(clip);
}

TEST_F(RenderLockOnWindow, FontCellWidthIsTheWidthOfOneW) {
  const uint32_t width = FontCellWidth(&info_);
  EXPECT_GT(width, 0u);
  EXPECT_EQ(static_cast<int>(width), TextLength(win_->RPort, "W", 1));
  EXPECT_LT(static_cast<int>(width), TextLength(win_->RPort, "WW", 2) + 1);
}

}  // namespace
