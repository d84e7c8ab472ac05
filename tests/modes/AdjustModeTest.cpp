// Adjust: tone tables from brightness, contrast, gamma and the channel
// offsets, and the integer hue and saturation pass.
#include <gtest/gtest.h>

#include "tests/support/ModeFixture.h"

namespace {

struct ToneCase {
    int32_t offset, contrast, gamma;
    int in;
    int expected;
};

void PrintTo(const ToneCase& c, std::ostream* os)
{
    *os << "offset " << c.offset << " contrast " << c.contrast << " gamma " << c.gamma << " in " << c.in;
}

class ToneTable : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ToneTable, MapsAsTheCurveSays)
{
    const ToneCase& c = GetParam();
    uint8_t table[256];
    BuildToneTable(c.offset, c.contrast, c.gamma, table);
    EXPECT_EQ(table[c.in], c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToneTable,
    ::testing::Values(
        // Defaults are not quite the identity: contrast 127 pulls the ends in.
        ToneCase{0, 127, 100, 0, 1}, ToneCase{0, 127, 100, 128, 128}, ToneCase{0, 127, 100, 255, 254},
        ToneCase{0, 128, 100, 0, 0}, ToneCase{0, 128, 100, 255, 255},
        // Gamma 0 flattens everything to the value of f = 0.
        ToneCase{0, 127, 0, 0, 1}, ToneCase{0, 127, 0, 200, 1}, ToneCase{0, 127, 0, 255, 1},
        // Gamma 50 squares: 128 gives f = 64 before contrast.
        ToneCase{0, 128, 50, 128, 64}, ToneCase{0, 127, 50, 128, 64}, ToneCase{0, 128, 50, 255, 255},
        ToneCase{0, 128, 200, 64, 127},
        // Offsets and their clamps.
        ToneCase{100, 128, 100, 200, 255}, ToneCase{-100, 128, 100, 50, 0}, ToneCase{-100, 128, 100, 150, 50},
        // Far outside the sliders: contrast, gamma and offset are held at their ends.
        ToneCase{0, 30000, 100, 130, ((255 * 2) >> 7) + 128}, ToneCase{0, -5, 100, 255, 128},
        ToneCase{0, 128, 4000, 128, 214} /* (128/255)^0.25 x 255 */, ToneCase{9999, 128, 100, 0, 255}));

TEST(AdjustMode, HsvPassMatchesTheWorkedCases)
{
    // Hue 120 turns pure red into pure green.
    uint8_t r = 255, g = 0, b = 0;
    AdjustHsvPixel(120, 0, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    // A grey of 200 keeps 200 in one channel and 199 in the others.
    r = g = b = 200;
    AdjustHsvPixel(90, 0, r, g, b);
    EXPECT_EQ(r, 199);
    EXPECT_EQ(g, 200);
    EXPECT_EQ(b, 199);
    // Saturation -255 removes all colour; full brightness becomes white.
    r = 255, g = 10, b = 40;
    AdjustHsvPixel(0, -255, r, g, b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
    r = 200, g = 100, b = 50;
    AdjustHsvPixel(0, -255, r, g, b);
    EXPECT_EQ(r, 200);
    EXPECT_EQ(g, 199);
    EXPECT_EQ(b, 199);
    // A negative hue wraps once.
    r = 255, g = 0, b = 0;
    AdjustHsvPixel(-120, 0, r, g, b);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 0);
    EXPECT_EQ(b, 255);
}

uint8_t RunOne(ModeCore& mode, uint8_t r, uint8_t g, uint8_t b, int ch)
{
    TestPicture picture(1, 1);
    picture.Set(0, 0, r, g, b);
    TestModeHost host(&picture);
    ModeRun run(mode, host, picture, 0, 0, 0, 0);
    return run.at(ch, 0, 0);
}

TEST(AdjustMode, AppliesTheTablesAfterTheHsvPass)
{
    auto mode = NewModeCore("Adjust");
    EXPECT_EQ(RunOne(*mode, 0, 128, 255, 0), 1);
    EXPECT_EQ(RunOne(*mode, 0, 128, 255, 1), 128);
    EXPECT_EQ(RunOne(*mode, 0, 128, 255, 2), 254);
    mode->Set(2251, 120, nullptr);
    EXPECT_EQ(RunOne(*mode, 255, 0, 0, 0), 1);
    EXPECT_EQ(RunOne(*mode, 255, 0, 0, 1), 254);
    EXPECT_EQ(RunOne(*mode, 255, 0, 0, 2), 1);
}

TEST(AdjustMode, ATableSettingRebuildsTheTablesAtTheNextRender)
{
    auto mode = NewModeCore("Adjust");
    EXPECT_EQ(RunOne(*mode, 100, 100, 100, 0), 100);
    mode->Set(2141, 50, nullptr);       // brightness
    mode->Set(2061, KtWord(-20), nullptr);  // red offset
    EXPECT_EQ(RunOne(*mode, 100, 100, 100, 0), 130);
    EXPECT_EQ(RunOne(*mode, 100, 100, 100, 1), 150);
    mode->Set(2121, 0, nullptr);        // contrast 0: flat 128 + brightness
    EXPECT_EQ(RunOne(*mode, 7, 7, 7, 2), 178);
}

TEST(AdjustMode, ResetRestoresEveryDefault)
{
    auto mode = NewModeCore("Adjust");
    const uint32_t setters[] = {2251, 2271, 2141, 2121, 2161, 2061, 2081, 2101};
    const KtWord defaults[] = {0, 0, 0, 127, 100, 0, 0, 0};
    for (uint32_t id : setters)
        mode->Set(id, 33, nullptr);
    EXPECT_EQ(mode->Set(2241, 0, nullptr), SettingAnswer::Changed);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(GetWord(*mode, setters[i] + 10), defaults[i]) << setters[i];
    EXPECT_EQ(RunOne(*mode, 255, 0, 128, 0), 254);
    EXPECT_EQ(RunOne(*mode, 255, 0, 128, 1), 1);
}

}  // namespace
