/*
 * Implements a selectable list tree entry by wrapping a Group object, which receives each method
 * the dispatcher does not answer itself. Selecting marks the entry, makes it the tree's active
 * item, passes the selection on to the Group and then notifies. Deselecting clears the mark,
 * withdraws the entry from the tree and informs the Group in the same order.
 */
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/ListTreeEntries.h"

namespace {

KtClass listTreeItemClass;

struct ListTreeItemData {
    // Must stay the first member, because DataOf casts the object pointer straight to this struct.
    KtObject header;
    int32_t selected;
};

ListTreeItemData* DataOf(KtObject* obj)
{
    return reinterpret_cast<ListTreeItemData*>(obj);
}

KtWord Select(KtObject* obj, ListTreeItemData* data)
{
    KtObject* outer = OutermostObject(obj);
    if (data->selected) {
        FireNotify(obj->super, Kt_DoubleClick, outer);
        return 0;
    }
    // Set before any call leaves the object, so a Kt_Select arriving during those calls takes the
    // branch above and does not register the entry again.
    data->selected = 1;
    MakeActiveEntry(ListTreeOfEntry(outer), outer, Kt_GetActiveItem, Kt_SetActiveItem);
    DoMethod(obj->super, Kt_Select);
    FireNotify(obj, Kt_Select, 1);
    return ToKtWord(outer);
}

KtWord Deselect(KtObject* obj, ListTreeItemData* data)
{
    if (!data->selected)
        return 0;
    KtObject* outer = OutermostObject(obj);
    // Cleared first, so a Kt_Deselect arriving during the calls below ends at the check above.
    data->selected = 0;
    DropActiveEntry(ListTreeOfEntry(outer), outer, Kt_GetActiveItem, Kt_SetActiveItem);
    DoMethod(obj->super, Kt_Deselect);
    FireNotify(obj, Kt_Deselect, 0);
    return ToKtWord(outer);
}

KtObject* ListTreeItemNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = BuildObjectTreeLinkedTags(0, TB_Child, "Group", TB_End);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord ListTreeItemDispose(KtObject* obj)
{
    // The tree lets go of the entry while the delegation chain is still whole, and keeps no
    // pointer to freed memory.
    if (DataOf(obj)->selected) {
        KtObject* outer = OutermostObject(obj);
        DropActiveEntry(ListTreeOfEntry(outer), outer, Kt_GetActiveItem, Kt_SetActiveItem);
    }
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ListTreeItemDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ListTreeItemData* data = DataOf(obj);
    switch (methodID) {
    case Kt_Select:
        return Select(obj, data);
    case Kt_Deselect:
        return Deselect(obj, data);
    case Kt_SelectAt:
    case Kt_DeselectAt:
        if (!ObjectHitTest(obj->super, static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1])))
            return 0;
        // Goes through the outermost object, so a class built on this one sees the change.
        return DoMethod(OutermostObject(obj), methodID == Kt_SelectAt ? Kt_Select : Kt_Deselect);
    case Kt_SaveContents:
        return 1;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitListTreeItemClass()
{
    return InitClass(&listTreeItemClass,
                     KtClassSpec{"ListTreeItem", "ListTreeItem class", ListTreeItemClassWord, "Group",
                                 ListTreeItemNew, ListTreeItemDispose, ListTreeItemDispatch, nullptr,
                                 sizeof(ListTreeItemData), 0});
}

void FreeListTreeItemClass()
{
    FreeClass(&listTreeItemClass);
}
