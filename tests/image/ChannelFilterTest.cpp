/*
 * Runs small pixel rows through FilterChannelRows, which mixes a result with the picture under it
 * according to a set of levels and changes the result in place. Each test starts from neutral
 * levels and moves at most one of them, so a difference can be traced to that level. The call's
 * return value is checked as well, and the tone table, which has to be filled beforehand, is also
 * tested by itself.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "image/ChannelFilter.h"

namespace {

// Starts with every level neutral, so a test sets only the one it is about.
struct Levels {
    uint16_t v[ChannelLevelCount];
    Levels() { std::fill(std::begin(v), std::end(v), LevelNeutral); }
};

} // namespace

TEST(ChannelFilter, NeutralLevelsPassEveryResult)
{
    // The fixed seed gives the same bytes on every run.
    std::mt19937 rng(3);
    std::vector<uint8_t> res(64), base(64);
    for (auto& b : res) b = uint8_t(rng());
    for (auto& b : base) b = uint8_t(rng());
    std::vector<uint8_t> r = res, g = res, b = res;
    Levels levels;
    EXPECT_TRUE(ChannelLevelsNeutral(levels.v));
    EXPECT_EQ(FilterChannelRows(r.data(), g.data(), b.data(), base.data(), base.data(), base.data(),
                                64, levels.v, nullptr), 1);
    EXPECT_EQ(r, res);
    EXPECT_EQ(b, res);
}

TEST(ChannelFilter, RedStrength)
{
    struct Case { uint16_t strength; uint8_t base, result, expected; };
    // A strength of 128 moves 128 of the 255 steps in either direction: 0 rises to 128, 255 falls
    // to 127. Strength 0 gives the picture, 255 the result.
    const Case cases[] = {{0, 40, 200, 40}, {128, 255, 0, 127}, {255, 0, 255, 255}, {128, 0, 255, 128}};
    for (const Case& c : cases) {
        Levels levels;
        levels.v[LevelRed] = c.strength;
        uint8_t r = c.result, g = c.result, b = c.result;
        FilterChannelRows(&r, &g, &b, &c.base, &c.base, &c.base, 1, levels.v, nullptr);
        EXPECT_EQ(r, c.expected) << c.strength;
        EXPECT_EQ(g, c.result);
    }
}

TEST(ChannelFilter, ToneTableEntries)
{
    uint8_t table[ToneTableSize];
    FillToneTable(table, 0, 0, 0);
    EXPECT_EQ(table[0], 0);
    EXPECT_EQ(table[127], 64);
    EXPECT_EQ(table[255], 64);
    EXPECT_EQ(table[510], 64);
    EXPECT_EQ(table[382], 0);
    EXPECT_EQ(table[765], 1);
    FillToneTable(table, 256, 0, 256);
    EXPECT_EQ(table[0], 255);
    EXPECT_EQ(table[765], 255);
    EXPECT_EQ(table[382], 127);
}

TEST(ChannelFilter, ToneStepNeedsItsTable)
{
    Levels levels;
    levels.v[LevelShadows] = 0;
    uint8_t res = 200, base = 0;
    uint8_t r = res, g = res, b = res;
    // A shadow level off neutral cannot be applied without a table, and the call reports that with
    // 0.
    EXPECT_EQ(FilterChannelRows(&r, &g, &b, &base, &base, &base, 1, levels.v, nullptr), 0);
    uint8_t table[ToneTableSize];
    FillToneTable(table, 256, 256, 0);
    // The darkest picture gets entry 0 = shadow limit 0: the result is held back.
    EXPECT_EQ(FilterChannelRows(&r, &g, &b, &base, &base, &base, 1, levels.v, table), 2);
    EXPECT_EQ(r, 0);
}

TEST(ChannelFilter, HueLevelAloneRoundTripsColours)
{
    Levels levels;
    levels.v[LevelHue] = 0;
    std::mt19937 rng(5);
    int worst = 0;
    for (int i = 0; i < 4000; i++) {
        uint8_t r = uint8_t(rng()), g = uint8_t(rng()), b = uint8_t(rng());
        uint8_t fr = r, fg = g, fb = b;
        uint8_t base = uint8_t(rng());
        FilterChannelRows(&fr, &fg, &fb, &base, &base, &base, 1, levels.v, nullptr);
        worst = std::max({worst, std::abs(fr - r), std::abs(fg - g), std::abs(fb - b)});
    }
    // Hue is kept in whole degrees and the sector fraction in 1/256: a few steps.
    EXPECT_LE(worst, 6);
    // Grey keeps hue 0: sector 0, so red carries the value and green and blue
    // the rounded-down (255 x V x 257 + 1) >> 16.
    uint8_t r = 90, g = 90, b = 90, base = 0;
    // For 90 the formula gives (255 x 90 x 257 + 1) >> 16 = 5898151 >> 16 = 89, one below the red
    // value.
    FilterChannelRows(&r, &g, &b, &base, &base, &base, 1, levels.v, nullptr);
    EXPECT_EQ(r, 90);
    EXPECT_EQ(g, 89);
    EXPECT_EQ(b, 89);
}
