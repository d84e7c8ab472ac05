/*
 * Checks the image engine on small in-memory documents: what a render writes, where layers land in
 * the stack and which notifications go out. A rendering test fills the committed planes as
 * background, gives a layer its coverage, presets the working planes to a known value and reads
 * them back after the render. Tests of the stack compare neighbours, the current layer and the
 * paint target instead. The last two tests hook a recorder onto notifications and compare the
 * words it gathered with the expected ones.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "../support/TestTask.h"
#include "ImageTestBase.h"
#include "host/ports.h"
#include "image/Compositor.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "image/blend.h"
#include "kt/core/Notify.h"

namespace {

class RenderRequestsTest : public ImageEngineTest {
  protected:
    // The 50 per channel keeps the three planes different, and the mask wraps larger sums: pixel
    // (20, 5) of channel 1 is 260 + 35 + 50 = 345, stored as 89.
    ImageInstance* Striped(int32_t width, int32_t height)
    {
        ImageInstance* document = NewDocument(width, height);
        FillCommitted(document, [](int x, int y, int c) { return (x * 13 + y * 7 + c * 50) & 0xff; });
        return document;
    }
    static void Paint(ImageInstance* layer, uint8_t coverage)
    {
        for (int32_t y = 0; y < layer->height; y++)
            std::memset(layer->workGrey[y], coverage, size_t(layer->width));
        // The direct memset leaves the row extents as they were, so they are widened here to the
        // whole layer. The bounds are inclusive, hence the minus one.
        ExtendRowExtents(layer, 0, 0, layer->width - 1, layer->height - 1);
    }
};

} // namespace

TEST_F(RenderRequestsTest, AWaitingMessageStopsAnInterruptibleRender)
{
    ImageInstance* document = Striped(8, 8);
    ImageInstance* layer = NewPaintLayer(document, 255, 255, 255);
    Paint(layer, 255);
    // A white layer at full coverage renders as 255, so a 0 that survives in the working planes
    // proves its row was not rendered.
    FillWorking(document, 0);
    MsgPort* port = CreateMsgPort();
    ASSERT_NE(port, nullptr);
    auto* waiting = static_cast<Message*>(std::calloc(1, sizeof(Message)));
    PutMsg(port, waiting);
    Forbid();
    document->port = port;
    Permit();
    EXPECT_EQ(ImageInterruptPending(document), 1);
    RenderImageRectLocked(document, 0, 0, 7, 7);
    EXPECT_EQ(document->workR[0][0], 0);          // stopped before the first row
    EXPECT_EQ(RenderImage(document), 1);           // a whole render is never cut short
    EXPECT_EQ(document->workR[7][7], 255);
    // The port is taken off the document before it is emptied and deleted, so the document never
    // refers to a deleted port. The message came from calloc and is freed by hand once GetMsg has
    // returned it.
    Forbid();
    document->port = nullptr;
    Permit();
    std::free(GetMsg(port));
    DeleteMsgPort(port);
}

TEST_F(RenderRequestsTest, ConcurrentRendersOfOneDocumentAgree)
{
    ImageInstance* document = Striped(64, 64);
    ImageInstance* layer = NewPaintLayer(document, 250, 10, 90);
    Paint(layer, 170);
    // Half opacity sends every span through the mode and the scratch rows.
    DoMethod(ImageObject(layer), Kt_SetLayerTransparencyPercent, 50);
    RenderImage(document);
    std::vector<uint8_t> expected;
    for (int32_t y = 0; y < 64; y++)
        expected.insert(expected.end(), document->workB[y], document->workB[y] + 64);
    // Wiping the first render means the bytes compared later can only come from the two tasks,
    // which render the same rectangle 20 times each.
    FillWorking(document, 0);
    auto renderer = [&] {
        for (int i = 0; i < 20; i++)
            RenderImageRectLocked(document, 0, 0, 63, 63);
    };
    {
        TestTask a(renderer, "render a"), b(renderer, "render b");
        ASSERT_TRUE(a.join());
        ASSERT_TRUE(b.join());
    }
    std::vector<uint8_t> got;
    for (int32_t y = 0; y < 64; y++)
        got.insert(got.end(), document->workB[y], document->workB[y] + 64);
    EXPECT_EQ(got, expected);
}

TEST_F(RenderRequestsTest, AlphaImageMasksTheLayer)
{
    ImageInstance* document = NewDocument(8, 2);
    FillCommitted(document, [](int, int, int) { return 0; });
    ImageInstance* layer = NewPaintLayer(document, 255, 255, 255);
    Paint(layer, 255);
    ImageInstance* mask = NewImage(ImageKindPaintLayer);
    ASSERT_NE(InitImageBuffers(mask, 4, 1, 8, 0), nullptr);
    documents.push_back(mask);
    const uint8_t alpha[4] = {255, 128, 0, 64};
    std::memcpy(mask->workGrey[0], alpha, 4);
    DoMethod(ImageObject(layer), Kt_SetLayerAlphaImage, mask);
    DoMethod(ImageObject(layer), Kt_SetAlphaImageRect, 2, 1, 4, 1);
    ASSERT_EQ(layer->alphaImage, mask);
    // 0xee is neither the black background nor the white layer, so it marks pixels that the render
    // left alone.
    FillWorking(document, 0xee);
    Render(document);
    // Row 0 lies above the alpha rectangle: the layer adds nothing there.
    EXPECT_EQ(document->workR[0][3], 0xee);
    // Row 1 is rendered over its whole width: the black background shows beside the mask, and
    // columns 2 to 5 blend the layer by the mask's four values.
    for (int32_t x = 0; x < 8; x++) {
        uint8_t expected = 0;
        if (x >= 2 && x <= 5) {
            // Coverage times alpha is scaled back to a byte: 255, 128, 0 and 64 give 254, 127, 0
            // and 63. Multiplying by 257 widens that to 16 bits, so 254 becomes the weight 65278.
            uint32_t g = (255u * alpha[x - 2]) >> 8;
            expected = BlendByte(0, 255, g * 257);
        }
        EXPECT_EQ(document->workR[1][x], expected) << x;
    }
    DoMethod(ImageObject(layer), Kt_SetLayerAlphaImage, 0);
}

TEST_F(RenderRequestsTest, InsertPositions)
{
    ImageInstance* document = NewDocument(4, 4);
    ImageInstance* a = NewPaintLayer(document, 0, 0, 0);
    ImageInstance* b = NewPaintLayer(document, 0, 0, 0);
    // With a current layer the new one goes just above it.
    DoMethod(ImageObject(document), Kt_SetCurrentLayer, a);
    ImageInstance* c = NewPaintLayer(document, 0, 0, 0);
    EXPECT_EQ(GetNextObject(a), c);
    EXPECT_EQ(GetNextObject(c), b);
    EXPECT_EQ(document->currentLayer, c);
    // Without a current layer it goes to the top; a NULL current layer keeps
    // the paint target.
    DoMethod(ImageObject(document), Kt_SetCurrentLayer, 0);
    EXPECT_EQ(document->paintTarget, c);
    ImageInstance* d = NewImage(ImageKindPaintLayer);
    ASSERT_NE(InitImageBuffers(d, 4, 4, 8, 0), nullptr);
    // The paint target is still c, yet d lands above b: the position follows the current layer,
    // not the paint target.
    DoMethod(ImageObject(document), Kt_InsertLayer, d);
    EXPECT_EQ(GetLastLayer(document), d);
    EXPECT_EQ(d->parent, document);
    EXPECT_EQ(d->visible.load(), 1);
    EXPECT_EQ(DoMethod(ImageObject(document), Kt_UnlinkLayer, d), 1u);
    EXPECT_EQ(GetLastLayer(document), b);
    // After the unlink the document no longer holds d, so the test disposes of it.
    DisposeObject(ImageObject(d));
}

TEST_F(RenderRequestsTest, AlphaLayersNestAPaintLayer)
{
    ImageInstance* document = NewDocument(6, 6);
    auto* alpha = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindAlphaLayer, 6, 6, 8));
    ASSERT_NE(alpha, nullptr);
    // Depth 8 was asked for, but the layer itself has 24 bits and the 8-bit image is its
    // alphaChild.
    EXPECT_EQ(alpha->depth, 24);
    ASSERT_NE(alpha->alphaChild, nullptr);
    EXPECT_EQ(alpha->alphaChild->depth, 8);
    ImageInstance* inner = alpha->currentLayer;
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->document, document);
    EXPECT_EQ(document->paintTarget, inner);
    // A new layer while the current one sits inside the alpha layer goes above
    // the alpha layer, not into it.
    DoMethod(ImageObject(document), Kt_SetCurrentLayer, alpha);
    // The field is written directly, after the method call, so that the insertion starts from a
    // layer nested one level down.
    document->currentLayer = inner;
    ImageInstance* next = NewPaintLayer(document, 0, 0, 0);
    EXPECT_EQ(next->parent, document);
    EXPECT_EQ(GetPrevObject(next), alpha);
    Render(document);   // an alpha layer composites without calling a mode
}

TEST_F(RenderRequestsTest, GreyDocument)
{
    ImageInstance* document = NewImage(ImageKindDocument);
    ASSERT_NE(InitImageBuffers(document, 5, 3, 8, ImageBuffersNoThread), nullptr);
    documents.push_back(document);
    EXPECT_NE(document->committedGrey, nullptr);
    EXPECT_EQ(document->workR, nullptr);
    // The grey plane has a row pointer beyond the picture: rows 0 to 2 are the image and index 3
    // is the spare row.
    EXPECT_EQ(document->spareR, document->workGrey[3]);
    DoMethod(ImageObject(document), Kt_FillImage, 0x80);
    EXPECT_EQ(document->committedGrey[2][4], 0x80);
    EXPECT_EQ(RenderImage(document), 1);   // never composited: nothing to do
}

TEST_F(RenderRequestsTest, DisposingALinkedLayerUnlinksIt)
{
    ImageInstance* document = NewDocument(4, 4);
    ImageInstance* below = NewPaintLayer(document, 0, 0, 0);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ASSERT_EQ(document->currentLayer, layer);
    // No unlink comes first: disposal itself has to take the layer out of the stack and clear both
    // pointers, the paint target included.
    DisposeObject(ImageObject(layer));
    EXPECT_EQ(GetLastLayer(document), below);
    EXPECT_EQ(GetNextObject(below), nullptr);
    EXPECT_EQ(document->currentLayer, nullptr);
    EXPECT_EQ(document->paintTarget, nullptr);
    Render(document);
}

namespace {

struct Fired {
    std::vector<std::vector<intptr_t>> words;
};

// Index 0 holds the attribute and value word k sits at index k + 1. For a changed rectangle that
// puts the kind at 1, the image at 2 and x1, y1, x2, y2 at 3 to 6.
void Record(KtWord userData, KtObject*, uint32_t attribute, const KtWord* value)
{
    std::vector<intptr_t> entry{intptr_t(attribute)};
    for (int i = 0; i < 6; i++)
        entry.push_back(intptr_t(value[i]));
    reinterpret_cast<Fired*>(userData)->words.push_back(entry);
}

} // namespace

TEST_F(RenderRequestsTest, MovingALayerRedrawsBothPlaces)
{
    ImageInstance* document = NewDocument(200, 100);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    DoMethod(ImageObject(layer), Kt_SetLayerRect, 10, 10, 100, 100);
    Fired fired;
    NotifyRecord* record = AddNotifyHook(ImageObject(document), Kt_ImageChanged, Kt_EveryTime,
                                         Record, KtWord(&fired));
    // The old place starts at (10, 10) and the new one ends at 50 + 100 = 150 and 20 + 100 = 120.
    // A single notification has to cover both.
    DoMethod(ImageObject(layer), Kt_SetLayerRect, 50, 20, 100, 100);
    RemoveNotify(record);
    ASSERT_EQ(fired.words.size(), 1u);
    // (10, 10) .. (150, 120), the bottom clamped to the document's last row.
    EXPECT_EQ(fired.words[0], (std::vector<intptr_t>{Kt_ImageChanged, ImageChangedRect,
                                                     intptr_t(document), 10, 10, 150, 99}));
}

TEST_F(RenderRequestsTest, ListedDocumentAnnouncesItsCurrentLayer)
{
    ImageInstance* document = NewDocument(8, 300);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ObtainSemaphore(&base->imageListSemaphore);
    AddTail(&base->documents, &document->member);
    ReleaseSemaphore(&base->imageListSemaphore);
    EXPECT_EQ(GetFirstImage(base), document);
    // Both hooks share one record, so the order of the two notifications is checked as well.
    Fired fired;
    NotifyRecord* current = AddNotifyHook(ImageObject(document), Kt_SetCurrentLayer, Kt_EveryTime,
                                          Record, KtWord(&fired));
    NotifyRecord* target = AddNotifyHook(ImageObject(document), Kt_PaintTargetChanged,
                                         Kt_EveryTime, Record, KtWord(&fired));
    DoMethod(ImageObject(document), Kt_SetCurrentLayer, 0);
    ASSERT_EQ(fired.words.size(), 2u);
    EXPECT_EQ(fired.words[0][0], Kt_SetCurrentLayer);
    EXPECT_EQ(fired.words[0][1], 0);
    EXPECT_EQ(fired.words[1][0], Kt_PaintTargetChanged);
    EXPECT_EQ(fired.words[1][1], intptr_t(layer));   // the paint target stays
    RemoveNotify(current);
    RemoveNotify(target);

    // A 300-row target re-renders in ten bands of 30 rows.
    DoMethod(ImageObject(document), Kt_SetCurrentLayer, layer);
    Fired bands;
    NotifyRecord* record = AddNotifyHook(ImageObject(layer), Kt_ImageChanged, Kt_EveryTime,
                                         Record, KtWord(&bands));
    DoMethod(ImageObject(document), Kt_RenderCurrentLayer, 0);
    RemoveNotify(record);
    ASSERT_EQ(bands.words.size(), 10u);
    // Index 4 is y1 and index 6 is y2: the tenth band starts at 9 * 30 = 270 and ends on the last
    // row.
    EXPECT_EQ(bands.words[9][4], 270);
    EXPECT_EQ(bands.words[9][6], 299);
}
