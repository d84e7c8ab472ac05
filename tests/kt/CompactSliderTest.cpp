// CompactSlider and the placement of pop-ups without a display: the value
// passed to the inner slider, the text that shows it, the arrows, and
// where a pop-up window opens for each position type.
#include <gtest/gtest.h>

#include <vector>

#include "kt/core/Notify.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/CompactSlider.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/PopUpList.h"
#include "kt/widgets/Text.h"
#include "tests/kt/GadgetFixture.h"
#include "tests/support/NotifyRecorder.h"

namespace {

using Values = std::vector<int32_t>;

TEST(PopUpPlacement, EachPositionType)
{
    // Pointer (50, 60); box (10, 20) 30 x 16; content 40 wide.
    struct Case {
        uint32_t type;
        int32_t x, y;
    };
    // Each place follows from the box: right of it is 10 + 30 = 40, below it 20 + 16 = 36, and
    // centred on the pointer puts x at 50 - 40 / 2 = 30. The last row, 3, is not one of the named
    // types and falls back to the pointer.
    const Case cases[] = {
        {KtPopUpAtPointer, 50, 60},     {KtPopUpOverButton, 10, 20},     {KtPopUpOverButtonToo, 10, 20},
        {KtPopUpRightOfButton, 40, 20}, {KtPopUpBelowButton, 10, 36},    {KtPopUpAboveButton, 10, 20},
        {KtPopUpCentredOnPointer, 30, 12}, {3, 50, 60},
    };
    for (const Case& c : cases) {
        const PopUpPlace place = PopUpPosition(c.type, 50, 60, 10, 20, 30, 16, 40);
        EXPECT_EQ(place.x, c.x) << c.type;
        EXPECT_EQ(place.y, c.y) << c.type;
    }
}

class CompactSliderTest : public GadgetTest {
protected:
    // Walks the group's members from the first one. An index past the end gives null, so callers
    // check the result before using it. In a CompactSlider's group, member 0 is the left arrow, 1
    // the pop-up button and 2 the right arrow.
    KtObject* Member(KtObject* group, int index)
    {
        KtObject* m = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject));
        for (int i = 0; m && i < index; ++i)
            m = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, m));
        return m;
    }
    // The cast to a signed number matters for ranges below zero, such as the minimum of -8 tested
    // here.
    static int32_t Word(KtObject* obj, uint32_t method) { return static_cast<int32_t>(DoMethod(obj, method)); }
    // The face text inside the pop-up button.
    KtObject* FaceText(KtObject* compact) { return Member(Member(compact->super, 1), 0); }
    // A full click, since the arrows act on a select followed by a deselect. In this class the
    // name hides the Release with coordinates that the colour tests use.
    void Release(KtObject* button)
    {
        DoMethod(button, Kt_Select);
        DoMethod(button, Kt_Deselect);
    }
};

TEST_F(CompactSliderTest, ValueGivenBeforeTheRangeIsShownAsTheSliderHoldsIt)
{
    // Attributes are applied from left to right, so the value 50 arrives before the maximum of 100
    // is known. It ends up as 0, and the wider range does not bring it back.
    KtObject* compact = Own(NewObject("CompactSlider", Kt_SetValue, 50, Kt_SetMin, 0, Kt_SetMax, 100, TAG_DONE));
    KtObject* text = FaceText(compact);
    ASSERT_NE(text, nullptr);
    // Makes sure that the walk through the members found the text and not some other part of the
    // button.
    EXPECT_EQ(GetClassID(text), TextClassWord);
    EXPECT_EQ(Word(compact, Kt_GetValue), 0);
    EXPECT_EQ(Word(text, Kt_GetTextNumber), 0) << "the text agrees with the slider";
    DoMethod(compact, Kt_SetValue, 50);
    EXPECT_EQ(Word(compact, Kt_GetValue), 50);
    EXPECT_EQ(Word(text, Kt_GetTextNumber), 50);
    DoMethod(compact, Kt_SetValue, 500);
    // 500 is held to the maximum, and the text must show the slider's 100, not the number that was
    // passed in.
    EXPECT_EQ(Word(text, Kt_GetTextNumber), 100);
}

TEST_F(CompactSliderTest, RangeIsAnsweredByTheInnerSlider)
{
    KtObject* compact = Own(NewObject("CompactSlider", Kt_SetMin, -8, Kt_SetMax, 16, TAG_DONE));
    // A negative minimum has to pass through the outer object and back with its sign intact.
    EXPECT_EQ(Word(compact, Kt_GetMin), -8);
    EXPECT_EQ(Word(compact, Kt_GetMax), 16);
}

TEST_F(CompactSliderTest, ListenersHearTheSliderAndArrowsStepIt)
{
    // Here the range comes before the value, so the 8 is accepted as it stands.
    KtObject* compact = Own(NewObject("CompactSlider", Kt_SetMin, 0, Kt_SetMax, 10, Kt_SetValue, 8, TAG_DONE));
    NotifyRecorder heard(compact, Kt_SetValue);
    KtObject* left = Member(compact->super, 0);
    KtObject* right = Member(compact->super, 2);
    ASSERT_TRUE(left && right);
    Release(right);
    Release(right);
    Release(right);  // at the maximum: nothing
    Release(left);
    // From 8 the clicks give 9 and 10, then nothing at the maximum, then 9. The silent third click
    // shows that an arrow announces a step only when the value moves.
    EXPECT_EQ(heard.Values(), (Values{9, 10, 9}));
    EXPECT_EQ(Word(FaceText(compact), Kt_GetTextNumber), 9);
    DoMethod(compact, Kt_SetValue, 3);
    EXPECT_EQ(heard.Values().back(), 3);
}

TEST_F(CompactSliderTest, FormatReachesTextAndSliderSafely)
{
    KtObject* compact = Own(NewObject("CompactSlider", Kt_SetMin, 0, Kt_SetMax, 255, TAG_DONE));
    // A slider has only a number to offer, while %s and %n ask for pointers. Handed to printf
    // unchecked, this format would read or write through addresses that were never passed.
    DoMethod(compact, Kt_SetFormat, "%s%s%n");
    DoMethod(compact, Kt_SetValue, 7);
    // Layout and drawing are included because that is when a text is measured and shown, so the
    // format is put to use there as well.
    LayOut(compact, 0, 0, 200, 20);
    DoMethod(compact, Kt_DrawObject);
    EXPECT_EQ(Word(compact, Kt_GetValue), 7);
    EXPECT_EQ(Word(FaceText(compact), Kt_GetTextNumber), 7);
}

TEST_F(CompactSliderTest, PopUpWithoutAnOpenWindowStaysClosed)
{
    KtObject* popUp = Own(NewObject("PopUp", TAG_DONE));
    NotifyRecorder opening(popUp, Kt_PopUpOpening);
    NotifyRecorder closed(popUp, Kt_PopUpClosed);
    DoMethod(popUp, Kt_Select);
    DoMethod(popUp, Kt_Deselect);
    // A click with no window open must not announce an opening, and so no closing either;
    // listeners can rely on the two going together.
    EXPECT_TRUE(opening.Words().empty());
    EXPECT_TRUE(closed.Words().empty());
    // Numbers that are not position types and not objects are not taken
    // for a centre object.
    DoMethod(popUp, Kt_SetPopUpPos, 3);
    // Nothing is compared after these calls. The test is that they return, since following such a
    // number as an object would read memory that is not one.
    DoMethod(popUp, Kt_SetPopUpPos, 64);
    DoMethod(popUp, Kt_SetPopUpPos, 0x12345678);
}

}  // namespace

namespace {

class PopUpListTest : public GadgetTest {};

TEST_F(PopUpListTest, EntriesAndTheChoiceGoToTheEntryGroup)
{
    KtObject* list = Own(NewObject("PopUpList", TAG_DONE));
    ASSERT_NE(list, nullptr);
    std::vector<KtObject*> entries;
    for (const char* label : {"None", "Shift", "Alt"}) {
        // The entries go straight into the list and are not passed to Own, unlike the stranger
        // below, which is never added.
        entries.push_back(NewObject("Text", Kt_SetLabel, label, TAG_DONE));
        DoMethod(list, Kt_AddTail, entries.back());
    }
    EXPECT_EQ(DoMethod(list, Kt_CountMembers), 3u);
    DoMethod(list, Kt_SetPage, 0);
    // Pages count from 0 in the order the entries were added, so page 0 is "None".
    EXPECT_EQ(KtWordObject(DoMethod(list, Kt_GetPopUpListChoice)), entries[0]);
    DoMethod(list, Kt_SetPage, 2);
    EXPECT_EQ(DoMethod(list, Kt_GetPage), 2u);
    EXPECT_EQ(KtWordObject(DoMethod(list, Kt_GetPopUpListChoice)), entries[2]);
    // The choice and the page are two views of one state: choosing the second entry by its object
    // moves the page to 1.
    EXPECT_EQ(DoMethod(list, Kt_SetPopUpListChoice, entries[1]), 1u);
    EXPECT_EQ(DoMethod(list, Kt_GetPage), 1u);
    // Something that is not an entry is refused and changes nothing.
    KtObject* stranger = Own(NewObject("Text", Kt_SetLabel, "x", TAG_DONE));
    // The stranger is a Text like the entries, so it can be told apart only by its not being a
    // member of the list.
    EXPECT_EQ(DoMethod(list, Kt_SetPopUpListChoice, stranger), 0u);
    EXPECT_EQ(DoMethod(list, Kt_GetPage), 1u);
}

}  // namespace
