/*
 * Checks with tables of cases that InspectColour turns a pixel's bytes into hue, saturation, value
 * and an HTML string, and that ClampInspectedPoint moves a point outside a document to its nearest
 * pixel.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/panels/InspectionPlugin.h"

namespace {

TEST(InspectionColour, ChannelsHueSaturationValueAndHtml)
{
    // Hue is in degrees, saturation and value in 0..255, with fractions dropped. For 171, 205, 239
    // the spread is 68: saturation 68 * 255 / 239 = 72.5 gives 72, and hue is 240 - 60 * 34 / 68 =
    // 210. Greys have no spread, so both are 0.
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
    // Each axis is clamped by itself to 0..size - 1, so x = 100 in a width of 100 becomes 99.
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

}  // namespace
