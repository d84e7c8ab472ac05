// Check boxes, tool buttons and radio rows: presses, code-set states and
// what they announce, laid out without a window.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "host/intuition.h"
#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/MutualExclude.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/ToolButton.h"
#include "kt/widgets/Window.h"

namespace {

using Announcement = std::pair<uint32_t, intptr_t>;

// Notification hook used by Listen: `userData` carries the address of the fixture's `heard_`, and
// `value` points at the announced word. The word is unsigned, so it is cast to a signed type
// before being stored. The object is ignored, so entries from two listened objects could not be
// told apart.
void Record(KtWord userData, KtObject*, uint32_t attribute, const KtWord* value)
{
    KtWordPointer<std::vector<Announcement>>(userData)->push_back(
        {attribute, static_cast<intptr_t>(*value)});
}

// Keeps the objects a test makes and the announcements it hears. The hooks hold the address of
// `heard_`, which is a member and so still exists when TearDown disposes of the objects.
class SelectionGadgets : public testing::Test {
protected:
    void SetUp() override { OpenKtLibrary(); }
    void TearDown() override
    {
        // Objects must go while the library is still open. Only objects from Make are in this
        // list; the Space members a test adds to a gadget are not, so the fixture never disposes
        // of them itself.
        for (KtObject* obj : made_)
            DisposeObject(obj);
        CloseKtLibrary();
    }

    // Creates an object without attributes and hands it to `made_`, so a test must not dispose of
    // the result itself.
    KtObject* Make(const char* className)
    {
        KtObject* obj = NewObject(className, TAG_DONE);
        EXPECT_NE(obj, nullptr) << className;
        made_.push_back(obj);
        return obj;
    }
    // Every listened attribute appends to the same `heard_`, which keeps the order between
    // different attributes as well as within one.
    void Listen(KtObject* obj, uint32_t attribute)
    {
        AddNotifyHook(obj, attribute, Kt_EveryTime, Record, ToKtWord(&heard_));
    }
    // Layout needs a render info; one without a window lets nothing draw.
    void Place(KtObject* obj, int width, int height)
    {
        info_.fontHeight = 12;
        info_.frameWidth = 2;
        info_.frameHeight = 2;
        // The order matters: sizes are asked for with the font and frame values just set, and only
        // then is the box given out from (0, 0). `info_` is a member, so the address passed here
        // stays valid for the whole test.
        DoMethod(obj, Kt_SetRenderInfo, &info_);
        DoMethod(obj, Kt_AskMinMax);
        DoMethod(obj, Kt_Layout, 0, 0, width, height);
    }
    // Sends a single button-down event with no release after it, and returns the handler's own
    // answer, which the radio tests compare.
    static KtWord Press(KtObject* obj, int x, int y)
    {
        KtEvent event{};
        event.Class = IDCMP_MOUSEBUTTONS;
        event.Code = SELECTDOWN;
        event.PointerX = static_cast<int16_t>(x);
        event.PointerY = static_cast<int16_t>(y);
        return DoMethod(obj, Kt_HandleIDCMP, &event);
    }
    // Hands over what was heard and leaves the list empty, so each check sees only what came since
    // the last call. Calling it and dropping the result clears the list.
    std::vector<Announcement> Heard() { return std::exchange(heard_, {}); }

    std::vector<KtObject*> made_;
    std::vector<Announcement> heard_;
    RenderInfo info_{};
};

// ---- ToolButton

KtObject* PagesOf(KtObject* toolButton)
{
    // The pages are the first member of the group that is the button's super object. The page
    // shown there is the picture on display.
    return KtWordObject(DoMethod(toolButton->super, Kt_GetFirstGroupObject));
}

// With three pictures, page 0 is the idle one and presses alternate between 1 and 2 without
// returning to 0. With two, the state stays at 1 on page 1. With one, the state still becomes 1
// but page 0 is all there is to show.
TEST_F(SelectionGadgets, ToolButtonPressesStepThroughItsSelectedStates)
{
    struct Case {
        int pictures;
        std::vector<int> states;   // after each of the presses
        std::vector<int> pages;
    } cases[] = {
        {3, {1, 2, 1, 2}, {1, 2, 1, 2}},
        {1, {1, 1, 1}, {0, 0, 0}},
        {2, {1, 1, 1}, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        KtObject* button = Make("ToolButton");
        for (int i = 0; i < c.pictures; i++)
            DoMethod(button, Kt_AddTail, NewObject("Space", Kt_SetFixedWidth, 20, Kt_SetFixedHeight, 20, TAG_DONE));
        // Members added to the button must land in the inner page group, one page per picture.
        EXPECT_EQ(DoMethod(PagesOf(button), Kt_CountMembers), static_cast<KtWord>(c.pictures));
        Place(button, 30, 30);
        for (size_t press = 0; press < c.states.size(); press++) {
            Press(button, 10, 10);
            EXPECT_EQ(static_cast<int>(DoMethod(button, Kt_GetToolState)), c.states[press])
                << c.pictures << " pictures, press " << press;
            EXPECT_EQ(static_cast<int>(DoMethod(PagesOf(button), Kt_GetPage)), c.pages[press])
                << c.pictures << " pictures, press " << press;
        }
    }
}

TEST_F(SelectionGadgets, ToolButtonAnnouncesSelectAndStateThenDeselect)
{
    KtObject* button = Make("ToolButton");
    for (int i = 0; i < 3; i++)
        DoMethod(button, Kt_AddTail, NewObject("Space", TAG_DONE));
    Listen(button, Kt_Select);
    Listen(button, Kt_Deselect);
    Listen(button, Kt_SetToolState);

    // Select answers the button itself when it changes something and 0 when it does not. The
    // select announcement comes before the state's.
    EXPECT_EQ(KtWordObject(DoMethod(button, Kt_Select)), button);
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_Select, 1}, {Kt_SetToolState, 1}}));
    EXPECT_EQ(DoMethod(button, Kt_Select), 0u);   // already selected
    EXPECT_TRUE(Heard().empty());

    EXPECT_EQ(KtWordObject(DoMethod(button, Kt_Deselect)), button);
    // Deselecting is what brings the state and the page back to 0, and both announcements carry 0.
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_Deselect, 0}, {Kt_SetToolState, 0}}));
    EXPECT_EQ(DoMethod(button, Kt_GetToolState), 0u);
    EXPECT_EQ(DoMethod(PagesOf(button), Kt_GetPage), 0u);
    EXPECT_EQ(DoMethod(button, Kt_Deselect), 0u);   // already idle
    EXPECT_TRUE(Heard().empty());
}

TEST_F(SelectionGadgets, ToolStateOutsideThePicturesBecomesOne)
{
    KtObject* button = Make("ToolButton");
    for (int i = 0; i < 3; i++)
        DoMethod(button, Kt_AddTail, NewObject("Space", TAG_DONE));
    // With three pictures the accepted states are 1 and 2. So 3, one past the last page index,
    // becomes 1, and so does 0: asking for state 0 by code does not make the button idle.
    const std::pair<int, int> cases[] = {{7, 1}, {3, 1}, {2, 2}, {0, 1}, {-4, 1}};
    for (const auto& [asked, given] : cases) {
        EXPECT_EQ(static_cast<int>(DoMethod(button, Kt_SetToolState, asked)), given) << asked;
        EXPECT_EQ(static_cast<int>(DoMethod(PagesOf(button), Kt_GetPage)), given) << asked;
    }
}

TEST_F(SelectionGadgets, ToolButtonIgnoresPressesOutsideIt)
{
    KtObject* button = Make("ToolButton");
    DoMethod(button, Kt_AddTail, NewObject("Space", TAG_DONE));
    DoMethod(button, Kt_AddTail, NewObject("Space", TAG_DONE));
    Place(button, 30, 30);
    // The button covers 30 by 30 from the origin, so x = 40 misses it although y = 10 would fit.
    Press(button, 40, 10);
    EXPECT_EQ(DoMethod(button, Kt_GetToolState), 0u);
    EXPECT_EQ(DoMethod(button, Kt_SelectAt, 35, 35), 0u);
    // The positional forms answer like Select and Deselect once the point is inside: the button
    // itself on a change.
    EXPECT_EQ(KtWordObject(DoMethod(button, Kt_SelectAt, 5, 5)), button);
    EXPECT_EQ(KtWordObject(DoMethod(button, Kt_DeselectAt, 5, 5)), button);
}

// ---- CheckBox

TEST_F(SelectionGadgets, CheckBoxAnnouncesOncePerChangeByClickAndByCode)
{
    KtObject* box = Make("CheckBox");
    DoMethod(box, Kt_SetLabel, "Progressive");
    Place(box, 120, 20);
    Listen(box, Kt_SetChecked);

    // Each click toggles the box and announces the new value, here 1 and then 0.
    Press(box, 5, 5);
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_SetChecked, 1}}));
    EXPECT_EQ(DoMethod(box, Kt_GetChecked), 1u);
    Press(box, 5, 5);
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_SetChecked, 0}}));
    EXPECT_EQ(DoMethod(box, Kt_GetChecked), 0u);

    DoMethod(box, Kt_SetChecked, 1);
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_SetChecked, 1}}));
    EXPECT_EQ(DoMethod(box, Kt_GetChecked), 1u);
    DoMethod(box, Kt_SetChecked, 1);   // unchanged, announced all the same
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_SetChecked, 1}}));
    DoMethod(box, Kt_SetChecked, 0);
    DoMethod(box, Kt_SetChecked, 0);
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_SetChecked, 0}, {Kt_SetChecked, 0}}));

    // The button follows the code: the next click unchecks.
    DoMethod(box, Kt_SetChecked, 1);
    // Drops the announcement of the call above so that only the click is compared.
    Heard();
    Press(box, 5, 5);
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_SetChecked, 0}}));
}

TEST_F(SelectionGadgets, DisabledCheckBoxAnswersWhatItShows)
{
    KtObject* box = Make("CheckBox");
    DoMethod(box, Kt_DisableObject);
    // Disabling does not keep code from changing the state, and the getter must report the new
    // one.
    DoMethod(box, Kt_SetChecked, 1);
    EXPECT_EQ(DoMethod(box, Kt_GetChecked), 1u);
}

// ---- MutualExclude

class RadioRows : public SelectionGadgets {
protected:
    // The base SetUp has to come first because it opens the library that Make needs. Listening
    // starts last, so nothing from building or laying out the rows can end up in `heard_`.
    void SetUp() override
    {
        SelectionGadgets::SetUp();
        radio_ = Make("MutualExclude");
        // Three rows give the indices 0 to 2, which makes 3 the first index past the end.
        for (int i = 0; i < 3; i++)
            ASSERT_NE(DoMethod(radio_, Kt_AddTail, NewObject("Space", Kt_SetFixedWidth, 40, Kt_SetFixedHeight, 16,
                                                            TAG_DONE)),
                      0u);
        Place(radio_, 80, 60);
        Listen(radio_, Kt_SetRadioIndex);
    }
    // The middle of a row's box.
    std::pair<int, int> RowCentre(int index)
    {
        // Reads the box the layout gave the row, so Place must have run. A box at left 4 and 40
        // wide would give x = 24. Asking for it keeps the tests free of assumptions about spacing.
        KtObject* row = KtWordObject(DoMethod(radio_, Kt_MemberAtIndex, index));
        const LayoutBox* box = KtWordPointer<LayoutBox>(DoMethod(row, Kt_GetBox));
        return {box->left + box->width / 2, box->top + box->height / 2};
    }
    KtObject* radio_ = nullptr;
};

TEST_F(RadioRows, SetIndexChoosesOneRowAndAnnouncesIt)
{
    // Nothing is chosen at first. The answer is cast to a signed type to compare it with
    // `KtNoRadioIndex`.
    EXPECT_EQ(static_cast<intptr_t>(DoMethod(radio_, Kt_GetRadioIndex)), KtNoRadioIndex);
    EXPECT_EQ(DoMethod(radio_, Kt_SetRadioIndex, 1), 1u);
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_SetRadioIndex, 1}}));
    EXPECT_EQ(DoMethod(radio_, Kt_GetRadioIndex), 1u);
    EXPECT_EQ(DoMethod(radio_, Kt_SetRadioIndex, 2), 2u);
    // Moving from row 1 to row 2 is one announcement, with no separate one for the row that was
    // left.
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_SetRadioIndex, 2}}));
}

TEST_F(RadioRows, IndexPastTheRowsLeavesNoneChosenAndSaysSo)
{
    // A row is chosen first, so the test shows that the bad index clears an existing choice
    // instead of keeping it.
    DoMethod(radio_, Kt_SetRadioIndex, 0);
    Heard();
    EXPECT_EQ(static_cast<intptr_t>(DoMethod(radio_, Kt_SetRadioIndex, 3)), KtNoRadioIndex);
    // The choice went from 0 to none without an announcement; only the setter's answer tells the
    // caller.
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(static_cast<intptr_t>(DoMethod(radio_, Kt_GetRadioIndex)), KtNoRadioIndex);
}

TEST_F(RadioRows, PressingARowChoosesItOnceAndOutsideDoesNothing)
{
    const auto [x2, y2] = RowCentre(2);
    EXPECT_EQ(Press(radio_, x2, y2), 1u);
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_SetRadioIndex, 2}}));
    EXPECT_EQ(DoMethod(radio_, Kt_GetRadioIndex), 2u);
    // The answer says whether the press hit a row, not whether the choice changed: it is 1 here
    // too, though nothing is announced.
    EXPECT_EQ(Press(radio_, x2, y2), 1u);   // the chosen row again
    EXPECT_TRUE(Heard().empty());
    const auto [x0, y0] = RowCentre(0);
    EXPECT_EQ(Press(radio_, x0, y0), 1u);
    EXPECT_EQ(Heard(), (std::vector<Announcement>{{Kt_SetRadioIndex, 0}}));
    // Well outside the 80 by 60 area, so the press is not handled and row 0 stays chosen.
    EXPECT_EQ(Press(radio_, 200, 200), 0u);
    EXPECT_TRUE(Heard().empty());
}

}  // namespace
