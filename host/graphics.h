// Drawing into windows: rast ports with pens and draw modes, direct colours,
// one-rectangle clip regions and planar bitmaps. Every call is a thin layer
// over the window's own display connection and graphics context; no X type
// appears here (the X records sit behind the opaque pointers below).
#pragma once

#include <cstddef>
#include <cstdint>

struct HostWindow;
struct HostScreen;
struct _XDisplay;
struct _XGC;

// A pen is an index 0..3 into the screen's pens (0 grey, 1 black, 2 white,
// 3 light blue) or, with this bit set, an X pixel value in the bits below it.
constexpr uint32_t PEN_DIRECT = 0x2000000;

enum : uint8_t {
  JAM1 = 0,        // foreground only
  JAM2 = 1,        // text with its background box in BgPen
  COMPLEMENT = 2,  // every pixel drawn is XOR-ed with white
};

struct Region;

// The layer a rast port draws through; it knows its window and the clip
// region installed on it.
struct HostLayer {
  HostWindow *Window = nullptr;
  Region *ClipRegion = nullptr;
};

struct RastPort {
  HostLayer *Layer = nullptr;
  uint32_t FgPen = 1;
  uint32_t BgPen = 0;
  uint8_t DrawMode = JAM1;
  int16_t cp_x = 0;
  int16_t cp_y = 0;
  uint16_t TxHeight = 0;
  uint16_t TxBaseline = 0;
  // Host words: where the drawing goes.
  HostWindow *Window = nullptr;
  HostScreen *Screen = nullptr;   // whose pens the indices name
  _XDisplay *Display = nullptr;
  void *XScreen = nullptr;        // the X screen record
  int ScreenNumber = 0;
  unsigned long Drawable = 0;     // the X window
  _XGC *GC = nullptr;
  void *Font = nullptr;           // the X font record (the screen font)
};

// Bounds are inclusive.
struct Rectangle {
  int16_t MinX, MinY, MaxX, MaxY;
};

struct RegionRectangle {
  RegionRectangle *Next;
  RegionRectangle *Prev;
  Rectangle bounds;
};

// A clip region of one rectangle: only the first rectangle clips.
struct Region {
  Rectangle bounds;
  RegionRectangle *FirstRect;  // NULL while empty
};

// The planar bitmap header; plane data follows in the same allocation.
// Depths above 8 (more than the eight plane pointers) are one chunky buffer
// of depth x Rows x BytesPerRow bytes reached through Planes[0].
struct HostBitMap {
  uint16_t BytesPerRow;
  uint16_t Rows;
  uint8_t Flags;
  uint8_t Depth;
  uint16_t pad;
  uint8_t *Planes[8];
};

enum : uint32_t { BMF_CLEAR = 1 };
enum : uint32_t { BMA_HEIGHT = 0, BMA_DEPTH = 4, BMA_WIDTH = 8, BMA_FLAGS = 12 };

// --- Pens, modes and the pen position -------------------------------------
void SetAPen(RastPort *rp, uint32_t pen);
void SetBPen(RastPort *rp, uint32_t pen);
void SetABPenDrMd(RastPort *rp, uint32_t aPen, uint32_t bPen, uint8_t mode);
void SetDrMd(RastPort *rp, uint8_t mode);
uint8_t GetDrMd(const RastPort *rp);
void SetDrawModeJam2(RastPort *rp);
void Move(RastPort *rp, int x, int y);
// The rast port keeps the screen font; this does nothing.
void SetFont(RastPort *rp, const void *font);

// Brings the X graphics context in line with the pens and draw mode; every
// drawing call does this itself.
void SyncGCWithRastPort(RastPort *rp);
// The X pixel a pen stands for on the rast port's screen.
unsigned long PenPixel(const RastPort *rp, uint32_t pen);

// --- Drawing ---------------------------------------------------------------
// Filled rectangle in FgPen, corners in any order, both included.
void RectFill(RastPort *rp, int x1, int y1, int x2, int y2);
// Sets FgPen to 0 (it stays so) and fills like RectFill.
void EraseRect(RastPort *rp, int x1, int y1, int x2, int y2);
void WritePixel(RastPort *rp, int x, int y);
// Line from the pen position to (x, y), both ends included; moves the pen.
void Draw(RastPort *rp, int x, int y);
void DrawEllipse(RastPort *rp, int cx, int cy, int rx, int ry);
void FillEllipse(RastPort *rp, int cx, int cy, int rx, int ry);
// Filled polygon of n points given as x, y pairs; at most 9 points, and
// nothing is drawn when fewer than 2 n coordinates are given.
void FillPolygonA(RastPort *rp, int n, const int *coordinates, int count);
template <class... Coordinates>
void FillPolygon(RastPort *rp, int n, Coordinates... xy) {
  const int words[sizeof...(xy) + 1] = {static_cast<int>(xy)..., 0};
  FillPolygonA(rp, n, words, static_cast<int>(sizeof...(xy)));
}

// len characters with their top at cp_y; advances cp_x; returns the width.
int RastText(RastPort *rp, const char *str, int len);
// Width in pixels of len characters; 0 without a font.
int TextLength(RastPort *rp, const char *str, int len);
// The largest count 1..len whose width is at most width; 0 when none fits.
int TextFit(RastPort *rp, const char *str, int len, void *extent,
            void *constrExtent, int dir, int width, int height);
// Text rotated by 270 degrees, read bottom to top from the pen position;
// any other angle draws nothing.
void DrawTextRotated(RastPort *rp, const char *str, int len, int angle);

// Colour words are 0x00BBGGRR.
void FillRectRGB(RastPort *rp, int x, int y, int w, int h, uint32_t colour);
uint32_t ReadRGBPixel(RastPort *rp, int x, int y);

// --- Colours ---------------------------------------------------------------
// r, g, b: 32-bit components, the high 16 bits are used. Returns the X pixel
// OR PEN_DIRECT, or -1 when the colour cannot be allocated.
int32_t ObtainBestPenA(void *colorMap, uint32_t r, uint32_t g, uint32_t b, const void *tags);
template <class... Tags>
int32_t ObtainBestPen(void *colorMap, uint32_t r, uint32_t g, uint32_t b, Tags...) {
  return ObtainBestPenA(colorMap, r, g, b, nullptr);
}
// Screen pen 0..3 of the default screen as three 32-bit components.
void GetRGB32(void *colorMap, uint32_t pen, uint32_t count, uint32_t *table);

// --- Clip regions ----------------------------------------------------------
Region *NewRegion();
void ClearRegion(Region *region);
// The first rectangle of an empty region; 1, or 0 when memory runs out.
int OrRectRegion(Region *region, const Rectangle *rect);
void DisposeRegion(Region *region);
// Clips the layer's drawing to the region (intersected with the refresh
// rectangle while the window is refreshing; the refresh rectangle alone for
// NULL while refreshing, no clip otherwise). Returns the region installed
// before, so that reinstalling the answer restores an outer clip; a region
// must stay alive while it is installed.
Region *InstallClipRegion(HostLayer *layer, Region *region);
// Reapplies the layer's clip after the refreshing state changed.
void ApplyLayerClip(HostLayer *layer);

// --- Bitmaps ---------------------------------------------------------------
HostBitMap *AllocBitMap(uint32_t width, uint32_t height, uint32_t depth, uint32_t flags,
                        const HostBitMap *friendBitMap);
void FreeBitMap(HostBitMap *bm);
uint32_t GetBitMapAttr(const HostBitMap *bm, uint32_t attr);
