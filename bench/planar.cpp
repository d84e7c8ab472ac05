// Planar pictures to one byte per pixel, and whole ILBM pictures read from
// memory: pixels converted per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/graphics.h"
#include "kt/widgets/IlbmPicture.h"
#include "kt/widgets/IlbmWriter.h"

namespace {

// Both benchmarks share one picture size, 1024 x 256, and build their input before the timed loop,
// so only the conversion or the read is measured. One turns synthetic bit planes straight into
// chunky bytes, the other encodes a picture once in memory and parses it again on each iteration.
constexpr uint32_t kWidth = 1024;
constexpr uint32_t kRows = 256;

void BM_PlanarToChunky(benchmark::State& state)
{
    const uint32_t depth = static_cast<uint32_t>(state.range(0));
    const uint32_t bytesPerRow = kWidth / 8;
    std::vector<uint8_t> planes(size_t(depth) * kRows * bytesPerRow);
    // 131 is odd, so the low byte runs through all 256 values before it repeats, and the planes
    // hold no long uniform stretches.
    for (size_t i = 0; i < planes.size(); i++)
        planes[i] = static_cast<uint8_t>(i * 131 + 7);
    std::vector<uint8_t> out(size_t(kWidth) * kRows);
    for (auto _ : state) {
        PlanarToChunky(planes.data(), out.data(), kWidth, kRows, depth, bytesPerRow, 0);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kRows);
}
BENCHMARK(BM_PlanarToChunky)->Arg(1)->Arg(4)->Arg(8);

void BM_ReadIlbm(benchmark::State& state)
{
    std::vector<uint8_t> indices(size_t(kWidth) * kRows);
    // Each index is repeated seven times (0 to 6 give 0, 7 to 13 give 1), which leaves short runs
    // for the compressed variant.
    for (size_t i = 0; i < indices.size(); i++)
        indices[i] = static_cast<uint8_t>((i / 7) % 256);
    IlbmWriteSpec spec;
    spec.width = kWidth;
    spec.height = kRows;
    spec.depth = 8;
    spec.compression = static_cast<uint8_t>(state.range(0));
    spec.indices = indices.data();
    const std::vector<uint8_t> file = EncodeIlbm(spec);
    for (auto _ : state) {
        IlbmPicture picture;
        // A successful read hands over a bitmap that is released here, inside the timed loop, so
        // the figure includes freeing it.
        if (ReadIlbm(file.data(), file.size(), &picture) == IlbmOk)
            FreeBitMap(picture.planes);
        benchmark::DoNotOptimize(picture.width);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kRows);
}
BENCHMARK(BM_ReadIlbm)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
