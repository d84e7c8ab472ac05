// Directory trees over scratch directories: what a node lists and in which
// order, what it leaves out, reading once, and opening a path from the root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/dos.h"
#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/DirTree.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "tests/support/NotifyRecorder.h"
#include "tests/support/ScratchDir.h"

namespace {

// Checks directory nodes and trees by sending them messages and comparing the answers with a
// scratch directory on disk. Objects made here go through Own, which keeps them for TearDown to
// dispose while the library is still open. A test fills the directory first, then makes a node and
// expands it, since expanding is what reads the disk. The static helpers turn the members of a
// node into plain vectors and strings that can be compared whole.
class DirTreeTest : public ::testing::Test {
protected:
    void SetUp() override { OpenKtLibrary(); }
    void TearDown() override
    {
        for (KtObject* obj : owned_)
            DisposeObject(obj);
        CloseKtLibrary();
    }
    KtObject* Own(KtObject* obj)
    {
        // A function that returns a value cannot use an ASSERT macro, so a null object is reported
        // here but still stored and returned.
        EXPECT_NE(obj, nullptr);
        owned_.push_back(obj);
        return obj;
    }
    KtObject* NodeFor(const std::string& path)
    {
        return Own(NewObject("DirTreeNode", Kt_SetDirNodePath, path.c_str(), TAG_DONE));
    }
    static std::vector<KtObject*> Children(KtObject* node)
    {
        std::vector<KtObject*> children;
        // Each step asks for the member after m, so m must still be in the group at that moment. A
        // zero answer ends the walk, and an empty node gives an empty vector.
        for (KtObject* m = KtWordObject(DoMethod(node, Kt_GetFirstGroupObject)); m;
             m = KtWordObject(DoMethod(node, Kt_GetNextGroupObject, m)))
            children.push_back(m);
        return children;
    }
    static std::vector<std::string> Titles(KtObject* node)
    {
        std::vector<std::string> titles;
        for (KtObject* child : Children(node))
            titles.push_back(KtWordPointer<const char>(DoMethod(child, Kt_GetListNodeTitle)));
        return titles;
    }
    static std::string PathOf(KtObject* node)
    {
        // The node must have a path, as a std::string cannot be built from a null pointer.
        return KtWordPointer<const char>(DoMethod(node, Kt_GetDirNodePath));
    }
    static bool IsExpanded(KtObject* node)
    {
        // The state is read by changing it: a toggle that answers 0 has just closed the node, so
        // it was open before. The second toggle puts it back. A closed node is therefore opened
        // for a moment by the question.
        const bool wasExpanded = DoMethod(node, Kt_ToggleNode) == 0;
        DoMethod(node, Kt_ToggleNode);
        return wasExpanded;
    }

    ScratchDir scratch_;
    std::vector<KtObject*> owned_;
};

TEST(DirPathTitles, LastPartDriveNamesAndTheRoot)
{
    struct Case {
        const char* path;
        const char* title;
    };
    // Slash, colon and backslash all end a part, and the title is what follows the last of them.
    // "/usr/" gives an empty title because nothing follows its final slash, while "a:" stays whole
    // as a drive name. Without any separator the first character is dropped, as in "plain" to
    // "lain".
    const Case cases[] = {
        {"/", ""},          {"/home/user", "user"}, {"a:", "a:"},     {"a:b", "b"},
        {"work:x/y", "y"},  {"C:\\stuff", "stuff"}, {"/usr/", ""},    {"plain", "lain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        char title[kPathBufferSize];
        DirPathTitle(c.path, title, sizeof title);
        EXPECT_STREQ(title, c.title) << c.path;
    }
    // Four bytes leave room for three characters and the terminator, so "someone" comes out as
    // "som".
    char small[4];
    DirPathTitle("/home/someone", small, sizeof small);
    EXPECT_STREQ(small, "som");
}

TEST_F(DirTreeTest, SubdirectoriesAreListedInCaseBlindOrderAndFilesGoToTheFileList)
{
    // The names are created out of order, so the expected sequence has to come from sorting.
    // ".hidden" must not show up among the titles.
    for (const char* name : {"beta", "Alpha", "gamma", "alpha2", ".hidden"})
        scratch_.Dir(name);
    // The returned string is kept because the file's list item is expected to carry exactly that
    // as its object name.
    const std::string file = scratch_.File("notes.txt");
    scratch_.File(".dotfile");
    KtObject* node = NodeFor(scratch_.Path());
    // The recorder must be attached before the node opens, or the one notification counted below
    // would be missed.
    NotifyRecorder expanded(node, Kt_ExpandNode);
    EXPECT_TRUE(Children(node).empty()) << "nothing is read before the node opens";

    DoMethod(node, Kt_ExpandNode);
    EXPECT_EQ(Titles(node), (std::vector<std::string>{"Alpha", "alpha2", "beta", "gamma"}));
    EXPECT_EQ(PathOf(Children(node)[0]), scratch_.Path() + "/Alpha");
    KtObject* files = KtWordObject(DoMethod(node, Kt_GetDirNodeFiles));
    ASSERT_NE(files, nullptr);
    std::vector<std::string> fileNames;
    for (KtObject* m = KtWordObject(DoMethod(files, Kt_GetFirstGroupObject)); m;
         m = KtWordObject(DoMethod(files, Kt_GetNextGroupObject, m))) {
        EXPECT_EQ(GetClassID(m), ListTreeItemClassWord);
        fileNames.push_back(KtWordPointer<const char>(DoMethod(m, Kt_GetObjectName)));
    }
    EXPECT_EQ(fileNames, std::vector<std::string>{file});
    EXPECT_EQ(expanded.Words().size(), 1u);

    // Read once: a directory made later is not seen, collapsing and opening
    // again keeps the children as they were.
    scratch_.Dir("delta");
    DoMethod(node, Kt_CollapseNode);
    DoMethod(node, Kt_ExpandNode);
    EXPECT_EQ(Titles(node).size(), 4u);
    // An explicit scan of a node that has been read answers 0 and adds nothing. With "delta"
    // picked up there would be five titles instead of four.
    EXPECT_EQ(DoMethod(node, Kt_ScanDirNode), 0u);
    EXPECT_EQ(Titles(node).size(), 4u);
}

TEST_F(DirTreeTest, OnlyHiddenEntriesGiveNoChildrenAndStillCountAsRead)
{
    scratch_.Dir(".config");
    scratch_.File(".profile");
    KtObject* node = NodeFor(scratch_.Path());
    DoMethod(node, Kt_ExpandNode);
    EXPECT_TRUE(Children(node).empty());
    // A node that took "no children" to mean "not read yet" would scan again on the second opening
    // and list this directory.
    scratch_.Dir("visible");
    DoMethod(node, Kt_CollapseNode);
    DoMethod(node, Kt_ExpandNode);
    EXPECT_TRUE(Children(node).empty());
}

TEST_F(DirTreeTest, ADirectoryThatCannotBeOpenedLeavesTheNodeEmpty)
{
    KtObject* node = NodeFor(scratch_.Path() + "/missing");
    DoMethod(node, Kt_ExpandNode);
    EXPECT_TRUE(Children(node).empty());
    // The file list object exists even when the directory could not be read; it just has no first
    // member.
    EXPECT_EQ(DoMethod(KtWordObject(DoMethod(node, Kt_GetDirNodeFiles)), Kt_GetFirstGroupObject), 0u);
}

TEST_F(DirTreeTest, PathsThatDoNotFitAreRefusedNeverCut)
{
    KtObject* node = NodeFor(scratch_.Path());
    // The slash and 300 letters make 301 characters, more than a node accepts. The refusal answers
    // 0 and leaves the earlier path in place.
    const std::string tooLong = "/" + std::string(300, 'd');
    EXPECT_EQ(DoMethod(node, Kt_SetDirNodePath, tooLong.c_str()), 0u);
    EXPECT_EQ(PathOf(node), scratch_.Path());

    // A directory deep enough that one child's full path fits and the
    // other's does not: the long one is left out rather than listed under
    // a cut name that would be another directory.
    std::string deep = scratch_.Path();
    // Each round adds a slash and at most 40 letters, which keeps single names short enough for
    // the file system. The loop stops 20 or 19 characters below kPathBufferSize. "/short" adds 6
    // and still fits; the other child adds 28 and passes the limit by 8 or 9.
    while (deep.size() < kPathBufferSize - 20)
        deep += "/" + std::string(std::min<size_t>(40, kPathBufferSize - 20 - deep.size()), 'p');
    // ScratchDir takes names relative to itself, so its own path and the slash after it are cut
    // off first.
    scratch_.Dir(deep.substr(scratch_.Path().size() + 1) + "/short");
    scratch_.Dir(deep.substr(scratch_.Path().size() + 1) + "/a-name-much-too-long-to-fit");
    ASSERT_LT(deep.size(), kPathBufferSize);
    KtObject* deepNode = NodeFor(deep);
    DoMethod(deepNode, Kt_ExpandNode);
    EXPECT_EQ(Titles(deepNode), std::vector<std::string>{"short"});
}

TEST_F(DirTreeTest, OpeningAPathReadsEveryDirectoryOnTheWayDown)
{
    scratch_.Dir("x/y/z");
    scratch_.Dir("x/other");
    KtObject* tree = Own(NewObject("DirTree", TAG_DONE));
    KtObject* root = KtWordObject(DoMethod(tree, Kt_GetFirstGroupObject));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(GetClassID(root), DirTreeNodeClassWord);
    EXPECT_EQ(PathOf(root), "/");
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(root, Kt_GetListNodeTitle)), "");
    EXPECT_TRUE(IsExpanded(root)) << "the root is read at once";
    EXPECT_FALSE(Children(root).empty());
    EXPECT_NE(KtWordObject(DoMethod(tree, Kt_GetNextGroupObject, root)), nullptr) << "the filler below";

    // The trailing slash must not matter. The answer is 0 here and also for the path that is too
    // long at the end, so success has to be shown by walking the nodes.
    EXPECT_EQ(DoMethod(tree, Kt_OpenDirTreePath, (scratch_.Path() + "/x/y/").c_str()), 0u);
    // Every node on the way is open, and the one found has been read.
    KtObject* node = root;
    std::string path;
    const std::string target = scratch_.Path() + "/x/y";
    // Starting at 1 skips the leading slash. For "/tmp/x" the rounds build "/tmp" and then
    // "/tmp/x"; after the last part start lies beyond the end and the loop stops.
    for (size_t start = 1; start <= target.size();) {
        size_t end = target.find('/', start);
        if (end == std::string::npos)
            end = target.size();
        path += "/" + target.substr(start, end - start);
        KtObject* next = nullptr;
        for (KtObject* child : Children(node))
            if (PathOf(child) == path)
                next = child;
        // An ASSERT is needed because the next round asks this node for its children.
        ASSERT_NE(next, nullptr) << path << " is listed";
        EXPECT_TRUE(IsExpanded(next)) << path;
        node = next;
        start = end + 1;
    }
    EXPECT_EQ(Titles(node), std::vector<std::string>{"z"});
    EXPECT_EQ(KtWordObject(DoMethod(root, Kt_FindDirNode, target.c_str())), node);
    EXPECT_EQ(DoMethod(root, Kt_FindDirNode, (scratch_.Path() + "/x/none").c_str()), 0u);
    // A name that only begins like a directory is not inside it.
    EXPECT_EQ(DoMethod(root, Kt_FindDirNode, (scratch_.Path() + "/xy").c_str()), 0u);
    // The search includes the node it is sent to, so the root finds itself.
    EXPECT_EQ(KtWordObject(DoMethod(root, Kt_FindDirNode, "/")), root);
    const std::string tooLong = scratch_.Path() + "/" + std::string(300, 'y');
    EXPECT_EQ(DoMethod(tree, Kt_OpenDirTreePath, tooLong.c_str()), 0u);
}

TEST_F(DirTreeTest, TheTreeIsNeverSelectedAndKeepsItsTwoWords)
{
    KtObject* tree = Own(NewObject("DirTree", TAG_DONE));
    // This recorder watches the first word alone, so the 9 stored in the second word must not
    // appear in its values.
    NotifyRecorder first(tree, Kt_SetDirTreeWord1);
    DoMethod(tree, Kt_SetDirTreeWord1, 7);
    DoMethod(tree, Kt_SetDirTreeWord2, 9);
    EXPECT_EQ(DoMethod(tree, Kt_GetDirTreeWord1), 7u);
    EXPECT_EQ(DoMethod(tree, Kt_GetDirTreeWord2), 9u);
    EXPECT_EQ(first.Values(), std::vector<int32_t>{7});
    EXPECT_EQ(DoMethod(tree, Kt_Select), 0u);
    EXPECT_EQ(DoMethod(tree, Kt_Deselect), 0u);
    // Its nodes find it as their list tree.
    KtObject* root = KtWordObject(DoMethod(tree, Kt_GetFirstGroupObject));
    // Selecting a node is passed up to the tree, which then reports it as active although the tree
    // itself answers 0 to selection.
    DoMethod(root, Kt_Select);
    EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_GetActiveNode)), root);
}

}  // namespace
