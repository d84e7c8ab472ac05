// Switching the current layer's mode as the mode options see it: the new
// mode's settings panel is built (a titled panel with three labelled
// sliders and a check box, the size of the larger settings panels), the
// previous one leaves the holder of the mode-options panel in its panel
// window, the new one takes its place (the holder and the window re-lay
// themselves out and draw) and the previous one is disposed; each
// iteration ends when the X server has drawn it. Needs an X display;
// without one it says so and does nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "app/panels/ModeOptionsPlugin.h"
#include "app/panels/PluginContainer.h"
#include "app/panels/PluginContainerWindow.h"
#include "app/panels/RootPlugin.h"
#include "host/graphics.h"
#include "image/ImageLibBase.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Slider.h"
#include "kt/widgets/Window.h"
#include "tests/support/ObjectWindow.h"
#include "tests/support/XServerLock.h"

namespace {

ImageLibBase record;
KtObject* window = nullptr;
KtObject* shown = nullptr;

KtObject* BuildSettingsPanel()
{
    KtObject* panel = NewObject("RootPlugin", Kt_SetPluginTitle, "Settings", TAG_DONE);
    KtObject* contents = BuildObjectTreeTags(0,
        TB_VGroup,
            TB_HGroup, TB_FText, "Strength", TB_Child, "Slider", TB_End, TB_End,
            TB_HGroup, TB_FText, "Radius", TB_Child, "Slider", TB_End, TB_End,
            TB_HGroup, TB_FText, "Threshold", TB_Child, "Slider", TB_End, TB_End,
            TB_Child, "CheckBox", TB_End,
        TB_End);
    if (!panel || !contents) {
        DisposeObject(contents);
        DisposeObject(panel);
        return nullptr;
    }
    DoMethod(panel, Kt_AddTail, contents);
    // As a mode hides the title of the panel it hands to the holder.
    for (int i = 0; i < 3; i++)
        DoMethod(panel, Kt_HidePluginContents);
    DoMethod(panel, Kt_SetFrameStyle, 0);
    return panel;
}

bool Prepare()
{
    OpenKtLibrary();
    GetKtBase()->appRecord = &record;
    InitRootPluginClass();
    InitPluginContainerClass();
    InitPluginContainerWindowClass();
    InitModeOptionsPluginClass();
    window = NewObject("PluginContainerWindow", Kt_SetWindowX, 40, Kt_SetWindowY, 40, TAG_DONE);
    KtObject* container = NewObject("PluginContainer", TAG_DONE);
    KtObject* options = NewObject("ModeOptionsPlugin", TAG_DONE);
    if (!window || !container || !options)
        return false;
    DoMethod(container, Kt_AddTail, options);
    DoMethod(window, Kt_AddTail, container);
    DoMethod(window, Kt_Start);
    return OpenHostWindowOf(window) != nullptr && record.modeOptionsHolder != nullptr;
}

void BM_SwitchModeWithItsPanel(benchmark::State& state)
{
    KtObject* holder = record.modeOptionsHolder;
    for (auto _ : state) {
        KtObject* next = BuildSettingsPanel();
        if (!next) {
            state.SkipWithError("the panel could not be built");
            return;
        }
        if (shown)
            DoMethod(holder, Kt_Remove, shown);
        DoMethod(holder, Kt_AddHead, next);
        DisposeObject(shown);
        shown = next;
        // The drawing is done when the server answers a read of the window.
        const LayoutBox* box = KtWordPointer<LayoutBox>(DoMethod(next, Kt_GetBox));
        if (!box || box->width <= 0 || box->height <= 0) {
            state.SkipWithError("the panel was not laid out");
            return;
        }
        if (RenderInfo* ri = LockRender(holder)) {
            benchmark::DoNotOptimize(ReadRGBPixel(ri->rastPort, box->left + 2, box->top + 2));
            UnlockRender(holder);
        }
    }
}

BENCHMARK(BM_SwitchModeWithItsPanel)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::printf("No X display (DISPLAY is not set): nothing to measure.\n");
        return 0;
    }
    XServerLock server;   // no X test's windows are covered while this runs
    if (!Prepare()) {
        std::printf("The panel window could not be opened: nothing to measure.\n");
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (shown) {
        DoMethod(record.modeOptionsHolder, Kt_Remove, shown);
        DisposeObject(shown);
    }
    DisposeObject(window);
    CloseKtLibrary();
    return 0;
}
