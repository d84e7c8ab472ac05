/*
 * Turns rast-port drawing calls into Xlib requests on the port's own connection. Pens, draw mode
 * and position are only stored in the RastPort; a drawing call checks CanDraw, copies them into
 * the graphics context with SyncGCWithRastPort, issues its request and lets RestoreFunction undo
 * an XOR. Clipping takes another path: ApplyLayerClip sets it in the same context, where it holds
 * until the next change. Direct colours pass through ColourPixel, and pixels are read back on the
 * separate query connection. Bitmaps are plain memory and never reach the server.
 */
#include "host/graphics.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "host/XErrors.h"
#include "host/intuition.h"

// Xutil.h has a Region type of its own, so it is renamed while the X headers are read.
// DefaultScreen and PointerWindow are X macros that would otherwise replace the host variables of
// those names.
#define Region XRegionHandle
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Region
#undef DefaultScreen
#undef PointerWindow

namespace {

Display *DisplayOf(const RastPort *rp) { return reinterpret_cast<Display *>(rp->Display); }
GC GCOf(const RastPort *rp) { return reinterpret_cast<GC>(rp->GC); }
XFontStruct *FontOf(const RastPort *rp) { return static_cast<XFontStruct *>(rp->Font); }

bool CanDraw(const RastPort *rp) { return rp && rp->Display && rp->GC && rp->Drawable; }

// COMPLEMENT leaves the context in XOR; every call puts it back to copy
// afterwards so that the next JAM1 drawing paints normally.
void RestoreFunction(RastPort *rp) {
  if (rp->DrawMode == COMPLEMENT) XSetFunction(DisplayOf(rp), GCOf(rp), GXcopy);
}

// A pixel value for a 16-bit-per-component colour: computed from the visual's
// masks on a true-colour visual, allocated otherwise.
bool ColourPixel(const HostScreen *screen, unsigned r, unsigned g, unsigned b,
                 unsigned long *pixel) {
  if (!screen || !screen->Display) return false;
  Visual *visual = static_cast<Visual *>(screen->Visual);
  if (visual && visual->c_class == TrueColor) {
    // Keeps the top bits of the component and moves them under the mask. With mask 0xf800 the
    // shift is 11 and bits is 5, so 0xffff becomes 31 and then 0xf800. A zero mask must leave
    // first, because counting its trailing zeros is undefined.
    auto place = [](unsigned value16, unsigned long mask) -> unsigned long {
      if (!mask) return 0;
      int shift = __builtin_ctzl(mask);
      int bits = __builtin_popcountl(mask);
      return (static_cast<unsigned long>(value16 >> (16 - bits)) << shift) & mask;
    };
    *pixel = place(r, visual->red_mask) | place(g, visual->green_mask) |
             place(b, visual->blue_mask);
    return true;
  }
  XColor colour{};
  colour.red = static_cast<unsigned short>(r);
  colour.green = static_cast<unsigned short>(g);
  colour.blue = static_cast<unsigned short>(b);
  colour.flags = DoRed | DoGreen | DoBlue;
  // The server answers with the closest colour the colormap can give and writes its pixel into the
  // record.
  if (!XAllocColor(reinterpret_cast<Display *>(screen->Display), screen->Colormap, &colour))
    return false;
  *pixel = colour.pixel;
  return true;
}

}  // namespace

// A direct pen carries its pixel with it and needs no screen: 0x2ff0000 gives 0xff0000.
unsigned long PenPixel(const RastPort *rp, uint32_t pen) {
  // Bits above the direct-pen bit make no pen (the -1 of a failed
  // ObtainBestPen among them): such a pen draws black.
  if (pen < PEN_DIRECT * 2 && (pen & PEN_DIRECT)) return pen & (PEN_DIRECT - 1);
  const HostScreen *screen = rp ? rp->Screen : nullptr;
  if (!screen) return pen == 2 ? 0xffffff : 0;
  // Keeps the index inside the four screen pens; 0xffffffff, for one, fails the direct test above
  // and ends up here as pen 1.
  if (pen > 3) pen = 1;
  return screen->Pens[pen];
}

// The setters touch only the record. The context learns of the change at the next
// SyncGCWithRastPort.
void SetAPen(RastPort *rp, uint32_t pen) { rp->FgPen = pen; }
void SetBPen(RastPort *rp, uint32_t pen) { rp->BgPen = pen; }
void SetABPenDrMd(RastPort *rp, uint32_t aPen, uint32_t bPen, uint8_t mode) {
  rp->FgPen = aPen;
  rp->BgPen = bPen;
  rp->DrawMode = mode;
}
void SetDrMd(RastPort *rp, uint8_t mode) { rp->DrawMode = mode; }
uint8_t GetDrMd(const RastPort *rp) { return rp->DrawMode; }
void SetDrawModeJam2(RastPort *rp) { rp->DrawMode = JAM2; }
// Positions are kept in 16 bits, so larger coordinates are cut. No request is sent.
void Move(RastPort *rp, int x, int y) {
  rp->cp_x = static_cast<int16_t>(x);
  rp->cp_y = static_cast<int16_t>(y);
}
void SetFont(RastPort *, const void *) {}

void SyncGCWithRastPort(RastPort *rp) {
  if (!CanDraw(rp)) return;
  XGCValues values{};
  if (rp->DrawMode == COMPLEMENT) {
    // FgPen plays no part in this mode. XOR with white turns 0x123456 into 0xedcba9, and drawing
    // the same shape again brings the first value back.
    values.foreground = 0xffffff;
    values.function = GXxor;
  } else {
    values.foreground = PenPixel(rp, rp->FgPen);
    values.function = GXcopy;
  }
  values.background = PenPixel(rp, rp->BgPen);
  XChangeGC(DisplayOf(rp), GCOf(rp), GCForeground | GCBackground | GCFunction, &values);
}

void RectFill(RastPort *rp, int x1, int y1, int x2, int y2) {
  if (!CanDraw(rp)) return;
  // Without the swaps a reversed corner pair would give a negative size, which turns into a huge
  // unsigned one.
  if (x2 < x1) std::swap(x1, x2);
  if (y2 < y1) std::swap(y1, y2);
  SyncGCWithRastPort(rp);
  // Both corners belong to the rectangle, hence the + 1: x from 10 to 14 is 5 pixels wide, and
  // equal corners still paint one pixel.
  XFillRectangle(DisplayOf(rp), rp->Drawable, GCOf(rp), x1, y1,
                 static_cast<unsigned>(x2 - x1 + 1), static_cast<unsigned>(y2 - y1 + 1));
  RestoreFunction(rp);
}

// The pen changes even when nothing can be drawn. The fill obeys the draw mode, so in COMPLEMENT
// it inverts the area instead of painting pen 0.
void EraseRect(RastPort *rp, int x1, int y1, int x2, int y2) {
  rp->FgPen = 0;
  RectFill(rp, x1, y1, x2, y2);
}

void WritePixel(RastPort *rp, int x, int y) {
  if (!CanDraw(rp)) return;
  SyncGCWithRastPort(rp);
  XDrawPoint(DisplayOf(rp), rp->Drawable, GCOf(rp), x, y);
  RestoreFunction(rp);
}

void Draw(RastPort *rp, int x, int y) {
  // The start is saved before Move overwrites it. Move comes ahead of the CanDraw test, so the
  // position advances even when no line can be drawn.
  int x0 = rp->cp_x, y0 = rp->cp_y;
  Move(rp, x, y);
  if (!CanDraw(rp)) return;
  if (x0 == x || y0 == y) {
    // Straight lines as rectangles: no end point drawn twice, which matters
    // in COMPLEMENT.
    RectFill(rp, x0, y0, x, y);
    return;
  }
  SyncGCWithRastPort(rp);
  XDrawLine(DisplayOf(rp), rp->Drawable, GCOf(rp), x0, y0, x, y);
  RestoreFunction(rp);
}

void DrawEllipse(RastPort *rp, int cx, int cy, int rx, int ry) {
  if (!CanDraw(rp) || rx < 0 || ry < 0) return;
  SyncGCWithRastPort(rp);
  // X wants the bounding box and angles in 64ths of a degree. Centre 50 with radius 10 gives a box
  // starting at 40 and 20 wide, whose outline runs from 40 to 60.
  XDrawArc(DisplayOf(rp), rp->Drawable, GCOf(rp), cx - rx, cy - ry, static_cast<unsigned>(2 * rx),
           static_cast<unsigned>(2 * ry), 0, 360 * 64);
  RestoreFunction(rp);
}

void FillEllipse(RastPort *rp, int cx, int cy, int rx, int ry) {
  if (!CanDraw(rp) || rx < 0 || ry < 0) return;
  SyncGCWithRastPort(rp);
  XFillArc(DisplayOf(rp), rp->Drawable, GCOf(rp), cx - rx, cy - ry, static_cast<unsigned>(2 * rx),
           static_cast<unsigned>(2 * ry), 0, 360 * 64);
  RestoreFunction(rp);
}

void FillPolygonA(RastPort *rp, int n, const int *coordinates, int count) {
  // The limit of 9 is the size of the array below, and the count test keeps the loop from reading
  // past the caller's coordinates: 4 points need 8 of them.
  if (!CanDraw(rp) || n < 1 || n > 9 || count < 2 * n || !coordinates) return;
  XPoint points[9];
  for (int i = 0; i < n; ++i) {
    points[i].x = static_cast<short>(coordinates[2 * i]);
    points[i].y = static_cast<short>(coordinates[2 * i + 1]);
  }
  SyncGCWithRastPort(rp);
  // Complex promises nothing about the shape, so concave and self-crossing outlines fill
  // correctly. X closes the path itself.
  XFillPolygon(DisplayOf(rp), rp->Drawable, GCOf(rp), points, n, Complex, CoordModeOrigin);
  RestoreFunction(rp);
}

int TextLength(RastPort *rp, const char *str, int len) {
  if (!rp || !rp->Font || !str || len <= 0) return 0;
  return XTextWidth(FontOf(rp), str, len);
}

int RastText(RastPort *rp, const char *str, int len) {
  if (!rp || !str || len <= 0) return 0;
  int width = TextLength(rp, str, len);
  if (CanDraw(rp) && rp->Font) {
    SyncGCWithRastPort(rp);
    // X places text by its baseline while cp_y is the top: cp_y 20 with an ascent of 11 draws at
    // 31.
    int baseline = rp->cp_y + FontOf(rp)->ascent;
    // An image string paints its background box and ignores the context's function, so COMPLEMENT
    // has to go through XDrawString for its XOR to work.
    if (rp->DrawMode == JAM2)
      XDrawImageString(DisplayOf(rp), rp->Drawable, GCOf(rp), rp->cp_x, baseline, str, len);
    else
      XDrawString(DisplayOf(rp), rp->Drawable, GCOf(rp), rp->cp_x, baseline, str, len);
    RestoreFunction(rp);
  }
  // Advances even when nothing was drawn, so a run of texts keeps its layout.
  rp->cp_x = static_cast<int16_t>(rp->cp_x + width);
  return width;
}

int TextFit(RastPort *rp, const char *str, int len, void *, void *, int, int width, int) {
  int fit = 0;
  // Measures ever longer prefixes and stops at the first that is too wide. At 7 pixels a
  // character, a width of 30 takes 4 (28 pixels), since 5 would need 35.
  for (int n = 1; n <= len; ++n) {
    if (TextLength(rp, str, n) > width) break;
    fit = n;
  }
  return fit;
}

// Draws the text upright into a one-bit pixmap, reads that back and plots each set pixel at its
// turned position. The pen position stays where it was.
void DrawTextRotated(RastPort *rp, const char *str, int len, int angle) {
  if (!CanDraw(rp) || !str || len <= 0 || angle != 270 || !rp->Font) return;
  XFontStruct *font = FontOf(rp);
  int columnHeight = TextLength(rp, str, len);
  int direction = 0, ascent = 0, descent = 0;
  XCharStruct overall{};
  XTextExtents(font, str, len, &direction, &ascent, &descent, &overall);
  // Ink may reach beyond the advance width, as in slanted fonts, so the larger of the two sizes
  // the pixmap.
  int width = std::max<int>(overall.width, overall.rbearing - overall.lbearing);
  if (width == 0) width = overall.width;
  int height = font->ascent + font->descent;
  if (width <= 0 || height <= 0) return;

  Display *display = DisplayOf(rp);
  // A one-bit pixmap has the pixels 0 and 1 whatever the screen's black and
  // white pixels are.
  Pixmap pixmap = XCreatePixmap(display, rp->Drawable, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), 1);
  XGCValues values{};
  values.font = font->fid;
  // A new pixmap has undefined contents: it is filled with 0 first, and the foreground becomes 1
  // only for the text.
  values.foreground = 0;
  GC bitGC = XCreateGC(display, pixmap, GCFont | GCForeground, &values);
  XFillRectangle(display, pixmap, bitGC, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  XSetForeground(display, bitGC, 1);
  // Puts the leftmost ink in column 1 whatever its bearing: with lbearing -2 the origin is 3 and
  // the ink starts at 1.
  XDrawString(display, pixmap, bitGC, 1 - overall.lbearing, font->ascent, str, len);
  XImage *image = XGetImage(display, pixmap, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 1, XYPixmap);
  XFreeGC(display, bitGC);
  XFreePixmap(display, pixmap);
  if (!image) return;
  std::vector<XPoint> points;
  // Rows become x and columns run upwards. With the pen at (100, 50) and columnHeight 40, column 0
  // of row 3 lands on (103, 89) and column 39 on (103, 50). Each target is listed once, so XOR
  // drawing does not cancel itself.
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      if (XGetPixel(image, column, row))
        points.push_back({static_cast<short>(rp->cp_x + row),
                          static_cast<short>(rp->cp_y + columnHeight - column - 1)});
  XDestroyImage(image);
  if (points.empty()) return;
  SyncGCWithRastPort(rp);
  XDrawPoints(display, rp->Drawable, GCOf(rp), points.data(), static_cast<int>(points.size()),
              CoordModeOrigin);
  RestoreFunction(rp);
}

void FillRectRGB(RastPort *rp, int x, int y, int w, int h, uint32_t colour) {
  if (!CanDraw(rp) || w <= 0 || h <= 0) return;
  unsigned long pixel = 0;
  // The low byte is red. Multiplying by 257 spreads 8 bits over 16, so 0xff becomes 0xffff and
  // 0x80 becomes 0x8080.
  unsigned r = (colour & 0xff) * 257, g = ((colour >> 8) & 0xff) * 257,
           b = ((colour >> 16) & 0xff) * 257;
  if (!ColourPixel(rp->Screen, r, g, b, &pixel)) return;
  XGCValues values{};
  values.foreground = pixel;
  // Pens and draw mode are bypassed. The foreground left behind does no harm, because the next
  // drawing call sets its own through SyncGCWithRastPort.
  values.function = GXcopy;
  XChangeGC(DisplayOf(rp), GCOf(rp), GCForeground | GCFunction, &values);
  XFillRectangle(DisplayOf(rp), rp->Drawable, GCOf(rp), x, y, static_cast<unsigned>(w),
                 static_cast<unsigned>(h));
}

uint32_t ReadRGBPixel(RastPort *rp, int x, int y) {
  if (!CanDraw(rp)) return 0;
  // A pixel off the screen is an error: read on the query connection.
  XSync(DisplayOf(rp), False);
  // Requests on two connections have no order between them; the XSync above makes the port's
  // pending drawing take effect before the other connection reads.
  auto *query = reinterpret_cast<Display *>(LockQueryDisplay());
  if (!query) return 0;
  // The XSync after the read brings in any error it caused while errors are still ignored;
  // reporting must not resume before that.
  IgnoreXErrors();
  XImage *image = XGetImage(query, rp->Drawable, x, y, 1, 1, AllPlanes, ZPixmap);
  XSync(query, False);
  ReportXErrors();
  UnlockQueryDisplay();
  if (!image) return 0;
  unsigned long pixel = XGetPixel(image, 0, 0);
  int depth = image->depth;
  XDestroyImage(image);
  // Swaps red and blue to make a colour word: pixel 0x112233 becomes 0x332211.
  if (depth == 24)
    return static_cast<uint32_t>(((pixel & 0xff) << 16) | (pixel & 0xff00) | ((pixel >> 16) & 0xff));
  if (depth == 16) {
    // Five, six and five bits are scaled to 0..255, rounding down: red 31 gives 255 and red 16
    // gives 131.
    uint32_t r = (pixel >> 11) & 31, g = (pixel >> 5) & 63, b = pixel & 31;
    return (r * 255 / 31) | ((g * 255 / 63) << 8) | ((b * 255 / 31) << 16);
  }
  // At other depths the caller gets the raw pixel, not a colour word.
  return static_cast<uint32_t>(pixel);
}

int32_t ObtainBestPenA(void *, uint32_t r, uint32_t g, uint32_t b, const void *) {
  unsigned long pixel = 0;
  if (!ColourPixel(DefaultScreen, r >> 16, g >> 16, b >> 16, &pixel)) return -1;
  // Bits from PEN_DIRECT upwards are cleared so that PenPixel can recover the pixel. The result is
  // never negative, which keeps -1 free for failure.
  return static_cast<int32_t>((pixel & (PEN_DIRECT - 1)) | PEN_DIRECT);
}

void GetRGB32(void *, uint32_t pen, uint32_t, uint32_t *table) {
  if (!table) return;
  // Cleared first, so a missing screen or a pen above 3 reads as black. The table needs room for
  // three words whatever count says.
  table[0] = table[1] = table[2] = 0;
  HostScreen *screen = DefaultScreen.load();
  if (!screen || !screen->Display || pen > 3) return;
  XColor colour{};
  colour.pixel = screen->Pens[pen];
  XQueryColor(reinterpret_cast<Display *>(screen->Display), screen->Colormap, &colour);
  // X gives 16 bits, which go into the high half: 0xffff becomes 0xffff0000, the form
  // ObtainBestPenA takes.
  table[0] = static_cast<uint32_t>(colour.red) << 16;
  table[1] = static_cast<uint32_t>(colour.green) << 16;
  table[2] = static_cast<uint32_t>(colour.blue) << 16;
}

// --- Regions ------------------------------------------------------------------

Region *NewRegion() { return new (std::nothrow) Region{{0, 0, 0, 0}, nullptr}; }

void ClearRegion(Region *region) {
  if (!region) return;
  RegionRectangle *rect = region->FirstRect;
  while (rect) {
    // The link is read before its node is deleted. The region itself survives and can be filled
    // again.
    RegionRectangle *next = rect->Next;
    delete rect;
    rect = next;
  }
  region->FirstRect = nullptr;
  region->bounds = {0, 0, 0, 0};
}

int OrRectRegion(Region *region, const Rectangle *rect) {
  if (!region || !rect) return 0;
  if (!region->FirstRect) {
    // ApplyLayerClip takes the clip from this node, not from the region's own bounds. If the
    // allocation fails the region stays empty.
    region->FirstRect = new (std::nothrow) RegionRectangle{nullptr, nullptr, *rect};
    if (!region->FirstRect) return 0;
  }
  region->bounds = *rect;
  return 1;
}

// NULL is accepted, as both steps pass over it.
void DisposeRegion(Region *region) {
  ClearRegion(region);
  delete region;
}

void ApplyLayerClip(HostLayer *layer) {
  if (!layer || !layer->Window) return;
  HostWindow *win = layer->Window;
  RastPort *rp = win->RPort;
  if (!CanDraw(rp)) return;
  // The event thread handles its events under Forbid, so the refresh state and the region are
  // copied together here and the X calls are made after Permit.
  Forbid();
  bool refreshing = win->Refreshing != 0;
  int refreshMinX = win->RefreshMinX, refreshMinY = win->RefreshMinY;
  int refreshMaxX = win->RefreshMaxX, refreshMaxY = win->RefreshMaxY;
  const Region *region = layer->ClipRegion;
  bool haveRegion = region && region->FirstRect;
  Rectangle bounds = haveRegion ? region->FirstRect->bounds : Rectangle{0, 0, 0, 0};
  Permit();

  if (!haveRegion && !refreshing) {
    XSetClipMask(DisplayOf(rp), GCOf(rp), None);
    return;
  }
  // Regions are inclusive, the refresh rectangle's max corner exclusive.
  int minX, minY, endX, endY;
  if (haveRegion) {
    minX = bounds.MinX;
    minY = bounds.MinY;
    // Adding 1 makes the inclusive edge exclusive like the refresh one. A region of 10..49 and a
    // refresh of 30 to 80 leave 30 to 50, 20 pixels wide.
    endX = bounds.MaxX + 1;
    endY = bounds.MaxY + 1;
    if (refreshing) {
      minX = std::max(minX, refreshMinX);
      minY = std::max(minY, refreshMinY);
      endX = std::min(endX, refreshMaxX);
      endY = std::min(endY, refreshMaxY);
    }
  } else {
    minX = refreshMinX;
    minY = refreshMinY;
    endX = refreshMaxX;
    endY = refreshMaxY;
  }
  XRectangle clip{static_cast<short>(minX), static_cast<short>(minY), 0, 0};
  // An empty intersection keeps count 0, and an empty clip list stops all output. Removing the
  // clip instead would let drawing go everywhere.
  int count = 0;
  if (endX > minX && endY > minY) {
    clip.width = static_cast<unsigned short>(endX - minX);
    clip.height = static_cast<unsigned short>(endY - minY);
    count = 1;
  }
  XSetClipRectangles(DisplayOf(rp), GCOf(rp), 0, 0, &clip, count, Unsorted);
}

Region *InstallClipRegion(HostLayer *layer, Region *region) {
  if (!layer) return nullptr;
  // Neither region is freed here; both remain the caller's.
  Region *previous = layer->ClipRegion;
  layer->ClipRegion = region;
  if (layer->Window) SyncGCWithRastPort(layer->Window->RPort);
  ApplyLayerClip(layer);
  return previous;
}

// --- Bitmaps --------------------------------------------------------------------

HostBitMap *AllocBitMap(uint32_t width, uint32_t height, uint32_t depth, uint32_t flags,
                        const HostBitMap *) {
  // Rows are padded to whole 32-bit words: a width of 33 takes 8 bytes.
  size_t bytesPerRow = ((static_cast<size_t>(width) + 31) / 32) * 4;
  // Row size and height must fit the header's 16-bit fields.
  if (bytesPerRow > 0xffff || height > 0xffff || depth > 32) return nullptr;
  size_t planeBytes = bytesPerRow * height;
  size_t total = sizeof(HostBitMap) + planeBytes * depth;
  auto *memory = static_cast<uint8_t *>(std::malloc(total));
  if (!memory) return nullptr;
  auto *bm = reinterpret_cast<HostBitMap *>(memory);
  std::memset(bm, 0, sizeof(HostBitMap));
  // Without BMF_CLEAR the plane data holds whatever the memory held before.
  if (flags & BMF_CLEAR) std::memset(memory + sizeof(HostBitMap), 0, planeBytes * depth);
  bm->BytesPerRow = static_cast<uint16_t>(bytesPerRow);
  bm->Rows = static_cast<uint16_t>(height);
  bm->Depth = static_cast<uint8_t>(depth);
  uint8_t *planes = memory + sizeof(HostBitMap);
  // At width 32 and height 10 a plane is 40 bytes: depth 4 puts planes at 0, 40, 80 and 120, while
  // depth 24 is one run of 960 bytes with the other pointers left NULL.
  if (depth > 8)
    bm->Planes[0] = planes;
  else
    for (uint32_t i = 0; i < depth; ++i) bm->Planes[i] = planes + i * planeBytes;
  return bm;
}

// Header and planes are one block, so a single free releases both.
void FreeBitMap(HostBitMap *bm) { std::free(bm); }

uint32_t GetBitMapAttr(const HostBitMap *bm, uint32_t attr) {
  if (!bm) return 0;
  switch (attr) {
    case BMA_HEIGHT: return bm->Rows;
    case BMA_DEPTH: return bm->Depth;
    // This is the padded width: a bitmap asked for with 33 answers 64.
    case BMA_WIDTH: return static_cast<uint32_t>(bm->BytesPerRow) * 8;
    case BMA_FLAGS: return bm->Flags;
    default: return 0;
  }
}
