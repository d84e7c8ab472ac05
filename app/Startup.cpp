#include "app/Startup.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/ClassRegistry.h"
#include "app/LumivarPrefs.h"
#include "app/NewImage.h"
#include "app/panels/MainMenuPlugin.h"
#include "formats/FormatLibrary.h"
#include "formats/RegisterFormats.h"
#include "host/dos.h"
#include "host/exec.h"
#include "host/intuition.h"
#include "image/Compositor.h"
#include "image/HubMethods.h"
#include "edit/media/RootMedia.h"
#include "image/Image.h"
#include "image/ImageIcon.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/ImageLock.h"
#include "image/ImagePopUp.h"
#include "image/RootMode.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectText.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"
#include "kt/widgets/App.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/Screen.h"
#include "kt/widgets/Window.h"

namespace {

using namespace catalogue;

ToolBarObjects running{};
std::atomic<StartedHook> startedHook{nullptr};

constexpr uint32_t kMainWindowMode = 16;
constexpr int kSmallScreenWidth = 799;
constexpr int kMainWindowMaxWidth = 790;

// Classes whose first object sets up state they share; made and disposed
// once before the run.
const char* const kWarmUpClasses[] = {"PointAction", "MediaSettingsAction", "ColourAction", "PaintMode"};

// The tool-bar tools in their order; a class this build lacks is left out.
const char* const kToolClasses[] = {"DrawTool",    "LineTool",     "CurveTool",     "RectangleTool",
                                    "EllipseTool", "PolygonTool",  "TextTool",      "FillTool",
                                    "PositionTool", "MagnifyTool", "MagnifyPlugin", "ColourPickerTool",
                                    "CropTool"};

// ---- Hooks the image engine calls --------------------------------------------

// Requester-like windows open beside the first panel window.
KtObject* FirstPanelWindow()
{
    ImageLibBase* base = GetImageLibBase();
    return base ? base->firstPanelWindow : nullptr;
}

uint32_t RegisterClasses()
{
    return InitAllImageClasses(GetKtBase());
}

// ---- The interface -----------------------------------------------------------

class TreeList {
public:
    template <typename... Words>
    void Add(Words... words)
    {
        (list_.push_back(ToKtWord(words)), ...);
    }
    KtObject* Build()
    {
        list_.push_back(TB_Done);
        return BuildObjectTree(list_.data(), false);
    }

private:
    std::vector<KtWord> list_;
};

void AddPictureButton(TreeList& tree, KtObject** store, const char* picture, uint32_t help)
{
    tree.Add(TB_Child, "Button", TB_Store, store, TB_Picture, picture, Kt_SetHelpText, CatalogueString(help),
             TB_End);
}

KtObject* BuildInterface(ImageLibBase* base, KtObject* panelLayout)
{
    // The tool-bar panels are made first and handed to the row.
    running.undoRedoPanel = FindClass("UndoRedoPlugin") ? NewObject("UndoRedoPlugin", TAG_DONE) : nullptr;
    running.modeSelector = FindClass("PaintModeSelectorPlugin") ? NewObject("PaintModeSelectorPlugin", TAG_DONE)
                                                                 : nullptr;
    TreeList tree;
    KtObject* screen = nullptr;
    KtObject* mainWindow = nullptr;
    tree.Add(TB_Child, "App", TB_Store, &running.app, Kt_SetAppWord, 0, Kt_SetAppName, "Lumivar", Kt_SetAppTitle,
             "Varo Quell's Lumivar 4.5", Kt_SetAppDescription, CatalogueString(kAppDescription));
    tree.Add(TB_Child, "Screen", TB_Store, &screen, Kt_SetScreenTitle, CatalogueString(kScreenTitle),
             Kt_SetPubScreenName, "LUMIVAR");
    tree.Add(TB_Child, "Window", TB_Store, &mainWindow, Kt_SetWindowMode, kMainWindowMode, Kt_SetWindowTitle,
             "Lumivar 4.5");
    tree.Add(TB_VGroup);
    if (FindClass("MainMenuPlugin"))
        tree.Add(TB_HGroup, TB_Child, "MainMenuPlugin", TB_End, TB_End);
    tree.Add(TB_HGroup, Kt_SetGroupFixedHeight, 1);
    tree.Add(TB_HGroup, Kt_SetGroupFixedHeight, 1);

    tree.Add(TB_HGroup, TB_Store, &running.fileGroup, Kt_SetFrameStyle, 4);
    AddPictureButton(tree, &running.newButton, "Data/Images/ToolBar/New", kHelpNew);
    AddPictureButton(tree, &running.openButton, "Data/Images/ToolBar/Open", kHelpOpen);
    AddPictureButton(tree, &running.saveButton, "Data/Images/ToolBar/Save", kHelpSave);
    tree.Add(TB_End);

    tree.Add(TB_HGroup, TB_Store, &running.toolGroup, Kt_SetGroupFixedHeight, 1, Kt_SetFrameStyle, 4);
    for (const char* tool : kToolClasses)
        if (FindClass(tool)) {
            tree.Add(TB_Child, tool);
            if (std::strcmp(tool, "DrawTool") == 0)
                tree.Add(Kt_Select, 1);
            tree.Add(TB_End);
        }
    tree.Add(TB_End);

    tree.Add(TB_HGroup, Kt_SetGroupFixedHeight, 1, Kt_SetFrameStyle, 4);
    AddPictureButton(tree, &running.fillLayerButton, "Data/Images/ToolBar/FillLayer", kHelpFillLayer);
    AddPictureButton(tree, &running.clearLayerButton, "Data/Images/ToolBar/ClearLayer", kHelpClearLayer);
    tree.Add(TB_Child, "Button", TB_Store, &running.fixButton, TB_Picture, "Data/Images/ToolBar/Fix",
             Kt_SetHelpText, CatalogueString(kHelpFix), Kt_SetWeight, 0, TB_End);
    tree.Add(TB_Child, "Button", TB_Store, &running.autoRedoButton, Kt_SetToggle, 1, TB_Picture,
             "Data/Images/ToolBar/AutoRedo", Kt_SetHelpText, CatalogueString(kHelpAutoRedo), TB_End);
    tree.Add(TB_End);

    if (running.modeSelector)
        tree.Add(Kt_AddTail, running.modeSelector);
    if (running.undoRedoPanel)
        tree.Add(Kt_AddTail, running.undoRedoPanel);

    tree.Add(TB_End, TB_End);       // the two fixed-height rows
    tree.Add(TB_End, TB_End);       // the column, the window
    tree.Add(TB_End, TB_End);       // the screen, the app
    KtObject* app = tree.Build();
    if (!app) {
        for (KtObject** panel : {&running.modeSelector, &running.undoRedoPanel}) {
            if (*panel && !GetParentObject(*panel))
                DisposeObject(*panel);
            *panel = nullptr;
        }
        return nullptr;
    }
    base->screen = screen;
    base->mainWindow = mainWindow;
    if (screen && panelLayout)
        DoMethod(screen, Kt_AddTail, panelLayout);
    return app;
}

// The document commands of the tool bar say so when there is no document
// to work on, rather than doing nothing.
void NoDocumentHook(KtWord, KtObject*, uint32_t, const KtWord*)
{
    HaveActiveImageOrSaySo();
}

void WireToolBar(ImageLibBase* base)
{
    KtObject* hub = base->globalImage;
    if (running.autoRedoButton) {
        AddNotifyHook(running.autoRedoButton, Kt_Select, Kt_EveryTime, ToolbarHook, 1);
        AddNotifyHook(running.autoRedoButton, Kt_Deselect, Kt_EveryTime, ToolbarHook, 1);
    }
    if (running.newButton)
        AddNotifyHook(running.newButton, Kt_Pressed, Kt_EveryTime, ToolbarHook, 2);
    if (running.openButton)
        AddNotify(running.openButton, Kt_Deselect, Kt_EveryTime, hub, 2, Kt_OpenImageFile, 0);
    if (running.saveButton)
        AddNotify(running.saveButton, Kt_Deselect, Kt_EveryTime, Kt_TargetActiveImage, 1, Kt_SaveImage);
    if (running.clearLayerButton)
        AddNotify(running.clearLayerButton, Kt_Deselect, Kt_EveryTime, Kt_TargetActiveImage, 3, Kt_PostMethod,
                  Kt_ClearLayer, 0);
    if (running.fillLayerButton)
        AddNotify(running.fillLayerButton, Kt_Deselect, Kt_EveryTime, Kt_TargetActiveImage, 3, Kt_PostMethod,
                  Kt_FillLayer, 0);
    if (running.fixButton)
        AddNotify(running.fixButton, Kt_Deselect, Kt_EveryTime, Kt_TargetActiveImage, 2, Kt_FixLayer, 0);
    for (KtObject* button : {running.saveButton, running.clearLayerButton, running.fillLayerButton, running.fixButton})
        if (button)
            AddNotifyHook(button, Kt_Deselect, Kt_EveryTime, NoDocumentHook, 0);
    if (base->mainWindow)
        AddNotify(base->mainWindow, Kt_CloseWindow, Kt_EveryTime, hub, 1, Kt_RequestQuit);
}

// Documents take the current brush when they are made; until a preset is
// chosen that is a plain round brush, kept with the presets so that it is
// disposed with them.
void ChooseStartingBrush(ImageLibBase* base)
{
    if (base->currentMedia || !base->presetCache)
        return;
    KtObject* brush = NewObject("RootMedia", TAG_DONE);
    if (!brush)
        return;
    DoMethod(brush, Kt_SetMediaSize, 5);
    DoMethod(brush, Kt_SetMediaPressure, 255);
    DoMethod(brush, Kt_SetMediaFreehandMode, 1);
    if (!DoMethod(base->presetCache, Kt_AddTail, brush)) {
        DisposeObject(brush);
        return;
    }
    base->currentMedia = brush;
}

// False when the screen cannot be opened (no X server): nothing could be
// shown and nobody could quit, so the run does not start.
bool PlaceWindows(ImageLibBase* base)
{
    KtObject* screen = base->screen;
    if (!screen)
        return false;
    if (!base->prefs)
        DoMethod(screen, Kt_OpenScreen);   // what applying the preferences does
    const HostScreen* host = KtWordPointer<HostScreen>(DoMethod(screen, Kt_GetHostScreen));
    if (!host)
        return false;
    if (host->Width <= kSmallScreenWidth && running.fileGroup)
        DoMethod(running.fileGroup, Kt_Hide);
    if (base->mainWindow) {
        DoMethod(base->mainWindow, Kt_SetDefaultWidth, std::min<int>(host->Width, kMainWindowMaxWidth));
        DoMethod(base->mainWindow, Kt_SetWindowY, 0);
    }
    if (base->firstPanelWindow)
        DoMethod(base->firstPanelWindow, Kt_SetOpenBelow, base->mainWindow);
    return true;
}

ImageInstance* DocumentOf(ExecNode* node)
{
    return reinterpret_cast<ImageInstance*>(reinterpret_cast<char*>(node) - offsetof(ImageInstance, member));
}

void DisposeDocuments(ImageLibBase* base)
{
    // Each document takes itself off the list as it goes. None is disposed
    // under the list's semaphore: its image thread, which the disposal
    // waits for, may need the semaphore to finish (a requester it runs
    // disposes documents of its own).
    for (;;) {
        ObtainSemaphore(&base->imageListSemaphore);
        ExecNode* head = IsListEmpty(&base->documents) ? nullptr : base->documents.Head;
        ReleaseSemaphore(&base->imageListSemaphore);
        if (!head)
            return;
        DisposeObject(ImageObject(DocumentOf(head)));
        ObtainSemaphore(&base->imageListSemaphore);
        if (base->documents.Head == head)
            Remove(head);   // one that did not leave must not be met again
        ReleaseSemaphore(&base->imageListSemaphore);
    }
}

void TearDown(ImageLibBase* base)
{
    if (base) {
        DisposeDocuments(base);
        // The modes gone, their panels leave the holder on its window's
        // thread: before that window goes.
        FinishModeOptionsChanges();
        if (base->modeOptionsHolder)
            if (KtObject* options = KtWordObject(DoMethod(base->modeOptionsHolder, Kt_GetFirstGroupObject)))
                DoMethod(base->modeOptionsHolder, Kt_Remove, options);
        base->currentMedia = nullptr;
        base->currentTool.store(nullptr);
        // The preferences window is a member of the screen: out of the tree
        // first, or the tree's disposal would meet it a second time.
        if (base->prefs && base->screen)
            DoMethod(base->screen, Kt_Remove, base->prefs);
        DisposeObject(base->prefs);
        base->prefs = nullptr;
        DisposeObject(running.app);
        base->app = nullptr;
        DisposeMainMenuBar();
        base->mainWindow = nullptr;
        base->firstPanelWindow = nullptr;
        base->modeOptionsHolder = nullptr;
        base->screen = nullptr;
    }
    running = ToolBarObjects{};
    FreeNewImageReqClass();
    FreeImagePopUpClass();
    FreeImageIconClass();
    if (base)
        CloseImageLibrary();
    FreeAllImageClasses(GetKtBase());
}

}  // namespace

int ChangeToProgramDirectory(const char* argv0)
{
    // A longer path is refused rather than cut: the cut copy could name
    // some other directory.
    if (!argv0 || std::strlen(argv0) > kPathBufferSize)
        return 0;
    char path[kPathBufferSize + 1];
    std::snprintf(path, sizeof path, "%s", argv0);
    char* slash = std::strrchr(path, '/');
    if (!slash || slash == path)
        return 0;
    *slash = 0;
    return chdir(path) == 0;
}

const ToolBarObjects& RunningToolBar()
{
    return running;
}

void SetStartedHook(StartedHook hook)
{
    startedHook.store(hook);
}

void ToolbarHook(KtWord which, KtObject*, uint32_t attribute, const KtWord*)
{
    ImageLibBase* base = GetImageLibBase();
    ImageInstance* document = LockActiveImage(ImageLockRead);
    ImageInstance* layer = document ? document->currentLayer : nullptr;
    if (which == 1 && base) {
        const bool on = attribute == Kt_Select;
        base->autoRedo.store(on ? 1 : 0);
        if (on && layer && layer->uncommitted.load() != 0)
            DoMethod(ImageObject(document), Kt_RenderCurrentLayer);
    }
    if (document)
        UnlockImage(document, ImageLockRead);
    // The New Image requester is modal for this thread: it is shown with no
    // document lock held.
    if (which == 2)
        CreateNewDocument(nullptr);
}

int LumivarMain(int argc, char** argv)
{
    int status = 0;
    ChangeToProgramDirectory(argc > 0 ? argv[0] : nullptr);
    InitExec();

    KtBase* kt = OpenKtLibrary();
    kt->toolTips = 1;
    SetFirstPanelWindowFunction(FirstPanelWindow);
    kt->warnings.fetch_add(1);

    // The format library with every format, opening and saving documents.
    InstallImageFileHooks();
    ImageLibraryHooks hooks = GetImageLibraryHooks();
    hooks.registerClasses = RegisterClasses;
    SetImageLibraryHooks(hooks);

    ImageLibBase* base = OpenImageLibrary();
    if (base) {
        InitImageIconClass();
        InitImagePopUpClass();
        InitNewImageReqClass();
        base->autoRedo.store(0);

        if (std::FILE* probe = std::fopen(ToolBarProbePicture, "rb"))
            std::fclose(probe);
        else
            ShowRequester(CatalogueString(kWarningTitle), CatalogueString(kMissingToolBar), CatalogueString(kOk),
                          nullptr);

        running.panelLayout = LoadObjectText(PanelLayoutPath);
        if (running.panelLayout)
            base->firstPanelWindow = KtWordObject(DoMethod(running.panelLayout, Kt_GetFirstGroupObject));

        base->app = BuildInterface(base, running.panelLayout);
        if (base->app) {
            WireToolBar(base);
            ChooseStartingBrush(base);
            for (const char* name : kWarmUpClasses)
                if (FindClass(name))
                    DisposeObject(NewObject(name, TAG_DONE));
            if (base->prefs)
                DoMethod(base->prefs, Kt_ApplyPrefs);
            if (PlaceWindows(base)) {
                if (base->prefs && base->screen)
                    DoMethod(base->screen, Kt_AddTail, base->prefs);
                if (StartedHook hook = startedHook.load())
                    hook(base->app);
                InstallProgressRequesterHooks();
                DoMethod(base->app, Kt_Start);
            } else {
                std::fprintf(stderr, "Lumivar: the screen cannot be opened (is DISPLAY set?)\n");
                status = 1;
            }
        } else {
            DisposeObject(running.panelLayout);
        }
    }
    TearDown(base);
    SetFirstPanelWindowFunction(nullptr);
    kt->warnings.fetch_sub(1);
    CloseKtLibrary();
    return status;
}
