/*
 * Builds a container that keeps panels as tabs of a VerticalPages object and passes methods on to
 * them. Adding a member creates a label and a page, records both in a tab list guarded by a lock,
 * then puts the member in the new page. The first size query fills in the labels from the panels
 * and measures the hidden pages, so panels should be in place before it. Group methods not handled
 * here go to the page on show, and other unhandled methods go to the super object. Closing is
 * refused with a requester or posted to the hub, and disposal detaches the container from its
 * parent first.
 */
#include "app/panels/PluginContainer.h"

#include <mutex>
#include <vector>

#include "host/intuition.h"
#include "image/ImageLibBase.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"
#include "kt/widgets/BitMap.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/Space.h"

namespace {

using namespace catalogue;

KtClass containerClass;

constexpr uint32_t kContainerFrame = 6;
constexpr uint32_t kLabelAlignment = 2;
constexpr uint32_t kPageAlignment = 4;
constexpr int32_t kTabGap = 6;
constexpr int32_t kTabWidth = 16;
constexpr int32_t kIconWidth = 14;
constexpr int32_t kIconHeight = 16;
constexpr int32_t kLabelTurn = 270;

struct ContainerInstance {
    KtObject header;
    KtObject* pages;          // VerticalPages
    KtObject* column;         // the vertical group around it
    uint32_t decorated;
    KtObject* tabMenu;        // no container builds one: its choices stay unreachable
    KtObject* tabPicture;     // likewise never set
    // Tabs are added and decorated on the thread that builds or lays the
    // container out; the lock keeps a reader on another thread consistent.
    std::mutex* lock;
    // One entry per tab, in the order added. The entries are plain pointers to objects that sit in
    // the page tree, so deleting the list disposes none of them.
    std::vector<PluginTabParts>* tabs;
};

// The cast relies on header being the first member of ContainerInstance, and obj must be of this
// class.
ContainerInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<ContainerInstance*>(obj);
}

// Starts at the outermost object and walks down the super chain, so a caller may pass any layer of
// the container. Gives null when no layer has this class.
ContainerInstance* ContainerPart(KtObject* obj)
{
    for (KtObject* part = OutermostObject(obj); part; part = part->super)
        if (part->cls == &containerClass)
            return Instance(part);
    return nullptr;
}

// Returns a copy so that callers can send methods to the tabs without holding the lock. The mutex
// is not recursive: a method that came back here for the tab list would block on it.
std::vector<PluginTabParts> TabsOf(ContainerInstance* c)
{
    std::lock_guard guard(*c->lock);
    return *c->tabs;
}

// Creates the label and page, adds the label, then the page, and records the tab last. A failure
// returns 0 before anything is recorded, so the list holds only tabs whose label and page were
// both accepted.
KtWord AddTab(ContainerInstance* c)
{
    PluginTabParts tab{};
    tab.label = BuildObjectTreeTags(0,
        TB_VGroup, Kt_SetAlignment, kLabelAlignment,
            TB_Space, kTabGap,
            TB_Child, "BitMap", TB_Store, &tab.icon, Kt_SetFixedWidth, kIconWidth, Kt_SetFixedHeight, kIconHeight,
            TB_End,
            TB_HSpace, kTabWidth,
            TB_Space, kTabGap,
            TB_VText, "", TB_Store, &tab.text,
            TB_Space, kTabGap,
        TB_End);
    tab.page = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetAlignment, kPageAlignment,
                         Kt_SetGroupFlags, KtGroupFill, Kt_SetAcceptDrop, 1, TAG_DONE);
    // The icon and text were stored from inside the label's tree, so only the label and the page
    // are disposed here.
    if (!tab.label || !tab.icon || !tab.text || !tab.page) {
        DisposeObject(tab.label);
        DisposeObject(tab.page);
        return 0;
    }
    // While this switch is on, Kt_AddTail takes its argument as a tab label. It must be off again
    // before the page is added, or the page would be taken for a label too.
    DoMethod(c->pages, Kt_AddingPageLabels, 1);
    const KtWord labelAdded = DoMethod(c->pages, Kt_AddTail, tab.label);
    DoMethod(c->pages, Kt_AddingPageLabels, 0);
    if (!labelAdded) {
        DisposeObject(tab.label);
        DisposeObject(tab.page);
        return 0;
    }
    if (!DoMethod(c->pages, Kt_AddTail, tab.page)) {
        // Taking the label out needs the same switch as adding it. Without this step a label would
        // remain with no page, and later labels would no longer line up with their pages.
        DoMethod(c->pages, Kt_AddingPageLabels, 1);
        DoMethod(c->pages, Kt_Remove, tab.label);
        DoMethod(c->pages, Kt_AddingPageLabels, 0);
        DisposeObject(tab.page);
        return 0;
    }
    std::lock_guard guard(*c->lock);
    c->tabs->push_back(tab);
    return 1;
}

KtObject* NewestPage(ContainerInstance* c)
{
    std::lock_guard guard(*c->lock);
    return c->tabs->empty() ? nullptr : c->tabs->back().page;
}

KtObject* FirstMember(KtObject* group)
{
    return KtWordObject(DoMethod(group, Kt_GetFirstGroupObject));
}

// Each tab whose page holds a panel shows the panel's tab text (its title
// when that is empty) and, on screens tall enough, its tab icon.
void DecorateTabs(KtObject* obj, ContainerInstance* c)
{
    // Set before any method is sent, so a Kt_AskMinMax that arrives during the work does not start
    // it again.
    c->decorated = 1;
    // The first tab becomes the page on show, which leaves the others to be measured below.
    DoMethod(c->pages, Kt_SetPage, 0);
    int32_t screenHeight = 0;
    RenderInfo* ri = ObtainRenderInfo(obj);
    if (ri && ri->screen)
        screenHeight = ri->screen->Height;
    const std::vector<PluginTabParts> tabs = TabsOf(c);
    for (const PluginTabParts& tab : tabs) {
        KtObject* panel = FirstMember(tab.page);
        if (!IsPluginPanel(panel))
            continue;
        const char* label = KtWordPointer<const char>(DoMethod(panel, Kt_GetPluginTabText));
        if (!label || !*label)
            label = KtWordPointer<const char>(DoMethod(panel, Kt_GetPluginTitle));
        // With no screen the height is still 0, so any positive threshold selects this branch. The
        // icon's fixed height then drops from 16 to 1, leaving the room to the text.
        if (screenHeight < PluginTabIconScreenHeight) {
            DoMethod(tab.icon, Kt_SetFixedHeight, 1);
        } else if (const char* icon = KtWordPointer<const char>(DoMethod(panel, Kt_GetPluginTabIcon))) {
            DoMethod(tab.icon, Kt_SetImageFile, icon);
        }
        DoMethod(tab.text, Kt_SetLabel, label ? label : "");
    }
    // A page that is not shown is hidden and has no render info, so it
    // cannot measure itself: the page group would size the container for
    // the shown page alone, and a wider or taller page would be cut when
    // its tab is pressed. Each hidden page measures itself once here, shown
    // with the window's render info for the while (under its render lock,
    // so that nothing draws it meanwhile), and keeps its sizes.
    if (ri) {
        KtObject* shown = KtWordObject(DoMethod(c->pages, Kt_GetPageObject));
        ObtainSemaphore(&ri->renderSemaphore);
        for (const PluginTabParts& tab : tabs) {
            // The page on show must be skipped: the steps below end by hiding the page and taking
            // away its render info.
            if (tab.page == shown)
                continue;
            DoMethod(tab.page, Kt_SetRenderInfo, ri);
            DoMethod(tab.page, Kt_Show);
            DoMethod(tab.page, Kt_AskMinMax);
            DoMethod(tab.page, Kt_Hide);
            DoMethod(tab.page, Kt_SetRenderInfo, 0);
        }
        ReleaseSemaphore(&ri->renderSemaphore);
        // The semaphore is a member of the render info, so it is released before the render info
        // itself.
        ReleaseRenderInfo(ri);
    }
}

ImageLibBase* Base()
{
    return GetImageLibBase();
}

// Two objects share a window when they have the same render info. Two objects without any do not
// count as sharing one.
bool SameWindow(KtObject* a, KtObject* b)
{
    if (!a || !b)
        return false;
    RenderInfo* first = ObtainRenderInfo(a);
    RenderInfo* second = ObtainRenderInfo(b);
    return first && first == second;
}

// Disposes nothing itself and returns 0 on every path.
KtWord Close(KtObject* obj)
{
    ImageLibBase* base = Base();
    if (!base)
        return 0;
    // The test covers the whole window: a container sharing it with the mode or tool options
    // holder stays open, whichever of its tabs is on show.
    if (SameWindow(obj, base->modeOptionsHolder) || SameWindow(obj, base->toolOptionsHolder)) {
        ShowRequester("Lumivar", CatalogueString(kPanelCannotClose), CatalogueString(kOk), base->screen);
        return 0;
    }
    if (base->globalImage)
        DoMethod(base->globalImage, Kt_PostMethod, Kt_ClosePlugin, OutermostObject(obj), 0);
    return 0;
}

KtObject* ConstructContainer(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ContainerInstance* c = Instance(obj);
    obj->super = BuildObjectTreeTags(0,
        TB_VGroup, TB_Store, &c->column, Kt_SetFrameStyle, kContainerFrame,
            TB_Child, "VerticalPages", TB_Store, &c->pages, TB_End,
        TB_End);
    // The tree can exist without its pages object, so both are checked; later methods use c->pages
    // unchecked.
    if (!obj->super || !c->pages) {
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    // Allocated after the last failure return, so the path above has neither of these to delete.
    c->lock = new std::mutex;
    c->tabs = new std::vector<PluginTabParts>;
    return obj;
}

KtWord DisposeContainer(KtObject* obj)
{
    // A closed container still sits in its window: it leaves it first.
    KtObject* outer = OutermostObject(obj);
    if (KtObject* parent = GetParentObject(outer)) {
        // Removed before the relayout, so that the parent is laid out without this container.
        DoMethod(parent, Kt_Remove, outer);
        RelayoutObject(parent);
    }
    ContainerInstance* c = Instance(obj);
    // The tree goes while the list and lock still exist, so a method sent back here during
    // disposal can still use them.
    DisposeObject(obj->super);
    delete c->tabs;
    delete c->lock;
    FreeInstance(obj);
    return 1;
}

KtWord DispatchContainer(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ContainerInstance* c = Instance(obj);
    switch (methodID) {
    case Kt_AddPluginTab:
        return AddTab(c);
    case Kt_AddTail: {
        // A null member is refused before AddTab runs, so it leaves no empty tab behind.
        if (!args[0] || !AddTab(c))
            return 0;
        // AddTab has just put its tab at the end of the list, so the newest page is the one made
        // for this member.
        return DoMethodA(NewestPage(c), methodID, args);
    }
    case Kt_GetPluginCount:
        return DoMethod(KtWordObject(DoMethod(c->pages, Kt_GetPageGroup)), Kt_CountMembers);
    case Kt_AskMinMax:
        if (!c->decorated)
            DecorateTabs(obj, c);
        return DoMethodA(obj->super, methodID, args);
    case Kt_SaveContents:
        for (const PluginTabParts& tab : TabsOf(c))
            DoMethodA(tab.page, methodID, args);
        return 1;
    case Kt_ClosePlugin:
        return Close(obj);
    case Kt_SetPluginTabIcon:
        if (!c->tabPicture)
            return 0;
        DoMethodA(c->tabPicture, Kt_SetImageFile, args);
        DoMethod(c->tabPicture, Kt_DrawObject);
        return 0;
    default:
        break;
    }
    // Method IDs that share their upper 16 bits with Kt_AddTail are forwarded to the page on show.
    // Those with a returning case above never get here, so Kt_AddTail itself makes a new tab
    // instead of adding to the current page.
    if ((methodID >> 16) == (Kt_AddTail >> 16)) {
        KtObject* page = KtWordObject(DoMethod(KtWordObject(DoMethod(c->pages, Kt_GetPageGroup)),
                                               Kt_GetPageObject));
        return page ? DoMethodA(page, methodID, args) : 0;
    }
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

bool IsPluginPanel(KtObject* obj)
{
    return obj && FindRootPluginPart(obj) != nullptr;
}

KtObject* GetPluginPages(KtObject* container)
{
    ContainerInstance* c = ContainerPart(container);
    return c ? c->pages : nullptr;
}

// Copies the tab's pointers out under the lock; the objects still belong to the container. On
// false, parts is left untouched: with two tabs, index 1 succeeds and index 2 fails.
bool GetPluginTab(KtObject* container, uint32_t index, PluginTabParts* parts)
{
    ContainerInstance* c = ContainerPart(container);
    if (!c || !parts)
        return false;
    std::lock_guard guard(*c->lock);
    if (index >= c->tabs->size())
        return false;
    *parts = (*c->tabs)[index];
    return true;
}

// A repeated call returns 1 without registering the class again.
uint32_t InitPluginContainerClass()
{
    if (containerClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "PluginContainer";
    spec.idText = "PluginContainer 1.0";
    spec.classWord = PluginContainerClassWord;
    spec.superName = "Window";
    spec.construct = ConstructContainer;
    spec.destruct = DisposeContainer;
    spec.dispatch = DispatchContainer;
    spec.instanceSize = sizeof(ContainerInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&containerClass, spec);
}

void FreePluginContainerClass()
{
    FreeClass(&containerClass);
}
