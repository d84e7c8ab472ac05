// Tabbed containers without a window: which page shows and which tab is
// pressed after each way of choosing one, removing tabs, the object after
// the last tab, side tabs chosen by hovering, and the text round trip.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/intuition.h"
#include "kt/core/ObjectText.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/Space.h"
#include "tests/kt/GadgetFixture.h"
#include "tests/support/NotifyRecorder.h"

namespace {

// Makes tabbed containers and reads their state back through methods alone. Pressed returns the
// indexes of the pressed tabs instead of a single one, so a comparison with a one-element list
// fails both when the wrong tab is down and when a second one has stayed down.
class PagesTest : public GadgetTest {
protected:
    // Three tabs "One", "Two", "Three" and three pages; the labels and
    // pages of the last one made are kept.
    KtObject* Make(const char* className)
    {
        // Just the pointers are dropped here. A container made earlier in the same test lives on,
        // but its labels and pages can no longer be reached through these lists.
        labels_.clear();
        pageObjects_.clear();
        KtObject* pages = Own(NewObject(className, TAG_DONE));
        // While this switch is 1, Kt_AddTail makes a tab from the object it gets; at 0 it adds a
        // page. The labels therefore have to go in between the two calls, and the pages after the
        // second.
        DoMethod(pages, Kt_AddingPageLabels, 1);
        for (const char* label : {"One", "Two", "Three"}) {
            labels_.push_back(NewObject("Text", Kt_SetLabel, label, TAG_DONE));
            DoMethod(pages, Kt_AddTail, labels_.back());
        }
        DoMethod(pages, Kt_AddingPageLabels, 0);
        for (int i = 0; i < 3; ++i) {
            pageObjects_.push_back(NewObject("Space", Kt_SetSpaceSize, 20 + i, TAG_DONE));
            DoMethod(pages, Kt_AddTail, pageObjects_.back());
        }
        return pages;
    }
    // The tab buttons in the tab row, in order.
    static std::vector<KtObject*> Tabs(KtObject* pages)
    {
        // The tab row holds more than tabs, for example a space behind the last one. Keeping only
        // the buttons makes a position in the result equal to the tab's index.
        std::vector<KtObject*> tabs;
        KtObject* row = KtWordObject(DoMethod(pages, Kt_GetTabRow));
        for (KtObject* m = KtWordObject(DoMethod(row, Kt_GetFirstGroupObject)); m;
             m = KtWordObject(DoMethod(row, Kt_GetNextGroupObject, m)))
            if (GetClassID(m) == ButtonClassWord)
                tabs.push_back(m);
        return tabs;
    }
    static std::vector<int> Pressed(KtObject* pages)
    {
        std::vector<int> pressed;
        const std::vector<KtObject*> tabs = Tabs(pages);
        for (size_t i = 0; i < tabs.size(); ++i)
            if (DoMethod(tabs[i], Kt_GetSelected))
                pressed.push_back(static_cast<int>(i));
        return pressed;
    }
    static int Shown(KtObject* pages) { return static_cast<int>(DoMethod(pages, Kt_GetPage)); }
    static std::string Slurp(const std::string& path)
    {
        // Binary mode keeps the bytes as they are on disk, so two saves can be compared exactly.
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Plain pointers that own nothing: the entries at index i belong to tab i as it was made. They
    // can outlive their objects, and the removal test asks IsLiveObject about them for that
    // reason.
    std::vector<KtObject*> labels_;
    std::vector<KtObject*> pageObjects_;
};

TEST_F(PagesTest, EachWayOfChoosingAPageShowsItAndPressesOnlyItsTab)
{
    for (const char* className : {"Pages", "VerticalPages"}) {
        SCOPED_TRACE(className);
        KtObject* pages = Make(className);
        LayOut(pages, 0, 0, 300, 200);
        const std::vector<KtObject*> tabs = Tabs(pages);
        ASSERT_EQ(tabs.size(), 3u);
        // Chosen explicitly so that the cases start from a known page with a known tab down.
        DoMethod(pages, Kt_SetPage, 0);
        ASSERT_EQ(Pressed(pages), std::vector<int>{0});

        struct Case {
            const char* name;
            // An index, the address of a tab's node or a label, depending on the case; byLabel
            // picks the method that receives it.
            KtWord arg;
            bool byLabel;
            int page;
        };
        // The cases run in order on one container. Kt_SetPage takes an index or a tab's node and
        // falls back to page 0 for other values. The 7 arrives while page 1 shows and the 2000
        // while page 2 shows, so a call that was merely ignored would be caught. The node comes
        // from the tab button's user data.
        const Case cases[] = {
            {"index 1", 1, false, 1},
            {"the current index again", 1, false, 1},
            {"an index with no tab", 7, false, 0},
            {"a tab node", DoMethod(tabs[2], Kt_GetUserData), false, 2},
            {"a large number that is no node", 2000, false, 0},
            {"minus one", static_cast<KtWord>(-1), false, 0},
            {"a label", ToKtWord(labels_[1]), true, 1},
        };
        for (const Case& c : cases) {
            DoMethod(pages, c.byLabel ? Kt_SetPageObject : Kt_SetPage, c.arg);
            EXPECT_EQ(Shown(pages), c.page) << c.name;
            EXPECT_EQ(KtWordObject(DoMethod(pages, Kt_GetPageObject)), pageObjects_[c.page]) << c.name;
            EXPECT_EQ(Pressed(pages), std::vector<int>{c.page}) << c.name;
        }
        // The refusal answers 0 and leaves the choice alone: page 1 from the last case still
        // shows.
        EXPECT_EQ(DoMethod(pages, Kt_SetPageObject, pageObjects_[2]), 0u) << "a page is no tab label";
        EXPECT_EQ(Shown(pages), 1);
    }
}

TEST_F(PagesTest, PressingATabShowsItsPageThroughItsNotification)
{
    KtObject* pages = Make("Pages");
    LayOut(pages, 0, 0, 300, 200);
    DoMethod(pages, Kt_SetPage, 0);
    const std::vector<KtObject*> tabs = Tabs(pages);
    // Attached after the first Kt_SetPage, so what it records comes from the press alone.
    NotifyRecorder selected(tabs[2], Kt_Select);
    const LayoutBox* third = Box(tabs[2]);
    // The middle of the tab's box, well away from its edges and its neighbours.
    Press(pages, third->left + third->width / 2, third->top + third->height / 2);
    EXPECT_EQ(Shown(pages), 2);
    // Pressing a tab chooses its page, and choosing a page presses its tab. One recorded word
    // shows that the two do not set each other off again.
    EXPECT_EQ(selected.Words().size(), 1u) << "one announcement, no echo";
    Release(pages, third->left + third->width / 2, third->top + third->height / 2);
    EXPECT_EQ(Pressed(pages), std::vector<int>{2}) << "a tab stays pressed after the release";

    // Choosing the shown page again presses its tab again, once.
    selected.Clear();
    DoMethod(pages, Kt_SetPage, 2);
    EXPECT_EQ(selected.Words().size(), 1u);
    EXPECT_EQ(Pressed(pages), std::vector<int>{2});
}

TEST_F(PagesTest, ADisabledTabLeavesNoGuardBehind)
{
    KtObject* pages = Make("Pages");
    const std::vector<KtObject*> tabs = Tabs(pages);
    DoMethod(pages, Kt_SetPage, 0);
    // A disabled tab cannot be pressed, so the choice that follows gets no select notification in
    // return. A guard raised for that press and lowered only by its notification would stay up and
    // swallow the next choice.
    DoMethod(tabs[0], Kt_DisableObject);
    DoMethod(pages, Kt_SetPage, 0);
    EXPECT_EQ(Shown(pages), 0) << "the page shows even when its tab cannot be pressed";
    DoMethod(tabs[0], Kt_EnableObject);
    DoMethod(pages, Kt_SetPage, 2);
    EXPECT_EQ(Shown(pages), 2);
    EXPECT_EQ(Pressed(pages), std::vector<int>{2}) << "the next choice presses its tab";
}

TEST_F(PagesTest, RemovingATabTakesItsButtonAndLabelAndLeavesThePages)
{
    KtObject* pages = Make("Pages");
    LayOut(pages, 0, 0, 300, 200);
    // Makes the tab about to be removed the current one, the harder case for drawing and choosing
    // afterwards.
    DoMethod(pages, Kt_SetPage, 1);
    // Fetched before the removal, since the button can't be found through the row afterwards;
    // later its address is only asked about.
    KtObject* button = Tabs(pages)[1];
    // The same switch decides what Kt_Remove looks for: a tab label at 1, a page at 0.
    DoMethod(pages, Kt_AddingPageLabels, 1);
    EXPECT_EQ(DoMethod(pages, Kt_Remove, labels_[1]), 1u);
    EXPECT_EQ(DoMethod(pages, Kt_Remove, labels_[1]), 0u) << "no longer a tab";
    DoMethod(pages, Kt_AddingPageLabels, 0);
    EXPECT_FALSE(IsLiveObject(labels_[1]));
    EXPECT_FALSE(IsLiveObject(button));
    EXPECT_EQ(Tabs(pages).size(), 2u);
    // Tabs and pages are counted apart: two tabs are left, but all three pages stay.
    EXPECT_EQ(DoMethod(KtWordObject(DoMethod(pages, Kt_GetPageGroup)), Kt_CountMembers), 3u);
    // The removed tab was the current one: drawing and choosing go on.
    DoMethod(pages, Kt_DrawObject);
    // Index 1 now means the tab labelled "Three", which has moved up one place and goes with the
    // second page.
    DoMethod(pages, Kt_SetPage, 1);
    EXPECT_EQ(Pressed(pages), std::vector<int>{1});
    EXPECT_EQ(Shown(pages), 1);
}

TEST_F(PagesTest, TheTabRowObjectAlwaysFollowsTheLastTab)
{
    KtObject* pages = Make("Pages");
    KtObject* row = KtWordObject(DoMethod(pages, Kt_GetTabRow));
    KtObject* line = KtWordObject(DoMethod(row, Kt_GetLastGroupObject));
    ASSERT_EQ(GetClassID(line), SpaceClassWord);
    KtObject* replacement = NewObject("Space", TAG_DONE);
    EXPECT_EQ(DoMethod(pages, Kt_SetTabRowObject, replacement), 1u);
    EXPECT_FALSE(IsLiveObject(line)) << "the one it replaces is disposed";
    // Disposing the old object before comparing it with the new one would destroy the very object
    // being set.
    EXPECT_EQ(DoMethod(pages, Kt_SetTabRowObject, replacement), 1u);
    EXPECT_TRUE(IsLiveObject(replacement)) << "setting the same object again keeps it";
    DoMethod(pages, Kt_AddingPageLabels, 1);
    // The new tab goes in front of the replacement, not simply at the end of the row, so the row
    // still ends with that object.
    DoMethod(pages, Kt_AddTail, NewObject("Text", Kt_SetLabel, "Four", TAG_DONE));
    EXPECT_EQ(KtWordObject(DoMethod(row, Kt_GetLastGroupObject)), replacement);
    EXPECT_EQ(Tabs(pages).size(), 4u);
    // With the label switch still at 1, adding nothing is refused with 0.
    EXPECT_EQ(DoMethod(pages, Kt_AddTail, 0), 0u);
}

TEST_F(PagesTest, APageAddedLaterLeavesTheChosenPageShown)
{
    KtObject* pages = Make("Pages");
    DoMethod(pages, Kt_SetPage, 1);
    // Make left the label switch at 0, so this space becomes a fourth page and no tab is made for
    // it.
    DoMethod(pages, Kt_AddTail, NewObject("Space", TAG_DONE));
    EXPECT_EQ(Shown(pages), 1);
    EXPECT_EQ(DoMethod(pages, Kt_Remove, pageObjects_[0]), 1u) << "without labels a page is removed";
    // Three pages plus the one added make four, less the one removed.
    EXPECT_EQ(DoMethod(KtWordObject(DoMethod(pages, Kt_GetPageGroup)), Kt_CountMembers), 3u);
    // Unlike a tab's label, a removed page is not disposed by the container; it passes back to the
    // caller.
    DisposeObject(pageObjects_[0]);
}

TEST_F(PagesTest, TabsSitAboveOrBesideThePages)
{
    KtObject* row = Make("Pages");
    LayOut(row, 0, 0, 300, 200);
    const LayoutBox* tabs = Box(KtWordObject(DoMethod(row, Kt_GetTabRow)));
    const LayoutBox* pageGroup = Box(KtWordObject(DoMethod(row, Kt_GetPageGroup)));
    // The lower edge of the tabs may touch the top of the pages but not go past it.
    EXPECT_LE(tabs->top + tabs->height, pageGroup->top);
    const std::vector<KtObject*> rowTabs = Tabs(row);
    EXPECT_LT(Box(rowTabs[0])->left, Box(rowTabs[1])->left);
    EXPECT_EQ(Box(rowTabs[0])->top, Box(rowTabs[1])->top);

    KtObject* column = Make("VerticalPages");
    LayOut(column, 0, 0, 300, 200);
    // The same method answers for the side version, where the tabs are stacked in a column.
    const LayoutBox* side = Box(KtWordObject(DoMethod(column, Kt_GetTabRow)));
    const LayoutBox* sidePages = Box(KtWordObject(DoMethod(column, Kt_GetPageGroup)));
    EXPECT_LE(side->left + side->width, sidePages->left);
    EXPECT_GE(side->top, 18) << "the column starts below its 18-pixel space";
    const std::vector<KtObject*> columnTabs = Tabs(column);
    EXPECT_LT(Box(columnTabs[0])->top, Box(columnTabs[1])->top);
}

TEST_F(PagesTest, SideTabsFollowThePointerOnlyInHoverModeAndWithoutAButton)
{
    KtObject* pages = Make("VerticalPages");
    LayOut(pages, 0, 0, 300, 200);
    DoMethod(pages, Kt_SetPage, 0);
    const LayoutBox* third = Box(Tabs(pages)[2]);
    // One point serves all four cases, so the outcome depends on the hover mode and the button
    // state alone.
    const int x = third->left + third->width / 2, y = third->top + third->height / 2;
    struct Case {
        const char* name;
        uint32_t hover;
        uint16_t qualifier;
        int page;
    };
    // The only case that changes the page comes last; each of the three before it therefore starts
    // from page 0, and staying there shows that the move was ignored.
    const Case cases[] = {
        {"hover mode off", 0, 0, 0},
        {"left button held", 1, IEQUALIFIER_LEFTBUTTON, 0},
        {"right button held", 1, IEQUALIFIER_RBUTTON, 0},
        {"hover mode on", 1, 0, 2},
    };
    for (const Case& c : cases) {
        // The mode lives in the library base and not in the container, so it holds for tabbed
        // objects in general until it is stored again.
        GetKtBase()->tabHoverMode.store(c.hover);
        Send(pages, IDCMP_MOUSEMOVE, 0, x, y, c.qualifier);
        EXPECT_EQ(Shown(pages), c.page) << c.name;
    }
    // This point lies to the right of the tab column, with hover mode still on.
    Send(pages, IDCMP_MOUSEMOVE, 0, 250, 100);
    EXPECT_EQ(Shown(pages), 2) << "moving over the page changes nothing";
    // Put back because the setting is shared beyond this container.
    GetKtBase()->tabHoverMode.store(0);
}

TEST_F(PagesTest, SavedLoadedAndSavedAgainGivesTheSameText)
{
    // A writable array, because mkdtemp replaces the six X characters in place with the name it
    // made. The paths below are built after that call for the same reason.
    char pattern[] = "/tmp/pagesXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, first = dir + "/first.KtStr", second = dir + "/second.KtStr";
    for (const char* className : {"Pages", "VerticalPages"}) {
        SCOPED_TRACE(className);
        KtObject* pages = Make(className);
        ASSERT_EQ(SaveObjectText(pages, first.c_str()), 1u);
        const std::string text = Slurp(first);
        // The two rows bracket the labels in the saved text. Loading replays them in order, so
        // labels outside the bracket would come back as pages instead of tabs.
        const size_t on = text.find("Kt_AddingPageLabels,\t\t\t1,\n");
        const size_t off = text.find("Kt_AddingPageLabels,\t\t\t0,\n");
        ASSERT_NE(on, std::string::npos);
        ASSERT_NE(off, std::string::npos);
        EXPECT_LT(on, text.find("Three")) << "the labels follow the 1-row";
        EXPECT_LT(text.find("Three"), off) << "and come before the 0-row";
        EXPECT_LT(off, text.find("Kt_SetSeparator")) << "the pages come after it";

        // A separate container built from the text alone. Saving it and comparing all bytes would
        // reveal anything that was lost, added or reordered on the way.
        KtObject* loaded = Own(LoadObjectText(first.c_str()));
        ASSERT_NE(loaded, nullptr);
        EXPECT_STREQ(loaded->cls->name, className);
        EXPECT_EQ(Tabs(loaded).size(), 3u);
        EXPECT_EQ(DoMethod(KtWordObject(DoMethod(loaded, Kt_GetPageGroup)), Kt_CountMembers), 3u);
        ASSERT_EQ(SaveObjectText(loaded, second.c_str()), 1u);
        EXPECT_EQ(Slurp(second), text);
    }
    std::remove(first.c_str());
    std::remove(second.c_str());
    // rmdir only takes an empty directory, so both files have to be removed first.
    rmdir(dir.c_str());
}

}  // namespace
