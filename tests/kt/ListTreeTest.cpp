// List trees without a display: nodes opening and closing, the active node
// and item moving as entries are pressed, scrolling, clearing, and the
// titles nodes keep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/Space.h"
#include "tests/kt/GadgetFixture.h"
#include "tests/support/NotifyRecorder.h"

namespace {

// Drives list trees, nodes and items through method calls alone and reads the result back from
// return values, member lists, notification recorders and layout boxes. The helpers build loose
// entries, which a test adds to a tree or node; the topmost object is handed to Own. Entries are
// pressed either directly with Kt_Select or at a point with Kt_SelectAt, and the second way needs
// a layout pass first because it works on the entries' boxes. Recorders are attached after the
// tree is built and before the first press, so their words hold only the changes under test.
class ListTreeTest : public GadgetTest {
protected:
    KtObject* Node(const char* title)
    {
        // The title goes in as a creation tag. The check below is an EXPECT because gtest's ASSERT
        // macros cannot be used in a function that returns a value, so after a failure the test
        // carries on with a null node.
        KtObject* node = NewObject("ListTreeNode", Kt_SetListNodeTitle, title, TAG_DONE);
        EXPECT_NE(node, nullptr);
        return node;
    }
    KtObject* Item(const char* label)
    {
        KtObject* item = NewObject("ListTreeItem", TAG_DONE);
        EXPECT_NE(item, nullptr);
        // An item has no label of its own here; its text is a Text object added as its member. The
        // caller must still add the returned item to a parent or hand it to Own.
        DoMethod(item, Kt_AddTail, NewObject("Text", Kt_SetLabel, label, TAG_DONE));
        return item;
    }
    // Toggling twice leaves the node as it was and tells which way it was.
    static bool IsExpanded(KtObject* node)
    {
        // Kt_ToggleNode returns the state after the toggle, so 0 means the node has just closed
        // and was open before. An open node gives 0 here and true as the answer; a closed one
        // gives 1 and false.
        const bool wasExpanded = DoMethod(node, Kt_ToggleNode) == 0;
        // Puts the node back. Without this the next press in a test would start from the opposite
        // state, and a check that a second press closes the node would fail.
        DoMethod(node, Kt_ToggleNode);
        return wasExpanded;
    }
    static std::vector<KtObject*> Members(KtObject* group)
    {
        std::vector<KtObject*> members;
        // Each member found is passed back in to get the one after it, and a null ends the walk.
        // The order is that of the group, so comparing the vector checks positions as well as
        // presence.
        for (KtObject* m = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); m;
             m = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, m)))
            members.push_back(m);
        return members;
    }
};

// Expand and collapse return the state the node is in afterwards, 1 for open and 0 for closed,
// whether or not the call changed anything. The notification is sent only on a real change, so two
// calls in a row leave one recorded word.
TEST_F(ListTreeTest, ANewNodeIsCollapsedAndExpandingAnnouncesOnce)
{
    KtObject* node = Own(Node("Fruit"));
    KtObject* child = Item("apple");
    DoMethod(node, Kt_AddTail, child);
    EXPECT_EQ(Members(node), std::vector<KtObject*>{child}) << "members go to the children group";
    EXPECT_NE(DoMethod(child, Kt_IsHidden), 0u) << "children of a collapsed node are hidden";

    NotifyRecorder expanded(node, Kt_ExpandNode);
    NotifyRecorder collapsed(node, Kt_CollapseNode);
    EXPECT_EQ(DoMethod(node, Kt_ExpandNode), 1u);
    EXPECT_EQ(DoMethod(node, Kt_ExpandNode), 1u);
    EXPECT_EQ(expanded.Words().size(), 1u);
    EXPECT_EQ(DoMethod(child, Kt_IsHidden), 0u);
    EXPECT_EQ(DoMethod(node, Kt_CollapseNode), 0u);
    EXPECT_EQ(DoMethod(node, Kt_CollapseNode), 0u);
    EXPECT_EQ(collapsed.Words().size(), 1u);
    EXPECT_NE(DoMethod(child, Kt_IsHidden), 0u);
    // The node is closed after the two collapses, so the first toggle opens it and returns 1, and
    // the second closes it and returns 0.
    EXPECT_EQ(DoMethod(node, Kt_ToggleNode), 1u);
    EXPECT_EQ(DoMethod(node, Kt_ToggleNode), 0u);
}

// A leaf two levels down is visible only if both nodes above it are open. The inner node is never
// expanded, so its leaf has to stay hidden even though opening the outer node shows the inner one.
TEST_F(ListTreeTest, ShowingAnOpenNodeLeavesItsCollapsedSubnodeClosed)
{
    KtObject* outer = Own(Node("outer"));
    KtObject* inner = Node("inner");
    KtObject* leaf = Item("leaf");
    DoMethod(inner, Kt_AddTail, leaf);
    DoMethod(outer, Kt_AddTail, inner);
    DoMethod(outer, Kt_ExpandNode);
    EXPECT_EQ(DoMethod(inner, Kt_IsHidden), 0u);
    EXPECT_NE(DoMethod(leaf, Kt_IsHidden), 0u);
    // Closing and reopening the outer node must not open the inner one as a side effect of showing
    // the outer node's members again.
    DoMethod(outer, Kt_CollapseNode);
    DoMethod(outer, Kt_ExpandNode);
    EXPECT_NE(DoMethod(leaf, Kt_IsHidden), 0u);
}

TEST_F(ListTreeTest, TitlesAreKeptAndCutToTheirBuffer)
{
    KtObject* node = Own(Node("Vegetables"));
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(node, Kt_GetListNodeTitle)), "Vegetables");
    // Longer than the title buffer, so the expected result is the first KtListNodeTitleChars
    // characters. The check means something only while that constant is below 400.
    const std::string longTitle(400, 'q');
    DoMethod(node, Kt_SetListNodeTitle, longTitle.c_str());
    EXPECT_EQ(std::string(KtWordPointer<const char>(DoMethod(node, Kt_GetListNodeTitle))),
              longTitle.substr(0, KtListNodeTitleChars));
    // The node is given the very pointer it returned, so the source may be the buffer being
    // written to. The length has to stay at the full KtListNodeTitleChars, which fails if the old
    // title is cleared before it is copied.
    DoMethod(node, Kt_SetListNodeTitle, DoMethod(node, Kt_GetListNodeTitle));
    EXPECT_EQ(std::string(KtWordPointer<const char>(DoMethod(node, Kt_GetListNodeTitle))).size(),
              KtListNodeTitleChars);
    // A null title reads back as an empty string, not as a null pointer; EXPECT_STREQ tells the
    // two apart.
    DoMethod(node, Kt_SetListNodeTitle, 0);
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(node, Kt_GetListNodeTitle)), "");
}

// Selecting returns the entry when it becomes the active one and 0 when it already was. Pressing a
// second node makes the tree deselect the first, which is why the first node's recorder gets a
// word although nobody called Kt_Deselect on it.
TEST_F(ListTreeTest, PressingNodesMovesTheActiveNodeAndASecondPressTogglesAsADoubleClick)
{
    KtObject* tree = Own(NewObject("ListTree", TAG_DONE));
    KtObject* first = Node("first");
    KtObject* second = Node("second");
    DoMethod(tree, Kt_AddTail, first);
    DoMethod(tree, Kt_AddTail, second);
    NotifyRecorder active(tree, Kt_SetActiveNode);
    NotifyRecorder firstDeselected(first, Kt_Deselect);
    NotifyRecorder firstDouble(first, Kt_DoubleClick);

    EXPECT_EQ(KtWordObject(DoMethod(first, Kt_Select)), first);
    EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_GetActiveNode)), first);
    EXPECT_TRUE(IsExpanded(first)) << "selecting a collapsed node opens it";

    // Pressing the active node again returns 0, sends one double click and closes the node, but it
    // stays the active one and the tree announces no change.
    EXPECT_EQ(DoMethod(first, Kt_Select), 0u);
    EXPECT_FALSE(IsExpanded(first)) << "the second press toggles";
    EXPECT_EQ(firstDouble.Words().size(), 1u);
    EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_GetActiveNode)), first);

    EXPECT_EQ(KtWordObject(DoMethod(second, Kt_Select)), second);
    EXPECT_EQ(firstDeselected.Words().size(), 1u);
    EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_GetActiveNode)), second);
    // Deselecting a node that is not selected returns 0 and must not clear the active node, which
    // is now the second. The recorded words would otherwise hold an extra 0.
    EXPECT_EQ(DoMethod(first, Kt_Deselect), 0u) << "already deselected";
    EXPECT_EQ(KtWordObject(DoMethod(second, Kt_Deselect)), second);
    EXPECT_EQ(DoMethod(tree, Kt_GetActiveNode), 0u);
    // The one deselected leaves the tree without an active node before the
    // next one takes its place.
    EXPECT_EQ(active.Words(), (std::vector<KtWord>{ToKtWord(first), 0, ToKtWord(second), 0}));
    EXPECT_EQ(DoMethod(tree, Kt_Select), 0u) << "the tree itself is never selected";
}

// The node is never opened, so both items are pressed while hidden; Kt_Select on the entry itself
// needs neither a layout nor a visible item. The repeated press on the pear adds no word to the
// active item's recorder.
TEST_F(ListTreeTest, PressingItemsMovesTheActiveItemAndRepeatsCountAsDoubleClicks)
{
    KtObject* tree = Own(NewObject("ListTree", TAG_DONE));
    KtObject* node = Node("node");
    KtObject* apple = Item("apple");
    KtObject* pear = Item("pear");
    DoMethod(node, Kt_AddTail, apple);
    DoMethod(node, Kt_AddTail, pear);
    DoMethod(tree, Kt_AddTail, node);
    NotifyRecorder active(tree, Kt_SetActiveItem);
    NotifyRecorder appleSelected(apple, Kt_Select);
    NotifyRecorder appleDeselected(apple, Kt_Deselect);
    NotifyRecorder pearDouble(pear, Kt_DoubleClick);

    EXPECT_EQ(KtWordObject(DoMethod(apple, Kt_Select)), apple);
    EXPECT_EQ(appleSelected.Words().size(), 1u);
    EXPECT_EQ(KtWordObject(DoMethod(pear, Kt_Select)), pear);
    EXPECT_EQ(appleDeselected.Words().size(), 1u);
    EXPECT_EQ(DoMethod(pear, Kt_Select), 0u);
    EXPECT_EQ(pearDouble.Words().size(), 1u);
    EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_GetActiveItem)), pear);
    EXPECT_EQ(DoMethod(tree, Kt_GetActiveNode), 0u) << "items and nodes are kept apart";
    EXPECT_EQ(active.Words(), (std::vector<KtWord>{ToKtWord(apple), 0, ToKtWord(pear)}));
}

TEST_F(ListTreeTest, PressesAtAPointReachTheEntryUnderIt)
{
    KtObject* tree = Own(NewObject("ListTree", TAG_DONE));
    KtObject* node = Node("node");
    KtObject* apple = Item("apple");
    DoMethod(node, Kt_AddTail, apple);
    DoMethod(tree, Kt_AddTail, node);
    // The node has to be open before the layout pass, so that the item gets a box with a height to
    // press into.
    DoMethod(node, Kt_ExpandNode);
    LayOut(tree, 0, 0, 300, 300);
    const LayoutBox* itemBox = Box(apple);
    ASSERT_GT(itemBox->height, 0);
    // One pixel inside the item's corner. The point is given to the tree, which has to pass it
    // down through the node to the item.
    EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_SelectAt, itemBox->left + 1, itemBox->top + 1)), apple);
    EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_GetActiveItem)), apple);
    EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_DeselectAt, itemBox->left + 1, itemBox->top + 1)), apple);
    EXPECT_EQ(DoMethod(tree, Kt_GetActiveItem), 0u);
    // The tree was laid out from 0, 0, so this point lies outside the item and the press returns
    // 0.
    EXPECT_EQ(DoMethod(apple, Kt_SelectAt, -50, -50), 0u);
}

// Checks the scroll range, the moved boxes and the presses together. The press point stays fixed
// while the rows move beneath it, so the item reached has to change with the scroll position.
TEST_F(ListTreeTest, ScrollingMovesTheEntriesAndPressesReachTheOneNowUnderThePoint)
{
    KtObject* tree = Own(NewObject("ListTree", TAG_DONE));
    std::vector<KtObject*> items;
    // Thirty rows with content 12 high need at least 360, three times the tree's height of 120, so
    // there is enough to scroll.
    for (int i = 0; i < 30; i++) {
        // Rows wider than the tree, so that it does not centre them.
        items.push_back(NewObject("ListTreeItem", TAG_DONE));
        DoMethod(items.back(), Kt_AddTail, NewObject("Space", Kt_SetFixedWidth, 400, Kt_SetFixedHeight, 12, TAG_DONE));
        ASSERT_EQ(DoMethod(tree, Kt_AddTail, items.back()), 1u);
    }
    // Drawn once, the tree tells its scrollers how much there is to show.
    LayOut(tree, 0, 0, 200, 120);
    DoMethod(tree, Kt_DrawObject);
    // Measured from one top to the next, so any spacing between the rows is included and the
    // expected positions do not depend on it.
    const int32_t rowHeight = Box(items[1])->top - Box(items[0])->top;
    ASSERT_GT(rowHeight, 0);
    const auto visible = static_cast<int32_t>(DoMethod(tree, Kt_GetGroupHeight));
    const auto whole = static_cast<int32_t>(DoMethod(tree, Kt_GetVirtualHeight));
    ASSERT_GT(whole, visible) << "thirty rows do not fit into the tree";
    const int32_t firstTop = Box(items[0])->top;
    const int32_t x = Box(items[0])->left + 1, y = firstTop + 1;

    struct Case {
        const char* what;
        int32_t asked;
        int32_t scrolled;   // what the tree keeps
    };
    // The kept position lies between 0 and whole minus visible. The cases run in order on one
    // tree: the last starts from the bottom, so its 0 shows a real move to the top.
    const Case cases[] = {
        {"three rows down", 3 * rowHeight, 3 * rowHeight},
        {"back to the top", 0, 0},
        {"past the end stops at the last rows", 100 * rowHeight, whole - visible},
        {"above the top stops at the top", -5 * rowHeight, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DoMethod(tree, Kt_SetScrollY, c.asked);
        EXPECT_EQ(static_cast<int32_t>(DoMethod(tree, Kt_GetScrollY)), c.scrolled);
        // Boxes are compared only after a new layout pass in the same frame. Scrolling down moves
        // the rows up: at three rows, the first lies three row heights above firstTop.
        LayOut(tree, 0, 0, 200, 120);
        EXPECT_EQ(Box(items[0])->top, firstTop - c.scrolled);
        // The row now at the top is the one a press there reaches.
        const size_t under = static_cast<size_t>((c.scrolled + 1) / rowHeight);
        // The index comes from dividing the scroll position by the row height; the added 1 is the
        // same pixel by which the press point lies inside the first row. Three rows down gives
        // item 3. The bound is asserted because the index is used right after.
        ASSERT_LT(under, items.size());
        EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_SelectAt, x, y)), items[under]);
        EXPECT_EQ(KtWordObject(DoMethod(tree, Kt_GetActiveItem)), items[under]);
        // Leaves no active item for the next case, since pressing an item that is still active
        // would return 0 and not the item.
        DoMethod(items[under], Kt_Deselect);
    }
}

TEST_F(ListTreeTest, ClearingTheTreeDisposesTheEntriesAndForgetsTheActiveOnes)
{
    KtObject* tree = Own(NewObject("ListTree", TAG_DONE));
    KtObject* node = Node("node");
    KtObject* item = Item("item");
    DoMethod(node, Kt_AddTail, item);
    DoMethod(tree, Kt_AddTail, node);
    // Both a node and an item are made active first, so that clearing has two remembered entries
    // to forget.
    DoMethod(node, Kt_Select);
    DoMethod(item, Kt_Select);
    EXPECT_EQ(DoMethod(tree, Kt_ClearTree), 1u);
    EXPECT_EQ(DoMethod(tree, Kt_GetFirstGroupObject), 0u);
    EXPECT_FALSE(IsLiveObject(node));
    EXPECT_FALSE(IsLiveObject(item));
    EXPECT_EQ(DoMethod(tree, Kt_GetActiveNode), 0u);
    EXPECT_EQ(DoMethod(tree, Kt_GetActiveItem), 0u);

    // A new selection must not reach the disposed entries.
    KtObject* next = Node("next");
    KtObject* nextItem = Item("next item");
    DoMethod(next, Kt_AddTail, nextItem);
    DoMethod(tree, Kt_AddTail, next);
    EXPECT_EQ(KtWordObject(DoMethod(next, Kt_Select)), next);
    EXPECT_EQ(KtWordObject(DoMethod(nextItem, Kt_Select)), nextItem);

    // An entry taken out and disposed by its owner is forgotten as well.
    DoMethod(tree, Kt_Remove, next);
    // Once removed, the node belongs to the test, which disposes it. The tree must drop its active
    // node by then, or selecting the last node would try to deselect a disposed object.
    DisposeObject(next);
    EXPECT_EQ(DoMethod(tree, Kt_GetActiveNode), 0u);
    KtObject* last = Node("last");
    DoMethod(tree, Kt_AddTail, last);
    EXPECT_EQ(KtWordObject(DoMethod(last, Kt_Select)), last);
}

TEST_F(ListTreeTest, ItemsDoNotWriteTheirContentAndAnEntryOutsideATreeStillSelects)
{
    KtObject* item = Own(Item("loose"));
    KtObject* node = Own(Node("loose"));
    // The argument is 0, so the calls can return 1 only if they succeed without needing anything
    // to write to.
    EXPECT_EQ(DoMethod(item, Kt_SaveContents, 0), 1u);
    EXPECT_EQ(DoMethod(node, Kt_SaveContents, 0), 1u);
    // Neither entry has a tree above it to record the active one, yet selecting still returns the
    // entry itself.
    EXPECT_EQ(KtWordObject(DoMethod(item, Kt_Select)), item);
    EXPECT_EQ(KtWordObject(DoMethod(node, Kt_Select)), node);
}

}  // namespace
