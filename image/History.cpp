#include "image/History.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/dos.h"
#include "host/exec.h"
#include "image/ActionProtocol.h"
#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "kt/widgets/FileRequester.h"
#include "kt/widgets/ListTree.h"

namespace {

// Replays change plain counters of the parent image; one at a time.
SignalSemaphore replaySemaphore;
std::once_flag replayOnce;

class ReplayGuard {
  public:
    ReplayGuard()
    {
        std::call_once(replayOnce, [] { InitSemaphore(&replaySemaphore); });
        ObtainSemaphore(&replaySemaphore);
    }
    ~ReplayGuard() { ReleaseSemaphore(&replaySemaphore); }
    ReplayGuard(const ReplayGuard&) = delete;
    ReplayGuard& operator=(const ReplayGuard&) = delete;
};

ImageInstance* DocumentOf(ImageInstance* image)
{
    if (!image)
        return nullptr;
    return image->document ? image->document : image;
}

KtObject* EnsureList(KtObject*& list)
{
    if (!list)
        list = NewObject("ListTree", TAG_DONE);
    return list;
}

uint32_t ClassWord(KtObject* action)
{
    return GetClassID(action);
}

bool IsSettingsClass(KtObject* action)
{
    const uint32_t word = ClassWord(action);
    return word == ColourActionClassWord || word == ModeActionClassWord ||
           word == MediaSettingsActionClassWord;
}

// The Fix step, which a replay never re-does; the picture step that shares
// its class word is re-done like a stroke.
bool IsFixStep(KtObject* action)
{
    return ClassWord(action) == CollapseActionClassWord && std::strcmp(action->cls->name, "ImageAction") != 0;
}

bool IsBarrier(KtObject* action)
{
    // A crop still being edited has changed nothing yet.
    if (ClassWord(action) == CropActionClassWord && DoMethod(action, Kt_GetActionQualifier) == 0)
        return false;
    if (ClassWord(action) == CollapseActionClassWord &&
        int32_t(intptr_t(DoMethod(action, Kt_GetActionQualifier))) != 2)
        return true;
    return (DoMethod(action, Kt_GetActionFlags) & ActionFlagBarrier) != 0;
}

KtWord UndoData(KtObject* action)
{
    const KtWord size = DoMethod(action, Kt_GetActionSize);
    const KtWord base = DoMethod(action, Kt_GetActionBaseSize);
    return size > base ? size - base : 0;
}

uint32_t UndoFactor()
{
    ImageLibBase* base = GetImageLibBase();
    return base ? base->maxUndoRedoSize.load() : 3;
}

void ApplyBudget(ImageInstance* image, KtObject* history)
{
    const uint64_t product = uint64_t(UndoFactor()) * uint64_t(std::max(image->width, 0)) *
                             uint64_t(std::max(image->height, 0)) * uint64_t(std::max(image->depth, 0));
    const uint64_t budget = product / 8;
    image->undoBudget = budget;
    if (product <= 7)
        return;
    uint64_t sum = 0;
    KtObject* newest = KtWordObject(DoMethod(history, Kt_GetFirstGroupObject));
    for (KtObject* action = newest; action; action = KtWordObject(DoMethod(history, Kt_GetNextGroupObject, action))) {
        sum += UndoData(action);
        // The snapshot of a canvas step is all that can undo it and may well
        // outweigh the smaller picture it left: the newest keeps it.
        const uint32_t word = ClassWord(action);
        if (sum > budget && !(action == newest && (word == CropActionClassWord || word == TransformActionClassWord)))
            DoMethod(action, Kt_FreeUndoData);
    }
}

// The actions a replay of the layer re-does: those painted on it (or, for
// an alpha layer, on its paint mask) and the brush settings steps.
bool BelongsToReplay(KtObject* action, ImageInstance* layer)
{
    if (ClassWord(action) == MediaSettingsActionClassWord)
        return true;
    auto* owner = KtWordPointer<ImageInstance>(DoMethod(action, Kt_GetActionLayer));
    if (!owner)
        return false;
    return owner == layer || owner == layer->currentLayer || owner == layer->alphaChild ||
           owner->parent == layer;
}

// A layer's colours and its count of settings waiting to be committed.
struct HeldColours {
    ImageInstance* layer;
    uint8_t colour[3], pending[3];
    int32_t uncommitted;
};

// The colours of the layer and of the layers in it, as they are before a
// replay re-does their colour steps.
std::vector<HeldColours> HoldColours(ImageInstance* layer)
{
    std::vector<HeldColours> held;
    auto hold = [&](ImageInstance* l) {
        HeldColours h{l, {}, {}, l->uncommitted.load()};
        std::memcpy(h.colour, l->colour, 3);
        std::memcpy(h.pending, l->pendingColour, 3);
        held.push_back(h);
    };
    hold(layer);
    for (ImageInstance* inner = GetFirstLayer(layer); inner; inner = GetNextObject(inner))
        hold(inner);
    return held;
}

void RestoreColours(const std::vector<HeldColours>& held)
{
    for (const HeldColours& h : held) {
        StoreLayerColours(h.layer, h.pending, h.colour);
        h.layer->uncommitted.store(h.uncommitted);
    }
}

void ClearCoverage(ImageInstance* image)
{
    if (!image || image->bufferState.load() != ImageBuffersBuilt)
        return;
    const size_t stride = PlaneStride(image->width, 8);
    for (PlaneRows plane : {image->workGrey, image->workR, image->workG, image->workB})
        if (plane)
            for (int32_t y = 0; y < image->height; y++)
                std::memset(plane[y], 0, stride);
    ClearRowExtents(image);
}

} // namespace

uint64_t UndoBudget(uint32_t factor, int64_t width, int64_t height, int64_t depth)
{
    if (width <= 0 || height <= 0 || depth <= 0)
        return 0;
    return uint64_t(factor) * uint64_t(width) * uint64_t(height) * uint64_t(depth) / 8;
}

KtObject* GetImageHistory(ImageInstance* image)
{
    ImageInstance* document = DocumentOf(image);
    return document ? EnsureList(document->history) : nullptr;
}

KtObject* GetImageRedoList(ImageInstance* image)
{
    ImageInstance* document = DocumentOf(image);
    return document ? EnsureList(document->redo) : nullptr;
}

int AttachActionToImage(ImageInstance* layer, KtObject* action)
{
    if (!layer)
        return 0;
    ImageInstance* document = DocumentOf(layer);
    const bool pending = layer->uncommitted.load() != 0 ||
                         (layer->kind == ImageKindAlphaLayer && layer->currentLayer &&
                          layer->currentLayer->uncommitted.load() != 0);
    if (pending && document) {
        ImageInstance* current = document->currentLayer;
        ImageLibBase* base = GetImageLibBase();
        const bool onlyLayer = current && !GetNextObject(current) && !GetPrevObject(current);
        if (document->directPaint.load() != 0)
            DoMethod(ImageObject(document), Kt_FixLayer, 0);
        else if (base && base->autoRedo.load())
            RenderLayerParent(current);
        else if (current && (current->kind == ImageKindAlphaLayer || onlyLayer))
            DoMethod(ImageObject(document), Kt_FixLayer, 0);
        else
            RenderLayerParent(current);
    }
    DoMethod(action, Kt_SetActionLayer, layer);
    return AddImageAction(document, action);
}

int AddImageAction(ImageInstance* image, KtObject* action)
{
    if (!action || !LockImage(image, ImageLockRead))
        return 0;
    KtObject* history = GetImageHistory(image);
    if (!history) {
        UnlockImage(image, ImageLockRead);
        return 0;
    }
    if (ImageInstance* current = image->currentLayer) {
        if (!DoMethod(action, Kt_GetActionLayer))
            DoMethod(action, Kt_SetActionLayer, current);
        ImageInstance* target = image->paintTarget ? image->paintTarget : current;
        if (!IsSettingsClass(action)) {
            for (ImageInstance* layer : {current, target}) {
                if (KtObject* selected = layer->selectedAction) {
                    DoMethod(selected, Kt_Deselect);
                    DoMethod(selected, Kt_HideAction);
                }
                if (target == current)
                    break;
            }
        }
    }
    DoMethod(action, Kt_SetActionImage, image);
    DoMethod(action, Kt_CalcActionBounds);
    DoMethod(history, Kt_AddHead, action);
    if (UndoData(action) > 0)
        ApplyBudget(image, history);
    UnlockImage(image, ImageLockRead);
    return 1;
}

void DropImageAction(ImageInstance* image, KtObject* action)
{
    if (!action)
        return;
    if (KtObject* history = GetImageHistory(image))
        DoMethod(history, Kt_RemoveMember, action);
    DisposeObject(action);
}

void ChargeImageUndoBudget(ImageInstance* image)
{
    ImageInstance* document = DocumentOf(image);
    if (!document || !LockImage(document, ImageLockRead))
        return;
    if (KtObject* history = document->history)
        ApplyBudget(document, history);
    UnlockImage(document, ImageLockRead);
}

KtWord ReplayImageRect(ImageInstance* layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!layer)
        return 0;
    ImageInstance* document = DocumentOf(layer);
    // The layer is cleared and painted again under its document's lock held
    // exclusively: whatever reads a layer's planes under that lock (a view of
    // the layer, a walk) never sees them half rebuilt. The lock comes before
    // the replay's own semaphore. Views of the layer itself (its icon) draw
    // into other windows, which a thread holding an image exclusively must
    // not wait for: they wait for the layer to be whole, and are told once.
    const bool held = LockImage(document, ImageLockWrite);
    ReplayGuard guard;
    ImageInstance* parent = layer->parent;
    ImageInstance* inner = layer->kind == ImageKindAlphaLayer && layer->currentLayer ? layer->currentLayer : nullptr;
    for (ImageInstance* shown : {layer, inner})
        if (shown)
            shown->viewRefresh.fetch_sub(1);
    if (parent) {
        parent->viewRefresh.fetch_sub(1);
        parent->notifySuspend.fetch_add(1);
    }
    if (parent && parent->directPaint.load() != 0) {
        // In the parent's coordinates, clamped before it narrows back to 32 bits.
        auto px = [&](int32_t v) {
            return int32_t(std::clamp<int64_t>(int64_t(v) + layer->layerRect.x, -1, parent->width));
        };
        auto py = [&](int32_t v) {
            return int32_t(std::clamp<int64_t>(int64_t(v) + layer->layerRect.y, -1, parent->height));
        };
        RestoreFromCommitted(parent, px(x1), py(y1), px(x2), py(y2), px(x1), py(y1));
        parent->directPaint.store(0);
    } else {
        ClearCoverage(layer->kind == ImageKindAlphaLayer && layer->currentLayer ? layer->currentLayer : layer);
    }

    KtObject* history = document ? document->history : nullptr;
    std::vector<KtObject*> entries;   // newest first
    if (history)
        for (KtObject* a = KtWordObject(DoMethod(history, Kt_GetFirstGroupObject)); a;
             a = KtWordObject(DoMethod(history, Kt_GetNextGroupObject, a)))
            entries.push_back(a);
    size_t start = entries.size();   // index of the oldest entry to re-do, plus one
    for (size_t i = 0; i < entries.size(); i++)
        if (IsBarrier(entries[i])) {
            start = i;
            break;
        }
    // The brush settings in force where the replay starts: the newest
    // settings step at or before that point, else the newest of all.
    KtObject* settings = nullptr;
    for (size_t i = start; i < entries.size() && !settings; i++)
        if (ClassWord(entries[i]) == MediaSettingsActionClassWord)
            settings = entries[i];
    for (size_t i = 0; i < entries.size() && !settings; i++)
        if (ClassWord(entries[i]) == MediaSettingsActionClassWord)
            settings = entries[i];
    if (settings)
        DoMethod(settings, Kt_DoAction);
    if (start < entries.size() && !(parent && parent->directPaint.load() != 0)) {
        ImageInstance* target = layer->kind == ImageKindAlphaLayer && layer->currentLayer ? layer->currentLayer : layer;
        auto* kept = KtWordPointer<ImageInstance>(DoMethod(entries[start], Kt_GetActionKeptCoverage, target));
        if (kept && kept->width == target->width && kept->height == target->height && kept->depth == target->depth) {
            BlitImage(target, 0, 0, kept, 0, 0, kept->width, kept->height, 255);
            FillRowExtents(target);
        }
    }
    // A replay rebuilds what the layer painted; its colour steps are re-done
    // on the way, but the colours it ends with are the ones it had, so the
    // replayed layer shows as before and waits for nothing new.
    const std::vector<HeldColours> colours = HoldColours(layer);
    for (size_t i = start; i-- > 0;) {
        KtObject* action = entries[i];
        if (IsFixStep(action) || !BelongsToReplay(action, layer))
            continue;
        DoMethod(action, Kt_DoAction);
    }
    RestoreColours(colours);
    if (held)
        UnlockImage(document, ImageLockWrite);
    // The parent is still quiet: only the layer's own views hear of it.
    for (ImageInstance* shown : {layer, inner}) {
        if (!shown)
            continue;
        shown->viewRefresh.fetch_add(1);
        if (shown->width > 0 && shown->height > 0)
            FireImageChanged(shown, ImageChangedRect, std::clamp(x1, 0, shown->width - 1),
                             std::clamp(y1, 0, shown->height - 1), std::clamp(x2, 0, shown->width - 1),
                             std::clamp(y2, 0, shown->height - 1));
    }

    if (parent) {
        parent->notifySuspend.fetch_sub(1);
        parent->viewRefresh.fetch_add(1);
    }
    // The compositor leaves rows that no layer paints as they are: where the
    // replayed layer painted before and paints no more, the committed
    // picture must show again.
    if (parent && parent->kind == ImageKindDocument && parent->width > 0 && parent->height > 0 &&
        parent->directPaint.load() == 0) {
        const int64_t dx = layer->layerRect.x, dy = layer->layerRect.y;
        auto cx = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v + dx, 0, parent->width - 1)); };
        auto cy = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v + dy, 0, parent->height - 1)); };
        if (int64_t(x2) + dx >= 0 && int64_t(y2) + dy >= 0 && int64_t(x1) + dx < parent->width &&
            int64_t(y1) + dy < parent->height)
            RestoreFromCommitted(parent, cx(x1), cy(y1), cx(x2), cy(y2), cx(x1), cy(y1));
    }
    RenderLayerRect(layer, x1, y1, x2, y2);
    if (parent && parent->width > 0 && parent->height > 0) {
        const int64_t dx = layer->layerRect.x, dy = layer->layerRect.y;
        auto cx = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v + dx, 0, parent->width - 1)); };
        auto cy = [&](int64_t v) { return int32_t(std::clamp<int64_t>(v + dy, 0, parent->height - 1)); };
        if (parent->notifySuspend.load() == 0)
            FireImageChanged(parent, ImageChangedRect, cx(x1), cy(y1), cx(x2), cy(y2));
    }
    return 1;
}

KtWord ReplayImage(ImageInstance* layer)
{
    if (!layer)
        return 0;
    return ReplayImageRect(layer, 0, 0, layer->width - 1, layer->height - 1);
}

KtWord ReplayActionArea(KtObject* action)
{
    auto* layer = KtWordPointer<ImageInstance>(DoMethod(action, Kt_GetActionLayer));
    const auto* bounds = KtWordPointer<const int32_t>(DoMethod(action, Kt_GetActionBounds));
    if (!layer || !bounds)
        return 0;
    auto end = [](int32_t start, int32_t size) {
        return int32_t(std::clamp<int64_t>(int64_t(start) + size - 1, INT32_MIN, INT32_MAX));
    };
    return ReplayImageRect(layer, bounds[0], bounds[1], end(bounds[0], bounds[2]), end(bounds[1], bounds[3]));
}

namespace {

// Without a path the user is asked with the file requester, which starts at
// and keeps the given drawer and file of the application record. False when
// the user cancelled or the joined path does not fit.
bool HistoryPath(const char* path, uint32_t title, bool saving, char (&chosen)[HistoryPathSize])
{
    if (path && *path) {
        if (std::strlen(path) >= sizeof chosen)
            return false;
        std::strcpy(chosen, path);
        return true;
    }
    ImageLibBase* base = GetImageLibBase();
    if (!base)
        return false;
    char* drawer = saving ? base->saveDrawer : base->loadDrawer;
    char* file = saving ? base->saveFile : base->loadFile;
    if (!RequestFile(CatalogueString(title), drawer, file, 0, 0, nullptr) || !*file)
        return false;
    std::snprintf(chosen, sizeof chosen, "%s", drawer);
    return AddPart(chosen, file, sizeof chosen) != 0;
}

} // namespace

int SaveImageHistory(ImageInstance* document, const char* path)
{
    ImageInstance* owner = DocumentOf(document);
    if (!owner || !owner->history)
        return 0;
    char chosen[HistoryPathSize];
    if (!HistoryPath(path, catalogue::kSaveHistoryTitle, true, chosen))
        return 0;
    return SaveObjectText(owner->history, chosen) ? 1 : 0;
}

int LoadImageHistory(ImageInstance* document, const char* path)
{
    ImageInstance* owner = DocumentOf(document);
    if (!owner)
        return 0;
    char chosen[HistoryPathSize];
    if (!HistoryPath(path, catalogue::kLoadHistoryTitle, false, chosen))
        return 0;
    path = chosen;
    KtObject* loaded = LoadObjectText(path);
    if (!loaded)
        return 0;
    std::vector<KtObject*> actions;   // newest first, as written
    for (KtObject* a = KtWordObject(DoMethod(loaded, Kt_GetFirstGroupObject)); a;
         a = KtWordObject(DoMethod(loaded, Kt_GetNextGroupObject, a)))
        actions.push_back(a);
    if (actions.empty()) {
        DisposeObject(loaded);
        return 0;
    }
    for (KtObject* a : actions)
        DoMethod(loaded, Kt_RemoveMember, a);
    DisposeObject(loaded);
    if (owner->history) {
        DisposeObject(owner->history);
        owner->history = nullptr;
    }
    for (size_t i = actions.size(); i-- > 0;) {
        if (!AddImageAction(owner, actions[i])) {
            DisposeObject(actions[i]);
            continue;
        }
        DoMethod(actions[i], Kt_DoAction);
    }
    return 1;
}
