/*
 * Builds the directory tree widget on top of a list tree: its first row is a node for "/", already
 * open, and a plain filler group follows. Methods not handled here go on to the list tree in
 * obj->super. Opening a path is handed to the root node, which searches down through its children
 * and opens them on the way.
 */
#include "kt/widgets/DirTree.h"

#include <cstring>

#include "host/dos.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/ListTreeEntries.h"

namespace {

KtClass dirTreeClass;

// The header stays first, because DataOf casts the object pointer straight to this struct.
struct DirTreeData {
    KtObject header;
    KtWord word1;
    KtWord word2;
};

DirTreeData* DataOf(KtObject* obj)
{
    return reinterpret_cast<DirTreeData*>(obj);
}

KtWord OpenPath(KtObject* obj, const char* path)
{
    if (!path)
        return 0;
    const size_t length = std::strlen(path);
    // A cut path would open some other directory.
    if (length >= kPathBufferSize)
        return 0;
    // A copy is needed because the trailing slash is cut in place: "/usr/" becomes "/usr", the
    // form in which the nodes hold their paths.
    char copy[kPathBufferSize];
    std::memcpy(copy, path, length + 1);
    // The root keeps its one slash: without it no node would match.
    if (length > 1 && (copy[length - 1] == '/' || copy[length - 1] == '\\'))
        copy[length - 1] = '\0';
    // The root is the first member. If it could not be made, the filler stands there instead, and
    // the class test keeps Kt_FindDirNode away from it.
    KtObject* first = KtWordObject(DoMethod(obj->super, Kt_GetFirstGroupObject));
    if (first && HasClassInChain(first, DirTreeNodeClassWord))
        DoMethod(first, Kt_FindDirNode, copy);
    return 0;
}

KtObject* DirTreeNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = BuildObjectTreeLinkedTags(0, TB_Child, "ListTree", TB_End);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    // The path comes before the expansion, since expanding a node starts the reading of the
    // directory it names.
    KtObject* root = NewObject("DirTreeNode", Kt_SetDirNodePath, "/", Kt_ExpandNode, 1, TAG_DONE);
    if (root)
        DoMethod(obj->super, Kt_AddTail, root);
    KtObject* filler = BuildObjectTreeTags(0, TB_VGroup, Kt_SetFrameStyle, KtFramePlain, TB_Child, "Space",
                                           TB_End, TB_End);
    if (filler)
        DoMethod(obj->super, Kt_AddTail, filler);
    return obj;
}

KtWord DirTreeDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DirTreeDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    DirTreeData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetDirTreeWord1:
        data->word1 = args[0];
        FireNotify(obj, methodID, args[0]);
        return 0;
    case Kt_GetDirTreeWord1:
        return data->word1;
    case Kt_SetDirTreeWord2:
        data->word2 = args[0];
        FireNotify(obj, methodID, args[0]);
        return 0;
    case Kt_GetDirTreeWord2:
        return data->word2;
    case Kt_OpenDirTreePath:
        return OpenPath(obj, KtWordPointer<const char>(args[0]));
    // Answered here so that the list tree below does not get them.
    case Kt_Select:
    case Kt_Deselect:
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitDirTreeClass()
{
    return InitClass(&dirTreeClass, KtClassSpec{"DirTree", "DirTree class", DirTreeClassWord, "ListTree",
                                                DirTreeNew, DirTreeDispose, DirTreeDispatch, nullptr,
                                                sizeof(DirTreeData), 0});
}

void FreeDirTreeClass()
{
    FreeClass(&dirTreeClass);
}
