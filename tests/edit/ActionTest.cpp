/*
 * Runs stroke actions on a small paint layer and reads the layer's coverage bytes back. A painting
 * test builds an action from flags, a qualifier and points, gives it the layer, sends it
 * Kt_DoAction and compares layer->workGrey with pixels worked out by hand. Coverage builds up from
 * one do to the next, so a test that reuses the layer clears or refills it where it needs a fresh
 * start. The tests for names and saved text need no layer and read attributes alone, and the
 * selection test follows state kept both in the history and in the layer.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>

#include "EditFixture.h"
#include "image/History.h"
#include "kt/widgets/Group.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "kt/widgets/ListTree.h"

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;
using PixelSet = std::set<std::pair<int32_t, int32_t>>;

class ActionTest : public EditTest {
  protected:
    // A 16 x 16 document with a one-pixel brush at full pressure and one
    // layer; every dab puts 254 into one byte.
    void SetUp() override
    {
        EditTest::SetUp();
        document = NewDocument(16, 16);
        layer = NewPaintLayer(document);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use both pointers
        // without checking them again.
        ASSERT_TRUE(document && layer);
    }

    // Makes an action and hangs it on the layer, without doing it. The check is an EXPECT because
    // gtest's ASSERT macros return without a value and cannot stand in a function that returns
    // one.
    KtObject* Attached(uint32_t flags, int32_t qualifier, const Points& points)
    {
        KtObject* action = NewAction(flags, qualifier, points);
        EXPECT_EQ(AttachActionToImage(layer, action), 1);
        return action;
    }

    // Collects the pixels whose byte equals value exactly, as (x, y) pairs although the rows are
    // indexed [y][x]. Painted(0) therefore gives the untouched pixels.
    PixelSet Painted(uint8_t value) const
    {
        PixelSet set;
        for (int32_t y = 0; y < 16; y++)
            for (int32_t x = 0; x < 16; x++)
                if (layer->workGrey[y][x] == value)
                    set.insert({x, y});
        return set;
    }
    // 256 is 16 x 16, the size made in SetUp. Every non-zero byte counts, whatever its strength.
    int32_t PaintedCount() const { return int32_t(256 - Painted(0).size()); }

    // Both corners are inclusive: Span(2, 2, 9, 2) holds the eight pixels x = 2 to 9. Corners in
    // reverse order give an empty set.
    static PixelSet Span(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
    {
        PixelSet set;
        for (int32_t y = y1; y <= y2; y++)
            for (int32_t x = x1; x <= x2; x++)
                set.insert({x, y});
        return set;
    }
    static PixelSet Union(std::initializer_list<PixelSet> parts)
    {
        PixelSet all;
        for (const PixelSet& p : parts)
            all.insert(p.begin(), p.end());
        return all;
    }

    ImageInstance* document = nullptr;
    ImageInstance* layer = nullptr;
};

TEST_F(ActionTest, ShapeKindsPaintTheirCoverage)
{
    struct Case {
        const char* name;
        uint32_t flags;
        Points points;
        bool freehandMode;
        uint8_t value;
        PixelSet expected;
    };
    // A segment leaves out its end point. The line ends at (10, 6) but its last dab is at (10, 5);
    // the outline has no gap because each end is the start of the next segment, the closing one
    // included, which makes 6 + 4 + 6 + 4 = 20 pixels. The filled shape leaves out its right
    // column and bottom row, so corners 2..10 by 2..8 give 8 x 6 pixels, at 255 instead of a dab's
    // 254.
    const Case cases[] = {
        {"line", ActionLine, {{2, 2}, {10, 2}, {10, 6}}, false, 254, Union({Span(2, 2, 9, 2), Span(10, 2, 10, 5)})},
        {"outline closes", ActionOutline, {{2, 2}, {8, 2}, {8, 6}, {2, 6}}, false, 254,
         Union({Span(2, 2, 7, 2), Span(8, 2, 8, 5), Span(3, 6, 8, 6), Span(2, 3, 2, 6)})},
        // Freehand segments go without the line bit: the brush dabs each
        // segment's start unless its freehand mode joins them.
        {"freehand dotted", ActionFreehand, {{1, 1}, {5, 5}, {9, 9}}, false, 254, PixelSet{{1, 1}, {5, 5}}},
        {"freehand joined", ActionFreehand, {{1, 1}, {5, 1}}, true, 254, Span(1, 1, 4, 1)},
        {"filled", ActionFilled, {{2, 2}, {10, 2}, {10, 8}, {2, 8}}, false, 255, Span(2, 2, 9, 7)},
    };
    for (const Case& c : cases) {
        // The cases share one layer and one brush. Without the clearing, the count below would
        // include earlier shapes, and the freehand mode is set both ways because it would
        // otherwise carry over from the case before.
        ClearCoverage(layer);
        DoMethod(document->brush, Kt_SetMediaFreehandMode, c.freehandMode ? 1 : 0);
        KtObject* action = Attached(c.flags, MediaAdd, c.points);
        EXPECT_EQ(DoMethod(action, Kt_DoAction), 1u) << c.name;
        EXPECT_EQ(Painted(c.value), c.expected) << c.name;
        // Together with the line above, this rules out stray pixels of some other strength, which
        // Painted(c.value) alone would not show.
        EXPECT_EQ(PaintedCount(), int32_t(c.expected.size())) << c.name;
    }
}

TEST_F(ActionTest, CurveRunsThroughItsThreePoints)
{
    KtObject* action = Attached(ActionCurve, MediaAdd, {{1, 14}, {8, 2}, {14, 14}});
    DoMethod(action, Kt_DoAction);
    EXPECT_EQ(layer->workGrey[14][1], 254);
    // Rounding may put the top of the curve one pixel off (8, 2), so a dab on a neighbour to the
    // left, right or below counts too.
    EXPECT_EQ(layer->workGrey[2][8] + layer->workGrey[3][8] + layer->workGrey[2][7] + layer->workGrey[2][9] > 0, true);
    // (8, 14) lies on the straight line between the two end points; it stays empty when the stroke
    // really bends.
    EXPECT_EQ(layer->workGrey[14][8], 0);
}

// The layer is not cleared between the four strokes, so the counts add up: the line paints
// nothing, the outline one pixel, and the two-point polygon, which encloses no area, and the plain
// action must leave that count at 1.
TEST_F(ActionTest, OnePointStrokes)
{
    KtObject* line = Attached(ActionLine, MediaAdd, {{4, 4}});
    DoMethod(line, Kt_DoAction);
    EXPECT_EQ(PaintedCount(), 0);   // only the end of the stroke
    KtObject* outline = Attached(ActionOutline, MediaAdd, {{4, 4}});
    DoMethod(outline, Kt_DoAction);
    EXPECT_EQ(Painted(254), (PixelSet{{4, 4}}));   // one zero-length closing segment
    KtObject* polygon = Attached(ActionFilled, MediaAdd, {{1, 1}, {9, 9}});
    DoMethod(polygon, Kt_DoAction);
    EXPECT_EQ(PaintedCount(), 1);
    KtObject* plain = Attached(ActionPlain, MediaAdd, {{1, 1}, {9, 1}});
    DoMethod(plain, Kt_DoAction);
    EXPECT_EQ(PaintedCount(), 1);
}

TEST_F(ActionTest, ClosingSegmentOfAnOutlineTakesTheLastPointsPressure)
{
    // Built by hand instead of through NewAction, since each point needs a pressure word of its
    // own.
    KtObject* action = NewObject("RootAction", Kt_SetActionQualifier, MediaAdd, Kt_SetActionFlags, ActionOutline,
                                 TAG_DONE);
    ASSERT_TRUE(action);
    // Tablet pressure words: the top byte is the pen's pressure.
    const uint32_t firm = 0x7f000000u, soft = 0x00000001u;
    for (auto [x, y, pressure] : {std::tuple{2, 2, firm}, std::tuple{8, 2, firm}, std::tuple{8, 6, firm},
                                  std::tuple{2, 6, soft}}) {
        const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(x))}, {Kt_SetActionY, KtWord(intptr_t(y))},
                                {Kt_SetActionPressure, KtWord(pressure)}, {TAG_DONE, 0}};
        ASSERT_TRUE(DoMethod(action, Kt_AddActionPoint, tags));
    }
    ASSERT_EQ(AttachActionToImage(layer, action), 1);
    DoMethod(action, Kt_DoAction);
    // Row 2 lies on the segment between two firm points, row 6 on the one from (8, 6) to the soft
    // point (2, 6). So a segment is painted with the pressure of the point it runs to.
    const uint8_t full = layer->workGrey[2][5], light = layer->workGrey[6][5];
    // Without a non-zero value here, the comparison in the loop below would also pass for a
    // closing segment that was never painted.
    ASSERT_GT(light, 0);
    ASSERT_NE(light, full);   // the segment to the last point is lighter
    // The closing segment, from (2, 6) up to (2, 2), is as light.
    for (int32_t y = 3; y <= 5; y++)
        EXPECT_EQ(layer->workGrey[y][2], light) << "row " << y;
}

TEST_F(ActionTest, SubtractingPolygonSubtractsOnEveryDo)
{
    // Starts from an even 100 so that subtraction has something to take away; at full value it
    // runs below zero and is held at 0.
    for (int32_t y = 0; y < 16; y++)
        std::fill(layer->workGrey[y], layer->workGrey[y] + 16, uint8_t(100));
    KtObject* action = Attached(ActionFilled, MediaSubtract, {{0, 0}, {8, 0}, {8, 8}, {0, 8}});
    DoMethod(action, Kt_DoAction);
    EXPECT_EQ(Painted(0), Span(0, 0, 7, 7));
    EXPECT_EQ(GetActionGradient(action)->value, 255);   // the stored value stays
    // The area is already 0 after the first do, so the redo could prove nothing without this
    // refill.
    for (int32_t y = 0; y < 16; y++)
        std::fill(layer->workGrey[y], layer->workGrey[y] + 16, uint8_t(100));
    DoMethod(action, Kt_RedoAction);
    EXPECT_EQ(Painted(0), Span(0, 0, 7, 7));
    // The width counts the points' columns 0 to 8 inclusive, one more than the eight columns that
    // are painted.
    EXPECT_EQ(GetActionGradient(action)->w, 9);
}

// Jitter scatters the dabs by random draws, so a stroke can only be repeated if a do does not
// depend on where earlier strokes left the generator. The stroke is done, another one uses up
// draws, and the second do must give the same bytes.
TEST_F(ActionTest, EveryDoPaintsTheSameScatteredStroke)
{
    ImageInstance* airDocument = NewDocument(48, 48, "AirBrushMedia", 7, 30);
    ImageInstance* airLayer = NewPaintLayer(airDocument);
    DoMethod(airDocument->brush, Kt_SetMediaJitter, 60);
    DoMethod(airDocument->brush, Kt_SetMediaFreehandMode, 1);
    KtObject* action = NewAction(ActionFreehand, MediaAdd, {{4, 4}, {40, 10}, {20, 44}});
    ASSERT_EQ(AttachActionToImage(airLayer, action), 1);
    DoMethod(action, Kt_DoAction);
    const std::vector<uint8_t> first = Coverage(airLayer);
    ClearCoverage(airLayer);
    // Another stroke in between draws from the generator too.
    KtObject* other = NewAction(ActionLine, MediaAdd, {{0, 0}, {47, 47}});
    looseActions.push_back(other);
    // This action stays out of the history and gets its layer directly, which is enough for
    // Kt_DoAction to paint.
    DoMethod(other, Kt_SetActionLayer, airLayer);
    DoMethod(other, Kt_DoAction);
    ClearCoverage(airLayer);
    DoMethod(action, Kt_DoAction);
    EXPECT_EQ(Coverage(airLayer), first);
}

TEST_F(ActionTest, SizesBoundsAndAttributes)
{
    KtObject* action = Attached(ActionLine, MediaAdd, {{2, 3}, {9, 12}});
    // Two points at 40 each plus 4 make 84. Both sizes agree as long as the action holds no undo
    // data.
    EXPECT_EQ(DoMethod(action, Kt_GetActionBaseSize), 2u * 40 + 4);
    EXPECT_EQ(DoMethod(action, Kt_GetActionSize), 2u * 40 + 4);
    // A one-pixel brush adds nothing around the points.
    EXPECT_EQ(int32_t(DoMethod(action, Kt_GetActionX)), 2);
    // Sizes include both end pixels: 9 - 2 + 1 = 8 across and 12 - 3 + 1 = 10 down.
    EXPECT_EQ(int32_t(DoMethod(action, Kt_GetActionW)), 8);
    EXPECT_EQ(int32_t(DoMethod(action, Kt_GetActionH)), 10);

    // X is 2 already, and setting the same value answers 0.
    EXPECT_EQ(DoMethod(action, Kt_SetActionX, 2), 0u);
    DoMethod(action, Kt_SetActionW, 30);
    EXPECT_EQ(int32_t(DoMethod(action, Kt_GetActionW)), 30);
    KtObject* points = KtWordObject(DoMethod(action, Kt_GetActionPoints));
    KtObject* first = KtWordObject(DoMethod(points, Kt_GetFirstGroupObject));
    EXPECT_EQ(int32_t(DoMethod(first, Kt_GetActionX)), 2);   // the stroke keeps its shape
    // Moving X from 2 to 5 shifts the points by 3. No Kt_DoAction is sent in this test, so the
    // painted pixel checked below comes from this call.
    DoMethod(action, Kt_SetActionX, 5);
    EXPECT_EQ(int32_t(DoMethod(first, Kt_GetActionX)), 5);   // X moves the points
    // The replay that followed repainted the moved stroke.
    EXPECT_EQ(layer->workGrey[3][5], 254);
    EXPECT_EQ(layer->workGrey[3][2], 0);
}

TEST_F(ActionTest, NamesFollowFlagsAndQualifier)
{
    struct Case {
        uint32_t flags;
        int32_t qualifier;
        uint32_t string;
    };
    const Case cases[] = {
        {ActionLine, 1, catalogue::kLine},          {ActionLine, 2, catalogue::kLineRight},
        {ActionFreehand, 1, catalogue::kFreehand},  {ActionCurve, 2, catalogue::kCurveRight},
        {ActionOutline, 1, catalogue::kOutline},    {ActionFilled, 2, catalogue::kFilledShapeRight},
    };
    for (const Case& c : cases) {
        // The names depend on flags and qualifier alone, so an action without points will do.
        KtObject* action = NewAction(c.flags, c.qualifier, {});
        looseActions.push_back(action);
        EXPECT_STREQ(KtWordPointer<const char>(DoMethod(action, Kt_GetActionName)), CatalogueString(c.string));
        // Guards the comparison above, which would also pass if both strings were empty.
        EXPECT_STRNE(CatalogueString(c.string), "");
    }
    KtObject* plain = NewAction(ActionPlain, 1, {});
    looseActions.push_back(plain);
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(plain, Kt_GetActionName)), "RootAction");
}

TEST_F(ActionTest, TextRoundTripKeepsQualifierFlagsAndPoints)
{
    KtObject* action = NewAction(ActionLine, 2, {{3, 4}, {-5, 6}});
    looseActions.push_back(action);
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/lumivar-action-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string path = std::string(dir) + "/action.KtStr";
    ASSERT_EQ(SaveObjectText(action, path.c_str()), 1u);
    KtObject* loaded = LoadObjectText(path.c_str());
    // Cleaned up before the loaded object is checked, so a failed load leaves nothing behind. The
    // file goes first because rmdir takes an empty directory only.
    std::remove(path.c_str());
    rmdir(dir);
    ASSERT_TRUE(loaded);
    looseActions.push_back(loaded);
    EXPECT_EQ(DoMethod(loaded, Kt_GetActionFlags), ActionLine);
    EXPECT_EQ(DoMethod(loaded, Kt_GetActionQualifier), 2u);
    EXPECT_STREQ(KtWordPointer<const char>(DoMethod(loaded, Kt_GetActionName)), CatalogueString(catalogue::kLineRight));
    KtObject* points = KtWordObject(DoMethod(loaded, Kt_GetActionPoints));
    ASSERT_TRUE(points);
    ASSERT_EQ(DoMethod(points, Kt_CountMembers), 2u);
    KtObject* second = KtWordObject(DoMethod(points, Kt_MemberAtIndex, 1));
    // The negative coordinate shows that the sign survives both the text and the trip through an
    // unsigned KtWord.
    EXPECT_EQ(int32_t(DoMethod(second, Kt_GetActionX)), -5);
    EXPECT_EQ(int32_t(DoMethod(second, Kt_GetActionY)), 6);
}

TEST_F(ActionTest, SelectionMovesBetweenHistoryEntries)
{
    KtObject* first = Attached(ActionLine, 1, {{1, 1}, {3, 1}});
    KtObject* second = Attached(ActionLine, 1, {{1, 3}, {3, 3}});
    KtObject* history = GetImageHistory(document);
    // Kt_Select answers with the action when the selection changes and with 0 when it was selected
    // already. The history's active item and the layer's selectedAction have to move together.
    EXPECT_EQ(DoMethod(first, Kt_Select), KtWord(first));
    EXPECT_EQ(DoMethod(first, Kt_Select), 0u);
    EXPECT_EQ(DoMethod(history, Kt_GetActiveItem), KtWord(first));
    EXPECT_EQ(layer->selectedAction, first);
    EXPECT_EQ(DoMethod(second, Kt_Select), KtWord(second));
    EXPECT_EQ(DoMethod(history, Kt_GetActiveItem), KtWord(second));
    EXPECT_EQ(DoMethod(first, Kt_Deselect), 0u);   // already deselected by the second
    // A new stroke deselects the layer's selected action.
    Attached(ActionLine, 1, {{1, 5}, {3, 5}});
    EXPECT_EQ(DoMethod(history, Kt_GetActiveItem), 0u);
    EXPECT_EQ(layer->selectedAction, nullptr);
}

} // namespace
