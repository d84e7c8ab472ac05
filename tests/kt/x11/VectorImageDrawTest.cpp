// Glyphs drawn into a real window: the pen follows the selected and
// disabled states, shapes stay inside their box, tiny boxes draw safely.
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/VectorImage.h"
#include "tests/host/x11/XHostFixture.h"

namespace {

// Draws one glyph at a time into a window that is already open and judges it by single pixels or
// by the whole window read back. Glyph paints the background, creates the object and sets its box
// by hand; the test may then change the object's state, sends Kt_DrawObject itself and disposes
// the object. The fixture's RenderInfo is lent to each of these objects, so it has to outlive
// them.
constexpr unsigned long kBlack = 0x000000, kWhite = 0xffffff, kGrey = 0xd6d6d6;

class VectorImageOnWindow : public XHostTest {
protected:
    void SetUp() override
    {
        XHostTest::SetUp();
        if (HasFatalFailure())
            return;
        OpenKtLibrary();
        win_ = Open(520, 320, 80, 60);
        ASSERT_NE(win_, nullptr);
        InitSemaphore(&info_.renderSemaphore);
        // The record is filled in by hand because the glyph objects are put into no Window object
        // that could supply one.
        info_.screen = screen_;
        info_.window = win_;
        info_.rastPort = win_->RPort;
        info_.greyPen = 0;
    }
    void TearDown() override
    {
        FreeSemaphoreMutex(&info_.renderSemaphore);
        CloseKtLibrary();
        XHostTest::TearDown();
    }
    // A glyph in the box (10, 10, side, side) on a white background.
    KtObject* Glyph(uint32_t glyph, int side)
    {
        // Wipes what the previous glyph left, since the loops reuse one window for all their
        // cases.
        SetAPen(win_->RPort, 2);
        RectFill(win_->RPort, 0, 0, 79, 59);
        KtObject* obj = NewObject("VectorImage", Kt_SetGlyph, glyph, Kt_SetRenderInfo, &info_, TAG_DONE);
        DoMethod(obj, Kt_AskMinMax);
        LayoutBox* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
        // Nothing lays this object out, so the test writes the box itself. With side 20 it covers
        // 10 to 29 in both directions.
        box->left = box->top = 10;
        box->width = box->height = side;
        return obj;
    }

    HostWindow* win_ = nullptr;
    RenderInfo info_{};
};

TEST_F(VectorImageOnWindow, BoxGlyphPenFollowsSelectedAndDisabled)
{
    struct Case {
        bool selected, disabled;
        // Selected wins over disabled: with both set the white pen is expected, not the grey one.
        unsigned long pen;
    } cases[] = {{false, false, kBlack}, {true, false, kWhite}, {false, true, kGrey}, {true, true, kWhite}};
    for (const Case& c : cases) {
        KtObject* obj = Glyph(Kt_GlyphBox, 20);
        SetAPen(win_->RPort, 1);
        RectFill(win_->RPort, 0, 0, 79, 59);   // black, so that white shows
        if (c.selected)
            DoMethod(obj, Kt_Select);
        if (c.disabled)
            DoMethod(obj, Kt_DisableObject);
        DoMethod(obj, Kt_DrawObject);
        // Inset by one, then (x + 2, y + 2) to (r - 4, b - 4): 13..25.
        const unsigned long background = kBlack;
        EXPECT_EQ(PixelAt(win_, 13, 13), c.pen) << c.selected << c.disabled;
        EXPECT_EQ(PixelAt(win_, 25, 25), c.pen) << c.selected << c.disabled;
        // An ordinary glyph is black on black here, so its edge cannot be told from the background
        // and only the other cases check the pixels just outside it.
        if (c.pen != background) {
            EXPECT_EQ(PixelAt(win_, 12, 12), background);
            EXPECT_EQ(PixelAt(win_, 26, 26), background);
        }
        DisposeObject(obj);
    }
}

TEST_F(VectorImageOnWindow, ArrowsPointWhereTheyAreNamed)
{
    // In a 22 x 22 box the inset area is (11, 11)-(30, 30), 20 wide.
    struct Case {
        uint32_t glyph;
        int insideX, insideY;    // near the broad side
        int outsideX, outsideY;  // beside the tip
    } cases[] = {
        {Kt_GlyphLeft, 29, 13, 12, 13},
        {Kt_GlyphRight, 12, 13, 29, 13},
        {Kt_GlyphUp, 13, 29, 13, 12},
        {Kt_GlyphDown, 13, 12, 13, 29},
    };
    for (const Case& c : cases) {
        KtObject* obj = Glyph(c.glyph, 22);
        DoMethod(obj, Kt_DrawObject);
        // For the left arrow, (29, 13) lies at the broad right side and must be black, while (12,
        // 13) is above the tip and must stay white.
        EXPECT_EQ(PixelAt(win_, c.insideX, c.insideY), kBlack) << std::hex << c.glyph;
        EXPECT_EQ(PixelAt(win_, c.outsideX, c.outsideY), kWhite) << std::hex << c.glyph;
        EXPECT_EQ(PixelAt(win_, 21, 21), kBlack) << std::hex << c.glyph;   // the middle
        DisposeObject(obj);
    }
}

TEST_F(VectorImageOnWindow, EveryGlyphInTheSmallestBoxStaysInsideIt)
{
    // The last entry is a bare number and not one of the Kt_Glyph names; it has to keep to the box
    // like the rest.
    const uint32_t glyphs[] = {Kt_GlyphLeft,  Kt_GlyphRight, Kt_GlyphUp,       Kt_GlyphDown,    Kt_GlyphCheck,
                               Kt_GlyphBlank, Kt_GlyphBox,   Kt_GlyphRadioOff, Kt_GlyphRadioOn, 0x12345};
    for (uint32_t glyph : glyphs) {
        // The loop below accepts marks from 10 to 12 in both directions, a side of 3, so those
        // bounds must change along with VectorImageMinSize.
        KtObject* obj = Glyph(glyph, VectorImageMinSize);
        DoMethod(obj, Kt_DrawObject);
        const std::vector<unsigned long> pixels = Grab(win_, 0, 0, 80, 60);
        ASSERT_EQ(pixels.size(), 80u * 60u);
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 80; x++)
                if (x < 10 || x > 12 || y < 10 || y > 12) {
                    ASSERT_EQ(pixels[y * 80 + x], kWhite) << std::hex << glyph << " at " << std::dec << x << "," << y;
                }
        DisposeObject(obj);
    }
}

TEST_F(VectorImageOnWindow, RadioOnHasItsDotAndBlankDrawsNothing)
{
    KtObject* on = Glyph(Kt_GlyphRadioOn, 16);
    DoMethod(on, Kt_DrawObject);
    // The centre of a 16 wide box at 10 is 10 + 8 = 18. The dot needs a colour of its own, neither
    // the white background nor black.
    const unsigned long dot = PixelAt(win_, 18, 18);
    EXPECT_NE(dot, kWhite);
    EXPECT_NE(dot, kBlack);
    DisposeObject(on);

    KtObject* blank = Glyph(Kt_GlyphBlank, 16);
    DoMethod(blank, Kt_DrawObject);
    const std::vector<unsigned long> pixels = Grab(win_, 10, 10, 16, 16);
    for (unsigned long pixel : pixels)
        ASSERT_EQ(pixel, kWhite);
    DisposeObject(blank);
}

}  // namespace
