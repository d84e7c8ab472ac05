// Pixel arrays and pixel buffers reaching a window, read back exactly.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "host/PixelBuffer.h"
#include "host/XErrors.h"
#include "tests/host/x11/XHostFixture.h"
#include "tests/support/SecondServer.h"

#include <X11/extensions/XShm.h>

namespace {

// Sends a known pattern to windows through pixel arrays, masked writes and shared or plain pixel
// buffers, then compares what the server shows. FillPattern stores the colours of PatternAt and
// Mismatches computes them again, so both sides follow any change to the pattern. Tests that need
// a differently configured server start it with RunOnSecondServer and do their real checks in the
// branch where InChildServer is true. UseXShm is a global switch, so the test that clears it sets
// it again.
constexpr unsigned long kGrey = 0xd6d6d6;

// A pattern in which neighbouring pixels and the three components differ,
// so a swapped byte, a shifted row or a wrong pitch shows.
uint32_t PatternAt(int x, int y) {
  uint32_t blue = static_cast<uint32_t>(x * 7 + y * 13) & 0xff;
  uint32_t green = static_cast<uint32_t>(x / 5 + y * 3) & 0xff;
  // The sum goes below zero on larger areas; the unsigned cast and the mask turn it into the value
  // modulo 256. For x = 300, y = 0 it is -45, which gives 211.
  uint32_t red = static_cast<uint32_t>(255 - x - y * 11) & 0xff;
  return red << 16 | green << 8 | blue;
}

// Writes single bytes, blue first, so the layout does not depend on the byte order of the machine.
// Bytes between the end of a row and bytesPerRow are left as they were.
void FillPattern(uint8_t *data, int bytesPerRow, int width, int height, int pixelBytes) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t rgb = PatternAt(x, y);
      uint8_t *p = data + static_cast<size_t>(y) * bytesPerRow + static_cast<size_t>(x) * pixelBytes;
      p[0] = rgb & 0xff;
      p[1] = (rgb >> 8) & 0xff;
      p[2] = (rgb >> 16) & 0xff;
      if (pixelBytes == 4) p[3] = 0x5a;  // ignored
    }
}

class PixelBufferTest : public XHostTest {
 protected:
  // Counts pixels that differ from the pattern, whose origin is at (x0, y0). A grab of the wrong
  // size gives -1, which fails a comparison with 0 and keeps the loop from indexing past the
  // vector.
  int Mismatches(HostWindow *win, int x0, int y0, int width, int height) {
    std::vector<unsigned long> pixels = Grab(win, x0, y0, width, height);
    if (pixels.size() != static_cast<size_t>(width) * height) return -1;
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) wrong += pixels[y * width + x] != PatternAt(x, y);
    return wrong;
  }

  // The whole round: a 1280 x 33 buffer, filled, put, read back.
  void PutBufferAndCompare(bool expectShared) {
    // The window is 40 rows high for a 33 row buffer, so that row 33 can be checked for spill.
    HostWindow *win = Open(0, 900, 1280, 40);
    ASSERT_NE(win, nullptr);
    uint8_t *data = nullptr;
    int bytesPerRow = 0;
    // The fallback message on stdout is part of what is tested: it must appear for a plain buffer
    // and be absent for a shared one.
    testing::internal::CaptureStdout();
    PixelBuffer *buffer = AllocPixelBuffer(screen_, 1280, 33, 24, &data, &bytesPerRow);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Shared, expectShared ? 1u : 0u);
    EXPECT_EQ(out, expectShared ? "" : "Couldnt allocate Shared Mem!!\n");
    EXPECT_EQ(data, buffer->Data);
    // Depth 24 is stored in 32 bits per pixel: 1280 x 4 = 5120.
    EXPECT_EQ(bytesPerRow, 5120);
    EXPECT_EQ(DisplayPixelBits, 32);
    FillPattern(data, bytesPerRow, 1280, 33, 4);
    WritePixelArray(buffer, 0, 0, bytesPerRow, win->RPort, 0, 0, 1280, 33);
    EXPECT_EQ(Mismatches(win, 0, 0, 1280, 33), 0);
    EXPECT_EQ(PixelAt(win, 0, 33), kGrey);  // nothing below the block
    FreePixelBuffer(buffer);
  }
};

TEST_F(PixelBufferTest, SharedBufferReachesTheWindowExactly) {
  PutBufferAndCompare(true);
}

TEST_F(PixelBufferTest, PlainBufferReachesTheWindowExactly) {
  UseXShm = 0;
  PutBufferAndCompare(false);
  // A failed ASSERT inside the helper only leaves the helper, so this line still runs and later
  // tests get shared memory again.
  UseXShm = 1;
}

TEST_F(PixelBufferTest, FreeingASharedBufferRemovesItsSegment) {
  // Compared as a difference, so buffers that already exist do not matter.
  int before = XShmBufferCount;
  uint8_t *data = nullptr;
  int bytesPerRow = 0;
  PixelBuffer *buffer = AllocPixelBuffer(screen_, 64, 8, 24, &data, &bytesPerRow);
  ASSERT_NE(buffer, nullptr);
  ASSERT_EQ(buffer->Shared, 1u);
  EXPECT_EQ(XShmBufferCount, before + 1);
  // Kept aside because the buffer is gone by the time the segment is looked up again.
  int id = buffer->ShmId;
  shmid_ds status{};
  ASSERT_EQ(shmctl(id, IPC_STAT, &status), 0);
  EXPECT_EQ(status.shm_perm.mode & 0777, 0600u);  // nobody else's to read
  EXPECT_TRUE(status.shm_perm.mode & SHM_DEST);   // goes with the last detach
  FreePixelBuffer(buffer);
  EXPECT_EQ(XShmBufferCount, before);
  // A segment marked SHM_DEST lives until its last detach. The lookup fails only if no attachment,
  // the server's included, is left when FreePixelBuffer returns.
  EXPECT_EQ(shmctl(id, IPC_STAT, &status), -1);
  // Freeing null must be accepted.
  FreePixelBuffer(nullptr);
}

// The way a late refusal of a segment is found out: the error is counted,
// not reported, and only the attach that failed is counted.
TEST_F(PixelBufferTest, RefusedAttachIsTrappedQuietly) {
  int major = 0, event = 0, error = 0;
  // The extension's major opcode is what the trap is given to tell which requests it is for.
  ASSERT_TRUE(XQueryExtension(test_, "MIT-SHM", &major, &event, &error));
  int id = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
  ASSERT_GE(id, 0);
  // Nobody has attached yet, so the removal takes effect at once and the id is already invalid
  // when the server tries it.
  ASSERT_EQ(shmctl(id, IPC_RMID, nullptr), 0);  // gone before the server looks
  XShmSegmentInfo info{};
  info.shmid = id;
  info.readOnly = False;
  _XDisplay *query = LockQueryDisplay();
  ASSERT_NE(query, nullptr);
  auto *display = reinterpret_cast<Display *>(query);
  testing::internal::CaptureStdout();
  BeginXErrorTrap(major);
  // The request has no reply, so the call itself cannot report the refusal. The error has to be
  // collected by EndXErrorTrap, before it returns its count.
  XShmAttach(display, &info);
  int refused = EndXErrorTrap(query);
  // A second trap around a plain round trip shows that the error was used up by the first one and
  // does not turn up late.
  BeginXErrorTrap(major);
  XSync(display, False);
  int later = EndXErrorTrap(query);
  std::string out = testing::internal::GetCapturedStdout();
  UnlockQueryDisplay();
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(later, 0);
  EXPECT_EQ(out, "");
}

TEST_F(PixelBufferTest, PixelArraysOfEachFormatShowTheirColours) {
  HostWindow *win = Open(100, 100, 64, 32);
  ASSERT_NE(win, nullptr);
  struct Case { uint32_t format; int pixelBytes; int padding; };
  // The padding makes rows longer than their pixels: 40 x 3 + 5 = 125 bytes. Code that derived the
  // pitch from the width would slant the picture.
  const Case cases[] = {{PIXFMT_BGR24, 3, 0}, {PIXFMT_BGR24, 3, 5}, {PIXFMT_BGRX32, 4, 0},
                        {PIXFMT_BGRX32, 4, 8}};
  for (const Case &c : cases) {
    const int width = 40, height = 20, srcMod = width * c.pixelBytes + c.padding;
    std::vector<uint8_t> pixels(static_cast<size_t>(srcMod) * height);
    FillPattern(pixels.data(), srcMod, width, height, c.pixelBytes);
    // Back to grey before each format, or the same pattern left by the case before could hide a
    // write that did nothing.
    SetAPen(win->RPort, 0);
    RectFill(win->RPort, 0, 0, 63, 31);
    WritePixelArray(pixels.data(), 0, 0, srcMod, win->RPort, 0, 0, width, height, c.format);
    EXPECT_EQ(Mismatches(win, 0, 0, width, height), 0) << c.format << " pad " << c.padding;
    EXPECT_EQ(PixelAt(win, width, 0), kGrey);
  }
  // The bytes (0, 0, 255) are red.
  const uint8_t red[3] = {0, 0, 255};
  WritePixelArray(red, 0, 0, 3, win->RPort, 50, 25, 1, 1, PIXFMT_BGR24);
  EXPECT_EQ(PixelAt(win, 50, 25), 0xff0000ul);
}

TEST_F(PixelBufferTest, MaskedWriteChangesOnlyWhereTheMaskIsSet) {
  HostWindow *win = Open(100, 100, 64, 32);
  ASSERT_NE(win, nullptr);
  const int width = 16, height = 8;
  std::vector<uint8_t> pixels(width * 3 * height);
  FillPattern(pixels.data(), width * 3, width, height, 3);
  // With the mask all zero the whole window must stay as it was.
  std::vector<uint8_t> mask(width * height, 0);
  std::vector<unsigned long> before = Grab(win, 0, 0, 64, 32);
  WritePixelArrayMasked(win->RPort, 4, 4, width, height, width * 3, 0, pixels.data(), width, 0, mask.data());
  EXPECT_EQ(Grab(win, 0, 0, 64, 32), before);

  // A checkerboard: (0, 0) keeps the background, (1, 0) takes its pattern colour. Neighbours
  // differ, so a mask shifted by one pixel shows.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) mask[y * width + x] = (x + y) % 2 ? 0xff : 0;
  WritePixelArrayMasked(win->RPort, 4, 4, width, height, width * 3, 0, pixels.data(), width, 0, mask.data());
  std::vector<unsigned long> after = Grab(win, 4, 4, width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      EXPECT_EQ(after[y * width + x], (x + y) % 2 ? PatternAt(x, y) : kGrey) << x << "," << y;
  // An area off the screen cannot be read and is left alone.
  WritePixelArrayMasked(win->RPort, 5000, 5000, width, height, width * 3, 0, pixels.data(), width, 0, mask.data());
}

TEST_F(PixelBufferTest, ServerWithoutTheExtensionGetsThePlainPath) {
  // The child runs against a server started with MIT-SHM switched off, where the buffer has to
  // come out plain although UseXShm was not touched.
  if (InChildServer()) {
    PutBufferAndCompare(false);
    return;
  }
  RunOnSecondServer({"-screen", "0", "1280x1024x24", "-extension", "MIT-SHM"});
}

// On a 16-bit display pixels travel as 5-6-5 words and colours read back
// expanded to 8 bits.
TEST_F(PixelBufferTest, SixteenBitDisplayConvertsPixelsAndColours) {
  if (!InChildServer()) {
    RunOnSecondServer({"-screen", "0", "1280x1024x16"});
    return;
  }
  EXPECT_EQ(DisplayPixelBits, 16);
  HostWindow *win = Open(10, 10, 64, 32);
  ASSERT_NE(win, nullptr);
  RastPort *rp = win->RPort;
  // Components of 0 and 0xff survive the trip through 5 or 6 bits unchanged, so these colours can
  // be compared exactly.
  FillRectRGB(rp, 0, 0, 4, 4, 0x0000ff);
  EXPECT_EQ(ReadRGBPixel(rp, 1, 1), 0x0000ffu);
  FillRectRGB(rp, 4, 0, 4, 4, 0xff00ff);
  EXPECT_EQ(ReadRGBPixel(rp, 5, 1), 0xff00ffu);

  struct Case { uint32_t format; int pixelBytes; };
  for (const Case &c : {Case{PIXFMT_BGR24, 3}, Case{PIXFMT_BGRX32, 4}}) {
    // ReadRGBPixel gives red in the low byte, so these bytes come back in reverse order as
    // 0x0081ff, 0x81 being the 129 worked out below.
    const uint8_t pixel[4] = {0x00, 0x80, 0xff, 0};  // blue, green, red
    WritePixelArray(pixel, 0, 0, c.pixelBytes, rp, 20, 20, 1, 1, c.format);
    // 5-6-5 keeps the top bits: green 0x80 -> 32 of 63 -> 129.
    EXPECT_EQ(ReadRGBPixel(rp, 20, 20), 0x0081ffu) << c.format;
  }
  // All six green bits are set, and the word is already in the display's layout.
  const uint16_t word = 0x07e0;  // pure green
  WritePixelArray(&word, 0, 0, 2, rp, 21, 20, 1, 1, PIXFMT_RGB565);
  EXPECT_EQ(ReadRGBPixel(rp, 21, 20), 0x00ff00u);

  uint8_t *data = nullptr;
  int bytesPerRow = 0;
  PixelBuffer *buffer = AllocPixelBuffer(screen_, 32, 4, 16, &data, &bytesPerRow);
  ASSERT_NE(buffer, nullptr);
  // Two bytes per pixel: 32 x 2 = 64.
  EXPECT_EQ(bytesPerRow, 64);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 32; ++x) reinterpret_cast<uint16_t *>(data + y * bytesPerRow)[x] = 0xf800;  // red
  WritePixelArray(buffer, 0, 0, bytesPerRow, rp, 0, 10, 32, 4);
  // The last column and the last row, 10 + 4 - 1 = 13, show that the whole block arrived.
  EXPECT_EQ(ReadRGBPixel(rp, 31, 13), 0x0000ffu);
  FreePixelBuffer(buffer);
}

}  // namespace
