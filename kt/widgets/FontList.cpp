#include "kt/widgets/FontList.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"

namespace {

// The used flags of shared records are written by whichever thread builds
// a panel.
std::mutex usedFlagsLock;

struct Family {
    size_t first;                 // the record the node carries
    std::vector<size_t> styles;   // the scalable records, in list order
};

// Families in the order their first record comes, each with its scalable
// styles; matching by name once instead of comparing every pair.
std::vector<Family> GroupFamilies(FontRecord* records, size_t count)
{
    std::vector<Family> families;
    std::unordered_map<std::string, size_t> index;
    std::lock_guard lock(usedFlagsLock);
    for (size_t i = 0; i < count; ++i) {
        auto [place, added] = index.try_emplace(records[i].Family, families.size());
        if (added)
            families.push_back({i, {}});
        if (records[i].PixelSize == 0 && records[i].PointSize == 0) {
            records[i].Used = 1;
            families[place->second].styles.push_back(i);
        }
    }
    return families;
}

KtObject* MakeStyleItem(FontRecord* record)
{
    return BuildObjectTreeTags(0,
        TB_Child, "ListTreeItem", Kt_SetUserData, record,
            TB_HGroup, Kt_SetUserData, record,
                TB_HSpace, 10,
                TB_FText, record->Label,
                TB_Text, "",
            TB_End,
        TB_End);
}

// In ascending collation order among the tree's members, walking from the
// last; answers false when the family is there already.
bool PlaceNode(KtObject* tree, KtObject* node, const char* family)
{
    for (KtObject* member = KtWordObject(DoMethod(tree, Kt_GetLastGroupObject)); member;
         member = KtWordObject(DoMethod(tree, Kt_GetPrevGroupObject, member))) {
        const char* name = KtWordPointer<const char>(DoMethod(member, Kt_GetObjectName));
        if (!name)
            continue;
        if (std::strcmp(name, family) == 0)
            return false;
        if (std::strcoll(name, family) < 0) {
            DoMethod(tree, Kt_InsertMember, node, member);
            return true;
        }
    }
    DoMethod(tree, Kt_AddHead, node);
    return true;
}

}  // namespace

KtWord BuildFontListTreeFrom(KtObject* listTree, FontRecord* records, std::size_t count)
{
    DoMethod(listTree, Kt_HoldLayout, 1);
    const std::vector<Family> families = records ? GroupFamilies(records, count) : std::vector<Family>{};
    for (const Family& family : families) {
        FontRecord* first = &records[family.first];
        KtObject* node = NewObject("ListTreeNode", Kt_SetObjectName, first->Family, Kt_SetUserData, first, TAG_DONE);
        if (!node)
            continue;
        DoMethod(node, Kt_CollapseNode);
        DoMethod(node, Kt_SetListNodeTitle, DoMethod(node, Kt_GetObjectName));
        for (size_t style : family.styles)
            if (KtObject* item = MakeStyleItem(&records[style]))
                DoMethod(node, Kt_AddTail, item);
        if (!PlaceNode(listTree, node, first->Family)) {
            DisposeObject(node);
            continue;
        }
        if (std::strcmp(first->Family, "charter") == 0)
            DoMethod(node, Kt_Select);
    }
    if (KtObject* filler = BuildObjectTreeTags(0, TB_VGroup, Kt_SetFrameStyle, KtFramePlain, TB_Child, "Space",
                                               TB_End, TB_End))
        DoMethod(listTree, Kt_AddTail, filler);
    return DoMethod(listTree, Kt_ReleaseLayout, 1);
}

KtWord BuildFontListTree(KtObject* listTree)
{
    size_t count = 0;
    FontRecord* records = ServerFontRecords(&count);
    return BuildFontListTreeFrom(listTree, records, count);
}
