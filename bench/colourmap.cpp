// Colour maps computed pixel by pixel: one 256 x 256 map of each kind into
// the 3-byte buffer that the map then writes to the window in one call, and
// (with a display) the whole drawing of such a map in a window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/ColourSpace.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Window.h"
#include "tests/support/ObjectWindow.h"
#include "tests/support/XServerLock.h"

namespace {

constexpr int32_t kSide = 256;

void BM_FillColourMap(benchmark::State& state)
{
    const auto kind = static_cast<ColourMapKind>(state.range(0));
    const int32_t stride = (kSide * 3 + 3) & ~3;
    std::vector<uint8_t> pixels(size_t(stride) * kSide);
    for (auto _ : state) {
        FillColourMap(kind, kSide, kSide, 200, pixels.data(), stride);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_FillColourMap)
    ->Arg(int(ColourMapKind::HS))
    ->Arg(int(ColourMapKind::HSV))
    ->Arg(int(ColourMapKind::HSV2))
    ->Arg(int(ColourMapKind::HK))
    ->Arg(int(ColourMapKind::HW))
    ->Arg(int(ColourMapKind::SV))
    ->Unit(benchmark::kMicrosecond);

const char* const kKindNames[] = {"HS", "HSV", "HSV2", "HK", "HW", "SV"};
KtObject* drawnMap = nullptr;

// Computing, writing to the window and the marker, as a refresh draws it.
void BM_DrawColourMap(benchmark::State& state)
{
    if (!drawnMap) {
        state.SkipWithError("no display");
        return;
    }
    DoMethod(drawnMap, Kt_SetColourMapKind, kKindNames[state.range(0)]);
    for (auto _ : state)
        DoMethod(drawnMap, Kt_DrawObject);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_DrawColourMap)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::printf("No X display (DISPLAY is not set): the drawing is not measured.\n");
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    XServerLock server;   // the window covers others' while this runs
    OpenKtLibrary();
    KtObject* window = NewObject("Window", Kt_SetWindowTitle, "Colour map", Kt_SetWindowX, 0, Kt_SetWindowY, 0,
                                 TAG_DONE);
    KtObject* map = NewObject("ColourSpace", Kt_SetFixedWidth, kSide, Kt_SetFixedHeight, kSide, TAG_DONE);
    if (window && map) {
        DoMethod(map, Kt_SetColourMapRGB, 0x3080c0);
        DoMethod(window, Kt_AddTail, map);
        DoMethod(window, Kt_Start);
        if (OpenHostWindowOf(window))
            drawnMap = map;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    DisposeObject(window);
    CloseKtLibrary();
    return 0;
}
