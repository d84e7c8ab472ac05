// Fill layer of a 1600 x 1200 picture whose layer is in Blur mode, the way
// the tool bar's Fill button does it: the history step, the fill of the
// coverage and the render of the whole picture through the blur.
#include <benchmark/benchmark.h>

#include "bench/BenchEngine.h"

#include <cstring>
#include <random>

#include "edit/actions/RootAction.h"
#include "host/exec.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"
#include "kt/core/Root.h"

namespace {

constexpr int32_t Width = 1600, Height = 1200;

ImageLibBase record;
GradientSpec gradient;

struct Document {
    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;

    Document()
    {
        OpenBenchEngine(record, gradient);
        record.autoRedo.store(1);
        document = NewImage(ImageKindDocument);
        InitImageBuffers(document, Width, Height, 24, ImageBuffersNoThread);
        std::mt19937 random(1);
        for (PlaneRows plane : {document->committedR, document->committedG, document->committedB})
            for (int32_t y = 0; y < Height; ++y)
                for (int32_t x = 0; x < Width; ++x)
                    plane[y][x] = uint8_t(((x ^ y) & 0x7F) + (random() & 0x7F));
        layer = reinterpret_cast<ImageInstance*>(
            DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, Width, Height, 8));
        DoMethod(ImageObject(layer), Kt_SetLayerMode, "Blur");
    }
};

void BM_FillLayerInBlurMode(benchmark::State& state)
{
    static Document d;
    for (auto _ : state) {
        DoMethod(ImageObject(d.document), Kt_FillLayer, 0);
        state.PauseTiming();
        DoMethod(ImageObject(d.document), Kt_ClearLayer, 0);
        state.ResumeTiming();
    }
    state.counters["ns/px"] = benchmark::Counter(double(Width) * Height, benchmark::Counter::kIsIterationInvariantRate |
                                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_FillLayerInBlurMode)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
