/*
 * Registers a class that puts a remembered selection on top of a Group. Each instance owns a Group
 * as its super object and passes on the methods it doesn't handle itself, so membership and order
 * live there. The dispatcher answers the two active-item methods from one atomic word and watches
 * removals to keep that word current. The class has to be registered before a list is made by
 * name.
 */
#include "image/HistoryList.h"

#include <atomic>

#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"

namespace {

KtClass historyListClass;

struct HistoryListInstance {
    KtObject header;
    // Actions select and deselect themselves from whichever thread replays
    // or edits them; the word is all the list adds to its group.
    std::atomic<KtObject*> activeItem;
};

HistoryListInstance* AsHistoryList(KtObject* obj)
{
    return reinterpret_cast<HistoryListInstance*>(obj);
}

KtObject* ConstructHistoryList(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Group", TAG_DONE);
    if (!obj->super) {
        // Without a group there is nothing to dispose, so only the bare instance is freed.
        FreeInstance(obj);
        return nullptr;
    }
    AsHistoryList(obj)->activeItem.store(nullptr);
    return obj;
}

KtWord DestructHistoryList(KtObject* obj)
{
    // Cleared first, so the word never points to an action the group has already disposed.
    AsHistoryList(obj)->activeItem.store(nullptr);
    // The group disposes the actions.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchHistoryList(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    HistoryListInstance* list = AsHistoryList(obj);
    switch (methodID) {
    case Kt_SetActiveItem:
        list->activeItem.store(KtWordObject(args[0]));
        return args[0];
    case Kt_GetActiveItem:
        return ToKtWord(list->activeItem.load());
    case Kt_RemoveMember: {
        // The group decides first: a result of 0 leaves the selection alone.
        const KtWord removed = DoMethodA(obj->super, methodID, args);
        // An entry that left the list is no longer its selection.
        KtObject* member = KtWordObject(args[0]);
        // Clears only if the removed entry is still selected: with B active, removing A keeps B,
        // even if another thread selected B meanwhile.
        if (removed)
            list->activeItem.compare_exchange_strong(member, nullptr);
        return removed;
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitHistoryListClass()
{
    if (historyListClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "HistoryList";
    spec.idText = "HistoryList 2.0";
    spec.classWord = 0x20000;
    spec.superName = "Group";
    spec.construct = ConstructHistoryList;
    spec.destruct = DestructHistoryList;
    spec.dispatch = DispatchHistoryList;
    spec.instanceSize = sizeof(HistoryListInstance);
    spec.classNumber = 0x2;
    return InitClass(&historyListClass, spec);
}

void FreeHistoryListClass()
{
    FreeClass(&historyListClass);
}

KtObject* NewHistoryList()
{
    return NewObject("HistoryList", TAG_DONE);
}
