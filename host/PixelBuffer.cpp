/*
 * Puts true-colour pixels into X drawables, through a shared-memory segment where the server can
 * attach one and through ordinary image requests otherwise. AllocPixelBuffer picks the kind of
 * buffer, and the Shared flag it leaves steers the later put and free calls. Most puts meet in
 * PutPixelArrayX, which converts the source to the display's pixel size and waits for the server.
 * The Start calls leave out that wait for shared buffers, so FinishPixelArray has to come before
 * the pixels are written again. The masked write goes its own way, since it must first read the
 * window back.
 */
#include "host/PixelBuffer.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "host/XErrors.h"
#include "host/graphics.h"
#include "host/intuition.h"

// Xlib declares a type called Region; renaming it during these includes keeps that name free for
// the host headers. The macros undefined below are dropped for the same reason.
#define Region XRegionHandle
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#undef Region
#undef DefaultScreen
#undef PointerWindow

int UseXShm = 1;
int XShmBufferCount = 0;

namespace {

// The real tally, atomic so that buffers can come and go on several threads; XShmBufferCount is
// only given its value after each change.
std::atomic<int> liveSharedBuffers{0};

Display *DisplayOf(const HostScreen *screen) { return reinterpret_cast<Display *>(screen->Display); }

// The lowest-addressed byte of the 16-bit value 1 is 1 only when the low byte is stored first.
bool ClientIsLittleEndian() {
  const uint16_t probe = 1;
  return *reinterpret_cast<const uint8_t *>(&probe) == 1;
}

// Shared path: a shared-memory image, a private segment only this user may
// reach, attached here and by the server. The attach can be refused late
// (the server cannot reach the segment): that arrives as an error after the
// round trip, so the attach is checked under a trap before the buffer is
// used. Once both sides are attached the segment is marked for removal, so
// it disappears with the last detach even if the process dies.
bool AllocShared(PixelBuffer *buffer, HostScreen *screen, int width, int height) {
  Display *display = DisplayOf(screen);
  int major = 0, event = 0, error = 0;
  // The major opcode found here is handed to the error traps below, tying them to this extension's
  // requests.
  if (!XQueryExtension(display, "MIT-SHM", &major, &event, &error) || !XShmQueryExtension(display))
    return false;
  auto *info = new (std::nothrow) XShmSegmentInfo{};
  if (!info) return false;
  // With the id at -1 and the address null from the initialiser, the failure path can tell which
  // steps were reached and undo only those.
  info->shmid = -1;
  XImage *image = XShmCreateImage(display, static_cast<Visual *>(screen->Visual),
                                  static_cast<unsigned>(screen->Depth), ZPixmap, nullptr, info,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (!image) {
    delete info;
    return false;
  }
  // Uses the row length Xlib chose for the image, which may include padding, rather than width
  // times pixel size.
  size_t bytes = static_cast<size_t>(image->bytes_per_line) * static_cast<size_t>(height);
  info->shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info->shmid >= 0) info->shmaddr = static_cast<char *>(shmat(info->shmid, nullptr, 0));
  bool attached = false;
  // shmat reports failure as the address -1, not as null, so both this test and the cleanup
  // compare against it.
  if (info->shmid >= 0 && info->shmaddr != reinterpret_cast<char *>(-1)) {
    image->data = info->shmaddr;
    info->readOnly = False;
    // The server may be unable to reach the segment (another machine,
    // another namespace): that shows only as an error after the attach.
    // It is found out on the query connection, where an error is harmless,
    // before the connection that draws attaches it.
    bool reachable = false;
    if (_XDisplay *query = LockQueryDisplay()) {
      auto *queryDisplay = reinterpret_cast<Display *>(query);
      BeginXErrorTrap(major);
      Status status = XShmAttach(queryDisplay, info);
      // The trap must be ended once on either path. A zero status short-circuits past
      // EndXErrorTrap here, so the next line ends it instead.
      reachable = status && EndXErrorTrap(query) == 0;
      if (!status) EndXErrorTrap(query);
      if (reachable) {
        // The trial attach is undone, and the sync makes the server act on that before the query
        // connection is given up.
        XShmDetach(queryDisplay, info);
        XSync(queryDisplay, False);
      }
      UnlockQueryDisplay();
    }
    if (reachable) {
      BeginXErrorTrap(major);
      Status status = XShmAttach(display, info);
      attached = status && EndXErrorTrap(screen->Display) == 0;
      if (!status) EndXErrorTrap(screen->Display);
    }
  }
  if (!attached) {
    if (info->shmaddr && info->shmaddr != reinterpret_cast<char *>(-1)) shmdt(info->shmaddr);
    if (info->shmid >= 0) shmctl(info->shmid, IPC_RMID, nullptr);
    image->data = nullptr;
    XDestroyImage(image);
    delete info;
    return false;
  }
  shmctl(info->shmid, IPC_RMID, nullptr);
  buffer->ShmSeg = info->shmseg;
  buffer->ShmId = info->shmid;
  buffer->ShmAddr = info->shmaddr;
  buffer->ReadOnly = 0;
  buffer->XImage = image;
  buffer->ShmInfo = info;
  buffer->Data = reinterpret_cast<uint8_t *>(info->shmaddr);
  buffer->BytesPerRow = image->bytes_per_line;
  buffer->Shared = 1;
  buffer->Display = screen->Display;
  // Written only when it changes: other windows' threads read it while
  // they draw, and the server's depth does not change under them.
  if (DisplayPixelBits != image->bits_per_pixel) DisplayPixelBits = image->bits_per_pixel;
  XShmBufferCount = ++liveSharedBuffers;
  return true;
}

// An X image around pixels the caller owns; the caller must clear data
// before destroying it.
XImage *WrapPixels(Display *display, const RastPort *rp, const void *src, int w, int h,
                   int srcMod, uint32_t format) {
  const HostScreen *screen = rp->Screen;
  Visual *visual = screen ? static_cast<Visual *>(screen->Visual) : nullptr;
  int depth = screen ? screen->Depth : 24;
  if (!visual) return nullptr;
  XImage *image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               const_cast<char *>(static_cast<const char *>(src)),
                               static_cast<unsigned>(w), static_cast<unsigned>(h), 32, srcMod);
  if (!image) return nullptr;
  // The sources are byte sequences blue, green, red (or native 16-bit words):
  // as pixel values that is the client's order, whatever the server's is.
  image->byte_order = (format == PIXFMT_RGB565 && !ClientIsLittleEndian()) ? MSBFirst : LSBFirst;
  if (format == PIXFMT_RGB565) image->bits_per_pixel = 16;
  image->bytes_per_line = srcMod;
  // XCreateImage chose its pixel routines from its own defaults, so they must be set up again
  // after the byte order, pixel size and row length have been changed.
  if (!XInitImage(image)) {
    image->data = nullptr;
    XDestroyImage(image);
    return nullptr;
  }
  return image;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue. Blue 0, green 128, red 255 gives 31 << 11
// | 32 << 5 | 0, which is 0xFC00.
uint16_t To565(const uint8_t *bgr) {
  return static_cast<uint16_t>(((bgr[2] >> 3) << 11) | ((bgr[1] >> 2) << 5) | (bgr[0] >> 3));
}

}  // namespace

PixelBuffer *AllocPixelBuffer(HostScreen *screen, int width, int height, int, uint8_t **data,
                              int *bytesPerRow) {
  // Cleared before the checks, so a caller sees null pixels on every failing return; bytesPerRow
  // is written only on success.
  if (data) *data = nullptr;
  if (!screen || !screen->Display || width <= 0 || height <= 0) return nullptr;
  auto *buffer = new (std::nothrow) PixelBuffer{};
  if (!buffer) return nullptr;
  buffer->Width = width;
  buffer->Height = height;
  if (!(UseXShm && AllocShared(buffer, screen, width, height))) {
    std::printf("Couldnt allocate Shared Mem!!\n");
    std::fflush(stdout);
    // A pixel size below two bytes, including a DisplayPixelBits still at 0, is taken as four
    // bytes.
    int pixelBytes = DisplayPixelBits / 8;
    if (pixelBytes < 2) pixelBytes = 4;
    // Rows are packed without padding, with 1024 spare bytes at the end: 100 x 50 at four bytes
    // takes 20000 + 1024 = 21024. calloc makes the picture start out as zeros.
    size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * pixelBytes + 1024;
    buffer->Data = static_cast<uint8_t *>(std::calloc(bytes, 1));
    if (!buffer->Data) {
      delete buffer;
      return nullptr;
    }
    buffer->BytesPerRow = width * pixelBytes;
    buffer->Shared = 0;
    buffer->Display = screen->Display;
  }
  if (data) *data = buffer->Data;
  if (bytesPerRow) *bytesPerRow = buffer->BytesPerRow;
  return buffer;
}

void FreePixelBuffer(PixelBuffer *buffer) {
  if (!buffer) return;
  if (buffer->Shared) {
    // Detached on the connection it was attached on.
    Display *display = reinterpret_cast<Display *>(buffer->Display);
    auto *info = static_cast<XShmSegmentInfo *>(buffer->ShmInfo);
    auto *image = static_cast<XImage *>(buffer->XImage);
    // The server lets go first, and the sync waits until it has, before the local mapping is
    // removed. The segment record is deleted last because both detaches read it.
    XShmDetach(display, info);
    XSync(display, False);
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(info->shmaddr);
    delete info;
    XShmBufferCount = --liveSharedBuffers;
  } else {
    std::free(buffer->Data);
  }
  delete buffer;
}

void PutPixelArrayX(const void *src, const PixelBuffer *buffer, int w, int h, int srcMod,
                    RastPort *rp, int x, int y, uint32_t format) {
  if (!rp || !rp->Display || !rp->GC || !rp->Drawable || w <= 0 || h <= 0) return;
  Display *display = reinterpret_cast<Display *>(rp->Display);
  GC gc = reinterpret_cast<GC>(rp->GC);
  if (buffer) {
    // A buffer is put from its top-left corner, so limiting the size to its own keeps the put
    // inside its pixels.
    w = std::min(w, buffer->Width);
    h = std::min(h, buffer->Height);
    if (buffer->Shared) {
      // The last argument asks for no completion event; the sync below does the waiting, so the
      // caller may write the buffer again on return.
      XShmPutImage(display, rp->Drawable, gc, static_cast<XImage *>(buffer->XImage), 0, 0, x, y,
                   static_cast<unsigned>(w), static_cast<unsigned>(h), False);
      XSync(display, False);
      return;
    }
    // A plain buffer replaces the caller's source, row distance and format with its own, and then
    // follows the same path as a bare pixel array.
    src = buffer->Data;
    srcMod = buffer->BytesPerRow;
    format = DisplayPixelBits == 16 ? PIXFMT_RGB565 : PIXFMT_BGRX32;
  }
  if (!src) return;
  // Makes the put overwrite the window whatever drawing function the context had; the setting
  // stays in the context afterwards.
  XSetFunction(display, gc, GXcopy);
  if (DisplayPixelBits != 16) {
    // The server takes 32-bit pixels only: 3-byte rows are widened here.
    std::vector<uint8_t> widened;
    if (format == PIXFMT_BGR24) {
      widened.resize(static_cast<size_t>(w) * 4 * h);
      const auto *source = static_cast<const uint8_t *>(src);
      for (int row = 0; row < h; ++row) {
        // Source rows may be padded while widened rows are packed: with w 5 and srcMod 16, row 1
        // is read from byte 16 and written from byte 20.
        const uint8_t *in = source + static_cast<size_t>(row) * srcMod;
        uint8_t *out = widened.data() + static_cast<size_t>(row) * w * 4;
        for (int column = 0; column < w; ++column, in += 3, out += 4) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
          out[3] = 0;
        }
      }
      src = widened.data();
      srcMod = w * 4;
      format = PIXFMT_BGRX32;
    }
    XImage *image = WrapPixels(display, rp, src, w, h, srcMod, format);
    if (!image) return;
    XPutImage(display, rp->Drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(w),
              static_cast<unsigned>(h));
    XSync(display, False);
    // XDestroyImage would free the pixels along with the image, but they belong to the caller or
    // to the vector, so the pointer is cleared first.
    image->data = nullptr;
    XDestroyImage(image);
    return;
  }
  // Each row has 16 spare pixels: a width of 100 gives 232 bytes, of which 200 are filled.
  int rowBytes = 2 * (w + 16);
  std::vector<uint8_t> converted(static_cast<size_t>(h) * rowBytes);
  const auto *source = static_cast<const uint8_t *>(src);
  for (int row = 0; row < h; ++row) {
    const uint8_t *in = source + static_cast<size_t>(row) * srcMod;
    auto *out = reinterpret_cast<uint16_t *>(converted.data() + static_cast<size_t>(row) * rowBytes);
    if (format == PIXFMT_RGB565) {
      std::memcpy(out, in, static_cast<size_t>(w) * 2);
      continue;
    }
    // For four-byte pixels the step passes over the ignored last byte; To565 reads just the first
    // three.
    int step = format == PIXFMT_BGR24 ? 3 : 4;
    for (int column = 0; column < w; ++column) out[column] = To565(in + column * step);
  }
  XImage *image = WrapPixels(display, rp, converted.data(), w, h, rowBytes, PIXFMT_RGB565);
  if (!image) return;
  XPutImage(display, rp->Drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(w),
            static_cast<unsigned>(h));
  XSync(display, False);
  image->data = nullptr;
  XDestroyImage(image);
}

void WritePixelArray(const void *src, int, int, int srcMod, RastPort *rp, int x, int y, int w,
                     int h, uint32_t format) {
  PutPixelArrayX(src, nullptr, w, h, srcMod, rp, x, y, format);
}

void WritePixelArray(const PixelBuffer *buffer, int, int, int srcMod, RastPort *rp, int x, int y,
                     int w, int h) {
  // The null source and zero format are placeholders, and srcMod has no effect either, because
  // PutPixelArrayX takes all three from the buffer.
  if (buffer) PutPixelArrayX(nullptr, buffer, w, h, srcMod, rp, x, y, 0);
}

void StartPixelArray(const PixelBuffer *buffer, RastPort *rp, int x, int y, int w, int h) {
  StartPixelArrayRows(buffer, 0, rp, x, y, w, h);
}

void StartPixelArrayRows(const PixelBuffer *buffer, int srcRow, RastPort *rp, int x, int y, int w,
                         int h) {
  if (!buffer || srcRow < 0 || srcRow >= buffer->Height) return;
  // Stops at the buffer's last row: with 200 rows, srcRow 150 and h 100, only 50 rows are put.
  h = std::min(h, buffer->Height - srcRow);
  if (!buffer->Shared || !rp || !rp->Display || !rp->GC || !rp->Drawable || w <= 0 || h <= 0) {
    const uint32_t format = DisplayPixelBits == 16 ? PIXFMT_RGB565 : PIXFMT_BGRX32;
    // Passed as bare pixels because PutPixelArrayX starts a buffer at row 0. An unusable rast port
    // or an empty size also comes here, and is turned away by the checks there.
    PutPixelArrayX(buffer->Data + static_cast<size_t>(srcRow) * buffer->BytesPerRow, nullptr,
                   std::min(w, buffer->Width), h, buffer->BytesPerRow, rp, x, y, format);
    return;
  }
  Display *display = reinterpret_cast<Display *>(rp->Display);
  XShmPutImage(display, rp->Drawable, reinterpret_cast<GC>(rp->GC), static_cast<XImage *>(buffer->XImage),
               0, srcRow, x, y, static_cast<unsigned>(std::min(w, buffer->Width)),
               static_cast<unsigned>(h), False);
  // Sends the queued request without waiting for it, so the server may still be reading the
  // segment after the return.
  XFlush(display);
}

void FinishPixelArray(RastPort *rp) {
  // Waits for the whole connection, so puts begun through other rast ports on it are finished too.
  if (rp && rp->Display) XSync(reinterpret_cast<Display *>(rp->Display), False);
}

void WritePixelArrayAt(const void *src, int srcMod, RastPort *rp, int x, int y, int w, int h,
                       uint32_t format) {
  PutPixelArrayX(src, nullptr, w, h, srcMod, rp, x, y, format);
}

void WritePixelArrayMasked(RastPort *rp, int x, int y, int w, int h, int srcMod, int,
                           const uint8_t *src, int maskMod, int, const uint8_t *mask) {
  if (!rp || !rp->Display || !rp->GC || !rp->Drawable || !src || !mask || w <= 0 || h <= 0)
    return;
  Display *display = reinterpret_cast<Display *>(rp->Display);
  // Reading an area off the screen fails: read on the query connection,
  // after everything drawn so far has reached the server.
  XSync(display, False);
  auto *query = reinterpret_cast<Display *>(LockQueryDisplay());
  if (!query) return;
  // The sync after the read brings in any error it caused while errors are still being ignored;
  // only then is reporting turned back on and the connection unlocked.
  IgnoreXErrors();
  XImage *image = XGetImage(query, rp->Drawable, x, y, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  XSync(query, False);
  ReportXErrors();
  UnlockQueryDisplay();
  // An area that cannot be read (off the screen) is left alone.
  if (!image) return;
  bool trueColour24 = image->depth >= 24;
  for (int row = 0; row < h; ++row) {
    const uint8_t *pixels = src + static_cast<size_t>(row) * srcMod;
    const uint8_t *maskRow = mask + static_cast<size_t>(row) * maskMod;
    for (int column = 0; column < w; ++column) {
      if (!maskRow[column]) continue;
      const uint8_t *bgr = pixels + column * 3;
      // Builds a pixel value, not bytes, and XPutPixel stores it in the image's own order. Blue
      // 0x10, green 0x20, red 0x30 gives 0x302010.
      unsigned long value = trueColour24
                                ? (static_cast<unsigned long>(bgr[2]) << 16) | (bgr[1] << 8) | bgr[0]
                                : To565(bgr);
      XPutPixel(image, column, row, value);
    }
  }
  XGCValues values{};
  values.function = GXcopy;
  XChangeGC(display, reinterpret_cast<GC>(rp->GC), GCFunction, &values);
  // The whole rectangle goes back, so pixels outside the mask are rewritten with the values that
  // were read.
  XPutImage(display, rp->Drawable, reinterpret_cast<GC>(rp->GC), image, 0, 0, x, y,
            static_cast<unsigned>(w), static_cast<unsigned>(h));
  XSync(display, False);
  // Here the image owns the pixels XGetImage fetched, so its data pointer is left set and they are
  // freed with it.
  XDestroyImage(image);
}
