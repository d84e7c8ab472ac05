// The neighbour-reading modes at the four edges and corners. Every row they
// read is its own allocation of exactly the columns they asked for (see
// ModeFixture.h), so under AddressSanitizer a read outside the rectangle
// faults; and a span at an edge must give the pixels the same place gets
// when the whole row is rendered.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ModeFixture.h"

namespace {

// Renders small pictures with a bare mode core and checks that a pixel does not depend on which
// rectangle was asked for. For each mode and set of settings, a reference picture is made from
// whole rows, then nine spans at corners, edges and the middle are rendered and compared with it.
// Every row of the reference and every span uses a newly made mode, so no state can pass between
// them. The test host records which bounds the mode requested, and these are checked as well.
struct EdgeCase {
    const char* mode;
    std::vector<std::pair<uint32_t, intptr_t>> settings;
};

// Builds the test's name, in which googletest allows only letters, digits and underscores, so a
// minus sign becomes an m: RadialBlur with 2086 set to -255 is RadialBlur_2086_m255.
std::string Describe(const EdgeCase& c)
{
    std::string s = c.mode;
    for (auto& [id, v] : c.settings)
        s += "_" + std::to_string(id) + "_" + (v < 0 ? "m" + std::to_string(-v) : std::to_string(v));
    return s;
}

// Googletest finds this by argument type and prints the case readably instead of as raw bytes.
void PrintTo(const EdgeCase& c, std::ostream* os)
{
    *os << Describe(c);
}

class NeighbourModes : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(NeighbourModes, AreExactAtEdgesAndCornersAndReadOnlyWhatTheyAsk)
{
    const EdgeCase& c = GetParam();
    // In the sizes with a side of 1, opposite edges fall on the same pixel, so a neighbour is
    // missing on both sides at once.
    for (auto [w, h] : {std::pair{1, 1}, {1, 7}, {7, 1}, {9, 6}, {17, 11}}) {
        // The seed depends on the size, 9 * 31 + 6 = 285 for 9 x 6, so each size gets its own
        // noise.
        const TestPicture p = TestPicture::Noise(w, h, uint32_t(w * 31 + h));
        const TestPicture source = TestPicture::Noise(3, 2, 5);
        TestLayer layer(w, h, 200);
        ModeCall preset = LayerCall({40, 80, 120}, &layer);
        preset.source.present = true;
        preset.source.width = 3, preset.source.height = 2, preset.source.depth = 24;
        // Puts the 3 x 2 source near the middle: at (3, 2) for 9 x 6, but at (-1, -1) for 1 x 1,
        // where it begins outside the picture and the only pixel falls on source pixel (1, 1).
        preset.source.x = w / 2 - 1, preset.source.y = h / 2 - 1;

        auto fresh = [&]() {
            auto mode = NewModeCore(c.mode);
            // Negative settings are passed as a KtWord, the type Set takes.
            for (auto [id, v] : c.settings)
                mode->Set(id, KtWord(v), nullptr);
            return mode;
        };
        // The reference: every row whole, each by a mode of its own.
        TestPicture whole(w, h);
        for (int32_t y = 0; y < h; ++y) {
            auto mode = fresh();
            TestModeHost host(&p);
            host.source = &source;
            ModeRun run(*mode, host, p, 0, y, w - 1, y, preset);
            for (int ch = 0; ch < 3; ++ch)
                for (int32_t x = 0; x < w; ++x)
                    whole.at(ch, x, y) = run.at(ch, x, y);
        }
        // The bounds are inclusive. The min and max calls keep the two-pixel corner spans inside a
        // picture one pixel wide or high, where several of the nine spans become the same.
        const Bounds spans[] = {{0, 0, 0, 0},         {w - 1, 0, w - 1, 0},     {0, h - 1, 0, h - 1},
                                {w - 1, h - 1, w - 1, h - 1}, {0, 0, std::min(1, w - 1), std::min(1, h - 1)},
                                {std::max(0, w - 2), std::max(0, h - 2), w - 1, h - 1},
                                {0, 0, 0, h - 1},     {w - 1, 0, w - 1, h - 1}, {0, h / 2, w - 1, h / 2}};
        for (const Bounds& s : spans) {
            auto mode = fresh();
            TestModeHost host(&p);
            host.source = &source;
            ModeRun run(*mode, host, p, s.x1, s.y1, s.x2, s.y2, preset);
            EXPECT_EQ(run.answer, 1);
            // Whatever the mode asked the host to hold must have been given back when the run
            // ends.
            EXPECT_FALSE(host.Holding());
            // A request may not start left of the picture or be empty in x; a mode at the left
            // edge has to clamp its own reach before asking.
            for (const Bounds& asked : host.requests) {
                EXPECT_GE(asked.x1, 0);
                EXPECT_LE(asked.x1, asked.x2);
            }
            for (int ch = 0; ch < 3; ++ch)
                for (int32_t y = s.y1; y <= s.y2; ++y)
                    for (int32_t x = s.x1; x <= s.x2; ++x)
                        ASSERT_EQ(run.at(ch, x, y), whole.at(ch, x, y))
                            << w << "x" << h << " span " << s.x1 << "," << s.y1 << ".." << s.x2 << "," << s.y2
                            << " at " << x << "," << y;
        }
    }
}

// Most modes with settings appear with their defaults and again with values that reach further or
// turn another way. Test names are made from mode and settings, so two identical entries would
// clash.
INSTANTIATE_TEST_SUITE_P(
    Table, NeighbourModes,
    ::testing::Values(EdgeCase{"Blur", {}}, EdgeCase{"Blur", {{2458, 0}, {2478, 9}}},
                      EdgeCase{"FireBlur", {{2458, 2}}}, EdgeCase{"UnsharpMask", {{2081, 3}}},
                      EdgeCase{"BasRelief", {}}, EdgeCase{"BasRelief", {{2086, 6}, {2106, 120}}},
                      EdgeCase{"Emboss", {}}, EdgeCase{"Emboss", {{2086, 4}, {2106, 300}, {2126, 1}}},
                      EdgeCase{"DoubleVision", {}}, EdgeCase{"DoubleVision", {{2066, 100}, {2086, 33}}},
                      EdgeCase{"OctaVision", {}}, EdgeCase{"OctaVision", {{2066, 100}, {2106, 2}}},
                      EdgeCase{"RadialBlur", {{2146, 3}, {2166, 2}}}, EdgeCase{"RadialBlur", {{2086, -255}}},
                      EdgeCase{"FlipX", {}}, EdgeCase{"FlipY", {}}, EdgeCase{"ChannelFlip", {}},
                      EdgeCase{"Pixelize", {}}, EdgeCase{"Pixelize", {{2080, 4}, {2100, 256}}},
                      EdgeCase{"Randomize", {}}, EdgeCase{"Randomize", {{2120, -400}, {2140, 400}}},
                      EdgeCase{"Randomize", {{2080, 1000}, {2100, 1000}}}, EdgeCase{"RubThru", {}},
                      EdgeCase{"BurnThru", {}}, EdgeCase{"RubTiled", {{2061, 2}, {2081, 1}}},
                      EdgeCase{"RubTiled", {{2061, 5}, {2081, 3}, {2121, 1}}}, EdgeCase{"Tile", {}}),
    [](const ::testing::TestParamInfo<EdgeCase>& info) { return Describe(info.param); });

}  // namespace
