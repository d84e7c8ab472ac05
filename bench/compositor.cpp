// Compositor throughput on a 2048 x 2048 24-bit document: one PaintMode layer
// at 0 %, 50 % and 100 % coverage (also at 4096 x 4096), rows with nothing
// painted, four stacked layers, and a 32 x 32 dab-sized rectangle with its
// locks. Each benchmark reports ns per pixel and its ratio to a plain memcpy
// of the three planes of the same size, timed in the same run (into freshly
// made planes, as first measured; the warm copy is BM_MemcpyThreePlanes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "host/exec.h"
#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/PixelRoutines.h"
#include "image/RootMode.h"
#include "kt/core/KtBase.h"

namespace {

// Each benchmark builds a Fixture, a document with its layers on the engine that OpenEngine sets
// up once, then starts a LoopClock and renders repeatedly. Report turns the clock into ns_per_px
// and divides that by CopyNsPerPixel for the same side to get x_copy. RenderWhole is the shared
// loop for whole pictures, while the dab benchmark walks a small rectangle across the document.
constexpr int32_t Side = 2048;

ImageLibBase record;

void OpenEngine()
{
    // main and every Fixture call this, and only the first call does the work.
    static bool open = false;
    if (open)
        return;
    InitExec();
    OpenKtLibrary();
    InitImageClass();
    InitRootModeClass();
    InitPaintModeClass();
    InitSemaphore(&record.imageListSemaphore);
    NewList(&record.documents);
    std::strcpy(record.defaultModeName, "Paint");
    // The record is published through KtBase once its semaphore, document list and mode name are
    // filled in.
    GetKtBase()->appRecord = &record;
    open = true;
}

// Owns the document and disposes it at the end. The layers are made by the document, and the
// pointers here are only for reaching them, so they are not disposed one by one. A copy of a
// Fixture would dispose the same document twice.
struct Fixture {
    ImageInstance* document = nullptr;
    std::vector<ImageInstance*> layers;

    int32_t side;

    Fixture(int layerCount, uint8_t coverage, bool painted, int32_t side = Side) : side(side)
    {
        OpenEngine();
        document = NewImage(ImageKindDocument);
        InitImageBuffers(document, side, side, 24, ImageBuffersNoThread);
        // Each byte is x * 7 + y * 3 modulo 256, so neighbours differ: x = 40, y = 0 gives 280,
        // stored as 24.
        for (PlaneRows plane : {document->committedR, document->committedG, document->committedB})
            for (int32_t y = 0; y < side; y++)
                for (int32_t x = 0; x < side; x++)
                    plane[y][x] = uint8_t(x * 7 + y * 3);
        for (int i = 0; i < layerCount; i++) {
            auto* layer = reinterpret_cast<ImageInstance*>(
                DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, side, side, 8));
            // The casts wrap, which still gives each layer its own colour: for i = 3 the first two
            // values are 320 and 270, stored as 64 and 14.
            layer->pendingColour[0] = uint8_t(40 * i + 200);
            layer->pendingColour[1] = uint8_t(90 * i);
            layer->pendingColour[2] = 100;
            // Called after the three pending values are written, so that the layer takes them over
            // before it is rendered.
            CommitLayerSettings(layer);
            // Filled row by row, because the plane is reached through row pointers.
            for (int32_t y = 0; y < side; y++)
                std::memset(layer->workGrey[y], coverage, side);
            // Left out, the layer keeps the extents it was created with, whatever its coverage
            // bytes say. This is what separates rows with nothing painted from rows painted with
            // zero coverage.
            if (painted)
                ExtendRowExtents(layer, 0, 0, side - 1, side - 1);
            layers.push_back(layer);
        }
    }
    ~Fixture() { DisposeObject(ImageObject(document)); }
};

// ns per pixel of one memcpy of three planes of side x side, measured once
// per side.
double CopyNsPerPixel(int32_t side)
{
    // Keeps the first result for each side, so all benchmarks of one size are compared with the
    // same figure.
    static std::map<int32_t, double> measured;
    auto found = measured.find(side);
    if (found != measured.end())
        return found->second;
    const size_t plane = size_t(side) * size_t(side);
    std::vector<uint8_t> from(plane * 3, 1), to(plane * 3);
    // Both sizes copy the same total: 20 rounds of 12,582,912 bytes at 2048 and 5 rounds of
    // 50,331,648 at 4096 each make 251,658,240.
    const int rounds = side > 2048 ? 5 : 20;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++) {
        for (int c = 0; c < 3; c++)
            std::memcpy(to.data() + size_t(c) * plane, from.data() + size_t(c) * plane, plane);
        // Together with ClobberMemory this makes the copied bytes count as used, so the optimiser
        // cannot drop the copies.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    // Divided by the pixels of one plane, so the three bytes of a pixel count as one unit, as they
    // do in ns_per_px.
    return measured[side] = ns / rounds / double(plane);
}

// Wall time of the timed loop, measured alongside the library's own.
struct LoopClock {
    // Time runs from construction, so the clock has to be created after the fixture.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double Ns() const
    {
        return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    }
};

void Report(benchmark::State& state, const LoopClock& clock, double pixelsPerIteration, int32_t side = Side)
{
    const double copy = CopyNsPerPixel(side);
    double perPixel = clock.Ns() / (double(state.iterations()) * pixelsPerIteration);
    state.counters["ns_per_px"] = perPixel;
    state.counters["x_copy"] = perPixel / copy;
}

void BM_MemcpyThreePlanes(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    const size_t plane = size_t(side) * size_t(side);
    // Made once outside the loop and already written, so the repeated copies work on memory that
    // is in place.
    std::vector<uint8_t> from(plane * 3, 1), to(plane * 3);
    LoopClock clock;
    for (auto _ : state) {
        for (int c = 0; c < 3; c++)
            std::memcpy(to.data() + size_t(c) * plane, from.data() + size_t(c) * plane, plane);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    Report(state, clock, double(plane), side);
}

// Takes a finished Fixture, so building the planes and layers stays outside the loop.
void RenderWhole(benchmark::State& state, Fixture& f)
{
    LoopClock clock;
    for (auto _ : state)
        RenderImage(f.document);
    Report(state, clock, double(f.side) * f.side, f.side);
}

void BM_PaintLayerCoverage(benchmark::State& state)
{
    // Coverage is a byte: 0, 128 and 255 stand for 0 %, about 50 % and 100 %.
    const uint8_t coverage = uint8_t(state.range(0));
    Fixture f(1, coverage, true, int32_t(state.range(1)));
    RenderWhole(state, f);
}

void BM_EmptyRows(benchmark::State& state)
{
    // Coverage is zero and no extents are set, unlike the 0 % case above, whose extents span every
    // row.
    Fixture f(1, 0, false);
    RenderWhole(state, f);
}

void BM_FourStackedLayers(benchmark::State& state)
{
    Fixture f(4, 128, true);
    RenderWhole(state, f);
}

void BM_GeneralPathHalfOpacity(benchmark::State& state)
{
    Fixture f(1, 200, true);
    // Set once before the loop, so only the rendering with the changed transparency is repeated.
    DoMethod(ImageObject(f.layers[0]), Kt_SetLayerTransparencyPercent, 50);
    RenderWhole(state, f);
}

void BM_DabRectangleWithLocks(benchmark::State& state)
{
    Fixture f(1, 128, true);
    int32_t x = 0, y = 0;
    LoopClock clock;
    for (auto _ : state) {
        // The corners are inclusive, so adding 31 gives 32 pixels a side.
        RenderImageRectLocked(f.document, x, y, x + 31, y + 31);
        // Successive dabs of a stroke overlap, as a brush lays them.
        x += 4;
        // x moves in steps of 4 and is at most 2012 when used, so the right edge reaches 2043. At
        // 2016 it returns to 0.
        if (x > Side - 33) {
            x = 0;
            // y moves in steps of 8 and wraps at 2016. Its largest value is 2008, which puts the
            // last row at 2039, inside the document.
            y = (y + 8) % (Side - 32);
        }
    }
    Report(state, clock, 32.0 * 32.0);
}

} // namespace

BENCHMARK(BM_MemcpyThreePlanes)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
// The product of both lists: three coverages at two sides, six runs.
BENCHMARK(BM_PaintLayerCoverage)->ArgsProduct({{0, 128, 255}, {2048, 4096}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourStackedLayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeneralPathHalfOpacity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DabRectangleWithLocks)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    OpenEngine();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
