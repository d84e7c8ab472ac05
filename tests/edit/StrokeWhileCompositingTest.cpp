// A stroke painted while another view of the same document composites it
// on its own task: the stamping and the compositor's reads of the layer's
// coverage never overlap, and the stroke ends whole. The same for the dabs
// that drag the document's own working rows (smearing), which a view reads
// while it converts them for the screen, for image-mode dabs and for
// filled shapes.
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
#include "image/PixelRoutines.h"
#include "kt/core/Root.h"
#include "tests/support/TestTask.h"

namespace {

using StrokeWhileCompositing = EditTest;

// The points of a spiral about the middle of a square of that side.
std::vector<std::pair<int32_t, int32_t>> Spiral(int32_t side)
{
    std::vector<std::pair<int32_t, int32_t>> points;
    for (int i = 0; i < 60; i++) {
        const double angle = i * 0.1, radius = 8 + i * 0.5;
        points.emplace_back(int32_t(side / 2 + radius * std::cos(angle)), int32_t(side / 2 + radius * std::sin(angle)));
    }
    return points;
}

// The action painted six times on one task while another composites the
// document and reads its working rows under the semaphore a view converts
// them for the screen under, until the painting is over.
void PaintWhileViewing(ImageInstance* document, KtObject* action)
{
    const int32_t side = document->width;
    std::atomic<bool> painting{true};
    std::atomic<int> reads{0};
    std::atomic<uint64_t> seen{0};
    TestTask view(
        [&] {
            while (painting.load() || reads.load() < 5) {
                RenderImageRectLocked(document, 0, 0, side - 1, side - 1);
                uint64_t sum = 0;
                ObtainSemaphore(&document->renderSemaphore);
                for (PlaneRows plane : {document->workR, document->workG, document->workB})
                    for (int32_t y = 0; y < document->height; y++)
                        for (int32_t x = 0; x < side; x++)
                            sum += plane[y][x];
                ReleaseSemaphore(&document->renderSemaphore);
                seen.store(sum);
                reads.fetch_add(1);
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
    EXPECT_GE(reads.load(), 5);
}

// Each row of the committed picture a ramp from left to right, brought
// into the working rows.
void FillRamp(ImageInstance* document)
{
    for (PlaneRows plane : {document->committedR, document->committedG, document->committedB})
        for (int32_t y = 0; y < document->height; y++)
            for (int32_t x = 0; x < document->width; x++)
                plane[y][x] = uint8_t(x * 255 / (document->width - 1));
    RestoreFromCommitted(document, 0, 0, document->width - 1, document->height - 1, 0, 0);
}

int32_t ChangedPixels(ImageInstance* document)
{
    int32_t changed = 0;
    for (int32_t y = 0; y < document->height; y++)
        for (int32_t x = 0; x < document->width; x++)
            changed += document->workR[y][x] != document->committedR[y][x];
    return changed;
}

TEST_F(StrokeWhileCompositing, AViewCompositingOnItsOwnTaskNeverReadsADabHalfStamped)
{
    constexpr int32_t kSide = 96;
    ImageInstance* document = NewDocument(kSide, kSide, "AirBrushMedia", 12, 160);
    ASSERT_NE(document, nullptr);
    ImageInstance* layer = NewPaintLayer(document);
    ASSERT_NE(layer, nullptr);
    KtObject* action = NewAction(ActionFreehand, 1, Spiral(kSide));
    ASSERT_NE(action, nullptr);
    DoMethod(action, Kt_SetActionLayer, layer);
    looseActions.push_back(action);

    // Painted once first: the layer's row extents then take in the stroke,
    // so that the view composites the rows the next strokes stamp.
    DoMethod(action, Kt_DoAction);
    PaintWhileViewing(document, action);
    const std::vector<uint8_t> coverage = Coverage(layer);
    EXPECT_GT(std::count_if(coverage.begin(), coverage.end(), [](uint8_t v) { return v != 0; }), 200);
}

// Smearing drags the document's working rows (the second kind composites
// the layer first at each dab); both paint under the views' semaphore.
TEST_F(StrokeWhileCompositing, SmearingDabsNeverMeetAViewReadingTheRows)
{
    for (int32_t smearMode : {1, 2}) {
        SCOPED_TRACE(smearMode);
        constexpr int32_t kSide = 96;
        ImageInstance* document = NewDocument(kSide, kSide, "RootMedia", 9, 200);
        ASSERT_NE(document, nullptr);
        DoMethod(document->brush, Kt_SetMediaSmearMode, smearMode);
        DoMethod(document->brush, Kt_SetMediaSize, 9);
        ImageInstance* layer = NewPaintLayer(document);
        ASSERT_NE(layer, nullptr);
        FillRamp(document);
        KtObject* action = NewAction(ActionFreehand, 1, Spiral(kSide));
        ASSERT_NE(action, nullptr);
        DoMethod(action, Kt_SetActionLayer, layer);
        looseActions.push_back(action);
        PaintWhileViewing(document, action);
        EXPECT_GT(ChangedPixels(document), 100);
    }
}

// Image-mode dabs change no pixel but widen the layer's row extents, which
// the compositor reads; a filled shape fills the layer's coverage.
TEST_F(StrokeWhileCompositing, ImageModeDabsAndFilledShapesNeverMeetACompositingView)
{
    constexpr int32_t kSide = 96;
    struct Case {
        const char* name;
        uint32_t flags;
        bool imageMode;
    };
    for (const Case& c : {Case{"image mode", ActionFreehand, true}, Case{"filled", ActionFilled, false}}) {
        SCOPED_TRACE(c.name);
        ImageInstance* document = NewDocument(kSide, kSide, "RootMedia", 7, 200);
        ASSERT_NE(document, nullptr);
        if (c.imageMode) {
            DoMethod(document->brush, Kt_SetMediaImageMode, 1);
            DoMethod(document->brush, Kt_SetMediaSize, 7);
        }
        ImageInstance* layer = NewPaintLayer(document);
        ASSERT_NE(layer, nullptr);
        ClearRowExtents(layer);
        KtObject* action = NewAction(c.flags, 1, Spiral(kSide));
        ASSERT_NE(action, nullptr);
        DoMethod(action, Kt_SetActionLayer, layer);
        looseActions.push_back(action);
        PaintWhileViewing(document, action);
        const std::vector<uint8_t> coverage = Coverage(layer);
        const auto covered = std::count_if(coverage.begin(), coverage.end(), [](uint8_t v) { return v != 0; });
        if (c.imageMode) {
            EXPECT_EQ(covered, 0);
            EXPECT_FALSE(RowExtentEmpty(layer, kSide / 2));
        } else {
            EXPECT_GT(covered, 500);
        }
    }
}

} // namespace
