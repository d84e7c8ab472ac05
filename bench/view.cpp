// View refresh: a 1280 x 1024 view of a 4000 x 3000 document at several
// zooms. The conversion alone (no X), the full redraw through the display
// band buffer into a window, and a bare put of the same number of pixels in
// the same bands: the difference between the last two is the conversion's
// share of a frame. BM_RedrawOverPut takes the redraw and the put in turn
// and answers their ratio. The X parts need a display; without one they
// skip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/PixelBuffer.h"
#include "host/exec.h"
#include "host/intuition.h"
#include "host/ports.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ViewRender.h"
#include "kt/core/KtBase.h"
#include "tests/support/XServerLock.h"

namespace {

constexpr int kViewWidth = 1280, kViewHeight = 1024;
constexpr int kDocWidth = 4000, kDocHeight = 3000;

ImageLibBase record;
ImageInstance *document = nullptr;
HostWindow *window = nullptr;

bool Prepare() {
  static bool ready = false, tried = false;
  if (tried) return ready;
  tried = true;
  OpenKtLibrary();
  InitImageClass();
  InitSemaphore(&record.imageListSemaphore);
  NewList(&record.documents);
  GetKtBase()->appRecord = &record;
  document = NewImage(ImageKindDocument);
  if (!document || !InitImageBuffers(document, kDocWidth, kDocHeight, 24, ImageBuffersNoThread))
    return false;
  for (int y = 0; y < kDocHeight; ++y)
    for (int x = 0; x < kDocWidth; ++x) {
      document->workR[y][x] = uint8_t(x);
      document->workG[y][x] = uint8_t(y);
      document->workB[y][x] = uint8_t(x ^ y);
    }
  ready = true;
  return true;
}

ViewArea AreaAt(int percent) {
  ViewArea area{};
  area.displayedWidth = int32_t(int64_t(kDocWidth) * percent / 100);
  area.displayedHeight = int32_t(int64_t(kDocHeight) * percent / 100);
  area.visibleWidth = kViewWidth;
  area.visibleHeight = kViewHeight;
  return area;
}

void BM_ConvertView(benchmark::State &state) {
  if (!Prepare()) {
    state.SkipWithError("no document");
    return;
  }
  const ViewArea area = AreaAt(int(state.range(0)));
  const int bits = int(state.range(1));
  ViewRect plan;
  PlanViewRect(area, kDocWidth, kDocHeight, 0, 0, kDocWidth - 1, kDocHeight - 1, &plan);
  const int32_t bytesPerRow = kViewWidth * 4;
  std::vector<uint8_t> band(size_t(bytesPerRow) * (DefaultDisplayBandRows + 1));
  const ViewPlanes planes{document->workR, document->workG, document->workB, nullptr, kDocWidth,
                          kDocHeight};
  for (auto _ : state) {
    for (int32_t row = plan.y1; row <= plan.y2;) {
      int32_t last = ViewBandEnd(plan, row, DefaultDisplayBandRows);
      ConvertViewRows(planes, area, plan.x1, plan.x2, row, last, band.data(), bytesPerRow, bits);
      row = last + 1;
    }
    benchmark::DoNotOptimize(band.data());
  }
  const int64_t pixels = int64_t(plan.x2 - plan.x1 + 1) * (plan.y2 - plan.y1 + 1);
  state.counters["ns/px"] = benchmark::Counter(double(pixels) * double(state.iterations()),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

bool OpenWindow(benchmark::State &state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no DISPLAY");
    return false;
  }
  if (!Prepare()) {
    state.SkipWithError("no document");
    return false;
  }
  if (!window) state.SkipWithError("no window");
  return window != nullptr;
}

void BM_RedrawView(benchmark::State &state) {
  if (!OpenWindow(state)) return;
  const ViewArea area = AreaAt(int(state.range(0)));
  for (auto _ : state)
    RenderViewArea(document, area, window->RPort, window->WScreen, 0, 0, kDocWidth - 1,
                   kDocHeight - 1);
}

// The same drawn by the drawing thread alone, without band helpers.
void BM_RedrawViewAlone(benchmark::State &state) {
  if (!OpenWindow(state)) return;
  StopViewHelpers();
  SetViewHelperLimit(0);
  BM_RedrawView(state);
  SetViewHelperLimit(-1);
  StopViewHelpers();
}

// The bands of a whole redraw put from the buffer as it stands, converting
// nothing.
void PutBands(const ViewArea &area) {
  ViewRect plan;
  PlanViewRect(area, kDocWidth, kDocHeight, 0, 0, kDocWidth - 1, kDocHeight - 1, &plan);
  for (int32_t row = plan.y1; row <= plan.y2;) {
    int32_t last = ViewBandEnd(plan, row, DefaultDisplayBandRows);
    WritePixelArray(record.displayBuffer, 0, 0, int(record.displayBytesPerRow), window->RPort, plan.x1, row,
                    plan.x2 - plan.x1 + 1, last - row + 1);
    row = last + 1;
  }
}

// The window open and the view drawn once at the area's zoom, so that the
// display band buffer exists for the bare puts.
bool OpenWithBands(benchmark::State &state, const ViewArea &area) {
  if (!OpenWindow(state)) return false;
  RenderViewArea(document, area, window->RPort, window->WScreen, 0, 0, 0, 0);
  if (!record.displayBuffer) {
    state.SkipWithError("no display buffer");
    return false;
  }
  return true;
}

void BM_BarePut(benchmark::State &state) {
  const ViewArea area = AreaAt(int(state.range(0)));
  if (!OpenWithBands(state, area)) return;
  for (auto _ : state) PutBands(area);
}

// A redraw and the bare put of its bands in turn, so that both meet the
// same load on a shared machine: "ratio" is the redraw's time over the
// put's. The put is timed the second time round, with the buffer as warm
// as BM_BarePut finds it.
void BM_RedrawOverPut(benchmark::State &state) {
  const ViewArea area = AreaAt(int(state.range(0)));
  if (!OpenWithBands(state, area)) return;
  using Clock = std::chrono::steady_clock;
  double redrawSeconds = 0, putSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    RenderViewArea(document, area, window->RPort, window->WScreen, 0, 0, kDocWidth - 1, kDocHeight - 1);
    const Clock::time_point drawn = Clock::now();
    PutBands(area);
    const Clock::time_point warm = Clock::now();
    PutBands(area);
    const Clock::time_point put = Clock::now();
    const double redraw = std::chrono::duration<double>(drawn - start).count();
    redrawSeconds += redraw;
    putSeconds += std::chrono::duration<double>(put - warm).count();
    state.SetIterationTime(redraw);
  }
  const double rounds = double(state.iterations());
  state.counters["redraw_ms"] = redrawSeconds * 1000 / rounds;
  state.counters["put_ms"] = putSeconds * 1000 / rounds;
  state.counters["ratio"] = putSeconds > 0 ? redrawSeconds / putSeconds : 0;
}

// Zooms: 32 % (the whole document in 1280 x 960), 100 % and 400 % (a part).
BENCHMARK(BM_ConvertView)->ArgsProduct({{32, 100, 400}, {16, 32}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawView)->Arg(32)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedrawViewAlone)->Arg(32)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BarePut)->Arg(32)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RedrawOverPut)->Arg(32)->Arg(100)->Arg(400)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char **argv) {
  InitExec();
  std::unique_ptr<XServerLock> server;   // the screen is ours while the window is up
  if (std::getenv("DISPLAY")) {
    server = std::make_unique<XServerLock>();
    InitIntuition();
    if (HostScreen *screen = LockPubScreen(nullptr))
      window = OpenWindowTags(nullptr, WA_Left, 0, WA_Top, 0, WA_Width, kViewWidth, WA_Height,
                              kViewHeight, WA_Flags, WFLG_BORDERLESS, WA_Title, "View",
                              WA_PubScreen, screen, TAG_DONE);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (window) {
    while (Message *msg = GetMsg(window->UserPort)) FreeIntuiMessage(reinterpret_cast<IntuiMessage *>(msg));
    CloseWindow(window);
  }
  return 0;
}
