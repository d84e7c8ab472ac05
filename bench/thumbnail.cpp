// Thumbnail redraw: a document of several sizes converted into its fitted
// 64 x 48 thumbnail through the view conversion a thumbnail's view runs
// (one sampled source row and column per thumbnail pixel), headless.
// Every button release in a view redraws every thumbnail, so this is paid
// once per icon per release.
#include <benchmark/benchmark.h>

#include <vector>

#include "image/ImageIcon.h"
#include "bench/PatternPlanes.h"
#include "image/ViewRender.h"

namespace {

using Planes = PatternPlanes;

void BM_ThumbnailConversion(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1)), bits = int(state.range(2));
    Planes planes(width, height);
    const ThumbnailSize shown =
        ThumbnailFit(DefaultThumbnailWidth, DefaultThumbnailHeight, width, height);
    ViewArea area{};
    area.displayedWidth = area.visibleWidth = shown.width;
    area.displayedHeight = area.visibleHeight = shown.height;
    const int bytesPerRow = DefaultThumbnailWidth * 4;
    std::vector<uint8_t> out(size_t(bytesPerRow) * DefaultThumbnailHeight);
    for (auto _ : state) {
        ConvertViewRows(planes.view, area, 0, shown.width - 1, 0, shown.height - 1, out.data(), bytesPerRow, bits);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(shown.width) * shown.height);
}

BENCHMARK(BM_ThumbnailConversion)
    ->Args({4000, 3000, 32})
    ->Args({1920, 1080, 32})
    ->Args({640, 480, 32})
    ->Args({640, 480, 16})
    ->Args({100, 4000, 32})
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
