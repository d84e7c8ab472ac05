/*
 * Represents one directory as a list tree node that fills itself when it is opened. Expanding a
 * node fires a notification to the node itself, which reads the directory once: subdirectories
 * become sorted child nodes, still unread, and plain files go into a separate list. A search for a
 * path uses the same mechanism, expanding nodes from the top down so that children exist before
 * they are asked. The path must therefore be set before the node is expanded.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/dos.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/DirTree.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/VirtualGroup.h"

namespace {

KtClass dirTreeNodeClass;

struct DirTreeNodeData {
    KtObject header;
    // This list is not part of the node's object tree, so the node disposes of it separately.
    KtObject* files;
    // Set to 1 when the first read begins, whether or not the directory can be opened.
    int32_t scanned;
    char path[kPathBufferSize];
};

DirTreeNodeData* DataOf(KtObject* obj)
{
    return reinterpret_cast<DirTreeNodeData*>(obj);
}

// Names are ordered blind to case; the shown titles keep theirs, so a copy
// is lowered.
std::string SortKey(const char* text)
{
    std::string key = text ? text : "";
    LowerCaseString(key.data());
    return key;
}

bool KeyBefore(const std::string& a, const std::string& b)
{
    return std::strcoll(a.c_str(), b.c_str()) < 0;
}

// Answers 0 and keeps the old path when the new one is NULL or too long. The move allows for a
// path that points into this node's own buffer, as Kt_GetDirNodePath hands that buffer out.
KtWord SetPath(KtObject* obj, DirTreeNodeData* data, const char* path)
{
    if (!path || std::strlen(path) >= kPathBufferSize)
        return 0;
    std::memmove(data->path, path, std::strlen(path) + 1);
    char title[kPathBufferSize];
    DirPathTitle(data->path, title, sizeof title);
    DoMethod(obj->super, Kt_SetListNodeTitle, title);
    return 1;
}

void EmptyFiles(DirTreeNodeData* data)
{
    while (KtObject* item = KtWordObject(DoMethod(data->files, Kt_GetFirstGroupObject))) {
        // If the list refuses to give up an item, the same one would come first again and the loop
        // would not end.
        if (!DoMethod(data->files, Kt_Remove, item))
            break;
        DisposeObject(item);
    }
}

// Walking from the last child backwards, the new node goes behind the
// first child that sorts before it, else to the head; a child with an
// equal name therefore comes after the new one.
void InsertSorted(KtObject* obj, KtObject* child, const std::string& key)
{
    // With children "bin" and "etc", a new "dev" passes "etc" and goes in behind "bin". The key
    // must come from SortKey, because it is compared with titles lowered in the same way.
    for (KtObject* member = KtWordObject(DoMethod(obj->super, Kt_GetLastGroupObject)); member;
         member = KtWordObject(DoMethod(obj->super, Kt_GetPrevGroupObject, member))) {
        if (KeyBefore(SortKey(KtWordPointer<const char>(DoMethod(member, Kt_GetListNodeTitle))), key)) {
            DoMethod(obj->super, Kt_InsertMember, child, member);
            return;
        }
    }
    DoMethod(obj->super, Kt_AddHead, child);
}

struct FoundDirectory {
    std::string key;
    std::string path;
};

void Scan(KtObject* obj, DirTreeNodeData* data)
{
    EmptyFiles(data);
    DirScan* scan = OpenDirScan(data->path);
    if (!scan)
        return;
    // Holding the layout lets all the children go in before anything is laid out; the release
    // below must match it.
    DoMethod(obj->super, Kt_HoldLayout, 1);
    std::vector<FoundDirectory> directories;
    while (NextDirEntry(scan)) {
        // Besides hidden names this drops "." and "..", which would otherwise become children
        // leading back to this directory or its parent.
        if (scan->Name[0] == '.' || scan->Name[0] == '\0')
            continue;
        char full[kPathBufferSize];
        std::memcpy(full, data->path, sizeof full);
        // A path that does not fit is left out: cut, it would name another.
        if (!AddPart(full, scan->Name, sizeof full))
            continue;
        struct stat status;
        // stat follows symbolic links, so a link to a directory becomes a node and a dangling link
        // is left out.
        if (stat(full, &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            directories.push_back({SortKey(scan->Name), full});
            continue;
        }
        KtObject* item = NewObject("ListTreeItem", Kt_SetObjectName, full, TAG_DONE);
        if (item && !DoMethod(data->files, Kt_AddTail, item))
            DisposeObject(item);
    }
    CloseDirScan(scan);
    // Sorted first, each insertion stops at once behind the one before, so
    // a large directory costs no walk over all its children per entry.
    std::stable_sort(directories.begin(), directories.end(),
                     [](const FoundDirectory& a, const FoundDirectory& b) { return KeyBefore(a.key, b.key); });
    for (const FoundDirectory& found : directories) {
        KtObject* child = NewObject("DirTreeNode", Kt_SetDirNodePath, found.path.c_str(), TAG_DONE);
        if (child)
            InsertSorted(obj, child, found.key);
    }
    DoMethod(obj->super, Kt_ReleaseLayout, 1);
    // The children change the height of the tree, so a scrolling group around it has to be laid
    // out again.
    if (KtObject* view = FindAncestorOfClass(OutermostObject(obj), VirtualGroupClassWord))
        RelayoutObject(view);
}

// Tells whether inner is outer or lies under it. The character after the shared part decides:
// "/usr/lib" is below "/usr", but "/usr2" is not, since '2' follows. The root is a special case
// because its own slash is already the separator.
bool IsBelow(const char* inner, const char* outer)
{
    if (std::strcmp(outer, "/") == 0)
        return true;
    const size_t length = std::strlen(outer);
    if (std::strncmp(inner, outer, length) != 0)
        return false;
    const char next = inner[length];
    return next == '/' || next == '\\' || next == '\0';
}

// Depth-first search that follows the one branch whose path leads to the target. For "/usr/lib"
// the root opens, "/usr" passes IsBelow and opens, and "/usr/lib" matches exactly; siblings such
// as "/bin" answer 0 at once.
KtWord FindNode(KtObject* obj, DirTreeNodeData* data, const char* path)
{
    if (!path)
        return 0;
    KtObject* outer = OutermostObject(obj);
    if (std::strcmp(path, data->path) == 0) {
        DoMethod(outer, Kt_ExpandNode);
        return ToKtWord(outer);
    }
    if (!IsBelow(path, data->path))
        return 0;
    // A node without children may simply be unread; expanding it runs the scan through the
    // notification, so the loop below has something to ask.
    if (!DoMethod(obj->super, Kt_GetFirstGroupObject))
        DoMethod(outer, Kt_ExpandNode);
    for (KtObject* child = KtWordObject(DoMethod(obj->super, Kt_GetFirstGroupObject)); child;
         child = KtWordObject(DoMethod(obj->super, Kt_GetNextGroupObject, child))) {
        if (const KtWord found = DoMethod(child, Kt_FindDirNode, path)) {
            DoMethod(outer, Kt_ExpandNode);
            return found;
        }
    }
    return 0;
}

KtObject* DirTreeNodeNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    DirTreeNodeData* data = DataOf(obj);
    obj->super = BuildObjectTreeLinkedTags(0, TB_Child, "ListTreeNode", TB_End);
    data->files = NewObject("LinkedList", TAG_DONE);
    if (!obj->super || !data->files) {
        DisposeObject(obj->super);
        DisposeObject(data->files);
        FreeInstance(obj);
        return nullptr;
    }
    // This connects opening to reading: whoever expands the node, the user or FindNode, causes the
    // scan.
    AddNotify(obj, Kt_ExpandNode, Kt_EveryTime, obj, 1, Kt_ScanDirNode);
    return obj;
}

KtWord DirTreeNodeDispose(KtObject* obj)
{
    DisposeObject(DataOf(obj)->files);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DirTreeNodeDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    DirTreeNodeData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetDirNodePath:
        return SetPath(obj, data, KtWordPointer<const char>(args[0]));
    case Kt_GetDirNodePath:
        return ToKtWord(data->path);
    case Kt_GetDirNodeFiles:
        return ToKtWord(data->files);
    case Kt_ScanDirNode:
        if (!data->scanned) {
            // Marked before the read, so that an expansion arriving during the scan does not start
            // a second one.
            data->scanned = 1;
            Scan(obj, data);
        }
        return 0;
    case Kt_FindDirNode:
        return FindNode(obj, data, KtWordPointer<const char>(args[0]));
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

void DirPathTitle(const char* path, char* out, std::size_t size)
{
    if (!out || size == 0)
        return;
    out[0] = '\0';
    if (!path)
        return;
    const size_t length = std::strlen(path);
    const char* title = path;
    // For "/usr/lib" the title starts at index 1 and moves to index 5 at the second slash, giving
    // "lib". The two-character drive name skips this and stays whole.
    if (!(length == 2 && path[1] == ':')) {
        title = length > 0 ? path + 1 : path;
        for (size_t i = 1; i < length; ++i)
            if (path[i] == '/' || path[i] == '\\' || path[i] == ':')
                title = path + i + 1;
    }
    const size_t titleLength = std::min(std::strlen(title), size - 1);
    std::memmove(out, title, titleLength);
    out[titleLength] = '\0';
}

uint32_t InitDirTreeNodeClass()
{
    return InitClass(&dirTreeNodeClass,
                     KtClassSpec{"DirTreeNode", "DirTreeNode class", DirTreeNodeClassWord, "ListTreeNode",
                                 DirTreeNodeNew, DirTreeNodeDispose, DirTreeNodeDispatch, nullptr,
                                 sizeof(DirTreeNodeData), 0});
}

void FreeDirTreeNodeClass()
{
    FreeClass(&dirTreeNodeClass);
}
