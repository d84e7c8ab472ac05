/*
 * Keeps an ordered list of objects and passes calls on to them. ListDispatch lets
 * AnswerMemberQuery answer first, then handles adding, removing and relaying itself and leaves the
 * rest to the Root object in super. The list disposes the members it still holds when it is
 * disposed itself, while a member taken out with Kt_Remove is left to the caller.
 */
#include <vector>

#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/MemberList.h"

namespace {

KtClass linkedListClass;

// The list has no lock of its own: like any object it is used by one
// thread at a time (the text object reader, its owner).
struct LinkedListData {
    KtObject header;
    MemberList items;
    KtWord userWord;
};

LinkedListData* AsList(KtObject* obj)
{
    return reinterpret_cast<LinkedListData*>(obj);
}

// A position is 0 for the head, KtInsertAtTail for the tail, or the member to insert after. A null
// after means the head, so a position object that is not in the list puts the item there too.
KtWord Insert(LinkedListData* list, KtObject* item, KtWord position)
{
    if (!item)
        return 0;
    MemberNode* after = nullptr;
    if (position == KtInsertAtTail)
        after = list->items.Last();
    else if (position != 0)
        after = list->items.Find(KtWordObject(position));
    return list->items.Insert(item, nullptr, after) ? 1 : 0;
}

KtObject* ListNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord ListDispose(KtObject* obj)
{
    LinkedListData* list = AsList(obj);
    while (MemberNode* node = list->items.First()) {
        // The object is read before its node is removed, and it leaves the list before it is
        // disposed, so the list never holds a disposed member. Taking First afresh each time keeps
        // no node across the disposal.
        KtObject* item = node->object;
        list->items.Remove(node);
        DisposeObject(item);
    }
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// Copies the members so that a called object may leave the list without upsetting the walk. The
// copy holds plain pointers, so each object has to live until its turn.
std::vector<KtObject*> Items(LinkedListData* list)
{
    std::vector<KtObject*> items;
    for (MemberNode* node = list->items.First(); node; node = MemberList::Next(node))
        items.push_back(node->object);
    return items;
}

KtWord ListDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    LinkedListData* list = AsList(obj);
    KtWord answer = 0;
    if (AnswerMemberQuery(list->items, methodID, args, &answer))
        return answer;
    switch (methodID) {
    case Kt_AddHead:
        return Insert(list, KtWordObject(args[0]), 0);
    case Kt_AddTail:
        return Insert(list, KtWordObject(args[0]), KtInsertAtTail);
    case Kt_InsertMember:
        return Insert(list, KtWordObject(args[0]), args[1]);
    case Kt_Remove: {
        MemberNode* node = list->items.Find(KtWordObject(args[0]));
        if (!node)
            return 0;
        list->items.Remove(node);
        return 1;
    }
    case Kt_SetListUserWord:
        list->userWord = args[0];
        return list->userWord;
    case Kt_GetListUserWord:
        return list->userWord;
    case Kt_SaveContents:
        for (KtObject* item : Items(list))
            DoMethod(item, Kt_SaveObject, args[0]);
        return 1;
    case Kt_RelayToMembers:
        // The first argument is the method to call and the rest are its arguments, hence args + 1.
        // The members' answers are dropped.
        for (KtObject* item : Items(list))
            DoMethodA(item, static_cast<uint32_t>(args[0]), args + 1);
        return 1;
    case Kt_FindObjectByName: {
        // The list's own name is tried before its members, and the first match in list order wins.
        if (const KtWord self = DoMethodA(obj->super, methodID, args))
            return ToKtWord(OutermostObject(KtWordObject(self)));
        for (KtObject* item : Items(list))
            if (const KtWord found = DoMethodA(item, methodID, args))
                return ToKtWord(OutermostObject(KtWordObject(found)));
        return 0;
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

const MethodDesc kListMethods[] = {
    {Kt_AddTail, "Kt_AddTail", KtMethodKindMethod, 0, "%lx", 0, nullptr, 0, 0},
    {Kt_SetListUserWord, "Kt_SetListUserWord", KtMethodKindSet, Kt_GetListUserWord, "%ld", 0, nullptr, 0, 0},
    {Kt_GetListUserWord, "Kt_GetListUserWord", KtMethodKindGet, Kt_SetListUserWord, nullptr, 0, "%ld", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

uint32_t InitLinkedListClass()
{
    return InitClass(&linkedListClass,
                     KtClassSpec{"LinkedList", "LinkedList class", LinkedListClassWord, "Root", ListNew, ListDispose,
                                 ListDispatch, kListMethods, sizeof(LinkedListData), 0});
}

void FreeLinkedListClass()
{
    FreeClass(&linkedListClass);
}
