#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>

#include "EditFixture.h"
#include "../support/TestTask.h"
#include "image/ImageLock.h"
#include "image/Compositor.h"
#include "image/History.h"
#include "kt/widgets/Group.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/Root.h"
#include "kt/widgets/FileRequester.h"
#include "image/ImageLibBase.h"

namespace {

// Strokes on two layers of one document, with a scattering, jittering
// brush, undone and redone the way the undo panel does it.
class HistoryReplayTest : public EditTest {
  protected:
    void SetUp() override
    {
        EditTest::SetUp();
        document = NewDocument(40, 32, "AirBrushMedia", 6, 50);
        ASSERT_TRUE(document);
        // With jitter on, a replay only matches the first painting if it scatters the dabs the
        // same way again, so the byte comparisons below test that as well.
        DoMethod(document->brush, Kt_SetMediaJitter, 70);
        DoMethod(document->brush, Kt_SetMediaFreehandMode, 1);
        layer1 = NewPaintLayer(document);
        layer2 = NewPaintLayer(document);
        ASSERT_TRUE(layer1 && layer2);
    }

    KtObject* Stroke(ImageInstance* layer, const std::vector<std::pair<int32_t, int32_t>>& points,
                     uint32_t flags = ActionFreehand)
    {
        KtObject* action = NewAction(flags, MediaAdd, points);
        // Once attached, the action is in the document's history and must not go into looseActions
        // too. The check is an EXPECT because googletest's fatal ones need a function returning
        // void.
        EXPECT_EQ(AttachActionToImage(layer, action), 1);
        DoMethod(action, Kt_DoAction);
        return action;
    }

    void Undo(KtObject* action)
    {
        // The action changes lists before Kt_UndoAction runs, so the history then holds only the
        // steps that are to remain. Adding it at the head keeps the latest undone step first in
        // the redo list.
        DoMethod(GetImageHistory(document), Kt_RemoveMember, action);
        DoMethod(GetImageRedoList(document), Kt_AddHead, action);
        DoMethod(action, Kt_Deselect);
        EXPECT_EQ(DoMethod(action, Kt_UndoAction), 1u);
    }

    void Redo(KtObject* action)
    {
        DoMethod(GetImageRedoList(document), Kt_RemoveMember, action);
        // The layer is taken from the action itself, so the caller need not remember where the
        // stroke was made. The action is back in the history before Kt_RedoAction runs, mirroring
        // Undo.
        auto* layer = KtWordPointer<ImageInstance>(DoMethod(action, Kt_GetActionLayer));
        EXPECT_EQ(AddImageAction(layer->document, action), 1);
        EXPECT_EQ(DoMethod(action, Kt_RedoAction), 1u);
    }

    ImageInstance* document = nullptr;
    ImageInstance* layer1 = nullptr;
    ImageInstance* layer2 = nullptr;
};

TEST_F(HistoryReplayTest, UndoOnOneLayerLeavesTheOtherByteExact)
{
    // The history ends up interleaved as layer 2, layer 1, layer 1, layer 2. Undoing the last step
    // must therefore pick out the earlier stroke on layer 2 and pass over those on layer 1.
    Stroke(layer2, {{3, 3}, {30, 6}});
    const std::vector<uint8_t> layer2Before = Coverage(layer2);
    Stroke(layer1, {{5, 25}, {20, 4}, {36, 28}});
    Stroke(layer1, {{2, 2}, {37, 29}}, ActionLine);
    KtObject* last = Stroke(layer2, {{4, 20}, {35, 18}, {20, 30}});
    const std::vector<uint8_t> layer1After = Coverage(layer1);
    const std::vector<uint8_t> layer2After = Coverage(layer2);
    // If the last stroke had painted nothing, the undo check below would pass without testing
    // anything.
    ASSERT_NE(layer2After, layer2Before);

    Undo(last);
    EXPECT_EQ(Coverage(layer1), layer1After);
    EXPECT_EQ(Coverage(layer2), layer2Before);

    Redo(last);
    EXPECT_EQ(Coverage(layer1), layer1After);
    EXPECT_EQ(Coverage(layer2), layer2After);
}

TEST_F(HistoryReplayTest, ReplayOfAnyRectangleReproducesThePaintedCoverage)
{
    Stroke(layer1, {{5, 25}, {20, 4}, {36, 28}});
    Stroke(layer2, {{4, 20}, {35, 18}});
    Stroke(layer1, {{1, 1}, {10, 30}}, ActionLine);
    // Together with the freehand and line strokes, this puts three kinds of action through the
    // replay.
    KtObject* polygon = NewAction(ActionFilled, MediaAdd, {{8, 8}, {30, 10}, {12, 26}});
    ASSERT_EQ(AttachActionToImage(layer1, polygon), 1);
    DoMethod(polygon, Kt_DoAction);
    const std::vector<uint8_t> one = Coverage(layer1);
    const std::vector<uint8_t> two = Coverage(layer2);
    RenderImage(document);
    // One row of the composited red plane, across the full width of 40, stands for the picture
    // built from both layers.
    std::vector<uint8_t> composite(document->workR[10], document->workR[10] + 40);

    // The corners are inclusive, so 39, 31 is the last pixel of the 40 x 32 layer. The second
    // rectangle lies inside the layer, where a replay must neither lose what is around it nor
    // paint over it twice. The third reaches past every side and has to be clipped.
    for (auto [x1, y1, x2, y2] : std::vector<std::array<int32_t, 4>>{{0, 0, 39, 31}, {3, 4, 9, 8}, {-10, -10, 100, 100}}) {
        EXPECT_EQ(ReplayImageRect(layer1, x1, y1, x2, y2), 1u);
        EXPECT_EQ(Coverage(layer1), one);
        EXPECT_EQ(Coverage(layer2), two);
    }
    // Rendered again after the replays, so a difference in the layers that reaches the picture
    // would show here.
    RenderImage(document);
    EXPECT_EQ(std::vector<uint8_t>(document->workR[10], document->workR[10] + 40), composite);
    EXPECT_EQ(ReplayImage(nullptr), 0u);
}

TEST_F(HistoryReplayTest, UndoingEverythingEmptiesTheLayer)
{
    KtObject* a = Stroke(layer1, {{5, 5}, {30, 20}});
    KtObject* b = Stroke(layer1, {{30, 5}, {5, 20}});
    // Undone last to first and redone first to last, the order a user would go through.
    Undo(b);
    Undo(a);
    EXPECT_EQ(Coverage(layer1), std::vector<uint8_t>(40 * 32, 0));
    // The row extents are stored beside the coverage, so zero bytes alone do not show that they
    // were emptied. Row 10 lies between the ends of both strokes.
    EXPECT_TRUE(RowExtentEmpty(layer1, 10));
    Redo(a);
    Redo(b);
    const std::vector<uint8_t> redone = Coverage(layer1);
    // Only shows that something was painted again; the exact comparison after a redo is made in
    // the test on two layers.
    EXPECT_GT(std::count_if(redone.begin(), redone.end(), [](uint8_t v) { return v != 0; }), 0);
}

// A replay clears the layer and paints it again; another task that reads the
// layer under the document's lock sees it whole every time, never cleared or
// half painted.
TEST_F(HistoryReplayTest, AReaderUnderTheDocumentsLockNeverSeesAReplayHalfWay)
{
    Stroke(layer1, {{5, 25}, {20, 4}, {36, 28}});
    Stroke(layer1, {{2, 2}, {37, 29}}, ActionLine);
    const std::vector<uint8_t> painted = Coverage(layer1);
    // An empty layer would look the same cleared as painted, and the reader could not tell a
    // half-done replay.
    ASSERT_GT(std::count_if(painted.begin(), painted.end(), [](uint8_t v) { return v != 0; }), 0);
    std::atomic<bool> replaying{true};
    std::atomic<int> reads{0}, torn{0};
    {
        TestTask reader(
            [&] {
                // Reads until the replays are over, and at least 20 times even if they finish
                // first. If the lock is refused the loop ends early, and the check on the number
                // of reads then fails.
                while (replaying.load() || reads.load() < 20) {
                    if (!LockImage(document, ImageLockRead))
                        break;
                    // Compared while the lock is still held; after the unlock a replay could
                    // already be clearing the layer.
                    if (Coverage(layer1) != painted)
                        torn.fetch_add(1);
                    UnlockImage(document, ImageLockRead);
                    reads.fetch_add(1);
                }
            },
            "reader");
        TestTask replayer(
            [&] {
                for (int i = 0; i < 150; i++)
                    ReplayImage(layer1);
                replaying.store(false);
            },
            "replayer");
        // The replayer is joined first, because the reader does not stop until replaying is false.
        // The time limit turns a deadlock between the two into a failed test instead of a hang.
        ASSERT_TRUE(replayer.join(std::chrono::seconds(120)));
        ASSERT_TRUE(reader.join(std::chrono::seconds(120)));
    }
    EXPECT_GE(reads.load(), 20);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(Coverage(layer1), painted);
}

} // namespace

namespace {

class HistoryFileTest : public EditTest {};

TEST_F(HistoryFileTest, SavedHistoryRepaintsTheSameLayer)
{
    // Run on the original only; the copy has to get the same coverage from the file. A failed
    // ASSERT in here leaves just the lambda, not the test.
    auto paint = [&](ImageInstance* document, ImageInstance* layer) {
        for (auto [flags, qualifier, points] :
             std::vector<std::tuple<uint32_t, int32_t, std::vector<std::pair<int32_t, int32_t>>>>{
                 {ActionLine, 1, {{1, 1}, {20, 14}, {3, 14}}},
                 {ActionFilled, 1, {{4, 2}, {18, 3}, {10, 12}}},
                 {ActionOutline, 2, {{6, 4}, {12, 4}, {12, 9}}}}) {
            KtObject* action = NewAction(flags, qualifier, points);
            ASSERT_EQ(AttachActionToImage(layer, action), 1);
            DoMethod(action, Kt_DoAction);
        }
    };
    ImageInstance* original = NewDocument(24, 16, "RootMedia", 3, 200);
    ImageInstance* layer = NewPaintLayer(original);
    // A new layer starts the history with its brush and colour steps.
    const KtWord layerSteps = DoMethod(GetImageHistory(original), Kt_CountMembers);
    paint(original, layer);
    const std::vector<uint8_t> painted = Coverage(layer);

    // An array and not a pointer to a literal, as mkdtemp writes the final name over the X
    // characters.
    char dir[] = "/tmp/lumivar-history-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/history.KtStr";
    ASSERT_EQ(SaveImageHistory(original, path.c_str()), 1);

    ImageInstance* copy = NewDocument(24, 16, "RootMedia", 3, 200);
    ImageInstance* copyLayer = NewPaintLayer(copy);
    // What the copy had before is replaced by what the file holds.
    KtObject* stray = NewAction(ActionLine, 1, {{0, 15}, {23, 15}});
    // Attached but not run, so it shows only in the history. If loading appended instead of
    // replacing, the count below would be too high and the replay would draw this line along row
    // 15.
    ASSERT_EQ(AttachActionToImage(copyLayer, stray), 1);
    ASSERT_EQ(LoadImageHistory(copy, path.c_str()), 1);
    // Starts from an empty layer, so the coverage compared can only come from the loaded steps.
    // The layer pointer from before the load is still used, which means those steps must refer to
    // this layer.
    ClearCoverage(copyLayer);
    ReplayImage(copyLayer);
    EXPECT_EQ(Coverage(copyLayer), painted);
    EXPECT_EQ(DoMethod(GetImageHistory(copy), Kt_CountMembers), layerSteps + 3);

    // A file that cannot be opened returns 0 and must leave the loaded history in place.
    EXPECT_EQ(LoadImageHistory(copy, (std::string(dir) + "/missing.KtStr").c_str()), 0);
    EXPECT_EQ(DoMethod(GetImageHistory(copy), Kt_CountMembers), layerSteps + 3);
    std::filesystem::remove_all(dir);
}

TEST_F(HistoryFileTest, ATruncatedFileOrOneNamingUnknownStepsLoadsWhatItCan)
{
    ImageInstance* original = NewDocument(24, 16, "RootMedia", 3, 200);
    ImageInstance* layer = NewPaintLayer(original);
    const KtWord layerSteps = DoMethod(GetImageHistory(original), Kt_CountMembers);
    for (auto points : {std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {20, 14}},
                        std::vector<std::pair<int32_t, int32_t>>{{3, 12}, {18, 2}}}) {
        KtObject* action = NewAction(ActionLine, 1, points);
        ASSERT_EQ(AttachActionToImage(layer, action), 1);
        DoMethod(action, Kt_DoAction);
    }
    char dir[] = "/tmp/lumivar-history-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/history.KtStr";
    ASSERT_EQ(SaveImageHistory(original, path.c_str()), 1);
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Searching from one character past the first match finds the second stroke's class name,
    // which leaves the first stroke whole in the damaged versions.
    const size_t second = text.find("RootAction", text.find("RootAction") + 1);
    ASSERT_NE(second, std::string::npos);

    struct Case {
        const char* name;
        std::string content;
    };
    // The replacement is two characters longer than the name it replaces; string::replace shifts
    // the rest along.
    std::string unknown = text;
    unknown.replace(second, std::strlen("RootAction"), "NoSuchAction");
    // The first case keeps the 10 characters of the class name and 10 more, so the text ends
    // inside the second stroke.
    const Case cases[] = {
        {"cut inside the second step", text.substr(0, second + 20)},
        {"cut after one byte", text.substr(0, 1)},
        {"a step of a class that does not exist", unknown},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = std::string(dir) + "/damaged.KtStr";
        {
            // The inner block closes the stream, which flushes it before the file is loaded.
            // Truncating removes what a longer earlier case left behind.
            std::ofstream out(damaged, std::ios::binary | std::ios::trunc);
            out << c.content;
        }
        // Each case gets a new document, so its starting count does not depend on the case before
        // it.
        ImageInstance* copy = NewDocument(24, 16, "RootMedia", 3, 200);
        ASSERT_TRUE(NewPaintLayer(copy));
        const KtWord own = DoMethod(GetImageHistory(copy), Kt_CountMembers);
        const int loaded = LoadImageHistory(copy, damaged.c_str());
        const KtWord count = DoMethod(GetImageHistory(copy), Kt_CountMembers);
        // Whatever was read is in the history and nothing more than the file
        // held; a file that gave nothing leaves the history as it was.
        EXPECT_LE(count, layerSteps + 2);
        // Either result is accepted for a damaged file, but it must match the history: success
        // means there are steps in it, failure means the count did not change.
        if (loaded)
            EXPECT_GT(count, 0u);
        else
            EXPECT_EQ(count, own);
    }
    std::filesystem::remove_all(dir);
}

// What the file requester was asked and answers instead of a window.
struct HistoryAsk {
    static inline std::vector<std::string> titles, drawers;
    static inline uint32_t answer = 0;
    static inline std::string chosenDrawer, chosenFile;
    static uint32_t Function(const char* title, char* drawer, char* file, const TagItem*)
    {
        // The drawer is recorded before it is overwritten below, so drawers holds what the caller
        // proposed and not what was answered.
        titles.push_back(title ? title : "");
        drawers.push_back(drawer ? drawer : "");
        // A cancel leaves both buffers as they were. On Ok each buffer must have room for 256
        // bytes.
        if (answer) {
            std::snprintf(drawer, 256, "%s", chosenDrawer.c_str());
            std::snprintf(file, 256, "%s", chosenFile.c_str());
        }
        return answer;
    }
};

TEST_F(HistoryFileTest, WithoutAPathTheFileRequesterAsksAndCancelWritesNothing)
{
    ImageInstance* original = NewDocument(24, 16, "RootMedia", 3, 200);
    ImageInstance* layer = NewPaintLayer(original);
    const KtWord layerSteps = DoMethod(GetImageHistory(original), Kt_CountMembers);
    KtObject* action = NewAction(ActionLine, 1, {{1, 1}, {20, 14}});
    ASSERT_EQ(AttachActionToImage(layer, action), 1);
    DoMethod(action, Kt_DoAction);

    char dir[] = "/tmp/lumivar-history-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    ImageLibBase* base = GetImageLibBase();
    ASSERT_TRUE(base);
    // The two drawers differ, so the recorded values show which one each request started from.
    std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "%s", dir);
    std::snprintf(base->loadDrawer, sizeof base->loadDrawer, "%s/load", dir);
    // Static lists outlive a test, so they are emptied before the requests are counted.
    HistoryAsk::titles.clear();
    HistoryAsk::drawers.clear();
    const FileRequestFunction previous = SetFileRequestFunction(HistoryAsk::Function);

    // Cancel, and Ok with no file name: asked each time, nothing written.
    HistoryAsk::answer = 0;
    EXPECT_EQ(SaveImageHistory(original, nullptr), 0);
    HistoryAsk::answer = 1;
    // Ok without a file name has to count as a cancel, here with an empty path instead of a null
    // one: both make the requester ask.
    HistoryAsk::chosenDrawer = dir;
    HistoryAsk::chosenFile = "";
    EXPECT_EQ(SaveImageHistory(original, ""), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    // Ok with a name saves there, and loading without a path reads it back.
    HistoryAsk::chosenFile = "steps.KtStr";
    EXPECT_EQ(SaveImageHistory(original, nullptr), 1);
    EXPECT_TRUE(std::filesystem::exists(std::string(dir) + "/steps.KtStr"));
    // The requester still answers with steps.KtStr, so this load reads the file that was just
    // saved.
    ImageInstance* copy = NewDocument(24, 16, "RootMedia", 3, 200);
    NewPaintLayer(copy);
    EXPECT_EQ(LoadImageHistory(copy, nullptr), 1);
    EXPECT_EQ(DoMethod(GetImageHistory(copy), Kt_CountMembers), layerSteps + 1);
    // A cancelled load returns 0 and keeps the history from the load before it.
    HistoryAsk::answer = 0;
    EXPECT_EQ(LoadImageHistory(copy, nullptr), 0);
    EXPECT_EQ(DoMethod(GetImageHistory(copy), Kt_CountMembers), layerSteps + 1);
    SetFileRequestFunction(previous);

    // Three saves and then two loads, one request each: cancel, empty name and Ok for saving, Ok
    // and cancel for loading.
    ASSERT_EQ(HistoryAsk::titles.size(), 5u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(HistoryAsk::titles[i], CatalogueString(catalogue::kSaveHistoryTitle));
        EXPECT_EQ(HistoryAsk::drawers[i], dir);
    }
    EXPECT_EQ(HistoryAsk::titles[3], CatalogueString(catalogue::kLoadHistoryTitle));
    EXPECT_EQ(HistoryAsk::drawers[4], dir);   // the load drawer took the chosen one
    std::filesystem::remove_all(dir);
}

} // namespace
