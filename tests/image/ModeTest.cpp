/*
 * Drives layer modes through DoMethod calls on a real document and layer, then reads the results
 * from the instances' fields, from returned words or from a change log. Changes come back through
 * a notify hook: LogChange turns each notice into six words and appends them to the ChangeLog
 * whose address was given as user data. Some notices arrive before the call returns, while a
 * settings change renders on another thread, so that test has to wait before it counts. A log is a
 * local of its test, so the hook must be removed while the log still exists.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "ImageTestBase.h"
#include "image/Compositor.h"
#include "image/RootMode.h"
#include "kt/core/Notify.h"

namespace {

class ModeTest : public ImageEngineTest {};

// Filled on whatever thread fires; read after the firing threads are done.
struct ChangeLog {
    std::mutex mutex;
    std::vector<std::vector<intptr_t>> fired;
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return fired.size();
    }
};

// The value array is read as six words, which the tests compare as change kind, image, x1, y1, x2,
// y2. They are stored signed so that a coordinate such as -3 compares as written.
void LogChange(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    auto* log = reinterpret_cast<ChangeLog*>(userData);
    std::vector<intptr_t> words;
    for (int i = 0; i < 6; i++)
        words.push_back(intptr_t(value[i]));
    // The words are copied before the lock is taken, so the mutex covers only the append.
    std::lock_guard<std::mutex> hold(log->mutex);
    log->fired.push_back(words);
}

} // namespace

TEST_F(ModeTest, PaintModeFillsEverySpanAndLeavesTheRest)
{
    ImageInstance* document = NewDocument(16, 2);
    ImageInstance* layer = NewPaintLayer(document, 11, 22, 33);
    ASSERT_NE(layer, nullptr);
    KtObject* mode = layer->modeObject;
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(ModeLayer(mode), layer);
    EXPECT_EQ(DoMethod(mode, Kt_GetModeOptionsPanel), 0u);
    EXPECT_EQ(DoMethod(mode, Kt_GetModeFlags), 0u);
    // Starting at 0 and at 3 shows that output is counted from the left edge of the rectangle:
    // with x1 = 3 and n = 2 the bytes written are r[0] and r[1], not r[3] and r[4].
    for (int32_t x1 : {0, 3})
        for (int32_t n = 1; n <= 9; n++) {
            uint8_t r[16], g[16], b[16];
            std::memset(r, 0xee, 16);
            std::memset(g, 0xee, 16);
            std::memset(b, 0xee, 16);
            uint8_t* rows[3] = {r, g, b};
            ModeRect target{}, scratch{};
            target.image = scratch.image = document;
            target.layer = scratch.layer = layer;
            target.x1 = x1;
            target.x2 = x1 + n - 1;
            target.y1 = target.y2 = 1;
            // Each plane is passed as a table of row pointers. The rectangle is one row high, so
            // one entry per plane is enough, and entry 0 stands for row y1 = 1, not for row 0 of
            // the image.
            ModeProcessMsg msg{&target, &scratch, ModeData{&rows[0], &rows[1], &rows[2], nullptr}};
            ASSERT_EQ(DoMethod(mode, Kt_ProcessModeRect, &msg), 1u);
            // 0xee marks bytes the mode must not touch, so a fill that rounds its width up to a
            // whole group of pixels fails here.
            for (int i = 0; i < 16; i++) {
                EXPECT_EQ(r[i], i < n ? 11 : 0xee) << x1 << " " << n << " " << i;
                EXPECT_EQ(b[i], i < n ? 33 : 0xee);
            }
        }
}

TEST_F(ModeTest, AModeNameWithoutAClassGivesNoMode)
{
    ImageInstance* document = NewDocument(4, 4);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ASSERT_NE(layer, nullptr);
    KtObject* before = layer->modeObject;
    EXPECT_EQ(DoMethod(ImageObject(layer), Kt_SetLayerMode, "NoSuchThing"), 0u);
    // A refused name must leave the old mode object in place: the pointer is compared, so a
    // freshly made Paint mode would not pass.
    EXPECT_EQ(layer->modeObject, before);
    EXPECT_STREQ(layer->modeName, "Paint");
    EXPECT_EQ(DoMethod(ImageObject(layer), Kt_SetLayerMode, "Paint"), 0u);   // unchanged name
    // A name too long for the class-name buffer is refused, not cut.
    std::string longName(200, 'x');
    EXPECT_EQ(DoMethod(ImageObject(layer), Kt_SetLayerMode, longName.c_str()), 0u);
}

TEST_F(ModeTest, SourceImageChangesAreMovedByTheSourceRectangle)
{
    ImageInstance* document = NewDocument(20, 20);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ASSERT_NE(layer, nullptr);
    // The source rectangle starts at (5, -3), and that origin is added to each corner: 0, 0, 9, 9
    // becomes 5, -3, 14, 6.
    DoMethod(ImageObject(layer), Kt_SetSourceImageRect, 5, -3, 10, 10);
    ChangeLog log;
    NotifyRecord* record = AddNotifyHook(ImageObject(layer), Kt_ImageChanged, Kt_EveryTime,
                                         LogChange, KtWord(&log));
    DoMethod(layer->modeObject, Kt_SourceImageChanged, ImageChangedRect, 0, 0, 0, 9, 9);
    // A saved notice changes no pixels, so it must add nothing to the log; the count below stays
    // at 1.
    DoMethod(layer->modeObject, Kt_SourceImageChanged, ImageChangedSaved, 0, 0, 0, 9, 9);
    ASSERT_EQ(log.fired.size(), 1u);
    EXPECT_EQ(log.fired[0], (std::vector<intptr_t>{ImageChangedRect, intptr_t(layer), 5, -3, 14, 6}));
    EXPECT_EQ(DoMethod(layer->modeObject, Kt_SetLayerSourceImage, document), 0u);
    RemoveNotify(record);
}

TEST_F(ModeTest, SettingsChangePostsOneRenderToTheDocument)
{
    ImageInstance* document = NewDocument(8, 8, 0);
    ASSERT_NE(document, nullptr);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ASSERT_NE(layer, nullptr);
    ChangeLog log;
    NotifyRecord* record = AddNotifyHook(ImageObject(layer), Kt_ImageChanged, Kt_EveryTime,
                                         LogChange, KtWord(&log));
    EXPECT_EQ(DoMethod(layer->modeObject, Kt_ModeSettingsChanged), 1u);
    // The posted re-render fires one band over the 8 rows on the image thread.
    for (int i = 0; i < 2000 && log.Count() == 0; i++)
        Delay(1);
    // The notice alone does not prove that the render is over, so this also waits for the busy
    // count to reach 0. Both loops are bounded, so a render that never comes fails at the size
    // check instead of hanging the test.
    for (int i = 0; i < 2000 && document->busy.load() != 0; i++)
        Delay(1);
    Delay(5);   // room for a second, wrong render to show up
    RemoveNotify(record);
    std::lock_guard<std::mutex> hold(log.mutex);
    ASSERT_EQ(log.fired.size(), 1u);
    EXPECT_EQ(log.fired[0], (std::vector<intptr_t>{ImageChangedRect, intptr_t(layer), 0, 0, 7, 7}));
}

TEST_F(ModeTest, CurrentLayerShowsAndHidesAPanel)
{
    // A stand-in panel: any object; the holder is left out, so only the shown
    // flag changes.
    KtObject* mode = NewObject("PaintMode", TAG_DONE);
    ASSERT_NE(mode, nullptr);
    KtObject* panel = NewObject("Root", TAG_DONE);
    DoMethod(mode, Kt_SetModeOptionsPanel, panel);
    EXPECT_EQ(DoMethod(mode, Kt_GetModeOptionsPanel), KtWord(panel));
    // No layer lives at this address. The mode may store and compare the pointer but must not read
    // through it, so these calls have to work without any field of the layer.
    auto* fakeLayer = reinterpret_cast<ImageInstance*>(0x1000);
    DoMethod(mode, Kt_SetModeLayer, fakeLayer);
    // The shown flag belongs to the root mode's part of the object, reached through super. This
    // holds only while PaintMode derives directly from the root mode class.
    auto* root = reinterpret_cast<RootModeInstance*>(mode->super);
    EXPECT_EQ(root->shown, 1u);
    DoMethod(mode, Kt_SetCurrentLayer, 0);
    EXPECT_EQ(root->shown, 0u);
    DoMethod(mode, Kt_SetCurrentLayer, fakeLayer);
    // Making the same layer current twice must leave shown at 1; it is a flag, not a count of
    // calls.
    DoMethod(mode, Kt_SetCurrentLayer, fakeLayer);
    EXPECT_EQ(root->shown, 1u);
    DisposeObject(mode);
    // The mode owns the panel it was given, so disposing the mode disposes the panel too.
    // Disposing it here as well would free it twice.
    EXPECT_FALSE(IsLiveObject(panel));
}

TEST_F(ModeTest, LayerSettingsTable)
{
    ImageInstance* document = NewDocument(4, 25);
    ImageInstance* layer = NewPaintLayer(document, 0, 0, 0);
    ASSERT_NE(layer, nullptr);
    // Opacity is stored as 256 minus the transparency. 50 percent is 128 of 256, which leaves 128,
    // and a raw transparency of 0 gives the full 256.
    DoMethod(ImageObject(layer), Kt_SetLayerTransparencyPercent, 50);
    EXPECT_EQ(layer->opacity, 128);
    DoMethod(ImageObject(layer), Kt_SetLayerTransparency, 0);
    EXPECT_EQ(layer->opacity, 256);
    // Each level pair: percent form, raw form 10 above; tone limits mark the table.
    for (int level = 0; level < ChannelLevelCount; level++) {
        // Cleared for each level, so that a mark left by an earlier tone level cannot pass for one
        // set by this level.
        layer->toneDirty.store(0);
        // Method numbers are 20 apart from one level to the next, with the raw form 10 above the
        // percent form. 25 percent takes 64 from 256 and leaves 192; raw 256 leaves 0.
        DoMethod(ImageObject(layer), Kt_SetLayerLevelPercentFirst + 20 * level, 25);
        EXPECT_EQ(layer->levels[level], 192) << level;
        DoMethod(ImageObject(layer), Kt_SetLayerLevelPercentFirst + 20 * level + 10, 256);
        EXPECT_EQ(layer->levels[level], 0) << level;
        EXPECT_EQ(layer->toneDirty.load(), level >= LevelHighlights ? 1 : 0) << level;
        // Raw 0 takes the reduction away again, so each level is tested with the earlier ones back
        // at full.
        DoMethod(ImageObject(layer), Kt_SetLayerLevelPercentFirst + 20 * level + 10, 0);
    }
    // A 25-row layer re-renders in bands of 10, 10 and 5.
    ChangeLog log;
    NotifyRecord* record = AddNotifyHook(ImageObject(layer), Kt_ImageChanged, Kt_EveryTime,
                                         LogChange, KtWord(&log));
    DoMethod(ImageObject(document), Kt_RenderCurrentLayer, 0);
    RemoveNotify(record);
    ASSERT_EQ(log.fired.size(), 3u);
    // Word 3 is the first row of a band and word 5 its last, both inclusive, so the short third
    // band runs from 20 to 24.
    EXPECT_EQ(log.fired[0][3], 0);
    EXPECT_EQ(log.fired[1][3], 10);
    EXPECT_EQ(log.fired[2][3], 20);
    EXPECT_EQ(log.fired[2][5], 24);

    DoMethod(ImageObject(layer), Kt_FillImage, 0xffffff);
    // Row 24 and column 3 are the last of the 4 x 25 layer, so the fill must reach the far corner,
    // and the row extent must record it.
    EXPECT_EQ(layer->workGrey[24][3], 255);
    EXPECT_EQ(layer->lastX[24], 3);
}

TEST_F(ModeTest, ModesReadTheirLayerThroughTheInfoCalls)
{
    ImageInstance* document = NewDocument(12, 9);
    ImageInstance* layer = NewPaintLayer(document, 7, 8, 9);
    ASSERT_NE(layer, nullptr);
    DoMethod(ImageObject(layer), Kt_SetLayerRect, 2, 3, 12, 9);
    DoMethod(ImageObject(layer), Kt_SetSourceImageRect, 5, -3, 4, 4);
    ModeImageInfo image{};
    ASSERT_TRUE(GetModeImageInfo(document, &image));
    EXPECT_EQ(image.width, 12);
    EXPECT_EQ(image.height, 9);
    EXPECT_EQ(image.depth, 24);
    ModeLayerInfo info{};
    ASSERT_TRUE(GetModeLayerInfo(layer, &info));
    EXPECT_EQ(info.x, 2);
    EXPECT_EQ(info.y, 3);
    EXPECT_EQ(info.colourG, 8);
    EXPECT_EQ(info.document, document);
    EXPECT_EQ(info.sourceX, 5);
    EXPECT_EQ(info.sourceY, -3);
    // The info carries the layer's own plane pointer, not a copy, so it is good only as long as
    // the layer keeps its buffers. The per-channel pointer is null for this layer.
    EXPECT_EQ(info.coverage, layer->workGrey);
    EXPECT_EQ(info.coverageR, nullptr);
    // A null layer or image is answered with false, so callers can test the result instead of
    // checking first.
    EXPECT_FALSE(GetModeLayerInfo(nullptr, &info));
    EXPECT_FALSE(GetModeImageInfo(nullptr, &image));
}
