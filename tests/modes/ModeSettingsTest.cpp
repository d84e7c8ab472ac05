// Settings by ID: every getter is its setter plus 10, answers the default on
// a new mode, and the setter answers what its mode's convention says.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/ModeFixture.h"

namespace {

// Checks the modes' settings on bare cores, without layers or documents. The table test reads a
// default, stores a value and reads it again, also checking what the setter itself answers. The
// tests after it cover names and IDs that must be refused, panel names and flags, and two settings
// that behave differently from the table's.
struct SettingCase {
    const char* mode;
    uint32_t setter;
    intptr_t initial;         // what the getter answers on a new mode
    intptr_t value;           // stored through the setter
    intptr_t setterAnswer;
    intptr_t stored;          // what the getter answers afterwards
};

void PrintTo(const SettingCase& c, std::ostream* os)
{
    *os << c.mode << " " << c.setter << " = " << c.value;
}

class Settings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Settings, RoundTripThroughTheirIds)
{
    const SettingCase& c = GetParam();
    auto mode = NewModeCore(c.mode);
    ASSERT_TRUE(mode);
    // Read before anything is stored, so this is the default of a new mode.
    EXPECT_EQ(GetWord(*mode, c.setter + 10), KtWord(c.initial));
    // Preset to a value no case expects, so a setter that leaves the answer alone fails even where
    // the expected answer is 0.
    KtWord answer = 0xDEAD;
    EXPECT_EQ(mode->Set(c.setter, KtWord(c.value), &answer), SettingAnswer::Changed);
    EXPECT_EQ(answer, KtWord(c.setterAnswer));
    EXPECT_EQ(GetWord(*mode, c.setter + 10), KtWord(c.stored));
}

// Setters follow two conventions: some answer 0, others the stored value. UnsharpMask has both, 60
// for 2061 but 0 for 2458, an ID it shares with Blur under a different default, 1 instead of 3.
// Narrow settings wrap: 70000 - 65536 = 4464 in Solarize, and -1 becomes 65535 in Threshold.
INSTANTIATE_TEST_SUITE_P(
    Table, Settings,
    ::testing::Values(
        SettingCase{"Solarize", 2062, 127, -5, 0, -5},
        SettingCase{"Solarize", 2062, 127, 70000, 0, 4464},   // low 16 bits
        SettingCase{"Threshold", 2059, 127, 256, 256, 256},
        SettingCase{"Threshold", 2059, 127, -1, 65535, 65535},   // unsigned 16-bit
        SettingCase{"Threshold", 2079, 0, 12, 12, 12}, SettingCase{"Threshold", 2099, 255, 7, 7, 7},
        SettingCase{"Posterize", 2061, 5, 3, 0, 3}, SettingCase{"ColourToGrey", 2078, 9, 4, 0, 4},
        SettingCase{"Adjust", 2251, 0, -300, -300, -300}, SettingCase{"Adjust", 2271, 0, 80, 80, 80},
        SettingCase{"Adjust", 2141, 0, -9, -9, -9}, SettingCase{"Adjust", 2121, 127, 128, 128, 128},
        SettingCase{"Adjust", 2161, 100, 50, 50, 50}, SettingCase{"Adjust", 2061, 0, 1, 1, 1},
        SettingCase{"Adjust", 2081, 0, 2, 2, 2}, SettingCase{"Adjust", 2101, 0, -3, -3, -3},
        SettingCase{"Blur", 2458, 3, 5, 0, 5}, SettingCase{"Blur", 2478, 3, 0, 0, 0},
        SettingCase{"Blur", 2498, 100, 50, 0, 50}, SettingCase{"FireBlur", 2458, 3, 9, 0, 9},
        SettingCase{"FireBlur", 2478, 3, 1, 0, 1}, SettingCase{"UnsharpMask", 2061, 50, 60, 60, 60},
        SettingCase{"UnsharpMask", 2081, 1, 4, 4, 4}, SettingCase{"UnsharpMask", 2101, 0, 30, 30, 30},
        SettingCase{"UnsharpMask", 2458, 1, 6, 0, 6},
        SettingCase{"BasRelief", 2066, 100, -50, 0, -50}, SettingCase{"BasRelief", 2086, 2, 3, 0, 3},
        SettingCase{"BasRelief", 2106, 45, 300, 0, 300}, SettingCase{"Emboss", 2066, 100, 200, 0, 200},
        SettingCase{"Emboss", 2086, 1, 2, 0, 2}, SettingCase{"Emboss", 2106, 135, 0, 0, 0},
        SettingCase{"Emboss", 2126, 0, 1, 0, 1}, SettingCase{"DoubleVision", 2066, 40, 10, 10, 10},
        SettingCase{"DoubleVision", 2086, 90, 180, 180, 180}, SettingCase{"DoubleVision", 2106, 1, 2, 2, 2},
        SettingCase{"OctaVision", 2066, 40, 99, 99, 99}, SettingCase{"OctaVision", 2086, 45, 0, 0, 0},
        SettingCase{"OctaVision", 2106, 1, 0, 0, 0}, SettingCase{"RadialBlur", 2086, 30, -30, -30, -30},
        SettingCase{"RadialBlur", 2126, 7, 100, 100, 100}, SettingCase{"RadialBlur", 2146, 0, 17, 17, 17},
        SettingCase{"RadialBlur", 2166, 0, -4, -4, -4}, SettingCase{"Pixelize", 2080, 6, 3, 3, 3},
        SettingCase{"Pixelize", 2100, 6, 9, 9, 9}, SettingCase{"Randomize", 2080, 12, 5, 5, 5},
        SettingCase{"Randomize", 2100, 12, 1000, 1000, 1000}, SettingCase{"Randomize", 2120, 0, -400, -400, -400},
        SettingCase{"Randomize", 2140, 0, 30, 30, 30}, SettingCase{"RubTiled", 2061, 0, 5, 5, 5},
        SettingCase{"RubTiled", 2081, 0, 2, 2, 2}, SettingCase{"RubTiled", 2121, 0, 1, 1, 1},
        SettingCase{"Tile", 2061, 0, 3, 3, 3}),
    [](const ::testing::TestParamInfo<SettingCase>& info) {
        // The index keeps names apart when a setter occurs twice, as in Solarize2062_0 and
        // Solarize2062_1.
        return std::string(info.param.mode) + std::to_string(info.param.setter) + "_" + std::to_string(info.index);
    });

TEST(Settings, EveryNameMakesItsModeAndUnknownIdsAreNotTaken)
{
    size_t count = 0;
    // ModeCoreName answers null after the last name, which ends the loop.
    for (size_t i = 0; ModeCoreName(i); ++i, ++count) {
        auto mode = NewModeCore(ModeCoreName(i));
        ASSERT_TRUE(mode) << ModeCoreName(i);
        EXPECT_STREQ(mode->Name(), ModeCoreName(i));
        EXPECT_EQ(mode->Set(2058, 1, nullptr), SettingAnswer::Unknown);
        EXPECT_EQ(mode->Set(0x0012000a, 1, nullptr), SettingAnswer::Unknown);
        KtWord result = 0;
        // 2509 is a getter ID no mode may answer; Get reports that by returning false.
        EXPECT_FALSE(mode->Get(2509, &result));
    }
    EXPECT_EQ(count, 26u);   // every mode but the one the compositor draws itself
    // Paint, an unknown name and a null name all give an empty pointer, so callers have to test
    // the result.
    EXPECT_FALSE(NewModeCore("Paint"));
    EXPECT_FALSE(NewModeCore("NoSuch"));
    EXPECT_FALSE(NewModeCore(nullptr));
    // IDs belong to a mode: 2062 is taken by Solarize and 2061 by Posterize, but not by these two.
    EXPECT_EQ(NewModeCore("Negative")->Set(2062, 1, nullptr), SettingAnswer::Unknown);
    EXPECT_EQ(NewModeCore("Blur")->Set(2061, 1, nullptr), SettingAnswer::Unknown);
}

TEST(Settings, PanelsAndSourceFlags)
{
    EXPECT_STREQ(NewModeCore("FireBlur")->PanelOf(), "Blur");
    EXPECT_STREQ(NewModeCore("Tile")->PanelOf(), "RubTiled");
    EXPECT_STREQ(NewModeCore("UnsharpMask")->PanelOf(), "UnsharpMask");
    // These four carry flag 1; of the modes below, which work on the picture alone, each answers
    // 0.
    for (const char* name : {"RubThru", "BurnThru", "RubTiled", "Tile"})
        EXPECT_EQ(NewModeCore(name)->Flags(), 1u) << name;
    for (const char* name : {"Blur", "Negative", "Adjust"})
        EXPECT_EQ(NewModeCore(name)->Flags(), 0u) << name;
}

TEST(Settings, TheOwnPictureSwitchStoresWithoutARender)
{
    auto mode = NewModeCore("RubTiled");
    // Starts as 1 so that the 0 expected below must have been written by Set.
    KtWord answer = 1;
    // Quiet differs from the Changed that the table's setters answer: the value is taken, but no
    // new render is called for.
    EXPECT_EQ(mode->Set(2111, 1, &answer), SettingAnswer::Quiet);
    EXPECT_EQ(answer, 0u);
}

TEST(Settings, ChannelFlipGettersAnswerTheChannelWord)
{
    auto mode = NewModeCore("ChannelFlip");
    // The getters come in pairs, one pair to a channel, and both of a pair answer the same word.
    // That word holds both mirror bits, so 3 means both are on.
    const uint32_t getters[] = {2088, 2108, 2128, 2148, 2168, 2188};
    const KtWord words[] = {1, 1, 2, 2, 3, 3};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(GetWord(*mode, getters[i]), words[i]) << getters[i];
}

}  // namespace
