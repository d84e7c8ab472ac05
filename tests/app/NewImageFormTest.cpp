// The New Image form without a window: its sizes, sliders and fields follow
// each other, the presets set both sizes, and the memory estimate and the
// answers for type and background are the ones a new document is made from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/NewImage.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/ValueAttributes.h"

namespace {

class NewImageForm : public testing::Test {
protected:
    void SetUp() override
    {
        OpenKtLibrary();
        ASSERT_EQ(InitNewImageReqClass(), 1u);
        form_ = NewObject("NewImageReq", TAG_DONE);
        ASSERT_NE(form_, nullptr);
        ASSERT_TRUE(GetNewImageFormParts(form_, &parts_));
    }
    void TearDown() override
    {
        DisposeObject(form_);
        FreeNewImageReqClass();
        CloseKtLibrary();
    }
    int Value(KtObject* slider) { return int(intptr_t(DoMethod(slider, Kt_GetValue))); }
    int Number(KtObject* field) { return int(intptr_t(DoMethod(field, Kt_GetNumber))); }
    std::string Memory() { return parts_.memoryLabel; }
    // What a person's click on a preset announces.
    void Press(const char* size)
    {
        for (KtObject* preset : parts_.presets) {
            KtObject* label = preset ? KtWordObject(DoMethod(preset, Kt_GetFirstGroupObject)) : nullptr;
            const char* text = label ? KtWordPointer<const char>(DoMethod(label, Kt_GetLabel)) : nullptr;
            if (text && std::strcmp(text, size) == 0) {
                FireNotify(preset, Kt_Pressed, 1);
                return;
            }
        }
        ADD_FAILURE() << "no preset " << size;
    }

    KtObject* form_ = nullptr;
    NewImageFormParts parts_{};
};

TEST_F(NewImageForm, SizesReachTheFieldsAndTheSlidersFollow)
{
    DoMethod(form_, Kt_SetNewWidth, 800);
    DoMethod(form_, Kt_SetNewHeight, 600);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewWidth), 800u);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewHeight), 600u);
    EXPECT_EQ(Value(parts_.widthSlider), 800);
    EXPECT_EQ(Value(parts_.heightSlider), 600);
    // A slider moved by hand sets its field.
    DoMethod(parts_.heightSlider, Kt_SetValue, 300);
    EXPECT_EQ(Number(parts_.heightField), 300);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewDepth), 24u);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewLayerDepth), 8u);
}

TEST_F(NewImageForm, APresetSetsBothSizesAndTheEstimateFollowsTheType)
{
    Press("1600x1280");
    EXPECT_EQ(DoMethod(form_, Kt_GetNewWidth), 1600u);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewHeight), 1280u);
    EXPECT_EQ(Value(parts_.widthSlider), 1600);
    EXPECT_EQ(Value(parts_.heightSlider), 1280);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewType), 1u);
    EXPECT_EQ(Memory().substr(Memory().find(':')), ": 14000KB");

    DoMethod(form_, Kt_SetNewType, 2);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewType), 2u);
    EXPECT_EQ(Memory().substr(Memory().find(':')), ": 20000KB");
    DoMethod(form_, Kt_SetNewType, 1);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewType), 1u);

    Press("368x482");   // NTSC, last column
    EXPECT_EQ(DoMethod(form_, Kt_GetNewWidth), 368u);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewHeight), 482u);
}

TEST_F(NewImageForm, AWidthPastTheSliderIsCutBackOnlyWhenTheSliderMoves)
{
    DoMethod(form_, Kt_SetNewWidth, 640);
    DoMethod(parts_.widthField, Kt_SetNumber, 5000);
    EXPECT_EQ(Value(parts_.widthSlider), 4096);
    EXPECT_EQ(Number(parts_.widthField), 4096);

    // The slider already stands at its end: nothing changes it, so nothing
    // sets the field back.
    DoMethod(parts_.widthField, Kt_SetNumber, 5000);
    EXPECT_EQ(Value(parts_.widthSlider), 4096);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewWidth), 5000u);
    DoMethod(form_, Kt_SetNewHeight, 100);
    EXPECT_EQ(Memory().substr(Memory().find(':')), ": " + std::to_string((5000u * 100u * 7u) >> 10) + "KB");
}

TEST_F(NewImageForm, TheBackgroundChoiceGivesNothingWhiteOrTheGlobalColour)
{
    DoMethod(parts_.backgroundChooser, Kt_SetPage, 0);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewBackground), 0u);
    DoMethod(parts_.backgroundChooser, Kt_SetPage, 1);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewBackground), 0xffffffu);
    // Without an application record there is no global colour to give.
    DoMethod(parts_.backgroundChooser, Kt_SetPage, 2);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewBackground), 0u);
}

TEST_F(NewImageForm, MethodsOfTheFullerFormAnswerNothing)
{
    for (uint32_t id : {0x280046u, 0x28006eu, 0x280078u, 0x280082u, 0x28008cu})
        EXPECT_EQ(DoMethod(form_, id, 7), 0u) << std::hex << id;
    DoMethod(form_, Kt_SetNewDepth, 8);
    EXPECT_EQ(DoMethod(form_, Kt_GetNewDepth), 24u);
}

}  // namespace
