#include "image/HubMethods.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/exec.h"
#include "image/ActionProtocol.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/ImageLock.h"
#include "image/ImageSettings.h"
#include "kt/core/MemberIDs.h"
#include "image/PixelRoutines.h"
#include "kt/core/Catalogue.h"
#include "kt/core/LiveObjects.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"

namespace {

ImageLibBase* Base()
{
    return GetImageLibBase();
}

KtObject* Hub()
{
    ImageLibBase* base = Base();
    return base ? base->globalImage : nullptr;
}

bool Listed(const ImageInstance* image)
{
    return image->member.Succ != nullptr;
}

uint32_t Packed(const uint8_t rgb[3])
{
    return uint32_t(rgb[0]) | uint32_t(rgb[1]) << 8 | uint32_t(rgb[2]) << 16;
}

KtWord AddImage(ImageInstance* image)
{
    ImageLibBase* base = Base();
    if (!base || image->kind != ImageKindDocument)
        return 0;
    ObtainSemaphore(&base->imageListSemaphore);
    if (!Listed(image))
        AddTail(&base->documents, &image->member);
    ReleaseSemaphore(&base->imageListSemaphore);
    FireNotify(ImageObject(image), Kt_AddImage, image);
    return 0;
}

KtWord RemoveImage(ImageInstance* image)
{
    ImageLibBase* base = Base();
    if (!base)
        return 0;
    ObtainSemaphore(&base->imageListSemaphore);
    if (Listed(image) && image->kind == ImageKindDocument && !image->parent) {
        Remove(&image->member);
        image->member.Succ = image->member.Pred = nullptr;
    }
    ReleaseSemaphore(&base->imageListSemaphore);
    FireNotify(ImageObject(image), Kt_RemoveImage, image);
    return 0;
}

// The notifications fire with the image-list semaphore held: listeners
// must not wait for a thread that takes it.
KtWord SetActiveImage(ImageInstance* image, ImageInstance* document)
{
    ImageLibBase* base = Base();
    if (!base)
        return 0;
    ObtainSemaphore(&base->imageListSemaphore);
    if (base->activeImage == document) {
        ReleaseSemaphore(&base->imageListSemaphore);
        return 0;
    }
    base->activeImage = document;
    KtObject* hub = Hub();
    FireNotify(ImageObject(image), Kt_SetActiveImage, document);
    if (hub && hub != ImageObject(image))
        FireNotify(hub, Kt_SetActiveImage, document);
    if (document && ImageObject(document) != ImageObject(image) && ImageObject(document) != hub)
        FireNotify(ImageObject(document), Kt_SetActiveImage, document);
    // Both are set under the document's lock, as single words: read here
    // without it, since a thread holding it may be waiting for the list.
    ImageInstance* current =
        document ? std::atomic_ref<ImageInstance*>(document->currentLayer).load(std::memory_order_acquire) : nullptr;
    ImageInstance* target =
        document ? std::atomic_ref<ImageInstance*>(document->paintTarget).load(std::memory_order_acquire) : nullptr;
    if (hub)
        FireNotify(hub, Kt_SetCurrentLayer, current);
    if (document)
        FireNotify(ImageObject(document), Kt_SetCurrentLayer, current);
    if (hub)
        FireNotify(hub, Kt_PaintTargetChanged, target);
    if (document)
        FireNotify(ImageObject(document), Kt_PaintTargetChanged, target);
    ReleaseSemaphore(&base->imageListSemaphore);
    return 0;
}

KtWord OpenImageFile(const char* path)
{
    const ImageLibraryHooks& hooks = GetImageLibraryHooks();
    ImageInstance* document = hooks.openImage ? hooks.openImage(path) : nullptr;
    if (!document)
        return 0;
    DoMethod(ImageObject(document), Kt_AddImage, document);
    if (!document->currentLayer)
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, document->width,
                 document->height, 8);
    DoMethod(ImageObject(document), Kt_SetActiveImage, document);
    DoMethod(ImageObject(document), Kt_NewView);
    return KtWord(document);
}

KtWord Save(ImageInstance* document, const char* path, const char* formatName, KtObject* format,
            uint32_t flags)
{
    const ImageLibraryHooks& hooks = GetImageLibraryHooks();
    return hooks.saveImage ? KtWord(hooks.saveImage(document, path, formatName, format, flags)) : 0;
}

KtWord SaveImage(ImageInstance* document)
{
    ImageLibBase* base = Base();
    if (document->path[0])
        return Save(document, document->path, document->saveFormat, nullptr, 0);
    return Save(document, nullptr, base ? base->saveFormatName : nullptr, nullptr, 0);
}

KtWord SaveImageAs(ImageInstance* document, uint32_t flags)
{
    ImageLibBase* base = Base();
    if (base && base->formatPanel)
        DoMethod(base->formatPanel, Kt_ShowKTIOSavePage);
    return Save(document, nullptr, document->saveFormat, nullptr, flags);
}

// A layer colour change is a history step; a run of changes to one layer
// is one step that keeps the colour from before the run. The step a new
// layer starts with (from its colour to the same) begins no run: a change
// made next is a step of its own. Without the step class the colour is set
// at once.
KtWord SetLayerColour(ImageInstance* layer, uint32_t colour)
{
    const uint8_t rgb[3] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    if (std::memcmp(rgb, layer->colour, 3) == 0 && std::memcmp(rgb, layer->pendingColour, 3) == 0)
        return 0;
    ImageInstance* document = LayerDocument(layer);
    KtObject* action = document ? NewestStepFor(layer, ColourActionClassWord) : nullptr;
    if (action && DoMethod(action, Kt_GetColourActionRGB) == DoMethod(action, Kt_GetColourActionNewRGB))
        action = nullptr;
    const bool fresh = action == nullptr;
    if (fresh && document)
        action = NewStep(layer, document, "ColourAction");
    if (!action) {
        StoreLayerColours(layer, rgb, nullptr);
        CommitLayerSettings(layer);
        RenderLayerParent(layer);
        return 0;
    }
    if (fresh)
        DoMethod(action, Kt_SetColourActionRGB, Packed(layer->colour));
    DoMethod(action, Kt_SetColourActionNewRGB, KtWord(colour & 0xffffff));
    DoMethod(action, Kt_DoAction);
    return 0;
}

KtWord SetLayerComponent(ImageInstance* layer, int component, uint32_t value)
{
    const uint32_t pending = PendingColourOf(layer);
    uint8_t rgb[3] = {uint8_t(pending), uint8_t(pending >> 8), uint8_t(pending >> 16)};
    if (rgb[component] == uint8_t(value))
        return 0;
    rgb[component] = uint8_t(value);
    return DoMethod(ImageObject(layer), Kt_SetLayerColourRGB, Packed(rgb));
}

// Guards the global colour's three bytes; held for the copy only.
std::mutex globalColourMutex;

// GlobalColourFromTarget's on this thread.
thread_local int colourFromTarget = 0;

// Posted to the hub by SetGlobalColour and SetGlobalComponent and run on
// the hub's own thread, which holds no lock: the colour, or one component
// of it ((component + 1) << 8 | value), goes on to the active paint target,
// on the target's own thread.
constexpr uint32_t Kt_GiveColourToPaintTarget = 0x3e80fd0;
constexpr uint32_t Kt_GiveComponentToPaintTarget = 0x3e80fd1;

// Hands one colour setter (Kt_SetLayerColourRGB, Kt_SetLayerRed...Blue)
// to the active document's paint target. A target with a thread of its
// own runs it there; one without runs it here, as its thread would: with
// nothing held, once the shared hold that found it is let go, so that the
// setter takes the document's write lock itself, first of the locks it
// needs. The target is known again by its life, should it have gone in
// between.
void GiveToPaintTarget(uint32_t methodID, uint32_t value)
{
    ImageInstance* active = LockActiveImage(ImageLockRead);
    if (!active)
        return;
    ImageInstance* target = active->paintTarget;
    if (!target || PushObjectMessage(ImageObject(target), methodID, value, 0)) {
        UnlockImage(active, ImageLockRead);
        return;
    }
    const LiveObjects::Serial life = LiveObjects::SerialOf(ImageObject(target));
    UnlockImage(active, ImageLockRead);
    if (life && LiveObjects::SerialOf(ImageObject(target)) == life)
        DoMethod(ImageObject(target), methodID, value);
}

KtWord GiveComponentToPaintTarget(KtWord word)
{
    const int component = int((word >> 8) & 0xff) - 1;
    if (component < 0 || component > 2)
        return 0;
    GiveToPaintTarget(Kt_SetLayerRed + uint32_t(component), uint32_t(word & 0xff));
    return 0;
}

KtWord SetGlobalComponent(ImageInstance* image, int component, uint32_t value, uint32_t attribute)
{
    ImageLibBase* base = Base();
    if (!base)
        return 0;
    {
        std::lock_guard<std::mutex> hold(globalColourMutex);
        base->globalColour[component] = uint8_t(value);
    }
    // As for the whole colour: the active image is found on the hub's thread.
    const KtWord word = KtWord((uint32_t(component) + 1) << 8 | (value & 0xff));
    if (colourFromTarget == 0 && !PushObjectMessage(ImageObject(image), Kt_GiveComponentToPaintTarget, word, 0))
        GiveComponentToPaintTarget(word);
    FireNotify(ImageObject(image), attribute, value);
    return 0;
}

KtWord GiveColourToPaintTarget(uint32_t colour)
{
    GiveToPaintTarget(Kt_SetLayerColourRGB, colour & 0xffffff);
    return 0;
}

// The colour is set from colour edits bound to the hub, often under their
// notification locks or the hub's own (a panel answering a new paint
// target): finding the active image takes the image-list semaphore, which
// comes before those, so that part runs on the hub's thread.
KtWord SetGlobalColour(ImageInstance* image, uint32_t colour)
{
    ImageLibBase* base = Base();
    if (!base)
        return 0;
    const uint8_t rgb[3] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    {
        std::lock_guard<std::mutex> hold(globalColourMutex);
        if (std::memcmp(rgb, base->globalColour, 3) == 0)
            return 0;
        std::memcpy(base->globalColour, rgb, 3);
    }
    // Black is the word list's end mark: the handler reads it as 0 all the same.
    if (colourFromTarget == 0 && !PushObjectMessage(ImageObject(image), Kt_GiveColourToPaintTarget, Packed(rgb), 0))
        GiveColourToPaintTarget(Packed(rgb));
    FireNotify(ImageObject(image), Kt_SetGlobalColourRGB, Packed(rgb));
    return 0;
}

// A preset name is one file name: no directories, nothing that climbs out.
bool PresetNameAllowed(const char* name)
{
    return name && *name && !std::strchr(name, '/') && !std::strstr(name, "..") &&
           std::strlen(name) < 128;
}

// The brush's size and pressure getters and its class words (the brush
// classes live above this library); a preset's size and pressure are kept
// to the ranges of the brush panel's sliders.
constexpr uint32_t Kt_GetMediaSizeStep = 0x11001e;
constexpr uint32_t Kt_GetMediaPressureStep = 0x110032;
constexpr uint32_t MediaClassWordFirst = 0x801;
constexpr uint32_t MediaClassWordLast = 0x802;
constexpr int32_t PresetSizeMax = 250;
constexpr int32_t PresetPressureMax = 255;

// A preset file is text anyone may edit: its size and pressure are kept
// to what the brush panel can set, so that a size of 0 or a pressure out
// of range never reaches the brush.
void ClampPreset(KtObject* preset)
{
    const uint32_t word = GetClassID(preset);
    if (word < MediaClassWordFirst || word > MediaClassWordLast)
        return;
    const auto size = int32_t(intptr_t(DoMethod(preset, Kt_GetMediaSizeStep)));
    if (size < 1 || size > PresetSizeMax)
        DoMethod(preset, Kt_SetMediaSizeStep, std::clamp(size, 1, PresetSizeMax));
    const auto pressure = int32_t(intptr_t(DoMethod(preset, Kt_GetMediaPressureStep)));
    if (pressure < 1 || pressure > PresetPressureMax)
        DoMethod(preset, Kt_SetMediaPressureStep, std::clamp(pressure, 1, PresetPressureMax));
}

KtWord SetPreset(const char* name)
{
    ImageLibBase* base = Base();
    if (!base || !name || !*name)
        return 0;
    if (std::strcmp(name, base->currentMediaName) == 0 && base->currentMedia)
        return 0;
    if (!PresetNameAllowed(name))
        return 0;
    KtObject* preset = base->presetCache
                           ? KtWordObject(DoMethod(base->presetCache, Kt_FindObjectByName, name))
                           : nullptr;
    const bool loaded = preset == nullptr;
    if (loaded) {
        char path[256];
        if (std::snprintf(path, sizeof path, "%s%s.KtStr", PresetDirectory, name) >= int(sizeof path))
            return 0;
        preset = LoadObjectText(path);
        if (!preset)
            return 0;
        ClampPreset(preset);
    }
    DoMethod(preset, Kt_SetObjectName, name);
    base->currentMedia = preset;
    // The name is read by other threads under the document list's semaphore.
    ObtainSemaphore(&base->imageListSemaphore);
    std::snprintf(base->currentMediaName, sizeof base->currentMediaName, "%s", name);
    for (ImageInstance* document = GetFirstImage(base); document; document = GetNextImage(document)) {
        DoMethod(ImageObject(document), Kt_SetImageMedia, preset);
        std::snprintf(document->brushName, sizeof document->brushName, "%s", name);
    }
    ReleaseSemaphore(&base->imageListSemaphore);
    if (loaded && base->presetCache && !DoMethod(base->presetCache, Kt_AddTail, preset)) {
        // Nothing else would own it; documents keep it only while it is current.
        base->currentMedia = preset;
    }
    return 0;
}

} // namespace

uint32_t GlobalColourRGB()
{
    ImageLibBase* base = Base();
    if (!base)
        return 0;
    std::lock_guard<std::mutex> hold(globalColourMutex);
    return Packed(base->globalColour);
}

bool HaveActiveImageOrSaySo()
{
    ImageLibBase* base = Base();
    if (!base)
        return false;
    ObtainSemaphore(&base->imageListSemaphore);
    const bool have = base->activeImage != nullptr;
    ReleaseSemaphore(&base->imageListSemaphore);
    // Asked with no lock held: the requester is modal for this thread.
    if (!have)
        ShowRequester("Lumivar", CatalogueString(catalogue::kNoActiveImage), nullptr, base->screen);
    return have;
}

namespace {

KtWord RequestQuit()
{
    ImageLibBase* base = Base();
    if (!ShowRequester("Lumivar", CatalogueString(catalogue::kQuitQuestion), nullptr,
                       base ? base->screen : nullptr))
        return 0;
    return base && base->app ? DoMethod(base->app, Kt_Stop) : 0;
}

} // namespace

GlobalColourFromTarget::GlobalColourFromTarget()
{
    ++colourFromTarget;
}

GlobalColourFromTarget::~GlobalColourFromTarget()
{
    --colourFromTarget;
}

bool DispatchHubMethods(ImageInstance* image, uint32_t methodID, const KtWord* args, KtWord* result)
{
    ImageLibBase* base = Base();
    *result = 0;
    switch (methodID) {
    case Kt_AddImage:
        *result = AddImage(image);
        return true;
    case Kt_RemoveImage:
        *result = RemoveImage(image);
        return true;
    case Kt_SetActiveImage:
        *result = SetActiveImage(image, KtWordPointer<ImageInstance>(args[0]));
        return true;
    case Kt_OpenImageFile:
        *result = OpenImageFile(KtWordPointer<const char>(args[0]));
        return true;
    case Kt_SaveImage:
        *result = SaveImage(image);
        return true;
    case Kt_SaveImageAs:
        *result = SaveImageAs(image, 0);
        return true;
    case Kt_SaveImageAsFlagged:
        *result = SaveImageAs(image, 0x20);
        return true;
    case Kt_SaveImageSecondFormat:
        *result = base ? Save(image, nullptr, base->secondSaveFormatName, base->secondSaveFormat, 0) : 0;
        return true;
    case Kt_SetLayerRed:
    case Kt_SetLayerGreen:
    case Kt_SetLayerBlue:
        *result = SetLayerComponent(image, int(methodID - Kt_SetLayerRed), uint32_t(args[0]));
        return true;
    case Kt_SetLayerColourRGB:
        *result = SetLayerColour(image, uint32_t(args[0]));
        return true;
    case Kt_SetGlobalRed:
    case Kt_SetGlobalGreen:
    case Kt_SetGlobalBlue:
        *result = SetGlobalComponent(image, int(methodID - Kt_SetGlobalRed), uint32_t(args[0]), methodID);
        return true;
    case Kt_SetGlobalColourRGB:
        *result = SetGlobalColour(image, uint32_t(args[0]));
        return true;
    case Kt_GiveColourToPaintTarget:
        *result = GiveColourToPaintTarget(uint32_t(args[0]));
        return true;
    case Kt_GiveComponentToPaintTarget:
        *result = GiveComponentToPaintTarget(args[0]);
        return true;
    case Kt_GetGlobalColourRGB:
        *result = GlobalColourRGB();
        return true;
    case Kt_SetGlobalImageMediaName:
        *result = SetPreset(KtWordPointer<const char>(args[0]));
        return true;
    case Kt_GetGlobalImageMediaName:
        *result = base ? KtWord(base->currentMediaName) : 0;
        return true;
    case Kt_RequestQuit:
        *result = RequestQuit();
        return true;
    case Kt_ClosePlugin:
        // The deferred disposal waits until no call is inside the object.
        if (KtObject* panel = KtWordObject(args[0]))
            DisposeObjectAsync(panel);
        *result = 1;
        return true;
    default:
        return false;
    }
}
