/*
 * Implements a menu title that drops down a list, built on a PopUp, and makes the menus of one
 * window work together so that opening one closes another. HandleInput turns a press into an open
 * menu and a drag, a move during the drag into opening the menu under the pointer, and a release
 * into closing. The shared state sits in a map keyed by window and guarded by one mutex. Methods
 * are sent to objects only outside that lock, because closing a menu takes it again.
 */
#include "kt/widgets/Menus.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <mutex>

#include "host/intuition.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Window.h"

namespace {

KtClass menuClass;

constexpr int32_t kTitleMargin = 8;

struct MenuData {
    KtObject header;
    KtObject* title;
    uint8_t open;
    uint8_t hovered;
};

MenuData* AsMenu(KtObject* obj)
{
    return reinterpret_cast<MenuData*>(obj);
}

// The menus of one window share which of them is open and whether the
// button that opened it is still held (the user drags along the bar).
// Windows run on threads of their own, so each window has its own record;
// a disposed menu leaves every record it is in.
struct MenuWindowState {
    KtObject* open = nullptr;
    bool drag = false;
};

std::mutex& StateLock()
{
    static std::mutex lock;
    return lock;
}

// Call this, and use the reference or iterators from it, only while holding StateLock.
std::map<KtObject*, MenuWindowState>& States()
{
    static std::map<KtObject*, MenuWindowState> states;
    return states;
}

// Records that hold nothing are dropped, so closed windows leave none.
void Tidy(std::map<KtObject*, MenuWindowState>::iterator it)
{
    // This may erase the record, so the caller must not use the iterator afterwards.
    if (!it->second.open && !it->second.drag)
        States().erase(it);
}

// Without render info the window is NULL, and that NULL then serves as the key of the record.
KtObject* WindowOf(KtObject* obj)
{
    RenderInfo* ri = ObtainRenderInfo(obj);
    return ri ? ri->windowObject : nullptr;
}

// Swaps the open menu in one locked step and returns the one before, which may be the same menu.
// The caller does the closing, since Close would lock this non-recursive mutex a second time.
KtObject* TakeOpenMenu(KtObject* window, KtObject* menu)
{
    std::lock_guard lock(StateLock());
    MenuWindowState& state = States()[window];
    KtObject* previous = state.open;
    state.open = menu;
    return previous;
}

void ForgetOpenMenu(KtObject* menu)
{
    std::lock_guard lock(StateLock());
    for (auto it = States().begin(); it != States().end();) {
        // The loop steps on before Tidy can erase the record; erasing from a std::map leaves the
        // other iterators valid.
        auto here = it++;
        if (here->second.open == menu) {
            here->second.open = nullptr;
            Tidy(here);
        }
    }
}

void SetDrag(KtObject* window, bool drag)
{
    std::lock_guard lock(StateLock());
    // Clearing the drag of a window without a record creates one briefly, and Tidy drops it again.
    auto it = States().try_emplace(window).first;
    it->second.drag = drag;
    Tidy(it);
}

bool Dragging(KtObject* window)
{
    std::lock_guard lock(StateLock());
    // Uses find rather than the index operator, so that asking does not create a record.
    auto it = States().find(window);
    return it != States().end() && it->second.drag;
}

KtWord Open(KtObject* obj, MenuData* m)
{
    // A disabled menu shows its title greyed and drops nothing.
    if (DoMethod(obj, Kt_IsDisabled) != 0)
        return 0;
    m->open = 1;
    KtObject* self = OutermostObject(obj);
    // The new menu is recorded before the old one closes. Going from menu A to B stores B and
    // returns A; when A closes, ForgetOpenMenu looks for A, finds no match and leaves B in place.
    KtObject* previous = TakeOpenMenu(WindowOf(obj), self);
    if (previous && previous != self)
        DoMethod(previous, Kt_Deselect);
    return DoMethod(obj->super, Kt_Select);
}

KtWord Close(KtObject* obj, MenuData* m)
{
    m->open = 0;
    ForgetOpenMenu(OutermostObject(obj));
    return DoMethod(obj->super, Kt_Deselect);
}

void Hover(KtObject* obj, MenuData* m, bool on)
{
    // Acts on changes only, so a stream of mouse moves over the title sends a single Kt_HoverOn.
    if (m->hovered == on)
        return;
    m->hovered = on;
    DoMethod(obj->super, on ? Kt_HoverOn : Kt_HoverOff);
}

KtWord HandleInput(KtObject* obj, MenuData* m, const KtEvent* event)
{
    if (!event)
        return 0;
    const bool inside = ObjectHitTest(obj, event->PointerX, event->PointerY) != 0;
    switch (event->Class) {
    case IDCMP_MOUSEBUTTONS:
        if (event->Code == SELECTDOWN && inside) {
            Open(obj, m);
            // The drag starts even if Open refused a disabled menu, so moving on to an enabled one
            // still opens it.
            SetDrag(WindowOf(obj), true);
        } else if (event->Code == SELECTUP) {
            // A release counts wherever the pointer is, as it may be far from the title by then.
            if (m->open)
                Close(obj, m);
            SetDrag(WindowOf(obj), false);
        }
        break;
    case IDCMP_MOUSEMOVE:
        // Leaving the title ends the hover but keeps the menu open, so the pointer can travel into
        // the drop-down list.
        if (!inside)
            Hover(obj, m, false);
        else if (Dragging(WindowOf(obj))) {
            if (!m->open)
                Open(obj, m);
        } else {
            Hover(obj, m, true);
        }
        break;
    case IDCMP_INACTIVEWINDOW:
        Hover(obj, m, false);
        break;
    default:
        break;
    }
    return 0;
}

// The title first, then the items of the drop-down list; the title's own
// row parts are made by the constructor.
KtWord SaveContents(KtObject* obj, MenuData* m, const KtWord* args)
{
    auto* ctx = KtWordPointer<WriteContext>(args[0]);
    const char* title = KtWordPointer<const char>(DoMethod(m->title, Kt_GetLabel));
    if (ctx && ctx->file && title) {
        WriteIndent(ctx);
        std::fprintf(ctx->file, "Kt_SetMenuItemText,\t\t\t%s,\n", title);
    }
    DoMethodOnChildrenA(obj->super, Kt_SaveObject, args);
    return 1;
}

KtObject* MenuNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    MenuData* m = AsMenu(obj);
    KtObject* tree = NewObject("PopUp", Kt_SetPopUpPos, KtPopUpBelowButton, Kt_SetLayoutMode, KtLayoutHorizontal,
                               Kt_SetFrameStyle, KtFramePlainToo, Kt_SetActiveFrameStyle, KtFrameButton,
                               Kt_SetHoverFrameStyle, KtFrameButton, TAG_DONE);
    KtObject* before = NewObject("Space", Kt_SetFixedWidth, kTitleMargin, Kt_SetFixedHeight, 1, TAG_DONE);
    m->title = NewObject("Text", Kt_SetLabel, "", Kt_SetWeight, 0, Kt_SetTextStyle, 1, TAG_DONE);
    KtObject* after = NewObject("Space", Kt_SetFixedWidth, kTitleMargin, Kt_SetFixedHeight, 1, TAG_DONE);
    // The parts are not linked yet, so on failure each one has to be disposed separately.
    if (!tree || !before || !m->title || !after) {
        for (KtObject* part : {tree, before, m->title, after})
            DisposeObject(part);
        FreeInstance(obj);
        return nullptr;
    }
    DoMethod(tree, Kt_AddTail, before);
    DoMethod(tree, Kt_AddTail, m->title);
    DoMethod(tree, Kt_AddTail, after);
    // Has to follow the three additions above: from here on, member calls go to the drop-down
    // content, and the title would end up in the list.
    DoMethod(tree, Kt_SetPopObject, 1);
    // Pop-up windows have no border of their own.
    DoMethod(tree, Kt_SetFrameStyle, KtFrameRaised);
    obj->super = tree;
    return obj;
}

KtWord MenuDispose(KtObject* obj)
{
    // Done before anything is freed, so no record keeps a pointer to this menu.
    ForgetOpenMenu(OutermostObject(obj));
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord MenuDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    MenuData* m = AsMenu(obj);
    switch (methodID) {
    case Kt_HandleIDCMP:
        return HandleInput(obj, m, KtWordPointer<const KtEvent>(args[0]));
    case Kt_Select:
        return Open(obj, m);
    case Kt_Deselect:
        return Close(obj, m);
    case Kt_SelectAt:
    case Kt_DeselectAt:
        if (!ObjectHitTest(obj, static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1])))
            return 0;
        return methodID == Kt_SelectAt ? Open(obj, m) : Close(obj, m);
    case Kt_SetMenuItemText:
        return DoMethodA(m->title, Kt_SetLabel, args);
    case Kt_GetMenuItemText:
        return DoMethod(m->title, Kt_GetLabel);
    case Kt_AddMenuItemChild:
    case Kt_AddMenuItemChildToo:
        return 0;
    case Kt_SaveContents:
        return SaveContents(obj, m, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

void LowerCaseString(char* text)
{
    if (!text)
        return;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF. The text is changed in place.
    for (; *text; ++text)
        *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

uint32_t InitMenuClass()
{
    return InitClass(&menuClass, KtClassSpec{"Menu", "Menu class", MenuClassWord, "PopUp", MenuNew, MenuDispose,
                                             MenuDispatch, nullptr, sizeof(MenuData), 0});
}

void FreeMenuClass()
{
    FreeClass(&menuClass);
}
