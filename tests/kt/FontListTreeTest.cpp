// The font tree built from font names without a server: one node per
// family in collation order, items only for scalable styles, "charter"
// open at start, the filler last.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/fonts.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/FontList.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "tests/support/ObjectTree.h"

namespace {

// Builds list trees from X font names and checks the families, styles and rows that come out.
// Build parses each name into the record at the same index, then hands the whole array to
// BuildFontListTreeFrom. The tree's user data points straight into records_, so that vector must
// keep its size and place while the tree is in use. TearDown disposes the current tree while the
// records still exist.
class FontListTreeTest : public ::testing::Test {
protected:
    void SetUp() override { OpenKtLibrary(); }
    void TearDown() override
    {
        DisposeObject(tree_);
        CloseKtLibrary();
    }
    void Build(const std::vector<const char*>& names)
    {
        // The vector gets its full size in one go, so the record addresses stay put while the
        // names are parsed and the tree is built. Tests rely on record i belonging to name i.
        records_.assign(names.size(), FontRecord{});
        for (size_t i = 0; i < names.size(); ++i)
            ParseXFontName(names[i], &records_[i]);
        tree_ = NewObject("ListTree", TAG_DONE);
        // A failed ASSERT leaves Build but not the test that called it.
        ASSERT_NE(tree_, nullptr);
        BuildFontListTreeFrom(tree_, records_.data(), records_.size());
    }
    static std::string NameOf(KtObject* obj)
    {
        const char* name = KtWordPointer<const char>(DoMethod(obj, Kt_GetObjectName));
        // A missing name and an empty one both read as "", which is how the tests recognise the
        // filler.
        return name ? name : "";
    }

    std::vector<FontRecord> records_;
    KtObject* tree_ = nullptr;
};

TEST_F(FontListTreeTest, FamiliesInCollationOrderWithCharterOpenAndScalableStylesOnly)
{
    // Zero pixel size, point size and average width mark a scalable font. Names 0 and 5 are
    // bitmaps, so "fixed" has no scalable style at all and "times" has two, at indexes 1 and 6.
    Build({
        "-adobe-times-medium-r-normal--12-120-75-75-p-64-iso8859-1",
        "-adobe-times-bold-i-normal--0-0-0-0-p-0-iso8859-1",
        "-bitstream-charter-medium-r-normal--0-0-0-0-p-0-iso8859-1",
        "-adobe-courier-medium-r-normal--0-0-0-0-m-0-iso8859-1",
        "-adobe-courier-bold-o-normal--0-0-0-0-m-0-iso8859-1",
        "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso8859-1",
        "-adobe-times-medium-r-normal--0-0-0-0-p-0-iso8859-1",
    });
    const std::vector<KtObject*> members = Members(tree_);
    ASSERT_EQ(members.size(), 5u) << "four families and the filler";
    std::vector<std::string> families;
    for (size_t i = 0; i < 4; ++i) {
        families.push_back(NameOf(members[i]));
        EXPECT_EQ(GetClassID(members[i]), ListTreeNodeClassWord);
        EXPECT_STREQ(KtWordPointer<const char>(DoMethod(members[i], Kt_GetListNodeTitle)), families.back().c_str());
    }
    EXPECT_EQ(families, (std::vector<std::string>{"charter", "courier", "fixed", "times"}));
    EXPECT_EQ(NameOf(members[4]), "") << "the filler comes last";
    EXPECT_EQ(KtWordObject(DoMethod(tree_, Kt_GetActiveNode)), members[0]) << "charter is selected";

    // The node carries the family's first record; a bitmap-only family
    // has no items.
    EXPECT_EQ(KtWordPointer<FontRecord>(DoMethod(members[3], Kt_GetUserData)), &records_[0]);
    EXPECT_TRUE(Members(members[2]).empty());
    const std::vector<KtObject*> times = Members(members[3]);
    ASSERT_EQ(times.size(), 2u) << "the 12-pixel times is not scalable";
    const auto* boldItalic = KtWordPointer<FontRecord>(DoMethod(times[0], Kt_GetUserData));
    EXPECT_EQ(boldItalic, &records_[1]);
    EXPECT_EQ(GetClassID(times[0]), ListTreeItemClassWord);
    // The label ends in a space, and the search through the row below has to include it too.
    EXPECT_STREQ(boldItalic->Label, "bold italic ");
    EXPECT_EQ(boldItalic->PixelSize, 0u);
    EXPECT_EQ(boldItalic->PointSize, 0u);
    EXPECT_EQ(KtWordPointer<FontRecord>(DoMethod(times[1], Kt_GetUserData)), &records_[6]);
    // Used is set for the record that became an item. Record 0 keeps 0 even though its family node
    // carries it.
    EXPECT_EQ(records_[1].Used, 1u);
    EXPECT_EQ(records_[0].Used, 0u);

    // Each item holds a row (user data the record too) with the label.
    KtObject* row = KtWordObject(DoMethod(times[0], Kt_GetFirstGroupObject));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(KtWordPointer<FontRecord>(DoMethod(row, Kt_GetUserData)), boldItalic);
    // The label may sit in any part of the row, and parts can answer null, so the text is compared
    // only after that check.
    bool labelShown = false;
    for (KtObject* part : Members(row)) {
        const char* label = KtWordPointer<const char>(DoMethod(part, Kt_GetLabel));
        labelShown = labelShown || (label && std::strcmp(label, "bold italic ") == 0);
    }
    EXPECT_TRUE(labelShown);
}

TEST_F(FontListTreeTest, NoFontsGiveOnlyTheFiller)
{
    Build({});
    EXPECT_EQ(Members(tree_).size(), 1u);
    // TearDown disposes only the tree that tree_ points to last, so the first one has to go before
    // it is replaced.
    DisposeObject(tree_);
    tree_ = NewObject("ListTree", TAG_DONE);
    // A null array with a count of 3 must be treated as no fonts, without reading a record.
    BuildFontListTreeFrom(tree_, nullptr, 3);
    EXPECT_EQ(Members(tree_).size(), 1u);
}

TEST_F(FontListTreeTest, AFamilyAlreadyInTheTreeIsNotAddedTwice)
{
    Build({"-adobe-times-bold-i-normal--0-0-0-0-p-0-iso8859-1"});
    BuildFontListTreeFrom(tree_, records_.data(), records_.size());
    std::vector<std::string> names;
    for (KtObject* member : Members(tree_))
        names.push_back(NameOf(member));
    // The second run finds "times" and skips it, but still appends its own filler, hence two empty
    // names.
    EXPECT_EQ(names, (std::vector<std::string>{"times", "", ""}));
}

}  // namespace
