/*
 * Gives a panel its title bar, its content group and its ways to move: collapse, expand, detach
 * into a new window, and drag from one container to another. Objects of this class are built as a
 * Group tree, and derived panels such as PreviewPlugin put it below themselves as their super
 * object; parents and drags therefore deal with the outermost object, while the state sits in this
 * part. A press on the title text records the point and starts a drag, and the drop notification
 * then decides between moving, detaching and doing nothing. Other pointer events may open or close
 * the panel by hovering, with two atomics shared by all panels so that openings don't nest.
 */
#include "app/panels/RootPlugin.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/intuition.h"
#include "image/ImageLibBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/Window.h"

namespace {

KtClass rootPluginClass;

// The title bar's background: blue 0xFF, green 0x8C, red 0x60.
constexpr uint32_t kTitleBarColour = 0xFF8C60;
constexpr uint32_t kContentFrame = 1;
constexpr uint32_t kCollapsedFrame = 6;
constexpr uint32_t kTitleFrame = 4;

// The header stays first for the cast in Instance. The three strings are kept as bare pointers, so
// whoever sets them must keep the text alive as long as the panel may use it.
struct RootPluginInstance {
    KtObject header;
    KtObject* titleText;
    KtObject* titleBar;
    KtObject* contentGroup;
    // The window made by the last detach, or the container the panel was last dropped into.
    KtObject* home;
    KtObject* titleMenu;        // no title bar builds one: its choices stay unreachable
    KtObject* contentObject;
    const char* title;
    const char* tabText;
    const char* tabIcon;
    // While this is 1 the content object is outside contentGroup and belongs to this instance
    // alone, so DisposeRootPlugin has to free it separately.
    uint16_t collapsed;
    uint16_t hoverAutoOpen;
    // The press point is set when a title drag starts; DropHook uses it to measure the drag and to
    // place a detached window.
    int16_t pressX, pressY;
    int16_t windowX, windowY;
};

// Shared by every panel: hovering opens one panel at a time.
std::atomic<int32_t> hoverNesting{0};
// The panel that hovering opened last, or null. It is a bare pointer: disposal clears it, and
// Hover also checks that the object is live before using it.
std::atomic<KtObject*> hoverOpened{nullptr};

RootPluginInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<RootPluginInstance*>(obj);
}

KtObject* Outer(KtObject* obj)
{
    return OutermostObject(obj);
}

bool IsClassNamed(KtObject* obj, const char* name)
{
    return obj && obj->cls && obj->cls->name && std::strcmp(obj->cls->name, name) == 0;
}

// The nearest container up from the object that is a PluginContainer.
KtObject* HoldingContainer(KtObject* obj)
{
    // The group that directly holds a panel can be an inner part of its container, so each step
    // goes to the outermost object before testing the class and climbing on.
    for (KtObject* up = GetParentObject(obj); up; up = GetParentObject(up)) {
        KtObject* outer = Outer(up);
        if (IsClassNamed(outer, "PluginContainer"))
            return outer;
        up = outer;
    }
    return nullptr;
}

// The content is taken out of the group but not disposed, so Expand can put the same object back.
// A second call changes nothing, and the result is 0 either way.
KtWord Collapse(KtObject* obj, RootPluginInstance* p)
{
    if (p->collapsed)
        return 0;
    p->collapsed = 1;
    DoMethod(p->contentGroup, Kt_SetFrameStyle, kCollapsedFrame);
    if (p->contentObject)
        DoMethod(p->contentGroup, Kt_Remove, p->contentObject);
    RelayoutObject(Outer(obj));
    return 0;
}

KtWord Expand(KtObject* obj, RootPluginInstance* p)
{
    if (!p->collapsed)
        return 0;
    p->collapsed = 0;
    DoMethod(p->contentGroup, Kt_SetFrameStyle, kContentFrame);
    // Goes straight to contentGroup, since the content object is already recorded and needs no
    // second pass through Kt_AddTail of the panel.
    if (p->contentObject)
        DoMethod(p->contentGroup, Kt_AddTail, p->contentObject);
    RelayoutObject(Outer(obj));
    return 0;
}

KtWord Detach(KtObject* obj, RootPluginInstance* p)
{
    // The panel windows and containers are classes of their own; a build
    // without them keeps the panel where it is.
    if (!FindClass("PluginContainerWindow") || !FindClass("PluginContainer"))
        return 0;
    KtObject* panel = Outer(obj);
    // The new window and its container are complete before the panel leaves its old place, so a
    // failure up to here leaves the panel where it was.
    KtObject* window = NewObject("PluginContainerWindow", TAG_DONE);
    KtObject* container = window ? NewObject("PluginContainer", TAG_DONE) : nullptr;
    if (!container || !DoMethod(window, Kt_AddTail, container)) {
        DisposeObject(container);
        DisposeObject(window);
        return 0;
    }
    // The panel must leave its old parent before it joins the new container; the old parent is
    // laid out again to close the gap.
    if (KtObject* parent = GetParentObject(panel)) {
        DoMethod(parent, Kt_Remove, panel);
        RelayoutObject(parent);
    }
    DoMethod(container, Kt_AddTail, panel);
    p->home = window;
    if (p->windowX != 0) {
        DoMethod(window, Kt_SetWindowX, p->windowX);
        DoMethod(window, Kt_SetWindowY, p->windowY);
    }
    DoMethod(window, Kt_Start);
    return 1;
}

KtWord BringToFront(KtObject* obj)
{
    KtObject* child = Outer(obj);
    // Climbs through every level, because a panel may sit in pages nested within pages. At each
    // paged group, child is the outermost object on that level, the one the group knows as its
    // page.
    for (KtObject* up = GetParentObject(child); up; child = Outer(up), up = GetParentObject(child)) {
        if (DoMethod(up, Kt_GetLayoutMode) != KtLayoutPages)
            continue;
        DoMethod(up, Kt_SetPageObject, child);
        // The owner of the tab row shows the page too.
        KtObject* owner = Outer(up);
        if (KtObject* holder = GetParentObject(owner))
            owner = Outer(holder);
        // The upper 16 bits of a class word are compared as its family and the lower 16 are
        // ignored: 0x3e8000b gives 0x3e8.
        const uint32_t family = owner && owner->cls ? owner->cls->classWord >> 16 : 0;
        if (family == (PagesClassWord >> 16) || family == (VerticalPagesClassWord >> 16))
            DoMethod(owner, Kt_SetPage, DoMethod(up, Kt_GetPage));
    }
    return 1;
}

// Runs for events that did not start a drag, and only acts on panels with hoverAutoOpen set. A
// nonzero nesting count means that a hover change is under way, and events arriving during it are
// ignored.
void Hover(KtObject* obj, RootPluginInstance* p, const KtEvent* event)
{
    if (!p->hoverAutoOpen || hoverNesting.load() > 0)
        return;
    KtObject* panel = Outer(obj);
    const bool overPanel = ObjectHitTest(obj->super, event->PointerX, event->PointerY) != 0;
    if (p->collapsed && ObjectHitTest(p->titleBar, event->PointerX, event->PointerY)) {
        hoverNesting.fetch_add(1);
        KtObject* previous = hoverOpened.load();
        // The earlier panel is closed only if it still exists and still has hoverAutoOpen set, so
        // a panel that has since been set to stay open is left alone.
        if (previous && previous != panel && IsLiveObject(previous)) {
            RootPluginParts parts{};
            if (GetRootPluginParts(previous, &parts) && parts.hoverAutoOpen)
                DoMethod(previous, Kt_CollapsePlugin);
        }
        Expand(obj, p);
        hoverOpened.store(panel);
        hoverNesting.fetch_sub(1);
        return;
    }
    // Reached when the pointer did not open the panel. An open panel collapses once the pointer is
    // outside all of it, not just outside its title bar.
    if (!overPanel) {
        KtObject* expected = panel;
        // Clears the shared pointer only if it still names this panel; another panel may have
        // taken the place already.
        hoverOpened.compare_exchange_strong(expected, nullptr);
        if (!p->collapsed) {
            hoverNesting.fetch_add(1);
            Collapse(obj, p);
            hoverNesting.fetch_sub(1);
        }
    }
}

// The Kt_Drop notification of the dragged panel: the group that accepted
// the drop (or 0), then the drop point in the window under the pointer.
void DropHook(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    // The hook gets the panel part as user data, and the panel may have been disposed by the time
    // the drop is reported.
    KtObject* obj = KtWordObject(userData);
    if (!IsLiveObject(obj))
        return;
    RootPluginInstance* p = Instance(obj);
    KtObject* panel = Outer(obj);
    KtObject* target = KtWordObject(value[0]);
    const int32_t x = int32_t(intptr_t(value[1]));
    const int32_t y = int32_t(intptr_t(value[2]));
    KtObject* parent = GetParentObject(panel);

    // A drop back onto the panel itself within its own group is treated as no move, so the panel
    // isn't taken out and put back.
    const bool ownParentInside =
        target && parent && Outer(parent) == target && ObjectHitTest(obj->super, x, y) != 0;
    KtObject* container = HoldingContainer(panel);
    // Either count is enough: other panels in the same container, or other members in the same
    // parent. A panel with neither gains nothing from a window of its own.
    const bool notAlone = (container && DoMethod(container, Kt_GetPluginCount) > 1) ||
                          (parent && DoMethod(parent, Kt_CountMembers) > 1);
    switch (ChoosePluginDrop(p->pressX, p->pressY, x, y, target != nullptr, ownParentInside, notAlone)) {
    case PluginDropOutcome::Nothing:
        return;
    case PluginDropOutcome::Move:
        // The old parent gives up the panel before the target inserts it, so the panel never has
        // two parents.
        if (parent) {
            DoMethod(parent, Kt_Remove, panel);
            RelayoutObject(parent);
        }
        DoMethod(target, Kt_InsertAtPoint, panel, x, y);
        if (KtObject* home = HoldingContainer(panel))
            p->home = home;
        RelayoutObject(target);
        return;
    case PluginDropOutcome::Detach: {
        int32_t windowLeft = 0, windowTop = 0;
        // Without render info or a window the edges stay 0, and the position then comes from the
        // drag distance alone.
        if (RenderInfo* ri = ObtainRenderInfo(panel)) {
            if (ri->window) {
                windowLeft = ri->window->LeftEdge;
                windowTop = ri->window->TopEdge;
            }
            ReleaseRenderInfo(ri);
        }
        // The new window sits as far from the old one as the pointer travelled. With a press at x
        // 20, a drop at x 320 and the old window at 100, it opens at 320 - 20 + 100 = 400.
        p->windowX = int16_t(x - p->pressX + windowLeft);
        p->windowY = int16_t(y - p->pressY + windowTop);
        // Sent to the outermost object, so a derived panel sees the request before it reaches
        // Detach.
        DoMethod(panel, Kt_DetachPlugin);
        return;
    }
    }
}

KtObject* ConstructRootPlugin(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    RootPluginInstance* p = Instance(obj);
    KtObject* titleFrame = nullptr;
    // TB_Store writes each finished object into the given variable, which is how the title bar,
    // text and content group are found later without searching the tree.
    obj->super = BuildObjectTreeLinkedTags(0,
        TB_VGroup,
            TB_HGroup, TB_Store, &p->titleBar, Kt_SetGroupFixedHeight, 1,
                Kt_SetBackgroundColour, kTitleBarColour,
                TB_HGroup, TB_Store, &titleFrame, Kt_SetFrameStyle, kTitleFrame,
                    TB_Text, "", TB_Store, &p->titleText,
                TB_End,
            TB_End,
            TB_VGroup, TB_Store, &p->contentGroup, Kt_SetFrameStyle, kContentFrame, TB_End,
        TB_End);
    // One missing part makes the panel unusable, so whatever was built is freed and construction
    // fails as a whole.
    if (!obj->super || !p->titleBar || !titleFrame || !p->titleText || !p->contentGroup) {
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    // Empty strings rather than null, so the title and tab text getters return a usable string
    // before anything is set.
    p->title = "";
    p->tabText = "";
    AddNotifyHook(obj, Kt_Drop, Kt_EveryTime, DropHook, ToKtWord(obj));
    return obj;
}

KtWord DisposeRootPlugin(KtObject* obj)
{
    // A closed panel may still sit in its container: leave it first.
    KtObject* panel = Outer(obj);
    if (KtObject* parent = GetParentObject(panel))
        DoMethod(parent, Kt_Remove, panel);
    // Clears the hover pointer only if this panel holds it, before the memory goes.
    KtObject* expected = panel;
    hoverOpened.compare_exchange_strong(expected, nullptr);
    RootPluginInstance* p = Instance(obj);
    // The content object is not in the tree while collapsed.
    if (p->collapsed && p->contentObject)
        DisposeObject(p->contentObject);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchRootPlugin(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    RootPluginInstance* p = Instance(obj);
    switch (methodID) {
    case Kt_SetPluginTitle:
        p->title = args[0] ? KtWordPointer<const char>(args[0]) : "";
        DoMethod(p->titleText, Kt_SetLabel, p->title);
        return ToKtWord(p->title);
    case Kt_GetPluginTitle:
        return ToKtWord(p->title);
    case Kt_SetPluginTabText:
        p->tabText = args[0] ? KtWordPointer<const char>(args[0]) : "";
        return ToKtWord(p->tabText);
    case Kt_GetPluginTabText:
        return ToKtWord(p->tabText);
    case Kt_SetPluginTabIcon:
        // Unlike the two texts, a null icon is kept as null, so readers of the icon must allow for
        // it.
        p->tabIcon = KtWordPointer<const char>(args[0]);
        return ToKtWord(p->tabIcon);
    case Kt_GetPluginTabIcon:
        return ToKtWord(p->tabIcon);
    case Kt_DetachPlugin:
        return Detach(obj, p);
    // Only posts the request to the global image, so the panel is not freed while its own method
    // is still running.
    case Kt_ClosePlugin: {
        ImageLibBase* base = GetImageLibBase();
        if (base && base->globalImage)
            DoMethod(base->globalImage, Kt_PostMethod, Kt_ClosePlugin, Outer(obj), 0);
        return 0;
    }
    // Hides the title bar only; the content group stays as it is.
    case Kt_HidePluginContents:
        DoMethod(p->titleBar, Kt_Hide);
        return 0;
    case Kt_ShowPluginContents:
        DoMethod(p->titleBar, Kt_Show);
        return 0;
    case Kt_CollapsePlugin:
        return Collapse(obj, p);
    case Kt_ExpandPlugin:
        return Expand(obj, p);
    case Kt_BringPluginToFront:
        return BringToFront(obj);
    case Kt_PluginNothing:
        return 0;
    // Remembers the object as the panel's content before adding it. Only the last one added is
    // remembered, and that is the one Collapse takes out.
    case Kt_AddTail:
        p->contentObject = KtWordObject(args[0]);
        return DoMethodA(p->contentGroup, methodID, args);
    // Applied to the content group rather than the whole panel, so the title bar keeps its own
    // frame.
    case Kt_SetFrameStyle:
        return DoMethodA(p->contentGroup, methodID, args);
    case Kt_SaveContents:
        return 1;
    case Kt_HandleIDCMP: {
        const auto* event = KtWordPointer<const KtEvent>(args[0]);
        // Only a press of the select button on the title text starts a drag, and that event ends
        // here. Other events go through Hover and then on to the group below.
        if (event && event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN &&
            ObjectHitTest(p->titleText, event->PointerX, event->PointerY)) {
            p->pressX = event->PointerX;
            p->pressY = event->PointerY;
            StartObjectDrag(Outer(obj));
            return 1;
        }
        if (event)
            Hover(obj, p, event);
        return DoMethodA(obj->super, methodID, args);
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

// Decides from its arguments alone and changes nothing, so the drop rules can be checked without
// any objects.
PluginDropOutcome ChoosePluginDrop(int32_t pressX, int32_t pressY, int32_t x, int32_t y, bool hasTarget,
                                   bool targetIsOwnParentAndInside, bool notAloneInItsWindow)
{
    // Both axes must be within the threshold for the drop to count as a plain click. A distance
    // equal to the threshold is still a click; one more on either axis makes it a drag.
    if (std::abs(x - pressX) <= PluginDragThreshold && std::abs(y - pressY) <= PluginDragThreshold)
        return PluginDropOutcome::Nothing;
    if (hasTarget)
        return targetIsOwnParentAndInside ? PluginDropOutcome::Nothing : PluginDropOutcome::Move;
    return notAloneInItsWindow ? PluginDropOutcome::Detach : PluginDropOutcome::Nothing;
}

KtObject* FindRootPluginPart(KtObject* panel)
{
    // Walks from the outermost object down the super chain, so a derived panel, or any part of
    // one, leads to the same RootPlugin part.
    for (KtObject* part = OutermostObject(panel); part; part = part->super)
        if (part->cls == &rootPluginClass)
            return part;
    return nullptr;
}

// Fills in a snapshot, not a live view. On false the caller's struct is left untouched.
bool GetRootPluginParts(KtObject* panel, RootPluginParts* parts)
{
    KtObject* part = FindRootPluginPart(panel);
    if (!part || !parts)
        return false;
    const RootPluginInstance* p = Instance(part);
    *parts = RootPluginParts{p->titleText, p->titleBar,  p->contentGroup, p->contentObject,
                             p->home,      p->collapsed, p->hoverAutoOpen, p->pressX,
                             p->pressY,    p->windowX,   p->windowY};
    return true;
}

uint32_t InitRootPluginClass()
{
    // The values are matched to the fields of the spec by position, so their order matters. The
    // name given here is the one PreviewPlugin passes to NewObject to build its super object.
    return InitClass(&rootPluginClass, {"RootPlugin", "RootPlugin 1.0", RootPluginClassWord, "Group",
                                        ConstructRootPlugin, DisposeRootPlugin, DispatchRootPlugin, nullptr,
                                        sizeof(RootPluginInstance), 0});
}

void FreeRootPluginClass()
{
    FreeClass(&rootPluginClass);
}
