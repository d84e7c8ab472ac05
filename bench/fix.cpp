// Fix of a fully painted 2048 x 2048 document: the capture that keeps the
// committed bytes and commits the painted picture, and the undo that puts
// the kept bytes back (with the replay of the then empty layer). Reported
// as bytes kept or restored per second.
#include <benchmark/benchmark.h>

#include "bench/BenchEngine.h"

#include <cstring>

#include "edit/actions/RootAction.h"
#include "host/exec.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"
#include "kt/core/Root.h"

namespace {

constexpr int32_t Side = 2048;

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
        InitImageBuffers(document, Side, Side, 24, ImageBuffersNoThread);
        layer = reinterpret_cast<ImageInstance*>(
            DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, Side, Side, 8));
    }

    // Every row of the layer painted, so the capture takes the whole picture.
    void Paint() { FillRowExtents(layer); }

    KtObject* NewFix()
    {
        KtObject* fix = NewObject("CollapseAction", TAG_DONE);
        DoMethod(fix, Kt_SetActionLayer, layer);
        DoMethod(fix, Kt_SetActionImage, document);
        return fix;
    }
};

Document& Shared()
{
    static Document document;
    return document;
}

void BM_FixCapture(benchmark::State& state)
{
    Document& d = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        d.Paint();
        KtObject* fix = d.NewFix();
        state.ResumeTiming();
        DoMethod(fix, Kt_DoAction);
        state.PauseTiming();
        DisposeObject(fix);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(Side) * Side * 3);
}
BENCHMARK(BM_FixCapture)->Unit(benchmark::kMillisecond);

void BM_FixUndo(benchmark::State& state)
{
    Document& d = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        d.Paint();
        KtObject* fix = d.NewFix();
        DoMethod(fix, Kt_DoAction);
        state.ResumeTiming();
        DoMethod(fix, Kt_UndoAction);
        state.PauseTiming();
        DisposeObject(fix);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(Side) * Side * 3);
}
BENCHMARK(BM_FixUndo)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
