/*
 * Implements a collapsible list tree node: a header row with an arrow button and a title, above an
 * indented group of children. The dispatcher sends linked list methods to the children group, so
 * added members land there, and hands what it does not know to the built tree. An arrow press
 * reaches Toggle through a notification; a click on the title selects the node, and a further
 * click toggles it. Expand and Collapse keep the flag, the arrow glyph and the visibility of the
 * children row in step, then lay out the enclosing virtual group again.
 */
#include <algorithm>
#include <cstring>

#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/ListTreeEntries.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/VectorImage.h"
#include "kt/widgets/VirtualGroup.h"

namespace {

KtClass listTreeNodeClass;

struct ListTreeNodeData {
    KtObject header;
    KtObject* headerRow;
    KtObject* arrow;
    KtObject* title;
    KtObject* arrowButton;
    KtObject* children;
    KtObject* childrenRow;
    int32_t selected;
    int32_t expanded;
    // The extra byte holds the terminator. Kt_GetListNodeTitle hands out this buffer itself, so a
    // pointer from it shows later titles too and is invalid once the node is disposed.
    char titleText[KtListNodeTitleChars + 1];
};

ListTreeNodeData* DataOf(KtObject* obj)
{
    return reinterpret_cast<ListTreeNodeData*>(obj);
}

// Layout restarts at the nearest enclosing VirtualGroup, because a node that changes size can move
// its neighbours. Without such an ancestor nothing is laid out here.
void RelayoutView(KtObject* outer)
{
    if (KtObject* view = FindAncestorOfClass(outer, VirtualGroupClassWord))
        RelayoutObject(view);
}

// Answers the resulting state, 1, even when the node was already expanded; in that case there is
// no layout and no notification. Collapse mirrors this with 0.
KtWord Expand(KtObject* obj, ListTreeNodeData* data)
{
    if (data->expanded)
        return 1;
    data->expanded = 1;
    DoMethod(data->arrow, Kt_SetGlyph, Kt_GlyphDown);
    DoMethod(data->childrenRow, Kt_ForceShow);
    RelayoutView(OutermostObject(obj));
    FireNotify(obj, Kt_ExpandNode, 1);
    return 1;
}

KtWord Collapse(KtObject* obj, ListTreeNodeData* data)
{
    if (!data->expanded)
        return 0;
    data->expanded = 0;
    DoMethod(data->arrow, Kt_SetGlyph, Kt_GlyphRight);
    DoMethod(data->childrenRow, Kt_ForceHide);
    RelayoutView(OutermostObject(obj));
    FireNotify(obj, Kt_CollapseNode, 0);
    return 0;
}

// Sent to the outermost object, so that a subclass sees the change.
KtWord Toggle(KtObject* obj, ListTreeNodeData* data)
{
    return DoMethod(OutermostObject(obj), data->expanded ? Kt_CollapseNode : Kt_ExpandNode);
}

// Selecting an unselected node expands it if needed but does not collapse it; selecting it again
// toggles. A collapsed node therefore opens on the first click, closes on the second and opens on
// the third, and the second and third also fire Kt_DoubleClick and answer 0.
KtWord Select(KtObject* obj, ListTreeNodeData* data)
{
    KtObject* outer = OutermostObject(obj);
    if (data->selected) {
        Toggle(obj, data);
        FireNotify(obj, Kt_DoubleClick, outer);
        return 0;
    }
    data->selected = 1;
    MakeActiveEntry(ListTreeOfEntry(outer), outer, Kt_GetActiveNode, Kt_SetActiveNode);
    DoMethod(data->title, Kt_Select);
    if (!data->expanded)
        DoMethod(outer, Kt_ExpandNode);
    FireNotify(obj, Kt_Select, 1);
    return ToKtWord(outer);
}

KtWord Deselect(KtObject* obj, ListTreeNodeData* data)
{
    if (!data->selected)
        return 0;
    KtObject* outer = OutermostObject(obj);
    data->selected = 0;
    DropActiveEntry(ListTreeOfEntry(outer), outer, Kt_GetActiveNode, Kt_SetActiveNode);
    DoMethod(data->title, Kt_Deselect);
    FireNotify(obj, Kt_Deselect, 0);
    return ToKtWord(outer);
}

// Tries the arrow button, then the title, then the children. A press on the arrow answers 0, so it
// is not reported as selecting an entry. Points that hit neither go to the children group with
// their coordinates unchanged, which is how nested entries get their clicks.
KtWord SelectAt(KtObject* obj, ListTreeNodeData* data, uint32_t methodID, const KtWord* args)
{
    const auto x = static_cast<int32_t>(args[0]), y = static_cast<int32_t>(args[1]);
    if (methodID == Kt_SelectAt && ObjectHitTest(data->arrowButton, x, y)) {
        DoMethodA(data->arrowButton, methodID, args);
        return 0;
    }
    if (ObjectHitTest(data->title, x, y))
        return DoMethod(OutermostObject(obj), methodID == Kt_SelectAt ? Kt_Select : Kt_Deselect);
    return DoMethodA(data->children, methodID, args);
}

KtWord SetTitle(ListTreeNodeData* data, const char* text)
{
    if (!text)
        text = "";
    // Text beyond KtListNodeTitleChars bytes is cut off; with a limit of 4, "Folder" would be
    // stored as "Fold". NULL gives an empty title.
    const size_t length = std::min<size_t>(std::strlen(text), KtListNodeTitleChars);
    // The text may be the buffer itself (a title set from its own getter).
    std::memmove(data->titleText, text, length);
    data->titleText[length] = '\0';
    DoMethod(data->title, Kt_SetLabel, data->titleText);
    return 0;
}

// Showing the node shows everything in it; a collapsed node's children
// stay hidden.
KtWord Show(KtObject* obj, ListTreeNodeData* data, uint32_t methodID, const KtWord* args)
{
    const KtWord answer = DoMethodA(obj->super, methodID, args);
    // The row is hidden again only if the call above made it visible, so a row that stayed hidden
    // does not get a second Kt_ForceHide.
    if (!data->expanded && DoMethod(data->childrenRow, Kt_IsHidden) == 0)
        DoMethod(data->childrenRow, Kt_ForceHide);
    return answer;
}

const MethodDesc kListTreeNodeMethods[] = {
    {Kt_SetListNodeTitle, "Kt_SetListNodeTitle", KtMethodKindSet, Kt_GetListNodeTitle, "%s", 0, nullptr, 0, 0},
    {Kt_GetListNodeTitle, "Kt_GetListNodeTitle", KtMethodKindGet, Kt_SetListNodeTitle, nullptr, 0, "%s", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

KtObject* ListTreeNodeNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ListTreeNodeData* data = DataOf(obj);
    // clang-format off
    obj->super = BuildObjectTreeLinkedTags(0,
        TB_VGroup, Kt_SetFrameStyle, KtFramePlain,
            TB_HGroup, TB_Store, &data->headerRow,
                TB_Child, "Button", Kt_SetFrameStyle, KtFramePlain, TB_Store, &data->arrowButton,
                    TB_Child, "VectorImage", Kt_SetGlyph, Kt_GlyphRight, Kt_SetFixedWidth, 10,
                        Kt_SetFixedHeight, 10, TB_Store, &data->arrow,
                    TB_End,
                TB_End,
                TB_HSpace, 10,
                TB_FText, "", TB_Store, &data->title,
                TB_HGap,
            TB_End,
            TB_HGroup, TB_Store, &data->childrenRow,
                TB_HSpace, 16,
                TB_VGroup, TB_Store, &data->children, TB_End,
            TB_End,
        TB_End);
    // clang-format on
    if (!obj->super || !data->headerRow || !data->arrowButton || !data->arrow || !data->title ||
        !data->childrenRow || !data->children) {
        // One missing part fails the whole construction, which is why the other methods use the
        // stored pointers without checking them.
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    DoMethod(data->title, Kt_SetLabel, data->titleText);
    // The press comes back to this object as Kt_ToggleNode, so the arrow takes the same path as a
    // repeated click on the title.
    AddNotify(data->arrowButton, Kt_Pressed, Kt_EveryTime, obj, 1, Kt_ToggleNode);
    // A new node starts expanded and toggles, so that every part of the
    // collapsed look is set the one way.
    data->expanded = 1;
    Toggle(obj, data);
    return obj;
}

KtWord ListTreeNodeDispose(KtObject* obj)
{
    if (DataOf(obj)->selected) {
        KtObject* outer = OutermostObject(obj);
        DropActiveEntry(ListTreeOfEntry(outer), outer, Kt_GetActiveNode, Kt_SetActiveNode);
    }
    // The tree goes before the instance, since its arrow button holds a notification aimed at obj.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ListTreeNodeDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ListTreeNodeData* data = DataOf(obj);
    // Only the upper 16 bits are compared, so a whole range of IDs is forwarded. If the class word
    // were 0x00120000, then 0x00120001 and 0x0012FFFF would match and 0x00130001 would not.
    if ((methodID >> 16) == (LinkedListClassWord >> 16))
        return DoMethodA(data->children, methodID, args);
    switch (methodID) {
    case Kt_Select:
        return Select(obj, data);
    case Kt_Deselect:
        return Deselect(obj, data);
    case Kt_SelectAt:
    case Kt_DeselectAt:
        return SelectAt(obj, data, methodID, args);
    case Kt_ExpandNode:
        return Expand(obj, data);
    case Kt_CollapseNode:
        return Collapse(obj, data);
    case Kt_ToggleNode:
        return Toggle(obj, data);
    case Kt_SetListNodeTitle:
        return SetTitle(data, KtWordPointer<const char>(args[0]));
    case Kt_GetListNodeTitle:
        return ToKtWord(data->titleText);
    // Layout is held on the group that receives the members, as that is where adding many of them
    // would cause the work.
    case Kt_HoldLayout:
    case Kt_ReleaseLayout:
        return DoMethodA(data->children, methodID, args);
    case Kt_Show:
    case Kt_ForceShow:
        return Show(obj, data, methodID, args);
    case Kt_SaveContents:
        return 1;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitListTreeNodeClass()
{
    return InitClass(&listTreeNodeClass,
                     KtClassSpec{"ListTreeNode", "ListTreeNode class", ListTreeNodeClassWord, "Group",
                                 ListTreeNodeNew, ListTreeNodeDispose, ListTreeNodeDispatch, kListTreeNodeMethods,
                                 sizeof(ListTreeNodeData), 0});
}

void FreeListTreeNodeClass()
{
    FreeClass(&listTreeNodeClass);
}
