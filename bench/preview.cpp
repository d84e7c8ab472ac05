// The preview thumbnail after a stroke: a 4000 x 3000 document whose paint
// layer holds a freshly painted stroke, redrawn as the image thread redraws
// the preview panel's icon after a render: one composited document row per
// thumbnail row, then the 64 x 48 thumbnail converted from the document.
// Headless; the put of 64 x 48 pixels to the window is left out.
#include <benchmark/benchmark.h>

#include "bench/BenchEngine.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "edit/actions/RootAction.h"
#include "edit/media/RootMedia.h"
#include "host/exec.h"
#include "image/ActionProtocol.h"
#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageIcon.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/ImageThread.h"
#include "image/ViewRender.h"
#include "kt/core/KtBase.h"
#include "kt/core/Root.h"

namespace {

// A document with a patterned background and one long stroke is built once, and the benchmark then
// repeats only the redraw on it. The stroke stays in the layer, so each pass has to composite it
// with the background before the thumbnail can be converted. Compositing fills the document's work
// planes a row at a time, and the conversion reads the same planes.
constexpr int32_t kWidth = 4000, kHeight = 3000;
constexpr int32_t kBrushSize = 40;

ImageLibBase record;
GradientSpec gradient;

struct Painted {
    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;

    Painted()
    {
        // The engine is opened before the first image or object is created.
        OpenBenchEngine(record, gradient);

        document = NewImage(ImageKindDocument);
        InitImageBuffers(document, kWidth, kHeight, 24, ImageBuffersNoThread);
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++) {
                // The casts keep the low byte, so the ramps start again every 256 pixels: x = 300
                // gives 44.
                document->committedR[y][x] = uint8_t(x);
                document->committedG[y][x] = uint8_t(y);
                document->committedB[y][x] = uint8_t(x ^ y);
            }
        layer = reinterpret_cast<ImageInstance*>(
            DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, kWidth, kHeight, 8));
        KtObject* media = NewObject("RootMedia", TAG_DONE);
        DoMethod(media, Kt_SetMediaPressure, 255);
        DoMethod(media, Kt_SetMediaSize, kBrushSize);
        DoMethod(media, Kt_SetMediaFreehandMode, 1);
        // The document needs its brush before the action below is carried out.
        DoMethod(ImageObject(document), Kt_SetImageMedia, media);

        // A stroke across the whole document, left in the layer uncommitted.
        KtObject* action =
            NewObject("RootAction", Kt_SetActionQualifier, 1, Kt_SetActionFlags, ActionFreehand, TAG_DONE);
        DoMethod(action, Kt_SetActionLayer, layer);
        for (int i = 0; i <= 400; i++) {
            // x runs from 100 to 3900 in steps of 9 or 10 pixels, and y swings between about 600
            // and 2400, so the stroke crosses many of the sampled rows.
            const int32_t x = 100 + i * (kWidth - 200) / 400;
            const int32_t y = int32_t(kHeight / 2 + 900 * std::sin(i * 0.03));
            const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(x))}, {Kt_SetActionY, KtWord(intptr_t(y))},
                                    {TAG_DONE, 0}};
            DoMethod(action, Kt_AddActionPoint, tags);
        }
        DoMethod(action, Kt_DoAction);
    }
};

Painted& ThePainted()
{
    // Built on the first call and kept, because the benchmark library may call the function
    // several times while it settles on an iteration count.
    static Painted painted;
    return painted;
}

void PreviewAfterStroke(benchmark::State& state)
{
    Painted& painted = ThePainted();
    ImageInstance* document = painted.document;
    const ThumbnailSize shown = ThumbnailFit(DefaultThumbnailWidth, DefaultThumbnailHeight, kWidth, kHeight);
    const int32_t rows = PreviewRowCount(kWidth, kHeight, DefaultThumbnailWidth, DefaultThumbnailHeight);
    // These refer to the work planes themselves, so rows composited inside the loop are seen
    // without setting this up again.
    const ViewPlanes planes{document->workR, document->workG, document->workB, nullptr, kWidth, kHeight};
    ViewArea area{};
    // Displayed and visible size are equal and the rest of the area stays zero: the whole
    // thumbnail shows, unscrolled.
    area.displayedWidth = area.visibleWidth = shown.width;
    area.displayedHeight = area.visibleHeight = shown.height;
    // The stride follows the full thumbnail width, not the fitted one, at 4 bytes per pixel to
    // match the depth of 32 passed below.
    const int bytesPerRow = DefaultThumbnailWidth * 4;
    std::vector<uint8_t> out(size_t(bytesPerRow) * DefaultThumbnailHeight);
    for (auto _ : state) {
        for (int32_t i = 0; i < rows; i++) {
            // Spreads the sampled rows evenly over the document: with 48 rows, i = 1 gives y = 62
            // and i = 47 gives 2937.
            const int32_t y = int32_t(int64_t(i) * kHeight / rows);
            RenderImageRectLocked(document, 0, y, kWidth - 1, y);
        }
        ConvertViewRows(planes, area, 0, shown.width - 1, 0, shown.height - 1, out.data(), bytesPerRow, 32);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = rows;
    // Column 100 of the middle row is the stroke's first point (i = 0), so a zero there means that
    // nothing was painted.
    if (painted.layer->workGrey[kHeight / 2][100] == 0)
        state.SkipWithError("the stroke left no paint");
}

BENCHMARK(PreviewAfterStroke)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
