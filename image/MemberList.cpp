/*
 * Keeps an ordered vector of object pointers behind a message dispatcher, together with one
 * remembered active item. Arguments arrive as words and are cast to objects, positions or indexes;
 * the dispatcher touches the vector only while a scope guard holds the list's semaphore. Head,
 * tail and positional insertion share one routine that tells them apart by the position value.
 * Messages without a case of their own go to the superclass object. Destruction detaches the
 * members first and disposes them afterwards.
 */
#include "image/MemberList.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "host/exec.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"

namespace {

KtClass memberListClass;

struct MemberListInstance {
    KtObject header;
    std::vector<KtObject*>* members;
    // Not checked for membership when set; removing that object or destroying the list clears it.
    KtObject* activeItem;
    SignalSemaphore semaphore;
};

MemberListInstance* AsList(KtObject* obj)
{
    return reinterpret_cast<MemberListInstance*>(obj);
}

// Ties the semaphore to a scope, so early returns and the out-of-memory path in Insert release it
// too.
class Guard {
  public:
    explicit Guard(MemberListInstance* list) : list_(list) { ObtainSemaphore(&list_->semaphore); }
    ~Guard() { ReleaseSemaphore(&list_->semaphore); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    MemberListInstance* list_;
};

KtObject* ConstructMemberList(KtClass* cls, KtWord)
{
    auto* list = AsList(NewInstance(cls));
    if (!list)
        return nullptr;
    list->header.super = NewObject("Root", TAG_DONE);
    list->members = new (std::nothrow) std::vector<KtObject*>();
    // Either allocation may have failed while the other succeeded, so both are undone. The
    // semaphore is not initialised yet and needs no freeing here.
    if (!list->header.super || !list->members) {
        DisposeObject(list->header.super);
        delete list->members;
        FreeInstance(&list->header);
        return nullptr;
    }
    InitSemaphore(&list->semaphore);
    return &list->header;
}

KtWord DestructMemberList(KtObject* obj)
{
    MemberListInstance* list = AsList(obj);
    std::vector<KtObject*> members;
    {
        Guard guard(list);
        // Swapping the members out under the lock lets the disposals below run unlocked, and a
        // member that calls back into the list meanwhile finds it empty. The vector and semaphore
        // must therefore outlive that loop.
        members.swap(*list->members);
        list->activeItem = nullptr;
    }
    for (KtObject* member : members)
        DisposeObject(member);
    delete list->members;
    FreeSemaphoreMutex(&list->semaphore);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// The position is 0 for the head, -1 for the tail, or the object to insert behind. With members A,
// B, inserting C behind A gives A, C, B. Duplicates are not looked for. A result of 0 means a null
// object or no memory; the list is then unchanged and the object stays with the caller.
KtWord Insert(MemberListInstance* list, KtObject* obj, intptr_t position)
{
    if (!obj)
        return 0;
    Guard guard(list);
    std::vector<KtObject*>& members = *list->members;
    try {
        if (position == -1) {
            members.push_back(obj);
        } else {
            // Here end() means "no predecessor": position 0 and an object that is not in the list
            // both insert at the front. Behind the last member, after + 1 is end() and the
            // insertion appends.
            auto after = position == 0 ? members.end()
                                       : std::find(members.begin(), members.end(),
                                                   reinterpret_cast<KtObject*>(position));
            members.insert(after == members.end() ? members.begin() : after + 1, obj);
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Answers 0 alike for a null or unknown member and for stepping past either end, so a walk over
// the list stops on 0.
KtWord Neighbour(MemberListInstance* list, KtObject* member, int direction)
{
    Guard guard(list);
    std::vector<KtObject*>& members = *list->members;
    auto at = std::find(members.begin(), members.end(), member);
    if (!member || at == members.end())
        return 0;
    if (direction > 0)
        return at + 1 == members.end() ? 0 : KtWord(*(at + 1));
    return at == members.begin() ? 0 : KtWord(*(at - 1));
}

KtWord DispatchMemberList(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    MemberListInstance* list = AsList(obj);
    switch (methodID) {
    case Kt_AddHead:
        return Insert(list, KtWordObject(args[0]), 0);
    case Kt_AddTail:
        return Insert(list, KtWordObject(args[0]), -1);
    case Kt_InsertMember:
        return Insert(list, KtWordObject(args[0]), intptr_t(args[1]));
    case Kt_RemoveMember: {
        Guard guard(list);
        std::vector<KtObject*>& members = *list->members;
        auto at = std::find(members.begin(), members.end(), KtWordObject(args[0]));
        if (at == members.end())
            return 0;
        // Only the entry goes; the object is not disposed, so the remover is responsible for it
        // from here on.
        members.erase(at);
        if (list->activeItem == KtWordObject(args[0]))
            list->activeItem = nullptr;
        return 1;
    }
    case Kt_GetFirstGroupObject: {
        Guard guard(list);
        return list->members->empty() ? 0 : KtWord(list->members->front());
    }
    case Kt_GetLastGroupObject: {
        Guard guard(list);
        return list->members->empty() ? 0 : KtWord(list->members->back());
    }
    case Kt_GetNextGroupObject:
        return Neighbour(list, KtWordObject(args[0]), 1);
    case Kt_GetPrevGroupObject:
        return Neighbour(list, KtWordObject(args[0]), -1);
    case Kt_CountMembers: {
        Guard guard(list);
        return KtWord(list->members->size());
    }
    // An object that is not in the list yields the member count: with three members the answer is
    // 3, an index for which Kt_MemberAtIndex returns 0.
    case Kt_IndexOfMember: {
        Guard guard(list);
        std::vector<KtObject*>& members = *list->members;
        return KtWord(std::find(members.begin(), members.end(), KtWordObject(args[0])) - members.begin());
    }
    case Kt_MemberAtIndex: {
        Guard guard(list);
        return args[0] < list->members->size() ? KtWord((*list->members)[args[0]]) : 0;
    }
    case Kt_SetActiveItem: {
        Guard guard(list);
        list->activeItem = KtWordObject(args[0]);
        return args[0];
    }
    case Kt_GetActiveItem: {
        Guard guard(list);
        return KtWord(list->activeItem);
    }
    case Kt_SaveContents: {
        // Saving works on a copy so that the lock is not held while members write themselves. The
        // members must stay alive until the loop ends, and their results do not affect the answer.
        std::vector<KtObject*> members;
        {
            Guard guard(list);
            members = *list->members;
        }
        for (KtObject* member : members)
            DoMethod(member, Kt_SaveObject, args[0]);
        return 1;
    }
    case Kt_FindObjectByName: {
        // The list's own superclass is asked first, then the members in order; the first nonzero
        // answer wins. The lock stays held during the member calls, so a nested search on the same
        // thread relies on the semaphore being recursive.
        if (KtWord own = DoMethodA(obj->super, methodID, args))
            return own;
        Guard guard(list);
        for (KtObject* member : *list->members)
            if (KtWord found = DoMethodA(member, methodID, args))
                return found;
        return 0;
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

uint32_t InitMemberListClass()
{
    // A repeated call succeeds without registering the class again.
    if (memberListClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "MemberList";
    spec.idText = "MemberList 2.0";
    spec.classWord = 0x470000;
    spec.superName = "Root";
    spec.construct = ConstructMemberList;
    spec.destruct = DestructMemberList;
    spec.dispatch = DispatchMemberList;
    spec.instanceSize = sizeof(MemberListInstance);
    spec.classNumber = 0x47;
    return InitClass(&memberListClass, spec);
}

void FreeMemberListClass()
{
    FreeClass(&memberListClass);
}

KtObject* NewMemberList()
{
    return NewObject("MemberList", TAG_DONE);
}
