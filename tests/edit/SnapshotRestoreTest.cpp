/*
 * Checks two ways an image's planes can change: an action's snapshot being restored, and a change
 * of depth. The snapshot test fills a document's layers with known patterns, flattens them to byte
 * lists, takes the snapshot, disturbs the layers, and compares fresh lists after the restore.
 * Order matters there: the action needs its image before it can take a snapshot, and a restore
 * before that reports 0. The depth test works on one bare layer and looks at return values, plane
 * pointers and single pixels.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EditFixture.h"
#include "image/ActionProtocol.h"
#include "image/ImageInstance.h"

namespace {

// Every byte an image shows: its size and depth, then its working planes row
// by row (committed colour planes too when it has them).
std::vector<uint8_t> Bytes(const ImageInstance* image)
{
    // Size and depth go in front, so images whose pixels match but whose shape differs still
    // compare unequal. Each is cut to 8 bits, which holds the 14, 10 and 24 used here. A missing
    // plane adds nothing.
    std::vector<uint8_t> bytes{uint8_t(image->width), uint8_t(image->height), uint8_t(image->depth)};
    auto plane = [&](PlaneRows rows) {
        if (!rows)
            return;
        for (int32_t y = 0; y < image->height; ++y)
            bytes.insert(bytes.end(), rows[y], rows[y] + image->width);
    };
    plane(image->workGrey);
    plane(image->workR);
    plane(image->workG);
    plane(image->workB);
    plane(image->committedR);
    plane(image->committedG);
    plane(image->committedB);
    return bytes;
}

void Fill(ImageInstance* image, uint8_t seed)
{
    // The salt keeps red, green and blue apart, so planes restored in the wrong order would show.
    // Seed 10, salt 1 at x 2, y 1 gives 10 + 1 + 14 + 13 = 38; larger sums wrap at 256.
    auto plane = [&](PlaneRows rows, uint8_t salt) {
        if (!rows)
            return;
        for (int32_t y = 0; y < image->height; ++y)
            for (int32_t x = 0; x < image->width; ++x)
                rows[y][x] = uint8_t(seed + salt + x * 7 + y * 13);
    };
    plane(image->workGrey, 0);
    plane(image->workR, 1);
    plane(image->workG, 2);
    plane(image->workB, 3);
    plane(image->committedR, 1);
    plane(image->committedG, 2);
    plane(image->committedB, 3);
}

class SnapshotRestoreTest : public EditTest {};

// A document with a paint layer and an alpha layer (its own picture, its
// coverage child and its paint mask), snapshot, changed in one of several
// ways, and restored.
TEST_F(SnapshotRestoreTest, AlphaLayerPictureAndMaskComeBackAfterAChangeOfPixelsSizeOrDepth)
{
    enum Change { Pixels, Size, PaintLayerDepth, MaskDepth };
    for (Change change : {Pixels, Size, PaintLayerDepth, MaskDepth}) {
        SCOPED_TRACE(testing::Message() << "change " << int(change));
        ImageInstance* document = NewDocument(14, 10);
        ASSERT_TRUE(document);
        ImageInstance* paint = NewPaintLayer(document);
        auto* alpha = reinterpret_cast<ImageInstance*>(
            DoMethod(ImageObject(document), Kt_NewLayer, ImageKindAlphaLayer, 14, 10, 24));
        ASSERT_TRUE(paint && alpha && alpha->alphaChild && alpha->currentLayer);
        ImageInstance* mask = alpha->currentLayer;
        Fill(paint, 10);
        Fill(alpha, 20);
        Fill(alpha->alphaChild, 30);
        Fill(mask, 40);
        const std::vector<uint8_t> paintBefore = Bytes(paint), alphaBefore = Bytes(alpha),
                                   childBefore = Bytes(alpha->alphaChild), maskBefore = Bytes(mask);

        KtObject* action = NewObject("RootAction", TAG_DONE);
        ASSERT_TRUE(action);
        looseActions.push_back(action);
        EXPECT_EQ(DoMethod(action, Kt_RestoreActionSnapshot), 0u);   // none taken yet
        DoMethod(action, Kt_SetActionImage, document);
        ASSERT_EQ(DoMethod(action, Kt_SnapshotActionImage), 1u);

        // Each round repaints these four images, so even the Pixels round has something to undo.
        Fill(paint, 99);
        Fill(alpha, 98);
        Fill(alpha->alphaChild, 97);
        Fill(mask, 96);
        // Only the alpha layer's three images shrink to 6 x 5; the paint layer keeps its size.
        if (change == Size)
            for (ImageInstance* image : {alpha, alpha->alphaChild, mask})
                ASSERT_TRUE(BeginImageResize(image, 6, 5) && FinishImageResize(image, 6, 5));
        if (change == PaintLayerDepth)
            ASSERT_EQ(ChangeImageDepth(paint, 24), 1);
        if (change == MaskDepth)
            ASSERT_EQ(ChangeImageDepth(mask, 24), 1);
        // Without a real difference here, the equalities after the restore would prove nothing.
        ASSERT_NE(Bytes(alpha), alphaBefore);

        EXPECT_EQ(DoMethod(action, Kt_RestoreActionSnapshot), 1u);
        EXPECT_EQ(Bytes(paint), paintBefore);
        EXPECT_EQ(Bytes(alpha), alphaBefore);
        EXPECT_EQ(Bytes(alpha->alphaChild), childBefore);
        EXPECT_EQ(Bytes(mask), maskBefore);
        // The mask must be the same object as before, not an equal replacement.
        EXPECT_EQ(alpha->currentLayer, mask);
    }
}

TEST(ImageDepth, ChangingDepthGivesZeroedPlanesOfTheNewDepthAndRefusesOtherDepths)
{
    // A plain TEST has no EditTest fixture behind it, so the base is installed here before the
    // first image is made.
    InstallEditTestBase();
    ImageInstance* layer = NewImage(ImageKindPaintLayer);
    ASSERT_TRUE(layer);
    ASSERT_TRUE(InitImageBuffers(layer, 5, 3, 8, ImageBuffersNoThread));
    layer->workGrey[1][1] = 200;
    // A refused depth returns 0 and leaves both the depth and the marker pixel of 200 alone.
    EXPECT_EQ(ChangeImageDepth(layer, 16), 0);
    EXPECT_EQ(layer->depth, 8);
    EXPECT_EQ(layer->workGrey[1][1], 200);
    // Asking for the depth it already has succeeds without clearing the pixels.
    EXPECT_EQ(ChangeImageDepth(layer, 8), 1);
    EXPECT_EQ(layer->workGrey[1][1], 200);
    ASSERT_EQ(ChangeImageDepth(layer, 24), 1);
    EXPECT_EQ(layer->depth, 24);
    EXPECT_EQ(layer->workGrey, nullptr);
    ASSERT_TRUE(layer->workR && layer->workG && layer->workB);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(layer->workR[y][x] | layer->workG[y][x] | layer->workB[y][x], 0);
    EXPECT_EQ(ChangeImageDepth(nullptr, 8), 0);
    DisposeObject(ImageObject(layer));
}

} // namespace
