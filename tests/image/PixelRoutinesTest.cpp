/*
 * Checks the routines that stamp, blit, restore, commit and invert image planes, and the notices
 * that follow a change. Images hold working planes and committed planes, and most tests fill one
 * set with a known pattern, run a routine, then look at both to see which was written. Rectangles
 * are given by inclusive corners in some calls and by position and size in others, so the expected
 * numbers depend on which form a call takes. Notices are recorded by a hook and read straight
 * after the call that fires them.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ImageTestBase.h"
#include "image/PixelRoutines.h"
#include "kt/core/Notify.h"

namespace {

class PixelRoutinesTest : public ImageEngineTest {
  protected:
    // Makes an 8-bit image with a single grey plane. An image whose buffers could not be set up is
    // disposed at once, so only complete images are added to documents; the caller gets null on
    // either failure.
    ImageInstance* NewGrey(int32_t width, int32_t height)
    {
        ImageInstance* image = NewImage(ImageKindPaintLayer);
        if (image && !InitImageBuffers(image, width, height, 8, 0)) {
            DisposeObject(ImageObject(image));
            return nullptr;
        }
        if (image)
            documents.push_back(image);
        return image;
    }
};

// Has no lock: the tests here read it right after the firing call, so they rely on hooks running
// on the calling thread before that call returns.
struct ChangeLog {
    std::vector<std::vector<intptr_t>> fired;
};

void LogChange(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    auto* log = reinterpret_cast<ChangeLog*>(userData);
    std::vector<intptr_t> words;
    for (int i = 0; i < 6; i++)
        words.push_back(intptr_t(value[i]));
    log->fired.push_back(words);
}

} // namespace

TEST_F(PixelRoutinesTest, StampAtANegativeOffsetClipsTheSource)
{
    ImageInstance* dst = NewGrey(8, 1);
    ImageInstance* src = NewGrey(10, 1);
    ASSERT_NE(src, nullptr);
    for (int x = 0; x < 10; x++)
        src->workGrey[0][x] = uint8_t(10 * (x + 1));
    std::memset(dst->workGrey[0], 100, 8);
    // With dst x = -3 the first three source pixels fall off the left edge. Column 0 gets source
    // column 3, 100 + 40 = 140, and column 6 gets the last one, 100 + 100 = 200. Column 7 has no
    // source pixel left and keeps 100.
    EXPECT_EQ(AddBrushToImage(dst, -3, 0, src, 0, 0, 10, 1), 1);
    const uint8_t expected[8] = {140, 150, 160, 170, 180, 190, 200, 100};
    EXPECT_EQ(std::memcmp(dst->workGrey[0], expected, 8), 0);
    // Column 0 now holds 140, and source column 0 takes 10 from it. The return value is 1 when
    // something was stamped and 0 when the clipped area is empty.
    EXPECT_EQ(SubtractBrushFromImage(dst, 0, 0, src, 0, 0, 10, 1), 1);
    EXPECT_EQ(dst->workGrey[0][0], 130);
    EXPECT_EQ(MultiplyImageByBrush(dst, 0, 5, src, 0, 0, 10, 1), 0);   // below dst
    EXPECT_EQ(AddBrushToImage(dst, 8, 0, src, 0, 0, 10, 1), 0);        // right of dst

    ImageInstance* colour = NewDocument(2, 1);
    EXPECT_EQ(AddBrushToImage(dst, 0, 0, colour, 0, 0, 2, 1), 0);    // 8-bit from 24-bit: nothing
}

TEST_F(PixelRoutinesTest, BlitFromGreyAtNegativeRow)
{
    ImageInstance* src = NewGrey(3, 5);
    for (int y = 0; y < 5; y++)
        std::memset(src->workGrey[y], 10 * y, 3);
    ImageInstance* dst = NewDocument(3, 3);
    ASSERT_NE(dst, nullptr);
    // Row -2 drops the first two source rows, so destination row y shows source row y + 2: 20, 30,
    // 40. At strength 255 the blit writes the committed planes as well as the working ones.
    EXPECT_EQ(BlitImage(dst, 0, -2, src, 0, 0, 3, 5, 255), 1);
    for (int y = 0; y < 3; y++) {
        EXPECT_EQ(dst->workR[y][0], 10 * (y + 2));
        EXPECT_EQ(dst->committedB[y][2], 10 * (y + 2));
    }
    ImageInstance* other = NewDocument(3, 3);
    FillWorking(dst, 200);
    FillWorking(other, 0);
    EXPECT_EQ(BlitImage(other, 0, 0, dst, 0, 0, 3, 3, 128), 1);
    EXPECT_EQ(other->workG[1][1], 100);   // 200 x 128 x 257 >> 16
    EXPECT_EQ(other->committedG[1][1], 0);   // a blended blit leaves committed planes
}

TEST_F(PixelRoutinesTest, RestoreAndCommitClampIntoTheImage)
{
    ImageInstance* document = NewDocument(4, 4);
    FillCommitted(document, [](int x, int y, int) { return x + 10 * y; });
    FillWorking(document, 0);
    // The corners are clamped to 0..3 both ways, so the whole image is restored; the last pixel
    // comes back as 3 + 10 * 3 = 33.
    RestoreFromCommitted(document, -5, -5, 99, 99, 0, 0);
    EXPECT_EQ(document->workR[3][3], 33);
    FillWorking(document, 7);
    // Corners are inclusive, so just the middle 2 x 2 block is committed, and the pixels at (0, 0)
    // and (3, 3) keep their old values.
    CommitWorkingPlanes(document, 1, 1, 2, 2, 1, 1);
    EXPECT_EQ(document->committedG[1][1], 7);
    EXPECT_EQ(document->committedG[0][0], 0);
    EXPECT_EQ(document->committedG[3][3], 33);
}

TEST_F(PixelRoutinesTest, NotificationsWidenExtentsAndFire)
{
    ImageInstance* document = NewDocument(10, 8);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ASSERT_NE(layer, nullptr);
    ChangeLog log;
    NotifyRecord* record = AddNotifyHook(ImageObject(layer), Kt_ImageChanged, Kt_EveryTime,
                                         LogChange, KtWord(&log));
    ASSERT_NE(record, nullptr);

    // While the suspend count is above 0 a change is dropped whole: the call returns 0, no row
    // extent widens and no hook fires.
    layer->notifySuspend.store(1);
    EXPECT_EQ(NotifyImageRectChanged(layer, 1, 1, 3, 3), 0u);
    EXPECT_TRUE(RowExtentEmpty(layer, 1));
    EXPECT_TRUE(log.fired.empty());
    layer->notifySuspend.store(0);

    // Row extents are clamped to the image, giving columns 0 to 9 on rows 2 and 3, but the notice
    // carries the rectangle as the caller gave it, -4 to 30. A hook therefore has to clip for
    // itself.
    EXPECT_EQ(NotifyImageRectChanged(layer, -4, 2, 30, 3), 1u);
    EXPECT_EQ(layer->firstX[2], 0);
    EXPECT_EQ(layer->lastX[3], 9);
    EXPECT_TRUE(RowExtentEmpty(layer, 4));
    ASSERT_EQ(log.fired.size(), 1u);
    EXPECT_EQ(log.fired[0], (std::vector<intptr_t>{ImageChangedRect, intptr_t(layer), -4, 2, 30, 3}));

    NotifyImageChanged(layer);
    EXPECT_EQ(layer->firstX[7], 0);
    EXPECT_EQ(layer->lastX[7], 9);
    NotifyImageResized(layer);
    // Three in all: the rectangle, the whole-image change and the resize. The suspended call left
    // no entry behind to be fired later.
    ASSERT_EQ(log.fired.size(), 3u);
    EXPECT_EQ(log.fired[1][0], ImageChangedWhole);
    EXPECT_EQ(log.fired[2], (std::vector<intptr_t>{ImageChangedSize, intptr_t(layer), 0, 0, 9, 7}));
    RemoveNotify(record);
}

TEST_F(PixelRoutinesTest, LayerChangesRelayToTheParent)
{
    ImageInstance* document = NewDocument(10, 8);
    FillCommitted(document, [](int, int, int) { return 0; });
    ImageInstance* layer = NewPaintLayer(document, 255, 255, 255);
    ASSERT_NE(layer, nullptr);
    DoMethod(ImageObject(layer), Kt_SetLayerRect, 3, 2, 10, 8);
    ChangeLog log;
    NotifyRecord* record = AddNotifyHook(ImageObject(document), Kt_ImageChanged, Kt_EveryTime,
                                         LogChange, KtWord(&log));
    for (int y = 0; y < 8; y++)
        std::memset(layer->workGrey[y], 255, 10);
    // The layer sits at (3, 2), so the rectangle moves to -2, -3, 5, 3 in the document and is then
    // clipped to 0, 0, 5, 3.
    NotifyImageRectChanged(layer, -5, -5, 2, 1);
    ASSERT_EQ(log.fired.size(), 1u);
    EXPECT_EQ(log.fired[0], (std::vector<intptr_t>{ImageChangedRect, intptr_t(document), 0, 0, 5, 3}));
    // Document pixel (3, 2) is the layer's first pixel, so it turns white. Column 6 is also under
    // the layer but beyond x2 = 5, so it must not be rendered.
    EXPECT_EQ(document->workR[2][3], 255);   // re-rendered
    EXPECT_EQ(document->workR[2][6], 0);     // outside the relayed rectangle
    // Saved and disposed notices are not relayed.
    FireImageChanged(layer, ImageChangedSaved, 0, 0, 1, 1);
    EXPECT_EQ(log.fired.size(), 1u);
    RemoveNotify(record);
}

TEST_F(PixelRoutinesTest, CommitWithoutPendingModeStillCommitsTheColour)
{
    ImageInstance* document = NewDocument(4, 4);
    ImageInstance* layer = NewPaintLayer(document, 1, 2, 3);
    ASSERT_NE(layer, nullptr);
    KtObject* mode = layer->modeObject;
    layer->pendingColour[1] = 99;
    // Set by hand to stand for three waiting changes. One commit takes over the pending colour,
    // keeps the mode object and brings the count to 0, whatever it was.
    layer->uncommitted.store(3);
    CommitLayerSettings(layer);
    EXPECT_EQ(layer->colour[1], 99);
    EXPECT_EQ(layer->modeObject, mode);
    EXPECT_EQ(layer->uncommitted.load(), 0);
}

TEST_F(PixelRoutinesTest, InvertReachesTheLastColumn)
{
    ImageInstance* document = NewDocument(5, 2);
    FillCommitted(document, [](int x, int, int) { return 10 * x; });
    DoMethod(ImageObject(document), Kt_InvertImage);
    // The loop runs through column 4, where 40 must become 215 in both the committed and the
    // working planes; a rectangle that ends one column short would leave it at 40.
    for (int32_t x = 0; x < 5; x++) {
        EXPECT_EQ(document->committedR[1][x], 255 - 10 * x) << x;
        EXPECT_EQ(document->workB[0][x], 255 - 10 * x) << x;
    }
}
