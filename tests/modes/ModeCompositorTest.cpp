// The mode classes inside the compositor: each layer at full coverage with
// neutral factors must leave exactly its mode's bytes in the picture.
#include "tests/modes/ModeDocument.h"

#include <atomic>
#include <thread>

#include "kt/core/Notify.h"
#include "tests/support/TestTask.h"

namespace {

// The tests build whole documents, put mode layers on them, render through the compositor and read
// the working planes back. The result is compared with the same mode core called directly, with a
// second document rendered once, or with a formula over the input picture. Fixed noise seeds make
// each picture repeatable, so the comparisons are exact. Settings go in through the mode object's
// method IDs, while source images are set on the layer itself. This class only adds a mode name as
// parameter to the shared fixture, which owns the documents.
class ModesThroughTheCompositor : public ModeDocumentTest, public ::testing::WithParamInterface<const char*> {};

// Runs one mode two ways on the same 13 x 7 picture: as the only layer of a document, and as a
// bare core without a compositor. Colour, coverage and bound sizes have to agree on both sides, or
// a difference would say nothing about the compositor.
TEST_P(ModesThroughTheCompositor, WriteWhatTheModeComputes)
{
    const TestPicture picture = TestPicture::Noise(13, 7, 17);
    ImageInstance* document = NewDocument(picture);
    ASSERT_TRUE(document);
    ImageInstance* layer = NewModeLayer(document, GetParam(), {200, 30, 90});
    ASSERT_TRUE(layer);
    // The layer's mode object must carry a core of its own; without this check a layer that lost
    // its mode would only show up as differing pixels.
    ModeCore* core = ModeCoreOf(layer->modeObject);
    ASSERT_TRUE(core);
    Render(document, 0, document->height - 1);

    auto reference = NewModeCore(GetParam());
    ModeBinding binding;
    // The bare core has no layer to learn sizes from, so it gets them here. They matter to modes
    // whose defaults depend on the bound size, such as RubTiled, which starts with an eighth of
    // it.
    binding.layerWidth = 13, binding.layerHeight = 7, binding.documentWidth = 13, binding.documentHeight = 7;
    reference->Bind(binding);
    // Coverage 255 matches what NewModeLayer fills in by default.
    TestLayer coverage(13, 7, 255);
    const TestPicture expected = DirectResult(*reference, picture, LayerCall({200, 30, 90}, &coverage));
    const TestPicture got = Working(document);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(got.planes[ch], expected.planes[ch]) << "channel " << ch;
}

// The list is kept by hand and holds the 26 names that ModeCoreName walks in ModeSettingsTest.cpp.
// A new mode fails the count there but is rendered here only once its name is added.
INSTANTIATE_TEST_SUITE_P(EveryMode, ModesThroughTheCompositor,
                         ::testing::Values("Adjust", "BasRelief", "Blur", "BurnThru", "ChannelFlip", "Colourize",
                                           "ColourToGrey", "DifferenceRGB", "DoubleVision", "Emboss", "Fire",
                                           "FireBlur", "FlipX", "FlipY", "Negative", "OctaVision", "Pixelize",
                                           "Posterize", "RadialBlur", "Randomize", "RubThru", "RubTiled",
                                           "Solarize", "Threshold", "Tile", "UnsharpMask"));

TEST_F(ModeDocumentTest, SettingsGoThroughTheModeObjectsIds)
{
    // All three channels are 100, so each pixel's sum is 300, the number the threshold check below
    // relies on.
    ImageInstance* document = NewDocument(TestPicture(4, 4, 100));
    ImageInstance* layer = NewModeLayer(document, "Threshold");
    KtObject* mode = layer->modeObject;
    // Threshold setters answer the stored value, and the getter ID is the setter plus 10: 2059
    // stores 20 and 2069 reads it back. The limit compared with the sum is then 3 * 20 = 60.
    EXPECT_EQ(DoMethod(mode, 2059, 20), 20u);
    EXPECT_EQ(DoMethod(mode, 2069), 20u);
    EXPECT_EQ(DoMethod(mode, 2099, 77), 77u);
    Render(document, 0, 3);
    EXPECT_EQ(document->workG[2][2], 77);   // 300 is not below 60
    EXPECT_EQ(DoMethod(mode, Kt_GetModeLayer), KtWord(layer));
    EXPECT_EQ(DoMethod(mode, Kt_GetModeOptionsPanel), 0u);
    EXPECT_EQ(DoMethod(mode, Kt_GetModeFlags), 0u);

    ImageInstance* blurLayer = NewModeLayer(document, "Blur");
    // Blur's setter answers 0 whatever it stores, so its answer proves nothing here. The getter
    // does: a new Blur answers 3 for 2468, so reading 0 shows that the value arrived.
    EXPECT_EQ(DoMethod(blurLayer->modeObject, 2458, 0), 0u);
    EXPECT_EQ(DoMethod(blurLayer->modeObject, 2468), 0u);
    // RubThru is one of the modes whose flags are 1; Threshold above answers 0.
    EXPECT_EQ(DoMethod(NewModeLayer(document, "RubThru")->modeObject, Kt_GetModeFlags), 1u);
}

// A blur above another mode reads the picture the layers below make.
TEST_F(ModeDocumentTest, AnUpperLayerReadsThePictureOfTheLayersBelow)
{
    const TestPicture picture = TestPicture::Noise(16, 10, 3);
    ImageInstance* document = NewDocument(picture);
    NewModeLayer(document, "Negative");
    NewModeLayer(document, "Blur");
    Render(document, 0, 9);
    auto negative = NewModeCore("Negative");
    auto blur = NewModeCore("Blur");
    // The inner call makes the negative, the outer one blurs it, in the order the layers were
    // added. A blur that read the document's own picture would come out without the inversion.
    const TestPicture expected = DirectResult(*blur, DirectResult(*negative, picture));
    EXPECT_EQ(Working(document).planes[0], expected.planes[0]);
    EXPECT_EQ(Working(document).planes[2], expected.planes[2]);
}

// Rows 0..9 are rendered, the picture under the layer changes, rows 10..19
// are rendered by a new render: no column sum of the old picture may leak.
TEST_F(ModeDocumentTest, BlurInTwoHalvesAfterAChangeEqualsOneRender)
{
    const TestPicture before = TestPicture::Noise(24, 20, 1), after = TestPicture::Noise(24, 20, 2);
    // Without the Posterize layer the blur is the lowest layer and reads the document's picture;
    // with it, the blur reads what another mode has made. Both ways of getting input have to
    // forget the old rows.
    for (bool upper : {false, true}) {
        ImageInstance* document = NewDocument(before);
        if (upper)
            NewModeLayer(document, "Posterize");
        NewModeLayer(document, "Blur");
        Render(document, 0, 9);
        // SetCommitted writes the pixels directly and sends no notification, so the blur can
        // notice the change only through the new render. It also overwrites working rows 0..9 with
        // the plain new picture.
        SetCommitted(document, after);
        Render(document, 10, 19);

        ImageInstance* fresh = NewDocument(after);
        if (upper)
            NewModeLayer(fresh, "Posterize");
        NewModeLayer(fresh, "Blur");
        Render(fresh, 0, 19);
        const TestPicture halves = Working(document), whole = Working(fresh);
        // Only rows 10..19 are compared, since the upper half of this document no longer holds a
        // rendered result.
        for (int ch = 0; ch < 3; ++ch)
            for (int32_t y = 10; y < 20; ++y)
                for (int32_t x = 0; x < 24; ++x)
                    ASSERT_EQ(halves.at(ch, x, y), whole.at(ch, x, y)) << upper << " " << x << "," << y;
    }
}

// A whole picture kept for a render must not outlive it, down to a document
// of one pixel, whose scratch bounds look like a cleared rectangle's.
TEST_F(ModeDocumentTest, WholePictureModesSeeAChangeAtTheNextRender)
{
    for (const char* mode : {"RadialBlur", "Tile", "Blur"})
        for (int32_t side : {1, 5}) {
            const TestPicture after = TestPicture::Noise(side, side, 3);
            ImageInstance* document = NewDocument(TestPicture::Noise(side, side, 2));
            // With Negative below, the mode under test reads a composed picture and not the
            // document's planes, so something has to be made for each render that could be kept
            // too long.
            NewModeLayer(document, "Negative");
            NewModeLayer(document, mode);
            Render(document, 0, side - 1);
            SetCommitted(document, after);
            // The same rectangle is rendered again with the same layers and settings; only the
            // pixels differ. A picture kept from the first render would give the old result here,
            // while the fresh document cannot have one.
            Render(document, 0, side - 1);
            ImageInstance* fresh = NewDocument(after);
            NewModeLayer(fresh, "Negative");
            NewModeLayer(fresh, mode);
            Render(fresh, 0, side - 1);
            EXPECT_EQ(Working(document).planes[0], Working(fresh).planes[0]) << mode << " " << side;
        }
}

TEST_F(ModeDocumentTest, RubThruReadsTheLayersSourceImage)
{
    const TestPicture picture = TestPicture::Noise(20, 12, 4), sourcePicture = TestPicture::Noise(5, 4, 5);
    ImageInstance* document = NewDocument(picture);
    ImageInstance* source = NewDocument(sourcePicture);
    ImageInstance* layer = NewModeLayer(document, "RubThru");
    DoMethod(ImageObject(layer), Kt_SetLayerSourceImage, source);
    // The rectangle is x, y, width, height: the 5 x 4 source covers columns 10..14 and rows 3..6.
    DoMethod(ImageObject(layer), Kt_SetSourceImageRect, 10, 3, 5, 4);
    Render(document, 0, 11);
    const TestPicture got = Working(document);
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 20; ++x) {
            // Inside the rectangle the source shows unscaled from its own corner: pixel (12, 5)
            // takes source pixel (2, 2). Outside it the picture must pass through although the
            // layer has full coverage.
            const bool inside = x >= 10 && x < 15 && y >= 3 && y < 7;
            ASSERT_EQ(got.at(1, x, y), inside ? sourcePicture.at(1, x - 10, y - 3) : picture.at(1, x, y))
                << x << "," << y;
        }
}

// Two documents may read each other as sources: a change of one is taken
// round the ring once (each layer relays it to its document, whose change
// reaches the other's layer) and stops where it began, since a notification
// does not call again where an outer call of it went.
TEST_F(ModeDocumentTest, DocumentsThatReadEachOtherTakeAChangeRoundOnce)
{
    const TestPicture picture = TestPicture::Noise(6, 4, 3);
    ImageInstance* a = NewDocument(picture);
    ImageInstance* b = NewDocument(picture);
    ImageInstance* onA = NewModeLayer(a, "RubThru");
    ImageInstance* onB = NewModeLayer(b, "RubThru");
    ASSERT_TRUE(onA && onB);
    DoMethod(ImageObject(onA), Kt_SetLayerSourceImage, b);
    DoMethod(ImageObject(onB), Kt_SetLayerSourceImage, a);
    // Both links must be in place before the change is sent, or the upper bound on a's count would
    // hold simply because there is no ring.
    ASSERT_EQ(onA->sourceImage, b);
    ASSERT_EQ(onB->sourceImage, a);
    // The hooks get this struct's address as their data word and count into it, so they have to be
    // removed before it goes out of scope.
    struct Heard {
        int a = 0, b = 0;
    } heard;
    NotifyRecord* onAHeard = AddNotifyHook(
        ImageObject(a), Kt_ImageChanged, Kt_EveryTime,
        [](KtWord data, KtObject*, uint32_t, const KtWord*) { KtWordPointer<Heard>(data)->a++; }, KtWord(&heard));
    NotifyRecord* onBHeard = AddNotifyHook(
        ImageObject(b), Kt_ImageChanged, Kt_EveryTime,
        [](KtWord data, KtObject*, uint32_t, const KtWord*) { KtWordPointer<Heard>(data)->b++; }, KtWord(&heard));
    // The path is a, then onB, which reads a, then b, then onA, which reads b, then a again. So a
    // may be heard twice, once for this call and once for the echo, and b at least once.
    NotifyImageChanged(a);
    EXPECT_GE(heard.b, 1) << "b heard that a changed";
    EXPECT_LE(heard.a, 2) << "a's own change came back at most once";
    RemoveNotify(onAHeard);
    RemoveNotify(onBHeard);
}

// An 8-bit source image has no colour planes: rub-through passes the
// picture through and the tiling modes tile the picture under the layer.
TEST_F(ModeDocumentTest, AnEightBitSourceImageIsNotRead)
{
    const TestPicture picture = TestPicture::Noise(16, 8, 6);
    ImageInstance* document = NewDocument(picture);
    // Depth 8 makes SetCommitted fill only the grey plane, from channel 0 of the noise.
    ImageInstance* grey = NewDocument(TestPicture::Noise(4, 4, 7), 8);
    ImageInstance* rub = NewModeLayer(document, "RubThru");
    DoMethod(ImageObject(rub), Kt_SetLayerSourceImage, grey);
    Render(document, 0, 7);
    EXPECT_EQ(Working(document).planes[0], picture.planes[0]);

    for (const char* mode : {"RubTiled", "Tile"}) {
        ImageInstance* tiled = NewDocument(picture);
        ImageInstance* layer = NewModeLayer(tiled, mode);
        DoMethod(ImageObject(layer), Kt_SetLayerSourceImage, grey);
        // The tile is 8 wide and 4 high, on a picture of 16 x 8 that stands in for the unread
        // source. Each tile is therefore the picture at half size.
        DoMethod(layer->modeObject, 2061, 8);
        DoMethod(layer->modeObject, 2081, 4);
        Render(tiled, 0, 7);
        const TestPicture got = Working(tiled);
        // Every second pixel of the picture is taken, and the tile repeats: at (11, 6) the place
        // in the tile is (3, 2), which reads picture pixel (6, 4).
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 16; ++x)
                ASSERT_EQ(got.at(2, x, y), picture.at(2, 2 * (x % 8), 2 * (y % 4))) << mode << x << "," << y;
    }
}

TEST_F(ModeDocumentTest, RubTiledStartsWithAnEighthOfItsSource)
{
    ImageInstance* document = NewDocument(TestPicture::Noise(40, 24, 8));
    ImageInstance* source = NewDocument(TestPicture::Noise(17, 5, 9));
    ImageInstance* layer = NewModeLayer(document, "RubTiled");
    // 40 / 8 = 5 columns.
    EXPECT_EQ(DoMethod(layer->modeObject, 2071), 5u);   // bound before the source: the document's size
    DoMethod(ImageObject(layer), Kt_SetLayerSourceImage, source);
    ImageInstance* second = NewModeLayer(document, "Tile");
    // Tile, added while only the other layer has a source, also starts from the document's width.
    EXPECT_EQ(DoMethod(second->modeObject, 2071), 5u);
    DoMethod(layer->modeObject, 2101, 0);   // reset: the source the layer has now, 17 x 5
    // 17 / 8 gives 2 for the width. For the height 5 / 8 would give 0, but a tile is at least one
    // pixel high, so the getter below answers 1.
    EXPECT_EQ(DoMethod(layer->modeObject, 2071), 2u);
    EXPECT_EQ(DoMethod(layer->modeObject, 2091), 1u);
}

// Two threads render one document with blur and adjust layers at once; the
// picture must come out as one render makes it.
TEST_F(ModeDocumentTest, ConcurrentRendersOfOneDocument)
{
    const TestPicture picture = TestPicture::Noise(48, 32, 10);
    ImageInstance* document = NewDocument(picture);
    NewModeLayer(document, "Adjust");
    ImageInstance* blur = NewModeLayer(document, "Blur");
    // The top layer has coverage 128, not full, and the reference document repeats the same three
    // layers in the same order.
    NewModeLayer(document, "Colourize", {90, 10, 200}, 128);
    ImageInstance* reference = NewDocument(picture);
    NewModeLayer(reference, "Adjust");
    NewModeLayer(reference, "Blur");
    NewModeLayer(reference, "Colourize", {90, 10, 200}, 128);
    Render(reference, 0, 31);

    std::atomic<bool> go{false};
    auto worker = [&](int32_t first) {
        // Each thread waits for the common flag, so that the renders and the setter overlap and do
        // not run one after another.
        while (!go.load())
            std::this_thread::yield();
        // One worker takes the even rows and the other the odd ones, a single row per call, so
        // neighbouring rows of the blur are made by different threads. Four rounds repeat the same
        // rows, and each round must leave the same pixels.
        for (int round = 0; round < 4; ++round)
            for (int32_t y = first; y < 32; y += 2)
                RenderImageRectLocked(document, 0, y, 47, y);
    };
    {
        TestTask a([&] { worker(0); }, "render a"), b([&] { worker(1); }, "render b");
        TestTask setter([&] {
            while (!go.load())
                std::this_thread::yield();
            // 100 is the value 2498 has on a new Blur, so the calls race the renders without
            // changing the expected picture.
            for (int i = 0; i < 50; ++i)
                DoMethod(blur->modeObject, 2498, 100);   // a setter racing the renders
        }, "setter");
        ASSERT_TRUE(a.started() && b.started() && setter.started());
        go.store(true);
        // All three threads are joined before the planes are read; the tasks use the locals of
        // this test by reference.
        EXPECT_TRUE(a.join());
        EXPECT_TRUE(b.join());
        EXPECT_TRUE(setter.join());
    }
    EXPECT_EQ(Working(document).planes[0], Working(reference).planes[0]);
    EXPECT_EQ(Working(document).planes[1], Working(reference).planes[1]);
}

}  // namespace
