// Stroke painting: a 1000-point stroke of a 64-pixel air brush on a
// 2048 x 2048 document, done through its action. Reported as dabs per second
// and ns per stamped brush pixel, once with only the stamping (the quiet
// form) and once with the compositor re-render each segment announces, and
// the re-render of the stroke's area alone beside them.
#include <benchmark/benchmark.h>

#include "bench/BenchEngine.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "edit/actions/RootAction.h"
#include "edit/media/BrushKernels.h"
#include "edit/media/RootMedia.h"
#include "host/exec.h"
#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Root.h"

namespace {

constexpr int32_t Side = 2048;
constexpr int32_t BrushSize = 64;
constexpr int PointCount = 1000;

ImageLibBase record;
GradientSpec gradient;

// A document of Side x Side with one paint layer and a brush of that
// class (smearing in that smear mode, 0 for none), pressure 128 and
// BrushSize; answers the brush.
KtObject* NewStrokeDocument(const char* mediaClass, int32_t smearMode, ImageInstance*& document,
                            ImageInstance*& layer)
{
    document = NewImage(ImageKindDocument);
    InitImageBuffers(document, Side, Side, 24, ImageBuffersNoThread);
    layer = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, Side, Side, 8));
    KtObject* media = NewObject(mediaClass, TAG_DONE);
    if (smearMode)
        DoMethod(media, Kt_SetMediaSmearMode, smearMode);
    DoMethod(media, Kt_SetMediaPressure, 128);
    DoMethod(media, Kt_SetMediaSize, BrushSize);
    DoMethod(media, Kt_SetMediaFreehandMode, 1);
    DoMethod(ImageObject(document), Kt_SetImageMedia, media);
    return media;
}

struct Stroke {
    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
    KtObject* media = nullptr;
    KtObject* action = nullptr;
    double dabs = 0;
    int32_t minX = Side, minY = Side, maxX = 0, maxY = 0;

    Stroke()
    {
        OpenBenchEngine(record, gradient);
        media = NewStrokeDocument("AirBrushMedia", 0, document, layer);

        // A spiral of 1000 points about 3 pixels apart, well inside the document.
        action = NewObject("RootAction", Kt_SetActionQualifier, 1, Kt_SetActionFlags, ActionFreehand, TAG_DONE);
        DoMethod(action, Kt_SetActionLayer, layer);
        int32_t px = 0, py = 0;
        for (int i = 0; i < PointCount; i++) {
            const double angle = i * 0.02;
            const double radius = 200 + i * 0.6;
            const int32_t x = int32_t(Side / 2 + radius * std::cos(angle));
            const int32_t y = int32_t(Side / 2 + radius * std::sin(angle));
            const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(x))}, {Kt_SetActionY, KtWord(intptr_t(y))},
                                    {TAG_DONE, 0}};
            DoMethod(action, Kt_AddActionPoint, tags);
            if (i > 0) {
                std::vector<DabPoint> points;
                LineDabs(px, py, x, y, LineStep(BrushSize), points);
                dabs += double(points.empty() ? 1 : points.size());
            }
            minX = std::min(minX, x), minY = std::min(minY, y);
            maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            px = x, py = y;
        }
    }
};

Stroke& TheStroke()
{
    static Stroke stroke;
    return stroke;
}

void Report(benchmark::State& state, double dabs)
{
    const double iterations = double(state.iterations());
    state.counters["dabs_per_s"] = benchmark::Counter(dabs * iterations, benchmark::Counter::kIsRate);
    state.counters["ns_per_stamped_px"] =
        benchmark::Counter(dabs * BrushSize * BrushSize * iterations,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void StampOnly(benchmark::State& state)
{
    Stroke& stroke = TheStroke();
    for (auto _ : state)
        DoMethod(stroke.action, Kt_DoActionQuiet);
    Report(state, stroke.dabs);
}

void StampAndRender(benchmark::State& state)
{
    Stroke& stroke = TheStroke();
    for (auto _ : state)
        DoMethod(stroke.action, Kt_DoAction);
    Report(state, stroke.dabs);
}

// What the view sees at the end of a stroke: the stroke's area composited once.
void RenderStrokeArea(benchmark::State& state)
{
    Stroke& stroke = TheStroke();
    const int32_t half = BrushSize / 2 + 4;
    for (auto _ : state)
        RenderLayerRect(stroke.layer, stroke.minX - half, stroke.minY - half, stroke.maxX + half,
                        stroke.maxY + half);
    const double pixels = double(stroke.maxX - stroke.minX + 2 * half) * (stroke.maxY - stroke.minY + 2 * half);
    state.counters["ns_per_px"] = benchmark::Counter(pixels * double(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The same stroke with a smearing brush of the same size on its own
// document, which drags the document's working planes dab by dab.
struct SmearStroke {
    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
    KtObject* action = nullptr;

    SmearStroke()
    {
        Stroke& shape = TheStroke();
        NewStrokeDocument("RootMedia", 1, document, layer);
        action = NewObject("RootAction", Kt_SetActionQualifier, 1, Kt_SetActionFlags, ActionFreehand, TAG_DONE);
        DoMethod(action, Kt_SetActionLayer, layer);
        KtObject* points = KtWordObject(DoMethod(shape.action, Kt_GetActionPoints));
        for (KtObject* p = KtWordObject(DoMethod(points, Kt_GetFirstGroupObject)); p;
             p = KtWordObject(DoMethod(points, Kt_GetNextGroupObject, p))) {
            const TagItem tags[] = {{Kt_SetActionX, DoMethod(p, Kt_GetActionX)},
                                    {Kt_SetActionY, DoMethod(p, Kt_GetActionY)},
                                    {TAG_DONE, 0}};
            DoMethod(action, Kt_AddActionPoint, tags);
        }
    }
};

void SmearOnly(benchmark::State& state)
{
    static SmearStroke stroke;
    for (auto _ : state)
        DoMethod(stroke.action, Kt_DoActionQuiet);
    Report(state, TheStroke().dabs);
}

BENCHMARK(StampOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(SmearOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(StampAndRender)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderStrokeArea)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
