// Documents drawn into real windows through the display band buffer and
// read back pixel by pixel: zoomed, scrolled, in bands, at 24 and 16 bits,
// with and without shared memory.
#include "tests/image/x11/ViewXFixture.h"
#include "tests/support/SecondServer.h"

#include <algorithm>
#include <thread>

#include "host/ports.h"
#include "kt/core/Root.h"

namespace {

constexpr uint32_t kSixColours[6] = {0xff0000, 0x00ff00, 0x0000ff, 0xffff00, 0x00ffff, 0x804020};

uint32_t SixColours(int x, int y) { return kSixColours[y * 3 + x]; }

// A pattern where every pixel differs from its neighbours.
uint32_t Pattern(int x, int y) {
  return uint32_t((x * 37 + y * 11) & 0xff) << 16 | uint32_t((x * 5 + y * 71) & 0xff) << 8 |
         uint32_t((x ^ y) & 0xff);
}

class ViewRenderXTest : public ViewXTest {
 protected:
  // The 3 x 2 document at 400 % with its top-left pixel at (4, 6) reads
  // back as exact 4 x 4 blocks, and nothing around it changes.
  void SixColoursAtFourHundredPercent() {
    HostWindow *win = Open(20, 20, 40, 30);
    ASSERT_NE(win, nullptr);
    ImageInstance *document = NewDocument(3, 2, SixColours);
    ASSERT_NE(document, nullptr);
    std::vector<unsigned long> before = Grab(win, 0, 0, 40, 30);
    ViewArea area = Area(4, 6, 12, 8, 12, 8);
    EXPECT_EQ(RenderViewArea(document, area, win->RPort, screen_, 0, 0, 2, 1), 8);
    std::vector<unsigned long> after = Grab(win, 0, 0, 40, 30);
    ASSERT_EQ(after.size(), before.size());
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        bool inside = x >= 4 && x < 16 && y >= 6 && y < 14;
        unsigned long expected =
            inside ? DisplayValue(kSixColours[((y - 6) / 4) * 3 + (x - 4) / 4]) : before[y * 40 + x];
        ASSERT_EQ(after[y * 40 + x], expected) << x << "," << y;
      }
  }
};

TEST_F(ViewRenderXTest, SixColoursAtFourHundredPercentAreExactBlocks) {
  EXPECT_EQ(DisplayPixelBits, 32);
  SixColoursAtFourHundredPercent();
  ASSERT_NE(base_->displayBuffer, nullptr);
  EXPECT_EQ(base_->displayBuffer->Shared, 1u);
  EXPECT_EQ(base_->displayBuffer->Width, screen_->Width);
  EXPECT_EQ(base_->displayBuffer->Height, DefaultDisplayBandRows + 1);
}

TEST_F(ViewRenderXTest, SixColoursOnASixteenBitDisplay) {
  if (!InChildServer()) {
    RunOnSecondServer({"-screen", "0", "1024x768x16"});
    return;
  }
  EXPECT_EQ(DisplayPixelBits, 16);
  SixColoursAtFourHundredPercent();
}

TEST_F(ViewRenderXTest, SixColoursWithoutSharedMemory) {
  if (!InChildServer()) {
    RunOnSecondServer({"-screen", "0", "1024x768x24", "-extension", "MIT-SHM"});
    return;
  }
  testing::internal::CaptureStdout();
  SixColoursAtFourHundredPercent();
  testing::internal::GetCapturedStdout();
  ASSERT_NE(base_->displayBuffer, nullptr);
  EXPECT_EQ(base_->displayBuffer->Shared, 0u);
}

// Scrolled by (37, 21) at 200 %: window pixel (x, y) of the view shows
// image pixel ((x + 37) / 2, (y + 21) / 2).
TEST_F(ViewRenderXTest, ScrolledViewShowsTheOffsetPixels) {
  HostWindow *win = Open(0, 0, 120, 90);
  ASSERT_NE(win, nullptr);
  ImageInstance *document = NewDocument(80, 60, Pattern);
  ASSERT_NE(document, nullptr);
  const int left = 10, top = 5, scrollX = 37, scrollY = 21;
  ViewArea area = Area(left - scrollX, top - scrollY, 160, 120, 100, 80, scrollX, scrollY);
  RenderViewArea(document, area, win->RPort, screen_, 0, 0, 79, 59);
  std::vector<unsigned long> pixels = Grab(win, left, top, 100, 80);
  ASSERT_EQ(pixels.size(), 8000u);
  int wrong = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 100; ++x)
      wrong += pixels[y * 100 + x] != DisplayValue(Pattern((x + scrollX) / 2, (y + scrollY) / 2));
  EXPECT_EQ(wrong, 0);
  // The visible area ends the drawing: the column right of it is untouched.
  unsigned long beside = PixelAt(win, left + 100, top);
  EXPECT_NE(beside, DisplayValue(Pattern((100 + scrollX) / 2, scrollY / 2)));
}

// With bands of 10 rows a 95-row view is drawn in ten bands, all of them
// right; a message waiting on the document's thread stops it after the
// first band, unless the view-refresh count says never to stop.
TEST_F(ViewRenderXTest, TallViewsGoInBandsAndAWaitingMessageStopsThem) {
  HostWindow *win = Open(0, 0, 70, 100);
  ASSERT_NE(win, nullptr);
  ImageInstance *document = NewDocument(60, 95, Pattern);
  ASSERT_NE(document, nullptr);
  base_->bandRows = 9;
  ViewArea area = Area(0, 0, 60, 95, 60, 95);
  EXPECT_EQ(RenderViewArea(document, area, win->RPort, screen_, 0, 0, 59, 94), 95);
  std::vector<unsigned long> pixels = Grab(win, 0, 0, 60, 95);
  int wrong = 0;
  for (int y = 0; y < 95; ++y)
    for (int x = 0; x < 60; ++x) wrong += pixels[y * 60 + x] != DisplayValue(Pattern(x, y));
  EXPECT_EQ(wrong, 0);

  MsgPort *port = CreateMsgPort();
  ASSERT_NE(port, nullptr);
  Message waiting{};
  document->port = port;
  PutMsg(port, &waiting);
  EXPECT_EQ(RenderViewArea(document, area, win->RPort, screen_, 0, 0, 59, 94), 10);
  document->viewRefresh.store(ViewRefreshNeverInterrupt);
  EXPECT_EQ(RenderViewArea(document, area, win->RPort, screen_, 0, 0, 59, 94), 95);
  document->viewRefresh.store(1);
  GetMsg(port);
  document->port = nullptr;
  DeleteMsgPort(port);
}

// Odd sizes zoomed out and in, drawn in bands that alternate between the
// two band buffers while the server copies, small bands of 7 rows and
// full ones that are converted in slices by several threads: every window
// pixel is the one its row and column sample, the second drawing of a
// changed document shows the change everywhere, and the second band
// buffer is there beside the first.
TEST_F(ViewRenderXTest, BandsInTurnShowEverySampledPixel) {
  HostWindow *win = Open(0, 0, 420, 320);
  ASSERT_NE(win, nullptr);
  struct Case {
    int width, height;                  // the document
    int shownWidth, shownHeight;        // displayed at
    uint32_t bandRows;
  };
  // Full bands first: the band buffer is made as high as the first
  // drawing's bands and kept.
  const Case cases[] = {
      {1001, 703, 397, 301, 0}, {1001, 703, 1001, 703, 0}, {1001, 703, 2503, 1760, 0},
      {173, 251, 59, 86, 6},    {173, 251, 173, 113, 6}, {173, 251, 190, 117, 6},
  };
  for (const Case &c : cases) {
    ImageInstance *document = NewDocument(c.width, c.height, Pattern);
    ASSERT_NE(document, nullptr);
    base_->bandRows = c.bandRows;
    const int visibleWidth = std::min(c.shownWidth, 410), visibleHeight = std::min(c.shownHeight, 310);
    const uint32_t step = uint32_t(int64_t(c.width) * 1024 / c.shownWidth);
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1)
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x) document->workG[y][x] = uint8_t(document->workG[y][x] ^ 0x5a);
      ViewArea area = Area(3, 2, c.shownWidth, c.shownHeight, visibleWidth, visibleHeight);
      RenderViewArea(document, area, win->RPort, screen_, 0, 0, c.width - 1, c.height - 1);
      std::vector<unsigned long> pixels = Grab(win, 3, 2, visibleWidth, visibleHeight);
      ASSERT_EQ(pixels.size(), size_t(visibleWidth) * visibleHeight);
      int wrong = 0;
      for (int y = 0; y < visibleHeight; ++y)
        for (int x = 0; x < visibleWidth; ++x) {
          const int sx = int((uint64_t(x) * step) >> 10), sy = int(int64_t(y) * c.height / c.shownHeight);
          const uint32_t colour = Pattern(sx, sy) ^ (pass ? 0x5a00u : 0u);
          wrong += pixels[size_t(y) * visibleWidth + x] != DisplayValue(colour);
        }
      EXPECT_EQ(wrong, 0) << c.width << " x " << c.height << " shown at " << c.shownWidth << " x "
                          << c.shownHeight << ", drawing " << pass + 1;
    }
  }
  ASSERT_NE(base_->displaySpare, nullptr);
  EXPECT_EQ(base_->displaySpare->Shared, 1u);
}

// Full bands are converted in slices by helper threads. With none (as when
// the system gives no thread), one, or as many as the machine suits, every
// zoom draws the same pixels; a changed document is shown whole each time,
// so a slice left out would show. Stopping joins every helper, and the
// next full band starts them again.
TEST_F(ViewRenderXTest, FullBandsShowTheSamePixelsWithAnyNumberOfHelpers) {
  HostWindow *win = Open(0, 0, 420, 320);
  ASSERT_NE(win, nullptr);
  const int width = 1001, height = 703;
  ImageInstance *document = NewDocument(width, height, Pattern);
  ASSERT_NE(document, nullptr);
  const unsigned cores = std::thread::hardware_concurrency();
  uint8_t flip = 0;
  for (int limit : {0, 1, -1}) {
    StopViewHelpers();
    EXPECT_EQ(ViewHelperCount(), 0);
    SetViewHelperLimit(limit);
    for (const int shownWidth : {313, 397, 1001, 2503}) {
      const int shownHeight = int(int64_t(shownWidth) * height / width);
      const uint8_t previous = flip;
      flip = uint8_t(flip + 0x3b);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) document->workG[y][x] = uint8_t(document->workG[y][x] ^ previous ^ flip);
      const int visibleWidth = std::min(shownWidth, 410), visibleHeight = std::min(shownHeight, 310);
      ViewArea area = Area(3, 2, shownWidth, shownHeight, visibleWidth, visibleHeight);
      RenderViewArea(document, area, win->RPort, screen_, 0, 0, width - 1, height - 1);
      std::vector<unsigned long> pixels = Grab(win, 3, 2, visibleWidth, visibleHeight);
      ASSERT_EQ(pixels.size(), size_t(visibleWidth) * visibleHeight);
      const uint32_t step = uint32_t(int64_t(width) * 1024 / shownWidth);
      int wrong = 0;
      for (int y = 0; y < visibleHeight; ++y)
        for (int x = 0; x < visibleWidth; ++x) {
          const int sx = int((uint64_t(x) * step) >> 10), sy = int(int64_t(y) * height / shownHeight);
          const uint32_t colour = Pattern(sx, sy) ^ uint32_t(flip) << 8;
          wrong += pixels[size_t(y) * visibleWidth + x] != DisplayValue(colour);
        }
      EXPECT_EQ(wrong, 0) << "helpers at most " << limit << ", shown " << shownWidth << " x " << shownHeight;
    }
    if (limit >= 0) {
      EXPECT_LE(ViewHelperCount(), limit);
    } else if (cores > 1) {
      EXPECT_GT(ViewHelperCount(), 0);
    }
  }
  StopViewHelpers();
  EXPECT_EQ(ViewHelperCount(), 0);
  SetViewHelperLimit(-1);
}

// Zoomed out and in, full bands go to the server in pieces as they are
// converted: a whole redraw shows every sampled pixel, a rectangle then
// painted into the document shows at once when that rectangle alone is
// redrawn at the zoom in use (as a change notification does), and the next
// whole redraw shows it too.
TEST_F(ViewRenderXTest, PaintedRectanglesShowAtOnceAtEveryZoom) {
  HostWindow *win = Open(0, 0, 420, 320);
  ASSERT_NE(win, nullptr);
  const int width = 1001, height = 703;
  ImageInstance *document = NewDocument(width, height, Pattern);
  ASSERT_NE(document, nullptr);
  for (const int percent : {19, 31, 32, 33, 49, 50, 100, 133}) {
    const int shownWidth = (percent * width + 99) / 100, shownHeight = percent * height / 100;
    const int visibleWidth = std::min(shownWidth, 410), visibleHeight = std::min(shownHeight, 310);
    const ViewArea area = Area(3, 2, shownWidth, shownHeight, visibleWidth, visibleHeight);
    const uint32_t step = uint32_t(int64_t(width) * 1024 / shownWidth);
    // Window pixels against the planes as they are now.
    auto wrongPixels = [&] {
      std::vector<unsigned long> pixels = Grab(win, 3, 2, visibleWidth, visibleHeight);
      if (pixels.size() != size_t(visibleWidth) * visibleHeight) return -1;
      int wrong = 0;
      for (int y = 0; y < visibleHeight; ++y)
        for (int x = 0; x < visibleWidth; ++x) {
          const int sx = int((uint64_t(x) * step) >> 10), sy = int(int64_t(y) * height / shownHeight);
          const uint32_t colour = uint32_t(document->workR[sy][sx]) << 16 | uint32_t(document->workG[sy][sx]) << 8 |
                                  document->workB[sy][sx];
          wrong += pixels[size_t(y) * visibleWidth + x] != DisplayValue(colour);
        }
      return wrong;
    };
    RenderViewArea(document, area, win->RPort, screen_, 0, 0, width - 1, height - 1);
    EXPECT_EQ(wrongPixels(), 0) << percent << " %, whole";
    const int x1 = 100, y1 = 50, x2 = 400 + percent / 10, y2 = 300;
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) {
        document->workR[y][x] = uint8_t(200 - percent);
        document->workG[y][x] = uint8_t(percent);
        document->workB[y][x] = uint8_t(x * 3 + y);
      }
    RenderViewArea(document, area, win->RPort, screen_, x1, y1, x2, y2);
    EXPECT_EQ(wrongPixels(), 0) << percent << " %, painted rectangle";
    RenderViewArea(document, area, win->RPort, screen_, 0, 0, width - 1, height - 1);
    EXPECT_EQ(wrongPixels(), 0) << percent << " %, whole after painting";
  }
}

// A view row wider than the band buffer is drawn in pieces.
TEST_F(ViewRenderXTest, RowsWiderThanTheBufferAreDrawnInPieces) {
  HostWindow *win = Open(0, 0, 200, 20);
  ASSERT_NE(win, nullptr);
  ImageInstance *document = NewDocument(3, 2, SixColours);
  ASSERT_NE(document, nullptr);
  // First use makes the buffer; then pretend it is narrow.
  ViewArea area = Area(0, 0, 3, 2, 3, 2);
  RenderViewArea(document, area, win->RPort, screen_, 0, 0, 2, 1);
  ASSERT_NE(base_->displayBuffer, nullptr);
  const int width = base_->displayBuffer->Width;
  base_->displayBuffer->Width = 50;
  ImageInstance *wide = NewDocument(180, 4, Pattern);
  ViewArea wideArea = Area(0, 0, 180, 4, 180, 4);
  RenderViewArea(wide, wideArea, win->RPort, screen_, 0, 0, 179, 3);
  base_->displayBuffer->Width = width;
  std::vector<unsigned long> pixels = Grab(win, 0, 0, 180, 4);
  int wrong = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 180; ++x) wrong += pixels[y * 180 + x] != DisplayValue(Pattern(x, y));
  EXPECT_EQ(wrong, 0);
}

// An 8-bit document shows its grey values on all three channels.
TEST_F(ViewRenderXTest, GreyDocumentsShowGrey) {
  HostWindow *win = Open(0, 0, 40, 20);
  ASSERT_NE(win, nullptr);
  ImageInstance *document = NewImage(ImageKindDocument);
  ASSERT_NE(document, nullptr);
  ASSERT_NE(InitImageBuffers(document, 4, 2, 8, ImageBuffersNoThread), nullptr);
  documents_.push_back(document);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) document->workGrey[y][x] = uint8_t(40 * x + 100 * y);
  ViewArea area = Area(2, 2, 8, 4, 8, 4);
  RenderViewArea(document, area, win->RPort, screen_, 0, 0, 3, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      uint32_t v = uint32_t(40 * (x / 2) + 100 * (y / 2));
      EXPECT_EQ(PixelAt(win, 2 + x, 2 + y), DisplayValue(v << 16 | v << 8 | v)) << x << "," << y;
    }
}

// Refreshing through a view object: the rectangle is clamped into the
// image first, so one named left of the image draws its column 0.
TEST_F(ViewRenderXTest, RefreshClampsTheRectangleIntoTheImage) {
  HostWindow *win = Open(0, 0, 60, 40);
  ASSERT_NE(win, nullptr);
  ImageInstance *document = NewDocument(20, 10, Pattern);
  ASSERT_NE(document, nullptr);
  RenderInfo info{};
  info.screen = screen_;
  info.window = win;
  info.rastPort = win->RPort;
  InitSemaphore(&info.renderSemaphore);
  KtObject *view = NewObject("ImageView", TAG_DONE);
  ASSERT_NE(view, nullptr);
  DoMethod(view, Kt_SetRenderInfo, &info);
  DoMethod(view, Kt_SetViewImage, document);
  DoMethod(view, Kt_AskMinMax);
  DoMethod(view, Kt_Layout, 5, 5, 20, 10);
  document->currentView = view;
  const unsigned long untouched = PixelAt(win, 6, 5);
  EXPECT_EQ(RefreshImageRect(document, -20, 0, -10, 9), 1u);
  for (int y = 0; y < 10; ++y) EXPECT_EQ(PixelAt(win, 5, 5 + y), DisplayValue(Pattern(0, y))) << y;
  EXPECT_EQ(PixelAt(win, 6, 5), untouched);
  EXPECT_EQ(RefreshImageAll(document), 1u);
  EXPECT_EQ(PixelAt(win, 24, 14), DisplayValue(Pattern(19, 9)));
  // Without a current view there is nothing to draw into.
  document->currentView = nullptr;
  EXPECT_EQ(RefreshImageRect(document, 0, 0, 5, 5), 0u);
  DisposeObject(view);
  FreeSemaphoreMutex(&info.renderSemaphore);
}

}  // namespace
