/*
 * Remembers which node and which item of a group are active and announces when they are set.
 * Storage and layout of the entries are left to the VirtualGroup in super, to which unhandled
 * methods go. The two active pointers do not own their entries, so each path that removes or
 * disposes entries here also clears them.
 */
#include "kt/widgets/ListTree.h"

#include <atomic>

#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"

namespace {

KtClass listTreeClass;

struct ListTreeData {
    KtObject header;
    // A document's history is a list tree whose entries (its actions) are
    // selected and deselected from whichever thread replays or edits them.
    std::atomic<KtObject*> activeNode;
    std::atomic<KtObject*> activeItem;
};

ListTreeData* DataOf(KtObject* obj)
{
    return reinterpret_cast<ListTreeData*>(obj);
}

// Entries are disposed with the tree or by Kt_ClearTree; a pointer kept to
// one of them afterwards would be deselected after its memory went.
void ForgetEntry(ListTreeData* data, KtObject* entry)
{
    KtObject* expected = entry;
    data->activeNode.compare_exchange_strong(expected, nullptr);
    // A failed exchange overwrites expected with the value it found, so it is set again. Comparing
    // first means that a different entry made active meanwhile by another thread is kept.
    expected = entry;
    data->activeItem.compare_exchange_strong(expected, nullptr);
}

KtWord ClearTree(KtObject* obj, ListTreeData* data)
{
    // Cleared before the first disposal, because the removals below go straight to super and so
    // skip ForgetEntry.
    data->activeNode = nullptr;
    data->activeItem = nullptr;
    while (KtObject* member = KtWordObject(DoMethod(obj->super, Kt_GetFirstGroupObject))) {
        // A member that the group will not remove ends the loop; otherwise it would come back as
        // the first one forever.
        if (!DoMethod(obj->super, Kt_Remove, member))
            break;
        DisposeObject(member);
    }
    return 1;
}

KtObject* ListTreeNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = BuildObjectTreeLinkedTags(0, TB_Child, "VirtualGroup", Kt_SetAlignment, 4, TB_End);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    DataOf(obj)->activeNode.store(nullptr);
    DataOf(obj)->activeItem.store(nullptr);
    return obj;
}

KtWord ListTreeDispose(KtObject* obj)
{
    ListTreeData* data = DataOf(obj);
    // Emptied before super is disposed, so neither pointer names an entry while the group goes
    // down.
    data->activeNode = nullptr;
    data->activeItem = nullptr;
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ListTreeDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ListTreeData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetActiveNode:
        // Stored before the notification, so a listener that asks for the active node gets the new
        // one. Setting the same entry again is announced as well, and 0 leaves no node active.
        data->activeNode = KtWordObject(args[0]);
        FireNotify(obj, Kt_SetActiveNode, args[0]);
        return 0;
    case Kt_GetActiveNode:
        return ToKtWord(data->activeNode.load());
    case Kt_SetActiveItem:
        data->activeItem = KtWordObject(args[0]);
        FireNotify(obj, Kt_SetActiveItem, args[0]);
        return 0;
    case Kt_GetActiveItem:
        return ToKtWord(data->activeItem.load());
    case Kt_ClearTree:
        return ClearTree(obj, data);
    // Answered here so that selecting the tree itself does not reach the group.
    case Kt_Select:
    case Kt_Deselect:
        return 0;
    case Kt_Remove: {
        const KtWord removed = DoMethodA(obj->super, methodID, args);
        // An entry that left the tree is no longer its active one.
        if (removed)
            ForgetEntry(data, KtWordObject(args[0]));
        return removed;
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitListTreeClass()
{
    return InitClass(&listTreeClass, KtClassSpec{"ListTree", "ListTree class", ListTreeClassWord, "Group",
                                                 ListTreeNew, ListTreeDispose, ListTreeDispatch, nullptr,
                                                 sizeof(ListTreeData), 0});
}

void FreeListTreeClass()
{
    FreeClass(&listTreeClass);
}
