/*
 * Carries out the settings methods of images and layers: modes, opacity and levels, source and
 * alpha images, placement, fills, brush settings and the banded render. DispatchImageSettings
 * picks the handler; many handlers store the value and then ask the parent to render, which comes
 * back through Kt_RenderCurrentLayer. Mode changes, fills and brush settings go through history
 * steps when the step classes exist and otherwise take a direct path. Changes that other threads
 * read under a lock, such as a layer's place, its source and its pending mode, are made under a
 * write hold on the parent or document.
 */
#include "image/ImageSettings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/ActionProtocol.h"
#include "image/Compositor.h"
#include "image/History.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/ModeData.h"
#include "image/PixelRoutines.h"
#include "image/RootMode.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"

namespace {

// Narrows a method word to 32 bits through a signed type, so a negative coordinate such as -5
// comes out as -5.
int32_t Arg(const KtWord* args, int i)
{
    return int32_t(intptr_t(args[i]));
}

ImageInstance* ArgImage(const KtWord* args, int i)
{
    return reinterpret_cast<ImageInstance*>(args[i]);
}

KtObject* Hub()
{
    ImageLibBase* base = GetImageLibBase();
    return base ? base->globalImage : nullptr;
}

// Records a mode change as a history step; without the step classes the
// mode switches and commits at once.
KtWord SetLayerMode(ImageInstance* layer, const char* name)
{
    // Against the newest chosen mode: going back to the active one while
    // another waits is a change too.
    char newest[sizeof layer->pendingModeName];
    NewestModeNameOf(layer, newest, sizeof newest);
    if (!name || !layer->document || std::strcmp(name, newest) == 0)
        return 0;
    // When the newest history entry is already a mode step for this layer it is given the new name
    // and done again, so trying several modes in a row leaves one step to undo.
    KtObject* action = NewestStepFor(layer, ModeActionClassWord);
    if (!action)
        action = NewStep(layer, layer->document, "ModeAction");
    if (!action) {
        if (SwitchLayerMode(layer, name))
            CommitLayerSettings(layer);
        return 0;
    }
    DoMethod(action, Kt_SetLayerMode, name);
    DoMethod(action, Kt_DoAction);
    return 0;
}

// Stores the complement on a scale of 256: transparency 0 gives opacity 256, 64 gives 192, and 256
// or more gives 0. An unchanged opacity returns before a render is asked for.
KtWord SetTransparency(ImageInstance* layer, uint32_t value)
{
    uint16_t opacity = uint16_t(256 - std::min<uint32_t>(value, 256));
    if (opacity == layer->opacity)
        return 0;
    layer->opacity = opacity;
    RenderLayerParent(layer);
    return 0;
}

// Decodes the level from the method ID. IDs are 10 apart and each level owns two, percent first
// and raw second, so offset 20 is level 1 in percent and offset 30 is level 1 raw; other offsets
// are ignored. A percent value of 25 becomes 64 and is stored as 192.
KtWord SetLevel(ImageInstance* layer, uint32_t methodID, uint32_t value)
{
    uint32_t offset = methodID - Kt_SetLayerLevelPercentFirst;
    int level = int(offset / 20);
    bool percent = offset % 20 == 0;
    if (offset % 10 != 0 || level >= ChannelLevelCount)
        return 0;
    if (percent)
        value = value * 256 / 100;
    uint16_t stored = uint16_t(256 - std::min<uint32_t>(value, 256));
    if (stored == layer->levels[level])
        return 0;
    layer->levels[level] = stored;
    // Levels from LevelHighlights upward also mark the tone data as out of date, and this is done
    // before the render is requested.
    if (level >= LevelHighlights)
        layer->toneDirty.store(1);
    RenderLayerParent(layer);
    return 0;
}

void FireOnParentAndHub(ImageInstance* layer, uint32_t attribute, ImageInstance* value)
{
    if (layer->parent)
        FireNotify(ImageObject(layer->parent), attribute, layer, value);
    if (KtObject* hub = Hub())
        FireNotify(hub, attribute, layer, value);
}

bool ModeReadsSource(ImageInstance* layer)
{
    return layer->modeObject && (DoMethod(layer->modeObject, Kt_GetModeFlags) & ModeFlagReadsSource);
}

// Moves the layer's watch from the old source to the new one. The old notification is removed
// first, so the layer does not keep reacting to an image it no longer uses. NULL just clears the
// link, which is how a disposed source is dropped.
KtWord SetSourceImage(ImageInstance* layer, ImageInstance* source)
{
    bool changed = source != layer->sourceImage;
    RemoveNotify(layer->sourceNotify);
    layer->sourceNotify = nullptr;
    // Panels read it under the document's lock.
    ImageInstance* document = layer->document && layer->document != layer ? layer->document : nullptr;
    // The flag records only whether there is a hold to give back. A layer with no document, or one
    // that is its own document, is changed without locking here.
    const bool held = document && LockImage(document, ImageLockWrite);
    layer->sourceImage = source;
    if (held)
        UnlockImage(document, ImageLockWrite);
    if (source) {
        // Only the size is taken from the new source; the rectangle's x and y keep their earlier
        // values.
        layer->sourceRect.width = int16_t(source->width);
        layer->sourceRect.height = int16_t(source->height);
        // The 7 counts the method ID and six trigger arguments, which arrive as args[0] to args[5]
        // with the reason for the change first.
        layer->sourceNotify = AddNotify(ImageObject(source), Kt_ImageChanged, Kt_EveryTime,
                                        ImageObject(layer), 7, Kt_SourceImageChanged, Kt_TriggerArg,
                                        Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg,
                                        Kt_TriggerArg);
    }
    // The mode object is told only when the source really changed and the mode reads it. The
    // announcement after this goes out on every call, even for the same source.
    if (changed && ModeReadsSource(layer)) {
        DoMethod(layer->modeObject, Kt_SetLayerSourceImage, source);
        RenderLayerParent(layer);
    }
    FireOnParentAndHub(layer, Kt_SetLayerSourceImage, source);
    return 0;
}

// Follows the same order as the source image: old watch off, new image in, new watch on. Here the
// parent is asked to render every time, with no test for an unchanged image or for what the mode
// reads.
KtWord SetAlphaImage(ImageInstance* layer, ImageInstance* alpha)
{
    RemoveNotify(layer->alphaNotify);
    layer->alphaNotify = nullptr;
    layer->alphaImage = alpha;
    if (alpha) {
        layer->alphaRect.width = int16_t(alpha->width);
        layer->alphaRect.height = int16_t(alpha->height);
        layer->alphaNotify = AddNotify(ImageObject(alpha), Kt_ImageChanged, Kt_EveryTime,
                                       ImageObject(layer), 7, Kt_AlphaImageChanged, Kt_TriggerArg,
                                       Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg,
                                       Kt_TriggerArg);
    }
    RenderLayerParent(layer);
    FireOnParentAndHub(layer, Kt_SetLayerAlphaImage, alpha);
    return 0;
}

KtWord SetLayerRect(ImageInstance* layer, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Views composite the layer at its place under the parent's lock, and
    // panels read it under it: it moves under that lock held exclusively.
    ImageInstance* parent = layer->parent;
    const bool held = parent && LockImage(parent, ImageLockWrite);
    // The old place is kept because the area to repaint must cover where the layer was as well as
    // where it is now.
    ImageRect16 old = layer->layerRect;
    layer->layerRect = ImageRect16{int16_t(x), int16_t(y), int16_t(w), int16_t(h)};
    if (held)
        UnlockImage(parent, ImageLockWrite);
    if (!parent || parent->width < 1 || parent->height < 1)
        return 0;
    auto clampX = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, parent->width - 1)); };
    auto clampY = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v, 0, parent->height - 1)); };
    const ImageRect16& now = layer->layerRect;
    // Builds one rectangle covering both places: the smaller origin, then the larger origin plus
    // the larger size. Moving from x 10, width 20 to x 40, width 5 gives 10 to 60, somewhat more
    // than either place needs. The sums are made in 64 bits and clamped to the parent, so a layer
    // partly outside it still yields valid coordinates.
    int32_t x1 = clampX(std::min(old.x, now.x));
    int32_t y1 = clampY(std::min(old.y, now.y));
    int32_t x2 = clampX(int64_t(std::max(old.x, now.x)) + std::max(old.width, now.width));
    int32_t y2 = clampY(int64_t(std::max(old.y, now.y)) + std::max(old.height, now.height));
    // The committed picture goes back over the area first, which wipes the layer from its old
    // place; the render then draws it at the new one.
    RestoreFromCommitted(parent, x1, y1, x2, y2, x1, y1);
    if (layer->kind == ImageKindAlphaLayer)
        FillRowExtents(layer);
    RenderImageRectLocked(parent, x1, y1, x2, y2);
    NotifyImageRectChanged(parent, x1, y1, x2, y2);
    return 0;
}

KtWord HideLayer(ImageInstance* layer)
{
    // Cleared before the picture is restored, so a render from here on already sees the layer as
    // hidden.
    layer->visible.store(0);
    if (ImageInstance* document = LayerDocument(layer)) {
        const ImageRect16& r = layer->layerRect;
        // The corners are inclusive, hence the -1: x 10 with width 20 ends at 29.
        RestoreFromCommitted(document, r.x, r.y, r.x + r.width - 1, r.y + r.height - 1, r.x, r.y);
    }
    NotifyImageChanged(layer);
    return 0;
}

// Fills each row over its whole stride, including bytes past the image's width. A missing plane is
// skipped.
void FillPlane(PlaneRows plane, int32_t rows, size_t stride, uint8_t value)
{
    if (plane)
        for (int32_t y = 0; y < rows; y++)
            std::memset(plane[y], value, stride);
}

// Writes one value into the working planes, provided the buffers are built. At depth 24 the lowest
// byte is red, the next green and the third blue, so 0x0000ff fills red with 255 and the others
// with 0. At depth 8 the lowest byte is the grey value; other depths leave the planes untouched.
KtWord FillImage(ImageInstance* image, uint32_t colour)
{
    if (image->bufferState.load() != ImageBuffersBuilt)
        return 0;
    const size_t stride = PlaneStride(image->width, 8);
    if (image->depth == 8) {
        FillPlane(image->workGrey, image->height, stride, uint8_t(colour));
    } else if (image->depth == 24) {
        FillPlane(image->workR, image->height, stride, uint8_t(colour));
        FillPlane(image->workG, image->height, stride, uint8_t(colour >> 8));
        FillPlane(image->workB, image->height, stride, uint8_t(colour >> 16));
    }
    if (image->kind == ImageKindDocument) {
        // A document's fill is committed at once, so later restores from the committed planes
        // bring back the fill and not the earlier picture.
        CommitWorkingPlanes(image, 0, 0, image->width - 1, image->height - 1, 0, 0);
        RenderImage(image);
        NotifyImageChanged(image);
    } else if (image->parent) {
        // Colour 0 counts as empty for a layer, so its row extents are cleared; with another
        // colour every row is marked as filled.
        if (colour == 0)
            ClearRowExtents(image);
        else
            FillRowExtents(image);
        DoMethod(ImageObject(image->parent), Kt_RenderCurrentLayer, 0);
    }
    return 0;
}

// Clear and fill of a layer are history steps; without the step class the
// layer's planes change at once.
KtWord FillLayer(ImageInstance* image, ImageInstance* layer, bool fill)
{
    // A NULL layer stands for the one being painted on; with neither there is nothing to do.
    if (!layer)
        layer = image->paintTarget;
    if (!layer)
        return 0;
    ImageInstance* document = layer->document ? layer->document : image;
    if (KtObject* action = NewObject("FillImageAction", TAG_DONE)) {
        DoMethod(action, Kt_SetActionImage, document);
        // Only a fill sets a value; a clear leaves the step at the value it was created with.
        if (fill)
            DoMethod(action, Kt_SetFillImageActionValue, KtWord(intptr_t(-1)));
        // The step joins the history before it runs, so when it is refused it can be disposed with
        // the layer still unchanged.
        if (!AttachActionToImage(layer, action)) {
            DisposeObject(action);
            return 0;
        }
        DoMethod(action, Kt_DoAction);
    } else {
        if (!LockImage(layer, ImageLockRead))
            return 0;
        FillImage(layer, fill ? 0xffffff : 0);
        UnlockImage(layer, ImageLockRead);
    }
    // An announcement for the thumbnails, not a method of the hub.
    if (KtObject* hub = Hub())
        FireNotify(hub, Kt_RedrawThumbnails, document);
    return 0;
}

// Bakes the painted result into the document as a history step that later
// replays start after (unless the flag asks for the plain form).
KtWord FixLayer(ImageInstance* document, KtWord flag)
{
    ImageInstance* layer = document->currentLayer;
    if (!layer)
        return 0;
    // A non-zero flag selects qualifier 2, the plain form; 0 selects qualifier 1, the form that
    // later replays start after.
    KtObject* action = NewObject("CollapseAction", Kt_SetActionQualifier, flag ? 2 : 1, TAG_DONE);
    if (!action)
        return 0;
    DoMethod(action, Kt_SetActionLayer, layer);
    DoMethod(action, Kt_SetActionImage, document);
    // Unlike the fill and mode steps, this one is done first and entered in the history
    // afterwards. The result is 1 only when the history took it.
    DoMethod(action, Kt_DoAction);
    if (!AddImageAction(layer->document ? layer->document : document, action)) {
        DisposeObject(action);
        return 0;
    }
    return 1;
}

// The brush's smear mode (its own getter); 0 without a brush.
KtWord SmearModeOf(KtObject* brush)
{
    constexpr uint32_t getMediaSmearMode = 0x110186;
    return brush ? DoMethod(brush, getMediaSmearMode) : 0;
}

// A brush that smears otherwise than the old one paints the layers anew:
// every layer waits for a re-render. The brush is kept even when the
// document cannot be locked.
KtWord SetImageMedia(ImageInstance* document, KtObject* brush)
{
    // Compared before the assignment, while the old brush can still be asked. Having no brush
    // counts as mode 0, so going from none to a brush with mode 0 is no change.
    const bool smearChanged = SmearModeOf(document->brush) != SmearModeOf(brush);
    document->brush = brush;
    if (!smearChanged || !LockImage(document, ImageLockRead))
        return 0;
    for (ImageInstance* layer = GetFirstLayer(document); layer; layer = GetNextObject(layer))
        layer->uncommitted.fetch_add(1);
    UnlockImage(document, ImageLockRead);
    return 0;
}

// A brush setting as a history step; a run of them is one step.
KtWord SetMediaSetting(ImageInstance* document, uint32_t attribute, KtWord value)
{
    KtObject* action = NewestStepFor(document, MediaSettingsActionClassWord);
    const bool fresh = action == nullptr;
    if (fresh) {
        action = NewObject("MediaSettingsAction", TAG_DONE);
        if (!action) {
            // Without the step class the size and pressure steps go straight to the brush, and
            // other settings have no effect. The result is 0 because no step was made.
            if (document->brush && (attribute == Kt_SetMediaSizeStep || attribute == Kt_SetMediaPressureStep))
                DoMethod(document->brush, attribute, value);
            return 0;
        }
        DoMethod(action, Kt_SetActionImage, document);
    }
    // The brush name is refreshed on a reused step as well. Attributes other than size and
    // pressure reach the step only through this name.
    DoMethod(action, Kt_SetImageMediaName, document->brushName);
    if (attribute == Kt_SetMediaSizeStep || attribute == Kt_SetMediaPressureStep)
        DoMethod(action, attribute, value);
    // A reused step is already in the history, so only a new one is attached: through the current
    // layer if there is one, otherwise directly to the document.
    if (fresh) {
        const int attached = document->currentLayer ? AttachActionToImage(document->currentLayer, action)
                                                    : AddImageAction(document, action);
        if (!attached) {
            DisposeObject(action);
            return 0;
        }
    }
    DoMethod(action, Kt_DoAction);
    return 1;
}

// Redraws the paint target in horizontal bands, reporting progress after each. The read hold spans
// the whole run, and each band takes a render hold of its own. It does nothing when the buffers
// are not built or there is no paint target.
KtWord RenderCurrentLayer(ImageInstance* document)
{
    if (!LockImage(document, ImageLockRead))
        return 0;
    ImageInstance* target = document->paintTarget;
    if (document->bufferState.load() != ImageBuffersBuilt || !target) {
        UnlockImage(document, ImageLockRead);
        return 0;
    }
    // A tenth of the height, but at least 10 rows. A height of 500 gives ten bands of 50; a height
    // of 64 gives seven bands, the last cut to rows 60 to 63.
    const int32_t band = std::max(10, target->height / 10);
    FireNotify(ImageObject(document), Kt_ProgressBegin, 203);
    ImageLibBase* base = GetImageLibBase();
    if (base && base->autoRedo.load())
        CommitLayerSettings(target);
    document->busy.store(1);
    for (int32_t y = 0; y < target->height; y += band) {
        // A refused hold skips this band only. The loop still advances y, so it ends even if the
        // document is being disposed and every further attempt is refused.
        if (!LockImage(document, ImageLockRender))
            continue;
        FireImageChanged(target, ImageChangedRect, 0, y, target->width - 1,
                         std::min(y + band - 1, target->height - 1));
        FireNotify(ImageObject(document), Kt_ProgressUpdate, y, target->height, 0);
        UnlockImage(document, ImageLockRender);
    }
    document->busy.store(0);
    FireNotify(ImageObject(document), Kt_ProgressEnd, 0);
    UnlockImage(document, ImageLockRead);
    return 0;
}

} // namespace

// The newest history entry when it is a step of that class recorded for
// that layer (a run of changes to one layer is one undo step), else NULL.
KtObject* NewestStepFor(ImageInstance* layer, uint32_t classWord)
{
    // A layer without a document is taken to be the document itself.
    ImageInstance* document = layer->document ? layer->document : layer;
    KtObject* history = document->history;
    KtObject* newest = history ? KtWordObject(DoMethod(history, Kt_GetFirstGroupObject)) : nullptr;
    if (!newest || GetClassID(newest) != classWord)
        return nullptr;
    // A document accepts the newest step of the right class whichever layer it was recorded for;
    // another kind of layer accepts only its own.
    if (layer->kind != ImageKindDocument &&
        KtWordPointer<ImageInstance>(DoMethod(newest, Kt_GetActionLayer)) != layer)
        return nullptr;
    return newest;
}

// A new step of that class for the layer, attached to its history; NULL
// when the editing classes are not there or the history refused it.
KtObject* NewStep(ImageInstance* layer, ImageInstance* document, const char* className)
{
    KtObject* action = NewObject(className, TAG_DONE);
    if (!action)
        return nullptr;
    // The step learns its document before it is attached. A refused step is disposed here, so the
    // caller gets either an attached step or NULL.
    DoMethod(action, Kt_SetActionImage, document);
    if (!AttachActionToImage(layer, action)) {
        DisposeObject(action);
        return nullptr;
    }
    return action;
}

// Makes the named mode the layer's pending mode. The result is 1 also when that mode is already
// pending, and 0 for a NULL argument, an overlong name or a class that cannot be created; in those
// failures the layer is untouched.
int SwitchLayerMode(ImageInstance* layer, const char* name)
{
    if (!layer || !name)
        return 0;
    char pending[sizeof layer->pendingModeName];
    PendingModeNameOf(layer, pending, sizeof pending);
    if (std::strcmp(name, pending) == 0)
        return 1;
    char className[160];
    // snprintf returns the length the full text needs, so a name that would be cut is refused
    // instead of looking up a different class. With "Mode" appended, names of up to 155 characters
    // fit.
    if (std::snprintf(className, sizeof className, "%sMode", name) >= int(sizeof className))
        return 0;
    KtObject* mode = NewObject(className, TAG_DONE);
    if (!mode)
        return 0;
    // The waiting mode becomes current before the new one waits.
    DoMethod(mode, Kt_SetModeLayer, layer);
    // Under the parent's write lock, as the promotion swaps them: the
    // compositor and the panels read the pending mode under that lock.
    ImageInstance* parent = layer->parent;
    const bool held = parent && LockImage(parent, ImageLockWrite);
    // The pending slot must be emptied by the promotion before it is overwritten, or the mode
    // waiting there would be lost. Object and name are replaced within the same hold so that
    // readers see a matching pair.
    PromotePendingMode(layer);
    layer->pendingModeObject = mode;
    SetPendingModeName(layer, name);
    if (held)
        UnlockImage(parent, ImageLockWrite);
    // After the promotion this is the mode that had been waiting, or the earlier current one if
    // none was; either way the new pending mode now follows it.
    if (layer->modeObject)
        SupersedeMode(layer->modeObject);
    FireNotify(ImageObject(layer), Kt_SetLayerMode, name);
    if (KtObject* hub = Hub())
        FireNotify(hub, Kt_SetLayerMode, name);
    RequestLayerRender(layer);
    return 1;
}

// Sent as a method to the parent, which then renders its own paint target; that need not be the
// layer passed in. A layer without a parent causes no render.
void RenderLayerParent(ImageInstance* layer)
{
    if (layer && layer->parent)
        DoMethod(ImageObject(layer->parent), Kt_RenderCurrentLayer, 0);
}

int RequestLayerRender(ImageInstance* layer)
{
    if (!layer)
        return 0;
    // Counted before the test, so a change that is not rendered now remains marked as waiting. A
    // render is requested at once with automatic redo on, or for a paint layer that has another
    // object before it; the result tells which happened.
    layer->uncommitted.fetch_add(1);
    ImageLibBase* base = GetImageLibBase();
    if ((base && base->autoRedo.load()) ||
        (layer->kind == ImageKindPaintLayer && GetPrevObject(layer))) {
        RenderLayerParent(layer);
        return 1;
    }
    return 0;
}

// The return value says whether the method was recognised, not whether it succeeded: a handler
// that did nothing still gives true with a result of 0. On false the caller has to handle the
// method elsewhere.
bool DispatchImageSettings(ImageInstance* image, uint32_t methodID, const KtWord* args,
                           KtWord* result)
{
    *result = 0;
    // The level methods form one range of IDs, so they are tested here and decoded in SetLevel
    // rather than listed as cases.
    if (methodID >= Kt_SetLayerLevelPercentFirst && methodID <= Kt_SetLayerLevelRawLast) {
        *result = SetLevel(image, methodID, uint32_t(args[0]));
        return true;
    }
    switch (methodID) {
    case Kt_SetLayerMode:
        *result = SetLayerMode(image, reinterpret_cast<const char*>(args[0]));
        return true;
    case Kt_SetImageMedia:
        *result = SetImageMedia(image, KtWordObject(args[0]));
        return true;
    case Kt_SetLayerTransparencyPercent:
        *result = SetTransparency(image, uint32_t(args[0]) * 256 / 100);
        return true;
    case Kt_SetLayerTransparency:
        *result = SetTransparency(image, uint32_t(args[0]));
        return true;
    case Kt_SetLayerSourceImage:
        *result = SetSourceImage(image, ArgImage(args, 0));
        return true;
    case Kt_SetLayerAlphaImage:
        *result = SetAlphaImage(image, ArgImage(args, 0));
        return true;
    case Kt_SetSourceImageRect:
        image->sourceRect = ImageRect16{int16_t(Arg(args, 0)), int16_t(Arg(args, 1)),
                                        int16_t(Arg(args, 2)), int16_t(Arg(args, 3))};
        RenderLayerParent(image);
        return true;
    case Kt_SetAlphaImageRect: {
        image->alphaRect = ImageRect16{int16_t(Arg(args, 0)), int16_t(Arg(args, 1)),
                                       int16_t(Arg(args, 2)), int16_t(Arg(args, 3))};
        // Placing the layer where it already is changes nothing in its position but repaints its
        // area with the new alpha rectangle.
        const ImageRect16 r = image->layerRect;
        *result = SetLayerRect(image, r.x, r.y, r.width, r.height);
        return true;
    }
    case Kt_SetLayerRect:
        *result = SetLayerRect(image, Arg(args, 0), Arg(args, 1), Arg(args, 2), Arg(args, 3));
        return true;
    case Kt_ShowLayer:
        image->visible.store(1);
        NotifyImageChanged(image);
        return true;
    case Kt_HideLayer:
        *result = HideLayer(image);
        return true;
    case Kt_FixLayer:
        *result = FixLayer(image, args[0]);
        return true;
    case Kt_SetLayerMediaSetting:
        *result = SetMediaSetting(image, uint32_t(args[0]), args[1]);
        return true;
    case Kt_ClearLayer:
        *result = FillLayer(image, ArgImage(args, 0), false);
        return true;
    case Kt_FillLayer:
        *result = FillLayer(image, ArgImage(args, 0), true);
        return true;
    case Kt_ClearImage:
        *result = FillImage(image, 0);
        return true;
    case Kt_FillImage:
        *result = FillImage(image, uint32_t(args[0]));
        return true;
    case Kt_RenderCurrentLayer:
        *result = RenderCurrentLayer(image);
        return true;
    case Kt_InvertImage:
    case Kt_InvertImage + 10:
        InvertImage(image);
        return true;
    case Kt_AlphaImageChanged: {
        uint32_t reason = uint32_t(args[0]);
        if (reason == ImageChangedDisposed) {
            SetAlphaImage(image, nullptr);
        } else if (reason <= ImageChangedSize) {
            // Shifts the changed area from the alpha image's coordinates by the alpha rectangle's
            // origin: with an origin x of 30, a change from 5 to 14 is announced as 35 to 44.
            FireImageChanged(image, ImageChangedRect, Arg(args, 2) + image->alphaRect.x,
                             Arg(args, 3) + image->alphaRect.y, Arg(args, 4) + image->alphaRect.x,
                             Arg(args, 5) + image->alphaRect.y);
        }
        return true;
    }
    case Kt_SourceImageChanged:
        // A disposed source is unlinked first. The mode, if it reads a source, still receives the
        // original arguments afterwards and so learns the reason too.
        if (uint32_t(args[0]) == ImageChangedDisposed)
            SetSourceImage(image, nullptr);
        if (ModeReadsSource(image))
            *result = DoMethodA(image->modeObject, Kt_SourceImageChanged, args);
        return true;
    default:
        return false;
    }
}
