/*
 * Drives image-level history steps (bake, colour, mode, fill and clear, brush settings, position)
 * through do, undo and redo, and compares pixels, layer state and labels before and after. Each
 * test starts from one document with one paint layer, makes steps by sending methods to the image
 * or layer objects, and reads the resulting step from the head of the history. Undo and redo need
 * the step moved between the history and the redo list before it is told to act, and the fixture
 * helpers do that in the right order. The picture is checked as two sets of planes, committed and
 * working, while a layer's own paint is checked through its coverage. The last test also writes a
 * history to disk and reads it back to compare labels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>

#include "EditFixture.h"
#include "edit/actions/ImageActions.h"
#include "image/Compositor.h"
#include "image/History.h"
#include "image/HubMethods.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Text.h"
#include <unistd.h>
#include "image/PixelRoutines.h"
#include "kt/core/Catalogue.h"
#include "modes/ModeClasses.h"

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;
using Bytes = std::vector<uint8_t>;

// A 24 x 20 document with an orange layer and a five-pixel brush; steps are
// undone and redone the way the undo panel does it (out of the history,
// into the redo list, then undo).
class ImageActionsTest : public EditTest {
  protected:
    void SetUp() override
    {
        // Must come first, because base is written to just below.
        EditTest::SetUp();
        InitModeClasses();
        const uint8_t orange[3] = {200, 100, 50};
        // Set before the layer is made, since a new layer takes its colour from here; tests rely
        // on 200, 100, 50 as the starting colour.
        std::memcpy(base->globalColour, orange, 3);
        document = NewDocument(24, 20, "RootMedia", 5, 255);
        // A fatal failure in SetUp makes gtest skip the test body, so tests can use document and
        // layer without checking them.
        ASSERT_TRUE(document);
        layer = NewPaintLayer(document);
        ASSERT_TRUE(layer);
    }

    // Attaches the action before running it, so the stroke is already a step of the image when it
    // paints. The returned action is what Undo and Redo take.
    KtObject* Stroke(ImageInstance* on, const Points& points, uint32_t flags = ActionLine)
    {
        KtObject* action = NewAction(flags, MediaAdd, points);
        EXPECT_EQ(AttachActionToImage(on, action), 1);
        DoMethod(action, Kt_DoAction);
        return action;
    }

    // Works on the lists of the current document, so the action must be in that document's
    // history. The result is the step's own answer: 1 when it was undone, 0 when it refused, for
    // example because its saved bytes are gone.
    KtWord Undo(KtObject* action)
    {
        DoMethod(History(), Kt_RemoveMember, action);
        DoMethod(GetImageRedoList(document), Kt_AddHead, action);
        return DoMethod(action, Kt_UndoAction);
    }

    // Expects the action on the redo list, so it has to follow Undo. The step rejoins the history
    // before it is told to redo.
    KtWord Redo(KtObject* action)
    {
        DoMethod(GetImageRedoList(document), Kt_RemoveMember, action);
        // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and
        // this helper has to return one.
        EXPECT_EQ(AddImageAction(document, action), 1);
        return DoMethod(action, Kt_RedoAction);
    }

    // Looked up on each call, so a test that assigns a new document gets that document's history
    // from the helpers.
    KtObject* History() { return GetImageHistory(document); }
    // New steps go to the head of the history, so the first member is the latest one.
    KtObject* Newest() { return KtWordObject(DoMethod(History(), Kt_GetFirstGroupObject)); }
    KtWord Steps() { return DoMethod(History(), Kt_CountMembers); }

    // Bakes the document's layers and returns the step this left at the head of the history, after
    // checking that it really is a collapse step.
    KtObject* Fix()
    {
        DoMethod(ImageObject(document), Kt_FixLayer, 0);
        KtObject* fix = Newest();
        EXPECT_TRUE(fix && GetClassID(fix) == CollapseActionClassWord);
        return fix;
    }

    // The full size less the size of the step itself leaves the bytes it holds for undoing: 0 when
    // nothing was saved or when the saved bytes were freed.
    static KtWord UndoData(KtObject* action)
    {
        return DoMethod(action, Kt_GetActionSize) - DoMethod(action, Kt_GetActionBaseSize);
    }

    // Joins the red, green and blue planes into one array, copying exactly width bytes through
    // each row pointer, so no row spacing is assumed. A 24 x 20 document gives 24 * 20 * 3 = 1440
    // bytes. Needs a colour document; the grey one is compared pixel by pixel in its own test.
    static Bytes Planes(ImageInstance* image, bool committed)
    {
        Bytes bytes;
        for (PlaneRows plane : committed ? std::array{image->committedR, image->committedG, image->committedB}
                                         : std::array{image->workR, image->workG, image->workB})
            for (int32_t y = 0; y < image->height; y++)
                bytes.insert(bytes.end(), plane[y], plane[y] + image->width);
        return bytes;
    }

    // Returns a copy, so a colour read before a step can be compared with the layer's colour after
    // it.
    static std::array<uint8_t, 3> Rgb(const uint8_t* c) { return {c[0], c[1], c[2]}; }

    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
};

TEST_F(ImageActionsTest, FixBakesThePaintIntoTheCommittedPictureAndUndoGivesTheBytesBack)
{
    Stroke(layer, {{3, 4}, {20, 15}});
    const Bytes committedBefore = Planes(document, true);
    const Bytes pictureBefore = Planes(document, false);
    const Bytes coverageBefore = Coverage(layer);
    // Paint shows in the working picture only; were the two equal here, the checks after the Fix
    // would prove nothing.
    ASSERT_NE(pictureBefore, committedBefore);

    KtObject* fix = Fix();
    EXPECT_EQ(Planes(document, true), pictureBefore);
    EXPECT_EQ(Planes(document, false), pictureBefore);
    EXPECT_EQ(Coverage(layer), Bytes(coverageBefore.size(), 0));
    // A row without paint is marked by a first column greater than its last, so the spans have to
    // be emptied along with the coverage.
    for (int32_t y = 0; y < layer->height; y++)
        EXPECT_GT(layer->firstX[y], layer->lastX[y]) << "row " << y;
    EXPECT_GT(UndoData(fix), 0u);

    EXPECT_EQ(Undo(fix), 1u);
    EXPECT_EQ(Planes(document, true), committedBefore);
    // The working picture looks the same before and after: the paint leaves the committed planes
    // and returns to the layer, which is composed over them again.
    EXPECT_EQ(Planes(document, false), pictureBefore);
    EXPECT_EQ(Coverage(layer), coverageBefore);

    EXPECT_EQ(Redo(fix), 1u);
    EXPECT_EQ(Planes(document, true), pictureBefore);
    EXPECT_EQ(Coverage(layer), Bytes(coverageBefore.size(), 0));
}

TEST_F(ImageActionsTest, FixKeepsEveryLayerPaintedWhenUndone)
{
    ImageInstance* upper = NewPaintLayer(document);
    ASSERT_TRUE(upper);
    Stroke(layer, {{2, 2}, {2, 17}});
    // This line crosses the lower layer's vertical one at (2, 10), so both layers hold paint on
    // the same pixels and undo has to separate them again.
    Stroke(upper, {{1, 10}, {22, 10}});
    const Bytes lower = Coverage(layer), top = Coverage(upper);
    const Bytes picture = Planes(document, false);

    KtObject* fix = Fix();
    EXPECT_EQ(Planes(document, true), picture);
    EXPECT_EQ(Undo(fix), 1u);
    EXPECT_EQ(Coverage(layer), lower);
    EXPECT_EQ(Coverage(upper), top);
    EXPECT_EQ(Planes(document, false), picture);
}

TEST_F(ImageActionsTest, FixWithNothingPaintedSavesNothingAndCanBeUndone)
{
    const Bytes committed = Planes(document, true);
    KtObject* fix = Fix();
    // No bytes are held here because none were needed, so the undo still answers 1. A step whose
    // bytes were freed also reports 0 but must refuse.
    EXPECT_EQ(UndoData(fix), 0u);
    EXPECT_EQ(DoMethod(fix, Kt_FreeUndoData), 0u);
    EXPECT_EQ(Undo(fix), 1u);
    EXPECT_EQ(Planes(document, true), committed);
}

TEST_F(ImageActionsTest, FixWhoseBytesWereFreedCannotBeUndone)
{
    Stroke(layer, {{3, 4}, {20, 15}});
    KtObject* fix = Fix();
    const KtWord kept = UndoData(fix);
    ASSERT_GT(kept, 0u);
    // The answer is the number of bytes released, which has to match what the step reported
    // holding.
    EXPECT_EQ(DoMethod(fix, Kt_FreeUndoData), kept);
    EXPECT_EQ(UndoData(fix), 0u);
    const Bytes committed = Planes(document, true);
    // Without its bytes the step refuses and must leave the committed picture alone instead of
    // restoring part of it.
    EXPECT_EQ(Undo(fix), 0u);
    EXPECT_EQ(Planes(document, true), committed);
}

TEST_F(ImageActionsTest, FixBytesCountAgainstTheUndoBudget)
{
    // Factor 1: the budget is one copy of the picture, so of two Fixes of a
    // filled layer only the newer keeps its bytes.
    base->maxUndoRedoSize.store(1);
    // Three planes of 24 * 20 bytes, 1440 in all, which is also the whole budget at factor 1.
    const KtWord whole = KtWord(document->width * document->height * 3);
    DoMethod(ImageObject(document), Kt_FillLayer, layer);
    KtObject* first = Fix();
    EXPECT_EQ(UndoData(first), whole);
    DoMethod(ImageObject(document), Kt_FillLayer, layer);
    KtObject* second = Fix();
    EXPECT_EQ(UndoData(second), whole);
    // Recording the second Fix pushed the total to twice the budget, so the older step lost its
    // bytes while staying in the history.
    EXPECT_EQ(UndoData(first), 0u);
    // Undone newest first, as a user would; the first step then has nothing to restore from and
    // answers 0.
    EXPECT_EQ(Undo(second), 1u);
    EXPECT_EQ(Undo(first), 0u);
}

TEST_F(ImageActionsTest, ReplayAfterAFixKeepsTheStrokesBeforeIt)
{
    Stroke(layer, {{3, 4}, {20, 4}});
    Fix();
    const Bytes baked = Planes(document, false);
    KtObject* later = Stroke(layer, {{3, 15}, {20, 15}});
    ASSERT_NE(Planes(document, false), baked);

    // Undoing replays the layer from its history. The replay has to start after the Fix, or the
    // row 4 stroke would land on the layer as well as in the picture.
    EXPECT_EQ(Undo(later), 1u);
    EXPECT_EQ(Planes(document, false), baked);
    // The earlier stroke lives in the picture, not painted a second time.
    EXPECT_EQ(Coverage(layer), Bytes(Coverage(layer).size(), 0));
}

TEST_F(ImageActionsTest, FixOfADirectlyPaintedPictureTakesWholeRowsAndEndsTheDirectPaint)
{
    // A smearing brush writes straight into the picture and holds the
    // compositor off; the Fix makes that picture the committed one.
    document->directPaint.store(1);
    // Ten green bytes, columns 2 to 11, on rows 5 to 8, written past the layers so that no
    // coverage records them.
    for (int32_t y = 5; y < 9; y++)
        std::memset(document->workG[y] + 2, 77, 10);
    const Bytes committedBefore = Planes(document, true);
    const Bytes painted = Planes(document, false);
    KtObject* fix = Fix();
    EXPECT_EQ(document->directPaint.load(), 0);
    EXPECT_EQ(Planes(document, true), painted);
    // Only 40 bytes were changed, yet the step holds the full 1440: with no coverage to tell which
    // pixels were painted, whole rows are saved.
    EXPECT_EQ(UndoData(fix), KtWord(document->width * document->height * 3));
    EXPECT_EQ(Undo(fix), 1u);
    EXPECT_EQ(Planes(document, true), committedBefore);
    // Unlike the undo of an ordinary Fix, the working picture also falls back to the committed
    // one, because no layer holds the direct paint.
    EXPECT_EQ(Planes(document, false), committedBefore);
}

TEST_F(ImageActionsTest, ClearingADirectlyPaintedPictureGivesTheCommittedOneBack)
{
    const Bytes committed = Planes(document, true);
    // A different nonzero value from the Fix test; clearing has to bring this one to 0 too.
    document->directPaint.store(2);
    std::memset(document->workB[3], 9, 20);
    DoMethod(ImageObject(document), Kt_ClearLayer, layer);
    EXPECT_EQ(document->directPaint.load(), 0);
    EXPECT_EQ(Planes(document, false), committed);
}

TEST_F(ImageActionsTest, FixWithoutAutoRedoAlsoUndoesTheStepBefore)
{
    struct Case {
        uint32_t autoRedo;
        bool undoesNext;
    };
    // With autoRedo at 0 the step carries the flag that makes undo go on to the step before it; at
    // 1 it stands alone. The barrier flag is set in both cases.
    for (const Case& c : {Case{0, true}, Case{1, false}}) {
        base->autoRedo.store(c.autoRedo);
        KtObject* fix = Fix();
        EXPECT_EQ((DoMethod(fix, Kt_GetActionFlags) & ActionFlagUndoNext) != 0, c.undoesNext) << c.autoRedo;
        EXPECT_NE(DoMethod(fix, Kt_GetActionFlags) & ActionFlagBarrier, 0u);
    }
}

TEST_F(ImageActionsTest, FixOfAGreyDocumentKeepsAndRestoresItsGreyPlane)
{
    ImageInstance* grey = NewImage(ImageKindDocument);
    ASSERT_TRUE(grey);
    ASSERT_TRUE(InitImageBuffers(grey, 12, 6, 8, ImageBuffersNoThread));
    documents.push_back(grey);
    ImageInstance* mask = NewPaintLayer(grey);
    ASSERT_TRUE(mask && grey->committedGrey);
    DoMethod(ImageObject(grey), Kt_FillLayer, mask);
    for (int32_t y = 0; y < grey->height; y++)
        for (int32_t x = 0; x < grey->width; x++)
            grey->workGrey[y][x] = uint8_t(x * 20 + y), grey->committedGrey[y][x] = 3;
    DoMethod(ImageObject(grey), Kt_FixLayer, 0);
    KtObject* fix = KtWordObject(DoMethod(GetImageHistory(grey), Kt_GetFirstGroupObject));
    ASSERT_TRUE(fix && GetClassID(fix) == CollapseActionClassWord);
    // One grey plane of 12 * 6 pixels makes 72 bytes, not three times that as for a colour
    // document.
    EXPECT_EQ(UndoData(fix), KtWord(12 * 6));
    for (int32_t y = 0; y < grey->height; y++)
        for (int32_t x = 0; x < grey->width; x++)
            ASSERT_EQ(grey->committedGrey[y][x], uint8_t(x * 20 + y)) << x << "," << y;
    // Moved by hand, since the Undo helper works on the lists of the fixture's document and not on
    // this one.
    DoMethod(GetImageHistory(grey), Kt_RemoveMember, fix);
    DoMethod(GetImageRedoList(grey), Kt_AddHead, fix);
    EXPECT_EQ(DoMethod(fix, Kt_UndoAction), 1u);
    for (int32_t y = 0; y < grey->height; y++)
        for (int32_t x = 0; x < grey->width; x++)
            ASSERT_EQ(grey->committedGrey[y][x], 3) << x << "," << y;
}

// A new layer starts its history: a brush step with the brush as it is,
// then a colour step to the colour it gets, which changes nothing.
TEST_F(ImageActionsTest, ANewLayerStartsWithItsBrushAndColourSteps)
{
    // Red sits in the low byte: 200 is 0xC8, 100 is 0x64 and 50 is 0x32, giving 0x3264C8. Colours
    // passed to the layers below are packed the same way, so 0x0000ff is pure red.
    const KtWord orange = 200 | 100 << 8 | 50 << 16;
    KtObject* colourStep = Newest();
    ASSERT_TRUE(colourStep);
    ASSERT_EQ(GetClassID(colourStep), ColourActionClassWord);
    EXPECT_EQ(KtWordPointer<ImageInstance>(DoMethod(colourStep, Kt_GetActionLayer)), layer);
    EXPECT_EQ(DoMethod(colourStep, Kt_GetColourActionRGB), orange);
    EXPECT_EQ(DoMethod(colourStep, Kt_GetColourActionNewRGB), orange);
    EXPECT_EQ(Rgb(layer->colour), (std::array<uint8_t, 3>{200, 100, 50}));
    EXPECT_EQ(Rgb(layer->pendingColour), (std::array<uint8_t, 3>{200, 100, 50}));
    // Next goes towards older steps, so the brush step made just before the colour step follows it
    // here.
    KtObject* brushStep = KtWordObject(DoMethod(History(), Kt_GetNextGroupObject, colourStep));
    ASSERT_TRUE(brushStep);
    ASSERT_EQ(GetClassID(brushStep), MediaSettingsActionClassWord);
    EXPECT_EQ(DoMethod(brushStep, Kt_GetMediaSize), 5u);
    EXPECT_EQ(DoMethod(brushStep, Kt_GetMediaPressure), 255u);
    EXPECT_EQ(DoMethod(History(), Kt_GetNextGroupObject, brushStep), 0u) << "pressure and size are one step";
    EXPECT_EQ(DoMethod(document->brush, Kt_GetMediaSize), 5u) << "the brush is as it was";

    // A second layer records its own two steps.
    ImageInstance* upper = NewPaintLayer(document);
    ASSERT_TRUE(upper);
    // Two steps from the layer made in SetUp and two from this one.
    EXPECT_EQ(Steps(), 4u);
    EXPECT_EQ(KtWordPointer<ImageInstance>(DoMethod(Newest(), Kt_GetActionLayer)), upper);
}

// A colour chosen right after a new layer is a step of its own: undone, it
// gives the colour the layer began with, and the layer's first step stays.
TEST_F(ImageActionsTest, AColourChosenRightAfterANewLayerIsAStepOfItsOwn)
{
    KtObject* first = Newest();
    const KtWord before = Steps();
    DoMethod(ImageObject(layer), Kt_SetLayerColourRGB, 0x0000ffu);
    DoMethod(ImageObject(layer), Kt_SetLayerColourRGB, 0x00ff00u);
    // The two choices merge into one step that keeps the colour before the first, orange, and the
    // colour after the last, green. They must not merge into the layer's opening step, which would
    // lose the colour it began with.
    ASSERT_EQ(Steps(), before + 1);
    KtObject* change = Newest();
    ASSERT_NE(change, first);
    EXPECT_EQ(DoMethod(first, Kt_GetColourActionNewRGB), KtWord(200 | 100 << 8 | 50 << 16));
    EXPECT_EQ(DoMethod(change, Kt_GetColourActionRGB), KtWord(200 | 100 << 8 | 50 << 16));
    EXPECT_EQ(DoMethod(change, Kt_GetColourActionNewRGB), 0x00ff00u);

    EXPECT_EQ(Undo(change), 1u);
    EXPECT_EQ(Rgb(layer->pendingColour), (std::array<uint8_t, 3>{200, 100, 50}));
    EXPECT_EQ(Newest(), first);
    EXPECT_EQ(Redo(change), 1u);
    EXPECT_EQ(Rgb(layer->pendingColour), (std::array<uint8_t, 3>{0, 0xff, 0}));
}

// A stroke painted before a brush change replays with the brush it was
// painted with: the layer's first brush step gives it back before the
// replay reaches the stroke.
TEST_F(ImageActionsTest, AReplayPaintsEachStrokeWithTheBrushItWasPaintedWith)
{
    Stroke(layer, {{3, 3}, {20, 3}});
    DoMethod(ImageObject(document), Kt_SetLayerMediaSetting, Kt_SetMediaSizeStep, 1);
    Stroke(layer, {{3, 15}, {20, 15}});
    const Bytes painted = Coverage(layer);
    // Coverage is stored row by row, 24 bytes each, so row 4, column 10 is index 106. The
    // five-pixel line on row 3 reaches it; below, row 14 is index 346 and shows that the one-pixel
    // line did not spread.
    ASSERT_NE(painted[size_t(4) * 24 + 10], 0) << "the wide stroke reaches row 4";
    ASSERT_EQ(painted[size_t(14) * 24 + 10], 0) << "the narrow one stays on row 15";

    ReplayImage(layer);
    EXPECT_EQ(Coverage(layer), painted);
    EXPECT_EQ(DoMethod(document->brush, Kt_GetMediaSize), 1u) << "the brush ends as it was";
}

// Undoing a stroke replays the layer, colour steps and all; the layer
// keeps the colour it showed and has nothing waiting, so the next stroke of
// the only layer is not taken for a pending change to bake in first.
TEST_F(ImageActionsTest, AReplayLeavesTheLayersColoursAsTheyWere)
{
    for (bool recoloured : {false, true}) {
        SCOPED_TRACE(recoloured);
        // Each pass gets a fresh document, and the fixture members are reassigned so that Undo and
        // Newest work on its history.
        document = NewDocument(24, 20, "RootMedia", 5, 255);
        ASSERT_TRUE(document);
        layer = NewPaintLayer(document);
        ASSERT_TRUE(layer);
        if (recoloured) {
            DoMethod(ImageObject(layer), Kt_SetLayerColourRGB, 0x0000ffu);
            // Settles the new colour first, so the strokes begin with no change waiting on the
            // layer.
            CommitLayerSettings(layer);
        }
        const auto colour = Rgb(layer->colour);
        Stroke(layer, {{2, 2}, {20, 2}});
        KtObject* second = Stroke(layer, {{2, 9}, {20, 9}});
        EXPECT_EQ(Undo(second), 1u);
        EXPECT_EQ(Rgb(layer->colour), colour);
        EXPECT_EQ(Rgb(layer->pendingColour), colour);
        EXPECT_EQ(layer->uncommitted.load(), 0);
        KtObject* third = Stroke(layer, {{2, 16}, {20, 16}});
        // A bake would have left its own step in the history, so the stroke being newest and the
        // first stroke still being in the coverage rule it out together.
        EXPECT_EQ(Newest(), third) << "no Fix came before the stroke";
        EXPECT_NE(Coverage(layer)[size_t(2) * 24 + 10], 0) << "the first stroke is still on the layer";
    }
}

TEST_F(ImageActionsTest, ARunOfColourChangesIsOneStepThatUndoesToTheFirstColour)
{
    for (uint32_t autoRedo : {0u, 1u}) {
        SCOPED_TRACE(autoRedo);
        base->autoRedo.store(autoRedo);
        const auto first = Rgb(layer->colour);
        const KtWord before = Steps();
        for (uint32_t colour : {0x102030u, 0x405060u, 0x0000ffu})
            DoMethod(ImageObject(layer), Kt_SetLayerColourRGB, colour);
        EXPECT_EQ(Steps(), before + 1);
        KtObject* step = Newest();
        ASSERT_EQ(GetClassID(step), ColourActionClassWord);
        EXPECT_EQ(Rgb(layer->pendingColour), (std::array<uint8_t, 3>{0xff, 0, 0}));
        // The merged step remembers the colour from before the whole run, not the one before its
        // last change.
        EXPECT_EQ(DoMethod(step, Kt_GetColourActionRGB), KtWord(first[0] | first[1] << 8 | first[2] << 16));

        EXPECT_EQ(Undo(step), 1u);
        EXPECT_EQ(Rgb(layer->pendingColour), first);
        EXPECT_EQ(Rgb(layer->colour), first);
        EXPECT_EQ(Redo(step), 1u);
        EXPECT_EQ(Rgb(layer->pendingColour), (std::array<uint8_t, 3>{0xff, 0, 0}));
        // Without a step in between, the next pass's changes could join this one and the count
        // would not grow by one.
        Stroke(layer, {{1, 1}, {2, 2}});   // ends the run
    }
}

TEST_F(ImageActionsTest, ColourChangesOfTwoLayersAreTwoSteps)
{
    ImageInstance* upper = NewPaintLayer(document);
    ASSERT_TRUE(upper);
    const KtWord before = Steps();
    DoMethod(ImageObject(layer), Kt_SetLayerColourRGB, 0x112233);
    DoMethod(ImageObject(upper), Kt_SetLayerColourRGB, 0x445566);
    // Changes merge only within one layer; the second one here follows directly but belongs to
    // another layer, so it gets its own step.
    EXPECT_EQ(Steps(), before + 2);
    EXPECT_EQ(Rgb(layer->pendingColour), (std::array<uint8_t, 3>{0x33, 0x22, 0x11}));
    EXPECT_EQ(Rgb(upper->pendingColour), (std::array<uint8_t, 3>{0x66, 0x55, 0x44}));
}

TEST_F(ImageActionsTest, ModeChangeIsUndoneToThePreviousModeAndRedone)
{
    ASSERT_STREQ(layer->modeName, "Paint");
    const KtWord before = Steps();
    DoMethod(ImageObject(layer), Kt_SetLayerMode, "Negative");
    KtObject* step = Newest();
    ASSERT_EQ(GetClassID(step), ModeActionClassWord);
    EXPECT_EQ(Steps(), before + 1);
    // Only the pending name is checked at this point. Undo and redo below are also checked against
    // modeName, the mode in force.
    EXPECT_STREQ(layer->pendingModeName, "Negative");
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(step, Kt_GetLayerMode)), "Negative");

    EXPECT_EQ(Undo(step), 1u);
    EXPECT_STREQ(layer->pendingModeName, "Paint");
    EXPECT_STREQ(layer->modeName, "Paint");
    EXPECT_EQ(Redo(step), 1u);
    EXPECT_STREQ(layer->modeName, "Negative");
}

TEST_F(ImageActionsTest, ARunOfModeChangesIsOneStep)
{
    const KtWord before = Steps();
    DoMethod(ImageObject(layer), Kt_SetLayerMode, "Negative");
    DoMethod(ImageObject(layer), Kt_SetLayerMode, "Blur");
    EXPECT_EQ(Steps(), before + 1);
    EXPECT_STREQ(layer->pendingModeName, "Blur");
    // One undo skips Negative and goes back to the mode from before the run.
    EXPECT_EQ(Undo(Newest()), 1u);
    EXPECT_STREQ(layer->pendingModeName, "Paint");
}

TEST_F(ImageActionsTest, SwitchLayerModeRefusesUnknownNamesAndIgnoresThePendingOne)
{
    // Settles any waiting settings first, so that the mode object read next is the one in force.
    CommitLayerSettings(layer);
    KtObject* mode = layer->modeObject;
    EXPECT_EQ(SwitchLayerMode(layer, "NoSuch"), 0);
    EXPECT_EQ(SwitchLayerMode(layer, "Paint"), 1);
    // Switching to the mode already in force answers 1 but keeps the same object and leaves none
    // pending.
    EXPECT_EQ(layer->modeObject, mode);
    EXPECT_EQ(layer->pendingModeObject, nullptr);
    EXPECT_STREQ(layer->pendingModeName, "Paint");
}

TEST_F(ImageActionsTest, FillAndClearOfALayerUndoAndRedoByteExact)
{
    struct Case {
        uint32_t method;
        uint8_t value;
    };
    // The passes share the layer: the clear starts from what the fill's redo left, plus another
    // stroke, so its undo has to bring back a filled layer.
    for (const Case& c : {Case{Kt_FillLayer, 255}, Case{Kt_ClearLayer, 0}}) {
        SCOPED_TRACE(c.method);
        Stroke(layer, {{2, 3}, {21, 16}});
        const Bytes coverage = Coverage(layer), picture = Planes(document, false);
        DoMethod(ImageObject(document), c.method, layer);
        KtObject* step = Newest();
        ASSERT_EQ(GetClassID(step), FillImageActionClassWord);
        const Bytes filled = Coverage(layer), filledPicture = Planes(document, false);
        EXPECT_EQ(filled, Bytes(coverage.size(), c.value));
        // The row spans must agree with the coverage: a filled row has first <= last, a cleared
        // row has first > last.
        for (int32_t y = 0; y < layer->height; y++)
            EXPECT_EQ(layer->firstX[y] <= layer->lastX[y], c.value != 0) << "row " << y;

        EXPECT_EQ(Undo(step), 1u);
        EXPECT_EQ(Coverage(layer), coverage);
        EXPECT_EQ(Planes(document, false), picture);
        EXPECT_EQ(Redo(step), 1u);
        EXPECT_EQ(Coverage(layer), filled);
        EXPECT_EQ(Planes(document, false), filledPicture);
    }
}

TEST_F(ImageActionsTest, ARunOfBrushSettingsIsOneStepAndUndoGivesTheBrushBack)
{
    KtObject* brush = document->brush;
    const KtWord before = Steps();
    DoMethod(ImageObject(document), Kt_SetLayerMediaSetting, Kt_SetMediaSize, 9);
    DoMethod(ImageObject(document), Kt_SetLayerMediaSetting, Kt_SetMediaSize, 3);
    DoMethod(ImageObject(document), Kt_SetLayerMediaSetting, Kt_SetMediaPressure, 90);
    // Size and pressure share one step, so a single undo returns both to the 5 and 255 the
    // document was made with, and a redo gives the last values, 3 and 90.
    EXPECT_EQ(Steps(), before + 1);
    KtObject* step = Newest();
    ASSERT_EQ(GetClassID(step), MediaSettingsActionClassWord);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaSize), 3u);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaPressure), 90u);

    EXPECT_EQ(Undo(step), 1u);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaSize), 5u);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaPressure), 255u);
    EXPECT_EQ(Redo(step), 1u);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaSize), 3u);
    EXPECT_EQ(DoMethod(brush, Kt_GetMediaPressure), 90u);
}

TEST_F(ImageActionsTest, ReplayUsesTheBrushSettingsInForce)
{
    DoMethod(ImageObject(document), Kt_SetLayerMediaSetting, Kt_SetMediaSize, 1);
    Stroke(layer, {{2, 10}, {21, 10}});
    const Bytes coverage = Coverage(layer);
    KtObject* other = Stroke(layer, {{2, 2}, {2, 18}});
    // A later size change must not widen the earlier line when it is replayed.
    DoMethod(document->brush, Kt_SetMediaSize, 7);
    EXPECT_EQ(Undo(other), 1u);
    EXPECT_EQ(Coverage(layer), coverage);
}

TEST_F(ImageActionsTest, PositionStepMovesTheLayerAndUndoMovesItBack)
{
    KtObject* step = NewObject("PositionAction", TAG_DONE);
    ASSERT_TRUE(step);
    // The target is stored in the step before it is attached and run; doing it moves the layer
    // there. Negative offsets are kept as they are, and the layer's size does not change.
    DoMethod(step, Kt_SetPositionActionX, 5);
    DoMethod(step, Kt_SetPositionActionY, -3);
    ASSERT_EQ(AttachActionToImage(layer, step), 1);
    EXPECT_EQ(DoMethod(step, Kt_DoAction), 1u);
    EXPECT_EQ(layer->layerRect.x, 5);
    EXPECT_EQ(layer->layerRect.y, -3);
    EXPECT_EQ(layer->layerRect.width, 24);

    EXPECT_EQ(Undo(step), 1u);
    EXPECT_EQ(layer->layerRect.x, 0);
    EXPECT_EQ(layer->layerRect.y, 0);
    EXPECT_EQ(Redo(step), 1u);
    EXPECT_EQ(layer->layerRect.x, 5);
    EXPECT_EQ(layer->layerRect.y, -3);
}

TEST_F(ImageActionsTest, StepsAnswerTheirNamesFromTheCatalogue)
{
    struct Case {
        const char* className;
        uint32_t string;
    };
    for (const Case& c : {Case{"CollapseAction", 122}, Case{"ColourAction", 13}, Case{"FillImageAction", 124},
                          Case{"MediaSettingsAction", 128}, Case{"ModeAction", 69}, Case{"PositionAction", 129}}) {
        KtObject* step = NewObject(c.className, TAG_DONE);
        ASSERT_TRUE(step) << c.className;
        // These steps never join a history, so the fixture's list keeps hold of them instead.
        looseActions.push_back(step);
        // Compared with the catalogue entry and not with a fixed text, so the check holds whatever
        // wording the catalogue carries.
        EXPECT_STREQ(KtWordPointer<const char>(DoMethod(step, Kt_GetActionName)), CatalogueString(c.string))
            << c.className;
    }
}

} // namespace

namespace {

// The labels a step's history entry shows, joined.
std::string Labels(KtObject* action)
{
    // Room for four labels, left unset; only the entries ActionLabels reports are read, so its
    // count must not exceed 4.
    const char* labels[4];
    std::string joined;
    for (uint32_t i = 0, n = ActionLabels(action, labels, 4); i < n; i++)
        joined += std::string(labels[i] ? labels[i] : "") + "|";
    return joined;
}

TEST_F(ImageActionsTest, EveryImageLevelStepShowsItsLabelInItsHistoryEntry)
{
    // The entries are groups of texts, as in the running editor.
    ASSERT_TRUE(FindClass("Group") && FindClass("Text"));
    // Made the way the editor makes them: a colour and a mode change of the
    // layer land in the history.
    DoMethod(ImageObject(layer), Kt_SetLayerColourRGB, 0x00336699);
    KtObject* colour = KtWordObject(DoMethod(GetImageHistory(document), Kt_GetFirstGroupObject));
    ASSERT_TRUE(colour);
    EXPECT_EQ(Labels(colour), "Colour|");
    DoMethod(ImageObject(layer), Kt_SetLayerMode, "Negative");
    KtObject* mode = KtWordObject(DoMethod(GetImageHistory(document), Kt_GetFirstGroupObject));
    // A mode change right after a colour change must make a new step, not alter the colour one.
    ASSERT_TRUE(mode && mode != colour);
    EXPECT_EQ(Labels(mode), "Mode: |Negative|");
    // The name label follows the step's name field.
    DoMethod(mode, Kt_SetLayerMode, "Darken");
    EXPECT_EQ(Labels(mode), "Mode: |Darken|");

    struct Case {
        const char* className;
        const char* labels;
    };
    for (const Case& c : {Case{"MediaSettingsAction", "MediaSettings|"}, Case{"PositionAction", "Position|"},
                          Case{"CollapseAction", ""}, Case{"FillImageAction", ""}}) {
        KtObject* action = NewObject(c.className, TAG_DONE);
        ASSERT_TRUE(action) << c.className;
        looseActions.push_back(action);
        EXPECT_EQ(Labels(action), c.labels) << c.className;
    }

    // A history written and read back shows the same labels.
    char dir[] = "/tmp/lumivar-labels-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the name is a writable array.
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/history.KtStr";
    ASSERT_EQ(SaveImageHistory(document, path.c_str()), 1);
    ImageInstance* copy = NewDocument(24, 20);
    ASSERT_TRUE(NewPaintLayer(copy));
    ASSERT_EQ(LoadImageHistory(copy, path.c_str()), 1);
    // Collects the labels of every step from newest to oldest, ending when there is no next step.
    auto labelsOf = [](ImageInstance* owner) {
        std::vector<std::string> all;
        for (KtObject* a = KtWordObject(DoMethod(GetImageHistory(owner), Kt_GetFirstGroupObject)); a;
             a = KtWordObject(DoMethod(GetImageHistory(owner), Kt_GetNextGroupObject, a)))
            all.push_back(Labels(a));
        return all;
    };
    const std::vector<std::string> loaded = labelsOf(copy);
    // Compares order and count as well as text, so the steps the copy's own layer started with
    // must not remain beside the loaded ones.
    EXPECT_EQ(loaded, labelsOf(document));
    // Looks for labels known to be in the history, so that two equally empty lists could not pass.
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "Mode: |Darken|"), loaded.end());
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), "Colour|"), loaded.end());
    std::filesystem::remove_all(dir);
}

} // namespace
