// Text as brushes: a glyph of an X server font rendered into an 8-bit
// coverage image, and the program-wide cache of fonts and their glyphs
// that text steps lay out with.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>

#include "host/fonts.h"

struct ImageInstance;

// Text sizes and oversampling are kept to these, so that a huge size is
// answered with the bound instead of an unbounded pixmap.
inline constexpr int32_t kMinTextSize = 1;
inline constexpr int32_t kMaxTextSize = 1024;
inline constexpr int32_t kMaxTextOversampling = 4;

struct TextGlyph {
    ImageInstance* image;   // kind 1, 8-bit coverage; NULL for a character with no glyph
    uint8_t character;
    int32_t advance;        // the image's width
    int32_t height;
};

// One font as text is laid out in it. Two records are the same font when
// size, oversampling, style, font record and name all match.
struct TextFontRecord {
    char name[32];
    int32_t size;
    int32_t style;
    int32_t oversampling;
    const FontRecord* font;
    // Cache state (not part of the key).
    std::mutex glyphLock;
    std::list<TextGlyph> glyphs;
    char loadName[300];     // the X name glyphs are loaded by, once resolved
    bool resolved;
};

// Renders length bytes of text: a new image of (rendered width / oversampling)
// x (font height / oversampling), every pixel 0 or 255 at oversampling 1 and
// box-averaged below that otherwise. NULL for a NULL record, one without a
// font record, a font the server does not know, a size past the bounds, or
// text with no width.
ImageInstance* RenderTextBrush(const TextFontRecord* font, const char* text, int length);
// The same from a font's X name, drawn oversampling times larger than the
// image it gives.
ImageInstance* RenderTextBrushNamed(const char* xName, int32_t oversampling, const char* text, int length);

// The X name the record's glyphs come from: its font record's name at size x
// oversampling. Without a record, the scalable server font whose family is
// the record's name; when there is none, or it cannot be loaded, the
// server's default font (said once on stderr).
const char* ResolveTextFont(TextFontRecord* font);

// The cached record of that key, or a new one made from it; NULL without
// memory. The key's size and oversampling are clamped to the bounds first.
TextFontRecord* GetTextFont(const char* name, int32_t size, int32_t style, int32_t oversampling,
                            const FontRecord* font);
// The glyph of ch (none for CR and LF, or when rendering fails): cached, or
// rendered and appended.
const TextGlyph* GetGlyph(TextFontRecord* font, uint8_t ch);
// The advances of the first n characters of text, CR and LF skipped.
int64_t MeasureText(TextFontRecord* font, const char* text, int32_t n);

// Tests render glyphs of their own: while set, GetGlyph asks this instead of
// the X server (NULL: the server again). Fonts cached before keep their
// glyphs, so a test uses names of its own.
using GlyphRenderer = ImageInstance* (*)(const TextFontRecord* font, uint8_t ch);
void SetGlyphRenderer(GlyphRenderer renderer);
