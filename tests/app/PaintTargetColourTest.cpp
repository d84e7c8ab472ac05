// The colour panel answers a new paint target by handing the target's colour
// to the global colour, on whichever thread changed the target and under the
// hub's notification lock; another thread activating a document holds the
// image-list semaphore while it notifies the hub. Both at once must never
// wait for each other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/panels/ColourChooserPlugin.h"
#include "image/HubMethods.h"
#include "image/PixelRoutines.h"
#include "kt/core/MemberIDs.h"
#include "tests/app/PanelLibraryFixture.h"
#include "tests/support/TestTask.h"

namespace {

using PaintTargetColour = PanelLibraryTest;

void Paint(ImageInstance* layer, uint8_t r, uint8_t g, uint8_t b)
{
    layer->pendingColour[0] = layer->colour[0] = r;
    layer->pendingColour[1] = layer->colour[1] = g;
    layer->pendingColour[2] = layer->colour[2] = b;
}

TEST_F(PaintTargetColour, ChangingTheTargetWhileAnotherThreadActivatesDocumentsNeverDeadlocks)
{
    KtObject* hub = base_->globalImage;
    KtObject* panel = NewObject("ColourChooserPlugin", TAG_DONE);
    ASSERT_NE(panel, nullptr);
    ImageInstance* first = ListedDocument();
    ImageInstance* second = ListedDocument();
    ASSERT_TRUE(first && second);
    // Two layers of other colours in the first document, none of them white.
    ImageInstance* bottom = first->currentLayer;
    DoMethod(ImageObject(first), Kt_NewLayer, ImageKindPaintLayer, 6, 4, 8);
    ImageInstance* top = first->currentLayer;
    ASSERT_TRUE(bottom && top && bottom != top);
    Paint(bottom, 200, 20, 20);
    Paint(top, 20, 200, 20);
    Paint(second->currentLayer, 20, 20, 200);

    constexpr int kRounds = 2000;
    std::atomic<int> activated{0}, targeted{0};
    TestTask activating([&] {
        for (int i = 0; i < kRounds; i++) {
            DoMethod(hub, Kt_SetActiveImage, i % 2 ? first : second);
            activated.fetch_add(1);
        }
    }, "activating");
    TestTask targeting([&] {
        for (int i = 0; i < kRounds; i++) {
            DoMethod(ImageObject(first), Kt_SetCurrentLayer, i % 2 ? bottom : top);
            targeted.fetch_add(1);
        }
    }, "targeting");
    ASSERT_TRUE(activating.started() && targeting.started());
    const bool ended = activating.join(std::chrono::seconds(60)) && targeting.join(std::chrono::seconds(60));
    if (!ended) {
        // Two tasks waiting for each other never end: nothing can be torn
        // down behind them.
        std::fprintf(stderr, "deadlock: %d activations and %d target changes of %d each\n", activated.load(),
                     targeted.load(), kRounds);
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_EQ(activated.load(), kRounds);
    EXPECT_EQ(targeted.load(), kRounds);

    // The panel still follows the target once the threads are done: the
    // global colour is the current paint target's.
    DoMethod(hub, Kt_SetActiveImage, first);
    DoMethod(ImageObject(first), Kt_SetCurrentLayer, top);
    DoMethod(ImageObject(first), Kt_SetCurrentLayer, bottom);
    EXPECT_EQ(uint32_t(DoMethod(hub, Kt_GetGlobalColourRGB)), 200u | 20u << 8 | 20u << 16);
    DisposeObject(panel);
}

// The panel reads the new target's pending colour while another task
// changes that colour, which is written under the document's write lock:
// the panel cannot take that lock under the hub's notification lock, and
// must still never read the colour half-written.
TEST_F(PaintTargetColour, ATargetsColourChangedWhileThePanelReadsItIsReadWhole)
{
    KtObject* hub = base_->globalImage;
    KtObject* panel = NewObject("ColourChooserPlugin", TAG_DONE);
    ASSERT_NE(panel, nullptr);
    ImageInstance* document = ListedDocument();
    ASSERT_NE(document, nullptr);
    DoMethod(hub, Kt_SetActiveImage, document);
    ImageInstance* bottom = document->currentLayer;
    DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, 6, 4, 8);
    ImageInstance* top = document->currentLayer;
    ASSERT_TRUE(bottom && top && bottom != top);
    Paint(bottom, 200, 20, 20);

    constexpr int kRounds = 1000;
    // Every colour the painter gives the top layer has its three bytes equal.
    auto grey = [](int i) { return uint32_t(i % 200 + 30) * 0x010101u; };
    TestTask painting([&] {
        for (int i = 0; i < kRounds; i++)
            DoMethod(ImageObject(top), Kt_SetLayerColourRGB, grey(i));
    }, "painting");
    TestTask targeting([&] {
        for (int i = 0; i < kRounds; i++)
            DoMethod(ImageObject(document), Kt_SetCurrentLayer, i % 2 ? bottom : top);
    }, "targeting");
    ASSERT_TRUE(painting.started() && targeting.started());
    ASSERT_TRUE(painting.join(std::chrono::seconds(60)));
    ASSERT_TRUE(targeting.join(std::chrono::seconds(60)));

    DoMethod(ImageObject(top), Kt_SetLayerColourRGB, grey(7));
    DoMethod(ImageObject(document), Kt_SetCurrentLayer, bottom);
    DoMethod(ImageObject(document), Kt_SetCurrentLayer, top);
    EXPECT_EQ(uint32_t(DoMethod(hub, Kt_GetGlobalColourRGB)), grey(7));
    EXPECT_EQ(PendingColourOf(top), grey(7));
    DisposeObject(panel);
}

} // namespace
