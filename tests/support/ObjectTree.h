// Walking a live object tree from tests: a group's members in order, and
// whether one object lies inside another.
#pragma once

#include <vector>

#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"

inline std::vector<KtObject*> Members(KtObject* group)
{
    std::vector<KtObject*> members;
    for (KtObject* member = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member)))
        members.push_back(member);
    return members;
}

// True when `inner` is `outer` or one of its parents, however far out, is.
inline bool Holds(KtObject* outer, KtObject* inner)
{
    outer = OutermostObject(outer);
    for (KtObject* at = OutermostObject(inner); at; at = OutermostObject(GetParentObject(at)))
        if (at == outer)
            return true;
    return false;
}
