// A mode's options panel: making a mode object with its panel (the panel
// built, its gadgets connected, then all disposed), against the same mode
// made where no panel class is registered; and a slider's change on a
// 2048 x 2048 document, re-rendered as the posted render does it, for a
// layer that covers a 128 x 128 stroke against one that covers everything.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/panels/RootPlugin.h"
#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/PixelRoutines.h"
#include "image/RootMode.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "modes/ModeClasses.h"

namespace {

constexpr int32_t Side = 2048;
constexpr int32_t Stroke = 128;

// Opens the library and registers the classes once for all benchmarks. The record is static
// because the library base keeps a pointer to it, and its semaphore, list and default mode name
// are set up before that pointer is handed over.
void OpenClasses()
{
    static bool open = false;
    if (open)
        return;
    static ImageLibBase record;
    OpenKtLibrary();
    InitImageClass();
    InitRootModeClass();
    InitPaintModeClass();
    InitModeClasses();
    InitSemaphore(&record.imageListSemaphore);
    NewList(&record.documents);
    std::strcpy(record.defaultModeName, "Paint");
    GetKtBase()->appRecord = &record;
    open = true;
}

void MakeMode(benchmark::State& state, const char* className, bool withPanelClass)
{
    OpenClasses();
    // The class is registered or removed before the loop, whatever the previous benchmark left
    // behind, so the two variants can run in any order or alone.
    if (withPanelClass)
        InitRootPluginClass();
    else
        FreeRootPluginClass();
    for (auto _ : state) {
        KtObject* mode = NewObject(className, TAG_DONE);
        if (!mode) {
            state.SkipWithError("no mode object");
            break;
        }
        // With the class registered, a missing panel is an error: the run would otherwise time a
        // mode without its panel under the wrong name.
        if (withPanelClass && !DoMethod(mode, Kt_GetModeOptionsPanel)) {
            state.SkipWithError("no panel");
            break;
        }
        // Disposing belongs to the measured time, as the cost of a mode is that of making it and
        // taking it down.
        DisposeObject(mode);
    }
    FreeRootPluginClass();
}

struct Scene {
    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
};

// A document with one Blur layer covering a square of `side` pixels.
Scene NewScene(int32_t side)
{
    OpenClasses();
    Scene scene;
    scene.document = NewImage(ImageKindDocument);
    // There is no benchmark state here to report a skip to, so a failure ends the program.
    if (!scene.document || !InitImageBuffers(scene.document, Side, Side, 24, ImageBuffersNoThread)) {
        std::fprintf(stderr, "no %dx%d document\n", Side, Side);
        std::exit(1);
    }
    // The XOR pattern, cut to a byte, gives Blur something that changes from pixel to pixel: at x
    // = 10, y = 5 it is 70 ^ 15 = 73.
    PlaneRows planes[3] = {scene.document->committedR, scene.document->committedG, scene.document->committedB};
    for (PlaneRows plane : planes)
        for (int32_t y = 0; y < Side; ++y)
            for (int32_t x = 0; x < Side; ++x)
                plane[y][x] = uint8_t((x * 7) ^ (y * 3));
    scene.layer = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(scene.document), Kt_NewLayer, ImageKindPaintLayer, Side, Side, 8));
    if (!scene.layer) {
        std::fprintf(stderr, "no layer\n");
        std::exit(1);
    }
    // Centres the square: a side of 128 covers 960 to 1087 in both directions, and a side of 2048
    // covers 0 to 2047.
    const int32_t from = (Side - side) / 2;
    for (int32_t y = from; y < from + side; ++y)
        std::memset(scene.layer->workGrey[y] + from, 255, size_t(side));
    // The memset writes straight into the grey plane, so the layer has to be told which rows and
    // columns now hold coverage. The bounds are inclusive, hence the -1.
    ExtendRowExtents(scene.layer, from, from, from + side - 1, from + side - 1);
    DoMethod(ImageObject(scene.layer), Kt_SetLayerMode, "Blur");
    CommitLayerSettings(scene.layer);
    return scene;
}

void SliderChange(benchmark::State& state, int32_t side)
{
    Scene scene = NewScene(side);
    // Fetched after NewScene has set the layer to Blur, so this is the object that receives the
    // radius.
    KtObject* mode = scene.layer->modeObject;
    int32_t radius = 3;
    for (auto _ : state) {
        // Switches between 3 and 4, starting with 4, so that each iteration brings a new value
        // while the amount of work stays about the same.
        radius = radius == 3 ? 4 : 3;
        DoMethod(mode, 2458, radius);
        RenderLayer(scene.layer);
    }
    benchmark::DoNotOptimize(scene.document->workR[Side / 2][Side / 2]);
    // The mode pointer must not be used after this, as the scene it came from is gone.
    DisposeObject(ImageObject(scene.document));
}

void RegisterAll()
{
    for (const char* name : {"BlurMode", "AdjustMode", "RadialBlurMode", "ChannelFlipMode"}) {
        // The lambda keeps a copy of the name pointer, which stays valid until the run because it
        // points to a string literal. The joined title is a temporary, but the library copies it.
        benchmark::RegisterBenchmark((std::string("BuildWithPanel/") + name).c_str(),
                                     [name](benchmark::State& s) { MakeMode(s, name, true); })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("BuildWithoutPanel/") + name).c_str(),
                                     [name](benchmark::State& s) { MakeMode(s, name, false); })
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("SliderChange/Stroke128", [](benchmark::State& s) { SliderChange(s, Stroke); })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("SliderChange/WholeLayer", [](benchmark::State& s) { SliderChange(s, Side); })
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv)
{
    // The benchmarks are made at run time and not by macros, so they have to be registered before
    // the run below looks for them.
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
