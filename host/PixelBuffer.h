// True-colour pixels to a window: a plain pixel array, a picture merged
// through a byte mask, and a PixelBuffer that lives in X shared memory when
// the server offers it, so that putting it on screen copies nothing through
// the connection.
#pragma once

#include <cstdint>

struct HostScreen;
struct RastPort;
struct _XDisplay;

// Pixels are DisplayPixelBits each, in the X server's order (on a 24-bit
// display 32 bits: blue, green, red, one ignored byte), rows BytesPerRow
// apart.
struct PixelBuffer {
  // The shared segment: id as registered with the server, system id (-1 for
  // none), attached address, read-only flag.
  unsigned long ShmSeg = 0;
  int ShmId = -1;
  void *ShmAddr = nullptr;
  int ReadOnly = 0;
  void *XImage = nullptr;       // the shared X image, NULL for plain memory
  uint8_t *Data = nullptr;
  uint32_t Shared = 0;          // 1 shared memory, 0 plain
  // Host words.
  int Width = 0, Height = 0;
  int BytesPerRow = 0;
  _XDisplay *Display = nullptr; // the connection the segment is attached on
  void *ShmInfo = nullptr;      // the extension's segment record
};

// Source formats of WritePixelArray.
enum : uint32_t {
  PIXFMT_BGR24 = 0,    // blue, green, red
  PIXFMT_BGRX32 = 1,   // blue, green, red, ignored
  PIXFMT_RGB565 = 5,   // one 16-bit 5-6-5 word in display order
};

extern int UseXShm;          // 1: shared memory is tried first
extern int XShmBufferCount;  // shared buffers alive

// A buffer of width x height pixels for the screen's display (depth is not
// used). data and bytesPerRow receive the first pixel and the row distance.
// Without shared memory (no extension, refused segment, or an attach the
// server rejects) prints "Couldnt allocate Shared Mem!!\n" and answers a
// plain buffer. NULL (data NULL) when no memory can be had.
PixelBuffer *AllocPixelBuffer(HostScreen *screen, int width, int height, int depth,
                              uint8_t **data, int *bytesPerRow);
void FreePixelBuffer(PixelBuffer *buffer);

// Puts a w x h block (first pixel at src, rows srcMod bytes apart) into the
// rast port's window at (x, y), and returns once the server has drawn it.
// srcX and srcY are not used.
void WritePixelArray(const void *src, int srcX, int srcY, int srcMod, RastPort *rp, int x,
                     int y, int w, int h, uint32_t format);
// The same with the buffer's top-left w x h pixels as source.
void WritePixelArray(const PixelBuffer *buffer, int srcX, int srcY, int srcMod, RastPort *rp,
                     int x, int y, int w, int h);
// The same put begun and not waited for, so that the next pixels can be
// made while the server copies these: a shared buffer is queued and sent,
// and must not be written again until FinishPixelArray of the same rast
// port returns. A plain buffer is put and waited for at once.
void StartPixelArray(const PixelBuffer *buffer, RastPort *rp, int x, int y, int w, int h);
// The same from the buffer's rows srcRow on (at most to its last row).
void StartPixelArrayRows(const PixelBuffer *buffer, int srcRow, RastPort *rp, int x, int y, int w,
                         int h);
// Returns once the server has drawn every put begun on the rast port's
// connection.
void FinishPixelArray(RastPort *rp);
void WritePixelArrayAt(const void *src, int srcMod, RastPort *rp, int x, int y, int w, int h,
                       uint32_t format);
// The worker: buffer NULL puts src in format, else the buffer.
void PutPixelArrayX(const void *src, const PixelBuffer *buffer, int w, int h, int srcMod,
                    RastPort *rp, int x, int y, uint32_t format);

// Merges 3-byte pixels (blue, green, red) into the window where the mask
// byte is nonzero; the window keeps its pixels elsewhere.
void WritePixelArrayMasked(RastPort *rp, int x, int y, int w, int h, int srcMod, int reserved,
                           const uint8_t *src, int maskMod, int reserved2, const uint8_t *mask);
