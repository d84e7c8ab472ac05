// The flood fill: its marks against the colour distance, the region it may
// reach, adding and taking coverage, undo and replay, and the filled mask
// against a breadth-first oracle on random pictures and a huge maze filled
// on a thread with a small stack.
#include <gtest/gtest.h>

#include <pthread.h>

#include <deque>
#include <random>
#include <vector>

#include "EditFixture.h"
#include "edit/FloodFill.h"
#include "edit/actions/ImageActions.h"
#include "image/History.h"
#include "kt/core/MemberIDs.h"

namespace {

// A picture as three planes of rows.
struct Picture {
    // Pixel (x, y) is at y * width + x in each plane, and the planes start out black.
    int32_t width, height;
    std::vector<uint8_t> r, g, b;
    // These point into r, g and b. A copied Picture would still point at the planes of its source,
    // while a moved one keeps its own buffers and stays valid.
    std::vector<const uint8_t*> rowsR, rowsG, rowsB;
    Picture(int32_t w, int32_t h) : width(w), height(h), r(size_t(w) * h), g(size_t(w) * h), b(size_t(w) * h) {}
    void Set(int32_t x, int32_t y, uint8_t vr, uint8_t vg, uint8_t vb)
    {
        const size_t i = size_t(y) * width + x;
        r[i] = vr, g[i] = vg, b[i] = vb;
    }
    // Must run before the row arrays go into a FloodFillTarget, as they are empty until then.
    // Later calls to Set need no second run, because the planes do not move. Clearing first lets
    // it be called again without doubling the rows.
    void Rows()
    {
        rowsR.clear(), rowsG.clear(), rowsB.clear();
        for (int32_t y = 0; y < height; y++) {
            rowsR.push_back(&r[size_t(y) * width]);
            rowsG.push_back(&g[size_t(y) * width]);
            rowsB.push_back(&b[size_t(y) * width]);
        }
    }
};

// Zeroed coverage plus the row pointers that the fill writes through. As rows points into bytes, a
// Mask is to be used in place and not copied.
struct Mask {
    int32_t width, height;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t*> rows;
    Mask(int32_t w, int32_t h) : width(w), height(h), bytes(size_t(w) * h)
    {
        for (int32_t y = 0; y < h; y++)
            rows.push_back(&bytes[size_t(y) * w]);
    }
};

// The specification of the fill written the plain way: every pixel of the
// region 4-connected to the seed through pixels below the tolerance,
// visited breadth first, marked by its distance.
std::vector<uint8_t> OracleFill(const Picture& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t maskX,
                                int32_t maskY, int32_t maskW, int32_t maskH, int32_t sx, int32_t sy,
                                const FloodFillLimits& limits)
{
    std::vector<uint8_t> mask(size_t(maskW) * maskH);
    // A seed outside the half-open region, or limits without a ramp, give an empty mask. The fill
    // under test has to agree, and the random rounds do place seeds one column outside.
    if (sx < x1 || sx >= x2 || sy < y1 || sy >= y2 || limits.ramp <= 0)
        return mask;
    auto at = [&](int32_t x, int32_t y) { return size_t(y) * p.width + x; };
    // The distance is the largest difference in any one channel, measured from the seed and not
    // from the neighbour. A slow gradient therefore stops the fill once it has drifted far enough:
    // from grey 100 with tolerance 25, grey 124 is reached and 125 is not.
    auto distance = [&](int32_t x, int32_t y) {
        const size_t s = at(sx, sy), i = at(x, y);
        return std::max({std::abs(p.r[i] - p.r[s]), std::abs(p.g[i] - p.g[s]), std::abs(p.b[i] - p.b[s])});
    };
    // Indexed in picture coordinates, unlike the mask. A pixel is flagged when it is queued, not
    // when it is taken out, so it enters the queue at most once.
    std::vector<bool> seen(size_t(p.width) * p.height);
    std::deque<std::pair<int32_t, int32_t>> queue{{sx, sy}};
    seen[at(sx, sy)] = true;
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        // Shifts from picture to mask coordinates: with the mask at (4, 2), pixel (5, 3) lands in
        // row 1, column 1. The region must lie inside the mask, since nothing here checks it.
        // FloodFillMark is shared with the code under test, so this oracle checks which pixels are
        // reached, and the table of marks below checks the values.
        mask[size_t(y - maskY) * maskW + (x - maskX)] = FloodFillMark(distance(x, y), limits);
        // Only the four side neighbours count, so two areas that touch at a corner stay separate.
        const int32_t next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
        for (auto [nx, ny] : next)
            if (nx >= x1 && nx < x2 && ny >= y1 && ny < y2 && !seen[at(nx, ny)] && distance(nx, ny) < limits.tolerance) {
                seen[at(nx, ny)] = true;
                queue.push_back({nx, ny});
            }
    }
    return mask;
}

TEST(FloodFillMarks, ToleranceAndSoftnessGiveTheHardLimitAndTheRamp)
{
    const FloodFillLimits limits = MakeFloodFillLimits(25, 30);
    EXPECT_EQ(limits.hard, 17);
    EXPECT_EQ(limits.ramp, 8);
    struct Case {
        int32_t tolerance, softness, distance;
        uint8_t mark;
    };
    // With hard limit 17 and ramp 8, distance 18 is one eighth down the ramp, 255 - 31 = 224, and
    // distance 24 is seven eighths down, 255 - 223 = 32. The last two rows have a softness or
    // tolerance of zero, where even the seed's own colour gets no mark.
    const Case cases[] = {
        {25, 30, 0, 255},  {25, 30, 17, 255}, {25, 30, 18, 224}, {25, 30, 24, 32},
        {25, 30, 26, 0},   {10, 100, 1, 255}, {10, 100, 2, 204}, {10, 100, 0, 255},
        {25, 0, 0, 0},     {0, 30, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FloodFillMark(c.distance, MakeFloodFillLimits(c.tolerance, c.softness)), c.mark)
            << "tolerance " << c.tolerance << " softness " << c.softness << " distance " << c.distance;
}

TEST(FloodFillMask, EqualsABreadthFirstFillOnRandomPictures)
{
    // The fixed seed repeats the same rounds on each run of a build, so the round number in a
    // failure message is enough to find the case again.
    std::mt19937 random(18);
    for (int round = 0; round < 60; round++) {
        const int32_t w = 1 + int32_t(random() % 40), h = 1 + int32_t(random() % 30);
        Picture p(w, h);
        // Few colours close together, so regions have shapes and soft edges.
        const int spread = 4 + int(random() % 40);
        // Red spans spread values, green about half as many, and blue takes one of two values
        // exactly spread apart. With spread 20, a tolerance of 15 cannot cross from one blue to
        // the other, while 21 lets the fill take the whole region. Tolerances from 1 to 60
        // therefore give both ragged and complete fills.
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                p.Set(x, y, uint8_t(100 + random() % spread), uint8_t(100 + random() % (spread / 2 + 1)),
                      uint8_t(random() % 2 ? 50 : 50 + spread));
        p.Rows();
        // A region inside the picture, with a mask placed as a layer would be.
        const int32_t x1 = int32_t(random() % w), y1 = int32_t(random() % h);
        // x2 and y2 are exclusive. The remainder is at most w - x1 - 1, so x2 stays within w and
        // the region is at least one pixel wide; the same holds for the height.
        const int32_t x2 = x1 + 1 + int32_t(random() % (w - x1)), y2 = y1 + 1 + int32_t(random() % (h - y1));
        // The mask may start up to two pixels left of and above the region, even at negative
        // coordinates, and may run up to two columns past its right edge. This catches a fill that
        // mixes up mask and picture offsets or writes outside its region.
        const int32_t maskX = x1 - int32_t(random() % 3), maskY = y1 - int32_t(random() % 3);
        Mask mask(x2 - maskX + int32_t(random() % 3), y2 - maskY);
        const FloodFillLimits limits = MakeFloodFillLimits(1 + int32_t(random() % 60), 1 + int32_t(random() % 100));
        // sx runs from x1 - 1 to x2 inclusive, so the columns just outside the region on both
        // sides are tried as seeds. sy stays inside.
        const int32_t sx = x1 - 1 + int32_t(random() % (x2 - x1 + 2)), sy = y1 + int32_t(random() % (y2 - y1));
        FloodFillTarget target{p.rowsR.data(), p.rowsG.data(), p.rowsB.data(), x1, y1, x2, y2,
                               mask.rows.data(), maskX, maskY};
        FloodFillMask(target, sx, sy, limits);
        ASSERT_EQ(mask.bytes, OracleFill(p, x1, y1, x2, y2, maskX, maskY, mask.width, mask.height, sx, sy, limits))
            << "round " << round << ": " << w << "x" << h << " seed " << sx << "," << sy;
    }
}

// A perfect maze of one-pixel corridors (white) between walls (black).
Picture MakeMaze(int32_t w, int32_t h, uint32_t seed)
{
    Picture p(w, h);
    // Cell (cx, cy) sits at pixel (1 + 2cx, 1 + 2cy), with room for a wall between cells. A width
    // of 4000 gives 1999 cells, the last at x = 3997, and the columns beyond it stay black. Both
    // sides must be at least 3, or there is no first cell to start from.
    const int32_t cw = (w - 1) / 2, ch = (h - 1) / 2;
    std::vector<bool> visited(size_t(cw) * ch);
    std::mt19937 random(seed);
    // Depth-first carving with the path held on the heap, so the depth of the maze costs no call
    // stack.
    std::vector<std::pair<int32_t, int32_t>> path{{0, 0}};
    visited[0] = true;
    p.Set(1, 1, 255, 255, 255);
    while (!path.empty()) {
        auto [cx, cy] = path.back();
        std::pair<int32_t, int32_t> options[4];
        int n = 0;
        const int32_t next[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
        for (auto [nx, ny] : next)
            if (nx >= 0 && nx < cw && ny >= 0 && ny < ch && !visited[size_t(ny) * cw + nx])
                options[n++] = {nx, ny};
        // A dead end: step back to the previous cell, which may still have unvisited neighbours.
        // The loop ends once the first cell has none left either.
        if (n == 0) {
            path.pop_back();
            continue;
        }
        auto [nx, ny] = options[random() % n];
        // Each cell is entered just once and opens one wall, so the corridors form a tree without
        // loops.
        visited[size_t(ny) * cw + nx] = true;
        // The pixel midway between the two cells. From cell (2, 5) to (3, 5), the cells are at x =
        // 5 and 7 on row 11, and the opening is at x = 1 + 2 + 3 = 6, y = 1 + 5 + 5 = 11.
        p.Set(1 + cx + nx, 1 + cy + ny, 255, 255, 255);   // the wall between
        p.Set(1 + 2 * nx, 1 + 2 * ny, 255, 255, 255);
        path.push_back({nx, ny});
    }
    p.Rows();
    return p;
}

// Carries the input and the result through the single pointer a pthread entry takes. The maze, the
// mask and this record must outlive the thread, which the join in the test ensures.
struct MazeRun {
    const Picture* maze;
    Mask* mask;
    int64_t marked;
};

void* FillMaze(void* arg)
{
    auto* run = static_cast<MazeRun*>(arg);
    const Picture& p = *run->maze;
    FloodFillTarget target{p.rowsR.data(), p.rowsG.data(), p.rowsB.data(), 0, 0, p.width, p.height,
                           run->mask->rows.data(), 0, 0};
    // Seeds in the first cell at (1, 1). White to black is a distance of 255, far over the
    // tolerance of 25, so walls stop the fill and each corridor pixel gets the full mark.
    run->marked = FloodFillMask(target, 1, 1, MakeFloodFillLimits(25, 30));
    return nullptr;
}

TEST(FloodFillMask, FillsAHugeOnePixelMazeOnASmallStack)
{
    // This size gives 1999 x 1499 cells and one opening fewer, 5,993,001 corridor pixels. A fill
    // that recursed for each pixel would overrun the small stack long before the end.
    const Picture maze = MakeMaze(4000, 3000, 7);
    Mask mask(maze.width, maze.height);
    MazeRun run{&maze, &mask, 0};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The size has to be in the attributes before pthread_create reads them.
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, FillMaze, &run), 0);
    // The join also makes the thread's writes to run and mask visible here, so neither may be read
    // earlier.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    const std::vector<uint8_t> expected =
        OracleFill(maze, 0, 0, maze.width, maze.height, 0, 0, maze.width, maze.height, 1, 1, MakeFloodFillLimits(25, 30));
    int64_t corridors = 0;
    // Red alone is enough to count, as the maze sets all three planes alike.
    for (uint8_t v : maze.r)
        corridors += v == 255;
    EXPECT_EQ(run.marked, corridors);   // a perfect maze is one connected corridor
    EXPECT_TRUE(mask.bytes == expected);
}

// The step on a document: a 24-bit picture and a paint layer.
class FloodFillActionTest : public EditTest {
  protected:
    // The base SetUp comes first, since documents need the engine running. A fatal failure here
    // makes googletest skip the test body, so tests may use document and layer unchecked.
    void SetUp() override
    {
        EditTest::SetUp();
        document = NewDocument(32, 8);
        ASSERT_TRUE(document);
        layer = NewPaintLayer(document);
        ASSERT_TRUE(layer);
    }
    // Sets a pixel of the committed picture (and the working one, as a fresh
    // picture would be).
    void Paint(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b)
    {
        document->committedR[y][x] = document->workR[y][x] = r;
        document->committedG[y][x] = document->workG[y][x] = g;
        document->committedB[y][x] = document->workB[y][x] = b;
    }
    KtObject* NewFill(int32_t qualifier, int32_t tolerance, int32_t softness, int32_t x, int32_t y)
    {
        KtObject* action = NewObject("FloodFillAction", Kt_SetActionQualifier, qualifier, Kt_SetFloodFillSoftness,
                                     softness, Kt_SetFloodFillTolerance, tolerance, TAG_DONE);
        // Not an ASSERT, because googletest's fatal checks only work in functions that return
        // void.
        EXPECT_TRUE(action);
        const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(x))}, {Kt_SetActionY, KtWord(intptr_t(y))},
                                {TAG_DONE, 0}};
        // The action's one point is the seed, in picture coordinates even when the layer lies
        // elsewhere.
        DoMethod(action, Kt_AddActionPoint, tags);
        return action;
    }
    KtObject* FillAt(ImageInstance* on, int32_t qualifier, int32_t tolerance, int32_t softness, int32_t x, int32_t y)
    {
        KtObject* action = NewFill(qualifier, tolerance, softness, x, y);
        // Attaching gives the action its layer and enters it in the document's history, so it must
        // come before Kt_DoAction, and the action does not belong in looseActions.
        EXPECT_EQ(AttachActionToImage(on, action), 1);
        DoMethod(action, Kt_DoAction);
        return action;
    }
    std::vector<uint8_t> Row(ImageInstance* of, int32_t y)
    {
        return std::vector<uint8_t>(of->workGrey[y], of->workGrey[y] + of->width);
    }
    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
};

TEST_F(FloodFillActionTest, MarksFollowTheDistanceAndTheScanStopsAtTheTolerance)
{
    // Row 3 steps away from the seed's grey 100 by the distances below; the
    // other rows are far off, so the fill keeps to row 3.
    for (int32_t y = 0; y < 8; y++)
        for (int32_t x = 0; x < 32; x++)
            Paint(x, y, 0, 0, 255);
    // Red carries the distance and blue moves half as far the other way, so red decides: at x = 3
    // red is 118 and blue 91, a distance of 18. At x = 5 the distance of 25 equals the tolerance
    // and stops the fill. Columns 6 and 7 have the seed's colour but cannot be reached, so they
    // stay 0.
    const int32_t distances[] = {0, 3, 17, 18, 24, 25, 0, 0};
    for (int32_t x = 0; x < 8; x++)
        Paint(x, 3, uint8_t(100 + distances[x]), 100, uint8_t(100 - distances[x] / 2));
    KtObject* fill = FillAt(layer, 1, 25, 30, 0, 3);
    const std::vector<uint8_t> expected = {255, 255, 255, 224, 32, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(layer->workGrey[3], layer->workGrey[3] + 8), expected);
    for (int32_t y : {2, 4})
        EXPECT_EQ(Row(layer, y), std::vector<uint8_t>(32, 0));
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(fill, Kt_GetActionName)), ActionNameString(125));
}

TEST_F(FloodFillActionTest, TwoAddsSaturateAndTheOtherButtonTakesCoverage)
{
    for (int32_t x = 0; x < 32; x++)
        Paint(x, 0, uint8_t(x < 16 ? 118 : 0), 100, 100);   // distance 18: mark 224
    Paint(0, 0, 100, 100, 100);
    // Pixel 5 gains 224 and then saturates at 255 on the second fill. Taking 224 away again leaves
    // 31, while the seed pixel loses its full 255. Pixel 20 is a distance of 100 away and stays
    // out throughout.
    FillAt(layer, 1, 25, 30, 0, 0);
    EXPECT_EQ(layer->workGrey[0][5], 224);
    FillAt(layer, 1, 25, 30, 0, 0);
    EXPECT_EQ(layer->workGrey[0][5], 255);
    EXPECT_EQ(layer->workGrey[0][20], 0);
    FillAt(layer, 2, 25, 30, 0, 0);
    EXPECT_EQ(layer->workGrey[0][5], 31);
    EXPECT_EQ(layer->workGrey[0][0], 0);
}

TEST_F(FloodFillActionTest, ZeroToleranceOrSoftnessFillsNothing)
{
    // Without a ramp there is no hard-edged fill either: zero softness leaves even the seed pixel
    // unmarked.
    for (auto [tolerance, softness] : {std::pair{0, 30}, std::pair{25, 0}, std::pair{0, 0}}) {
        FillAt(layer, 1, tolerance, softness, 4, 4);
        for (int32_t y = 0; y < 8; y++)
            EXPECT_EQ(Row(layer, y), std::vector<uint8_t>(32, 0)) << tolerance << "/" << softness;
    }
}

TEST_F(FloodFillActionTest, ASmallerLayerFillsOnlyWhereItLiesFromASeedOnItsLeftEdge)
{
    auto* small = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, 10, 4, 8));
    ASSERT_TRUE(small);
    // The layer covers columns 5 to 14 and rows 2 to 5, so the seed (5, 3) falls on its column 0,
    // row 1.
    DoMethod(ImageObject(small), Kt_SetLayerRect, 5, 2, 10, 4);
    // The whole picture is one colour: the fill covers the layer and no more.
    FillAt(small, 1, 25, 30, 5, 3);
    for (int32_t y = 0; y < 4; y++)
        EXPECT_EQ(Row(small, y), std::vector<uint8_t>(10, 255)) << y;
    // A layer hanging over the right edge fills only its part on the picture.
    DoMethod(ImageObject(small), Kt_SetLayerRect, 26, 2, 10, 4);
    // The coverage of the first fill is still on the layer and would hide what the second one
    // leaves out.
    EditTest::ClearCoverage(small);
    FillAt(small, 1, 25, 30, 26, 2);
    // From x = 26 to the picture's edge at 32 there are 6 columns, so only the first 6 of the
    // layer's 10 are filled.
    std::vector<uint8_t> expected(10, 0);
    std::fill(expected.begin(), expected.begin() + 6, 255);
    EXPECT_EQ(Row(small, 0), expected);
}

TEST_F(FloodFillActionTest, BadSeedsAndLayersPaintNothing)
{
    struct Seed {
        int32_t x, y;
    };
    // One seed past each side, with 32 and 8 as the first values beyond the last column and row,
    // and one far outside.
    for (Seed s : {Seed{-1, 2}, Seed{32, 2}, Seed{3, -5}, Seed{3, 8}, Seed{100000, 100000}}) {
        FillAt(layer, 1, 25, 30, s.x, s.y);
        for (int32_t y = 0; y < 8; y++)
            ASSERT_EQ(Row(layer, y), std::vector<uint8_t>(32, 0)) << s.x << "," << s.y;
    }
    // Off the layer that lies within the picture.
    auto* small = reinterpret_cast<ImageInstance*>(
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, 4, 4, 8));
    ASSERT_TRUE(small);
    DoMethod(ImageObject(small), Kt_SetLayerRect, 10, 2, 4, 4);
    FillAt(small, 1, 25, 30, 9, 3);
    for (int32_t y = 0; y < 4; y++)
        EXPECT_EQ(Row(small, y), std::vector<uint8_t>(4, 0));
    // A step without a layer, or whose layer has no planes.
    KtObject* loose = NewFill(1, 25, 30, 2, 2);
    // No history receives this action, so the fixture disposes of it.
    looseActions.push_back(loose);
    EXPECT_EQ(DoMethod(loose, Kt_DoAction), 1u);
    // No buffers are set up for this layer. The step still has to return 1 and do nothing.
    ImageInstance* empty = NewImage(ImageKindPaintLayer);
    ASSERT_TRUE(empty);
    DoMethod(loose, Kt_SetActionLayer, empty);
    EXPECT_EQ(DoMethod(loose, Kt_DoAction), 1u);
    // The action lives until TearDown, so it must let go of the layer before the layer is disposed
    // of.
    DoMethod(loose, Kt_SetActionLayer, 0);
    DisposeObject(ImageObject(empty));
}

TEST_F(FloodFillActionTest, UndoTakesTheFillOffAndAReplayFillsAgain)
{
    for (int32_t x = 0; x < 32; x++)
        Paint(x, 5, 10, 10, 10);
    // An earlier stroke gives the undo something to keep: it must return to the stroke and not to
    // an empty layer.
    KtObject* stroke = NewAction(ActionLine, 1, {{2, 1}, {20, 1}});
    ASSERT_EQ(AttachActionToImage(layer, stroke), 1);
    DoMethod(stroke, Kt_DoAction);
    const std::vector<uint8_t> strokeOnly = Coverage(layer);
    KtObject* fill = FillAt(layer, 1, 25, 30, 7, 5);
    const std::vector<uint8_t> filled = Coverage(layer);
    EXPECT_EQ(Row(layer, 5), std::vector<uint8_t>(32, 255));
    ReplayImage(layer);
    EXPECT_EQ(Coverage(layer), filled);
    // The fill leaves the history before it is undone and is back in it before it is redone. In
    // between no list holds it.
    DoMethod(GetImageHistory(document), Kt_RemoveMember, fill);
    EXPECT_EQ(DoMethod(fill, Kt_UndoAction), 1u);
    EXPECT_EQ(Coverage(layer), strokeOnly);
    ASSERT_EQ(AddImageAction(document, fill), 1);
    DoMethod(fill, Kt_RedoAction);
    EXPECT_EQ(Coverage(layer), filled);
}

} // namespace
