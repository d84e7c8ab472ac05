// The choosers built on PopUp that the library leaves unregistered: a
// Cycle's list of strings and active index, and a PopUpToolList's column
// of buttons and the button it announces when one is chosen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/Cycle.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/PopUpToolList.h"
#include "kt/widgets/Text.h"
#include "tests/support/NotifyRecorder.h"

namespace {

// Registers the two chooser classes itself, on top of the open library, and keeps a list of the
// objects a test makes so that they can be disposed before their classes go away.
class PopUpChoosersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenKtLibrary();
        ASSERT_TRUE(InitCycleClass());
        ASSERT_TRUE(InitPopUpToolListClass());
    }
    void TearDown() override
    {
        // The order is the reverse of the set-up: objects first, since they still need their
        // classes, then the classes, then the library.
        for (KtObject* obj : owned_)
            DisposeObject(obj);
        FreePopUpToolListClass();
        FreeCycleClass();
        CloseKtLibrary();
    }
    KtObject* Own(KtObject* obj)
    {
        // A null object is recorded as a failure without ending the test, and is returned like any
        // other pointer.
        EXPECT_NE(obj, nullptr);
        owned_.push_back(obj);
        return obj;
    }
    // What the chooser's face shows.
    static std::string Face(KtObject* cycle)
    {
        // The question goes to the super part instead of the cycle itself: there the first group
        // object is the face, whereas the cycle can be switched to answer with the entries of its
        // list.
        KtObject* face = KtWordObject(DoMethod(cycle->super, Kt_GetFirstGroupObject));
        const char* label = face ? KtWordPointer<const char>(DoMethod(face, Kt_GetLabel)) : nullptr;
        // Keeps a missing face or label apart from a label that is empty, which is a valid result
        // for a cycle without strings.
        return label ? label : "(null)";
    }
    std::vector<KtObject*> owned_;
};

// The null at the end marks the length, so Kt_SetCycleEntries counts three strings.
const char* const kColours[] = {"Red", "Green", "Blue", nullptr};

TEST_F(PopUpChoosersTest, CycleKeepsItsActiveIndexWithinTheList)
{
    KtObject* cycle = Own(NewObject("Cycle", TAG_DONE));
    ASSERT_NE(cycle, nullptr);
    EXPECT_EQ(GetClassID(cycle), CycleClassWord);
    EXPECT_EQ(DoMethod(cycle, Kt_SetCycleEntries, kColours), 3u);
    EXPECT_EQ(Face(cycle), "Red");
    // Attached once the strings are in, so the list starts out empty.
    NotifyRecorder heard(cycle, Kt_SetCycleActive);
    struct Case {
        int32_t set, active;
        const char* face;
    };
    // Indexes outside the list are moved to its nearest end: -4 gives 0, and 99 gives 2, the last
    // of three. The second 1 and the final 2 repeat the current index, so five calls produce just
    // three announcements.
    const Case cases[] = {{1, 1, "Green"}, {1, 1, "Green"}, {-4, 0, "Red"}, {99, 2, "Blue"}, {2, 2, "Blue"}};
    for (const Case& c : cases) {
        // The answer is the index after limiting, not the one passed in.
        EXPECT_EQ(static_cast<int32_t>(DoMethod(cycle, Kt_SetCycleActive, c.set)), c.active) << c.set;
        EXPECT_EQ(static_cast<int32_t>(DoMethod(cycle, Kt_GetCycleActive)), c.active) << c.set;
        EXPECT_EQ(Face(cycle), c.face) << c.set;
    }
    // Only changes are announced.
    EXPECT_EQ(heard.Values(), (std::vector<int32_t>{1, 0, 2}));

    // New strings start again at the first, without an announcement.
    const char* const pair[] = {"On", "Off", nullptr};
    // Index 2 was active and would lie outside a list of two, so the cycle goes back to 0.
    EXPECT_EQ(DoMethod(cycle, Kt_SetCycleEntries, pair), 2u);
    EXPECT_EQ(DoMethod(cycle, Kt_GetCycleActive), 0u);
    EXPECT_EQ(Face(cycle), "On");
    EXPECT_EQ(heard.Values().size(), 3u);
    // No strings: nothing to choose, and nothing to step to.
    EXPECT_EQ(DoMethod(cycle, Kt_SetCycleEntries, 0), 0u);
    EXPECT_EQ(DoMethod(cycle, Kt_SetCycleActive, 3), 0u);
    EXPECT_EQ(Face(cycle), "");
}

TEST_F(PopUpChoosersTest, CycleTakesAtMostItsLimitOfStrings)
{
    KtObject* cycle = Own(NewObject("Cycle", TAG_DONE));
    // Filled in place and never resized, because the list below keeps pointers into these strings.
    std::vector<std::string> texts(KtCycleMaxEntries + 20);
    std::vector<const char*> strings;
    for (size_t i = 0; i < texts.size(); ++i) {
        texts[i] = std::to_string(i);
        strings.push_back(texts[i].c_str());
    }
    strings.push_back(nullptr);
    // Twenty strings more than the limit are offered; the surplus is left out and the answer is
    // the number taken.
    EXPECT_EQ(DoMethod(cycle, Kt_SetCycleEntries, strings.data()), static_cast<KtWord>(KtCycleMaxEntries));
    EXPECT_EQ(static_cast<int32_t>(DoMethod(cycle, Kt_SetCycleActive, 1000)), KtCycleMaxEntries - 1);
    EXPECT_EQ(Face(cycle), std::to_string(KtCycleMaxEntries - 1));
}

TEST_F(PopUpChoosersTest, ChoosingAnEntryOfACycleMakesItActive)
{
    KtObject* cycle = Own(NewObject("Cycle", TAG_DONE));
    DoMethod(cycle, Kt_SetCycleEntries, kColours);
    NotifyRecorder heard(cycle, Kt_SetCycleActive);
    NotifyRecorder closed(cycle, Kt_PopUpClosed);
    // The pop-up's list holds the entries; what the window reports as
    // released on is one of them.
    DoMethod(cycle, Kt_SetPopObject, 1);
    // With Kt_SetPopObject at 1 the group questions are answered from the pop-up's list, so these
    // two are the entries for "Red" and "Blue". The switch goes back to 0 before anything is
    // chosen.
    KtObject* first = KtWordObject(DoMethod(cycle, Kt_GetFirstGroupObject));
    KtObject* blue = KtWordObject(DoMethod(cycle, Kt_GetLastGroupObject));
    DoMethod(cycle, Kt_SetPopObject, 0);
    ASSERT_TRUE(first && blue);
    // The index follows from the entry's place in the list: "Blue" is the third, so 2 becomes
    // active.
    DoMethod(cycle, Kt_PopUpChosen, blue);
    EXPECT_EQ(DoMethod(cycle, Kt_GetCycleActive), 2u);
    EXPECT_EQ(Face(cycle), "Blue");
    // Something that is no entry changes nothing.
    KtObject* stranger = Own(NewObject("Text", Kt_SetLabel, "Red", TAG_DONE));
    // The stranger carries the same label as the first entry. A comparison by text would choose
    // index 0, so staying at 2 shows that the object itself is what counts.
    DoMethod(cycle, Kt_PopUpChosen, stranger);
    EXPECT_EQ(DoMethod(cycle, Kt_GetCycleActive), 2u);
    EXPECT_EQ(heard.Values(), std::vector<int32_t>{2});
    EXPECT_TRUE(closed.Words().empty()) << "it was never open";
}

TEST_F(PopUpChoosersTest, ToolListFillsItsColumnAndAnnouncesTheButtonChosen)
{
    KtObject* list = Own(NewObject("PopUpToolList", TAG_DONE));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(GetClassID(list), PopUpToolListClassWord);
    std::vector<KtObject*> buttons;
    for (const char* name : {"Pen", "Brush", "Fill"}) {
        KtObject* button = NewObject("ToolButton", TAG_DONE);
        ASSERT_NE(button, nullptr);
        // Gives each button a member, so that there is something inside it to release on.
        DoMethod(button, Kt_AddTail, NewObject("Text", Kt_SetLabel, name, TAG_DONE));
        DoMethod(list, Kt_AddTail, button);
        buttons.push_back(button);
    }
    std::vector<KtObject*> column;
    // Here the list answers with its column directly, without the Kt_SetPopObject switch that the
    // cycle needs.
    for (KtWord m = DoMethod(list, Kt_GetFirstGroupObject); m; m = DoMethod(list, Kt_GetNextGroupObject, m))
        column.push_back(KtWordObject(m));
    EXPECT_EQ(column, buttons) << "the buttons went to the column, not next to the arrow";

    NotifyRecorder chosen(list, Kt_PopUpToolListChoice);
    // Released on the picture inside the second button: the button is chosen.
    KtObject* picture = KtWordObject(DoMethod(buttons[1], Kt_GetFirstGroupObject));
    ASSERT_NE(picture, nullptr);
    // The object reported is a member of the button, so the list has to look upwards from it to
    // find which of its buttons was meant.
    DoMethod(list, Kt_PopUpChosen, picture);
    DoMethod(list, Kt_PopUpChosen, buttons[2]);
    KtObject* stranger = Own(NewObject("Text", TAG_DONE));
    DoMethod(list, Kt_PopUpChosen, stranger);
    // Both announcements carry the button, the first one too, although the text inside it was
    // passed in. The stranger belongs to no button and adds no third word.
    EXPECT_EQ(chosen.Words(), (std::vector<KtWord>{ToKtWord(buttons[1]), ToKtWord(buttons[2])}));
}

}  // namespace
