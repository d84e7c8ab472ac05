// Display-layer rules that need no X server: window-box geometry, qualifier
// and button mapping, message merging, regions and bitmaps.
#include <gtest/gtest.h>

#include <vector>

#include "host/graphics.h"
#include "host/intuition.h"

namespace {

// Starts from a zeroed window, so fields a test does not set are 0. The borders are stored as
// int8_t, so arguments must stay within -128 to 127.
HostWindow WindowWithBorders(int left, int top, int right, int bottom) {
  HostWindow win{};
  win.BorderLeft = static_cast<int8_t>(left);
  win.BorderTop = static_cast<int8_t>(top);
  win.BorderRight = static_cast<int8_t>(right);
  win.BorderBottom = static_cast<int8_t>(bottom);
  return win;
}

// With borders 4, 22, 4, 4 the inner size is 400 - 4 - 4 = 392 by 300 - 22 - 4 = 274 in all three
// modes. Modes 0 and 2 also move the origin by the left and top border, to 10 + 4 = 14 and 20 + 22
// = 42; mode 1 leaves it at 10, 20.
TEST(WindowBox, InnerSizeIsOuterMinusBordersPlacedByFrameMode) {
  struct Case { int mode; int x, y, width, height; };
  const Case cases[] = {{0, 14, 42, 392, 274}, {1, 10, 20, 392, 274}, {2, 14, 42, 392, 274}};
  HostWindow win = WindowWithBorders(4, 22, 4, 4);
  for (const Case &c : cases) {
    WindowBoxRequest box = InnerBoxFor(&win, 10, 20, 400, 300, c.mode);
    EXPECT_EQ(box.x, c.x) << "mode " << c.mode;
    EXPECT_EQ(box.y, c.y) << "mode " << c.mode;
    EXPECT_EQ(box.width, c.width);
    EXPECT_EQ(box.height, c.height);
  }
}

// Button2 and Button3 both give the right-button qualifier, and combined state bits give the OR of
// their qualifiers.
TEST(Qualifiers, XStateMapsToQualifierBits) {
  // X modifier masks: Shift 1, Control 4, Mod1 8, Button1..3 0x100, 0x200, 0x400.
  struct Case { unsigned state; uint16_t qualifier; };
  const Case cases[] = {
      {0, 0},
      {0x1, IEQUALIFIER_LSHIFT},
      {0x4, IEQUALIFIER_CONTROL},
      {0x8, IEQUALIFIER_LALT},
      {0x100, IEQUALIFIER_LEFTBUTTON},
      {0x200, IEQUALIFIER_RBUTTON},
      {0x400, IEQUALIFIER_RBUTTON},
      {0x2, 0},  // caps lock is no qualifier
      {0x1 | 0x4 | 0x100 | 0x400,
       IEQUALIFIER_LSHIFT | IEQUALIFIER_CONTROL | IEQUALIFIER_LEFTBUTTON | IEQUALIFIER_RBUTTON},
  };
  for (const Case &c : cases) EXPECT_EQ(XStateToQualifier(c.state), c.qualifier) << c.state;
}

// Button 2 acts as a menu button like button 3. Buttons 4, 5 and 8 give code 0, which stands for
// no button event.
TEST(Qualifiers, ButtonsGiveSelectAndMenuCodesAndTheWheelNone) {
  struct Case { unsigned button; bool press; uint16_t code; };
  const Case cases[] = {{1, true, SELECTDOWN}, {1, false, SELECTUP}, {2, true, MENUDOWN},
                        {3, true, MENUDOWN},   {3, false, MENUUP},   {4, true, 0},
                        {5, false, 0},         {8, true, 0}};
  for (const Case &c : cases) EXPECT_EQ(ButtonCode(c.button, c.press), c.code) << c.button;
}

// Posts messages to a window's port and reads back what is left in the queue, so the tests see the
// result of merging rather than the single posts.
class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win_ = WindowWithBorders(0, 0, 0, 0);
    win_.UserPort = CreateMsgPort();
    ASSERT_NE(win_.UserPort, nullptr);
  }
  // A test that stops early can leave messages queued, so they are freed before the port goes
  // away.
  void TearDown() override {
    while (Message *msg = GetMsg(win_.UserPort)) FreeIntuiMessage(reinterpret_cast<IntuiMessage *>(msg));
    DeleteMsgPort(win_.UserPort);
  }
  // The position goes into the window first, because the message takes its mouse position from
  // there. The 1 asks for queueing, and a null answer means the port now holds the message.
  void Post(uint32_t cls, int x = 0, int y = 0, int minX = 0, int minY = 0, int maxX = 0, int maxY = 0) {
    win_.MouseX = static_cast<int16_t>(x);
    win_.MouseY = static_cast<int16_t>(y);
    EXPECT_EQ(PostIntuiMessage(&win_, cls, 0, 0, 1, minX, minY, maxX, maxY), nullptr);
  }
  // Copies each message before freeing it, so the results outlive the originals. The call empties
  // the port; a second call would return nothing new.
  std::vector<IntuiMessage> Queue() {
    std::vector<IntuiMessage> queue;
    while (Message *msg = GetMsg(win_.UserPort)) {
      queue.push_back(*reinterpret_cast<IntuiMessage *>(msg));
      FreeIntuiMessage(reinterpret_cast<IntuiMessage *>(msg));
    }
    return queue;
  }
  HostWindow win_;
};

// Eight posts leave five messages. The move to 4,4 replaces the waiting one at 2,2, which had
// replaced 1,1. The second refresh takes in the first, giving the union 0,0 to 50,20, and stands
// at the newer one's place, behind the last move.
TEST_F(MergeTest, OnlyTheNewestMoveWaitsAtTheEndAndRefreshesMerge) {
  Post(IDCMP_MOUSEMOVE, 1, 1);
  Post(IDCMP_MOUSEMOVE, 2, 2);
  Post(IDCMP_MOUSEBUTTONS, 3, 3);
  Post(IDCMP_REFRESHWINDOW, 0, 0, 0, 0, 10, 10);
  Post(IDCMP_MOUSEMOVE, 4, 4);
  Post(IDCMP_REFRESHWINDOW, 0, 0, 5, 5, 50, 20);
  Post(IDCMP_INTUITICKS);
  Post(IDCMP_INTUITICKS);
  std::vector<IntuiMessage> queue = Queue();
  ASSERT_EQ(queue.size(), 5u);
  EXPECT_EQ(queue[0].Class, IDCMP_MOUSEBUTTONS);
  EXPECT_EQ(queue[0].MouseX, 3);  // the position of the event, not of later ones
  EXPECT_EQ(queue[1].Class, IDCMP_MOUSEMOVE);
  EXPECT_EQ(queue[1].MouseX, 4);
  EXPECT_EQ(queue[2].Class, IDCMP_REFRESHWINDOW);
  EXPECT_EQ(queue[2].RefreshMinX, 0);
  EXPECT_EQ(queue[2].RefreshMinY, 0);
  EXPECT_EQ(queue[2].RefreshMaxX, 50);
  EXPECT_EQ(queue[2].RefreshMaxY, 20);
  EXPECT_EQ(queue[3].Class, IDCMP_INTUITICKS);  // ticks are not merged
  EXPECT_EQ(queue[4].Class, IDCMP_INTUITICKS);
}

// With the post argument 0 the message is returned instead of queued, and the caller must free it.
// The older move is still taken out, which is why the queue ends up empty.
TEST_F(MergeTest, UnpostedMessageIsHandedBackAndLeavesTheQueue) {
  Post(IDCMP_MOUSEMOVE, 1, 1);
  IntuiMessage *msg = PostIntuiMessage(&win_, IDCMP_MOUSEMOVE, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg->Class, IDCMP_MOUSEMOVE);
  FreeIntuiMessage(msg);
  EXPECT_TRUE(Queue().empty());
}

// The first rectangle is stored with its own coordinates, MaxY 40, and also sets the region's
// bounds. Clearing removes the rectangles and zeroes the bounds but keeps the region itself, which
// must still be disposed of.
TEST(Regions, FirstRectangleBecomesTheBoundsAndClearEmpties) {
  Region *region = NewRegion();
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->FirstRect, nullptr);
  Rectangle rect{10, 20, 30, 40};
  EXPECT_EQ(OrRectRegion(region, &rect), 1);
  ASSERT_NE(region->FirstRect, nullptr);
  EXPECT_EQ(region->FirstRect->bounds.MaxY, 40);
  EXPECT_EQ(region->bounds.MinX, 10);
  ClearRegion(region);
  EXPECT_EQ(region->FirstRect, nullptr);
  EXPECT_EQ(region->bounds.MaxX, 0);
  DisposeRegion(region);
}

// A row is rounded up to whole 32-bit longs: 33 pixels need two longs, so 8 bytes, and 100 pixels
// need four, so 16 bytes.
TEST(BitMaps, RowsRoundToWholeLongsAndPlanesFollowTheHeader) {
  struct Case { uint32_t width, height, depth; uint16_t bytesPerRow; };
  const Case cases[] = {{33, 2, 3, 8}, {32, 1, 1, 4}, {1, 5, 8, 4}, {640, 480, 24, 80}, {100, 10, 12, 16}};
  for (const Case &c : cases) {
    HostBitMap *bm = AllocBitMap(c.width, c.height, c.depth, BMF_CLEAR, nullptr);
    ASSERT_NE(bm, nullptr) << c.width;
    EXPECT_EQ(bm->BytesPerRow, c.bytesPerRow);
    // The width attribute reports the rounded row, not the requested width: 33 pixels come back as
    // 8 * 8 = 64.
    EXPECT_EQ(GetBitMapAttr(bm, BMA_WIDTH), c.bytesPerRow * 8u);
    EXPECT_EQ(GetBitMapAttr(bm, BMA_HEIGHT), c.height);
    EXPECT_EQ(GetBitMapAttr(bm, BMA_DEPTH), c.depth);
    EXPECT_EQ(GetBitMapAttr(bm, 99), 0u);
    // Up to depth 8 each plane has its own pointer, so the last byte is found from the last plane.
    // Above 8 all the memory hangs off Planes[0]: 640 by 480 at depth 24 takes 80 * 480 * 24 =
    // 921600 bytes, and the last is at offset 921599.
    size_t plane = static_cast<size_t>(c.bytesPerRow) * c.height;
    // Every byte of the plane memory is ours and cleared: touch the last one.
    uint8_t *last = c.depth > 8 ? bm->Planes[0] + plane * c.depth - 1 : bm->Planes[c.depth - 1] + plane - 1;
    EXPECT_EQ(*last, 0);
    *last = 1;
    if (c.depth > 8) EXPECT_EQ(bm->Planes[1], nullptr);  // chunky: one buffer
    FreeBitMap(bm);
  }
  // 1048576 pixels need 131072 bytes a row, more than the 65535 that BytesPerRow can hold, so the
  // allocation must fail rather than store a truncated row size.
  EXPECT_EQ(AllocBitMap(1u << 20, 2, 1, 0, nullptr), nullptr);  // rows wider than 16 bits
}

}  // namespace
