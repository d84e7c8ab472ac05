// Choosing a brush preset to the next dab: the hub takes the preset by name
// (from its cache, or read from its file the first time) and hands it to
// every document, then one dab of it is painted and composited on a
// 2048 x 2048 document. Two presets of the data directory alternate, so the
// brush changes at every choice. Headless, with the application record open
// as the editor opens it.
#include <benchmark/benchmark.h>

#include <string>

#include "app/ClassRegistry.h"
#include "edit/actions/RootAction.h"
#include "image/ActionProtocol.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Root.h"

namespace {

constexpr int32_t kSide = 2048;
const char* const kPresets[] = {"Round40", "Soft60"};

int noFormats;
int OpenNoFormats(void** library)
{
    *library = &noFormats;
    return 0;
}
void CloseNoFormats(void*) {}
uint32_t RegisterAll()
{
    InitAllImageClasses(GetKtBase());
    return 1;
}

struct Editor {
    ImageLibBase* base = nullptr;
    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;

    Editor()
    {
        ImageLibraryHooks hooks{};
        hooks.registerClasses = RegisterAll;
        hooks.openFormats = OpenNoFormats;
        hooks.closeFormats = CloseNoFormats;
        SetImageLibraryHooks(hooks);
        base = OpenImageLibrary();
        if (!base)
            return;
        document = NewImage(ImageKindDocument);
        InitImageBuffers(document, kSide, kSide, 24, ImageBuffersNoThread);
        DoMethod(ImageObject(document), Kt_AddImage, document);
        layer = reinterpret_cast<ImageInstance*>(
            DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, kSide, kSide, 8));
    }

    // The first dab of a stroke: pressed and moved by one pixel.
    void Dab(int32_t x, int32_t y)
    {
        KtObject* action =
            NewObject("RootAction", Kt_SetActionQualifier, 1, Kt_SetActionFlags, ActionFreehand, TAG_DONE);
        DoMethod(action, Kt_SetActionLayer, layer);
        for (int32_t dx : {0, 1}) {
            const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(x + dx))},
                                    {Kt_SetActionY, KtWord(intptr_t(y))}, {TAG_DONE, 0}};
            DoMethod(action, Kt_AddActionPoint, tags);
        }
        DoMethod(action, Kt_DoAction);
        DisposeObject(action);
    }

    // Drops a preset from the hub's cache, so that choosing it reads its file.
    void Forget(const char* name)
    {
        KtObject* preset = KtWordObject(DoMethod(base->presetCache, Kt_FindObjectByName, name));
        if (preset && preset != base->currentMedia && DoMethod(base->presetCache, Kt_RemoveMember, preset))
            DisposeObject(preset);
    }
};

Editor& TheEditor()
{
    static Editor editor;
    return editor;
}

void ChoosePresetToDab(benchmark::State& state)
{
    Editor& editor = TheEditor();
    if (!editor.layer) {
        state.SkipWithError("the application record did not open (no Data directory?)");
        return;
    }
    const bool fromFile = state.range(0) != 0;
    KtObject* hub = editor.base->globalImage;
    int64_t turn = 0;
    for (auto _ : state) {
        const char* name = kPresets[turn % 2];
        if (fromFile) {
            state.PauseTiming();
            editor.Forget(name);
            state.ResumeTiming();
        }
        DoMethod(hub, Kt_SetGlobalImageMediaName, name);
        editor.Dab(200 + int32_t(turn % 16) * 100, 200 + int32_t(turn / 16 % 16) * 100);
        turn++;
    }
    if (std::string(editor.base->currentMediaName) != kPresets[(turn + 1) % 2])
        state.SkipWithError("the preset was not chosen");
    else if (editor.layer->workGrey[200][200] == 0)
        state.SkipWithError("no dab was painted");
}

BENCHMARK(ChoosePresetToDab)->ArgName("from_file")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
