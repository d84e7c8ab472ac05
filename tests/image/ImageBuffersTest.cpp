/*
 * Checks the pixel planes of documents and paint layers: which exist for each kind, what refused
 * sizes leave behind, how a resize ends, and what a duplicate carries over. A resize runs in a
 * fixed order: BeginImageResize puts new work planes in place and parks the old pixels, the caller
 * may draw, and then RevertImageResize or FinishImageResize is called with the same new size.
 * Scribble fills planes with repeatable bytes and Snapshot copies them out, so contents can be
 * compared after the planes themselves were replaced.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ImageTestBase.h"
#include "image/Compositor.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"

namespace {

class ImageBuffersTest : public ImageEngineTest {
  protected:
    // The same seed gives the same bytes. Tests use a different seed for each plane, so that
    // swapped planes would show up.
    static void Scribble(PlaneRows plane, int32_t width, int32_t height, unsigned seed)
    {
        std::mt19937 rng(seed);
        for (int32_t y = 0; y < height; y++)
            for (int32_t x = 0; x < width; x++)
                plane[y][x] = uint8_t(rng());
    }
    // Copies row by row through the row pointers and owns the result, which stays valid when the
    // planes are freed or exchanged.
    static std::vector<uint8_t> Snapshot(PlaneRows plane, int32_t width, int32_t height)
    {
        std::vector<uint8_t> bytes;
        for (int32_t y = 0; y < height; y++)
            bytes.insert(bytes.end(), plane[y], plane[y] + width);
        return bytes;
    }
};

} // namespace

TEST_F(ImageBuffersTest, PlanesByKindAndDepth)
{
    ImageInstance* document = NewDocument(5, 3);
    ASSERT_NE(document, nullptr);
    EXPECT_NE(document->committedR, nullptr);
    // Spare rows follow the visible ones in the same plane. A document 3 high uses rows 0 to 2, so
    // its spares are rows 3 and 4.
    EXPECT_EQ(document->spareR, document->workR[3]);
    EXPECT_EQ(document->spareR2, document->workR[4]);
    EXPECT_EQ(document->spareB, document->workB[3]);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(layer->workGrey, nullptr);
    // A layer has no committed plane outside a resize; during one, this is where its old pixels
    // are parked.
    EXPECT_EQ(layer->committedGrey, nullptr);
    EXPECT_EQ(layer->opacity, 256);
    for (int32_t y = 0; y < 3; y++)
        EXPECT_TRUE(RowExtentEmpty(layer, y));

    ImageInstance* bare = NewImage(ImageKindDocument);
    ASSERT_NE(InitImageBuffers(bare, 4, 4, 24, ImageBuffersNoThread | ImageBuffersNoCommitted), nullptr);
    EXPECT_EQ(bare->committedR, nullptr);
    // Made with NewImage and not added to documents, so the test disposes it itself.
    DisposeObject(ImageObject(bare));
}

TEST_F(ImageBuffersTest, BadSizesFailCleanly)
{
    struct Case { int32_t width, height; };
    // Zero and negative sides, then sides that are too long. In the last case each side is shorter
    // than the 32768 refused before it, so it is the product, 400 million pixels a plane, that is
    // tried.
    const Case cases[] = {{0, 4}, {4, 0}, {-3, 4}, {32768, 1}, {1, 40000}, {20000, 20000}};
    for (const Case& c : cases) {
        ImageInstance* image = NewImage(ImageKindDocument);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(InitImageBuffers(image, c.width, c.height, 24, ImageBuffersNoThread), nullptr)
            << c.width << "x" << c.height;
        // A refused size must leave the image as it was before the call, without planes and with
        // its state unchanged, and it can still be disposed.
        EXPECT_EQ(image->workR, nullptr);
        EXPECT_EQ(image->bufferState.load(), ImageBuffersNone);
        DisposeObject(ImageObject(image));
    }
    ImageInstance* document = NewDocument(4, 4);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(BeginImageResize(document, 40000, 4), 0);
    // A refused resize must not leave the document locked, or later users would wait for it.
    EXPECT_EQ(document->lockCount.load(), 0);
}

TEST_F(ImageBuffersTest, WidthOneRowsStartEmpty)
{
    ImageInstance* document = NewDocument(1, 2);
    ASSERT_NE(document, nullptr);
    ImageInstance* layer = NewPaintLayer(document, 255, 255, 255);
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(RowExtentEmpty(layer, 0));
    // The arguments are left, top, right and bottom, all inclusive, so this marks column 0 of row
    // 1 only. In a row one pixel wide a used extent runs from 0 to 0, so an empty row has to be
    // recorded as something else.
    ExtendRowExtents(layer, 0, 1, 0, 1);
    EXPECT_TRUE(RowExtentEmpty(layer, 0));
    EXPECT_FALSE(RowExtentEmpty(layer, 1));
}

TEST_F(ImageBuffersTest, RevertLeavesADocumentAsItWas)
{
    ImageInstance* document = NewDocument(5, 3);
    ASSERT_NE(document, nullptr);
    Scribble(document->committedR, 5, 3, 1);
    Scribble(document->committedG, 5, 3, 2);
    Scribble(document->committedB, 5, 3, 3);
    // Fills the work planes from the committed ones. The corners are inclusive: 4 and 2 are the
    // last column and row of a 5 by 3 picture.
    RestoreFromCommitted(document, 0, 0, 4, 2, 0, 0);
    auto before = Snapshot(document->workR, 5, 3);
    auto committedBefore = Snapshot(document->committedB, 5, 3);
    ASSERT_EQ(BeginImageResize(document, 9, 7), 1);
    // The document keeps its old size until the resize is finished.
    EXPECT_EQ(document->width, 5);
    // Revert takes the size that was begun, not the old one it goes back to.
    ASSERT_EQ(RevertImageResize(document, 9, 7), 1);
    EXPECT_EQ(Snapshot(document->workR, 5, 3), before);
    EXPECT_EQ(Snapshot(document->committedB, 5, 3), committedBefore);
    // The spare pointers must lead into the plane that came back, not into the one dropped with
    // the resize.
    EXPECT_EQ(document->spareR, document->workR[3]);
    EXPECT_EQ(document->lockCount.load(), 0);
    Render(document);   // spare rows are live planes again
}

TEST_F(ImageBuffersTest, RevertLeavesAPaintLayerAsItWas)
{
    ImageInstance* document = NewDocument(5, 3);
    ImageInstance* layer = NewPaintLayer(document, 9, 9, 9);
    ASSERT_NE(layer, nullptr);
    Scribble(layer->workGrey, 5, 3, 4);
    auto before = Snapshot(layer->workGrey, 5, 3);
    // 2 by 2 is smaller than the 5 by 3 layer, so the old pixels would not fit in the new plane
    // and can only come back from the parked one.
    ASSERT_EQ(BeginImageResize(layer, 2, 2), 1);
    EXPECT_NE(layer->committedGrey, nullptr);   // the old pixels, parked
    ASSERT_EQ(RevertImageResize(layer, 2, 2), 1);
    EXPECT_EQ(layer->committedGrey, nullptr);
    EXPECT_EQ(Snapshot(layer->workGrey, 5, 3), before);
}

TEST_F(ImageBuffersTest, RevertKeepsAnImageWithoutCommittedPlanes)
{
    ImageInstance* image = NewImage(ImageKindDocument);
    ASSERT_NE(InitImageBuffers(image, 4, 2, 24, ImageBuffersNoThread | ImageBuffersNoCommitted), nullptr);
    Scribble(image->workG, 4, 2, 5);
    auto before = Snapshot(image->workG, 4, 2);
    ASSERT_EQ(BeginImageResize(image, 8, 8), 1);
    ASSERT_EQ(RevertImageResize(image, 8, 8), 1);
    // Parking the old pixels must not leave committed planes on an image that was made without
    // them.
    EXPECT_EQ(image->committedG, nullptr);
    EXPECT_EQ(Snapshot(image->workG, 4, 2), before);
    DisposeObject(ImageObject(image));
}

TEST_F(ImageBuffersTest, FinishTakesTheNewSize)
{
    ImageInstance* document = NewDocument(5, 3);
    ImageInstance* layer = NewPaintLayer(document, 9, 9, 9);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(BeginImageResize(layer, 7, 2), 1);
    // The work plane already has the new size, so this is the point where a transform writes its
    // result.
    for (int32_t y = 0; y < 2; y++)
        std::memset(layer->workGrey[y], 77, 7);
    ASSERT_EQ(FinishImageResize(layer, 7, 2), 1);
    EXPECT_EQ(layer->width, 7);
    EXPECT_EQ(layer->height, 2);
    EXPECT_EQ(layer->layerRect.width, 7);
    EXPECT_EQ(layer->layerRect.height, 2);
    EXPECT_EQ(layer->committedGrey, nullptr);
    // After a finished resize every row counts as used over its full width, here 0 to 6 for 7
    // columns.
    for (int32_t y = 0; y < 2; y++) {
        EXPECT_EQ(layer->firstX[y], 0);
        EXPECT_EQ(layer->lastX[y], 6);
    }
    EXPECT_EQ(layer->spareR, layer->workGrey[2]);

    ASSERT_EQ(BeginImageResize(document, 6, 4), 1);
    for (int32_t y = 0; y < 4; y++) {
        // The values differ by row and by plane, so a mixed-up row or plane would show: red in row
        // 3 is 10 + 3 = 13.
        std::memset(document->workR[y], 10 + y, 6);
        std::memset(document->workG[y], 20 + y, 6);
        std::memset(document->workB[y], 30 + y, 6);
    }
    ASSERT_EQ(FinishImageResize(document, 6, 4), 1);
    EXPECT_EQ(document->width, 6);
    EXPECT_EQ(document->committedR[3][5], 13);   // the transform is now the committed picture
    EXPECT_EQ(document->committedB[0][0], 30);
    EXPECT_EQ(document->lockCount.load(), 0);
}

TEST_F(ImageBuffersTest, DuplicateKeepsPixelsAndLayers)
{
    ImageInstance* document = NewDocument(6, 4);
    ASSERT_NE(document, nullptr);
    Scribble(document->committedR, 6, 4, 7);
    Scribble(document->committedG, 6, 4, 8);
    Scribble(document->committedB, 6, 4, 9);
    ImageInstance* red = NewPaintLayer(document, 255, 0, 0);
    ImageInstance* blue = NewPaintLayer(document, 0, 0, 255);
    ASSERT_NE(blue, nullptr);
    Scribble(red->workGrey, 6, 4, 10);
    Scribble(blue->workGrey, 6, 4, 11);
    // Red is marked over the whole 6 by 4 area, blue only over columns 1 to 4 of rows 1 and 2.
    // Blue's row 0 stays empty, which the copy has to keep.
    ExtendRowExtents(red, 0, 0, 5, 3);
    ExtendRowExtents(blue, 1, 1, 4, 2);
    // Fills the work planes with the composed picture, so that the copy's work planes have
    // something definite to match.
    RenderImage(document);

    ImageInstance* copy = DuplicateImage(document, 0);
    ASSERT_NE(copy, nullptr);
    documents.push_back(copy);
    EXPECT_NE(copy->thread, nullptr);   // a copied document gets its own image thread
    EXPECT_EQ(Snapshot(copy->committedG, 6, 4), Snapshot(document->committedG, 6, 4));
    EXPECT_EQ(Snapshot(copy->workR, 6, 4), Snapshot(document->workR, 6, 4));
    ImageInstance* first = GetFirstLayer(copy);
    ASSERT_NE(first, nullptr);
    ImageInstance* second = GetNextObject(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetNextObject(second), nullptr);
    // The layers keep their order: red is the lower one and blue the upper.
    EXPECT_EQ(first->colour[0], 255);
    EXPECT_EQ(second->colour[2], 255);
    EXPECT_EQ(second->colour[0], 0);
    EXPECT_STREQ(second->modeName, "Paint");
    EXPECT_EQ(Snapshot(second->workGrey, 6, 4), Snapshot(blue->workGrey, 6, 4));
    EXPECT_EQ(second->firstX[1], 1);
    EXPECT_EQ(second->lastX[2], 4);
    EXPECT_TRUE(RowExtentEmpty(second, 0));
    // The copy's current layer is its own copy of blue, not a pointer into the original.
    EXPECT_EQ(copy->currentLayer, second);

    ImageInstance* raw = DuplicateImage(document, DuplicateImageRaw);
    ASSERT_NE(raw, nullptr);
    documents.push_back(raw);
    EXPECT_EQ(raw->committedR, nullptr);
    // A raw copy has no committed planes. Its work planes hold the source's committed picture, not
    // the composed one with the layers in it.
    EXPECT_EQ(Snapshot(raw->workB, 6, 4), Snapshot(document->committedB, 6, 4));
    ImageInstance* rawLayer = GetFirstLayer(raw);
    ASSERT_NE(rawLayer, nullptr);
    EXPECT_EQ(rawLayer->modeObject, nullptr);
    EXPECT_EQ(raw->member.Succ, nullptr);   // listed nowhere
}

TEST_F(ImageBuffersTest, WalkersAcceptNull)
{
    EXPECT_EQ(GetFirstLayer(nullptr), nullptr);
    EXPECT_EQ(GetLastLayer(nullptr), nullptr);
    EXPECT_EQ(GetNextObject(nullptr), nullptr);
    EXPECT_EQ(GetPrevObject(nullptr), nullptr);
    EXPECT_EQ(GetFirstImage(nullptr), nullptr);
    ImageInstance* document = NewDocument(3, 3);
    ImageInstance* a = NewPaintLayer(document, 0, 0, 0);
    ImageInstance* b = NewPaintLayer(document, 0, 0, 0);
    EXPECT_EQ(GetFirstLayer(document), a);
    EXPECT_EQ(GetLastLayer(document), b);
    // Layers run from bottom to top, and a new one goes on top, so b follows a.
    EXPECT_EQ(GetPrevObject(b), a);
    EXPECT_EQ(GetPrevObject(a), nullptr);
    // Moving the top layer to the bottom.
    DoMethod(ImageObject(b), Kt_MoveLayerToBottom);
    EXPECT_EQ(GetFirstLayer(document), b);
    // With two layers, one step up from the bottom is the top again.
    DoMethod(ImageObject(b), Kt_MoveLayerUp);
    EXPECT_EQ(GetLastLayer(document), b);
}
