#include <gtest/gtest.h>

#include "app/panels/MediaPlugin.h"

namespace {

// The panel shows the transparency of the layer's 0..256 opacity (256
// opaque); a percentage set from the slider, stored as the layer stores
// it, reads back as itself.
TEST(MediaPanel, TransparencyFollowsTheLayersOpacity)
{
    const struct {
        uint32_t opacity, percent;
    } cases[] = {{256, 0}, {128, 50}, {0, 100}, {64, 75}, {255, 1}, {300, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TransparencyPercentOfOpacity(c.opacity), c.percent) << c.opacity;
    for (uint32_t percent = 0; percent <= 100; percent++) {
        const uint32_t opacity = 256 - percent * 256 / 100;
        EXPECT_EQ(TransparencyPercentOfOpacity(opacity), percent) << percent;
    }
}

}  // namespace
