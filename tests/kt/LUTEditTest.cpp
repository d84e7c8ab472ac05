// The curve editor without a display: its ranges, the table accessors of
// every kind with and without a table and out of range, and the middle
// point dragged with the pointer.
#include <gtest/gtest.h>

#include "host/intuition.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/LUTEdit.h"
#include "tests/kt/GadgetFixture.h"

namespace {

class LUTEditTest : public GadgetTest {
protected:
    static int64_t Word(KtObject* obj, uint32_t method, KtWord a = 0, KtWord b = 0)
    {
        return static_cast<int64_t>(static_cast<intptr_t>(DoMethod(obj, method, a, b)));
    }
};

TEST_F(LUTEditTest, RangesAnswerWhatWasSet)
{
    KtObject* edit = Own(NewObject("LUTEdit", TAG_DONE));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(Word(edit, Kt_GetLUTInMin), 0);
    EXPECT_EQ(Word(edit, Kt_GetLUTInMax), 255);
    EXPECT_EQ(Word(edit, Kt_GetLUTOutMin), 0);
    EXPECT_EQ(Word(edit, Kt_GetLUTOutMax), 255);
    EXPECT_EQ(Word(edit, Kt_SetLUTInMin, KtWord(-4)), -4);
    EXPECT_EQ(Word(edit, Kt_GetLUTInMin), -4);
    EXPECT_EQ(Word(edit, Kt_SetLUTOutMax, 1000), 1000);
    EXPECT_EQ(Word(edit, Kt_GetLUTOutMax), 1000);
}

TEST_F(LUTEditTest, TableAccessorsOfEveryKindStayInsideTheTable)
{
    KtObject* edit = Own(NewObject("LUTEdit", Kt_SetLUTInMin, 10, Kt_SetLUTInMax, 19, TAG_DONE));
    ASSERT_NE(edit, nullptr);
    // Without a table: -1 from both accessors, no table.
    EXPECT_EQ(Word(edit, Kt_SetLUTEntry, 0, 5), -1);
    EXPECT_EQ(Word(edit, Kt_GetLUTEntry, 0), -1);
    EXPECT_EQ(DoMethod(edit, Kt_GetLUTTable), 0u);

    struct Case {
        int32_t kind;
        uint32_t stored;
        int64_t readBack;
    };
    const Case cases[] = {{1, 0x1234, 0x34}, {2, 0x12345, 0x2345}, {4, 0x89abcdef, 0x89abcdef}};
    for (const Case& c : cases) {
        ASSERT_EQ(AllocLUTTable(edit, c.kind), 1u) << c.kind;
        EXPECT_NE(DoMethod(edit, Kt_GetLUTTable), 0u) << c.kind;
        // Ten entries for inputs 10..19, indexed 0..9, all zero at first.
        EXPECT_EQ(Word(edit, Kt_GetLUTEntry, 9), 0) << c.kind;
        EXPECT_EQ(Word(edit, Kt_SetLUTEntry, 9, c.stored), 1) << c.kind;
        EXPECT_EQ(Word(edit, Kt_GetLUTEntry, 9), c.readBack) << c.kind;
        EXPECT_EQ(Word(edit, Kt_SetLUTEntry, 0, 7), 1) << c.kind;
        for (const KtWord outside : {KtWord(10), KtWord(11), KtWord(1000000), ~KtWord(0), KtWord(0x80000000)}) {
            EXPECT_EQ(Word(edit, Kt_SetLUTEntry, outside, 3), 0) << c.kind << " " << outside;
            EXPECT_EQ(Word(edit, Kt_GetLUTEntry, outside), -1) << c.kind << " " << outside;
        }
    }
    // A wider range set later does not widen the table it has.
    DoMethod(edit, Kt_SetLUTInMax, 5000);
    EXPECT_EQ(Word(edit, Kt_SetLUTEntry, 4000, 1), 0);
    FreeLUTTable(edit);
    EXPECT_EQ(Word(edit, Kt_GetLUTEntry, 0), -1);
    EXPECT_EQ(DoMethod(edit, Kt_GetLUTTable), 0u);

    // Kinds other than 1, 2 and 4 and a crossed range get no table.
    EXPECT_EQ(AllocLUTTable(edit, 3), 0u);
    DoMethod(edit, Kt_SetLUTInMax, 0);
    EXPECT_EQ(AllocLUTTable(edit, 1), 0u);
    EXPECT_EQ(AllocLUTTable(nullptr, 1), 0u);
}

TEST_F(LUTEditTest, DraggingTheMiddlePointMovesItWithinTheRanges)
{
    KtObject* edit = Own(NewObject("LUTEdit", TAG_DONE));
    ASSERT_NE(edit, nullptr);
    LayOut(edit, 0, 0, 200, 200);
    KtObject* area = KtWordObject(DoMethod(edit, Kt_GetFirstGroupObject));
    ASSERT_NE(area, nullptr);
    const LayoutBox box = *Box(area);
    ASSERT_EQ(box.width, 64);
    ASSERT_EQ(box.height, 64);
    // The middle point (127, 200) sits at left + 64 x 127 / 255, top + 64 - 64 x 200 / 255.
    const int mx = box.left + 64 * 127 / 255, my = box.top + 64 - 64 * 200 / 255;

    // A press away from it moves nothing.
    Press(edit, mx + 6, my);
    Move(edit, box.left + 10, box.top + 10);
    Release(edit, box.left + 10, box.top + 10);
    EXPECT_EQ(LUTMiddlePoint(edit).x, 127);
    EXPECT_EQ(LUTMiddlePoint(edit).y, 200);

    Press(edit, mx + 2, my - 2);
    Move(edit, box.left + 16, box.top + 48);
    EXPECT_EQ(LUTMiddlePoint(edit).x, 255 * 16 / 64);
    EXPECT_EQ(LUTMiddlePoint(edit).y, 255 - 48 * 255 / 64);
    // Beyond the area it stops at the ranges' ends.
    Move(edit, box.left - 50, box.top + 500);
    EXPECT_EQ(LUTMiddlePoint(edit).x, 0);
    EXPECT_EQ(LUTMiddlePoint(edit).y, 0);
    Release(edit, box.left - 50, box.top + 500);
    Move(edit, box.left + 30, box.top + 30);
    EXPECT_EQ(LUTMiddlePoint(edit).x, 0) << "no drag after the release";


    // An empty range places every point at the area's corner instead of
    // dividing by zero, and a drag there stays inside the range.
    KtObject* flat = Own(NewObject("LUTEdit", Kt_SetLUTInMax, 0, Kt_SetLUTOutMax, 0, TAG_DONE));
    LayOut(flat, 0, 0, 200, 200);
    const LayoutBox flatBox = *Box(KtWordObject(DoMethod(flat, Kt_GetFirstGroupObject)));
    Press(flat, flatBox.left, flatBox.top + 63);
    Move(flat, flatBox.left + 20, flatBox.top + 20);
    Release(flat, flatBox.left + 20, flatBox.top + 20);
    EXPECT_EQ(LUTMiddlePoint(flat).x, 0);
    EXPECT_EQ(LUTMiddlePoint(flat).y, 0);
}

}  // namespace
