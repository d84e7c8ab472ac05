// Deleting and loading layers without a display: a deleted layer comes back
// with its pixels when the deletion is undone, the only layer stays, and a
// layer read from a picture file shows that picture (a file that cannot be
// read leaves the document as it was).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ClassRegistry.h"
#include "app/panels/UndoRedoPlugin.h"
#include "formats/RegisterFormats.h"
#include "image/ActionProtocol.h"
#include "image/Compositor.h"
#include "image/History.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"

namespace {

uint32_t RegisterAll()
{
    InitAllImageClasses(GetKtBase());
    return 1;
}

// Gives each test a fresh library and a 12 by 8 document that already holds one paint layer, so a
// test that adds or loads a layer ends up with two.
class LayerCommands : public testing::Test {
protected:
    void SetUp() override
    {
        InstallImageFileHooks();
        // Starts from the hooks in place after InstallImageFileHooks and replaces one member, so
        // that the file hooks stay set while the library is open.
        ImageLibraryHooks hooks = GetImageLibraryHooks();
        hooks.registerClasses = RegisterAll;
        SetImageLibraryHooks(hooks);
        base_ = OpenImageLibrary();
        ASSERT_NE(base_, nullptr);
        document_ = NewImage(ImageKindDocument);
        ASSERT_NE(document_, nullptr);
        ASSERT_NE(InitImageBuffers(document_, kWidth, kHeight, 24, ImageBuffersNoThread), nullptr);
        DoMethod(ImageObject(document_), Kt_AddImage, document_);
        DoMethod(ImageObject(document_), Kt_NewLayer, ImageKindPaintLayer, kWidth, kHeight, 8);
        ASSERT_NE(document_->currentLayer, nullptr);
    }
    void TearDown() override
    {
        // The document goes first, while the library and its classes are still there; the classes
        // are freed only after the library is closed. Empty hooks at the end keep this test's
        // choices from reaching the next one.
        DisposeObject(ImageObject(document_));
        CloseImageLibrary();
        FreeAllImageClasses(GetKtBase());
        SetImageLibraryHooks(ImageLibraryHooks{});
    }
    // The picture as the document shows it, row by row.
    std::vector<uint8_t> Shown()
    {
        // The work planes are read only after a render, so that they show the latest change to the
        // layers. The result holds red, green and blue for each pixel, 12 * 8 * 3 = 288 bytes, in
        // the order of NetpbmPicture's pixels, so the two can be compared directly.
        RenderImage(document_);
        std::vector<uint8_t> pixels;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                pixels.insert(pixels.end(), {document_->workR[y][x], document_->workG[y][x], document_->workB[y][x]});
        return pixels;
    }
    int LayerCount()
    {
        int count = 0;
        for (ImageInstance* layer = GetFirstLayer(document_); layer; layer = GetNextObject(layer))
            count++;
        return count;
    }
    // The history keeps its latest step as the first member, so this is the step that an undo has
    // to start with.
    KtObject* Newest() { return KtWordObject(DoMethod(GetImageHistory(document_), Kt_GetFirstGroupObject)); }
    KtWord Steps() { return DoMethod(GetImageHistory(document_), Kt_CountMembers); }
    // The layer's own bytes, not the composed picture: plane after plane, leaving out those the
    // layer doesn't have. Two results can be compared only while the layer keeps the same planes
    // and size.
    static std::vector<uint8_t> Planes(ImageInstance* layer)
    {
        std::vector<uint8_t> bytes;
        for (PlaneRows plane : {layer->workR, layer->workG, layer->workB, layer->workGrey})
            if (plane)
                for (int y = 0; y < layer->height; y++)
                    bytes.insert(bytes.end(), plane[y], plane[y] + layer->width);
        return bytes;
    }
    // A picture file loaded as a layer; NULL when it could not be.
    ImageInstance* LoadLayer(ScratchDirectory& scratch, const NetpbmPicture& picture)
    {
        // Every call writes the same scratch file. A failed write also answers NULL, so a test's
        // check of the result covers both the writing and the loading.
        if (!WriteNetpbm(scratch.file("layer.ppm"), picture))
            return nullptr;
        return KtWordPointer<ImageInstance>(
            DoMethod(ImageObject(document_), Kt_LoadLayerFile, scratch.file("layer.ppm").c_str()));
    }

    // Width and height differ, so a mix-up of rows and columns can't go unnoticed.
    static constexpr int kWidth = 12, kHeight = 8;
    ImageLibBase* base_ = nullptr;
    ImageInstance* document_ = nullptr;
};

TEST_F(LayerCommands, ADeletedLayerComesBackWithItsPixelsOnUndo)
{
    ImageInstance* bottom = document_->currentLayer;
    // Set before the layer is made and filled; the 250 in red is looked for below as the first
    // byte of the picture, which proves that the fill shows.
    base_->globalColour[0] = 250;
    base_->globalColour[1] = 20;
    base_->globalColour[2] = 30;
    auto* painted = KtWordPointer<ImageInstance>(
        DoMethod(ImageObject(document_), Kt_NewLayer, ImageKindPaintLayer, kWidth, kHeight, 8));
    ASSERT_NE(painted, nullptr);
    DoMethod(ImageObject(document_), Kt_FillLayer, painted);
    const std::vector<uint8_t> before = Shown();
    ASSERT_EQ(before[0], 250) << "the filled layer shows its colour";

    // The pointer stays in use after this: the undo must bring back this very object, not a copy
    // of it, at its place above the bottom layer.
    ASSERT_NE(DoMethod(ImageObject(document_), Kt_DeleteLayer, painted), 0u);
    EXPECT_EQ(LayerCount(), 1);
    EXPECT_EQ(document_->currentLayer, bottom);
    EXPECT_NE(Shown(), before) << "the deleted layer no longer shows";

    ASSERT_EQ(UndoOneAction(document_, Newest()), 1);
    EXPECT_EQ(LayerCount(), 2);
    EXPECT_EQ(document_->currentLayer, painted);
    EXPECT_EQ(GetPrevObject(painted), bottom) << "back in its old place";
    EXPECT_EQ(Shown(), before);

    // Redone it goes again; the history then owns it until it is dropped.
    ASSERT_EQ(RedoFirstAction(document_, false), 1);
    EXPECT_EQ(LayerCount(), 1);
    EXPECT_NE(Shown(), before);
}

// Undoing a deletion links the layer back as it was: no step of its own
// is recorded on the way, and it keeps its colour whatever the colour is
// now.
TEST_F(LayerCommands, UndoingADeletionRecordsNothingAndKeepsTheLayersColour)
{
    // The two colours differ in each channel, so a layer that took on the wrong one is seen
    // whichever byte is compared.
    const uint8_t red[3] = {250, 20, 30}, green[3] = {10, 200, 90};
    std::memcpy(base_->globalColour, red, 3);
    auto* painted = KtWordPointer<ImageInstance>(
        DoMethod(ImageObject(document_), Kt_NewLayer, ImageKindPaintLayer, kWidth, kHeight, 8));
    ASSERT_NE(painted, nullptr);
    DoMethod(ImageObject(document_), Kt_FillLayer, painted);
    const std::vector<uint8_t> before = Shown();
    // Counted before the deletion. Deleting adds a step and undoing takes it out again, so the
    // count must return to this number; a step recorded during the undo would leave it higher.
    const KtWord steps = Steps();
    ASSERT_NE(DoMethod(ImageObject(document_), Kt_DeleteLayer, painted), 0u);
    // Changed between the deletion and its undo: a layer that took the current colour when linked
    // back would now hold 10, 200, 90 instead of 250, 20, 30.
    std::memcpy(base_->globalColour, green, 3);
    ASSERT_EQ(UndoOneAction(document_, Newest()), 1);
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(std::vector<uint8_t>(painted->colour, painted->colour + 3), std::vector<uint8_t>(red, red + 3));
    EXPECT_EQ(Shown(), before);
}

TEST_F(LayerCommands, TheOnlyLayerIsNotDeleted)
{
    ImageInstance* only = document_->currentLayer;
    EXPECT_EQ(DoMethod(ImageObject(document_), Kt_DeleteLayer, only), 0u);
    // A null layer is refused as well; it doesn't stand for the current layer.
    EXPECT_EQ(DoMethod(ImageObject(document_), Kt_DeleteLayer, 0), 0u);
    EXPECT_EQ(LayerCount(), 1);
    EXPECT_EQ(document_->currentLayer, only);
}

TEST_F(LayerCommands, ALayerReadFromAFileShowsItsPicture)
{
    ScratchDirectory scratch;
    const NetpbmPicture picture = MakeTestPicture(kWidth, kHeight, 3);
    ASSERT_TRUE(WriteNetpbm(scratch.file("layer.ppm"), picture));
    RequesterRecorder requesters(1);
    auto* layer = KtWordPointer<ImageInstance>(
        DoMethod(ImageObject(document_), Kt_LoadLayerFile, scratch.file("layer.ppm").c_str()));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(document_->currentLayer, layer);
    EXPECT_EQ(LayerCount(), 2);
    // The picture has the document's size, so the loaded layer covers all of it and nothing from
    // the layer below may show through.
    EXPECT_EQ(Shown(), picture.pixels);
    EXPECT_EQ(requesters.count(), 0u);
}

// The picture is a step: undo takes it out of the layer again, redo brings
// it back byte for byte.
TEST_F(LayerCommands, ALoadedPictureIsAStepThatUndoesAndRedoesByteExact)
{
    ScratchDirectory scratch;
    const NetpbmPicture picture = MakeTestPicture(kWidth, kHeight, 3);
    const std::vector<uint8_t> before = Shown();
    RequesterRecorder requesters(1);
    ImageInstance* layer = LoadLayer(scratch, picture);
    ASSERT_NE(layer, nullptr);
    const std::vector<uint8_t> loaded = Planes(layer);
    // Taken right after the load, the newest step must be the one that holds the picture. The
    // checks below tie it to the layer by its class and by the layer it names.
    KtObject* step = Newest();
    ASSERT_NE(step, nullptr);
    EXPECT_STREQ(step->cls->name, "ImageAction");
    EXPECT_EQ(KtWordPointer<ImageInstance>(DoMethod(step, Kt_GetActionLayer)), layer);
    EXPECT_EQ(Shown(), picture.pixels);

    ASSERT_EQ(UndoOneAction(document_, step), 1);
    EXPECT_EQ(Shown(), before);
    // Undoing the step empties the layer but doesn't remove it, so its planes can still be read.
    // Zero bytes alone aren't enough: each row's span must be empty too, which is written as a
    // first column greater than the last.
    EXPECT_EQ(Planes(layer), std::vector<uint8_t>(loaded.size(), 0)) << "the layer is empty again";
    for (int y = 0; y < layer->height; y++)
        EXPECT_GT(layer->firstX[y], layer->lastX[y]) << "row " << y;

    ASSERT_EQ(RedoFirstAction(document_, false), 1);
    // Redo puts the same step object back at the front of the history instead of recording a new
    // one.
    EXPECT_EQ(Newest(), step);
    EXPECT_EQ(Planes(layer), loaded);
    EXPECT_EQ(Shown(), picture.pixels);
    EXPECT_EQ(requesters.count(), 0u);
}

// A replay of the loaded layer (here the undo of a later clear, and one
// after the undo budget has run short) paints the picture back: it is not
// undo data the budget may free.
TEST_F(LayerCommands, AReplayOfALoadedLayerKeepsItsPicture)
{
    ScratchDirectory scratch;
    const NetpbmPicture picture = MakeTestPicture(kWidth, kHeight, 3);
    RequesterRecorder requesters(1);
    ImageInstance* layer = LoadLayer(scratch, picture);
    ASSERT_NE(layer, nullptr);
    const std::vector<uint8_t> loaded = Planes(layer);

    DoMethod(ImageObject(document_), Kt_ClearLayer, layer);
    // Makes sure that the clear changed the picture; otherwise the comparisons after the undo
    // would hold even if nothing had been painted back.
    ASSERT_NE(Shown(), picture.pixels);
    ASSERT_EQ(UndoOneAction(document_, Newest()), 1);
    EXPECT_EQ(Planes(layer), loaded);
    EXPECT_EQ(Shown(), picture.pixels);

    // The order matters: the budget drops to zero, the document is charged against it and the undo
    // data is freed, and only then is the layer replayed. A picture kept merely as undo data would
    // be gone by then, and the planes would no longer match.
    base_->maxUndoRedoSize.store(0);
    ChargeImageUndoBudget(document_);
    FreeListUndoData(GetImageHistory(document_), 0);
    ReplayImage(layer);
    EXPECT_EQ(Planes(layer), loaded);
    EXPECT_EQ(Shown(), picture.pixels);
}

TEST_F(LayerCommands, AFileThatCannotBeReadLeavesTheDocument)
{
    ScratchDirectory scratch;
    const std::string broken = scratch.file("broken.ppm");
    ASSERT_TRUE(WriteNetpbm(broken, MakeTestPicture(kWidth, kHeight, 3)));
    // The pixels alone need 288 bytes, so a file cut to 20 exists but can't hold the picture. The
    // second path is never written, which gives the other way to fail.
    std::filesystem::resize_file(broken, 20);
    const std::vector<uint8_t> before = Shown();
    ImageInstance* current = document_->currentLayer;
    const KtWord steps = Steps();
    // Made once, outside the loop, so its count adds up over both paths and must end at 2.
    RequesterRecorder requesters(1);
    for (const std::string& path : {broken, scratch.file("missing.ppm")})
        EXPECT_EQ(DoMethod(ImageObject(document_), Kt_LoadLayerFile, path.c_str()), 0u) << path;
    EXPECT_EQ(LayerCount(), 1);
    EXPECT_EQ(document_->currentLayer, current);
    EXPECT_EQ(Shown(), before);
    EXPECT_EQ(Steps(), steps) << "nothing recorded";
    EXPECT_EQ(requesters.count(), 2u) << "each failure says why";
}

}  // namespace
