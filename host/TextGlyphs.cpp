/*
 * Turns a run of text into a byte-per-pixel map by having the X server draw it into a one-bit
 * pixmap and reading that back as an image. A caller builds a font name from a record, may ask
 * whether the server has it, then renders and later frees the bitmap. The query and the renderer
 * share one display connection, opened on first need, and hold its mutex until they return;
 * building names and freeing bitmaps use neither.
 */
#include "host/TextGlyphs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include "host/XErrors.h"

#undef Bool
#undef Status
#undef None

namespace {

// Glyphs are drawn on a connection of their own, so that a refused
// pixmap or image cannot disturb the connection windows are drawn on.
std::mutex glyphDisplayLock;
Display *glyphDisplay = nullptr;
bool glyphDisplayTried = false;

// The caller must hold glyphDisplayLock, since the flag and the pointer are plain variables. A
// failed open is remembered by the flag, so later calls answer null at once instead of trying
// again.
Display *GlyphDisplay() {
  if (!glyphDisplayTried) {
    glyphDisplayTried = true;
    glyphDisplay = XOpenDisplay(nullptr);
  }
  return glyphDisplay;
}

const char *Field(const char *text) { return text && text[0] ? text : "*"; }

}  // namespace

void BuildTextFontName(const FontRecord *font, long pixelSize, char *name, unsigned long capacity) {
  if (!name || capacity == 0) return;
  if (!font) {
    name[0] = '\0';
    return;
  }
  // For "adobe", "helvetica", "bold", 'r', "normal" and size 24 this gives
  // "-adobe-helvetica-bold-r-normal--24-*-*-*-*-*-*-*". The sixth field is sent empty, which keeps
  // the size in seventh place.
  std::snprintf(name, capacity, "-%s-%s-%s-%c-%s--%ld-*-*-*-*-*-*-*", Field(font->Foundry), Field(font->Family),
                Field(font->Weight), font->Slant ? font->Slant : '*', Field(font->SetWidth), pixelSize);
}

int ServerHasFont(const char *fontName) {
  if (!fontName || !fontName[0]) return 0;
  std::lock_guard lock(glyphDisplayLock);
  Display *display = GlyphDisplay();
  if (!display) return 0;
  int count = 0;
  char **names = XListFonts(display, fontName, 1, &count);
  if (names) XFreeFontNames(names);
  return count > 0;
}

// Once the arguments pass, *out is reset before anything can fail, so a 0 from there on leaves
// null pixels. A buffer that *out already held is not freed here.
int RenderGlyphBitmap(const char *fontName, const char *text, int length, GlyphBitmap *out) {
  if (!fontName || !text || length <= 0 || !out) return 0;
  *out = GlyphBitmap{};
  std::lock_guard lock(glyphDisplayLock);
  Display *display = GlyphDisplay();
  if (!display) return 0;
  XFontStruct *font = XLoadQueryFont(display, fontName);
  if (!font) return 0;
  int direction = 0, ascent = 0, descent = 0;
  XCharStruct extents{};
  XTextExtents(font, text, length, &direction, &ascent, &descent, &extents);
  long width = extents.width;
  // Slanted text can have more ink than advance: with lbearing -2, rbearing 11 and width 10 the
  // ink is 13, so 13 is used.
  if (long ink = long(extents.rbearing) - extents.lbearing; ink > width) width = ink;
  const long height = long(font->ascent) + font->descent;
  int done = 0;
  if (width > 0 && height > 0 && width <= 4 * kMaxGlyphPixelSize && height <= 4 * kMaxGlyphPixelSize) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    // XCreatePixmap returns an id even if the server refuses the request, so the trap is ended,
    // which waits for the server, before anything draws on that id.
    BeginXErrorTrap(X_CreatePixmap);
    Pixmap pixmap = XCreatePixmap(display, root, unsigned(width), unsigned(height), 1);
    const bool made = EndXErrorTrap(display) == 0;
    if (made) {
      XGCValues values{};
      values.font = font->fid;
      // A new pixmap has undefined contents, so it is filled with 0 before the text is drawn with
      // 1.
      values.foreground = 0;
      GC gc = XCreateGC(display, pixmap, GCFont | GCForeground, &values);
      XFillRectangle(display, pixmap, gc, 0, 0, unsigned(width), unsigned(height));
      XSetForeground(display, gc, 1);
      XDrawString(display, pixmap, gc, 1 - extents.lbearing, font->ascent, text, length);
      BeginXErrorTrap(X_GetImage);
      XImage *image = XGetImage(display, pixmap, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
      const bool read = EndXErrorTrap(display) == 0 && image;
      if (read) {
        auto *pixels = static_cast<uint8_t *>(std::calloc(size_t(width) * size_t(height), 1));
        if (pixels) {
          for (long y = 0; y < height; ++y)
            for (long x = 0; x < width; ++x)
              if (XGetPixel(image, int(x), int(y))) pixels[size_t(y) * size_t(width) + size_t(x)] = 255;
          out->width = int32_t(width);
          out->height = int32_t(height);
          out->pixels = pixels;
          done = 1;
        }
      }
      // Tests image and not read, so an image that arrived along with a trapped error is released
      // too.
      if (image) XDestroyImage(image);
      XFreeGC(display, gc);
      XFreePixmap(display, pixmap);
    }
  }
  XFreeFont(display, font);
  XFlush(display);
  return done;
}

void FreeGlyphBitmap(GlyphBitmap *bitmap) {
  if (!bitmap) return;
  std::free(bitmap->pixels);
  *bitmap = GlyphBitmap{};
}
