// Colour maps computed pixel by pixel: one 256 x 256 map of each kind into
// the 3-byte buffer that the map then writes to the window in one call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "kt/widgets/ColourSpace.h"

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

}  // namespace

BENCHMARK_MAIN();
