// What items and nodes share towards their tree: finding it, and moving
// its active entry from one to the next.
#pragma once

#include <cstdint>

#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/ListTree.h"

// The nearest enclosing list tree of the entry (a DirTree counts), or NULL.
inline KtObject* ListTreeOfEntry(KtObject* outer)
{
    return FindAncestorOfClass(outer, ListTreeClassWord);
}

// The entry becomes the tree's active one of its kind; the one before gets
// Kt_Deselect first. An entry disposed without the tree hearing of it is
// not sent anything.
inline void MakeActiveEntry(KtObject* tree, KtObject* outer, uint32_t getID, uint32_t setID)
{
    if (!tree)
        return;
    KtObject* previous = KtWordObject(DoMethod(tree, getID));
    if (previous && previous != outer && IsLiveObject(previous))
        DoMethod(previous, Kt_Deselect);
    DoMethod(tree, setID, outer);
}

// The tree forgets the entry when it is its active one of that kind.
inline void DropActiveEntry(KtObject* tree, KtObject* outer, uint32_t getID, uint32_t setID)
{
    if (tree && KtWordObject(DoMethod(tree, getID)) == outer)
        DoMethod(tree, setID, 0);
}

// True when the object's delegation chain holds a class of that word.
inline bool HasClassInChain(KtObject* obj, uint32_t classWord)
{
    for (KtObject* link = obj; link; link = link->super)
        if (link->cls && link->cls->classWord == classWord)
            return true;
    return false;
}
