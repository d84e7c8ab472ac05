// Text drawn by the X server into a one-bit pixmap and read back: the
// pixels the text brush is made from.
#pragma once

#include <cstdint>

#include "host/fonts.h"

// The largest pixel size a font is asked for (the text size times its
// oversampling); larger asks are refused before the server is asked.
inline constexpr long kMaxGlyphPixelSize = 4096;

struct GlyphBitmap {
  int32_t width = 0, height = 0;
  uint8_t *pixels = nullptr;   // width x height, each 0 or 255; free with FreeGlyphBitmap
};

// The X name of font at pixelSize: the record's foundry, family, weight,
// slant and set width with every other field a wildcard. Cut to capacity.
void BuildTextFontName(const FontRecord *font, long pixelSize, char *name, unsigned long capacity);

// Draws length bytes of text in the font named fontName (any X name) into a
// pixmap as wide as the larger of its logical width and its ink, and as
// high as the font's ascent plus descent, with the ink starting at x = 1.
// 1 with *out filled; 0 when there is no display, the font cannot be
// loaded, the size is 0 or past the bound, or the server refuses a step.
int RenderGlyphBitmap(const char *fontName, const char *text, int length, GlyphBitmap *out);
void FreeGlyphBitmap(GlyphBitmap *bitmap);

// Whether the server knows a font of that name.
int ServerHasFont(const char *fontName);
