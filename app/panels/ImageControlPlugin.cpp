/*
 * Builds a panel of pop-ups that issue commands for the active document, its current layer and
 * that layer's source image, and that let the user choose each of the three. The constructor
 * assembles the widgets, hooks the hub's notifications and then calls two of those hooks itself to
 * show the present state. Afterwards the hub's hooks carry changes into the panel, and the
 * pop-ups' hooks carry the user's choices out to the images. Some hooks run with image locks
 * already held, so what threads share here sits in atomics or behind the panel's own mutex. A list
 * on show belongs to the panel from its opening until the closing hook disposes it.
 */
#include "app/panels/ImageControlPlugin.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "app/panels/MainMenuPlugin.h"
#include "app/panels/RootPlugin.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageIcon.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/ImagePopUp.h"
#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/VectorImage.h"

namespace {

KtClass imageControlPluginClass;

// Numbers of catalogue texts, passed to CatalogueString. They are tied to the catalogue, so they
// cannot be renumbered or reordered freely here.
enum : uint32_t {
    kImageText = 0,
    kLayerText = 1,
    kPaintLayerText = 2,
    kSourceText = 5,
    kNoneText = 77,
    kShowViewText = 198,
    kHideViewText = 199,
    kNewText = 175,
    kOpenText = 177,
    kSaveText = 178,
    kDeleteLayerText = 121,
    kCloseText = 185,
    kPanelTitle = 174,
};

constexpr int32_t kArrowWidth = 12;
constexpr int32_t kArrowHeight = 10;
constexpr int32_t kSeparatorHeight = 4;
// How far up from the object released on an entry of a list is looked for.
constexpr int kEntryDepth = 8;

struct ImageControlPluginInstance {
    KtObject header;
    std::mutex lock;   // the enable and disable steps
    KtObject* documentPopUp;
    KtObject* imagePopUp;
    KtObject* layerPopUp;
    KtObject* sourcePopUp;
    KtObject* layerIconPopUp;
    KtObject* sourceIconPopUp;
    KtObject* layerIcon;
    KtObject* sourceIcon;
    NotifyRecord* activeHook;
    NotifyRecord* layerHook;
    NotifyRecord* sourceHook;
    // Kept only to be compared with the layer a notification names; it is not followed from here,
    // so it may outlast the layer.
    std::atomic<ImageInstance*> shownLayer;   // the layer the layer icon shows
    // The lists on show, from opening to closing.
    std::atomic<KtObject*> layerList;
    std::atomic<KtObject*> sourceList;
    std::atomic<int> viewLabel;   // the catalogue text item 29 shows, 0 before the first
    // Both flags hold the last state applied, so repeated notifications do not switch and redraw
    // the pop-ups again.
    bool commandsDisabled;
    bool layerCommandsDisabled;
};

ImageControlPluginInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<ImageControlPluginInstance*>(obj);
}

// Passes ownership of the member to the group, or disposes it when the group refuses. A NULL
// member is skipped, so an entry that could not be made is merely absent from the menu.
void Add(KtObject* group, KtObject* member)
{
    if (member && !DoMethod(group, Kt_AddTail, member))
        DisposeObject(member);
}

// The command number is stored as the entry's user data, which is also what FindImageControlItem
// searches by.
void AddEntry(KtObject* popUp, uint32_t text, uint32_t command)
{
    Add(popUp, NewObject("MenuItem", Kt_SetMenuItemText, CatalogueString(text), Kt_SetUserData, KtWord(command),
                         TAG_DONE));
}

// A command pop-up: a down arrow and a title on its button; its entries are
// added to it afterwards.
KtObject* CommandPopUp(uint32_t title, uint32_t target)
{
    KtObject* popUp = NewObject("PopUp", Kt_SetPopUpPos, KtPopUpBelowButton, Kt_SetLayoutMode, KtLayoutHorizontal,
                                Kt_SetFrameStyle, 1, TAG_DONE);
    if (!popUp)
        return nullptr;
    Add(popUp, NewObject("VectorImage", Kt_SetGlyph, Kt_GlyphDown, Kt_SetFixedWidth, kArrowWidth, Kt_SetFixedHeight,
                         kArrowHeight, TAG_DONE));
    Add(popUp, NewObject("Text", Kt_SetLabel, CatalogueString(title), TAG_DONE));
    // The arrow and title go in before this call and the entries after it. The layout and frame
    // set next are for the list that pops up: vertical, where the button is horizontal.
    DoMethod(popUp, Kt_SetPopObject, 1);
    DoMethod(popUp, Kt_SetLayoutMode, KtLayoutVertical);
    DoMethod(popUp, Kt_SetFrameStyle, 1);
    // The target is the hook's user word, by which the one shared hook can tell the three command
    // pop-ups apart.
    AddNotifyHook(popUp, Kt_PopUpChosen, Kt_EveryTime, MenuCommandHook, target);
    return popUp;
}

void Switch(KtObject* popUp, bool enabled)
{
    DoMethod(popUp, enabled ? Kt_EnableObject : Kt_DisableObject);
    DoMethod(popUp, Kt_DrawObject);
}

void SetCommands(ImageControlPluginInstance* p, bool enabled)
{
    // The flag and the widgets change under one lock. Otherwise two threads with opposite states
    // could leave the flag saying one thing and the pop-up showing the other.
    std::lock_guard hold(p->lock);
    // The flag is the negated state: with `enabled` true and the flag false both sides are false,
    // so the pop-up is already as wanted.
    if (p->commandsDisabled == !enabled)
        return;
    p->commandsDisabled = !enabled;
    Switch(p->documentPopUp, enabled);
}

void SetLayerCommands(ImageControlPluginInstance* p, bool enabled)
{
    std::lock_guard hold(p->lock);
    if (p->layerCommandsDisabled == !enabled)
        return;
    p->layerCommandsDisabled = !enabled;
    // The icon pop-ups are not switched; without a current layer their hooks simply offer no list.
    for (KtObject* popUp : {p->layerPopUp, p->sourcePopUp})
        Switch(popUp, enabled);
}

// The Show/Hide View entries of the panel and of the bar say what the
// current layer's visibility suggests.
void SetViewLabels(ImageControlPluginInstance* p, bool visible)
{
    const int number = visible ? kHideViewText : kShowViewText;
    // Records the new text and tests the old one in a single atomic step. With 199 on show,
    // another visible layer stops here; the initial 0 equals neither number, so the first call
    // goes on to set the labels.
    if (p->viewLabel.exchange(number) == number)
        return;
    const char* text = CatalogueString(uint32_t(number));
    // Either entry may be missing, as when the search is given no pop-up or finds no such command,
    // so each is tested before its text is set.
    for (KtObject* item : {FindImageControlItem(p->documentPopUp, MenuShowHideView), FindMainMenuItem(MenuShowHideView)})
        if (item)
            DoMethod(item, Kt_SetMenuItemText, text);
}

// The hub tells of the current layer (NULL: no active document or none
// of its layers current), at times with the image-list semaphore or the
// document's lock held: only the layer given is read.
void CurrentLayerHook(KtWord panel, KtObject*, uint32_t, const KtWord* args)
{
    ImageControlPluginInstance* p = Instance(KtWordObject(panel));
    ImageInstance* layer = args ? KtWordPointer<ImageInstance>(args[0]) : nullptr;
    // Stored before the source is read: if the layer is given a source in between, SourceImageHook
    // already recognises the layer and updates the icon.
    p->shownLayer.store(layer);
    DoMethod(p->layerIcon, Kt_SetIconImage, layer);
    // The source is set on the document's image thread under its lock.
    ImageInstance* source = nullptr;
    // When there is no document or it cannot be locked, `source` stays NULL and the icon is
    // cleared rather than left with the previous layer's source.
    ImageInstance* document = LayerDocument(layer);
    if (document && LockImage(document, ImageLockRead)) {
        source = layer->sourceImage;
        UnlockImage(document, ImageLockRead);
    }
    DoMethod(p->sourceIcon, Kt_SetIconImage, source);
    // Without a layer there is no visibility to read, so the Show/Hide View text stays as it was
    // and only the commands are switched off.
    if (!layer) {
        SetLayerCommands(p, false);
        return;
    }
    SetViewLabels(p, layer->visible.load() != 0);
    SetLayerCommands(p, true);
}

// A layer was given a source image; the icon follows when it is the
// current layer's.
void SourceImageHook(KtWord panel, KtObject*, uint32_t, const KtWord* args)
{
    ImageControlPluginInstance* p = Instance(KtWordObject(panel));
    // The layer is compared by address, and the new source comes from args[1] and not from the
    // layer, so no document lock is needed.
    if (args && p->shownLayer.load() == KtWordPointer<ImageInstance>(args[0]))
        DoMethod(p->sourceIcon, Kt_SetIconImage, KtWordPointer<ImageInstance>(args[1]));
}

// The same ownership rule as Add, used for the parts of a list on show.
void AddOrDispose(KtObject* group, KtObject* member)
{
    if (member && !DoMethod(group, Kt_AddTail, member))
        DisposeObject(member);
}

KtObject* NewList()
{
    return NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetFrameStyle, KtFrameRaised, TAG_DONE);
}

// An entry of a list: an icon of the image in a container (a Button, or a
// plain Group for the one already chosen), both carrying the user word.
KtObject* IconEntry(const char* container, ImageInstance* image, KtWord userWord)
{
    KtObject* entry = NewObject(container, Kt_SetUserData, userWord, TAG_DONE);
    KtObject* icon = entry ? NewObject("ImageIcon", Kt_SetUserData, userWord, TAG_DONE) : nullptr;
    // The icon is not yet a member of the entry on this path, so each has to be disposed
    // separately.
    if (!icon || !DoMethod(entry, Kt_AddTail, icon)) {
        DisposeObject(icon);
        DisposeObject(entry);
        return nullptr;
    }
    DoMethod(icon, Kt_SetIconImage, image);
    return entry;
}

// The entry of the list the object released on belongs to: the list's
// member on its way up; NULL outside the list.
KtObject* EntryOf(KtObject* list, KtObject* item)
{
    // A release on an icon inside a Button takes two rounds: the icon's parent is the Button, not
    // the list, so the walk moves up; the Button's parent is the list, so the Button is the entry.
    // The depth limit ends the walk after eight objects.
    for (int depth = 0; item && list && depth < kEntryDepth; depth++, item = GetParentObject(item))
        if (GetParentObject(item) == list)
            return item;
    return nullptr;
}

// Looks for `layer` by address without reading through it, so a pointer to a deleted layer may be
// passed. The document must be locked, as its chain of layers is walked.
bool IsLayerOf(ImageInstance* document, ImageInstance* layer)
{
    for (ImageInstance* at = GetFirstLayer(document); at; at = GetNextObject(at))
        if (at == layer)
            return true;
    return false;
}

// The layer icon's pop-up: opened, it lists the active document's layers
// (the current one not a button); the one chosen becomes current.
void LayerIconsHook(KtWord panel, KtObject*, uint32_t attribute, const KtWord* value)
{
    ImageControlPluginInstance* p = Instance(KtWordObject(panel));
    // Closing is dealt with before any lock is sought, so the list is disposed even if no document
    // is active by then. The field is cleared first, which keeps ImageControlListOnShow from
    // returning a list that is already gone.
    if (attribute == Kt_PopUpClosed) {
        p->layerList.store(nullptr);
        DisposeObject(KtWordObject(value[0]));
        return;
    }
    // The document comes back locked, which keeps its layers and current layer steady until the
    // unlock at the end. When NULL comes back there is nothing to unlock.
    ImageInstance* document = LockActiveImage(ImageLockRead);
    if (!document)
        return;
    if (attribute == Kt_PopUpOpening) {
        // On opening, value[0] points to the place where the hook leaves its list. It stays
        // untouched when the document has no current layer or the list could not be made.
        auto** slot = KtWordPointer<KtObject*>(value[0]);
        KtObject* list = slot && document->currentLayer ? NewList() : nullptr;
        if (list) {
            for (ImageInstance* layer = GetFirstLayer(document); layer; layer = GetNextObject(layer))
                AddOrDispose(list, IconEntry(layer == document->currentLayer ? "Group" : "Button", layer,
                                             ToKtWord(layer)));
            *slot = list;
            p->layerList.store(list);
        }
    } else if (attribute == Kt_PopUpChosen) {
        // The entry's user word is a layer pointer from when the list was built, so it must be
        // checked against the document's present layers before use. The change is then posted to
        // the document and not made here, where the read lock is held.
        KtObject* entry = EntryOf(p->layerList.load(), KtWordObject(value[0]));
        auto* layer = entry ? KtWordPointer<ImageInstance>(DoMethod(entry, Kt_GetUserData)) : nullptr;
        // A layer deleted while the list was up chooses nothing.
        if (layer && layer != document->currentLayer && IsLayerOf(document, layer))
            PushObjectMessage(ImageObject(document), Kt_SetCurrentLayer, layer, 0);
    }
    UnlockImage(document, ImageLockRead);
}

// The source icon's pop-up: opened, it offers "None" when the current
// layer has a source image and every other open document; the one chosen
// becomes the current layer's source image.
void SourceImagesHook(KtWord panel, KtObject*, uint32_t attribute, const KtWord* value)
{
    ImageControlPluginInstance* p = Instance(KtWordObject(panel));
    if (attribute == Kt_PopUpClosed) {
        p->sourceList.store(nullptr);
        DisposeObject(KtWordObject(value[0]));
        return;
    }
    // The list of documents is read as well: its semaphore comes before
    // the document's lock, so it is taken first and held throughout.
    ImageLibBase* base = GetImageLibBase();
    if (!base)
        return;
    ObtainSemaphore(&base->imageListSemaphore);
    ImageInstance* document = base->activeImage;
    // The semaphore is already held here, so this early exit has to release it as well.
    if (!document || !LockImage(document, ImageLockRead)) {
        ReleaseSemaphore(&base->imageListSemaphore);
        return;
    }
    // May be NULL: opening then offers nothing, and a choice is ignored.
    ImageInstance* layer = document->currentLayer;
    if (attribute == Kt_PopUpOpening) {
        auto** slot = KtWordPointer<KtObject*>(value[0]);
        KtObject* list = slot && layer ? NewList() : nullptr;
        int entries = 0;
        if (list && layer->sourceImage) {
            // Static because the Text is given this buffer as its label and outlives the hook. Its
            // size cuts a long catalogue text to 63 bytes plus the terminator.
            static char none[64];
            std::snprintf(none, sizeof none, "\n  %s  \n", CatalogueString(kNoneText));
            // User word 0 stands for "None": when this button is chosen it is read back as a NULL
            // source.
            KtObject* button = NewObject("Button", Kt_SetUserData, 0, Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
            if (button) {
                AddOrDispose(button, NewObject("Space", TAG_DONE));
                AddOrDispose(button, NewObject("Text", Kt_SetLabel, none, TAG_DONE));
                AddOrDispose(button, NewObject("Space", TAG_DONE));
            }
            // An entry counts only once the list has taken it; a refused one still belongs to this
            // hook and is disposed.
            if (button && DoMethod(list, Kt_AddTail, button))
                entries++;
            else
                DisposeObject(button);
        }
        if (list) {
            for (ImageInstance* open = GetFirstImage(base); open; open = GetNextImage(open)) {
                // The present source is left out too, since choosing it would change nothing.
                if (open == layer->sourceImage || open == document)
                    continue;
                KtObject* entry = IconEntry("Button", open, ToKtWord(open));
                if (entry && DoMethod(list, Kt_AddTail, entry))
                    entries++;
                else
                    DisposeObject(entry);
            }
        }
        // A list without entries is not shown. With a single document open and no source image,
        // the loop skips that document, `entries` stays 0 and the list is disposed.
        if (list && entries)
            {
            *slot = list;
            p->sourceList.store(list);
        }
        else
            DisposeObject(list);
    } else if (attribute == Kt_PopUpChosen && layer) {
        // A release outside the list gives no entry, and so a NULL source just as "None" does.
        // That is why `entry` is tested again before anything is posted.
        KtObject* entry = EntryOf(p->sourceList.load(), KtWordObject(value[0]));
        auto* source = entry ? KtWordPointer<ImageInstance>(DoMethod(entry, Kt_GetUserData)) : nullptr;
        // "None" needs no lookup and starts as true. Any other source must still be among the open
        // images; it is compared by address only, since it may have been closed.
        bool open = source == nullptr;
        for (ImageInstance* listed = source ? GetFirstImage(base) : nullptr; listed && !open;
             listed = GetNextImage(listed))
            open = listed == source;
        // A document closed while the list was up chooses nothing.
        if (entry && open && source != layer->sourceImage)
            PushObjectMessage(ImageObject(layer), Kt_SetLayerSourceImage, source, 0);
    }
    // Released in the reverse of the order in which they were taken.
    UnlockImage(document, ImageLockRead);
    ReleaseSemaphore(&base->imageListSemaphore);
}

// Fired with the image-list semaphore held: only what it is given is read.
void ActiveImageHook(KtWord panel, KtObject*, uint32_t, const KtWord* args)
{
    ImageControlPluginInstance* p = Instance(KtWordObject(panel));
    ImageInstance* document = args ? KtWordPointer<ImageInstance>(args[0]) : nullptr;
    DoMethod(p->imagePopUp, Kt_SetPopUpImage, document);
    SetCommands(p, document != nullptr);
    // Only the switching off happens here. A new document does not enable the layer commands by
    // itself; CurrentLayerHook does that once a layer is current.
    if (!document)
        SetLayerCommands(p, false);
}

// An icon pop-up: the icon between gaps on its button; what it lists is
// built by the hook when it opens.
KtObject* IconPopUp(KtObject** icon, NotifyHook hook, KtObject* panel)
{
    KtObject* popUp = NewObject("PopUp", Kt_SetPopUpPos, KtPopUpRightOfButton, Kt_SetLayoutMode,
                                KtLayoutHorizontal, Kt_SetFrameStyle, 1, TAG_DONE);
    *icon = popUp ? NewObject("ImageIcon", TAG_DONE) : nullptr;
    // Whenever this function returns NULL, `*icon` is NULL too and nothing it made is left over.
    if (!*icon) {
        DisposeObject(popUp);
        return nullptr;
    }
    Add(popUp, NewObject("Space", TAG_DONE));
    // Not done through Add, because here a refusal must fail the whole pop-up: the hub's hooks use
    // the icon without testing it. The gaps on either side may be missing without harm.
    if (!DoMethod(popUp, Kt_AddTail, *icon)) {
        DisposeObject(*icon);
        *icon = nullptr;
        DisposeObject(popUp);
        return nullptr;
    }
    Add(popUp, NewObject("Space", TAG_DONE));
    // One hook serves all three events and tells them apart by the attribute it is passed.
    for (uint32_t attribute : {Kt_PopUpOpening, Kt_PopUpChosen, Kt_PopUpClosed})
        AddNotifyHook(popUp, attribute, Kt_EveryTime, hook, ToKtWord(panel));
    return popUp;
}

// Choosing a document in the chooser makes it the active one.
void ChosenImageHook(KtWord, KtObject*, uint32_t, const KtWord* args)
{
    if (ImageInstance* document = args ? KtWordPointer<ImageInstance>(args[0]) : nullptr)
        DoMethod(ImageObject(document), Kt_ActivateImage);
}

KtObject* ConstructImageControlPlugin(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ImageControlPluginInstance* p = Instance(obj);
    // The mutex and the atomics are constructed in place, before any hook can use them. Only the
    // mutex needs destroying by hand later; the atomics have trivial destructors.
    new (&p->lock) std::mutex();
    new (&p->shownLayer) std::atomic<ImageInstance*>(nullptr);
    new (&p->viewLabel) std::atomic<int>(0);
    new (&p->layerList) std::atomic<KtObject*>(nullptr);
    new (&p->sourceList) std::atomic<KtObject*>(nullptr);
    ImageLibBase* base = GetImageLibBase();
    // The first panel makes sure the main menu bar exists.
    MainMenuBar();
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kPanelTitle), Kt_SetPluginTabIcon,
                           "Data/Images/Tabs/ImageControl256", TAG_DONE);
    KtObject* column = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE) : nullptr;
    // Each part is made only if the one before it succeeded, and is otherwise set to NULL, so
    // testing the last one is enough to know that all exist.
    p->documentPopUp = column ? CommandPopUp(kImageText, MenuTargetDocument) : nullptr;
    p->imagePopUp = p->documentPopUp ? NewObject("ImagePopUp", TAG_DONE) : nullptr;
    p->layerPopUp = p->imagePopUp ? CommandPopUp(kLayerText, MenuTargetLayer) : nullptr;
    p->layerIconPopUp = p->layerPopUp ? IconPopUp(&p->layerIcon, LayerIconsHook, obj) : nullptr;
    p->sourcePopUp = p->layerIconPopUp ? CommandPopUp(kSourceText, MenuTargetSourceImage) : nullptr;
    p->sourceIconPopUp = p->sourcePopUp ? IconPopUp(&p->sourceIcon, SourceImagesHook, obj) : nullptr;
    // Nothing has joined the column yet, so each part must be disposed individually.
    if (!p->sourceIconPopUp) {
        for (KtObject* part :
             {p->documentPopUp, p->imagePopUp, p->layerPopUp, p->layerIconPopUp, p->sourcePopUp, column})
            DisposeObject(part);
        DisposeObject(obj->super);
        p->lock.~mutex();
        FreeInstance(obj);
        return nullptr;
    }
    BuildImageMenu(p->documentPopUp);
    Add(p->documentPopUp, NewObject("Space", Kt_SetFixedHeight, kSeparatorHeight, TAG_DONE));
    AddEntry(p->documentPopUp, kCloseText, MenuClose);

    // The texts are shared between pop-ups but the commands are not: kOpenText carries
    // MenuLayerLoad here and MenuSourceOpen below.
    AddEntry(p->layerPopUp, kPaintLayerText, MenuLayerNew);
    AddEntry(p->layerPopUp, kOpenText, MenuLayerLoad);
    AddEntry(p->layerPopUp, kDeleteLayerText, MenuLayerDelete);

    AddEntry(p->sourcePopUp, kNewText, MenuSourceNew);
    AddEntry(p->sourcePopUp, kOpenText, MenuSourceOpen);
    AddEntry(p->sourcePopUp, kSaveText, MenuSourceSave);
    Add(p->sourcePopUp, NewObject("Space", Kt_SetFixedHeight, kSeparatorHeight, TAG_DONE));
    AddEntry(p->sourcePopUp, kCloseText, MenuSourceClose);

    DoMethod(p->imagePopUp, Kt_SetPopUpEnabled, 1);
    // The chooser gets the address of the library's own semaphore, the same one SourceImagesHook
    // holds while it walks the open images.
    if (base)
        DoMethod(p->imagePopUp, Kt_SetPopUpSemaphore, &base->imageListSemaphore);
    AddNotifyHook(p->imagePopUp, Kt_PopUpImageChosen, Kt_EveryTime, ChosenImageHook, 0);
    // From here on the column owns the pop-ups, and after the next step the base panel owns the
    // column, so the destructor disposes only `super`.
    for (KtObject* part :
         {p->documentPopUp, p->imagePopUp, p->layerPopUp, p->layerIconPopUp, p->sourcePopUp, p->sourceIconPopUp})
        Add(column, part);
    Add(obj->super, column);
    // The hub is hooked only once all the widgets exist, because its hooks use them without
    // testing for NULL.
    if (base) {
        base->imageControlPanel = obj;
        if (base->globalImage)
            p->activeHook =
                AddNotifyHook(base->globalImage, Kt_SetActiveImage, Kt_EveryTime, ActiveImageHook, ToKtWord(obj));
        if (base->globalImage) {
            p->layerHook =
                AddNotifyHook(base->globalImage, Kt_SetCurrentLayer, Kt_EveryTime, CurrentLayerHook, ToKtWord(obj));
            p->sourceHook = AddNotifyHook(base->globalImage, Kt_SetLayerSourceImage, Kt_EveryTime, SourceImageHook,
                                          ToKtWord(obj));
        }
    }
    // Notifications report later changes only, so the present state is fed in by calling the hooks
    // directly. The document stays locked across both calls, so the current layer read in between
    // still belongs to it.
    ImageInstance* active = base ? LockActiveImage(ImageLockRead) : nullptr;
    KtWord args[1] = {ToKtWord(active)};
    // The hook ignores the object and attribute, hence NULL and 0. With no active document this
    // call already switches off both sets of commands.
    ActiveImageHook(ToKtWord(obj), nullptr, 0, args);
    args[0] = ToKtWord(active ? active->currentLayer : nullptr);
    CurrentLayerHook(ToKtWord(obj), nullptr, 0, args);
    if (active)
        UnlockImage(active, ImageLockRead);
    return obj;
}

KtWord DisposeImageControlPlugin(KtObject* obj)
{
    ImageControlPluginInstance* p = Instance(obj);
    // The hooks go first, since they reach into the widgets disposed below. A record is NULL when
    // there was no hub to attach to.
    for (NotifyRecord* hook : {p->activeHook, p->layerHook, p->sourceHook})
        if (hook)
            RemoveNotify(hook);
    ImageLibBase* base = GetImageLibBase();
    // A panel built later replaces this entry. If A is built and then B, disposing A leaves B
    // registered.
    if (base && base->imageControlPanel == obj)
        base->imageControlPanel = nullptr;
    DisposeObject(obj->super);
    p->lock.~mutex();
    FreeInstance(obj);
    return 1;
}

KtWord DispatchImageControlPlugin(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    // Answered here with 1 and not passed on; every other method goes to the base panel.
    if (methodID == Kt_SaveContents)
        return 1;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

bool GetImageControlPluginParts(KtObject* panel, ImageControlPluginParts* parts)
{
    // The caller may hold any object of the panel's chain, so the search starts at the outermost
    // one and follows `super` until the class matches. On false `parts` is left unwritten.
    KtObject* obj = OutermostObject(panel);
    for (; obj && obj->cls != &imageControlPluginClass; obj = obj->super) {
    }
    if (!obj || !parts)
        return false;
    const ImageControlPluginInstance* p = Instance(obj);
    *parts = ImageControlPluginParts{p->documentPopUp, p->imagePopUp,    p->layerPopUp, p->sourcePopUp,
                                     p->layerIconPopUp, p->sourceIconPopUp, p->layerIcon,  p->sourceIcon};
    return true;
}

KtObject* ImageControlListOnShow(KtObject* panel)
{
    KtObject* obj = OutermostObject(panel);
    for (; obj && obj->cls != &imageControlPluginClass; obj = obj->super) {
    }
    if (!obj)
        return nullptr;
    ImageControlPluginInstance* p = Instance(obj);
    // The layer list is preferred if both are set. The pointer returned is good only until that
    // list closes, when its hook disposes it.
    if (KtObject* list = p->layerList.load())
        return list;
    return p->sourceList.load();
}

KtObject* FindImageControlItem(KtObject* popUp, uint32_t command)
{
    // The class is checked before the user data, so a Space between the entries is not taken for a
    // command. The first match wins, and a NULL pop-up gives NULL.
    for (KtObject* member = popUp ? KtWordObject(DoMethod(popUp, Kt_GetFirstGroupObject)) : nullptr; member;
         member = KtWordObject(DoMethod(popUp, Kt_GetNextGroupObject, member)))
        if (GetClassID(member) == MenuItemClassWord && DoMethod(member, Kt_GetUserData) == command)
            return member;
    return nullptr;
}

uint32_t InitImageControlPluginClass()
{
    return InitClass(&imageControlPluginClass,
                     {"ImageControlPlugin", "ImageControlPlugin 1.0", ImageControlPluginClassWord, "RootPlugin",
                      ConstructImageControlPlugin, DisposeImageControlPlugin, DispatchImageControlPlugin, nullptr,
                      sizeof(ImageControlPluginInstance), 0});
}

void FreeImageControlPluginClass()
{
    FreeClass(&imageControlPluginClass);
}
