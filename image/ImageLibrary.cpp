/*
 * Brings up and tears down the one static application record that the rest of the program shares.
 * The first open resets the record, then opens the Kt library, catalogue, classes and format
 * library in turn, and finally makes the hub, preset cache and preferences; later opens only raise
 * a count. A failed step and the last close both go through Release, which copes with a half-built
 * record. Optional hooks supply extra classes and the format library, so they have to be set
 * before the first open.
 */
#include "image/ImageLibrary.h"
#include "kt/core/Notify.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "image/Gradient.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageView.h"
#include "image/RootMode.h"
#include "image/ViewRender.h"
#include "kt/core/Catalogue.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Requester.h"

namespace {

ImageLibBase record;
// Guards openCount and the setting of the hooks. It is held while the hooks run and is not
// recursive, so a hook must not open or close the library or set hooks itself.
std::mutex openMutex;
ImageLibraryHooks hooks{};

void SeriousError(const char* text)
{
    ShowRequester("Serious Error", text, "Exit", nullptr);
}

// Takes the pointer by reference so that the record's own field is cleared, and a second pass
// finds nothing to dispose.
void Dispose(KtObject*& obj)
{
    if (obj)
        DisposeObject(obj);
    obj = nullptr;
}

void DisposeHub()
{
    if (record.globalImage)
        DisposeObject(record.globalImage);
    record.globalImage = nullptr;
}

// Everything past the catalogue, undone in reverse; also the last close.
void Release(bool catalogueOpen)
{
    // No view draws any more: the band helpers leave with the record.
    StopViewHelpers();
    // Zero has nulled these pointers at the start of the open, so after an early failure the steps
    // for things never made are skipped.
    Dispose(record.prefs);
    Dispose(record.presetCache);
    DisposeHub();
    Dispose(record.loadFormat);
    Dispose(record.saveFormat);
    Dispose(record.secondSaveFormat);
    // The format objects above are disposed while the format library is still open.
    if (record.formatLibrary && hooks.closeFormats)
        hooks.closeFormats(record.formatLibrary);
    record.formatLibrary = nullptr;
    if (catalogueOpen)
        CloseCatalogue();
    record.catalogueTable = nullptr;
    delete record.gradient;
    record.gradient = nullptr;
    if (KtBase* base = record.ktBase) {
        // The back pointer is cleared only while it still names this record, and before the Kt
        // library is closed.
        if (base->appRecord == &record)
            base->appRecord = nullptr;
        record.ktBase = nullptr;
        CloseKtLibrary();
    }
    FreeSemaphoreMutex(&record.imageListSemaphore);
    FreeDisplayBuffers(&record);
    FreeSemaphoreMutex(&record.displaySemaphore);
    // A failed open leaves the count at 1; without this the next open would take the half-released
    // record for an open one.
    record.openCount = 0;
}

// Resets field by field, because the atomic members rule out assigning a fresh record. Pointers
// are overwritten, not freed, so this may run only before anything is made or after Release. A new
// field needs its line here, or it keeps its value from the previous open.
void Zero()
{
    record.openCount = 0;
    NewList(&record.documents);
    record.activeImage = nullptr;
    record.redrawMode.store(0);
    record.loadDrawer[0] = record.loadFile[0] = record.saveDrawer[0] = record.saveFile[0] = 0;
    record.app = nullptr;
    record.defaultModeName[0] = record.currentMediaName[0] = 0;
    std::memset(record.globalColour, 0, sizeof record.globalColour);
    record.globalImage = nullptr;
    record.thumbnailWidth = record.thumbnailHeight = 0;
    record.mainWindow = record.firstPanelWindow = nullptr;
    record.autoRedo.store(0);
    record.currentMedia = record.modeOptionsHolder = nullptr;
    record.currentTool.store(nullptr);
    record.toolOptionsHolder = record.toolOptionsPanel = record.modeOptionsPanel = nullptr;
    record.inspectionPanel = record.imageControlPanel = nullptr;
    record.scaleFlags = 0;
    record.drawTool = record.screen = record.prefs = nullptr;
    record.loadFormatName[0] = record.saveFormatName[0] = record.secondSaveFormatName[0] = 0;
    record.formatPanel = record.loadFormat = record.saveFormat = record.secondSaveFormat = nullptr;
    record.formatLibrary = nullptr;
    record.ktBase = nullptr;
    record.maxUndoRedoSize.store(0);
    record.bandRows = 0;
    record.catalogueTable = nullptr;
    record.previewIcon = nullptr;
    record.iconRedraw.store(0);
    record.areYouSure.store(0);
    record.createBackups.store(0);
    record.spareSwitch.store(0);
    record.modeLabel[0] = 0;
    record.gradient = nullptr;
    record.presetCache = nullptr;
    record.mainMenu = nullptr;
    record.displayBuffer = nullptr;
    record.displayBytesPerRow = 0;
    record.displayData = nullptr;
    record.displaySpare = nullptr;
    record.displaySpareTried = false;
    record.displayUsers = 0;
}

// Runs before the hub is made and the preferences are loaded, so code run by either finds these
// values in place.
void SetDefaults()
{
    std::snprintf(record.saveFormatName, sizeof record.saveFormatName, "%s", "ILBM");
    record.globalColour[0] = 100;
    record.globalColour[1] = 177;
    record.globalColour[2] = 255;
    record.thumbnailWidth = 64;
    record.thumbnailHeight = 48;
    record.bandRows = 256;
    record.scaleFlags = 5;
    std::snprintf(record.defaultModeName, sizeof record.defaultModeName, "%s", "Paint");
    std::snprintf(record.currentMediaName, sizeof record.currentMediaName, "%s", "AirBrush");
    record.maxUndoRedoSize.store(3);
}

} // namespace

void SetImageLibraryHooks(const ImageLibraryHooks& newHooks)
{
    std::lock_guard<std::mutex> lock(openMutex);
    hooks = newHooks;
}

const ImageLibraryHooks& GetImageLibraryHooks()
{
    return hooks;
}

// Stops at the first class that fails and answers 0, on which OpenImageLibrary gives up.
uint32_t InitImageEngineClasses()
{
    return InitImageClass() && InitRootModeClass() && InitPaintModeClass() &&
           InitImageViewClass();
}

// Where tool-bar buttons and panels send to "the active image" and its
// layers: they are wired before any document exists.
KtObject* ResolveImageTarget(uint32_t target)
{
    ImageInstance* image = record.activeImage;
    if (!image)
        return nullptr;
    if (target == Kt_TargetActiveImage)
        return ImageObject(image);
    // A target other than the active image means its current layer. The inner target goes one
    // level deeper when that layer has a current layer of its own, and otherwise falls back to the
    // layer itself.
    ImageInstance* layer = image->currentLayer;
    if (target == Kt_TargetInnerLayer && layer && layer->currentLayer)
        layer = layer->currentLayer;
    return layer ? ImageObject(layer) : nullptr;
}

ImageLibBase* OpenImageLibrary()
{
    std::lock_guard<std::mutex> lock(openMutex);
    if (record.openCount > 0) {
        record.openCount++;
        return &record;
    }
    Zero();
    record.openCount = 1;
    InitSemaphore(&record.imageListSemaphore);
    InitSemaphore(&record.displaySemaphore);

    KtBase* base = OpenKtLibrary();
    record.ktBase = base;
    if (base)
        base->appRecord = &record;

    // A failed allocation is not reported here; it is caught further down, together with a missing
    // hub or preset cache.
    record.gradient = new (std::nothrow) GradientSpec{};
    if (record.gradient)
        record.gradient->value = 255;

    if (!OpenCatalogue(CataloguePath, "")) {
        SeriousError("Cant open language file Data/Lingua/Lumivar.etf");
        Release(false);
        return nullptr;
    }
    record.catalogueTable = CatalogueStringTable();

    if (!InitImageEngineClasses() || (hooks.registerClasses && !hooks.registerClasses())) {
        Release(true);
        return nullptr;
    }

    // 0 means success. Without an openFormats hook the result is 1, so the open fails: this hook
    // is required, while registerClasses may be left out.
    const int formats = hooks.openFormats ? hooks.openFormats(&record.formatLibrary) : 1;
    if (formats != 0) {
        SeriousError(formats == 2 ? "Cant Initialise KTIO.library" : "Cant Open KTIO.library");
        // Cleared so that Release does not call closeFormats for a library that did not open.
        record.formatLibrary = nullptr;
        Release(true);
        return nullptr;
    }

    SetDefaults();

    ImageInstance* hub = NewImage(ImageKindDocument);
    // The hub is an ordinary document of 8 by 8 pixels with real buffers. It carries program-wide
    // notifications, such as the one thumbnails wait on to redraw.
    if (hub && !InitImageBuffers(hub, 8, 8, 24, 0)) {
        DisposeObject(ImageObject(hub));
        hub = nullptr;
    }
    record.globalImage = hub ? ImageObject(hub) : nullptr;
    record.presetCache = hub ? NewObject("LinkedList", TAG_DONE) : nullptr;
    if (!record.gradient || !record.globalImage || !record.presetCache) {
        Release(true);
        return nullptr;
    }

    record.prefs = LoadObjectText(PrefsPath);
    // A file whose object is of another class (garbled, or some other
    // file put there) holds no preferences: the defaults are taken.
    if (KtClass* prefsClass = FindClass("LumivarPrefs"); record.prefs && prefsClass &&
                                                         record.prefs->cls != prefsClass) {
        DisposeObject(record.prefs);
        record.prefs = nullptr;
    }
    // Reached both when nothing was loaded and when the loaded object was rejected. Missing
    // preferences do not fail the open, so prefs can still be NULL afterwards.
    if (!record.prefs)
        record.prefs = NewObject("LumivarPrefs", TAG_DONE);
    // Installed only once nothing can fail any more, so the error paths above have no resolver to
    // take back.
    SetNotifyTargetResolver(ResolveImageTarget);
    return &record;
}

void CloseImageLibrary()
{
    // A requester coming down in the background may still hold thumbnails:
    // the last close waits for it, outside the lock.
    bool last = false;
    {
        std::lock_guard<std::mutex> lock(openMutex);
        // Only a forecast: the lock is let go before the wait, and another thread may open or
        // close meanwhile, so the count is judged again below.
        last = record.openCount == 1;
    }
    if (last)
        FinishBackgroundDisposals();
    std::lock_guard<std::mutex> lock(openMutex);
    // A close too many returns before the decrement, so the count never goes below 0. From 2 it
    // drops to 1 and returns; from 1 it reaches 0 and goes on to the release.
    if (record.openCount <= 0 || --record.openCount > 0)
        return;
    // The resolver reads the record, so it is withdrawn before the record is emptied.
    SetNotifyTargetResolver(nullptr);
    Release(true);
}
