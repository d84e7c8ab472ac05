/*
 * Checks the pixel inspector's calculations as plain function calls, with no widget, image or
 * library set up. Each test walks a table of inputs and expected results: a colour is split into
 * channels, hue, saturation, value and HTML text, a point is clamped into a document, a zoom
 * percentage picks a factor, and a scroll offset follows from a pixel, a factor and the room. The
 * tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/panels/PixelInfoPlugin.h"

namespace {

TEST(InspectionColour, ChannelsHueSaturationValueAndHtml)
{
    // Hue is in degrees, saturation and value run to 255, and fractions are dropped. For #ABCDEF
    // the spread is 239 - 171 = 68, so saturation is 68 * 255 / 239 = 72 and hue is 240 - 60 * 34
    // / 68 = 210.
    const struct {
        uint8_t r, g, b;
        uint32_t hue, saturation, value;
        const char* html;
    } cases[] = {
        {255, 0, 0, 0, 255, 255, "#FF0000"},
        {128, 128, 128, 0, 0, 128, "#808080"},
        {1, 0, 0, 0, 255, 1, "#010000"},
        {0, 255, 0, 120, 255, 255, "#00FF00"},
        {0, 0, 255, 240, 255, 255, "#0000FF"},
        {0, 0, 0, 0, 0, 0, "#000000"},
        {255, 0, 128, 330, 255, 255, "#FF0080"},   // below the red sector's start: 360 added
        {171, 205, 239, 210, 72, 239, "#ABCDEF"},
    };
    for (const auto& c : cases) {
        const InspectedColour seen = InspectColour(c.r, c.g, c.b);
        const std::string name = c.html;
        EXPECT_EQ(seen.red, c.r) << name;
        EXPECT_EQ(seen.green, c.g) << name;
        EXPECT_EQ(seen.blue, c.b) << name;
        EXPECT_EQ(seen.hue, c.hue) << name;
        EXPECT_EQ(seen.saturation, c.saturation) << name;
        EXPECT_EQ(seen.value, c.value) << name;
        EXPECT_STREQ(seen.html, c.html);
    }
}

TEST(InspectionColour, PointsOutsideTheDocumentAreKeptInside)
{
    const struct {
        int32_t x, y, width, height, wantX, wantY;
    } cases[] = {
        {-5, 3, 100, 100, 0, 3},
        {100, 99, 100, 100, 99, 99},
        {50, -1, 100, 40, 50, 0},
        {7, 7, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        const InspectedPoint at = ClampInspectedPoint(c.x, c.y, c.width, c.height);
        EXPECT_EQ(at.x, c.wantX) << c.x << "," << c.y;
        EXPECT_EQ(at.y, c.wantY) << c.x << "," << c.y;
    }
}

TEST(InspectionColour, TheViewMagnifiesSixTimesBelow300PercentElseNot)
{
    const struct {
        uint32_t percent, factor;
    } cases[] = {{5, 6}, {100, 6}, {299, 6}, {300, 1}, {400, 1}, {800, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(InspectionZoomFactor(c.percent), c.factor) << c.percent;
}

TEST(InspectionColour, TheScrollCentresThePixelWithinTheView)
{
    // The offset is at * factor - visible / 2, held between 0 and displayed - visible: pixel 59
    // gives 354 - 54 = 300, cut to 360 - 108 = 252.
    const struct {
        int32_t at;
        uint32_t factor;
        int32_t visible, displayed, want;
    } cases[] = {
        {30, 6, 108, 360, 126},   // 180 - 54: the pixel's corner in the middle
        {2, 6, 108, 360, 0},      // near the top-left corner: not centred
        {59, 6, 108, 360, 252},   // near the far edge: the view's end shows
        {30, 1, 108, 60, 0},      // the view is smaller than the room
        {10, 6, 107, 600, 7},     // half the room truncated
        {1000000, 6, 108, 18000, 17892},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InspectionScroll(c.at, c.factor, c.visible, c.displayed), c.want) << c.at << " x" << c.factor;
}

}  // namespace
