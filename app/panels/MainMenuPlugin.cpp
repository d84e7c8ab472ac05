/*
 * Builds the File and Image menus and carries out their commands on the active document or a part
 * of it. Each menu item holds its command number as user data; MenuCommandHook reads it from the
 * chosen item and RunMenuCommand read-locks the active document and hands it to Execute, which has
 * to give that lock up. Commands that ask in a requester unlock first and check afterwards that
 * their document is still there. One bar is built on first request and kept in the image library
 * base, so a panel shows it but does not own it. A hook on the hub keeps the commands that need a
 * document disabled while none is active.
 */
#include "app/panels/MainMenuPlugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "app/LumivarPrefs.h"
#include "app/NewImage.h"
#include "app/WebSave.h"
#include "app/panels/RootPlugin.h"
#include "host/exec.h"
#include "image/CanvasCommands.h"
#include "image/HubMethods.h"
#include "image/ImageBuffers.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/ImageLock.h"
#include "image/ImageView.h"
#include "image/ScaleImage.h"
#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"

namespace {

KtClass mainMenuPluginClass;

// Numbers of the texts in the catalogue, handed to CatalogueString. They have to match the
// catalogue's own entries, so they have gaps and must not be renumbered.
enum : uint32_t {
    kImageText = 0,
    kNewText = 175,
    kOpenText = 177,
    kSaveText = 178,
    kRevertText = 179,
    kDuplicateText = 180,
    kNewViewText = 181,
    kPreferencesText = 184,
    kCloseText = 185,
    kAboutText = 186,
    kQuitText = 187,
    kShowViewText = 198,
    kHideViewText = 199,
    kInvertText = 204,
    kScaleMenuText = 205,
    kScaleText = 206,
    kHalfText = 207,
    kDoubleText = 208,
    kFillMenuText = 210,
    kBlackText = 211,
    kWhiteText = 212,
    kColourText = 213,
    kRotateMenuText = 236,
    kRotate270Text = 238,
    kRotate90Text = 239,
    kRotate180Text = 240,
    kRotateByText = 241,
    kCloseAllText = 249,
    kCloseAllQuestion = 250,
    kFitText = 274,
    kCanvasText = 325,
    kSaveAsText = 330,
    kSaveCopyText = 331,
    kImportText = 337,
    kScreenGrabText = 339,
    kFileText = 348,
    kRevertQuestion = 349,
    kWebSaveText = 353,
};

constexpr int32_t kSeparatorHeight = 4;
// Tells ScaleRequester that a layer is being scaled. Scale masks it out again before the flags are
// saved in the base or passed to ScaleImage.
constexpr uint32_t kLayerScaleFlag = 8;

// The bar and what its enabling changes; one bar for the whole run.
struct MenuBarRecord {
    std::mutex lock;           // the enable and disable steps
    // This and imageMenu are NULL while there is no bar; SetDocumentCommands takes a NULL
    // imageMenu as its sign to do nothing.
    KtObject* fileMenu = nullptr;
    KtObject* imageMenu = nullptr;
    // An entry is NULL when AddItem could not make the item, so each use has to test it.
    KtObject* documentItems[6] = {};   // Save, Save As, Save Copy, Web Save, Revert, Close
    // The state last applied to the items, which lets a repeated report of the same state return
    // without touching or redrawing the menus.
    bool documentCommandsDisabled = false;
    // Kept so that DisposeMainMenuBar can take the hook off the hub before the menus go.
    NotifyRecord* activeHook = nullptr;
};
MenuBarRecord menuBar;
// The bar's items by command, filled while the bar is built.
struct BarItem {
    // 0 marks an item that is itself a sub-menu; SubMenuOf relies on this, and the find functions
    // refuse to look for 0.
    uint32_t command;
    KtObject* item;
    KtObject* subMenu;   // the sub-menu it is in, or NULL
};
std::vector<BarItem> barItems;
// True only while MainMenuBar fills the menus. BuildImageMenu can fill other menus as well, and
// their items must not get into barItems.
bool buildingBar = false;

// The menu is one of the bar's sub-menu items when it was recorded as one.
KtObject* SubMenuOf(KtObject* menu)
{
    // The File and Image menus are not recorded themselves, so an item directly in one of them
    // gets NULL. The screen grab item is added to the import item, which was recorded with command
    // 0, and so gets that as its sub-menu.
    for (const BarItem& entry : barItems)
        if (entry.item == menu && entry.command == 0)
            return menu;
    return nullptr;
}

// Returns the new item, now held by the menu, or NULL. An item the menu does not accept is
// disposed of here, since nothing else would hold it.
KtObject* AddItem(KtObject* menu, uint32_t text, uint32_t command)
{
    KtObject* item = NewObject("MenuItem", Kt_SetMenuItemText, CatalogueString(text), Kt_SetUserData,
                               KtWord(command), TAG_DONE);
    if (item && !DoMethod(menu, Kt_AddTail, item)) {
        DisposeObject(item);
        return nullptr;
    }
    if (item && buildingBar)
        barItems.push_back(BarItem{command, item, barItems.empty() ? nullptr : SubMenuOf(menu)});
    return item;
}

// A sub-menu is an ordinary item with command 0, to which further items are added as to a menu.
// Choosing it runs nothing, because ChosenCommand reads 0 as no command.
KtObject* AddSubMenu(KtObject* menu, uint32_t text)
{
    return AddItem(menu, text, 0);
}

void AddSeparator(KtObject* menu)
{
    KtObject* space = NewObject("Space", Kt_SetFixedHeight, kSeparatorHeight, TAG_DONE);
    if (space && !DoMethod(menu, Kt_AddTail, space))
        DisposeObject(space);
}

// The item's user data, or that of the nearest container with some.
KtWord ChosenCommand(KtObject* item)
{
    // Looks at the object itself and at most three containers above it. User data of 0 counts as
    // none, so the search goes on upwards from a part that carries no command.
    for (int depth = 0; item && depth < 4; depth++, item = GetParentObject(item))
        if (const KtWord data = DoMethod(item, Kt_GetUserData))
            return data;
    return 0;
}

// Finds the image a command works on, or NULL when the document has no such part. It reads the
// document's and the layer's fields, so the document has to be locked by the caller.
ImageInstance* TargetOf(ImageInstance* document, uint32_t target)
{
    if (!document)
        return nullptr;
    ImageInstance* layer = document->currentLayer;
    switch (target) {
    case MenuTargetDocument:
        return document;
    case MenuTargetLayer:
        return layer;
    case MenuTargetAlphaImage:
        return layer ? layer->alphaImage : nullptr;
    case MenuTargetSourceImage:
        return layer ? layer->sourceImage : nullptr;
    default:
        return nullptr;
    }
}

// With the user's "are you sure" setting off this answers yes at once and no requester opens. The
// caller must hold no image lock, as the requester waits for the user.
bool Confirmed(uint32_t question)
{
    ImageLibBase* base = GetImageLibBase();
    return !base->areYouSure.load() || ShowRequester("Lumivar", CatalogueString(question), nullptr, base->screen);
}

// The active document again, read-locked, when it is still the one a
// requester was asked for; NULL (nothing locked) once it has gone.
ImageInstance* StillActive(ImageInstance* document)
{
    ImageInstance* now = LockActiveImage(ImageLockRead);
    // The document may be gone by now, so its pointer is only compared and not read.
    if (now && now != document) {
        UnlockImage(now, ImageLockRead);
        return nullptr;
    }
    return now;
}

// Only the address of the document's list node is worked out and compared, so this can be asked of
// a document that may already have been disposed of.
bool Listed(ImageInstance* document)
{
    ImageLibBase* base = GetImageLibBase();
    ObtainSemaphore(&base->imageListSemaphore);
    bool listed = false;
    // The last node of an Exec list is an end marker whose Succ is NULL, so the loop stops before
    // it. In an empty list Head is that marker and nothing is compared.
    for (ExecNode* node = base->documents.Head; node && node->Succ; node = node->Succ)
        listed |= node == &document->member;
    ReleaseSemaphore(&base->imageListSemaphore);
    return listed;
}

// Gives a layer of the document a source image, when the document is
// still open and still holds the layer. Making or opening the source
// makes that one the active document, so the layer's own document is
// asked for here, not the active one.
void GiveSourceImage(ImageInstance* document, ImageInstance* layer, ImageInstance* source)
{
    // The order matters: the document may be locked only once it is known to be listed, as locking
    // reads it.
    if (!Listed(document) || !LockImage(document, ImageLockRead))
        return;
    bool held = false;
    // The layer is looked for by pointer among the document's present layers, so one deleted in
    // the meantime is not touched.
    for (ImageInstance* each = GetFirstLayer(document); each && !held; each = GetNextObject(each))
        held = each == layer;
    UnlockImage(document, ImageLockRead);
    // The setter takes the document's lock itself.
    if (held)
        DoMethod(ImageObject(layer), Kt_SetLayerSourceImage, source);
}

// Takes over the caller's read lock and gives it up before asking. A document without a path has
// no file to go back to and is left as it is.
void Revert(ImageInstance* document)
{
    // The path is copied while the lock is held, because the document can change or go while the
    // question is open.
    char path[sizeof document->path];
    std::snprintf(path, sizeof path, "%s", document->path);
    UnlockImage(document, ImageLockRead);
    if (!path[0] || !Confirmed(kRevertQuestion))
        return;
    // The file is read first: the painted document stays when it cannot be.
    ImageLibBase* base = GetImageLibBase();
    if (!DoMethod(base->globalImage, Kt_OpenImageFile, path))
        return;
    // The lock is needed only for the check and is released before the document is disposed of.
    if (ImageInstance* old = StillActive(document)) {
        UnlockImage(old, ImageLockRead);
        DisposeObject(ImageObject(old));
    } else {
        // Another document became active meanwhile: the old one goes if it
        // is still listed.
        if (Listed(document))
            DisposeObject(ImageObject(document));
    }
}

// Disposes of the first listed document until the list is empty. The semaphore is held only around
// each look at the list, not while the question is open or a document is being disposed of.
void CloseAll()
{
    ImageLibBase* base = GetImageLibBase();
    ObtainSemaphore(&base->imageListSemaphore);
    const bool any = !IsListEmpty(&base->documents);
    ReleaseSemaphore(&base->imageListSemaphore);
    if (!any || !Confirmed(kCloseAllQuestion))
        return;
    for (;;) {
        ObtainSemaphore(&base->imageListSemaphore);
        ExecNode* head = IsListEmpty(&base->documents) ? nullptr : base->documents.Head;
        // The list links the member node inside each ImageInstance, so the node's offset is taken
        // off to get back to the image that contains it.
        ImageInstance* first = head ? reinterpret_cast<ImageInstance*>(reinterpret_cast<char*>(head) -
                                                                         offsetof(ImageInstance, member))
                                    : nullptr;
        ReleaseSemaphore(&base->imageListSemaphore);
        if (!first)
            return;
        DisposeObject(ImageObject(first));
        ObtainSemaphore(&base->imageListSemaphore);
        // After a disposal the old head is only compared, not read. The same node still at the
        // front means that the document stayed, and the next round would pick it again without
        // end.
        const bool stuck = !IsListEmpty(&base->documents) && base->documents.Head == head;
        ReleaseSemaphore(&base->imageListSemaphore);
        if (stuck)
            return;   // one that will not go ends the command rather than loop
    }
}

// The commands that ask in a requester run without a lock; they act only
// when their document is still the active one afterwards.
void Scale(ImageInstance* document, ImageInstance* target, bool layer)
{
    ImageLibBase* base = GetImageLibBase();
    int32_t width = target->width, height = target->height;
    uint32_t flags = base->scaleFlags | (layer ? kLayerScaleFlag : 0);
    UnlockImage(document, ImageLockRead);
    // Cancelling leaves before the flags are stored, so the saved scale settings change only when
    // the requester is confirmed.
    if (!ScaleRequester(&width, &height, &flags))
        return;
    base->scaleFlags = flags & ~kLayerScaleFlag;
    ImageInstance* still = StillActive(document);
    if (!still)
        return;
    // The target is looked up afresh. If another layer became current while the requester was
    // open, the result differs from the layer asked about and nothing is scaled.
    ImageInstance* now = TargetOf(still, layer ? MenuTargetLayer : MenuTargetDocument);
    UnlockImage(still, ImageLockRead);
    if (now == target)
        ScaleImage(target, width, height, (flags & ~kLayerScaleFlag) | ScaleFlagUndoable);
}

// Takes over the read lock as Scale does. The flags chosen here serve this one rotation and are
// not written back to the base.
void RotateBy(ImageInstance* document)
{
    ImageLibBase* base = GetImageLibBase();
    int32_t width = document->width, height = document->height, angle = 0;
    uint32_t flags = base->scaleFlags;
    UnlockImage(document, ImageLockRead);
    if (!RotateRequester(&width, &height, &angle, &flags))
        return;
    if (ImageInstance* still = StillActive(document)) {
        UnlockImage(still, ImageLockRead);
        RotateImage(document, angle, flags);
    }
}

// The document comes in read-locked, or NULL when none is active; either way no lock is left on
// return. Commands such as New, Open and Quit work without a document, while the others test the
// target or document first.
void Execute(ImageInstance* document, uint32_t targetSlot, uint32_t command)
{
    ImageLibBase* base = GetImageLibBase();
    KtObject* hub = base->globalImage;
    ImageInstance* target = TargetOf(document, targetSlot);
    bool locked = document != nullptr;
    // Can be called more than once: only the first call unlocks. A case that hands the lock to a
    // helper sets locked to false itself, so that the lock is not released twice.
    auto release = [&] {
        if (locked)
            UnlockImage(document, ImageLockRead);
        locked = false;
    };
    switch (command) {
    case MenuOpen:
        release();
        DoMethod(hub, Kt_OpenImageFile, 0);
        break;
    case MenuScreenGrab:
        // A file-less source; no such format is registered.
        if (FindClass("ScreenGrabKTIO"))
            if (KtObject* grab = NewObject("ScreenGrabKTIO", TAG_DONE)) {
                DoMethod(grab, 7020);
                DisposeObject(grab);
            }
        break;
    case MenuSave:
    case MenuSaveAs:
    case MenuSaveCopy:
        if (target) {
            const uint32_t method =
                command == MenuSave ? Kt_SaveImage : command == MenuSaveAs ? Kt_SaveImageAs : Kt_SaveImageAsFlagged;
            // The message is pushed to the image instead of the method being called here, and the
            // lock is held until the release at the end.
            PushObjectMessage(ImageObject(target), method, 0);
        }
        break;
    case MenuWebSave:
        // The window takes the active document itself and runs modally:
        // nothing of this hook may stay locked under it.
        release();
        if (target)
            WebSaveImage(target);
        break;
    case MenuNew:
        release();
        CreateNewDocument(nullptr);
        break;
    case MenuRevert:
        // Revert applies to a whole document only; with a layer, alpha or source target nothing
        // happens. Revert then does the unlocking.
        if (target && target == document) {
            locked = false;
            Revert(document);
        }
        break;
    case MenuClose:
        release();
        if (target && target == document)
            DisposeObject(ImageObject(document));
        break;
    case MenuCloseAll:
        release();
        CloseAll();
        break;
    case MenuPreferences:
        release();
        OpenPreferencesWindow();
        break;
    case MenuAbout:
        release();
        ShowAbout();
        break;
    case MenuQuit:
        release();
        DoMethod(hub, Kt_RequestQuit);
        break;
    case MenuScale:
        if (target) {
            locked = false;
            Scale(document, target, targetSlot == MenuTargetLayer);
        }
        break;
    case MenuHalfSize:
    case MenuDoubleSize:
        if (target) {
            // The new size is worked out while the target is still locked. A 5 by 3 image becomes
            // 2 by 1 when halved and 10 by 6 when doubled.
            const int32_t width = command == MenuHalfSize ? HalfSide(target->width) : target->width * 2;
            const int32_t height = command == MenuHalfSize ? HalfSide(target->height) : target->height * 2;
            release();
            ScaleImage(target, width, height, base->scaleFlags | ScaleFlagUndoable);
        }
        break;
    case MenuRotateBy:
        if (target == document && document) {
            locked = false;
            RotateBy(document);
        }
        break;
    case MenuRotate270:
    case MenuRotate180:
    case MenuRotate90:
        if (target) {
            const int32_t angle = command == MenuRotate270 ? 270 : command == MenuRotate180 ? 180 : 90;
            release();
            // Right angles move whole pixels, so the smooth flag is swapped for its opposite here,
            // whatever the saved settings say.
            RotateImage(target, angle, (base->scaleFlags & ~ScaleFlagSmooth) | ScaleFlagNotSmooth);
        }
        break;
    case MenuFillBlack:
    case MenuFillWhite:
    case MenuFillColour:
        if (target) {
            const uint32_t colour = command == MenuFillBlack   ? 0x000000u
                                    : command == MenuFillWhite ? 0xFFFFFFu
                                                               : GlobalColourRGB();
            DoMethod(ImageObject(target), Kt_FillImage, colour);
            // A target with a current layer has that layer filled with 0 as well, whichever of the
            // three colours was chosen.
            if (target->currentLayer)
                DoMethod(ImageObject(target->currentLayer), Kt_FillImage, 0);
        }
        break;
    case MenuInvert:
        if (target)
            DoMethod(ImageObject(target), Kt_InvertImage);
        break;
    case MenuCanvasBorder:
        if (target == document && document) {
            release();
            CanvasBorderRequester(document);
        }
        break;
    case MenuDuplicate:
        if (target) {
            // The copy is made while the original is locked. Listing it, making it active and
            // opening its view come after the release.
            ImageInstance* copy = DuplicateImage(target, 0);
            release();
            // A copy of a whole document is a document of its own.
            if (copy && copy->kind == ImageKindDocument && !copy->parent) {
                DoMethod(ImageObject(copy), Kt_AddImage, copy);
                DoMethod(ImageObject(copy), Kt_SetActiveImage, copy);
                DoMethod(ImageObject(copy), Kt_NewView);
            } else if (copy) {
                DisposeObject(ImageObject(copy));
            }
        }
        break;
    case MenuNewView:
        if (target == document && document) {
            release();
            DoMethod(ImageObject(document), Kt_NewView);
        }
        break;
    case MenuShowHideView:
        if (target == document && document && document->currentView) {
            KtObject* view = document->currentView;
            // The window's state is read before the lock goes. An open window is closed; otherwise
            // activating the image is what brings the view up.
            const bool open = reinterpret_cast<ImageViewInstance*>(view)->windowOpen != 0;
            release();
            DoMethod(ImageObject(document), open ? Kt_CloseCurrentViewWindow : Kt_ActivateImage);
        }
        break;
    case MenuFitView:
        if (target == document && document && document->currentView)
            DoMethod(document->currentView, Kt_FitViewToScreen);
        break;
    case MenuSourceNew:
        if (document && document->currentLayer) {
            // The layer is remembered before the release, since currentLayer may have changed by
            // the time the source exists. GiveSourceImage checks that the layer is still there.
            ImageInstance* layer = document->currentLayer;
            release();
            if (ImageInstance* source = CreateNewDocument(nullptr))
                GiveSourceImage(document, layer, source);
        }
        break;
    case MenuLayerNew:
        if (document) {
            // The new layer gets the document's size, read before the lock is released.
            const int32_t width = document->width, height = document->height;
            release();
            DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, width, height, 8);
        }
        break;
    case MenuLayerLoad:
        if (document) {
            release();
            DoMethod(ImageObject(document), Kt_LoadLayerFile, 0);
        }
        break;
    case MenuLayerDelete:
        if (document) {
            release();
            DoMethod(ImageObject(document), Kt_DeleteLayer, 0);
        }
        break;
    case MenuSourceOpen:
        if (document && document->currentLayer) {
            ImageInstance* layer = document->currentLayer;
            release();
            const ImageLibraryHooks& hooks = GetImageLibraryHooks();
            // The open hook is optional; without it, or when it returns no image, the layer keeps
            // the source it has.
            ImageInstance* source = hooks.openImage ? hooks.openImage(nullptr) : nullptr;
            if (!source)
                break;
            DoMethod(ImageObject(source), Kt_AddImage, source);
            DoMethod(ImageObject(source), Kt_NewLayer, ImageKindPaintLayer, source->width, source->height, 8);
            GiveSourceImage(document, layer, source);
        }
        break;
    case MenuSourceSave:
        // The save requester is modal: nothing of this hook stays locked
        // under it.
        if (document && document->currentLayer && document->currentLayer->sourceImage) {
            ImageInstance* source = document->currentLayer->sourceImage;
            release();
            DoMethod(ImageObject(source), Kt_SaveImageAs, 0);
        }
        break;
    case MenuSourceClose:
        if (document && document->currentLayer && document->currentLayer->sourceImage) {
            ImageInstance* source = document->currentLayer->sourceImage;
            release();
            DisposeObject(ImageObject(source));
        }
        break;
    default:
        break;
    }
    // Serves the cases that kept the lock to their end or found nothing to do; after an earlier
    // release it has no effect.
    release();
}

// Switches the six document items and the whole Image menu together. The menu can go as one
// because each command in it needs a document. New, Open, Close All, Preferences, About and Quit
// are left alone.
void SetDocumentCommands(bool enabled)
{
    std::lock_guard hold(menuBar.lock);
    // With the flag false, a call with true returns here, while a call with false goes on and
    // disables. Without a bar the flag stays untouched as well.
    if (menuBar.documentCommandsDisabled == !enabled || !menuBar.imageMenu)
        return;
    menuBar.documentCommandsDisabled = !enabled;
    const uint32_t method = enabled ? Kt_EnableObject : Kt_DisableObject;
    for (KtObject* item : menuBar.documentItems)
        if (item)
            DoMethod(item, method);
    DoMethod(menuBar.imageMenu, method);
    DoMethod(menuBar.imageMenu, Kt_DrawObject);
    DoMethod(menuBar.fileMenu, Kt_DrawObject);
}

// The hub tells of the new active document with the image-list semaphore
// held: the hook only reads what it is given.
void ActiveImageHook(KtWord, KtObject*, uint32_t, const KtWord* args)
{
    // The first argument is the new active image, and 0 means that none is active.
    SetDocumentCommands(args && args[0] != 0);
}

// ---- MainMenuPlugin ---------------------------------------------------------

struct MainMenuPluginInstance {
    // Has to stay first: Instance casts the object pointer straight to this struct.
    KtObject header;
    KtObject* row;
    // The shared bar, borrowed from MainMenuBar and not owned by the panel.
    KtObject* bar;
};

MainMenuPluginInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<MainMenuPluginInstance*>(obj);
}

// Lays the shared bar and a space side by side in a row inside a RootPlugin object, which handles
// the panel's methods as its super object. Returns NULL with everything made here undone when a
// part is missing.
KtObject* ConstructMainMenuPlugin(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    MainMenuPluginInstance* p = Instance(obj);
    p->bar = MainMenuBar();
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kFileText), Kt_SetFrameStyle, 6,
                           Kt_SetWeight, 0, TAG_DONE);
    p->row = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE) : nullptr;
    KtObject* gap = p->row ? NewObject("Space", TAG_DONE) : nullptr;
    if (!p->bar || !p->row || !gap || !DoMethod(p->row, Kt_AddTail, p->bar) || !DoMethod(p->row, Kt_AddTail, gap) ||
        !DoMethod(obj->super, Kt_AddTail, p->row)) {
        // The bar has to leave the row before any disposal, or it would go with the row while the
        // base still points to it. Gap and row are disposed of singly only when they have no
        // parent; otherwise they go with their container.
        if (p->row && p->bar && GetParentObject(p->bar) == p->row)
            DoMethod(p->row, Kt_Remove, p->bar);
        if (gap && !GetParentObject(gap))
            DisposeObject(gap);
        if (p->row && !GetParentObject(p->row))
            DisposeObject(p->row);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    // The title bar of a panel is no use in the menu row.
    DoMethod(obj->super, Kt_HidePluginContents, 0);
    return obj;
}

KtWord DisposeMainMenuPlugin(KtObject* obj)
{
    MainMenuPluginInstance* p = Instance(obj);
    // The bar outlives the panel that shows it.
    if (p->bar && GetParentObject(p->bar) == p->row)
        DoMethod(p->row, Kt_Remove, p->bar);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchMainMenuPlugin(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    // Saving the panel's contents is answered with success here and does not reach RootPlugin;
    // other methods are passed on to it.
    if (methodID == Kt_SaveContents)
        return 1;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

// Half a side rounded down, but at least 1: 7 gives 3, and 1 gives 1 instead of an empty image.
int32_t HalfSide(int32_t side)
{
    return std::max<int32_t>(1, side / 2);
}

// Adds items but no hook, so a caller other than MainMenuBar has to add MenuCommandHook to its
// menu itself, with the target its commands are meant for. When a sub-menu cannot be made its
// items are left out and the rest still follow.
void BuildImageMenu(KtObject* menu)
{
    if (!menu)
        return;
    if (KtObject* scale = AddSubMenu(menu, kScaleMenuText)) {
        AddItem(scale, kScaleText, MenuScale);
        AddItem(scale, kHalfText, MenuHalfSize);
        AddItem(scale, kDoubleText, MenuDoubleSize);
    }
    if (KtObject* rotate = AddSubMenu(menu, kRotateMenuText)) {
        AddItem(rotate, kRotateByText, MenuRotateBy);
        AddItem(rotate, kRotate270Text, MenuRotate270);
        AddItem(rotate, kRotate180Text, MenuRotate180);
        AddItem(rotate, kRotate90Text, MenuRotate90);
    }
    if (KtObject* fill = AddSubMenu(menu, kFillMenuText)) {
        AddItem(fill, kBlackText, MenuFillBlack);
        AddItem(fill, kWhiteText, MenuFillWhite);
        AddItem(fill, kColourText, MenuFillColour);
    }
    AddItem(menu, kInvertText, MenuInvert);
    AddItem(menu, kCanvasText, MenuCanvasBorder);
    AddItem(menu, kDuplicateText, MenuDuplicate);
    AddSeparator(menu);
    AddItem(menu, kNewViewText, MenuNewView);
    AddItem(menu, kHideViewText, MenuShowHideView);
    AddItem(menu, kFitText, MenuFitView);
}

// Builds the bar on the first call and returns the same one after that, until DisposeMainMenuBar.
// Returns NULL without an image library base or when the bar or one of its two menus cannot be
// made.
KtObject* MainMenuBar()
{
    ImageLibBase* base = GetImageLibBase();
    if (!base)
        return nullptr;
    if (base->mainMenu)
        return base->mainMenu;
    KtObject* bar = NewObject("MenuBar", TAG_DONE);
    KtObject* file = bar ? NewObject("Menu", Kt_SetMenuItemText, CatalogueString(kFileText), TAG_DONE) : nullptr;
    KtObject* image = file ? NewObject("Menu", Kt_SetMenuItemText, CatalogueString(kImageText), TAG_DONE) : nullptr;
    if (!image || !DoMethod(bar, Kt_AddTail, file) || !DoMethod(bar, Kt_AddTail, image)) {
        // A menu already added to the bar goes with it; only those still without a parent are
        // disposed of singly.
        for (KtObject* part : {image, file})
            if (part && !GetParentObject(part))
                DisposeObject(part);
        DisposeObject(bar);
        return nullptr;
    }
    buildingBar = true;
    barItems.clear();
    AddItem(file, kNewText, MenuNew);
    AddItem(file, kOpenText, MenuOpen);
    if (KtObject* import = AddSubMenu(file, kImportText))
        AddItem(import, kScreenGrabText, MenuScreenGrab);
    menuBar.documentItems[0] = AddItem(file, kSaveText, MenuSave);
    menuBar.documentItems[1] = AddItem(file, kSaveAsText, MenuSaveAs);
    menuBar.documentItems[2] = AddItem(file, kSaveCopyText, MenuSaveCopy);
    menuBar.documentItems[3] = AddItem(file, kWebSaveText, MenuWebSave);
    menuBar.documentItems[4] = AddItem(file, kRevertText, MenuRevert);
    AddSeparator(file);
    menuBar.documentItems[5] = AddItem(file, kCloseText, MenuClose);
    AddItem(file, kCloseAllText, MenuCloseAll);
    AddSeparator(file);
    AddItem(file, kPreferencesText, MenuPreferences);
    AddSeparator(file);
    AddItem(file, kAboutText, MenuAbout);
    AddSeparator(file);
    AddItem(file, kQuitText, MenuQuit);
    BuildImageMenu(image);
    buildingBar = false;
    // The hook's user data is the target, so commands chosen from this bar apply to the document
    // itself.
    for (KtObject* menu : {file, image})
        AddNotifyHook(menu, Kt_PopUpChosen, Kt_EveryTime, MenuCommandHook, MenuTargetDocument);
    menuBar.fileMenu = file;
    menuBar.imageMenu = image;
    // The new items start enabled, and the flag has to say so; otherwise the update below could
    // take the state as already applied and leave them enabled with no document.
    menuBar.documentCommandsDisabled = false;
    base->mainMenu = bar;
    if (base->globalImage)
        menuBar.activeHook = AddNotifyHook(base->globalImage, Kt_SetActiveImage, Kt_EveryTime, ActiveImageHook, 0);
    // The hook reports only later changes, so the present state is read once here. It needs
    // imageMenu to be set already.
    UpdateMenuForActiveImage();
    return bar;
}

// The semaphore is given up before SetDocumentCommands takes the bar's lock. ActiveImageHook comes
// in with the semaphore held and takes the lock second, so code must not ask for the semaphore
// while holding the lock.
void UpdateMenuForActiveImage()
{
    ImageLibBase* base = GetImageLibBase();
    if (!base)
        return;
    ObtainSemaphore(&base->imageListSemaphore);
    const bool active = base->activeImage != nullptr;
    ReleaseSemaphore(&base->imageListSemaphore);
    SetDocumentCommands(active);
}

void DisposeMainMenuBar()
{
    ImageLibBase* base = GetImageLibBase();
    if (!base || !base->mainMenu)
        return;
    // The hook goes first, so that a change of the active document no longer reaches menus that
    // are being taken down.
    if (menuBar.activeHook)
        RemoveNotify(menuBar.activeHook);
    KtObject* bar = base->mainMenu;
    if (KtObject* parent = GetParentObject(bar))
        DoMethod(parent, Kt_Remove, bar);
    base->mainMenu = nullptr;
    {
        std::lock_guard hold(menuBar.lock);
        // Cleared before the bar is disposed of: a later SetDocumentCommands finds no imageMenu
        // and returns instead of calling methods on disposed items.
        menuBar.fileMenu = menuBar.imageMenu = nullptr;
        std::fill(std::begin(menuBar.documentItems), std::end(menuBar.documentItems), nullptr);
        barItems.clear();
        menuBar.activeHook = nullptr;
    }
    DisposeObject(bar);
}

KtObject* MainFileMenu()
{
    return menuBar.fileMenu;
}

KtObject* MainImageMenu()
{
    return menuBar.imageMenu;
}


KtObject* FindMainMenuItem(uint32_t command)
{
    // Command 0 is refused because sub-menus are recorded under it. After DisposeMainMenuBar the
    // list is empty and the answer is NULL.
    for (const BarItem& entry : barItems)
        if (entry.command == command && command)
            return entry.item;
    return nullptr;
}

// NULL can mean two things here: the command is not in the bar, or its item stands directly in the
// File or Image menu.
KtObject* FindMainMenuSubMenu(uint32_t command)
{
    for (const BarItem& entry : barItems)
        if (entry.command == command && command)
            return entry.subMenu;
    return nullptr;
}

void RunMenuCommand(uint32_t target, uint32_t command)
{
    if (!GetImageLibBase())
        return;
    // The read lock taken here passes to Execute, which releases it. With no active document
    // Execute gets NULL and still runs the commands that need none.
    Execute(LockActiveImage(ImageLockRead), target, command);
}

// The target is the number given when the hook was added, and the first argument is the chosen
// object. A choice that leads to no command, such as a sub-menu's own item, is ignored.
void MenuCommandHook(KtWord target, KtObject*, uint32_t, const KtWord* args)
{
    const KtWord command = args ? ChosenCommand(KtWordObject(args[0])) : 0;
    if (command)
        RunMenuCommand(uint32_t(target), uint32_t(command));
}

uint32_t InitMainMenuPluginClass()
{
    return InitClass(&mainMenuPluginClass, {"MainMenuPlugin", "MainMenuPlugin 1.0", MainMenuPluginClassWord,
                                            "RootPlugin", ConstructMainMenuPlugin, DisposeMainMenuPlugin,
                                            DispatchMainMenuPlugin, nullptr, sizeof(MainMenuPluginInstance), 0});
}

void FreeMainMenuPluginClass()
{
    FreeClass(&mainMenuPluginClass);
}
