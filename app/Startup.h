// The life of the editor: finding the data directory, opening the object
// library and the application record, building the interface with its tool
// bar, running until the user quits, and tearing everything down in order.
#pragma once

#include <cstdint>

#include "host/words.h"

struct KtObject;

// The picture whose absence tells that the tool-bar pictures are missing.
inline constexpr const char* ToolBarProbePicture = "Data/Images/ToolBar/Magnify+";
inline constexpr const char* PanelLayoutPath = "Data/Prefs/PluginContainerSnapShot.KtStr";

// Makes the directory part of argv[0] (at most 256 characters; a "/" in the
// first position is not taken) the current directory; a name without "/"
// leaves it. Answers 1 when the directory was changed.
int ChangeToProgramDirectory(const char* argv0);

// The whole run; answers the process's exit status (0).
int LumivarMain(int argc, char** argv);

// Objects of the running editor, for the hooks and for tests; NULL when not
// running.
struct ToolBarObjects {
    KtObject* app;
    KtObject* newButton;
    KtObject* openButton;
    KtObject* saveButton;
    KtObject* fillLayerButton;
    KtObject* clearLayerButton;
    KtObject* fixButton;
    KtObject* autoRedoButton;
    KtObject* fileGroup;        // New, Open, Save
    KtObject* toolGroup;
    KtObject* panelLayout;
    KtObject* modeSelector;     // the PaintModeSelectorPlugin in the tool-bar row
    KtObject* undoRedoPanel;    // last in the tool bar
};
const ToolBarObjects& RunningToolBar();

// The tool bar's AutoRedo (which 1) and New (which 2) buttons.
void ToolbarHook(KtWord which, KtObject* source, uint32_t attribute, const KtWord* value);

// Called once the interface is built and just before the run loop starts
// (on the thread that runs LumivarMain); for tests that drive the editor.
using StartedHook = void (*)(KtObject* app);
void SetStartedHook(StartedHook hook);
