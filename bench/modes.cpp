// Every paint mode at full coverage over a 2048 x 2048 document, rendered by
// the compositor: nanoseconds per pixel and the ratio to plain paint of the
// same run. Blur at radius 3 and 30 shows that its cost does not follow the
// radius; where ImageMagick's convert is installed, its 7 x 7 box mean of the
// same picture is timed in the same run (file reading and writing included,
// and timed apart).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/exec.h"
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
#include "modes/ModeCore.h"

namespace {

constexpr int32_t Side = 2048;

// One document with a single layer, the measured one; a second with a
// Negative layer under the measured one, for a mode reading the picture the
// layers below it make.
struct Scene {
    ImageInstance* single = nullptr;
    ImageInstance* singleLayer = nullptr;
    ImageInstance* stacked = nullptr;
    ImageInstance* stackedLayer = nullptr;
};

// Makes a layer that paints one colour at full coverage. The colour is set as pending and then
// committed, and the row extents are filled because the memset alone doesn't tell the layer where
// its coverage lies.
ImageInstance* NewLayer(ImageInstance* document)
{
    auto* layer = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, document->width, document->height, 8));
    if (!layer)
        return nullptr;
    layer->pendingColour[0] = 220;
    layer->pendingColour[1] = 120;
    layer->pendingColour[2] = 40;
    CommitLayerSettings(layer);
    for (int32_t y = 0; y < layer->height; ++y)
        std::memset(layer->workGrey[y], 255, size_t(layer->width));
    FillRowExtents(layer);
    return layer;
}

ImageInstance* NewDocument()
{
    ImageInstance* document = NewImage(ImageKindDocument);
    if (!document || !InitImageBuffers(document, Side, Side, 24, ImageBuffersNoThread)) {
        std::fprintf(stderr, "no %dx%d document\n", Side, Side);
        std::exit(1);
    }
    // The generator is made anew with the same seed for each document, so the single and the
    // stacked scene hold the same picture.
    std::mt19937 random(1);
    PlaneRows planes[3] = {document->committedR, document->committedG, document->committedB};
    // Each value is the sum of two parts of at most 127, so it peaks at 254 and can't wrap. The
    // generator runs on from plane to plane, which gives the three channels different noise.
    for (PlaneRows plane : planes)
        for (int32_t y = 0; y < Side; ++y)
            for (int32_t x = 0; x < Side; ++x)
                plane[y][x] = uint8_t(((x ^ y) & 0x7F) + (random() & 0x7F));
    return document;
}

// Builds the classes and both documents on first use and returns the same scene after that.
// scene.single doubles as the mark that this has been done.
Scene& TheScene()
{
    static Scene scene;
    if (scene.single)
        return scene;
    // Static because the library base goes on pointing to it after this function has returned.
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
    scene.single = NewDocument();
    scene.singleLayer = NewLayer(scene.single);
    scene.stacked = NewDocument();
    // The Negative layer is made before the measured one, which places the measured layer above
    // it.
    DoMethod(ImageObject(NewLayer(scene.stacked)), Kt_SetLayerMode, "Negative");
    scene.stackedLayer = NewLayer(scene.stacked);
    return scene;
}

void RenderWhole(benchmark::State& state, const char* mode, std::initializer_list<std::pair<uint32_t, KtWord>> settings,
                 bool overAnotherLayer)
{
    Scene& scene = TheScene();
    ImageInstance* document = overAnotherLayer ? scene.stacked : scene.single;
    ImageInstance* layer = overAnotherLayer ? scene.stackedLayer : scene.singleLayer;
    // The layers are shared by all benchmarks, so each one sets its mode before the loop. The
    // settings follow afterwards, because they go to the mode object that belongs to that mode.
    DoMethod(ImageObject(layer), Kt_SetLayerMode, mode);
    for (auto [id, value] : settings)
        DoMethod(layer->modeObject, id, value);
    for (auto _ : state)
        RenderImageRect(document, 0, 0, Side - 1, Side - 1, document->workR, document->workG, document->workB,
                        nullptr, nullptr);
    // The rate would be pixels per second, and kInvert turns it into time per pixel: 8.4 ms for
    // the 4,194,304 pixels is about 2 ns.
    state.counters["ns/px"] = benchmark::Counter(double(Side) * Side, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
    benchmark::DoNotOptimize(document->workR[Side / 2][Side / 2]);
}

// The names serve both as the layer mode to set and as the benchmark's name. main looks up "Paint"
// for the ratio column, so that entry has to stay.
const char* const ModeNames[] = {"Paint", "Negative", "DifferenceRGB", "Fire", "Solarize", "Threshold", "Posterize",
                                 "ColourToGrey", "Colourize", "Adjust", "Blur", "FireBlur", "UnsharpMask",
                                 "BasRelief", "Emboss", "DoubleVision", "OctaVision", "RadialBlur", "FlipX", "FlipY",
                                 "ChannelFlip", "Pixelize", "Randomize", "RubThru", "BurnThru", "RubTiled", "Tile"};

void RegisterAll()
{
    for (const char* name : ModeNames)
        benchmark::RegisterBenchmark(name, [name](benchmark::State& s) { RenderWhole(s, name, {}, false); })
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("AdjustHueSaturation", [](benchmark::State& s) {
        RenderWhole(s, "Adjust", {{2251, 40}, {2271, 30}}, false);
    })->Unit(benchmark::kMillisecond);
    // main finds the radius 3 and radius 30 runs by these exact names, here and in the
    // OverNegative pair, so a renamed benchmark silently drops out of the closing lines.
    benchmark::RegisterBenchmark("BlurRadius3", [](benchmark::State& s) {
        RenderWhole(s, "Blur", {{2458, 3}, {2478, 3}}, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BlurRadius30", [](benchmark::State& s) {
        RenderWhole(s, "Blur", {{2458, 30}, {2478, 30}}, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BlurRadius3OverNegative", [](benchmark::State& s) {
        RenderWhole(s, "Blur", {{2458, 3}, {2478, 3}}, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BlurRadius30OverNegative", [](benchmark::State& s) {
        RenderWhole(s, "Blur", {{2458, 30}, {2478, 30}}, true);
    })->Unit(benchmark::kMillisecond);
    for (const char* name : {"RadialBlur", "Tile", "Emboss"})
        benchmark::RegisterBenchmark((std::string(name) + "OverNegative").c_str(),
                                     [name](benchmark::State& s) { RenderWhole(s, name, {}, true); })
            ->Unit(benchmark::kMillisecond);
}

// Keeps each benchmark's time per iteration for the table at the end.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Aggregates such as mean and median are left out, and with repetitions the last run of a
        // name replaces the earlier ones. The division by 1e3 relies on every benchmark here being
        // registered in milliseconds.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                // Processor time: the machine may be shared, and the render is one thread.
                seconds[run.benchmark_name()] = run.GetAdjustedCPUTime() / 1e3;   // reported in ms
        // Passed on so that the usual console lines still appear.
        ConsoleReporter::ReportRuns(runs);
    }
    // Sorted by name, so the closing table is alphabetical and not in the order of the runs.
    std::map<std::string, double> seconds;
};

bool HaveConvert()
{
    return std::system("command -v convert >/dev/null 2>&1") == 0;
}

double TimeCommand(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    // -1 marks a failed command; main tests for it before it works with the times.
    return status == 0 ? std::chrono::duration<double>(end - start).count() : -1.0;
}

// The committed picture as a binary PPM.
bool WritePicture(const std::string& path)
{
    // Builds the scene if no benchmark has done so yet. The committed planes are written because
    // rendering goes to the working planes, so this is still the picture as it was generated.
    Scene& scene = TheScene();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::fprintf(file, "P6\n%d %d\n255\n", Side, Side);
    std::vector<uint8_t> row(size_t(Side) * 3);
    for (int32_t y = 0; y < Side; ++y) {
        for (int32_t x = 0; x < Side; ++x) {
            // The document keeps each channel in its own plane, while a PPM wants the three bytes
            // of a pixel side by side.
            row[size_t(x) * 3] = scene.single->committedR[y][x];
            row[size_t(x) * 3 + 1] = scene.single->committedG[y][x];
            row[size_t(x) * 3 + 2] = scene.single->committedB[y][x];
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    InitExec();
    // A brief run (CI's --benchmark_min_time) leaves out convert, which takes
    // most of a minute on this picture.
    bool brief = false;
    // Compares just the 20 characters of the option's name, so any value after it matches. This
    // has to come before Initialize, which takes the options it knows out of argv.
    for (int i = 1; i < argc; ++i)
        brief |= std::strncmp(argv[i], "--benchmark_min_time", 20) == 0;
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double pixels = double(Side) * Side;
    // A filter may have left Paint out, and then the ratio column shows 0 instead of dividing by a
    // missing time.
    const auto paint = reporter.seconds.find("Paint");
    std::printf("\n%-26s %10s %10s\n", "mode", "ns/px", "x paint");
    for (const auto& [name, seconds] : reporter.seconds) {
        const double ratio = paint != reporter.seconds.end() && paint->second > 0 ? seconds / paint->second : 0;
        std::printf("%-26s %10.3f %10.2f\n", name.c_str(), seconds * 1e9 / pixels, ratio);
    }
    // A ratio near 1 means that the cost doesn't grow with the radius. The line is printed only if
    // both runs took place.
    const auto r3 = reporter.seconds.find("BlurRadius3"), r30 = reporter.seconds.find("BlurRadius30");
    if (r3 != reporter.seconds.end() && r30 != reporter.seconds.end() && r3->second > 0)
        std::printf("blur radius 30 / radius 3: %.2f\n", r30->second / r3->second);
    // The same comparison where Blur reads the result of the Negative layer below it and not the
    // plain picture.
    const auto o3 = reporter.seconds.find("BlurRadius3OverNegative"), o30 = reporter.seconds.find("BlurRadius30OverNegative");
    if (o3 != reporter.seconds.end() && o30 != reporter.seconds.end() && o3->second > 0)
        std::printf("over another layer, blur radius 30 / radius 3: %.2f\n", o30->second / o3->second);

    // Without a radius 3 time there is nothing to compare convert with, so its slow run is left
    // out as well.
    if (!brief && HaveConvert() && r3 != reporter.seconds.end()) {
        char directory[] = "/tmp/lumivar-bench-XXXXXX";
        if (mkdtemp(directory)) {
            const std::string in = std::string(directory) + "/in.ppm", out = std::string(directory) + "/out.ppm";
            if (WritePicture(in)) {
                const double copy = TimeCommand("convert " + in + " " + out);
                // A radius of 3 reaches three pixels to each side of the centre, which makes a
                // window of 3 + 1 + 3 = 7.
                const double mean = TimeCommand("convert " + in + " -statistic Mean 7x7 " + out);
                if (copy >= 0 && mean >= 0) {
                    std::printf("convert -statistic Mean 7x7: %.3f s (%.1f ns/px); read and write alone %.3f s\n",
                                mean, mean * 1e9 / pixels, copy);
                    // convert is measured in wall-clock time and our blur in processor time. With
                    // a mean of 2.5 s, a copy of 0.5 s and a blur of 0.02 s, this prints 125.0x
                    // and 100.0x.
                    std::printf("blur radius 3 is %.1fx faster than convert's mean (%.1fx without its file time)\n",
                                mean / r3->second, (mean - copy) / r3->second);
                }
            }
            // The files go before the directory, which rmdir removes only when empty. A file that
            // was never written just makes remove fail, and that is ignored.
            std::remove(in.c_str());
            std::remove(out.c_str());
            rmdir(directory);
        }
    }
    benchmark::Shutdown();
    return 0;
}
