// Per-pixel colour modes: each case runs one mode over a short row of known
// pixels and compares every output byte with what its formula gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ModeFixture.h"

namespace {

// Table-driven tests push short rows of pixels through colour modes that are created by name. A
// ColourCase holds the mode, its settings, the layer colour and the pixels; the parameterised test
// creates a new mode, applies the settings in order, lets RunRow draw a one-row picture and
// compares the result exactly. Px carries pixels in and out and supplies the comparison and
// printing that the assertions use. The later tests keep one mode object across runs, or build the
// call themselves for Fire, which needs layer coverage that RunRow does not pass.
struct Px {
    uint8_t r, g, b;
    bool operator==(const Px&) const = default;
};

// The casts to int matter: a uint8_t would be streamed as a character, so a failed comparison
// would show unreadable bytes instead of channel values.
std::ostream& operator<<(std::ostream& os, const Px& p)
{
    return os << '(' << int(p.r) << ',' << int(p.g) << ',' << int(p.b) << ')';
}

struct ColourCase {
    const char* mode;
    std::vector<std::pair<uint32_t, KtWord>> settings;
    Colour colour;
    std::vector<Px> in;
    std::vector<Px> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ColourCase. Setting values go through a signed type so that negative ones read as such.
void PrintTo(const ColourCase& c, std::ostream* os)
{
    *os << c.mode;
    for (auto [id, v] : c.settings)
        *os << " " << id << "=" << intptr_t(v);
}

// Both ends of the span are inclusive, and a negative x2 stands for the last pixel. The result
// holds the span alone, so its element 0 is picture column x1.
std::vector<Px> RunRow(ModeCore& mode, const std::vector<Px>& in, Colour colour, int32_t x1 = 0,
                       int32_t x2 = -1)
{
    const int32_t w = int32_t(in.size());
    if (x2 < 0)
        x2 = w - 1;
    TestPicture picture(w, 1);
    for (int32_t x = 0; x < w; ++x)
        picture.Set(x, 0, in[size_t(x)].r, in[size_t(x)].g, in[size_t(x)].b);
    TestModeHost host(&picture);
    ModeRun run(mode, host, picture, x1, 0, x2, 0, LayerCall(colour));
    // This has to be an EXPECT, because the ASSERT macros return without a value and do not
    // compile in a function that returns a vector.
    EXPECT_EQ(run.answer, 1);
    std::vector<Px> out;
    for (int32_t x = x1; x <= x2; ++x)
        out.push_back({run.at(0, x, 0), run.at(1, x, 0), run.at(2, x, 0)});
    return out;
}

class ColourModes : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourModes, WriteWhatTheFormulaGives)
{
    const ColourCase& c = GetParam();
    auto mode = NewModeCore(c.mode);
    // A null mode must stop the test here, since the next lines dereference it.
    ASSERT_TRUE(mode);
    for (auto [id, value] : c.settings)
        ASSERT_NE(mode->Set(id, value, nullptr), SettingAnswer::Unknown) << id;
    EXPECT_EQ(RunRow(*mode, c.in, c.colour), c.expected);
}

const Px Black{0, 0, 0}, White{255, 255, 255};
Px Grey(uint8_t v) { return {v, v, v}; }

// Some rows pin down a boundary. Threshold turns {126, 127, 127}, sum 380, black and {126, 127,
// 128}, sum 381 = 3 x 127, white. Solarize keeps 126 but inverts from 127 on, giving 255 - 127 =
// 128. For ColourToGrey, setting 2 averages three channels, (10 + 20 + 31) / 3 = 20, and setting 6
// averages green and blue, (20 + 31) / 2 = 25, both rounded down. DifferenceRGB takes the distance
// from the layer colour, so 10 against 255 gives 245.
INSTANTIATE_TEST_SUITE_P(
    Table, ColourModes,
    ::testing::Values(
        ColourCase{"Negative", {}, {}, {Black, {200, 1, 128}}, {White, {55, 254, 127}}},
        ColourCase{"DifferenceRGB", {}, {255, 0, 128}, {Black, {10, 200, 200}}, {{255, 0, 128}, {245, 200, 72}}},
        ColourCase{"Solarize", {}, {}, {Grey(126), Grey(127), Grey(200)}, {Grey(126), Grey(128), Grey(55)}},
        ColourCase{"Solarize", {{2062, KtWord(-5)}}, {}, {Grey(0), Grey(255)}, {Grey(255), Grey(0)}},
        ColourCase{"Solarize", {{2062, 256}}, {}, {Grey(0), Grey(255)}, {Grey(0), Grey(255)}},
        ColourCase{"Threshold", {}, {}, {Grey(42), Grey(127), {126, 127, 127}, {126, 127, 128}}, {Black, White, Black, White}},
        ColourCase{"Threshold", {{2059, 256}, {2079, 10}, {2099, 20}}, {}, {Black, White}, {Grey(10), Grey(10)}},
        ColourCase{"Threshold", {{2059, 0}, {2079, 10}, {2099, 20}}, {}, {Black, White}, {Grey(20), Grey(20)}},
        ColourCase{"Posterize", {}, {}, {Grey(31), Grey(32), Grey(64), Grey(128), Grey(192)},
                   {Black, Grey(63), Grey(127), Grey(191), Grey(255)}},
        ColourCase{"Posterize", {{2061, 7}}, {}, {Grey(127), Grey(128), Grey(1)}, {Black, White, Black}},
        ColourCase{"Posterize", {{2061, 1}}, {}, {Grey(1), Grey(2), Grey(4)}, {Black, Grey(3), Grey(7)}},
        // Outside the slider's 1..7 the nearest end applies.
        ColourCase{"Posterize", {{2061, 0}}, {}, {Grey(1), Grey(2)}, {Black, Grey(3)}},
        ColourCase{"Posterize", {{2061, 30}}, {}, {Grey(127), Grey(128)}, {Black, White}},
        ColourCase{"ColourToGrey", {}, {}, {White, {10, 20, 30}}, {White, Grey(18)}},
        ColourCase{"ColourToGrey", {{2078, 0}}, {}, {{10, 20, 30}}, {Grey(10)}},
        ColourCase{"ColourToGrey", {{2078, 1}}, {}, {{10, 20, 30}}, {Grey(30)}},
        ColourCase{"ColourToGrey", {{2078, 2}}, {}, {{1, 1, 0}, {10, 20, 31}}, {Black, Grey(20)}},
        ColourCase{"ColourToGrey", {{2078, 3}}, {}, {{10, 20, 31}}, {Grey(10)}},
        ColourCase{"ColourToGrey", {{2078, 4}}, {}, {{10, 20, 31}}, {Grey(20)}},
        ColourCase{"ColourToGrey", {{2078, 5}}, {}, {{10, 20, 31}}, {Grey(31)}},
        ColourCase{"ColourToGrey", {{2078, 6}}, {}, {{10, 20, 31}}, {Grey(25)}},
        ColourCase{"ColourToGrey", {{2078, 7}}, {}, {{10, 20, 31}}, {Grey(20)}},
        ColourCase{"ColourToGrey", {{2078, 8}}, {}, {{10, 20, 31}}, {Grey(15)}},
        ColourCase{"ColourToGrey", {{2078, 10}}, {}, {{100, 100, 100}, {255, 0, 0}}, {Grey(100), Grey(76)}},
        // An unknown formula leaves the picture as it was.
        ColourCase{"ColourToGrey", {{2078, 11}}, {}, {{10, 20, 31}}, {{10, 20, 31}}},
        ColourCase{"ColourToGrey", {{2078, KtWord(-1)}}, {}, {{10, 20, 31}}, {{10, 20, 31}}},
        // Black layer colour: the dark half maps to 0, the bright half to 0..253.
        ColourCase{"Colourize", {}, {0, 0, 0}, {Grey(127), Grey(128), White}, {Black, Black, Grey(253)}},
        ColourCase{"Colourize", {}, {200, 100, 50}, {Grey(127), Black}, {{200, 100, 50}, Black}}),
    [](const ::testing::TestParamInfo<ColourCase>& info) {
        // The index keeps the names unique, as several cases share a mode name.
        return std::string(info.param.mode) + std::to_string(info.index);
    });

// The second run starts at column 0 whatever the first start was, so the same pixels are also
// inverted at other columns. The longest span, start 3 with length 9, ends at pixel 11, the last
// of the twelve.
TEST(NegativeMode, TwiceGivesThePictureBackForEverySpanLength)
{
    auto mode = NewModeCore("Negative");
    std::vector<Px> in;
    for (int i = 0; i < 12; ++i)
        in.push_back({uint8_t(i * 21), uint8_t(255 - i * 7), uint8_t(i * i)});
    for (int32_t start : {0, 1, 3})
        for (int32_t length = 1; length <= 9; ++length) {
            const std::vector<Px> once = RunRow(*mode, in, {}, start, start + length - 1);
            const std::vector<Px> twice = RunRow(*mode, once, {});
            EXPECT_EQ(twice, std::vector<Px>(in.begin() + start, in.begin() + start + length))
                << start << "+" << length;
        }
}

// One mode object serves all three runs, so ramps left over from the first colour would show up in
// the second result. For white, 165 x 127 / 128 is cut to 163 and 90 + 163 = 253; the other two
// channels also come to 253.
TEST(ColourizeMode, RebuildsItsRampsWhenTheLayerColourChanges)
{
    auto mode = NewModeCore("Colourize");
    EXPECT_EQ(RunRow(*mode, {Grey(127)}, {10, 20, 30}), (std::vector<Px>{Px{10, 20, 30}}));
    EXPECT_EQ(RunRow(*mode, {Grey(127)}, {90, 80, 70}), (std::vector<Px>{Px{90, 80, 70}}));
    // Luminance 255 goes most of the way from the colour to white.
    EXPECT_EQ(RunRow(*mode, {White}, {90, 80, 70}),
              (std::vector<Px>{Px{uint8_t(90 + 165 * 127 / 128), uint8_t(80 + 175 * 127 / 128),
                                  uint8_t(70 + 185 * 127 / 128)}}));
}

// Fire reads the layer's own coverage: glow 252 at 255, 16 at 128, 0 below 64.
TEST(FireMode, GlowsByTheLayersCoverage)
{
    const uint8_t cover[] = {255, 128, 64, 63, 0};
    // The picture is filled with 77, yet uncovered pixels must come out as the layer colour: the
    // picture's own value plays no part in the expected results.
    TestPicture picture(5, 1, 77);
    TestLayer layer(5, 1);
    for (int32_t x = 0; x < 5; ++x)
        layer.at(x, 0) = cover[x];
    auto mode = NewModeCore("Fire");
    TestModeHost host(&picture);
    ModeRun run(*mode, host, picture, 0, 0, 4, 0, LayerCall({2, 100, 250}, &layer));
    // Expected is layer colour plus glow, held at 255. Coverage 128 gives 2 + 16 = 18 and 100 + 16
    // = 116, while 250 + 16 is cut to 255. Coverage 64 still adds 1, and 63 adds nothing.
    const uint8_t expectR[] = {254, 18, 3, 2, 2}, expectG[] = {255, 116, 101, 100, 100},
                  expectB[] = {255, 255, 251, 250, 250};
    for (int32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(run.at(0, x, 0), expectR[x]) << x;
        EXPECT_EQ(run.at(1, x, 0), expectG[x]) << x;
        EXPECT_EQ(run.at(2, x, 0), expectB[x]) << x;
    }
}

TEST(FireMode, TakesEachChannelFromItsOwnPlaneOnA24BitLayer)
{
    TestPicture picture(2, 1);
    TestLayer red(2, 1, 255), green(2, 1, 128), blue(2, 1, 0);
    // The call is made without a layer, so the size, depth and three plane pointers are filled in
    // by hand. The pointers refer to the rows of the local layers, which must stay alive until the
    // run is done.
    ModeCall preset = LayerCall({0, 0, 0});
    preset.layerWidth = 2, preset.layerHeight = 1;
    preset.coverageDepth = 24;
    preset.coverage[0] = red.rows.data();
    preset.coverage[1] = green.rows.data();
    preset.coverage[2] = blue.rows.data();
    auto mode = NewModeCore("Fire");
    TestModeHost host(&picture);
    ModeRun run(*mode, host, picture, 0, 0, 1, 0, preset);
    EXPECT_EQ(run.at(0, 1, 0), 252);
    EXPECT_EQ(run.at(1, 1, 0), 16);
    EXPECT_EQ(run.at(2, 1, 0), 0);
}

// The layer is 2 x 1 and sits at column 2 of row 0, so it covers columns 2 and 3 there and nothing
// in row 1. Covered pixels reach 10 + 252, held at 255; the rest show the plain layer colour.
TEST(FireMode, ColumnsOutsideTheLayerCountAsUncovered)
{
    TestPicture picture(6, 2);
    TestLayer layer(2, 1, 255);
    auto mode = NewModeCore("Fire");
    TestModeHost host(&picture);
    ModeRun run(*mode, host, picture, 0, 0, 5, 1, LayerCall({10, 10, 10}, &layer, 2, 0));
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(run.at(0, x, y), (y == 0 && (x == 2 || x == 3)) ? 255 : 10) << x << "," << y;
}

}  // namespace
