// X font names taken apart: the text tool lists the server's scalable fonts
// by family and style, and the text-brush renderer builds the name of the
// font to load from the fields kept here.
#pragma once

#include <cstdint>

// Character fields are NUL-terminated and cut to their capacity.
struct FontRecord {
  char FullName[256];   // the name as the server gave it
  char Foundry[128];
  char Family[128];
  char Weight[32];
  char Slant;           // 'r', 'i', 'o' or another letter; 0 when empty
  char SetWidth[67];
  uint32_t PixelSize;   // 0 with the point size for a scalable font
  uint32_t PointSize;
  char Label[256];      // the style as shown: "bold italic ", "medium semicondensed"
  uint32_t Used;        // set once the record has become a list item
};

// Fills record from an X logical font description
// (-foundry-family-weight-slant-setwidth-addstyle-pixels-points-...). Each
// field is taken where it stands, empty ones included, so an empty foundry
// or add-style shifts nothing; a size that is not a number counts 0.
// Answers 1 for a full description, 0 for any other name (an alias such as
// "fixed"), which leaves only FullName set.
int ParseXFontName(const char *name, FontRecord *record);

#include <cstddef>

// The ISO 8859-1 fonts of the default display ("-*-*-*-*-*-*-*-*-*-*-*-*-
// iso8859-1", at most 0xffff names), each split into a record, in the
// server's order. Read through a connection of its own on the first call
// that finds a display and kept for the rest of the run, so that every list
// built from it may point at the records. NULL with *count 0 when there is
// no display, no matching font or no memory.
FontRecord *ServerFontRecords(size_t *count);
