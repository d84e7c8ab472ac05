#include "kt/widgets/Pages.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "kt/core/Notify.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/TabbedPages.h"

namespace {

KtClass pagesClass;

constexpr uint32_t kAlignNone = 4;
constexpr int32_t kLeadingSpace = 2;
constexpr int32_t kColumnTop = 18;

struct TabNode {
    KtObject* label;
    KtObject* button;
    LayoutBox* labelBox;
};

// The tab list, in the order the tabs were added. Pages are switched from
// whichever thread sends Kt_SetPage, so the list and the current tab are
// read and changed under the lock, and nothing is called while it is held.
struct Tabs {
    std::mutex lock;
    std::vector<TabNode*> nodes;
    TabNode* current = nullptr;
};

struct PagesData {
    KtObject header;
    Tabs* tabs;
    uint32_t addingLabels;
    uint32_t reentry;
    KtObject* tabRow;
    KtObject* pageGroup;
    KtObject* extra;          // follows the last tab (Pages: a 1-pixel line)
    uint8_t column;
};

PagesData* AsPages(KtObject* obj)
{
    return reinterpret_cast<PagesData*>(obj);
}

// The node Kt_SetPage means and its position: an index up to the largest
// (past the last tab: the first), or one of this container's nodes; any
// other large number is no node and counts as an index past the end.
TabNode* ResolvePage(PagesData* p, KtWord arg, size_t* index)
{
    std::lock_guard lock(p->tabs->lock);
    const std::vector<TabNode*>& nodes = p->tabs->nodes;
    if (nodes.empty())
        return nullptr;
    if (arg > KtPagesLargestIndex)
        for (size_t i = 0; i < nodes.size(); ++i)
            if (ToKtWord(nodes[i]) == arg) {
                *index = i;
                return nodes[i];
            }
    *index = arg < nodes.size() ? arg : 0;
    return nodes[*index];
}

TabNode* Current(PagesData* p)
{
    std::lock_guard lock(p->tabs->lock);
    return p->tabs->current;
}

KtWord SetPage(PagesData* p, KtWord arg)
{
    size_t index = 0;
    TabNode* node = ResolvePage(p, arg, &index);
    if (!node)
        return 0;
    // Selecting the button comes back here through its notification as
    // Kt_SetPageObject. When the tab was already the current one, the flag
    // keeps that nested call from releasing and pressing the button that
    // is being pressed. It lasts only as long as the select: a button that
    // does not answer (a disabled tab) must not leave it set for the next
    // call.
    if (p->reentry) {
        p->reentry = 0;
    } else {
        TabNode* current = Current(p);
        if (current)
            DoMethod(current->button, Kt_Deselect);
        p->reentry = node == current;
        DoMethod(node->button, Kt_Select);
        p->reentry = 0;
    }
    {
        std::lock_guard lock(p->tabs->lock);
        p->tabs->current = node;
    }
    DoMethod(p->pageGroup, Kt_SetPage, index);
    DoMethod(node->button, Kt_DrawObject);
    return 1;
}

TabNode* NodeOfLabel(PagesData* p, KtObject* label)
{
    std::lock_guard lock(p->tabs->lock);
    for (TabNode* node : p->tabs->nodes)
        if (node->label == label)
            return node;
    return nullptr;
}

KtWord AddTab(KtObject* obj, PagesData* p, KtObject* label)
{
    auto* node = new (std::nothrow) TabNode{label, nullptr, nullptr};
    if (!node)
        return 0;
    const uint32_t front = p->column ? KtFrameSideTabFront : KtFrameTabFront;
    const uint32_t behind = p->column ? KtFrameSideTabBehind : KtFrameTabBehind;
    KtObject* button =
        NewObject("Button", Kt_SetUserData, node, Kt_SetImmediate, 1, Kt_SetButtonFrame, front, TAG_DONE);
    if (!button) {
        delete node;
        return 0;
    }
    // A tab that has never been pressed lies behind the page like any
    // other that is not pressed.
    DoMethod(button, Kt_SetFrameStyle, behind);
    AddNotify(button, Kt_Select, Kt_EveryTime, OutermostObject(obj), 2, Kt_SetPageObject, label);
    node->button = button;
    node->labelBox = KtWordPointer<LayoutBox>(DoMethod(label, Kt_GetBox));
    DoMethod(p->tabRow, Kt_AddTail, button);
    DoMethod(button, Kt_AddTail, label);
    {
        std::lock_guard lock(p->tabs->lock);
        p->tabs->nodes.push_back(node);
    }
    if (p->extra) {
        DoMethod(p->tabRow, Kt_Remove, p->extra);
        DoMethod(p->tabRow, Kt_AddTail, p->extra);
    }
    return 1;
}

// The tab goes with its button and the label inside it; the pages stay.
KtWord RemoveTab(PagesData* p, KtObject* label)
{
    TabNode* node = nullptr;
    {
        std::lock_guard lock(p->tabs->lock);
        std::vector<TabNode*>& nodes = p->tabs->nodes;
        for (auto it = nodes.begin(); it != nodes.end(); ++it)
            if ((*it)->label == label) {
                node = *it;
                nodes.erase(it);
                break;
            }
        if (node && p->tabs->current == node)
            p->tabs->current = nullptr;
    }
    if (!node)
        return 0;
    DoMethod(p->tabRow, Kt_Remove, node->button);
    DisposeObject(node->button);
    delete node;
    return 1;
}

// A page added while a tab is pressed leaves that tab's page shown: the
// page group itself would show the newest.
KtWord AddPage(PagesData* p, const KtWord* args)
{
    const KtWord added = DoMethodA(p->pageGroup, Kt_AddTail, args);
    size_t index = 0;
    bool showing = false;
    {
        std::lock_guard lock(p->tabs->lock);
        const std::vector<TabNode*>& nodes = p->tabs->nodes;
        for (size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i] == p->tabs->current) {
                index = i;
                showing = true;
            }
    }
    if (added && showing)
        DoMethod(p->pageGroup, Kt_SetPage, index);
    return added;
}

KtWord SetTabRowObject(PagesData* p, KtObject* replacement)
{
    if (replacement == p->extra)
        return 1;
    if (p->extra) {
        DoMethod(p->tabRow, Kt_Remove, p->extra);
        DisposeObject(p->extra);
    }
    p->extra = replacement;
    if (replacement)
        DoMethod(p->tabRow, Kt_AddTail, replacement);
    return 1;
}

void WriteAddingRow(WriteContext* ctx, long flag)
{
    WriteIndent(ctx);
    std::fprintf(ctx->file, "Kt_AddingPageLabels,\t\t\t%ld,\n", flag);
}

// The labels between a 1-row and a 0-row, then the pages: read back, the
// same rows and additions rebuild the same tabs and pages.
KtWord SaveContents(PagesData* p, const KtWord* args)
{
    auto* ctx = KtWordPointer<WriteContext>(args[0]);
    if (!ctx || !ctx->file)
        return 0;
    std::vector<KtObject*> buttons;
    {
        std::lock_guard lock(p->tabs->lock);
        for (TabNode* node : p->tabs->nodes)
            buttons.push_back(node->button);
    }
    WriteAddingRow(ctx, 1);
    for (KtObject* button : buttons)
        DoMethodA(button, Kt_SaveContents, args);
    WriteAddingRow(ctx, 0);
    DoMethodA(p->pageGroup, Kt_SaveContents, args);
    return 1;
}

KtObject* SpaceOf(uint32_t width, uint32_t height)
{
    return NewObject("Space", Kt_SetFixedWidth, width, Kt_SetFixedHeight, height, TAG_DONE);
}

// Pages: a column of the tab row over the page group. VerticalPages: a
// row of the tab column (below an 18-pixel space, above a gap that takes
// the spare height) beside the page group.
bool BuildTree(PagesData* p, KtObject* root, TabPlacement placement)
{
    const bool column = placement == TabPlacement::Column;
    KtObject* tabRow = NewObject("Group", Kt_SetLayoutMode, column ? KtLayoutVertical : KtLayoutHorizontal,
                                 Kt_SetAlignment, column ? kAlignNone : KtAlignEnd, Kt_SetFrameStyle, KtFramePlain,
                                 TAG_DONE);
    // The frame follows the layout mode: page mode sets its own.
    KtObject* pageGroup = NewObject("Group", Kt_SetLayoutMode, KtLayoutPages, Kt_SetFrameStyle, KtFrameButton,
                                    Kt_SetAlignment, KtAlignCentre, TAG_DONE);
    KtObject* side = column ? NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE) : nullptr;
    if (!tabRow || !pageGroup || (column && !side)) {
        for (KtObject* part : {tabRow, pageGroup, side})
            DisposeObject(part);
        return false;
    }
    p->tabRow = tabRow;
    p->pageGroup = pageGroup;
    DoMethod(tabRow, Kt_AddTail, NewObject("Space", Kt_SetSpaceSize, kLeadingSpace, TAG_DONE));
    if (column) {
        DoMethod(side, Kt_AddTail, SpaceOf(1, kColumnTop));
        DoMethod(side, Kt_AddTail, tabRow);
        DoMethod(side, Kt_AddTail, NewObject("Space", Kt_SetFixedWidth, 1, TAG_DONE));
        DoMethod(root, Kt_AddTail, side);
    } else {
        p->extra = NewObject("Space", Kt_SetFixedHeight, 1, TAG_DONE);
        DoMethod(tabRow, Kt_AddTail, p->extra);
        DoMethod(root, Kt_AddTail, tabRow);
    }
    DoMethod(root, Kt_AddTail, pageGroup);
    return true;
}

KtObject* PagesNew(KtClass* cls, KtWord)
{
    return NewTabbedPages(cls, TabPlacement::Row);
}

}  // namespace

const MethodDesc kTabbedPagesMethods[] = {
    {Kt_AddingPageLabels, "Kt_AddingPageLabels", KtMethodKindSet, 0, "%ld", 0, "%ld", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

KtObject* NewTabbedPages(KtClass* cls, TabPlacement placement)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    PagesData* p = AsPages(obj);
    p->column = placement == TabPlacement::Column;
    p->tabs = new (std::nothrow) Tabs;
    KtObject* root = NewObject("Group", Kt_SetLayoutMode, p->column ? KtLayoutHorizontal : KtLayoutVertical,
                               TAG_DONE);
    if (!p->tabs || !root || !BuildTree(p, root, placement)) {
        DisposeObject(root);
        delete p->tabs;
        FreeInstance(obj);
        return nullptr;
    }
    obj->super = root;
    return obj;
}

KtWord DisposeTabbedPages(KtObject* obj)
{
    PagesData* p = AsPages(obj);
    DisposeObject(obj->super);
    for (TabNode* node : p->tabs->nodes)
        delete node;
    delete p->tabs;
    FreeInstance(obj);
    return 1;
}

KtWord DispatchTabbedPages(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    PagesData* p = AsPages(obj);
    switch (methodID) {
    case Kt_AddingPageLabels:
    case Kt_AddingPageLabelsToo:
        p->addingLabels = static_cast<uint32_t>(args[0]);
        return p->addingLabels;
    case Kt_SetTabRowObject:
        return SetTabRowObject(p, KtWordObject(args[0]));
    case Kt_GetPageGroup:
        return ToKtWord(p->pageGroup);
    case Kt_GetTabRow:
        return ToKtWord(p->tabRow);
    case Kt_AddTail:
        if (!args[0])
            return 0;
        return p->addingLabels ? AddTab(obj, p, KtWordObject(args[0])) : AddPage(p, args);
    case Kt_Remove:
        if (p->addingLabels)
            return RemoveTab(p, KtWordObject(args[0]));
        return DoMethodA(p->pageGroup, methodID, args);
    case Kt_SetPage:
        return SetPage(p, args[0]);
    case Kt_SetPageObject: {
        TabNode* node = NodeOfLabel(p, KtWordObject(args[0]));
        return node ? SetPage(p, ToKtWord(node)) : 0;
    }
    case Kt_GetPage:
    case Kt_GetPageObject:
        return DoMethodA(p->pageGroup, methodID, args);
    case Kt_DrawObject: {
        // A front tab overlaps the page frame by a pixel: it is drawn last.
        DoMethodA(obj->super, methodID, args);
        if (TabNode* current = Current(p))
            DoMethod(current->button, Kt_DrawObject);
        return 0;
    }
    case Kt_SaveContents:
        return SaveContents(p, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

uint32_t TabbedPagesInstanceSize()
{
    return sizeof(PagesData);
}

KtObject* TabRowOf(KtObject* obj)
{
    return AsPages(obj)->tabRow;
}

void PressTabAt(KtObject* obj, int32_t x, int32_t y)
{
    PagesData* p = AsPages(obj);
    std::vector<KtObject*> buttons;
    {
        std::lock_guard lock(p->tabs->lock);
        for (TabNode* node : p->tabs->nodes)
            buttons.push_back(node->button);
    }
    for (KtObject* button : buttons)
        if (ObjectHitTest(button, x, y)) {
            DoMethod(button, Kt_Select);
            return;
        }
}

uint32_t InitPagesClass()
{
    return InitClass(&pagesClass, KtClassSpec{"Pages", "Pages class", PagesClassWord, "Group", PagesNew,
                                              DisposeTabbedPages, DispatchTabbedPages, kTabbedPagesMethods,
                                              sizeof(PagesData), 0});
}

void FreePagesClass()
{
    FreeClass(&pagesClass);
}
