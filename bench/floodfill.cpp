// Flood fill of 4000 x 3000 pictures (one colour, noise within the
// tolerance, a maze of one-pixel corridors), in megapixels of picture per
// second: the fill kernel alone, the whole fill step on a document (mask,
// coverage, change notice and re-render), and beside them ImageMagick's
// flood fill with a comparable fuzz on the same picture file, timed as
// `convert in.ppm -fuzz 10% -fill red -draw "color X,Y floodfill" out.ppm`
// minus `convert in.ppm out.ppm` of the same file. Also the re-render after
// dragging a point of a 500-point stroke on a 2048 x 2048 document.
#include <benchmark/benchmark.h>

#include "bench/BenchEngine.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "edit/FloodFill.h"
#include "edit/actions/ImageActions.h"
#include "edit/actions/RootAction.h"
#include "edit/media/RootMedia.h"
#include "host/exec.h"
#include "image/History.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Root.h"

namespace {

// 12 million pixels, the amount of picture each iteration is credited with in the Mpx/s counters,
// whatever share of it is really marked.
constexpr int32_t Width = 4000, Height = 3000;

// Kept at namespace scope so that both outlive every benchmark that works with the engine opened
// on them.
ImageLibBase record;
GradientSpec gradient;

// Each benchmark that needs the engine calls this first, so any of them can be run alone through a
// filter; the static flag makes the later calls return at once.
void OpenLibraries()
{
    static bool open = false;
    if (open)
        return;
    OpenBenchEngine(record, gradient);
    open = true;
}

// The values travel through Arg() as the integers 0, 1 and 2, and each benchmark casts
// state.range(0) back to a Kind.
enum Kind { Uniform, Noise, Maze };

// Interleaved RGB rows.
std::vector<uint8_t> MakePicture(Kind kind)
{
    std::vector<uint8_t> rgb(size_t(Width) * Height * 3, 128);
    // The fixed seed makes the noise and the maze identical from run to run, and the same for our
    // fill and for convert.
    std::mt19937 random(5);
    if (kind == Noise) {
        // Within 10 levels of grey 128 in every channel: one region.
        for (uint8_t& v : rgb)
            v = uint8_t(118 + random() % 21);
    } else if (kind == Maze) {
        // The maze starts as solid black wall, and the walk below carves white corridors into it.
        std::fill(rgb.begin(), rgb.end(), 0);
        auto open = [&](int32_t x, int32_t y) {
            uint8_t* p = &rgb[(size_t(y) * Width + x) * 3];
            p[0] = p[1] = p[2] = 255;
        };
        // Cells sit on odd coordinates with one pixel of wall between them: cell (cx, cy) is pixel
        // (1 + 2cx, 1 + 2cy). That gives 1999 x 1499 cells, the last at pixel (3997, 2997), so a
        // black border remains on all four sides and open() stays inside the picture.
        const int32_t cw = (Width - 1) / 2, ch = (Height - 1) / 2;
        std::vector<bool> visited(size_t(cw) * ch);
        // The depth-first walk keeps its own stack, because the path may grow to millions of
        // cells, far too deep for recursion.
        std::vector<std::pair<int32_t, int32_t>> path{{0, 0}};
        visited[0] = true;
        // Pixel (1, 1) is the first cell. Every fill in the benchmarks starts there, so it has to
        // be open.
        open(1, 1);
        while (!path.empty()) {
            auto [cx, cy] = path.back();
            std::pair<int32_t, int32_t> options[4];
            int n = 0;
            const int32_t next[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
            for (auto [nx, ny] : next)
                if (nx >= 0 && nx < cw && ny >= 0 && ny < ch && !visited[size_t(ny) * cw + nx])
                    options[n++] = {nx, ny};
            // A dead end: step back until a cell with an unvisited neighbour turns up. The walk
            // ends when the stack has emptied back past the first cell.
            if (n == 0) {
                path.pop_back();
                continue;
            }
            auto [nx, ny] = options[random() % n];
            // A cell is marked as soon as it is chosen, so it is entered once and the corridors
            // form a tree without loops. All open pixels are therefore one connected region:
            // 2,996,501 cells and one passage fewer, 5,993,001 pixels or about half the picture.
            visited[size_t(ny) * cw + nx] = true;
            // The wall pixel between two neighbours is the midpoint of their pixels, (1 + 2cx + 1
            // + 2nx) / 2 = 1 + cx + nx. From cell 3 to cell 4 that is pixel 8, between pixels 7
            // and 9.
            open(1 + cx + nx, 1 + cy + ny);
            open(1 + 2 * nx, 1 + 2 * ny);
            path.push_back({nx, ny});
        }
    }
    return rgb;
}

const char* KindName(Kind kind)
{
    return kind == Uniform ? "uniform" : kind == Noise ? "noise" : "maze";
}

// A document holding the picture in its committed and working planes, with
// one paint layer.
struct FillDocument {
    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
    // The buffers must exist before the pixels are copied in. Committed and working planes get the
    // same values, so the document starts with nothing rendered over the picture.
    explicit FillDocument(Kind kind)
    {
        OpenLibraries();
        const std::vector<uint8_t> rgb = MakePicture(kind);
        document = NewImage(ImageKindDocument);
        InitImageBuffers(document, Width, Height, 24, ImageBuffersNoThread);
        for (int32_t y = 0; y < Height; y++)
            for (int32_t x = 0; x < Width; x++) {
                const uint8_t* p = &rgb[(size_t(y) * Width + x) * 3];
                document->committedR[y][x] = document->workR[y][x] = p[0];
                document->committedG[y][x] = document->workG[y][x] = p[1];
                document->committedB[y][x] = document->workB[y][x] = p[2];
            }
        layer = reinterpret_cast<ImageInstance*>(
            DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, Width, Height, 8));
    }
    // Only the document is disposed here, not the layer that was made through it. Keep this struct
    // as a local and don't copy it, as a copy would dispose the same document a second time.
    ~FillDocument() { DisposeObject(ImageObject(document)); }
};

void BM_FloodFillKernel(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    FillDocument doc(kind);
    // One block for the whole mask, with a pointer to the start of each row. It must not be
    // resized once the row pointers have been taken.
    std::vector<uint8_t> mask(size_t(Width) * Height);
    std::vector<uint8_t*> rows;
    for (int32_t y = 0; y < Height; y++)
        rows.push_back(&mask[size_t(y) * Width]);
    // Built after the loop above, since push_back may move the pointer array that rows.data()
    // refers to.
    FloodFillTarget target{doc.document->committedR, doc.document->committedG, doc.document->committedB, 0, 0,
                           Width, Height, rows.data(), 0, 0};
    int64_t marked = 0;
    for (auto _ : state) {
        // Clearing 12 million bytes is kept out of the measured time, but it has to happen before
        // each fill so that no iteration meets the marks of the one before.
        state.PauseTiming();
        std::fill(mask.begin(), mask.end(), 0);
        state.ResumeTiming();
        // The 25 and 30 are the tolerance and softness that BM_FloodFillStep gives its action, so
        // kernel and step can be compared.
        marked = FloodFillMask(target, 1, 1, MakeFloodFillLimits(25, 30));
        benchmark::DoNotOptimize(marked);
    }
    state.SetLabel(KindName(kind));
    state.counters["filled"] = double(marked);
    // 12 megapixels per iteration divided by the time taken: 20 iterations in one second show as
    // 240 Mpx/s.
    state.counters["Mpx/s"] =
        benchmark::Counter(double(Width) * Height / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloodFillKernel)->Arg(Uniform)->Arg(Noise)->Arg(Maze)->Unit(benchmark::kMillisecond);

void BM_FloodFillStep(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    FillDocument doc(kind);
    KtObject* action = NewObject("FloodFillAction", Kt_SetActionQualifier, 1, Kt_SetFloodFillSoftness, 30,
                                 Kt_SetFloodFillTolerance, 25, TAG_DONE);
    // The action's one point is the same start pixel (1, 1) as in the kernel benchmark. The point,
    // layer and image are all set before the loop, so only carrying out the action is timed.
    const TagItem tags[] = {{Kt_SetActionX, 1}, {Kt_SetActionY, 1}, {TAG_DONE, 0}};
    DoMethod(action, Kt_AddActionPoint, tags);
    DoMethod(action, Kt_SetActionLayer, doc.layer);
    DoMethod(action, Kt_SetActionImage, doc.document);
    for (auto _ : state)
        DoMethod(action, Kt_DoAction);
    // The action was handed the layer and the document, so it goes before doc, whose destructor
    // runs at the end of the function.
    DisposeObject(action);
    state.SetLabel(KindName(kind));
    state.counters["Mpx/s"] =
        benchmark::Counter(double(Width) * Height / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloodFillStep)->Arg(Uniform)->Arg(Noise)->Arg(Maze)->Unit(benchmark::kMillisecond);

bool WritePPM(const std::string& path, const std::vector<uint8_t>& rgb)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", Width, Height);
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered bytes may only fail to reach the disk at this point.
    return std::fclose(f) == 0 && ok;
}

// Wall-clock time of a shell command, including the start of the shell and the program. A failed
// command gives -1, which can't be mistaken for a duration.
double TimeCommand(const std::string& command)
{
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const auto end = std::chrono::steady_clock::now();
    return status == 0 ? std::chrono::duration<double>(end - start).count() : -1;
}

void BM_ImageMagickFloodFill(benchmark::State& state)
{
    const Kind kind = Kind(state.range(0));
    if (std::system("command -v convert >/dev/null 2>&1") != 0) {
        state.SkipWithError("ImageMagick's convert is not installed");
        return;
    }
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/lumivar-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no scratch directory");
        return;
    }
    const std::string in = std::string(dir) + "/in.ppm", out = std::string(dir) + "/out.ppm";
    if (!WritePPM(in, MakePicture(kind))) {
        state.SkipWithError("the picture could not be written");
        return;
    }
    const std::string copy = "convert " + in + " " + out;
    // 10% of the 0 to 255 range is 25.5 levels, close to the tolerance of 25 used for our own
    // fill.
    const std::string fill = "convert " + in + " -fuzz 10% -fill red -draw \"color 1,1 floodfill\" " + out;
    for (auto _ : state) {
        // The quickest of a few runs of each, so that a busy machine
        // disturbs the difference as little as it can.
        double both = 1e9, plain = 1e9;
        bool failed = false;
        for (int run = 0; run < 3 && !failed; run++) {
            const double withFill = TimeCommand(fill), withoutFill = TimeCommand(copy);
            // Must be checked before the minima are used, since a -1 from TimeCommand would win
            // both of them.
            failed = withFill < 0 || withoutFill < 0;
            both = std::min(both, withFill);
            plain = std::min(plain, withoutFill);
        }
        if (failed) {
            state.SkipWithError("convert failed");
            break;
        }
        // Timing noise can make the plain copy look slower than the fill; the floor of a
        // microsecond keeps the time positive and the rate finite. With 0.50 s against 0.42 s the
        // fill counts as 0.08 s, or 150 Mpx/s.
        state.SetIterationTime(std::max(both - plain, 1e-6));
        state.counters["convert_ms"] = both * 1000;
        state.counters["copy_ms"] = plain * 1000;
    }
    // rmdir removes only an empty directory, so both files go first. A failed convert leaves the
    // loop with break and comes through here as well.
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    state.SetLabel(KindName(kind));
    state.counters["Mpx/s"] =
        benchmark::Counter(double(Width) * Height / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
}
// One iteration already runs convert six times, so the count is fixed at one. Manual time makes
// the difference set in the loop the reported time.
BENCHMARK(BM_ImageMagickFloodFill)
    ->Arg(Uniform)->Arg(Noise)->Arg(Maze)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// A 500-point freehand stroke on 2048 x 2048: one of its points is set to
// a new place and the layer is replayed, as the position-action tool does
// when the drag ends.
void BM_DragStrokePoint(benchmark::State& state)
{
    OpenLibraries();
    constexpr int32_t Side = 2048;
    ImageInstance* document = NewImage(ImageKindDocument);
    InitImageBuffers(document, Side, Side, 24, ImageBuffersNoThread);
    auto* layer = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, Side, Side, 8));
    KtObject* media = NewObject("RootMedia", TAG_DONE);
    DoMethod(media, Kt_SetMediaPressure, 255);
    DoMethod(media, Kt_SetMediaSize, 16);
    DoMethod(ImageObject(document), Kt_SetImageMedia, media);
    KtObject* action = NewObject("RootAction", Kt_SetActionQualifier, 1, Kt_SetActionFlags, ActionFreehand, TAG_DONE);
    KtObject* middle = nullptr;
    for (int i = 0; i < 500; i++) {
        // The points follow a spiral whose radius grows from 300 to 799 around the centre at 1024,
        // so the stroke stays between about 225 and 1823 and never leaves the picture. Point 250
        // has angle 7.5 and radius 550, which puts it at (1214, 1539).
        const double angle = i * 0.03;
        const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(Side / 2 + (300 + i) * std::cos(angle)))},
                                {Kt_SetActionY, KtWord(intptr_t(Side / 2 + (300 + i) * std::sin(angle)))},
                                {TAG_DONE, 0}};
        KtObject* point = KtWordObject(DoMethod(action, Kt_AddActionPoint, tags));
        if (i == 250)
            middle = point;
    }
    AttachActionToImage(layer, action);
    DoMethod(action, Kt_DoAction);
    int step = 0;
    for (auto _ : state) {
        // Alternating -40 and +40 moves the point out and back, so every iteration has a real
        // change to replay and the stroke doesn't drift away over a long run.
        const int32_t dx = (step++ % 2) ? 40 : -40;
        DoMethod(middle, Kt_SetActionX, KtWord(intptr_t(int32_t(intptr_t(DoMethod(middle, Kt_GetActionX))) + dx)));
        // The bounds are worked out again after the move and before the replay, since the moved
        // point may have changed the area the stroke covers.
        DoMethod(action, Kt_CalcActionBounds);
        ReplayImage(layer);
    }
    DisposeObject(ImageObject(document));
    // Disposed after the document, which was given this media to paint with.
    DisposeObject(media);
}
BENCHMARK(BM_DragStrokePoint)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
