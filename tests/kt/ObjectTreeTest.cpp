/*
 * Builds object trees from flat lists of opcode words and checks what comes out: which object is
 * returned as the root, which members each level holds, what TB_Store writes, and how unbalanced,
 * too deep or cut-off lists end. A test hands its list to one of the builder functions, then reads
 * the tree back through ClassOf, LabelOf, Members and DoMethod, and disposes the root last. The
 * library must be open and the stub classes in place before a tree is built; the fixture arranges
 * both and undoes them in reverse order.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/ObjectTree.h"
#include "tests/support/ObjectStubClasses.h"

using namespace stub_classes;

namespace {

class ObjectTreeTest : public ::testing::Test {
protected:
    void SetUp() override { OpenKtLibrary(); classes_ = std::make_unique<StubClasses>(); }
    void TearDown() override
    {
        // Reset by hand: left to the fixture's destructor, the stub classes would go only after
        // CloseKtLibrary had run.
        classes_.reset();
        CloseKtLibrary();
    }
    std::unique_ptr<StubClasses> classes_;
};

}  // namespace

TEST_F(ObjectTreeTest, VerticalGroupHoldsTextsInListOrder)
{
    KtObject* group = BuildObjectTreeTags(0, TB_VGroup, TB_Text, "One", TB_Text, "Two", TB_End, TB_Done);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(ClassOf(group), "Group");
    // A layout mode of 1 is what TB_VGroup gives; a TB_HGroup root answers 2 in the next test.
    EXPECT_EQ(DoMethod(group, kGetLayoutMode), 1u);
    std::vector<KtObject*> members = Members(group);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(LabelOf(members[0]), "One");
    EXPECT_EQ(LabelOf(members[1]), "Two");
    DisposeObject(group);
}

TEST_F(ObjectTreeTest, StoreTakesTheMostRecentlyCreatedObject)
{
    KtObject* button = nullptr;
    KtObject* text = nullptr;
    // TB_Child opens a level, so the text after the button becomes the button's member. The text
    // itself opens none and needs no end: the first TB_End closes the button, the second the
    // group.
    KtObject* root = BuildObjectTreeTags(0, TB_HGroup,
                                         TB_Child, "Button", TB_Store, &button, TB_Text, "Ok", TB_Store, &text,
                                         Kt_SetUserData, 42, TB_End,
                                         TB_End, TB_Done);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(DoMethod(root, kGetLayoutMode), 2u);
    ASSERT_NE(button, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(ClassOf(button), "Button");
    EXPECT_EQ(ClassOf(text), "Text");
    // The method after the text goes to the object on top: the button.
    EXPECT_EQ(DoMethod(button, Kt_GetUserData), 42u);
    EXPECT_EQ(DoMethod(text, Kt_GetUserData), 0u);
    EXPECT_EQ(Members(button), std::vector<KtObject*>{text});
    DisposeObject(root);
}

TEST_F(ObjectTreeTest, ResultFollowsTheFinalTop)
{
    struct Case {
        const char* name;
        std::vector<KtWord> list;
        bool expectRoot;
    };
    // Surplus ends are absorbed. In the third case two groups meet three ends, and the outer group
    // is still the result; in the fourth, the two leading ends find nothing to close and the group
    // opened afterwards becomes the root.
    const std::vector<Case> cases = {
        {"empty list", {TB_Done}, false},
        {"balanced", {TB_VGroup, TB_HGroup, TB_End, TB_End, TB_Done}, true},
        {"one end too many", {TB_VGroup, TB_HGroup, TB_End, TB_End, TB_End, TB_Done}, true},
        {"ends before anything was opened", {TB_End, TB_End, TB_VGroup, TB_End, TB_Done}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KtObject* root = BuildObjectTree(c.list.data(), false);
        EXPECT_EQ(root != nullptr, c.expectRoot);
        if (root) {
            EXPECT_EQ(ClassOf(root), "Group");
            // Mode 1 shows that the outer, vertical group came back; the horizontal one nested in
            // it would answer 2.
            EXPECT_EQ(DoMethod(root, kGetLayoutMode), 1u);
        }
        DisposeObject(root);
    }
}

TEST_F(ObjectTreeTest, LeafOpcodesMakeTheirClasses)
{
    // Sized before the list is built, because the list holds the addresses of the elements and a
    // later growth would move them.
    std::vector<KtObject*> made(8, nullptr);
    // The entries differ in length: TB_HGap has no data word, while TB_Number, TB_Space and the
    // text opcodes take one. TB_NumberEdit opens a level, which is why it has a TB_End of its own
    // before the group's.
    KtObject* root = BuildObjectTreeTags(0, TB_VGroup,
                                         TB_Number, 7, TB_Store, &made[0],
                                         TB_FText, "F", TB_Store, &made[1],
                                         TB_VText, "V", TB_Store, &made[2],
                                         TB_Picture, "Data/Images/None", TB_Store, &made[3],
                                         TB_Space, 3, TB_Store, &made[4],
                                         TB_HGap, TB_Store, &made[5],
                                         TB_HSpace, 20, TB_Store, &made[6],
                                         TB_NumberEdit, TB_Store, &made[7], TB_End,
                                         TB_End, TB_Done);
    ASSERT_NE(root, nullptr);
    const char* classes[] = {"Text", "Text", "Text", "BitMap", "Space", "Space", "Space", "StringEdit"};
    for (size_t i = 0; i < made.size(); i++)
        EXPECT_EQ(ClassOf(made[i]), classes[i]) << i;
    // Comparing the whole list checks order and parent together: each leaf sits directly in the
    // root, and nothing else was added.
    EXPECT_EQ(Members(root), made);
    EXPECT_EQ(LabelOf(made[1]), "F");
    EXPECT_EQ(LabelOf(made[2]), "V");
    DisposeObject(root);
}

TEST_F(ObjectTreeTest, UnregisteredClassStaysBalanced)
{
    // A starting value other than null, so that finding null afterwards proves TB_Store wrote it.
    // It is compared and never dereferenced.
    KtObject* missing = reinterpret_cast<KtObject*>(1);
    KtObject* after = nullptr;
    // The child that cannot be made still counts as an open level. Its text, the nested group with
    // its own end, and the method call are all passed over until the matching TB_End, so nothing
    // between them reaches the root.
    KtObject* root = BuildObjectTreeTags(0, TB_VGroup,
                                         TB_Child, "NoSuchClass", TB_Store, &missing,
                                         TB_Text, "lost", TB_VGroup, TB_Text, "deeper", TB_End,
                                         Kt_SetUserData, 5, TB_End,
                                         TB_Text, "after", TB_Store, &after,
                                         TB_End, TB_Done);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(missing, nullptr);
    // The entry after the failed child's TB_End lands in the root again.
    EXPECT_EQ(Members(root), std::vector<KtObject*>{after});
    // The 5 was meant for the child that failed; had the call fallen through to the object below,
    // the root would answer 5.
    EXPECT_EQ(DoMethod(root, Kt_GetUserData), 0u);
    DisposeObject(root);
}

TEST_F(ObjectTreeTest, NestingDeeperThanTheStackIsAbsorbed)
{
    std::vector<KtWord> list;
    // Ten groups more than the stack has room for. The ends that belong to them must be counted
    // off too, or they would close ten real levels early and the ends after them would no longer
    // match.
    const size_t depth = ObjectTreeMaxDepth + 10;
    for (size_t i = 0; i < depth; i++)
        list.push_back(TB_VGroup);
    for (size_t i = 0; i < depth; i++)
        list.push_back(TB_End);
    KtObject* tail = nullptr;
    list.push_back(TB_Text);
    list.push_back(ToKtWord("tail"));
    list.push_back(TB_Store);
    list.push_back(ToKtWord(&tail));
    list.push_back(TB_Done);
    KtObject* root = BuildObjectTree(list.data(), false);
    ASSERT_NE(root, nullptr);
    // Balanced despite the overflow: the text after the last end has no
    // parent, and the root holds only its one nested group.
    EXPECT_EQ(Members(root).size(), 1u);
    ASSERT_NE(tail, nullptr);
    // The tail has no parent, so disposing the root would not reach it.
    DisposeObject(tail);
    DisposeObject(root);
}

TEST_F(ObjectTreeTest, LinkedEndsSetTheOuterLinkOfTheLastObject)
{
    KtObject* group = nullptr;
    KtObject* inner = nullptr;
    KtObject* text = nullptr;
    KtObject* root = BuildObjectTreeLinkedTags(0, TB_End,  // ignored: nothing made yet
                                               TB_VGroup, TB_Store, &group,
                                               TB_HGroup, TB_Store, &inner, TB_End,
                                               TB_Text, "t", TB_Store, &text,
                                               TB_End, TB_Done);
    // The stray end at the front does not disturb the result: the first group opened is still the
    // root.
    ASSERT_EQ(root, group);
    // The inner group was closed while it was the last object made: its
    // outer link is its parent. The text was made last, so the enclosing
    // TB_End linked it to the slot below, which is empty.
    EXPECT_EQ(inner->outer, group);
    EXPECT_EQ(text->outer, nullptr);
    EXPECT_EQ(group->outer, nullptr);
    DisposeObject(root);
}

TEST_F(ObjectTreeTest, BoundedFormStopsAtItsCount)
{
    // No TB_Done: the count ends the list.
    const KtWord list[] = {TB_VGroup, TB_Text, ToKtWord("x"), TB_End, TB_Text};
    // Four words cover TB_VGroup, TB_Text, its string and TB_End. The fifth is a TB_Text with no
    // data behind it, which must stay unread.
    KtObject* root = BuildObjectTreeN(list, 4, false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Members(root).size(), 1u);
    DisposeObject(root);
    // An entry cut off before its data word is not applied.
    const KtWord cut[] = {TB_VGroup, TB_End, TB_Text};
    // The count takes in the TB_Text but not the word after it, which would already lie beyond the
    // array.
    root = BuildObjectTreeN(cut, 3, false);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(Members(root).empty());
    DisposeObject(root);
}
