// The canvas steps without a display: rotation by any angle, scaling with
// the layers, crop and canvas border, each recorded in the history and
// undone and redone byte for byte, and refused or reverted whole when the
// document cannot take the new size.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "EditFixture.h"
#include "edit/actions/CropAction.h"
#include "edit/actions/TransformAction.h"
#include "image/History.h"
#include "image/PixelRoutines.h"
#include "image/ScaleImage.h"
#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/widgets/ListTree.h"

namespace {

// Joined to the flags of each direct ScaleImage call here and to those of each action made by
// Transform.
constexpr uint32_t Quiet = ScaleFlagNoProgress;

// Everything a canvas step may change, to compare before and after.
struct Picture {
    int32_t width, height;
    std::vector<uint8_t> committed;   // R, G, B rows
    // The place comes from layerRect, and the bytes are the grey, red, green and blue working
    // planes one after another. The defaulted comparison takes in each member, so a field added
    // later is compared without further work.
    struct Layer {
        int32_t kind, width, height, x, y;
        std::vector<uint8_t> bytes;
        bool operator==(const Layer&) const = default;
    };
    std::vector<Layer> layers;
    bool operator==(const Picture&) const = default;
};

// Copies row by row, since a plane is reached through its row pointers. A null plane gives no
// bytes, so a layer without some of the planes can go through the same loop as one that has them.
std::vector<uint8_t> PlaneBytes(PlaneRows plane, int32_t width, int32_t height)
{
    std::vector<uint8_t> bytes;
    if (plane)
        for (int32_t y = 0; y < height; y++)
            bytes.insert(bytes.end(), plane[y], plane[y] + width);
    return bytes;
}

// Makes a deep copy that stays valid while the document is resized. For the document itself it
// holds the committed planes and not the working ones; for a layer it holds the working planes.
// Layers are stored in list order, so a change of order counts as a difference too.
Picture Take(ImageInstance* document)
{
    Picture picture{document->width, document->height, {}, {}};
    for (PlaneRows plane : {document->committedR, document->committedG, document->committedB}) {
        std::vector<uint8_t> bytes = PlaneBytes(plane, document->width, document->height);
        picture.committed.insert(picture.committed.end(), bytes.begin(), bytes.end());
    }
    for (ImageInstance* layer = GetFirstLayer(document); layer; layer = GetNextObject(layer)) {
        Picture::Layer entry{layer->kind, layer->width, layer->height, layer->layerRect.x, layer->layerRect.y, {}};
        for (PlaneRows plane : {layer->workGrey, layer->workR, layer->workG, layer->workB}) {
            std::vector<uint8_t> bytes = PlaneBytes(plane, layer->width, layer->height);
            entry.bytes.insert(entry.bytes.end(), bytes.begin(), bytes.end());
        }
        picture.layers.push_back(entry);
    }
    return picture;
}

uint8_t Red(ImageInstance* document, int32_t x, int32_t y)
{
    return document->committedR[y][x];
}

class CanvasStepsTest : public EditTest {
public:
    void SetUp() override
    {
        EditTest::SetUp();
        // Both classes are set up before a test runs, because Transform and Crop make their
        // objects by class name.
        ASSERT_EQ(InitTransformActionClass(), 1u);
        ASSERT_EQ(InitCropActionClass(), 1u);
        // The snapshot of a picture cut to a third is more than three of
        // the pictures left: a roomier budget keeps the steps undoable.
        base->maxUndoRedoSize.store(10);
    }

    // A document with a noise picture (committed and working alike) and
    // one paint layer with noise coverage.
    ImageInstance* NoiseDocument(int32_t width, int32_t height, bool withLayer = true)
    {
        ImageInstance* document = NewDocument(width, height);
        // The seed comes from the size, so two documents of the same size and layer choice hold
        // the same noise, and a failure can be repeated.
        std::mt19937 random(uint32_t(width * 7919 + height));
        for (PlaneRows plane : {document->committedR, document->committedG, document->committedB})
            for (int32_t y = 0; y < height; y++)
                for (int32_t x = 0; x < width; x++)
                    plane[y][x] = uint8_t(random());
        for (int32_t y = 0; y < height; y++) {
            std::memcpy(document->workR[y], document->committedR[y], size_t(width));
            std::memcpy(document->workG[y], document->committedG[y], size_t(width));
            std::memcpy(document->workB[y], document->committedB[y], size_t(width));
        }
        if (withLayer) {
            ImageInstance* layer = NewPaintLayer(document);
            for (int32_t y = 0; y < height; y++)
                for (int32_t x = 0; x < width; x++)
                    layer->workGrey[y][x] = uint8_t(random());
            // The coverage was written straight into the rows, so this runs last, once the bytes
            // are final.
            FillRowExtents(layer);
        }
        return document;
    }

    // A step recorded in the history and done; NULL when it was refused.
    KtObject* Record(ImageInstance* document, KtObject* action, KtWord* result)
    {
        EXPECT_NE(action, nullptr);
        if (!action)
            return nullptr;
        EXPECT_EQ(AddImageAction(document, action), 1);
        *result = DoMethod(action, Kt_DoAction);
        // The action comes back whether it was done or refused; a refusal shows as 0 in result. If
        // there was no action, result keeps its old value, which is why callers preset it to the
        // opposite of what they expect.
        return action;
    }
    // The angle is in whole degrees here, while RotateImageByAngle and ComputeRotation take
    // hundredths: 90 here is 9000 there. A width and height of 0 keep the size the turn gives.
    KtObject* Transform(int32_t angle, int32_t width, int32_t height, uint32_t flags)
    {
        return NewObject("TransformAction", Kt_SetTransformActionWidth, width, Kt_SetTransformActionHeight, height,
                         Kt_SetTransformActionFlags, flags | Quiet, Kt_SetActionAngle, angle, TAG_DONE);
    }
    // (x2, y2) lies just outside the new canvas: Crop(5, 4, 25, 14, 0) gives 20 x 10. Negative or
    // larger corners add a border. The fill has red in its lowest byte, so 0x00336699 is red 0x99,
    // green 0x66, blue 0x33. Qualifier 0 makes a crop that stays pending.
    KtObject* Crop(int32_t x0, int32_t y0, int32_t x2, int32_t y2, uint32_t fill, int32_t qualifier = 1)
    {
        KtObject* action = NewObject("CropAction", Kt_SetCropActionFill, fill, TAG_DONE);
        const int32_t corners[4][2] = {{x0, y0}, {x2, y0}, {x2, y2}, {x0, y2}};
        for (const auto& corner : corners) {
            // Going through intptr_t keeps the sign of a negative corner when it is widened to a
            // KtWord.
            const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(corner[0]))},
                                    {Kt_SetActionY, KtWord(intptr_t(corner[1]))},
                                    {TAG_DONE, 0}};
            DoMethod(action, Kt_AddActionPoint, tags);
        }
        DoMethod(action, Kt_SetActionQualifier, qualifier);
        return action;
    }
    // Undo as the undo button does it: out of the history, then undone.
    static KtWord Undo(ImageInstance* document, KtObject* action)
    {
        // The action has left the history by the time it is undone, and it goes to the head of the
        // redo list even when the undo answers 0. Redo runs the same path backwards, so the two
        // have to be called in turn for one action.
        DoMethod(GetImageHistory(document), Kt_RemoveMember, action);
        const KtWord undone = DoMethod(action, Kt_UndoAction);
        DoMethod(GetImageRedoList(document), Kt_AddHead, action);
        return undone;
    }
    static KtWord Redo(ImageInstance* document, KtObject* action)
    {
        DoMethod(GetImageRedoList(document), Kt_RemoveMember, action);
        const KtWord redone = DoMethod(action, Kt_RedoAction);
        DoMethod(GetImageHistory(document), Kt_AddHead, action);
        return redone;
    }
};

TEST_F(CanvasStepsTest, TurnedSizesFollowTheBoundingBoxAndSmoothAddsTwoEachWay)
{
    struct Case {
        int32_t width, height, angle;
        uint32_t flags;
        int32_t newWidth, newHeight;
    };
    // Angles are hundredths of a degree and wrap at a full turn: -9000 gives the size of 27000,
    // and 45000 that of 9000. The smooth flag adds its two pixels each way even at a right angle,
    // where the smooth kernel itself is not used.
    const Case cases[] = {
        {100, 50, 9000, 0, 50, 100},
        {100, 50, 9000, ScaleFlagSmooth, 52, 102},
        {100, 50, 18000, 0, 100, 50},
        {100, 50, 27000, 0, 50, 100},
        {100, 50, 36000, 0, 100, 50},
        {100, 50, -9000, 0, 50, 100},    // a quarter turn back
        {100, 50, 45000, 0, 50, 100},    // one and a quarter turns
    };
    for (const Case& c : cases) {
        const RotationGeometry g = ComputeRotation(c.width, c.height, c.angle, c.flags);
        EXPECT_EQ(g.newWidth, c.newWidth) << c.angle;
        EXPECT_EQ(g.newHeight, c.newHeight) << c.angle;
        EXPECT_FALSE(g.smooth) << "right angles take the nearest kernel";
    }
    const RotationGeometry diagonal = ComputeRotation(100, 100, 4500, ScaleFlagSmooth);
    EXPECT_TRUE(diagonal.smooth);
    // The diagonal of 100 x 100 is about 141.4, and the smooth margin of 2 makes it 143.
    EXPECT_NEAR(diagonal.newWidth, 143, 2);
    EXPECT_NEAR(diagonal.newHeight, 143, 2);
}

TEST_F(CanvasStepsTest, FourQuarterTurnsGiveBackTheSameBytesWithTheLayer)
{
    ImageInstance* document = NoiseDocument(100, 50);
    const Picture before = Take(document);
    ASSERT_EQ(RotateImageByAngle(document, 9000, ScaleFlagAllLayers), 1);
    EXPECT_EQ(document->width, 50);
    EXPECT_EQ(document->height, 100);
    ImageInstance* layer = GetFirstLayer(document);
    EXPECT_EQ(layer->width, 50);
    EXPECT_EQ(layer->height, 100);
    // New pixel (x, y) is old pixel (99 - y, x).
    EXPECT_EQ(document->committedR[0][0], before.committed[size_t(99)]);
    // The last pixel, x = 49 and y = 99, was old pixel (0, 49), which sits at 49 x 100 in the
    // saved red plane.
    EXPECT_EQ(document->committedR[99][49], before.committed[size_t(49 * 100)]);
    for (int turn = 1; turn < 4; turn++)
        ASSERT_EQ(RotateImageByAngle(document, 9000, ScaleFlagAllLayers), 1);
    // Turns by right angles move pixels without blending them, so the bytes, the sizes and the
    // layer's place must all match after the fourth turn.
    EXPECT_EQ(Take(document), before);
}

TEST_F(CanvasStepsTest, ADiagonalTurnGrowsTheSquareWithBlackCornersAndAFullMiddle)
{
    ImageInstance* document = NewDocument(100, 100);
    DoMethod(ImageObject(document), Kt_FillImage, 0xffffff);
    CommitWorkingPlanes(document, 0, 0, 99, 99, 0, 0);
    for (uint32_t flags : {0u, uint32_t(ScaleFlagSmooth)}) {
        ImageInstance* turned = NewDocument(100, 100);
        DoMethod(ImageObject(turned), Kt_FillImage, 0xffffff);
        // Red reads the committed planes, so the white fill is committed over the whole picture,
        // corner (99, 99) included, before the turn.
        CommitWorkingPlanes(turned, 0, 0, 99, 99, 0, 0);
        ASSERT_EQ(RotateImageByAngle(turned, 4500, flags), 1);
        EXPECT_NEAR(turned->width, 141 + (flags ? 2 : 0), 2);
        EXPECT_EQ(turned->width, turned->height);
        const int32_t last = turned->width - 1, middle = turned->width / 2;
        // The turned square touches each side of the new canvas near its middle, which leaves the
        // four corners outside it.
        for (auto [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}})
            EXPECT_EQ(Red(turned, x, y), 0) << x << "," << y << " flags " << flags;
        EXPECT_EQ(Red(turned, middle, middle), 255);
        EXPECT_EQ(Red(turned, middle, 2), 255) << "the turned corner reaches the top edge";
        if (flags) {
            // Smooth edges fade: some pixel on the middle row is neither.
            bool between = false;
            for (int32_t x = 0; x < turned->width; x++)
                between |= Red(turned, x, 10) > 0 && Red(turned, x, 10) < 255;
            EXPECT_TRUE(between);
        }
    }
}

TEST_F(CanvasStepsTest, LayersTurnWithTheDocumentOnlyWhenAsked)
{
    ImageInstance* document = NoiseDocument(40, 20);
    ImageInstance* layer = GetFirstLayer(document);
    ASSERT_EQ(RotateImageByAngle(document, 9000, 0), 1);
    EXPECT_EQ(layer->width, 40) << "without the all-layers flag a layer keeps its size";
    // Read before the layer is turned, since the turn replaces the rows. The second call passes
    // the layer itself, which turns it without the document.
    const uint8_t marked = layer->workGrey[0][39];
    ASSERT_EQ(RotateImageByAngle(layer, 9000, 0), 1);
    EXPECT_EQ(layer->width, 20);
    EXPECT_EQ(layer->height, 40);
    // The layer's own quarter turn moved its old (39, 0) to (0, 0).
    EXPECT_EQ(layer->workGrey[0][0], marked);
}

TEST_F(CanvasStepsTest, ATransformOfNoDegreesAndNoSizeChangesNothing)
{
    ImageInstance* document = NoiseDocument(30, 20);
    const Picture before = Take(document);
    KtWord done = 0;
    Record(document, Transform(0, 0, 0, ScaleFlagAllLayers), &done);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(Take(document), before);
    // The name is read through the first history entry, which shows that a step without effect is
    // recorded all the same.
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(KtWordObject(DoMethod(GetImageHistory(document),
                                                                              Kt_GetFirstGroupObject)),
                                                    Kt_GetActionName)),
                 CatalogueString(132));
}

TEST_F(CanvasStepsTest, EveryStepUndoesAndRedoesByteForByte)
{
    struct Case {
        const char* what;
        // A function instead of a finished action, so that each case makes its own once its fresh
        // document exists. The lambdas capture nothing and get the fixture as an argument.
        std::function<KtObject*(CanvasStepsTest*)> make;
        int32_t width, height;
    };
    // A width of 0 leaves the size unchecked, for the 30 degree turn whose size depends on
    // rounding. The border runs from -3 to 33 and from -2 to 22, which gives 36 x 24.
    const Case cases[] = {
        {"rotate 30 smooth", [](CanvasStepsTest* t) { return t->Transform(30, 0, 0, ScaleFlagSmooth | ScaleFlagAllLayers); }, 0, 0},
        {"rotate 90", [](CanvasStepsTest* t) { return t->Transform(90, 0, 0, ScaleFlagAllLayers); }, 20, 30},
        {"scale up smooth", [](CanvasStepsTest* t) { return t->Transform(0, 45, 61, ScaleFlagSmooth | ScaleFlagAllLayers); }, 45, 61},
        {"scale down", [](CanvasStepsTest* t) { return t->Transform(0, 19, 14, ScaleFlagAllLayers); }, 19, 14},
        {"crop", [](CanvasStepsTest* t) { return t->Crop(5, 4, 25, 14, 0); }, 20, 10},
        {"border", [](CanvasStepsTest* t) { return t->Crop(-3, -2, 33, 22, 0x00ff8040); }, 36, 24},
    };
    for (const Case& c : cases) {
        ImageInstance* document = NoiseDocument(30, 20);
        const Picture before = Take(document);
        KtWord done = 0;
        KtObject* action = Record(document, c.make(this), &done);
        ASSERT_EQ(done, 1u) << c.what;
        if (c.width) {
            EXPECT_EQ(document->width, c.width) << c.what;
            EXPECT_EQ(document->height, c.height) << c.what;
        }
        const Picture after = Take(document);
        // Were the step to change nothing, the undo and redo checks below would pass without
        // proving anything.
        EXPECT_NE(after, before) << c.what;
        EXPECT_EQ(Undo(document, action), 1u) << c.what;
        EXPECT_EQ(Take(document), before) << c.what;
        EXPECT_EQ(Redo(document, action), 1u) << c.what;
        EXPECT_EQ(Take(document), after) << c.what;
    }
}

TEST_F(CanvasStepsTest, ABorderExtendsWithTheFillAndACropMovesTheAlphaLayer)
{
    ImageInstance* document = NoiseDocument(50, 40);
    const Picture before = Take(document);
    KtWord done = 0;
    KtObject* border = Record(document, Crop(-10, -10, 60, 50, 0x00336699), &done);
    ASSERT_EQ(done, 1u);
    EXPECT_EQ(document->width, 70);
    EXPECT_EQ(document->height, 60);
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(border, Kt_GetActionName)), CatalogueString(326));
    // The old picture now fills columns 10 to 59 and rows 10 to 49. The points sample two corners
    // and all four strips; (9, 30) and (60, 30) are the columns directly beside the picture.
    for (auto [x, y] : {std::pair{0, 0}, {9, 30}, {60, 30}, {69, 59}, {30, 5}, {30, 55}}) {
        EXPECT_EQ(document->committedR[y][x], 0x99) << x << "," << y;
        EXPECT_EQ(document->committedG[y][x], 0x66) << x << "," << y;
        EXPECT_EQ(document->committedB[y][x], 0x33) << x << "," << y;
    }
    EXPECT_EQ(document->committedR[10][10], before.committed[0]);
    ImageInstance* layer = GetFirstLayer(document);
    EXPECT_EQ(layer->width, 70);
    EXPECT_EQ(layer->workGrey[0][0], 0) << "new coverage is empty";
    EXPECT_EQ(layer->workGrey[10][10], before.layers[0].bytes[0]);

    ImageInstance* cropped = NoiseDocument(50, 40);
    auto* alpha = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(cropped), Kt_NewLayer, ImageKindAlphaLayer, 20, 20, 8));
    ASSERT_NE(alpha, nullptr);
    // Cropping at (10, 10) shifts this place by the same amount: 3 - 10 = -7 and 4 - 10 = -6. The
    // paint layer is cut to the canvas instead.
    alpha->layerRect.x = 3;
    alpha->layerRect.y = 4;
    const Picture croppedBefore = Take(cropped);
    KtObject* crop = Record(cropped, Crop(10, 10, 40, 30, 0), &done);
    ASSERT_EQ(done, 1u);
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(crop, Kt_GetActionName)), CatalogueString(123));
    EXPECT_EQ(cropped->width, 30);
    EXPECT_EQ(cropped->height, 20);
    EXPECT_EQ(GetFirstLayer(cropped)->width, 30) << "the paint layer shrinks with the document";
    EXPECT_EQ(alpha->width, 20) << "the alpha layer keeps its pixels";
    EXPECT_EQ(alpha->layerRect.x, -7);
    EXPECT_EQ(alpha->layerRect.y, -6);
    // New (0, 0) was old (10, 10), at 10 x 50 + 10 = 510 in the red plane.
    EXPECT_EQ(cropped->committedR[0][0], croppedBefore.committed[size_t(10 * 50 + 10)]);
    EXPECT_EQ(Undo(cropped, crop), 1u);
    EXPECT_EQ(Take(cropped), croppedBefore);
}

TEST_F(CanvasStepsTest, AnOffsetPaintLayerIsCutInItsOwnCoordinates)
{
    ImageInstance* document = NoiseDocument(40, 30, false);
    auto* layer = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, 12, 8, 8));
    layer->layerRect.x = 20;
    layer->layerRect.y = 15;
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 12; x++)
            layer->workGrey[y][x] = uint8_t(1 + y * 12 + x);
    FillRowExtents(layer);
    KtWord done = 0;
    KtObject* crop = Record(document, Crop(15, 10, 35, 25, 0), &done);
    ASSERT_EQ(done, 1u);
    // Document pixel (x, y) of the new canvas was (x + 15, y + 10); the
    // layer now covers the canvas from (0, 0).
    EXPECT_EQ(layer->width, 20);
    EXPECT_EQ(layer->height, 15);
    EXPECT_EQ(layer->layerRect.x, 0);
    EXPECT_EQ(layer->layerRect.y, 0);
    for (int32_t y = 0; y < 15; y++)
        for (int32_t x = 0; x < 20; x++) {
            // Undoes both shifts: first back to the document by (15, 10), then into the layer by
            // (20, 15). New pixel (5, 5) is thus the layer's old (0, 0), with value 1.
            const int32_t lx = x + 15 - 20, ly = y + 10 - 15;
            const uint8_t expected = lx >= 0 && lx < 12 && ly >= 0 && ly < 8 ? uint8_t(1 + ly * 12 + lx) : 0;
            ASSERT_EQ(layer->workGrey[y][x], expected) << x << "," << y;
        }
    // The undo has to bring back the layer's old size and place along with its bytes; the last
    // one, at (11, 7), is 1 + 7 x 12 + 11 = 96.
    EXPECT_EQ(Undo(document, crop), 1u);
    EXPECT_EQ(layer->width, 12);
    EXPECT_EQ(layer->layerRect.x, 20);
    EXPECT_EQ(layer->workGrey[7][11], 96);
}

TEST_F(CanvasStepsTest, AMixedCropFillsEveryNewColumnAndRow)
{
    // The left edge moves in by 10 and the right one out by 20; the top edge
    // out by 5 and the bottom one in by 5.
    ImageInstance* document = NoiseDocument(40, 30);
    KtWord done = 0;
    Record(document, Crop(10, -5, 60, 25, 0x00ffffff), &done);
    ASSERT_EQ(done, 1u);
    ASSERT_EQ(document->width, 50);
    ASSERT_EQ(document->height, 30);
    for (int32_t y = 0; y < 30; y++)
        for (int32_t x = 0; x < 50; x++) {
            // Old columns 10 to 39 become 0 to 29, and old rows 0 to 24 become 5 to 29. The rest
            // of the 50 x 30 canvas is new.
            const bool copied = x < 30 && y >= 5;
            if (!copied) {
                ASSERT_EQ(document->committedR[y][x] & document->committedG[y][x] & document->workB[y][x], 255)
                    << x << "," << y;
            }
        }
}

TEST_F(CanvasStepsTest, SizesTheDocumentCannotTakeAreRefusedAndLeaveItAsItWas)
{
    ImageInstance* document = NoiseDocument(30, 20);
    const Picture before = Take(document);
    struct Case {
        const char* what;
        std::function<KtObject*(CanvasStepsTest*)> make;
    };
    // The cases reach different limits: a width of zero, a negative width and height, one side of
    // 32768, and 30000 x 30000, where each side is allowed but 900 million pixels are not.
    const Case cases[] = {
        {"crop to no width", [](CanvasStepsTest* t) { return t->Crop(10, 0, 10, 20, 0); }},
        {"crossed corners", [](CanvasStepsTest* t) { return t->Crop(20, 15, 5, 2, 0); }},
        {"side past the limit", [](CanvasStepsTest* t) { return t->Crop(0, 0, 32768, 20, 0); }},
        {"too many pixels", [](CanvasStepsTest* t) { return t->Crop(0, 0, 30000, 30000, 0); }},
        {"scale past the limit", [](CanvasStepsTest* t) { return t->Transform(0, 40000, 20, 0); }},
    };
    for (const Case& c : cases) {
        KtWord done = 1;
        KtObject* action = Record(document, c.make(this), &done);
        EXPECT_EQ(done, 0u) << c.what;
        EXPECT_EQ(Take(document), before) << c.what;
        EXPECT_EQ(DoMethod(action, Kt_GetActionSize), DoMethod(action, Kt_GetActionBaseSize))
            << c.what << ": nothing kept for a refused step";
    }
    // Scaling directly: a side past the limit, and a layer whose share of
    // the new size is past it, which fails after the document was resampled.
    EXPECT_EQ(ScaleImage(document, 32768, 10, Quiet), 0);
    ImageInstance* wide = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, 30000, 2, 8));
    ASSERT_NE(wide, nullptr);
    const Picture withWide = Take(document);
    // Doubling the document's width would take the wide layer from 30000 to 60000. The document
    // alone could have the new size, so the step has to be taken back as a whole.
    EXPECT_EQ(ScaleImage(document, 60, 20, Quiet | ScaleFlagAllLayers), 0);
    EXPECT_EQ(Take(document), withWide);
    // Turned by 45 degrees the layer would measure about 21200 a side, roughly 450 million pixels;
    // a check of the sides alone would let it pass.
    EXPECT_EQ(RotateImageByAngle(document, 4500, ScaleFlagAllLayers), 0) << "the wide layer turned is too big";
    EXPECT_EQ(Take(document), withWide);
    // A recorded step that turns (the wide layer becomes 2 x 30000) and then
    // scales the height threefold, past the limit for that layer only.
    KtWord done = 1;
    // The turn makes the document 20 x 30 and succeeds. Going on from 30 to 90 in height would
    // make the layer 90000 high, so the finished turn has to be taken back as well.
    Record(document, Transform(90, 20, 90, ScaleFlagAllLayers), &done);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(Take(document), withWide);
}

TEST_F(CanvasStepsTest, ScalingTakesTheLayersAndTheirPlaceAlongAndASideBelowTwoBecomesOne)
{
    ImageInstance* document = NoiseDocument(100, 100);
    ImageInstance* layer = GetFirstLayer(document);
    auto* small = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, 40, 20, 8));
    small->layerRect.x = 50;
    small->layerRect.y = 10;
    // The width is halved and the height doubled. The small layer follows with both size and
    // place: 40 x 20 at (50, 10) becomes 20 x 40 at (25, 20).
    ASSERT_EQ(ScaleImage(document, 50, 200, Quiet | ScaleFlagAllLayers | ScaleFlagSmooth), 1);
    EXPECT_EQ(layer->width, 50);
    EXPECT_EQ(layer->height, 200);
    EXPECT_EQ(small->width, 20);
    EXPECT_EQ(small->height, 40);
    EXPECT_EQ(small->layerRect.x, 25);
    EXPECT_EQ(small->layerRect.y, 20);
    // Here 0 is a size to be raised to 1, unlike in a TransformAction, where width and height 0
    // keep the size.
    ASSERT_EQ(ScaleImage(document, 1, 0, Quiet), 1);
    EXPECT_EQ(document->width, 1);
    EXPECT_EQ(document->height, 1);
    EXPECT_EQ(layer->width, 50) << "without the all-layers flag the layers keep their size";
}

TEST_F(CanvasStepsTest, AStrokeMadeBeforeACropSurvivesTheUndoOfALaterOne)
{
    ImageInstance* document = NewDocument(40, 30, "RootMedia", 3, 255);
    ImageInstance* layer = NewPaintLayer(document);
    KtObject* first = NewAction(ActionLine, 1, {{5, 20}, {35, 20}});
    ASSERT_EQ(AttachActionToImage(layer, first), 1);
    DoMethod(first, Kt_DoAction);
    KtWord done = 0;
    Record(document, Crop(2, 2, 38, 28, 0), &done);
    ASSERT_EQ(done, 1u);
    const std::vector<uint8_t> afterCrop = Coverage(layer);
    // The crop starts at (2, 2), so the line at y = 20 is now at y = 18.
    ASSERT_GT(layer->workGrey[18][10], 0) << "the stroke moved with the crop";
    KtObject* second = NewAction(ActionLine, 1, {{3, 5}, {30, 5}});
    ASSERT_EQ(AttachActionToImage(layer, second), 1);
    DoMethod(second, Kt_DoAction);
    ASSERT_GT(layer->workGrey[5][10], 0);
    // The same order as in Undo, but the action goes to looseActions instead of the redo list.
    DoMethod(GetImageHistory(document), Kt_RemoveMember, second);
    DoMethod(second, Kt_UndoAction);
    looseActions.push_back(second);
    // The layer must return to its state right after the crop. Painting the first stroke again
    // from the points it was given, at y = 20, would put it two rows too low.
    EXPECT_EQ(Coverage(layer), afterCrop);
}

TEST_F(CanvasStepsTest, TheSnapshotIsChargedToTheBudgetAndAFreedOneRefusesUndo)
{
    ImageInstance* document = NoiseDocument(30, 20);
    KtWord done = 0;
    KtObject* crop = Record(document, Crop(5, 5, 25, 15, 0), &done);
    ASSERT_EQ(done, 1u);
    // The full size less the base size is what the action holds for undo: at least 1800 bytes of
    // picture and 600 of layer.
    const KtWord undoData = DoMethod(crop, Kt_GetActionSize) - DoMethod(crop, Kt_GetActionBaseSize);
    EXPECT_GE(undoData, KtWord(30 * 20 * 3 + 30 * 20)) << "the picture and the layer before the crop";
    const Picture cropped = Take(document);
    EXPECT_GE(DoMethod(crop, Kt_FreeUndoData), KtWord(30 * 20 * 4));
    // With the snapshot gone, the undo answers 0 and must not change the document halfway.
    EXPECT_EQ(Undo(document, crop), 0u);
    EXPECT_EQ(Take(document), cropped);

    // At the default factor of 3 the snapshot of a crop to a sixth outweighs
    // the budget of what is left, yet the newest step keeps it.
    base->maxUndoRedoSize.store(3);
    ImageInstance* sixth = NoiseDocument(30, 20);
    const Picture whole = Take(sixth);
    KtObject* big = Record(sixth, Crop(0, 0, 10, 10, 0), &done);
    ASSERT_EQ(done, 1u);
    EXPECT_GE(DoMethod(big, Kt_GetActionSize) - DoMethod(big, Kt_GetActionBaseSize), KtWord(30 * 20 * 4));
    EXPECT_EQ(Undo(sixth, big), 1u);
    EXPECT_EQ(Take(sixth), whole);
    base->maxUndoRedoSize.store(2);
    ImageInstance* other = NoiseDocument(30, 20, false);
    KtObject* older = Record(other, Crop(1, 1, 29, 19, 0), &done);
    Record(other, Crop(1, 1, 27, 17, 0), &done);
    // The first crop keeps at least 30 x 20 x 3 = 1800 bytes and the second 28 x 18 x 3 = 1512.
    // Together that is more than two of the remaining 26 x 16 pictures, 2496 bytes, so the older
    // step gives up its snapshot and is left with its base size.
    EXPECT_EQ(DoMethod(older, Kt_GetActionSize), DoMethod(older, Kt_GetActionBaseSize));
}

TEST_F(CanvasStepsTest, APendingCropChangesNothingAndIsNoReplayBarrier)
{
    ImageInstance* document = NewDocument(40, 30, "RootMedia", 3, 255);
    ImageInstance* layer = NewPaintLayer(document);
    KtObject* stroke = NewAction(ActionLine, 1, {{5, 20}, {35, 20}});
    ASSERT_EQ(AttachActionToImage(layer, stroke), 1);
    DoMethod(stroke, Kt_DoAction);
    const std::vector<uint8_t> painted = Coverage(layer);
    KtWord done = 0;
    // The last argument, qualifier 0, leaves the crop pending: doing it answers 1 but the canvas
    // keeps its size.
    KtObject* pending = Record(document, Crop(2, 2, 38, 28, 0, 0), &done);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(document->width, 40);
    ReplayImage(layer);
    EXPECT_EQ(Coverage(layer), painted) << "the stroke under a pending crop is replayed";
    // There is no snapshot here either, yet the answer is 1, unlike for a crop that was done and
    // then lost its undo data.
    EXPECT_EQ(Undo(document, pending), 1u) << "undo goes past a crop that was never done";
    EXPECT_EQ(document->width, 40);
    EXPECT_EQ(Coverage(layer), painted);
}

TEST_F(CanvasStepsTest, ACropRectangleOutsideThePictureGivesAFilledCanvas)
{
    ImageInstance* document = NoiseDocument(20, 20);
    KtWord done = 0;
    // The canvas size comes from the rectangle alone, 10 x 5. It shares no pixel with the 20 x 20
    // picture, so nothing is copied and the fill must reach each pixel.
    Record(document, Crop(100, 100, 110, 105, 0x00ffffff), &done);
    ASSERT_EQ(done, 1u);
    EXPECT_EQ(document->width, 10);
    EXPECT_EQ(document->height, 5);
    for (int32_t y = 0; y < 5; y++)
        for (int32_t x = 0; x < 10; x++)
            ASSERT_EQ(document->committedG[y][x], 255);
}

} // namespace
