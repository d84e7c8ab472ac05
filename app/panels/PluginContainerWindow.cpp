/*
 * Builds the top-level windows that hold panels, and keeps a locked list of those that exist. Each
 * object wraps a Window with one vertical group inside: members sent to the object go into that
 * group, and methods not handled here pass on to the Window. The close gadget is wired back to the
 * object as Kt_ClosePlugin, where the code quits, refuses or posts the close to the global image,
 * so a window is never freed inside its own close call. Construction enters the window in the
 * list, and disposal takes it out before the object is torn down.
 */
#include "app/panels/PluginContainerWindow.h"

#include <algorithm>
#include <mutex>

#include "image/HubMethods.h"
#include "image/ImageLibBase.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Window.h"

namespace {

using namespace catalogue;

KtClass windowClass;

// The header must stay first, because Instance casts the object pointer straight to this struct.
struct PanelWindowInstance {
    KtObject header;
    KtObject* column;
};

// The list of panel windows. It only knows them: each window is owned by
// the tree it was added to (the layout, or the screen for a detached one).
std::mutex listLock;
// Guarded by listLock. The lock is released before any DoMethod or requester call, since the mutex
// is not recursive and such a call could come back to this list.
std::vector<KtObject*> panelWindows;

PanelWindowInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<PanelWindowInstance*>(obj);
}

PanelWindowInstance* PanelWindowPart(KtObject* obj)
{
    // Starts at the outermost object and walks down the super chain, so any part of a panel window
    // may be passed in.
    for (KtObject* part = OutermostObject(obj); part; part = part->super)
        if (part->cls == &windowClass)
            return Instance(part);
    return nullptr;
}

// True when `inner` lies somewhere inside `outer`.
bool Holds(KtObject* outer, KtObject* inner)
{
    if (!outer || !inner)
        return false;
    outer = OutermostObject(outer);
    // Each level is taken at its outermost object before the comparison, so both sides name whole
    // objects, not inner parts. An object also counts as holding itself.
    for (KtObject* at = OutermostObject(inner); at; at = OutermostObject(GetParentObject(at)))
        if (at == outer)
            return true;
    return false;
}

KtWord Close(KtObject* obj)
{
    ImageLibBase* base = GetImageLibBase();
    if (!base)
        return 0;
    size_t count = 0;
    {
        std::lock_guard guard(listLock);
        count = panelWindows.size();
    }
    // With one window left, closing means quitting: the request goes to the global image and this
    // window stays up meanwhile.
    if (count <= 1) {
        if (base->globalImage)
            DoMethod(base->globalImage, Kt_RequestQuit);
        return 0;
    }
    if (Holds(obj, base->modeOptionsHolder) || Holds(obj, base->toolOptionsHolder) ||
        Holds(obj, base->imageControlPanel)) {
        ShowRequester("Lumivar", CatalogueString(kPanelCannotClose), CatalogueString(kOk), base->screen);
        return 0;
    }
    // The close is posted with the outermost object as its argument, so this method returns before
    // the window is disposed.
    if (base->globalImage)
        DoMethod(base->globalImage, Kt_PostMethod, Kt_ClosePlugin, OutermostObject(obj), 0);
    return 0;
}

KtObject* ConstructPanelWindow(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    PanelWindowInstance* p = Instance(obj);
    obj->super = NewObject("Window", Kt_SetWindowTitle, CatalogueString(kOptions), TAG_DONE);
    p->column = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE) : nullptr;
    // The group is added to the Window directly. Sent to obj instead, Kt_AddTail would be routed
    // by DispatchPanelWindow into the column itself. If adding fails, the two are still separate
    // and are disposed one by one.
    if (!p->column || !DoMethod(obj->super, Kt_AddTail, p->column)) {
        DisposeObject(p->column);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    // The close gadget asks this window to close its panels.
    AddNotify(obj->super, Kt_CloseWindow, Kt_EveryTime, obj, 1, Kt_ClosePlugin);
    {
        std::lock_guard guard(listLock);
        panelWindows.push_back(obj);
    }
    // A window made while the editor runs (a detached panel) joins the
    // screen; the windows of the layout file join the layout's group.
    if (ImageLibBase* base = GetImageLibBase(); base && base->screen)
        DoMethod(base->screen, Kt_AddTail, obj);
    return obj;
}

KtWord DisposePanelWindow(KtObject* obj)
{
    KtObject* next = nullptr;
    {
        std::lock_guard guard(listLock);
        // The window leaves the list before a successor is picked, so next can't be the window
        // being disposed. It stays null when no other window remains.
        std::erase(panelWindows, obj);
        if (!panelWindows.empty())
            next = panelWindows.front();
    }
    // Requesters open beside the first panel window: one that is gone
    // hands that place on.
    if (ImageLibBase* base = GetImageLibBase(); base && base->firstPanelWindow == OutermostObject(obj))
        base->firstPanelWindow = next;
    // The parent must let go of the window while it is still whole, before its super object and
    // instance are freed.
    KtObject* outer = OutermostObject(obj);
    if (KtObject* parent = GetParentObject(outer))
        DoMethod(parent, Kt_Remove, outer);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchPanelWindow(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    PanelWindowInstance* p = Instance(obj);
    switch (methodID) {
    case Kt_AddTail:
        return DoMethodA(p->column, methodID, args);
    case Kt_ClosePlugin:
        return Close(obj);
    case Kt_SaveContents:
        return 1;
    default:
        break;
    }
    // Apart from Kt_AddTail, methods that share its upper 16 bits stop here with 0, so they don't
    // reach the Window, whose member is the column.
    if ((methodID >> 16) == (Kt_AddTail >> 16))
        return 0;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

// Returns a copy made under the lock, so callers can walk it while windows come and go. The copy
// doesn't keep the windows alive.
std::vector<KtObject*> PanelWindows()
{
    std::lock_guard guard(listLock);
    return panelWindows;
}

KtObject* GetPanelWindowColumn(KtObject* window)
{
    PanelWindowInstance* p = PanelWindowPart(window);
    return p ? p->column : nullptr;
}

uint32_t InitPluginContainerWindowClass()
{
    if (windowClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "PluginContainerWindow";
    spec.idText = "PluginContainerWindow 1.0";
    spec.classWord = PluginContainerWindowClassWord;
    spec.superName = "Window";
    spec.construct = ConstructPanelWindow;
    spec.destruct = DisposePanelWindow;
    spec.dispatch = DispatchPanelWindow;
    spec.instanceSize = sizeof(PanelWindowInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&windowClass, spec);
}

void FreePluginContainerWindowClass()
{
    FreeClass(&windowClass);
}
