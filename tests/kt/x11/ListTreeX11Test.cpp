// List trees on the display, used as a person would: clicking a node's
// title opens it and shows its items, clicking an item selects it and is
// heard on the window's thread, a directory tree shows a scratch directory
// the test made, and the font tree lists the server's own fonts.
#include <algorithm>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "host/fonts.h"
#include "kt/core/Notify.h"
#include "kt/widgets/DirTree.h"
#include "kt/widgets/FontList.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/Window.h"
#include "tests/kt/x11/WidgetX11Support.h"
#include "tests/support/NotifyRecorder.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/ScratchDir.h"

namespace {

// An object counts as shown only when it is not hidden and its layout box has a positive width and
// height. One that is unhidden but still has an empty box reads as not shown, which makes this fit
// as a condition for WaitUntil while the window's thread lays things out.
bool Shown(KtObject* obj)
{
    const auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    return DoMethod(obj, Kt_IsHidden) == 0 && box && box->height > 0 && box->width > 0;
}

class ListTreeX11Test : public WidgetX11Test {
protected:
    // A null window is only recorded as a failure here and still returned, so each test asserts on
    // the result before it sends the window a method.
    KtObject* Window(const char* title, int height)
    {
        KtObject* window = NewObject("Window", Kt_SetWindowTitle, title, Kt_SetWindowX, 60, Kt_SetWindowY, 60,
                                     Kt_SetWindowW, 320, Kt_SetWindowH, height, TAG_DONE);
        EXPECT_NE(window, nullptr);
        return window;
    }
    // The node's title text: the third part of its header row.
    static KtObject* TitleOf(KtObject* node)
    {
        // The node may be a subclass object, so the walk follows super up to the part whose class
        // is Group. It stops at an object without a super instead of following a null pointer.
        KtObject* body = node;
        while (body->super && GetClassID(body) != GroupClassWord)
            body = body->super;
        // The node's first group member is its header row, and the title and arrow are found in
        // that row by position.
        KtObject* header = KtWordObject(DoMethod(body, Kt_GetFirstGroupObject));
        std::vector<KtObject*> parts = Members(header);
        // A header with fewer than three parts gives null rather than an access past the end of
        // the vector.
        return parts.size() >= 3 ? parts[2] : nullptr;
    }
};

// Takes one node through open, item selected, closed by its arrow, opened by its title and closed
// by its title again. The recorders keep counting through the whole test, so the later waits ask
// for 2 where the earlier ones asked for 1.
TEST_F(ListTreeX11Test, ClickingANodeOpensItAndClickingAnItemSelectsIt)
{
    KtObject* window = Window("Tree", 240);
    KtObject* tree = NewObject("ListTree", TAG_DONE);
    KtObject* node = NewObject("ListTreeNode", Kt_SetListNodeTitle, "Fruit", TAG_DONE);
    KtObject* apple = NewObject("ListTreeItem", TAG_DONE);
    KtObject* pear = NewObject("ListTreeItem", TAG_DONE);
    ASSERT_TRUE(window && tree && node && apple && pear);
    DoMethod(apple, Kt_AddTail, NewObject("Text", Kt_SetLabel, "apple", TAG_DONE));
    DoMethod(pear, Kt_AddTail, NewObject("Text", Kt_SetLabel, "pear", TAG_DONE));
    DoMethod(node, Kt_AddTail, apple);
    DoMethod(node, Kt_AddTail, pear);
    DoMethod(tree, Kt_AddTail, node);
    DoMethod(window, Kt_AddTail, tree);
    // The recorders are attached before Kt_Start, so nothing the window's thread announces can
    // come too early to be heard.
    NotifyRecorder expanded(node, Kt_ExpandNode);
    NotifyRecorder collapsed(node, Kt_CollapseNode);
    NotifyRecorder activeNode(tree, Kt_SetActiveNode);
    NotifyRecorder activeItem(tree, Kt_SetActiveItem);
    NotifyRecorder pearSelected(pear, Kt_Select);
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);
    EXPECT_FALSE(Shown(apple)) << "a new node is closed";

    KtObject* title = TitleOf(node);
    ASSERT_NE(title, nullptr);
    ClickOn(win, title);
    ASSERT_TRUE(expanded.WaitFor(1));
    ASSERT_TRUE(activeNode.WaitFor(1));
    // The first word of the announcement is the node object itself, the same one that
    // Kt_SetActiveNode was recorded for.
    EXPECT_EQ(KtWordObject(activeNode.Words()[0]), node);
    // Hearing the announcement does not mean the layout is done, so the sizes are waited for
    // separately. The comparison of the two tops below means something only once both boxes are
    // filled.
    ASSERT_TRUE(WaitUntil([&] { return Shown(apple) && Shown(pear); })) << "the items are laid out";
    EXPECT_LT(Box(apple)->top, Box(pear)->top);

    ClickOn(win, pear);
    ASSERT_TRUE(pearSelected.WaitFor(1));
    ASSERT_TRUE(activeItem.WaitFor(1));
    EXPECT_EQ(KtWordObject(activeItem.Words()[0]), pear);
    // The choice is checked twice: as announced to listeners and as the state the tree itself
    // keeps.
    EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_GetActiveItem)), pear);

    // The arrow closes the node again.
    KtObject* body = node;
    while (GetClassID(body) != GroupClassWord)
        body = body->super;
    // Part 0 of the header row is the arrow, as part 2 is the title that TitleOf returns.
    KtObject* arrow = Members(KtWordObject(DoMethod(body, Kt_GetFirstGroupObject)))[0];
    ClickOn(win, arrow);
    ASSERT_TRUE(collapsed.WaitFor(1));
    EXPECT_TRUE(WaitUntil([&] { return !Shown(apple); }));

    // Pressing the title of the node that is already selected counts as a
    // double click and closes what it opened.
    NotifyRecorder doubleClicks(node, Kt_DoubleClick);
    // The arrow left the node closed, so this click opens it, its second expansion. The click
    // after it meets the open, selected node and brings the second collapse, the first having come
    // from the arrow.
    ClickOn(win, title);
    ASSERT_TRUE(expanded.WaitFor(2));
    ASSERT_TRUE(WaitUntil([&] { return Shown(apple); }));
    // Shown turning true says only that apple has a size, not that the window's thread is done
    // with the click, so a short gap is left before the same title is pressed again.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ClickOn(win, title);
    ASSERT_TRUE(doubleClicks.WaitFor(1));
    ASSERT_TRUE(collapsed.WaitFor(2));
    EXPECT_TRUE(WaitUntil([&] { return !Shown(apple); }));
    DisposeObject(window);
    // Nothing waits between the two lines, so the window's thread must have ended by the time
    // DisposeObject returns.
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

TEST_F(ListTreeX11Test, ADirectoryTreeShowsAScratchDirectoryInOrder)
{
    ScratchDir scratch;
    // The names are made out of order and in mixed case, so the expected order cannot come from
    // the order of creation.
    for (const char* name : {"beta", "Alpha", "gamma", "alpha2"})
        scratch.Dir(name);
    // The titles are compared as a whole list at the end, so a node for this plain file would fail
    // the test.
    scratch.File("plain.txt");
    KtObject* window = Window("Drawers", 400);
    KtObject* tree = NewObject("DirTree", TAG_DONE);
    ASSERT_TRUE(window && tree);
    DoMethod(window, Kt_AddTail, tree);
    DoMethod(tree, Kt_OpenDirTreePath, scratch.Path().c_str());
    KtObject* root = KtWordObject(DoMethod(tree, Kt_GetFirstGroupObject));
    // The search starts at the tree's first member and goes by full path, so the test need not
    // know how many directories lie above the scratch directory.
    KtObject* node = KtWordObject(DoMethod(root, Kt_FindDirNode, scratch.Path().c_str()));
    ASSERT_NE(node, nullptr);
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);

    const std::vector<KtObject*> children = Members(node);
    std::vector<std::string> titles;
    // Starts at -1 so that a first child whose top is 0 still passes the strict comparison. Two
    // children on the same row fail it.
    int lastTop = -1;
    for (KtObject* child : children) {
        titles.push_back(KtWordPointer<const char>(DoMethod(child, Kt_GetListNodeTitle)));
        EXPECT_TRUE(Shown(child)) << titles.back();
        EXPECT_GT(Box(child)->top, lastTop) << titles.back() << " is below the one before";
        lastTop = Box(child)->top;
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Alpha", "alpha2", "beta", "gamma"}));
    DisposeObject(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

TEST_F(ListTreeX11Test, ClickingADirectoryReadsItAndShowsWhatItHolds)
{
    ScratchDir scratch;
    scratch.Dir("beta/inner");
    scratch.Dir("alpha");
    KtObject* window = Window("Drawer", 300);
    KtObject* tree = NewObject("ListTree", TAG_DONE);
    // The node is built already expanded, so its two members can be read below before the window
    // is started.
    KtObject* top = NewObject("DirTreeNode", Kt_SetDirNodePath, scratch.Path().c_str(), Kt_ExpandNode, 1, TAG_DONE);
    ASSERT_TRUE(window && tree && top);
    DoMethod(tree, Kt_AddTail, top);
    DoMethod(window, Kt_AddTail, tree);
    const std::vector<KtObject*> children = Members(top);
    ASSERT_EQ(children.size(), 2u);
    // The members are sorted by name, which puts alpha at 0 and beta at 1.
    KtObject* beta = children[1];
    EXPECT_TRUE(Members(beta).empty()) << "read only when opened";
    NotifyRecorder expanded(beta, Kt_ExpandNode);
    DoMethod(window, Kt_Start);
    HostWindow* win = WaitOpen(window);
    ASSERT_NE(win, nullptr);
    Settle(win);

    ClickOn(win, TitleOf(beta));
    ASSERT_TRUE(expanded.WaitFor(1));
    // The members are fetched anew on each try because they appear only after the click has been
    // handled. The size is tested first, so inside[0] is not touched while the list is empty.
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<KtObject*> inside = Members(beta);
        return inside.size() == 1 && Shown(inside[0]);
    }));
    KtObject* inner = Members(beta)[0];
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(inner, Kt_GetListNodeTitle)), "inner");
    EXPECT_GT(Box(inner)->top, Box(TitleOf(beta))->top);
    // The click on the title did two things: it opened the node and made it the tree's active one.
    EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_GetActiveNode)), beta);
    DisposeObject(window);
    EXPECT_EQ(GetKtBase()->liveThreads.load(), 0);
}

// No window is opened here, so the test stands outside the fixture and opens and closes the
// library itself.
TEST(FontListX11, TheServersFontsFillFamiliesAndStyles)
{
    OpenKtLibrary();
    size_t count = 0;
    FontRecord* records = ServerFontRecords(&count);
    ASSERT_NE(records, nullptr) << "the server lists ISO 8859-1 fonts";
    ASSERT_GT(count, 0u);
    size_t again = 0;
    EXPECT_EQ(ServerFontRecords(&again), records) << "read once and kept";
    EXPECT_EQ(again, count);

    KtObject* tree = NewObject("ListTree", TAG_DONE);
    ASSERT_NE(tree, nullptr);
    BuildFontListTree(tree);
    const std::vector<KtObject*> members = Members(tree);
    ASSERT_GE(members.size(), 2u);
    std::vector<std::string> families;
    size_t styles = 0;
    // The last member of the tree is left out because it is not treated as a family. With 5
    // members the loop takes 0 to 3, and the check for at least 2 members ensures that one family
    // is looked at.
    for (size_t i = 0; i + 1 < members.size(); ++i) {
        // A family node carries a font record as its user data and takes its name from it. Each
        // style item below carries a record of its own, which must name the same family.
        const auto* first = KtWordPointer<FontRecord>(DoMethod(members[i], Kt_GetUserData));
        ASSERT_NE(first, nullptr);
        families.push_back(first->Family);
        for (KtObject* item : Members(members[i])) {
            const auto* record = KtWordPointer<FontRecord>(DoMethod(item, Kt_GetUserData));
            ASSERT_NE(record, nullptr);
            EXPECT_STREQ(record->Family, first->Family);
            // Both sizes being 0 marks a scalable font here, and only such records may become
            // style items.
            EXPECT_EQ(record->PixelSize, 0u);
            EXPECT_EQ(record->PointSize, 0u);
            ++styles;
        }
    }
    // strcoll orders by the locale in force, so the tree must have been sorted under the same one.
    // The strict comparison also rules out the same family standing twice in a row.
    for (size_t i = 1; i < families.size(); ++i)
        EXPECT_LT(std::strcoll(families[i - 1].c_str(), families[i].c_str()), 0)
            << families[i - 1] << " before " << families[i];
    // Every family of the server is there once.
    for (size_t i = 0; i < count; ++i)
        EXPECT_NE(std::find(families.begin(), families.end(), records[i].Family), families.end())
            << records[i].FullName;
    // Counted from the raw records, independently of the tree. Each comparison adds 0 or 1, and a
    // sum that differs from styles means items were lost or added while the tree was built.
    size_t scalable = 0;
    for (size_t i = 0; i < count; ++i)
        scalable += records[i].PixelSize == 0 && records[i].PointSize == 0;
    EXPECT_EQ(styles, scalable);
    // The server's fonts include scaled charter faces, so that family is
    // there with styles and open.
    EXPECT_GT(styles, 0u);
    ASSERT_NE(std::find(families.begin(), families.end(), "charter"), families.end());
    // No click has happened, so the active node is the one BuildFontListTree chose by itself.
    KtObject* active = KtWordObject(DoMethod(tree, Kt_GetActiveNode));
    ASSERT_NE(active, nullptr);
    EXPECT_STREQ(KtWordPointer<FontRecord>(DoMethod(active, Kt_GetUserData))->Family, "charter");
    // The tree goes before the library that its classes belong to is closed.
    DisposeObject(tree);
    CloseKtLibrary();
}

}  // namespace
