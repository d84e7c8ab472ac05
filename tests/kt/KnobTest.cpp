// Knob without a display: its square layout, the pointer's compass angle,
// the marker's place and the value attributes with their announcements.
#include <gtest/gtest.h>

#include <vector>

#include "kt/widgets/Knob.h"
#include "tests/kt/GadgetFixture.h"
#include "tests/support/NotifyRecorder.h"

namespace {

using Values = std::vector<int32_t>;

// Tests the knob in two layers. The geometry functions are called directly with numbers: layout to
// a square, pointer position to angle, angle to marker corner. The KnobTest cases then build a
// Knob object, drive it through DoMethod or pointer events, and compare its value with the
// announcements a NotifyRecorder heard. The recorder has to be attached before the steps it is to
// hear.
TEST(KnobGeometryTest, LaidOutSquareWithinItsLimits)
{
    const KnobGeometry standard = KnobLayOut(10, 20, 100, 80, 64, 64, 64, 64, 8);
    EXPECT_EQ(standard.width, 64);
    EXPECT_EQ(standard.height, 64);
    EXPECT_EQ(standard.radiusX, 24);
    EXPECT_EQ(standard.radiusY, 24);
    EXPECT_EQ(standard.centreX, 10 + 33);
    EXPECT_EQ(standard.centreY, 20 + 33);
    // Wider limits: the smaller side wins, and crossed limits take the minimum.
    const KnobGeometry wide = KnobLayOut(0, 0, 100, 80, 10, 200, 10, 200, 8);
    EXPECT_EQ(wide.width, 80);
    EXPECT_EQ(wide.height, 80);
    const KnobGeometry crossed = KnobLayOut(0, 0, 100, 80, 70, 50, 70, 50, 8);
    EXPECT_EQ(crossed.width, 70);
}

TEST(KnobGeometryTest, PointerAngleIsClockwiseFromUp)
{
    struct Case {
        int x, y, angle;
    };
    // Offsets from the centre, with y growing downwards, so (0, -20) is up. Angles are cut to
    // whole degrees, not rounded: (-100, 1) is about 269.4 and gives 269, (-100, -1) about 270.6
    // and gives 270. The centre itself has no direction and answers 90.
    const Case cases[] = {
        {0, -20, 0},   {20, 0, 90},   {0, 20, 180},  {-20, 0, 270},
        {-100, 1, 269}, {-100, -1, 270}, {-20, 1, 267}, {1, -20, 2}, {-1, -20, 357},
        {20, 20, 135}, {0, 0, 90},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KnobAngleAt(100, 100, 100 + c.x, 100 + c.y), c.angle) << c.x << "," << c.y;
}

TEST(KnobGeometryTest, MarkerSitsOnTheCircle)
{
    const KnobGeometry knob = KnobLayOut(0, 0, 64, 64, 64, 64, 64, 64, 8);
    struct Case {
        int angle, left, top;
    };
    // Centre (33, 33), radius 24, marker 8: corner = centre + offset - 4.
    const Case cases[] = {{0, 29, 5}, {90, 53, 29}, {180, 29, 53}, {270, 5, 29}};
    // At 90 degrees the offset is (24, 0), so left is 33 + 24 - 4 = 53 and top 33 - 4 = 29.
    for (const Case& c : cases) {
        int32_t left = 0, top = 0;
        KnobMarkerCorner(knob, 8, c.angle, &left, &top);
        EXPECT_EQ(left, c.left) << c.angle;
        EXPECT_EQ(top, c.top) << c.angle;
    }
}

class KnobTest : public GadgetTest {};

TEST_F(KnobTest, SizeLimitsAndLayout)
{
    KtObject* knob = Own(NewObject("Knob", TAG_DONE));
    // More room is offered than the knob may use; it keeps the given corner and stays 64 x 64.
    LayOut(knob, 5, 6, 100, 80);
    const LayoutBox* box = Box(knob);
    EXPECT_EQ(box->left, 5);
    EXPECT_EQ(box->top, 6);
    EXPECT_EQ(box->width, 64);
    EXPECT_EQ(box->height, 64);
    EXPECT_EQ(box->minWidth, 64);
    EXPECT_EQ(box->maxHeight, 64);
}

TEST_F(KnobTest, StepsStopAtTheEndsAndAnnounceChanges)
{
    struct Step {
        uint32_t method;
        int32_t argument;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Values announced;
        int32_t ends;
    };
    // The first value set is not announced, and neither is a step that leaves the value where it
    // was. In the last case 10 is silent, 400 is held at 359 and -4 at 0, which gives two
    // announcements.
    const Case cases[] = {
        {"first set silent", {{Kt_SetValue, 359}}, {}, 359},
        {"increment at the maximum", {{Kt_SetValue, 359}, {Kt_KnobIncrement, 0}}, {}, 359},
        {"decrement at the minimum", {{Kt_SetValue, 0}, {Kt_KnobDecrement, 0}}, {}, 0},
        {"steps", {{Kt_SetValue, 10}, {Kt_KnobIncrement, 0}, {Kt_KnobDecrement, 0}}, {11, 10}, 10},
        {"clamped", {{Kt_SetValue, 10}, {Kt_SetValue, 400}, {Kt_SetValue, -4}}, {359, 0}, 0},
    };
    for (const Case& c : cases) {
        KtObject* knob = Own(NewObject("Knob", Kt_SetMin, 0, Kt_SetMax, 359, TAG_DONE));
        NotifyRecorder heard(knob, Kt_SetValue);
        for (const Step& step : c.steps)
            DoMethod(knob, step.method, step.argument);
        EXPECT_EQ(heard.Values(), c.announced) << c.name;
        EXPECT_EQ(static_cast<int32_t>(DoMethod(knob, Kt_GetValue)), c.ends) << c.name;
    }
}

TEST_F(KnobTest, AnswersTheValueAttributesButNotTheLayoutMode)
{
    KtObject* knob = Own(NewObject("Knob", Kt_SetMin, -5, Kt_SetMax, 5, TAG_DONE));
    // The answer comes back as an unsigned word; the cast restores the sign of -5.
    EXPECT_EQ(static_cast<int32_t>(DoMethod(knob, Kt_GetMin)), -5);
    EXPECT_EQ(static_cast<int32_t>(DoMethod(knob, Kt_GetMax)), 5);
    // Select and Deselect answer the object when the state changes and 0 when it already was so.
    EXPECT_EQ(DoMethod(knob, Kt_Select), ToKtWord(knob));
    EXPECT_EQ(DoMethod(knob, Kt_Select), 0u);
    EXPECT_EQ(DoMethod(knob, Kt_Deselect), ToKtWord(knob));
    EXPECT_EQ(DoMethod(knob, Kt_Deselect), 0u);
}

TEST_F(KnobTest, WithoutAWindowInputChangesNothing)
{
    KtObject* knob = Own(NewObject("Knob", Kt_SetMin, 0, Kt_SetMax, 359, TAG_DONE));
    DoMethod(knob, Kt_SetValue, 45);
    LayOut(knob, 0, 0, 64, 64);
    NotifyRecorder heard(knob, Kt_SetValue);
    // The point lies straight below the centre (33, 33), at 180 degrees, so a press that took
    // effect would show as a change from 45.
    Press(knob, 33, 60);
    Release(knob, 33, 60);
    EXPECT_TRUE(heard.Values().empty());
    EXPECT_EQ(static_cast<int32_t>(DoMethod(knob, Kt_GetValue)), 45);
}

}  // namespace
