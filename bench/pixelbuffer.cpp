// Putting a whole screen of pixels into a window: through a shared-memory
// pixel buffer and through a plain one that travels over the connection.
// Needs an X display; without one it says so and does nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "host/PixelBuffer.h"
#include "host/exec.h"
#include "host/intuition.h"
#include "tests/support/XServerLock.h"

namespace {

HostWindow *window = nullptr;

void PutBuffer(benchmark::State &state, bool shared) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  UseXShm = shared ? 1 : 0;
  uint8_t *data = nullptr;
  int bytesPerRow = 0;
  PixelBuffer *buffer = AllocPixelBuffer(window->WScreen, width, height, 24, &data, &bytesPerRow);
  UseXShm = 1;
  if (!buffer || (buffer->Shared != 0) != shared) {
    state.SkipWithError(shared ? "no shared memory on this display" : "no plain buffer");
    FreePixelBuffer(buffer);
    return;
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < bytesPerRow; ++x) data[static_cast<size_t>(y) * bytesPerRow + x] = static_cast<uint8_t>(x ^ y);
  for (auto _ : state) WritePixelArray(buffer, 0, 0, bytesPerRow, window->RPort, 0, 0, width, height);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytesPerRow * height);
  FreePixelBuffer(buffer);
}

void BM_PutSharedBuffer(benchmark::State &state) { PutBuffer(state, true); }
void BM_PutPlainBuffer(benchmark::State &state) { PutBuffer(state, false); }

BENCHMARK(BM_PutSharedBuffer)->Args({1024, 768})->Args({1280, 1024})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PutPlainBuffer)->Args({1024, 768})->Args({1280, 1024})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("DISPLAY")) {
    std::printf("No X display (DISPLAY is not set): nothing to measure.\n");
    return 0;
  }
  XServerLock server;   // the whole screen is covered while this runs
  InitExec();
  InitIntuition();
  HostScreen *screen = LockPubScreen(nullptr);
  if (!screen) return 0;  // the screen has said why
  window = OpenWindowTags(nullptr, WA_Left, 0, WA_Top, 0, WA_Width, 1280, WA_Height, 1024,
                          WA_Flags, WFLG_BORDERLESS, WA_Title, "Pixel buffer", WA_PubScreen, screen,
                          TAG_DONE);
  if (!window) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Input messages for the window are still arriving; take them off first.
  while (Message *msg = GetMsg(window->UserPort)) FreeIntuiMessage(reinterpret_cast<IntuiMessage *>(msg));
  CloseWindow(window);
  return 0;
}
