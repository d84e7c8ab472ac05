// Slider and the shared value attributes without a display: clamping,
// when a change is announced, the knob's place and what presses and drags
// beside and on it do.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Slider.h"
#include "tests/kt/GadgetFixture.h"
#include "tests/support/NotifyRecorder.h"

namespace {

using Values = std::vector<int32_t>;

// The results match raising to the minimum first and then cutting to the maximum. In the range
// 10..0 the value 5 goes up to 10 and then down to 0, as does -1.
TEST(ValueClamp, MaximumWinsWhenTheRangeIsCrossed)
{
    struct Case {
        // Wider than the limits, so values such as 2 to the power 40 are clamped before they could
        // wrap in 32 bits.
        int64_t value;
        int32_t minimum, maximum, expected;
    };
    const Case cases[] = {
        {50, 0, 255, 50},   {1000, 0, 255, 255}, {-5, 0, 255, 0},         {0, 0, 255, 0},
        {255, 0, 255, 255}, {7, 0, 0, 0},        {-3, -10, -1, -3},       {-11, -10, -1, -10},
        // Crossed ranges: everything at or below the minimum, and above the
        // maximum, becomes the maximum; in between stays.
        {5, 10, 0, 0},      {10, 10, 0, 0},      {20, 10, 0, 0},          {-1, 10, 0, 0},
        {INT64_C(1) << 40, 0, 100, 100},         {-(INT64_C(1) << 40), 0, 100, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampValue(c.value, c.minimum, c.maximum), c.expected)
            << c.value << " in " << c.minimum << ".." << c.maximum;
}

class SliderTest : public GadgetTest {
protected:
    // Sets the limits but no value. That leaves the first Kt_SetValue to the test, which matters
    // because the first set is silent.
    KtObject* MakeSlider(int32_t minimum, int32_t maximum, uint32_t orientation = 0)
    {
        return Own(NewObject("Slider", Kt_SetLayoutMode, orientation, Kt_SetMin, minimum, Kt_SetMax, maximum,
                             TAG_DONE));
    }
    // Narrows the unsigned word back to a signed number so that negative values compare correctly.
    static int32_t Value(KtObject* slider) { return static_cast<int32_t>(DoMethod(slider, Kt_GetValue)); }
};

TEST_F(SliderTest, AttributesAreAnsweredByTheSlider)
{
    KtObject* slider = MakeSlider(-20, 300);
    EXPECT_EQ(static_cast<int32_t>(DoMethod(slider, Kt_GetMin)), -20);
    EXPECT_EQ(static_cast<int32_t>(DoMethod(slider, Kt_GetMax)), 300);
    // Minimum and maximum are stored without re-clamping the value.
    DoMethod(slider, Kt_SetValue, 250);
    DoMethod(slider, Kt_SetMax, 100);
    EXPECT_EQ(Value(slider), 250);
    DoMethod(slider, Kt_SetValue, 250);
    EXPECT_EQ(Value(slider), 100);
}

TEST_F(SliderTest, AnnouncesEachChangeOnceWithTheNewValue)
{
    struct Step {
        uint32_t method;
        // Steps take no amount, so the increment and decrement cases simply pass 0.
        int32_t argument;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Values announced;
        int32_t ends;
    };
    // Comparison happens after clamping: at 255 a set of 1000 becomes 255 again and nothing is
    // heard. In the last case the first increment takes the value to 1 silently, and only the
    // second, to 2, is announced.
    const Case cases[] = {
        {"first set is silent", {{Kt_SetValue, 40}}, {}, 40},
        {"same value twice", {{Kt_SetValue, 40}, {Kt_SetValue, 40}}, {}, 40},
        {"a change", {{Kt_SetValue, 40}, {Kt_SetValue, 41}}, {41}, 41},
        {"clamped to the same", {{Kt_SetValue, 255}, {Kt_SetValue, 1000}}, {}, 255},
        {"clamped change", {{Kt_SetValue, 3}, {Kt_SetValue, -5}}, {0}, 0},
        {"steps", {{Kt_SetValue, 10}, {Kt_SliderIncrement, 0}, {Kt_SliderDecrement, 0}}, {11, 10}, 10},
        {"increment at the maximum",
         {{Kt_SetValue, 255}, {Kt_SliderIncrement, 0}, {Kt_SliderIncrement, 0}},
         {},
         255},
        {"decrement at the minimum", {{Kt_SetValue, 0}, {Kt_SliderDecrement, 0}}, {}, 0},
        {"a first step counts as the first set", {{Kt_SliderIncrement, 0}, {Kt_SliderIncrement, 0}}, {2}, 2},
    };
    for (const Case& c : cases) {
        // A new slider for each case, since only a slider without a value shows the silent first
        // set. The recorder is attached before any step runs.
        KtObject* slider = MakeSlider(0, 255);
        NotifyRecorder heard(slider, Kt_SetValue);
        for (const Step& step : c.steps)
            DoMethod(slider, step.method, step.argument);
        EXPECT_EQ(heard.Values(), c.announced) << c.name;
        EXPECT_EQ(Value(slider), c.ends) << c.name;
    }
}

TEST_F(SliderTest, NotificationsCarryTheValueToAnotherObject)
{
    KtObject* slider = MakeSlider(0, 100);
    KtObject* other = MakeSlider(0, 100);
    // The 2 counts the words that follow: the method to call on the other slider and its argument.
    // Kt_TriggerValue is replaced by the announced value when the notification fires.
    AddNotify(slider, Kt_SetValue, Kt_EveryTime, other, 2, Kt_SetValue, Kt_TriggerValue);
    DoMethod(other, Kt_SetValue, 0);
    // This is the slider's first set and therefore silent. The change to 77 is the one that
    // reaches the other slider.
    DoMethod(slider, Kt_SetValue, 1);
    DoMethod(slider, Kt_SetValue, 77);
    EXPECT_EQ(Value(other), 77);
}

TEST(SliderGeometry, KnobPlaceFollowsTheValue)
{
    // The track is the box less both frames and the knob: 108 - 4 - 4 = 100 across and 120 - 4 -
    // 16 = 100 down. Horizontally the knob starts at 12, so value 50 of 0..100 gives 62.
    // Vertically the maximum is at the top, so 25 gives 22 + 75 = 97.
    struct Case {
        bool vertical;
        int32_t minimum, maximum, value;
        int32_t trackLength, left, top;
    };
    // Box (10, 20) 108 x 120, frames 2, knob 4 x 16.
    const Case cases[] = {
        {false, 0, 100, 0, 100, 12, 22},     {false, 0, 100, 100, 100, 112, 22},
        {false, 0, 100, 50, 100, 62, 22},    {false, -50, 50, 0, 100, 62, 22},
        {false, 0, 200, 100, 100, 62, 22},   {true, 0, 100, 100, 100, 12, 22},
        {true, 0, 100, 0, 100, 12, 122},     {true, 0, 100, 25, 100, 12, 97},
        // Empty and crossed ranges keep the knob at the start.
        {false, 5, 5, 5, 100, 12, 22},       {false, 9, 1, 1, 100, 12, 22},
        // A value outside the range (set before the range) stays on the track.
        {false, 0, 100, 400, 100, 112, 22},
        // A range wider than 32 bits of product does not wrap.
        {false, INT32_MIN, INT32_MAX, INT32_MAX, 100, 112, 22},
    };
    LayoutBox box{};
    box.left = 10;
    box.top = 20;
    box.width = 108;
    box.height = 120;
    for (const Case& c : cases) {
        // The horizontal cases use a lower box, 20 high; their track depends on the width alone.
        box.height = c.vertical ? 120 : 20;
        const SliderKnob knob = SliderKnobPlace(box, 2, 2, 4, 16, c.vertical, c.minimum, c.maximum, c.value);
        EXPECT_EQ(knob.trackLength, c.trackLength);
        EXPECT_EQ(knob.left, c.left) << c.minimum << ".." << c.maximum << " = " << c.value;
        EXPECT_EQ(knob.top, c.top) << c.minimum << ".." << c.maximum << " = " << c.value;
    }
    // A box too small for the knob has no track to divide by.
    box.width = 5;
    // 5 - 4 - 4 would be -3, and the length is reported as 0 instead.
    EXPECT_EQ(SliderKnobPlace(box, 2, 2, 4, 16, false, 0, 100, 50).trackLength, 0);
}

TEST(SliderGeometry, PressesAreJudgedAgainstTheKnob)
{
    // Both edges of the knob count as the knob: 60 to 70 across, 40 to 56 down.
    SliderKnob knob{};
    knob.trackStart = 12;
    knob.left = 60;
    knob.top = 40;
    knob.width = 10;
    knob.height = 16;
    struct Case {
        bool vertical;
        int32_t x, y;
        SliderPress press;
    };
    // Only the coordinate along the track is judged, so the other one is 0 throughout. A press at
    // the track's start, 12, does nothing, while 13 already steps. In the vertical cases the sides
    // swap: above the knob increments, because larger values lie higher.
    const Case cases[] = {
        {false, 12, 0, SliderPress::Nothing},   {false, 13, 0, SliderPress::Decrement},
        {false, 59, 0, SliderPress::Decrement}, {false, 60, 0, SliderPress::Knob},
        {false, 70, 0, SliderPress::Knob},      {false, 71, 0, SliderPress::Increment},
        {true, 0, 12, SliderPress::Nothing},    {true, 0, 39, SliderPress::Increment},
        {true, 0, 40, SliderPress::Knob},       {true, 0, 56, SliderPress::Knob},
        {true, 0, 57, SliderPress::Decrement},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SliderJudgePress(knob, c.vertical, c.x, c.y), c.press) << c.vertical << " " << c.x << "," << c.y;
}

TEST(SliderGeometry, DragValues)
{
    // The drag adds delta * range / track length to the start value: 7 pixels on a range of 200
    // over 100 pixels add 14, giving 64. Vertical drags count the other way. The result is clamped
    // to the range.
    struct Case {
        int32_t start, delta;
        bool vertical;
        int32_t minimum, maximum, trackLength, expected;
    };
    // -3 * 10 / 100 is -0.3, which truncates to 0 and leaves 5. A track of zero or negative length
    // keeps the start value. In the last case the product is 2,000,000,000,000, far beyond 32
    // bits, before the division brings it back to the maximum.
    const Case cases[] = {
        {50, 10, false, 0, 100, 100, 60},  {50, -10, false, 0, 100, 100, 40},
        {50, 10, true, 0, 100, 100, 40},   {50, -10, true, 0, 100, 100, 60},
        {50, 7, false, 0, 200, 100, 64},   {5, -3, false, 0, 10, 100, 5},  // truncated toward zero
        {50, 500, false, 0, 100, 100, 100}, {50, -500, false, 0, 100, 100, 0},
        {50, 10, false, 0, 100, 0, 50},    {50, 10, false, 0, 100, -7, 50},
        {0, 1000, false, 0, 2000000000, 1000, 2000000000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SliderDragValue(c.start, c.delta, c.vertical, c.minimum, c.maximum, c.trackLength), c.expected)
            << c.start << " + " << c.delta;
}

TEST(SliderGeometry, WidestNumberAndPreferredLength)
{
    // A negative minimum is multiplied by ten to make room for its sign, and the number with the
    // larger magnitude is used. So -100 counts as -1000 and beats 100, while -5 counts as -50 and
    // loses to 100.
    EXPECT_EQ(SliderWidestNumber(0, 255), 255);
    EXPECT_EQ(SliderWidestNumber(-100, 100), -1000);
    EXPECT_EQ(SliderWidestNumber(-5, 100), 100);
    // Ten times the smallest 32-bit number needs a 64-bit result.
    EXPECT_EQ(SliderWidestNumber(INT32_MIN, 0), 10 * static_cast<int64_t>(INT32_MIN));

    struct Case {
        bool vertical;
        int32_t minimum, maximum;
        int32_t minAlong, along, maxAlong;
    };
    // Knob 20 x 16, frames 2: base 24 x 20.
    const Case cases[] = {
        {false, 0, 255, 25, 280, 1280},
        {true, 0, 100, 21, 121, 1280},
        {false, 1, 4096, 25, 1280, 1280},
        {false, INT32_MIN, INT32_MAX, 25, 1280, 1280},
        {false, 10, 0, 25, 25, 1280},
    };
    for (const Case& c : cases) {
        LayoutBox box{};
        SliderBoxSizes(box, 2, 2, 20, 16, c.vertical, c.minimum, c.maximum);
        EXPECT_EQ(c.vertical ? box.minHeight : box.minWidth, c.minAlong);
        EXPECT_EQ(c.vertical ? box.height : box.width, c.along) << c.minimum << ".." << c.maximum;
        EXPECT_EQ(c.vertical ? box.maxHeight : box.maxWidth, c.maxAlong);
        // Across the track the minimum, preferred and maximum sizes are all equal, so the slider
        // stretches only along its length.
        const int32_t across = c.vertical ? 24 : 20;
        EXPECT_EQ(c.vertical ? box.width : box.height, across);
        EXPECT_EQ(c.vertical ? box.minWidth : box.minHeight, across);
        EXPECT_EQ(c.vertical ? box.maxWidth : box.maxHeight, across);
    }
}

// Headless text measures 0 wide, so the knob is 4 x 16; a box 108 wide
// leaves a 100-pixel track for 0..100: the knob's left is 12 + value.
TEST_F(SliderTest, PressesBesideTheKnobStepTowardsThatSide)
{
    KtObject* slider = MakeSlider(0, 100);
    // Uses up the silent first set before the recorder is attached, so each step below is
    // announced.
    DoMethod(slider, Kt_SetValue, 50);
    LayOut(slider, 10, 10, 108, 20);
    NotifyRecorder heard(slider, Kt_SetValue);
    // The knob is at 62, so 40 is to its left and takes one step down, to 49. The distance from
    // the knob does not matter: 90 and 95 add one each, giving 50 and 51.
    Press(slider, 40, 15);
    Release(slider, 40, 15);
    Press(slider, 90, 15);
    Press(slider, 95, 15);
    Press(slider, 12, 15);   // at the track's start: nothing
    Press(slider, 300, 15);  // outside: nothing
    EXPECT_EQ(heard.Values(), (Values{49, 50, 51}));

    KtObject* vertical = MakeSlider(0, 100, KtSliderVertical);
    DoMethod(vertical, Kt_SetValue, 50);
    LayOut(vertical, 10, 10, 8, 124);  // track 100: knob top 12 + (100 - value)
    NotifyRecorder heardVertical(vertical, Kt_SetValue);
    // These points lie well clear of the knob on either side. Up raises the value and down lowers
    // it, the reverse of how y grows.
    Press(vertical, 12, 30);   // above: up
    Press(vertical, 12, 110);  // below: down
    EXPECT_EQ(heardVertical.Values(), (Values{51, 50}));
}

TEST_F(SliderTest, DraggingTheKnob)
{
    struct Case {
        const char* name;
        uint8_t immediate;
        std::vector<int> moves;
        Values announced;
        int32_t ends;
    };
    const Case cases[] = {
        {"immediate", 1, {70, 70, 90, 300}, {56, 76, 100}, 100},
        {"at release only", 0, {70, 90, 40}, {26}, 26},
        {"at release even unchanged", 0, {64}, {50}, 50},
        {"below the minimum", 1, {-400}, {0}, 0},
    };
    for (const Case& c : cases) {
        KtObject* slider = MakeSlider(0, 100);
        DoMethod(slider, Kt_SetImmediate, c.immediate);
        DoMethod(slider, Kt_SetValue, 50);
        LayOut(slider, 10, 10, 108, 20);
        NotifyRecorder heard(slider, Kt_SetValue);
        // The press is 2 pixels into the knob, and the drag is measured from this point and not
        // from the knob's edge. Otherwise a move to 70 would give 58.
        Press(slider, 64, 15);  // on the knob at 62..66
        for (int x : c.moves)
            Move(slider, x, 15);
        // The release position does not enter the value: 500 would otherwise push the deferred
        // case to 100 instead of leaving 26.
        Release(slider, 500, 500);  // a release anywhere ends the drag
        Move(slider, 20, 15);       // moves after it change nothing
        EXPECT_EQ(heard.Values(), c.announced) << c.name;
        EXPECT_EQ(Value(slider), c.ends) << c.name;
    }
}

TEST_F(SliderTest, SelectAndDeselectAnswerOnlyWhenTheyChangeTheState)
{
    KtObject* slider = MakeSlider(0, 10);
    // A new slider is not selected, so deselecting it changes nothing and answers 0. A real change
    // answers the slider itself.
    EXPECT_EQ(DoMethod(slider, Kt_Deselect), 0u);
    EXPECT_EQ(DoMethod(slider, Kt_Select), ToKtWord(slider));
    EXPECT_EQ(DoMethod(slider, Kt_Select), 0u);
    EXPECT_EQ(DoMethod(slider, Kt_Deselect), ToKtWord(slider));
    EXPECT_EQ(DoMethod(slider, Kt_DeselectAt, 0, 0), 0u);
    LayOut(slider, 0, 0, 100, 20);
    // The box is 100 wide, so 500 is outside and the slider stays deselected, which lets the next
    // call answer a change.
    EXPECT_EQ(DoMethod(slider, Kt_SelectAt, 500, 5), 0u);
    EXPECT_EQ(DoMethod(slider, Kt_SelectAt, 50, 5), ToKtWord(slider));
}

TEST_F(SliderTest, InputBeforeSizingIsIgnored)
{
    KtObject* slider = MakeSlider(0, 100);
    DoMethod(slider, Kt_SetValue, 50);
    NotifyRecorder heard(slider, Kt_SetValue);
    Press(slider, 5, 5);
    // Render info alone is not enough: without a layout the slider still has no box to judge a
    // press against, so the second press must be ignored too.
    DoMethod(slider, Kt_SetRenderInfo, &info_);
    Press(slider, 5, 5);
    EXPECT_TRUE(heard.Values().empty());
}

TEST_F(SliderTest, FormatsAreUsedOnlyAsOneNumber)
{
    // Formats that would read a text or write through a pointer, or are
    // longer than the knob's text, are sized and drawn without harm.
    for (const char* format : {"%s", "%n", "%s%s%s%s", "%ld %ld", "%999999ld", "R %ld and then a much longer tail text",
                               "%", "%%", ""}) {
        KtObject* slider = MakeSlider(-100, 100);
        // The format is set before the layout so that sizing the knob's text already uses it.
        // Drawing is then asked for with a value set, and the value must come through every format
        // unchanged.
        DoMethod(slider, Kt_SetFormat, format);
        LayOut(slider, 0, 0, 200, 20);
        DoMethod(slider, Kt_SetValue, 5);
        DoMethod(slider, Kt_DrawObject);
        EXPECT_EQ(Value(slider), 5) << format;
    }
}

}  // namespace
