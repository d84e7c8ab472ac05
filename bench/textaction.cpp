// One key typed into a text step on a 2048 x 2048 document whose layer
// already holds 50 freehand strokes: the text changes and the layer is
// replayed from its history (every stroke and the text laid out again), as
// each key press does before the view shows the result. Glyphs come from a
// renderer of 12 x 20 blocks, cached after the first, as X glyphs are.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "edit/actions/RootAction.h"
#include "edit/actions/TextAction.h"
#include "edit/media/RootMedia.h"
#include "host/exec.h"
#include "host/intuition.h"
#include "image/History.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/TextBrush.h"
#include "image/ToolEvent.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Root.h"
#include "kt/widgets/Window.h"

namespace {

ImageLibBase record;
GradientSpec gradient;

ImageInstance* BlockGlyph(const TextFontRecord*, uint8_t ch)
{
    ImageInstance* image = NewImage(ImageKindPaintLayer);
    if (!image || !InitImageBuffers(image, 12, 20, 8, 0))
        return nullptr;
    for (int32_t y = 0; y < 20; y++)
        std::memset(image->workGrey[y], ch == ' ' ? 0 : 255, 12);
    return image;
}

void BM_KeyIntoTextOver50Strokes(benchmark::State& state)
{
    InitExec();
    OpenKtLibrary();
    InitImageEngineClasses();
    InitEditClasses();
    InitTextActionClass();
    InitSemaphore(&record.imageListSemaphore);
    NewList(&record.documents);
    std::strcpy(record.defaultModeName, "Paint");
    gradient.value = 255;
    record.gradient = &gradient;
    record.maxUndoRedoSize.store(3);
    GetKtBase()->appRecord = &record;
    SetGlyphRenderer(BlockGlyph);

    constexpr int32_t Side = 2048;
    ImageInstance* document = NewImage(ImageKindDocument);
    InitImageBuffers(document, Side, Side, 24, ImageBuffersNoThread);
    auto* layer = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, Side, Side, 8));
    document->currentLayer = layer;
    KtObject* media = NewObject("RootMedia", TAG_DONE);
    DoMethod(media, Kt_SetMediaPressure, 255);
    DoMethod(media, Kt_SetMediaSize, 16);
    DoMethod(ImageObject(document), Kt_SetImageMedia, media);
    for (int s = 0; s < 50; s++) {
        KtObject* stroke =
            NewObject("RootAction", Kt_SetActionQualifier, 1, Kt_SetActionFlags, ActionFreehand, TAG_DONE);
        for (int i = 0; i < 40; i++) {
            const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(100 + s * 36 + 10 * std::sin(i * 0.3)))},
                                    {Kt_SetActionY, KtWord(intptr_t(100 + i * 40))},
                                    {TAG_DONE, 0}};
            DoMethod(stroke, Kt_AddActionPoint, tags);
        }
        AttachActionToImage(layer, stroke);
        DoMethod(stroke, Kt_DoActionQuiet);
    }
    KtObject* text = NewObject("TextAction", Kt_SetTextActionFontName, "blocks", Kt_SetTextActionFontSize, 20,
                               TAG_DONE);
    const int32_t corners[4][2] = {{200, 200}, {1200, 200}, {1200, 600}, {200, 600}};
    for (const auto& c : corners) {
        const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(c[0]))}, {Kt_SetActionY, KtWord(intptr_t(c[1]))},
                                {TAG_DONE, 0}};
        DoMethod(text, Kt_AddActionPoint, tags);
    }
    DoMethod(text, Kt_SetTextActionString, "The quick brown fox jumps over the lazy dog");
    AttachActionToImage(layer, text);
    DoMethod(text, Kt_DoActionQuiet);

    KtEvent event{};
    event.Class = IDCMP_VANILLAKEY;
    ToolEvent toolEvent{document, &event};
    bool insert = true;
    for (auto _ : state) {
        // A letter typed, then taken back, so the text keeps its length.
        event.Code = insert ? 'x' : 8;
        DoMethod(text, Kt_HandleActionInput, &toolEvent);
        insert = !insert;
    }
    SetGlyphRenderer(nullptr);
}
BENCHMARK(BM_KeyIntoTextOver50Strokes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
