// Angle without a display: the knob, the number field and the angle stay
// in line, and a typed angle the knob cannot show settles at the knob's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt/core/Notify.h"
#include "kt/widgets/Angle.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Knob.h"
#include "kt/widgets/StringEdit.h"
#include "tests/kt/GadgetFixture.h"
#include "tests/support/NotifyRecorder.h"

namespace {

using Values = std::vector<int32_t>;

class AngleTest : public GadgetTest {
protected:
    void SetUp() override
    {
        GadgetTest::SetUp();
        angle_ = Own(NewObject("Angle", TAG_DONE));
        ASSERT_NE(angle_, nullptr);
        FindParts(angle_);
        ASSERT_NE(knob_, nullptr);
        ASSERT_NE(field_, nullptr);
    }
    // The knob and the field of the angle's tree.
    void FindParts(KtObject* group)
    {
        for (KtObject* m = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); m;
             m = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, m))) {
            if (GetClassID(m) == KnobClassWord)
                knob_ = m;
            else if (GetClassID(m) == StringEditClassWord)
                field_ = m;
            else if (GetClassID(m) == GroupClassWord)
                FindParts(m);
        }
    }
    void TypeIntoField(const char* text)
    {
        DoMethod(field_, Kt_Select);
        DoMethod(field_, Kt_SetCursorPos, 0);
        KtEvent event{};
        event.Class = IDCMP_VANILLAKEY;
        event.Code = 127;
        event.Qualifier = IEQUALIFIER_LSHIFT;
        DoMethod(field_, Kt_HandleIDCMP, &event);  // clears the field
        for (const char* c = text; *c; ++c) {
            event.Code = static_cast<uint8_t>(*c);
            event.Qualifier = 0;
            DoMethod(field_, Kt_HandleIDCMP, &event);
        }
        event.Code = KtKeyReturn;
        DoMethod(field_, Kt_HandleIDCMP, &event);
    }
    int32_t Angle() { return static_cast<int32_t>(DoMethod(angle_, Kt_GetAngle)); }
    int32_t KnobValue() { return static_cast<int32_t>(DoMethod(knob_, Kt_GetValue)); }
    std::string FieldText() { return KtWordPointer<const char>(DoMethod(field_, Kt_GetString)); }

    KtObject* angle_ = nullptr;
    KtObject* knob_ = nullptr;
    KtObject* field_ = nullptr;
};

TEST_F(AngleTest, SettingTheAngleMovesKnobAndField)
{
    NotifyRecorder heard(angle_, Kt_SetAngle);
    DoMethod(angle_, Kt_SetAngle, 45);
    EXPECT_EQ(Angle(), 45);
    EXPECT_EQ(KnobValue(), 45);
    EXPECT_EQ(FieldText(), "45");
    DoMethod(angle_, Kt_SetAngle, 45);  // unchanged: nothing more
    EXPECT_EQ(heard.Values(), (Values{45}));
}

TEST_F(AngleTest, KnobStepsAndTypingReachTheAngle)
{
    DoMethod(angle_, Kt_SetAngle, 10);
    NotifyRecorder heard(angle_, Kt_SetAngle);
    DoMethod(knob_, Kt_KnobIncrement);
    EXPECT_EQ(Angle(), 11);
    EXPECT_EQ(FieldText(), "11");
    TypeIntoField("200");
    EXPECT_EQ(Angle(), 200);
    EXPECT_EQ(KnobValue(), 200);
    EXPECT_EQ(heard.Values(), (Values{11, 200}));
}

TEST_F(AngleTest, TypedAngleBeyondTheKnobSettlesAtItsEnd)
{
    struct Case {
        int32_t knobAt;
        const char* typed;
        Values announced;
        int32_t ends;
    };
    const Case cases[] = {
        {100, "400", {400, 359}, 359},
        // The knob is at its end already and does not change: the angle
        // still takes the knob's value instead of keeping 400.
        {359, "400", {400, 359}, 359},
        {100, "-20", {-20, 0}, 0},
        // Beyond 16 bits the angle keeps the low half first.
        {100, "70000", {4464, 359}, 359},
    };
    for (const Case& c : cases) {
        DoMethod(angle_, Kt_SetAngle, c.knobAt);
        NotifyRecorder heard(angle_, Kt_SetAngle);
        TypeIntoField(c.typed);
        EXPECT_EQ(heard.Values(), c.announced) << c.typed << " with the knob at " << c.knobAt;
        EXPECT_EQ(Angle(), c.ends) << c.typed;
        EXPECT_EQ(KnobValue(), c.ends) << c.typed;
        EXPECT_EQ(FieldText(), std::to_string(c.ends)) << c.typed;
    }
}

}  // namespace
