// The ordered member list that Group and LinkedList share. The caller holds
// whatever lock guards the list.
#pragma once

#include <cstdint>
#include <new>

#include "kt/core/Object.h"
#include "kt/widgets/Group.h"

struct LayoutBox;

// Refers to the object and its box without owning them: Remove deletes the node alone.
struct MemberNode {
    MemberNode* next;
    MemberNode* prev;
    KtObject* object;
    LayoutBox* box;
};

// An empty list has head and tail NULL and count 0; otherwise head->prev and tail->next are NULL.
// The fields have no initialisers, so a list must start out zeroed.
struct MemberList {
    MemberNode* head;
    MemberNode* tail;
    int32_t count;

    MemberNode* First() const { return head; }
    MemberNode* Last() const { return tail; }
    static MemberNode* Next(const MemberNode* node) { return node->next; }
    static MemberNode* Prev(const MemberNode* node) { return node->prev; }

    MemberNode* Find(const KtObject* obj) const
    {
        if (!obj)
            return nullptr;
        for (MemberNode* node = head; node; node = node->next)
            if (node->object == obj)
                return node;
        return nullptr;
    }

    // Links a new node after `after` (NULL: at the head); NULL without memory.
    MemberNode* Insert(KtObject* obj, LayoutBox* box, MemberNode* after)
    {
        auto* node = new (std::nothrow) MemberNode{nullptr, nullptr, obj, box};
        // A failed allocation leaves the links and the count untouched.
        if (!node)
            return nullptr;
        // The new node takes its neighbours' addresses before they are changed. Inserting B after
        // A in A, C sets B->prev to A and B->next to C, then C->prev and A->next to B. In an empty
        // list both head and tail become the new node.
        node->prev = after;
        node->next = after ? after->next : head;
        if (node->next)
            node->next->prev = node;
        else
            tail = node;
        if (after)
            after->next = node;
        else
            head = node;
        ++count;
        return node;
    }

    // The node must belong to this list and is freed here, so a loop that removes members has to
    // read next beforehand.
    void Remove(MemberNode* node)
    {
        if (node->prev)
            node->prev->next = node->next;
        else
            head = node->next;
        if (node->next)
            node->next->prev = node->prev;
        else
            tail = node->prev;
        --count;
        delete node;
    }

    // An absent object gives count, one past the last index: 3 in a list of three.
    int32_t IndexOf(const KtObject* obj) const
    {
        int32_t index = 0;
        for (MemberNode* node = First(); node; node = Next(node), ++index)
            if (node->object == obj)
                return index;
        return count;
    }

    // A negative index such as -1 is refused before the walk; one at or past count runs off the
    // end and gives NULL.
    MemberNode* At(KtWord index) const
    {
        if (static_cast<intptr_t>(index) < 0)
            return nullptr;
        KtWord i = 0;
        for (MemberNode* node = First(); node; node = Next(node), ++i)
            if (i == index)
                return node;
        return nullptr;
    }
};

// The read-only member calls both classes answer alike; false for any other ID.
inline bool AnswerMemberQuery(const MemberList& list, uint32_t methodID, const KtWord* args, KtWord* result)
{
    // The return value says only that the ID was handled. A missing member is a handled query with
    // 0 in *result, while an unknown ID leaves *result unchanged.
    switch (methodID) {
    case Kt_GetFirstGroupObject:
        *result = list.First() ? ToKtWord(list.First()->object) : 0;
        return true;
    case Kt_GetLastGroupObject:
        *result = list.Last() ? ToKtWord(list.Last()->object) : 0;
        return true;
    case Kt_GetNextGroupObject: {
        const MemberNode* node = list.Find(KtWordObject(args[0]));
        *result = node && node->next ? ToKtWord(node->next->object) : 0;
        return true;
    }
    case Kt_GetPrevGroupObject: {
        const MemberNode* node = list.Find(KtWordObject(args[0]));
        *result = node && node->prev ? ToKtWord(node->prev->object) : 0;
        return true;
    }
    case Kt_IndexOfMember:
        *result = static_cast<KtWord>(list.IndexOf(KtWordObject(args[0])));
        return true;
    case Kt_MemberAtIndex: {
        const MemberNode* node = list.At(args[0]);
        *result = node ? ToKtWord(node->object) : 0;
        return true;
    }
    case Kt_CountMembers:
        *result = static_cast<KtWord>(list.count);
        return true;
    default:
        return false;
    }
}
