// Scaling and rotating whole documents: 4000 x 3000 scaled smoothly to
// 2000 x 1500 (box average) and to 8000 x 6000 (bilinear), and 2048 x 2048
// turned by 30 degrees with the smooth and the nearest kernel, each from
// the resize through the new committed picture. Reported as ns per output
// pixel (all three planes). Beside them, on request, the same jobs by
// ImageMagick's convert on the same picture, one thread, minus its bare
// read and write.
#include <benchmark/benchmark.h>

#include "bench/BenchEngine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "edit/actions/RootAction.h"
#include "edit/actions/TransformAction.h"
#include "host/exec.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/ScaleImage.h"
#include "kt/core/KtBase.h"

namespace {

// Canvas and Convert both take a job's input size from Spec and its pixels from Picture, time the
// job themselves and hand the seconds to the library, while their own sums of seconds and output
// pixels become the ns_per_output_px counter. Canvas works in this process on the engine that Init
// opens over record and gradient, with a fresh document for each iteration because the job changes
// its size. Convert writes the picture to a scratch directory and starts convert twice per
// iteration. main registers the Convert jobs before the library runs what is registered.
ImageLibBase record;
GradientSpec gradient;

void Init()
{
    // Canvas calls this at each of its runs, so the flag keeps the engine from being opened twice
    // on the same record.
    static bool done = false;
    if (done)
        return;
    OpenBenchEngine(record, gradient);
    done = true;
}

// A photograph-like picture: smooth gradients with a little noise.
std::vector<uint8_t> Picture(int32_t width, int32_t height)
{
    // Three bytes per pixel with no padding between rows. The cast makes the product size_t from
    // the start: 4000 x 3000 x 3 gives 36,000,000 bytes.
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    // The fixed seed gives the same bytes for the same size every time, so Canvas and Convert work
    // on the same picture.
    std::mt19937 random(7);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            // One value from 0 to 15 is shared by the three channels of a pixel, so the noise
            // changes brightness more than hue.
            const int noise = int(random() % 16);
            // At width 4000, x = 2000 gives 127 plus the noise. The mask keeps the low eight bits,
            // so at the right edge 254 + 15 = 269 is stored as 13.
            p[0] = uint8_t((x * 255 / width + noise) & 0xff);
            p[1] = uint8_t((y * 255 / height + noise) & 0xff);
            // The diagonal ramp ends at 126, so with noise it stays at 141 or below and does not
            // wrap.
            p[2] = uint8_t(((x + y) * 127 / (width + height) + noise) & 0xff);
        }
    return rgb;
}

ImageInstance* NewDocument(const std::vector<uint8_t>& rgb, int32_t width, int32_t height)
{
    ImageInstance* document = NewImage(ImageKindDocument);
    InitImageBuffers(document, width, height, 24, ImageBuffersNoThread);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            // The committed and the work planes start with the same bytes, so the job finds the
            // picture in whichever of them it reads.
            document->committedR[y][x] = document->workR[y][x] = p[0];
            document->committedG[y][x] = document->workG[y][x] = p[1];
            document->committedB[y][x] = document->workB[y][x] = p[2];
        }
    return document;
}

enum class Job { Shrink, Enlarge, TurnSmooth, TurnNearest };

struct JobSpec {
    int32_t width, height;
    // Pasted between the input and output names of the convert command line.
    const char* convertArguments;
};

JobSpec Spec(Job job)
{
    switch (job) {
    case Job::Shrink:
        return {4000, 3000, "-resize 50%"};
    case Job::Enlarge:
        return {4000, 3000, "-resize 200%"};
    // Both turns share one input and one convert job, as the two kernels differ only in the flag
    // given to RotateImageByAngle.
    default:
        return {2048, 2048, "-rotate 30"};
    }
}

void Canvas(benchmark::State& state, Job job)
{
    Init();
    const JobSpec spec = Spec(job);
    const std::vector<uint8_t> rgb = Picture(spec.width, spec.height);
    double seconds = 0;
    int64_t pixels = 0;
    for (auto _ : state) {
        // Made before the clock starts, so filling the planes is not part of the result.
        ImageInstance* document = NewDocument(rgb, spec.width, spec.height);
        const auto start = std::chrono::steady_clock::now();
        int done = 0;
        switch (job) {
        case Job::Shrink:
            done = ScaleImage(document, 2000, 1500, ScaleFlagSmooth | ScaleFlagNoProgress);
            break;
        case Job::Enlarge:
            done = ScaleImage(document, 8000, 6000, ScaleFlagSmooth | ScaleFlagNoProgress);
            break;
        case Job::TurnSmooth:
            // The angle is in hundredths of a degree: 3000 is 30 degrees.
            done = RotateImageByAngle(document, 3000, ScaleFlagSmooth);
            break;
        case Job::TurnNearest:
            done = RotateImageByAngle(document, 3000, 0);
            break;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        // Read after the job, so this counts the pixels of the result and not of the input: the
        // halved picture adds 3,000,000.
        pixels += int64_t(document->width) * document->height;
        // The error marks the run as failed, but control still goes on to the disposal below, so
        // the document is released either way.
        if (!done)
            state.SkipWithError("the document did not take its new size");
        DisposeObject(ImageObject(document));
    }
    // With 3,000,000 pixels made in 0.006 seconds this gives 2 ns. The test avoids dividing by
    // zero when no pixels were counted.
    state.counters["ns_per_output_px"] = pixels ? seconds * 1e9 / double(pixels) : 0;
}

// convert's time for the job minus its time for a bare read and write of
// the same file, in ns per output pixel of the job's result.
void Convert(benchmark::State& state, Job job)
{
    const JobSpec spec = Spec(job);
    // mkdtemp writes the unique name over the six X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char dir[] = "/tmp/lumivar-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string in = std::string(dir) + "/in.ppm", out = std::string(dir) + "/out.ppm";
    {
        // The inner block frees the picture's bytes before any convert process is timed.
        const std::vector<uint8_t> rgb = Picture(spec.width, spec.height);
        std::FILE* file = std::fopen(in.c_str(), "wb");
        // A binary PPM header: size, then the largest sample value, then one newline, after which
        // the raw RGB bytes follow in the order Picture stores them.
        std::fprintf(file, "P6\n%d %d\n255\n", spec.width, spec.height);
        std::fwrite(rgb.data(), 1, rgb.size(), file);
        std::fclose(file);
    }
    auto run = [&](const std::string& arguments) {
        const std::string command = "convert -limit thread 1 " + in + " " + arguments + " " + out + " 2>/dev/null";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A steady clock gives no negative duration, so -1 can stand for a failed command.
        return status == 0 ? elapsed : -1.0;
    };
    double seconds = 0;
    int64_t pixels = 0;
    for (auto _ : state) {
        const double bare = run("");
        // Runs second because both commands write the same output file, and the size read below
        // has to be that of the job's result.
        const double whole = run(spec.convertArguments);
        if (bare < 0 || whole < 0) {
            state.SkipWithError("convert failed");
            break;
        }
        std::FILE* file = std::fopen(out.c_str(), "rb");
        int w = 0, h = 0;
        // The size comes from the written header, since convert chooses for itself how large a
        // rotated picture becomes.
        if (!file || std::fscanf(file, "P6 %d %d", &w, &h) != 2) {
            if (file)
                std::fclose(file);
            state.SkipWithError("convert wrote no picture");
            break;
        }
        std::fclose(file);
        // Process start, reading and writing occur in both runs and cancel out, which leaves the
        // cost of the operation.
        state.SetIterationTime(whole - bare);
        seconds += whole - bare;
        pixels += int64_t(w) * h;
    }
    state.counters["ns_per_output_px"] = pixels ? seconds * 1e9 / double(pixels) : 0;
    // rmdir removes only an empty directory, so both files go first. The loop's error exits also
    // come through here.
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
}

} // namespace

// Manual time makes the library use the seconds from SetIterationTime in place of its own clock,
// which would include making the document.
BENCHMARK_CAPTURE(Canvas, Scale4000x3000To2000x1500, Job::Shrink)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Canvas, Scale4000x3000To8000x6000, Job::Enlarge)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Canvas, Rotate2048By30Smooth, Job::TurnSmooth)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Canvas, Rotate2048By30Nearest, Job::TurnNearest)->UseManualTime()->Unit(benchmark::kMillisecond);
// convert takes minutes for the enlargement, so it runs beside only when
// asked: LUMIVAR_BENCH_CONVERT=1 ./bench_canvas
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (std::getenv("LUMIVAR_BENCH_CONVERT")) {
        const std::pair<const char*, Job> jobs[] = {{"Convert/Scale4000x3000To2000x1500", Job::Shrink},
                                                    {"Convert/Scale4000x3000To8000x6000", Job::Enlarge},
                                                    {"Convert/Rotate2048By30", Job::TurnSmooth}};
        // One iteration is enough for these, as each already starts convert twice. The
        // init-capture copies job, since a structured binding cannot be captured by name in C++17.
        for (const auto& [name, job] : jobs)
            benchmark::RegisterBenchmark(name, [job = job](benchmark::State& state) { Convert(state, job); })
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
