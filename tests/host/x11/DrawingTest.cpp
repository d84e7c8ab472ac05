// Rast-port drawing read back from the server.
#include <string>

#include "tests/host/x11/XHostFixture.h"

namespace {

// Draws through a window's RastPort and checks the outcome by reading pixels back with Grab and
// PixelAt. SetUp opens a new 240 x 160 window for each test, so the expectations start from an
// all-grey surface. Pens, draw mode and the pen position stay in the RastPort between calls, which
// makes the order of the calls inside a test matter.
constexpr unsigned long kGrey = 0xd6d6d6, kBlack = 0, kWhite = 0xffffff, kBlue = 0x3cb4ff;

class DrawingTest : public XHostTest {
 protected:
  void SetUp() override {
    XHostTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so it has to be asked for
    // here before a window is opened.
    if (HasFatalFailure()) return;
    win_ = Open(640, 360, 240, 160);
    ASSERT_NE(win_, nullptr);
    rp_ = win_->RPort;
  }
  // Pixels of the box that differ from the background grey.
  int CountNonGrey(int x, int y, int w, int h) {
    int count = 0;
    for (unsigned long p : Grab(win_, x, y, w, h)) count += p != kGrey;
    return count;
  }
  HostWindow *win_ = nullptr;
  RastPort *rp_ = nullptr;
};

TEST_F(DrawingTest, WindowOpensFilledWithBackgroundPen) {
  for (unsigned long p : Grab(win_, 0, 0, 240, 160)) ASSERT_EQ(p, kGrey);
}

TEST_F(DrawingTest, RectFillTakesCornersInAnyOrderBothIncluded) {
  SetAPen(rp_, 1);
  // The corners are given bottom right first; the same pixels 5 to 10 must be filled on both axes.
  RectFill(rp_, 10, 10, 5, 5);
  SetAPen(rp_, 3);
  RectFill(rp_, 25, 5, 30, 10);
  // The scan goes one pixel beyond the box on every side, so an edge that is off by one shows.
  for (int y = 4; y <= 11; ++y)
    for (int x = 4; x <= 11; ++x) {
      bool inside = x >= 5 && x <= 10 && y >= 5 && y <= 10;
      EXPECT_EQ(PixelAt(win_, x, y), inside ? kBlack : kGrey) << x << "," << y;
    }
  // 25 to 30 and 5 to 10, both ends included, give 6 x 6 = 36 pixels; the black box ends at x = 10
  // and is not in this area.
  EXPECT_EQ(CountNonGrey(20, 0, 20, 20), 36);
  EXPECT_EQ(PixelAt(win_, 25, 5), kBlue);
}

TEST_F(DrawingTest, PensAreScreenIndicesOrDirectPixels) {
  struct Case { uint32_t pen; unsigned long pixel; };
  // Without PEN_DIRECT the number picks a screen pen; with it the low 24 bits are the pixel.
  // PEN_DIRECT alone is therefore black, not the grey of pen 0.
  const Case cases[] = {{0, kGrey}, {1, kBlack}, {2, kWhite}, {3, kBlue},
                        {PEN_DIRECT | 0x123456, 0x123456}, {PEN_DIRECT, 0}};
  int x = 0;
  for (const Case &c : cases) {
    SetAPen(rp_, c.pen);
    WritePixel(rp_, x, 50);
    EXPECT_EQ(PixelAt(win_, x, 50), c.pixel) << "pen " << std::hex << c.pen;
    x += 2;
  }
}

TEST_F(DrawingTest, ComplementDrawnTwiceRestoresThenCopyPaintsAgain) {
  SetAPen(rp_, 1);
  RectFill(rp_, 40, 40, 60, 60);
  // The black square is part of the snapshot, so the inversion has to be undone over two different
  // colours.
  std::vector<unsigned long> before = Grab(win_, 0, 0, 240, 160);
  SetDrMd(rp_, COMPLEMENT);
  // A rubber band: a box outline and a diagonal across it.
  Move(rp_, 20, 20);
  Draw(rp_, 100, 20);
  Draw(rp_, 100, 80);
  Draw(rp_, 20, 80);
  Draw(rp_, 20, 20);
  Draw(rp_, 100, 80);
  RectFill(rp_, 50, 30, 70, 50);
  std::vector<unsigned long> drawn = Grab(win_, 0, 0, 240, 160);
  EXPECT_NE(drawn, before);
  // This point is in the black square and the inverted box but just off the diagonal, which passes
  // x = 55 at about y = 46. A point on the diagonal would be inverted twice and look untouched.
  EXPECT_EQ(PixelAt(win_, 55, 45), kWhite);  // black XOR white
  EXPECT_EQ(PixelAt(win_, 65, 35), kGrey ^ kWhite);
  // The second pass repeats the first exactly. XOR undoes itself only if each pixel, shared
  // corners included, is hit equally often in both passes.
  Move(rp_, 20, 20);
  Draw(rp_, 100, 20);
  Draw(rp_, 100, 80);
  Draw(rp_, 20, 80);
  Draw(rp_, 20, 20);
  Draw(rp_, 100, 80);
  RectFill(rp_, 50, 30, 70, 50);
  EXPECT_EQ(Grab(win_, 0, 0, 240, 160), before);

  // The draw mode stays set until changed. In JAM1 the black and the grey point both end up blue,
  // whatever lay beneath.
  SetDrMd(rp_, JAM1);
  SetAPen(rp_, 3);
  RectFill(rp_, 50, 30, 70, 50);
  EXPECT_EQ(PixelAt(win_, 55, 45), kBlue);
  EXPECT_EQ(PixelAt(win_, 65, 35), kBlue);
}

TEST_F(DrawingTest, LinesIncludeBothEndsAndMoveThePen) {
  SetAPen(rp_, 1);
  Move(rp_, 10, 100);
  Draw(rp_, 30, 100);
  EXPECT_EQ(rp_->cp_x, 30);
  EXPECT_EQ(rp_->cp_y, 100);
  // From 10 to 30 with both ends is 21 pixels, not 20.
  EXPECT_EQ(CountNonGrey(0, 100, 240, 1), 21);
  EXPECT_EQ(PixelAt(win_, 10, 100), kBlack);
  EXPECT_EQ(PixelAt(win_, 30, 100), kBlack);
  Draw(rp_, 30, 90);  // vertical
  // This line starts where the last one ended, at (30, 100). Rows 90 to 100 make 11 pixels, the
  // shared corner among them.
  EXPECT_EQ(CountNonGrey(30, 85, 1, 20), 11);
  Move(rp_, 100, 100);
  Draw(rp_, 120, 120);  // diagonal
  EXPECT_EQ(PixelAt(win_, 100, 100), kBlack);
  EXPECT_EQ(PixelAt(win_, 110, 110), kBlack);
  EXPECT_EQ(PixelAt(win_, 120, 120), kBlack);
  EXPECT_EQ(PixelAt(win_, 110, 100), kGrey);
}

TEST_F(DrawingTest, EllipseOutlineAndFill) {
  SetAPen(rp_, 1);
  // Centre and radii: the outline touches x = 60 ± 30 and y = 60 ± 20, and the centre stays grey.
  DrawEllipse(rp_, 60, 60, 30, 20);
  EXPECT_EQ(PixelAt(win_, 90, 60), kBlack);
  EXPECT_EQ(PixelAt(win_, 30, 60), kBlack);
  EXPECT_EQ(PixelAt(win_, 60, 40), kBlack);
  EXPECT_EQ(PixelAt(win_, 60, 80), kBlack);
  EXPECT_EQ(PixelAt(win_, 60, 60), kGrey);
  EXPECT_EQ(PixelAt(win_, 33, 43), kGrey);  // the box corner is outside

  SetAPen(rp_, 3);
  FillEllipse(rp_, 170, 60, 30, 20);
  EXPECT_EQ(PixelAt(win_, 170, 60), kBlue);
  EXPECT_EQ(PixelAt(win_, 150, 60), kBlue);
  // 27 across and 17 up from the centre: 0.81 + 0.72 is more than 1, so the point is in the
  // bounding box but outside the ellipse.
  EXPECT_EQ(PixelAt(win_, 143, 43), kGrey);
  EXPECT_EQ(PixelAt(win_, 170, 85), kGrey);
}

TEST_F(DrawingTest, PolygonFillsInsideOnlyAndRefusesTenPoints) {
  SetAPen(rp_, 1);
  // The slanted side runs along x + y = 100, so (20, 20) is inside while (60, 60) is beyond it.
  FillPolygon(rp_, 3, 10, 10, 90, 10, 10, 90);
  EXPECT_EQ(PixelAt(win_, 20, 20), kBlack);
  EXPECT_EQ(PixelAt(win_, 80, 80), kGrey);
  EXPECT_EQ(PixelAt(win_, 60, 60), kGrey);

  SetAPen(rp_, 3);
  // All twenty coordinates are present, so it is the number of points that gets the call refused.
  FillPolygon(rp_, 10, 100, 10, 200, 10, 200, 90, 100, 90, 100, 80, 110, 80, 110, 70, 100, 70,
              100, 60, 100, 10);
  EXPECT_EQ(CountNonGrey(100, 10, 101, 81), 0);
  // Fewer coordinates than points: nothing, instead of reading past them.
  FillPolygon(rp_, 4, 100, 10, 200, 10, 200, 90);
  EXPECT_EQ(CountNonGrey(100, 10, 101, 81), 0);
}

TEST_F(DrawingTest, TextAdvancesThePenAndJam2PaintsTheBox) {
  ASSERT_NE(rp_->Font, nullptr);
  ASSERT_GT(rp_->TxHeight, 0);
  const std::string text = "Hello";
  int length = TextLength(rp_, text.c_str(), static_cast<int>(text.size()));
  ASSERT_GT(length, 0);

  SetABPenDrMd(rp_, 1, 2, JAM2);
  // The pen marks the top left of the text box, not the baseline: the box read back below starts
  // at the same (10, 10).
  Move(rp_, 10, 10);
  EXPECT_EQ(RastText(rp_, text.c_str(), static_cast<int>(text.size())), length);
  EXPECT_EQ(rp_->cp_x, 10 + length);
  EXPECT_EQ(rp_->cp_y, 10);
  int ink = 0, paper = 0;
  for (unsigned long p : Grab(win_, 10, 10, length, rp_->TxHeight)) {
    ink += p == kBlack;
    paper += p == kWhite;
  }
  EXPECT_GT(ink, 10);
  EXPECT_EQ(ink + paper, length * rp_->TxHeight);  // the whole box is painted

  SetABPenDrMd(rp_, 1, 2, JAM1);
  Move(rp_, 10, 60);
  RastText(rp_, text.c_str(), static_cast<int>(text.size()));
  int jam1Ink = 0, jam1Paper = 0;
  for (unsigned long p : Grab(win_, 10, 60, length, rp_->TxHeight)) {
    jam1Ink += p == kBlack;
    jam1Paper += p == kWhite;
  }
  // JAM1 must set the same glyph pixels as JAM2 and leave the rest of the box alone.
  EXPECT_EQ(jam1Ink, ink);
  EXPECT_EQ(jam1Paper, 0);
}

TEST_F(DrawingTest, TextFitCountsWholeCharacters) {
  const char *text = "WWWW";
  int one = TextLength(rp_, text, 1);
  // With one above 1, one - 1 is still a positive width and one / 2 a real remainder, so the cases
  // stay distinct.
  ASSERT_GT(one, 1);
  struct Case { int width; int fit; };
  const Case cases[] = {{one - 1, 0}, {one, 1}, {2 * one + one / 2, 2}, {1000, 4}};
  for (const Case &c : cases) EXPECT_EQ(TextFit(rp_, text, 4, nullptr, nullptr, 1, c.width, 20), c.fit) << c.width;
}

TEST_F(DrawingTest, RotatedTextReadsUpwardsFromThePen) {
  SetABPenDrMd(rp_, 1, 0, JAM1);
  Move(rp_, 20, 10);
  DrawTextRotated(rp_, "Lumivar", 7, 90);
  // An angle of 90 draws nothing; 270 does.
  EXPECT_EQ(CountNonGrey(0, 0, 240, 160), 0);
  DrawTextRotated(rp_, "Lumivar", 7, 270);
  int height = TextLength(rp_, "Lumivar", 7);
  // The text length is now the vertical extent: the column starts at the pen and runs right by the
  // font height and down by the length.
  EXPECT_GT(CountNonGrey(20, 10, rp_->TxHeight + 2, height), 20);
  EXPECT_EQ(CountNonGrey(0, 0, 20, 160), 0);
  EXPECT_EQ(CountNonGrey(20, 10 + height, 40, 160 - 10 - height), 0);
  EXPECT_EQ(rp_->cp_x, 20);  // the pen stays
}

TEST_F(DrawingTest, FillRectRGBPaintsTheColourWordAndReadsItBack) {
  SetAPen(rp_, 3);
  // Position and size here, not two corners: 20 x 10 from (10, 10) ends at (29, 19). The colour
  // word has red in its low byte, so 0x0000ff becomes pixel 0xff0000.
  FillRectRGB(rp_, 10, 10, 20, 10, 0x0000ff);
  EXPECT_EQ(PixelAt(win_, 10, 10), 0xff0000ul);
  EXPECT_EQ(PixelAt(win_, 29, 19), 0xff0000ul);
  EXPECT_EQ(PixelAt(win_, 30, 19), kGrey);
  EXPECT_EQ(ReadRGBPixel(rp_, 15, 15), 0x0000ffu);
  FillRectRGB(rp_, 40, 10, 5, 5, 0x336699);
  EXPECT_EQ(ReadRGBPixel(rp_, 42, 12), 0x336699u);
  EXPECT_EQ(rp_->FgPen, 3u);
  RectFill(rp_, 50, 50, 51, 51);  // the pen still draws its own colour
  EXPECT_EQ(PixelAt(win_, 50, 50), kBlue);
}

TEST_F(DrawingTest, ObtainBestPenGivesDirectPensAndGetRGB32ThePenTable) {
  int32_t pen = ObtainBestPen(nullptr, 0x12000000, 0x34000000, 0x56000000, TAG_DONE);
  // -1 has every bit set and would pass the PEN_DIRECT test below, so it is ruled out first.
  ASSERT_NE(pen, -1);
  EXPECT_TRUE(pen & PEN_DIRECT);
  SetAPen(rp_, static_cast<uint32_t>(pen));
  WritePixel(rp_, 5, 5);
  EXPECT_EQ(PixelAt(win_, 5, 5), 0x123456ul);
  uint32_t table[3];
  // One entry from pen 3 fills three words, red, green and blue. Blue pen 0x3cb4ff has red 0x3c,
  // expected as 0x3c3c0000: the byte doubled, in the upper half.
  GetRGB32(nullptr, 3, 1, table);
  // The server keeps 8 bits of each component on a true-colour display.
  EXPECT_EQ(table[0], 0x3c3cu << 16);
  EXPECT_EQ(table[1], 0xb4b4u << 16);
  EXPECT_EQ(table[2], 0xffffu << 16);
}

TEST_F(DrawingTest, ClipRegionIntersectsTheRefreshRectangle) {
  Region *region = NewRegion();
  ASSERT_NE(region, nullptr);
  Rectangle rect{10, 10, 100, 100};
  ASSERT_EQ(OrRectRegion(region, &rect), 1);
  // The refresh maxima are exclusive, unlike those of a Rectangle. Clipping 10 to 100 with 50 to
  // 199 and 0 to 59 leaves x 50 to 100 and y 10 to 59.
  win_->RefreshMinX = 50;
  win_->RefreshMinY = 0;
  win_->RefreshMaxX = 200;
  win_->RefreshMaxY = 60;
  BeginRefresh(win_);
  EXPECT_EQ(InstallClipRegion(win_->Layer, region), nullptr);
  SetAPen(rp_, 1);
  RectFill(rp_, 0, 0, 239, 159);
  // Installing hands back the region that was there before, so the test gets its own pointer again
  // and can dispose of it at the end.
  EXPECT_EQ(InstallClipRegion(win_->Layer, nullptr), region);
  EndRefresh(win_, 1);
  std::vector<unsigned long> pixels = Grab(win_, 0, 0, 240, 160);
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 240; ++x) {
      bool inside = x >= 50 && x <= 100 && y >= 10 && y <= 59;
      ASSERT_EQ(pixels[y * 240 + x], inside ? kBlack : kGrey) << x << "," << y;
    }
  // Once the refresh is over and the region is gone nothing clips.
  SetAPen(rp_, 3);
  RectFill(rp_, 200, 140, 239, 159);
  EXPECT_EQ(PixelAt(win_, 239, 159), kBlue);
  DisposeRegion(region);
}

TEST_F(DrawingTest, ReinstallingTheAnswerRestoresAnOuterClip) {
  Region *outer = NewRegion();
  Region *inner = NewRegion();
  Rectangle outerRect{0, 0, 99, 99}, innerRect{50, 50, 150, 150};
  OrRectRegion(outer, &outerRect);
  OrRectRegion(inner, &innerRect);
  InstallClipRegion(win_->Layer, outer);
  Region *previous = InstallClipRegion(win_->Layer, inner);
  EXPECT_EQ(previous, outer);
  InstallClipRegion(win_->Layer, previous);
  SetAPen(rp_, 1);
  RectFill(rp_, 0, 0, 239, 159);
  InstallClipRegion(win_->Layer, nullptr);
  EXPECT_EQ(PixelAt(win_, 99, 99), kBlack);
  // This point lies in inner alone and would be black if inner were still installed.
  EXPECT_EQ(PixelAt(win_, 100, 100), kGrey);
  EXPECT_EQ(PixelAt(win_, 120, 20), kGrey);
  DisposeRegion(outer);
  DisposeRegion(inner);
}

}  // namespace
