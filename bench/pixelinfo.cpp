// The inspection panel's work per pointer move, headless: the pixel under
// the pointer turned into its figures, the scroll that centres it, and the
// magnified square around it converted into display pixels at 600 % (or
// 100 %) from a document of several sizes.
#include <benchmark/benchmark.h>

#include <vector>

#include "app/panels/PixelInfoPlugin.h"
#include "bench/PatternPlanes.h"
#include "image/ViewRender.h"

namespace {

using Planes = PatternPlanes;

void BM_InspectionPerPointerMove(benchmark::State& state)
{
    const int width = int(state.range(0)), height = int(state.range(1));
    const uint32_t factor = uint32_t(state.range(2));
    const int side = InspectionViewSide;
    Planes planes(width, height);
    ViewArea area{};
    area.displayedWidth = int32_t(width * int(factor));
    area.displayedHeight = int32_t(height * int(factor));
    area.visibleWidth = std::min(side, area.displayedWidth);
    area.visibleHeight = std::min(side, area.displayedHeight);
    const int bytesPerRow = side * 4;
    std::vector<uint8_t> out(size_t(bytesPerRow) * side);
    int x = width / 3, y = height / 3;
    for (auto _ : state) {
        x = (x + 7) % width;
        y = (y + 5) % height;
        const InspectedColour colour = InspectColour(planes.red[size_t(y) * width + x],
                                                     planes.green[size_t(y) * width + x],
                                                     planes.blue[size_t(y) * width + x]);
        benchmark::DoNotOptimize(colour);
        area.scrollX = InspectionScroll(x, factor, area.visibleWidth, area.displayedWidth);
        area.scrollY = InspectionScroll(y, factor, area.visibleHeight, area.displayedHeight);
        area.originX = -area.scrollX;
        area.originY = -area.scrollY;
        ViewRect plan{};
        if (PlanViewRect(area, width, height, 0, 0, width - 1, height - 1, &plan))
            ConvertViewRows(planes.view, area, plan.x1, plan.x2, plan.y1, plan.y2, out.data(), bytesPerRow, 32);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_InspectionPerPointerMove)
    ->Args({4000, 3000, 6})
    ->Args({640, 480, 6})
    ->Args({4000, 3000, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
