// A stroke painted while another view of the same document composites it
// on its own task: the stamping and the compositor's reads of the layer's
// coverage never overlap, and the stroke ends whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <utility>
#include <vector>

#include "EditFixture.h"
#include "image/Compositor.h"
#include "image/ImageInstance.h"
#include "image/ImageLock.h"
#include "kt/core/Root.h"
#include "tests/support/TestTask.h"

namespace {

using StrokeWhileCompositing = EditTest;

TEST_F(StrokeWhileCompositing, AViewCompositingOnItsOwnTaskNeverReadsADabHalfStamped)
{
    constexpr int32_t kSide = 96;
    ImageInstance* document = NewDocument(kSide, kSide, "AirBrushMedia", 12, 160);
    ASSERT_NE(document, nullptr);
    ImageInstance* layer = NewPaintLayer(document);
    ASSERT_NE(layer, nullptr);
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int i = 0; i < 60; i++) {
        const double angle = i * 0.1, radius = 8 + i * 0.5;
        points.emplace_back(int32_t(kSide / 2 + radius * std::cos(angle)), int32_t(kSide / 2 + radius * std::sin(angle)));
    }
    KtObject* action = NewAction(ActionFreehand, 1, points);
    ASSERT_NE(action, nullptr);
    DoMethod(action, Kt_SetActionLayer, layer);
    looseActions.push_back(action);

    // Painted once first: the layer's row extents then take in the stroke,
    // so that the view composites the rows the next strokes stamp.
    DoMethod(action, Kt_DoAction);

    std::atomic<bool> painting{true};
    std::atomic<int> composites{0};
    {
        TestTask view(
            [&] {
                while (painting.load() || composites.load() < 5) {
                    RenderImageRectLocked(document, 0, 0, kSide - 1, kSide - 1);
                    composites.fetch_add(1);
                }
            },
            "view");
        TestTask painter(
            [&] {
                for (int i = 0; i < 6; i++)
                    DoMethod(action, i % 2 ? Kt_DoAction : Kt_DoActionQuiet);
                painting.store(false);
            },
            "painter");
        ASSERT_TRUE(painter.join(std::chrono::seconds(120)));
        ASSERT_TRUE(view.join(std::chrono::seconds(120)));
    }
    EXPECT_GE(composites.load(), 5);
    const std::vector<uint8_t> coverage = Coverage(layer);
    EXPECT_GT(std::count_if(coverage.begin(), coverage.end(), [](uint8_t v) { return v != 0; }), 200);
}

} // namespace
