// A paint layer whose resize is given up shows its old pixels again in the
// view at once: nobody asks for a refresh.
#include "host/graphics.h"
#include "image/Compositor.h"
#include "tests/edit/x11/ToolXFixture.h"

namespace {

class ResizeRevertXTest : public ToolXTest {};

TEST_F(ResizeRevertXTest, RevertedPaintLayerResizeShowsItsOldPixelsInTheView) {
  // A black square painted on the white document, shown in the view.
  for (int y = 10; y < 30; ++y) {
    for (int x = 12; x < 40; ++x) layer_->workGrey[y][x] = 255;
    layer_->firstX[y] = 12;
    layer_->lastX[y] = 39;
  }
  std::memset(layer_->colour, 0, 3);
  RenderImage(document_);
  RefreshView(view_, 0, 0, kWidth - 1, kHeight - 1);
  const unsigned long black = DisplayValue(0), white = DisplayValue(0xffffff);
  ASSERT_EQ(ViewPixel(20, 20), black);
  ASSERT_EQ(ViewPixel(5, 5), white);
  std::vector<unsigned long> before;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) before.push_back(ViewPixel(x, y));

  // A scale to half size begins and is given up; meanwhile the window was
  // drawn over, so only a redraw brings the picture back.
  ASSERT_EQ(BeginImageResize(layer_, kWidth / 2, kHeight / 2), 1);
  for (int y = 0; y < kHeight / 2; ++y)
    for (int x = 0; x < kWidth / 2; ++x) layer_->workGrey[y][x] = 128;
  SetAPen(win_->RPort, PEN_DIRECT | 0x0000ff);
  RectFill(win_->RPort, kViewX, kViewY, kViewX + kWidth - 1, kViewY + kHeight - 1);
  XSync(DisplayOf(win_), False);
  ASSERT_NE(ViewPixel(5, 5), white);
  ASSERT_EQ(RevertImageResize(layer_, kWidth / 2, kHeight / 2), 1);

  EXPECT_EQ(layer_->width, kWidth);
  EXPECT_EQ(layer_->workGrey[20][20], 255);
  int differing = 0;
  for (int y = 0, i = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x, ++i) differing += ViewPixel(x, y) != before[size_t(i)];
  EXPECT_EQ(differing, 0);
}

}  // namespace
