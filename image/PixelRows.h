// Row kernels behind the pixel routines: byte arithmetic over whole rows,
// free of images and locks so the brushes, the views and the tests can use
// them directly.
#pragma once

#include <cstdint>

// Saturating stamp operations, n bytes each: min(d + s, 255), max(d - s, 0),
// d x s / 255.
void AddRow(uint8_t* dst, const uint8_t* src, int32_t n);
void SubtractRow(uint8_t* dst, const uint8_t* src, int32_t n);
void MultiplyRow(uint8_t* dst, const uint8_t* src, int32_t n);

// dst moves towards src by f = ((strength x 257 in 16 bits) x mask) >> 8,
// strength 0..255.
void BlendRowMasked(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t strength,
                    int32_t n);

// dst moves towards src by f = ((strength x mask) >> 8) x 257, strength
// 0..255: the smear brush's blend, sixteen bytes at a time where the
// processor can.
void BlendRowStrengthMasked(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t strength,
                            int32_t n);
// The same over several planes at once (dst[p] towards src[p]), the
// factors made once for all of them.
void BlendRowsStrengthMasked(uint8_t* const dst[], const uint8_t* const src[], int planes, const uint8_t* mask,
                             uint32_t strength, int32_t n);

// dst moves towards src by opacity x 257 (opacity 0..255).
void BlendRowOpacity(uint8_t* dst, const uint8_t* src, uint32_t opacity, int32_t n);

// Display pixels of 16 (one native word, 5-6-5), 24 (bytes B, G, R) or 32
// bits (B, G, R and a fourth byte left as it is). Other widths write nothing.
void PackScreenRowBits(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                       int32_t n, int bits);

// For i = from..to the source pixel is (i x step) >> 10; output pixel i - from.
void ScaleRowToScreenBits(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                          int32_t from, int32_t to, uint32_t step, int bits);

// A zoomed row through a column table, the same pixels as
// ScaleRowToScreenBits: ScaleColumnTable fills columns[i - from] with the
// source column of output pixel i (to - from + 1 entries, rising), and
// ScaleRowByColumnsBits writes output pixel i from source column
// columns[i]. `words` is scratch of at least columns[n - 1] - columns[0] + 1
// entries; rows of one band share one table.
void ScaleColumnTable(int32_t from, int32_t to, uint32_t step, int32_t* columns);
void ScaleRowByColumnsBits(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                           const int32_t* columns, int32_t n, uint32_t* words, int bits);

// The view's band buffer, whose fourth byte the server ignores: whole
// 32-bit pixels (blue, green, red, zero) stored without reading what was
// there. PackScreenWords packs n pixels of three plane rows;
// ScaleRowByColumnsWords is ScaleRowByColumnsBits for these pixels (the
// same column table and scratch).
//
// Zoomed well out (ColumnsZoomedOut: the columns spread over more than
// twice as many source pixels as there are output pixels) the scratch is
// not used, and `shuffles` (may be NULL) from ColumnShuffles lets four
// pixels at a time be picked from one 16-byte load per plane where the
// processor can; `next` (may be NULL) names the red, green and blue rows
// that will be converted next, which are then fetched into the cache
// meanwhile (only fetched: their columns must be those of this row).
void PackScreenWords(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out, int32_t n);
void ScaleRowByColumnsWords(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                            const int32_t* columns, int32_t n, uint32_t* words,
                            const uint8_t* shuffles = nullptr, const uint8_t* const* next = nullptr);
bool ColumnsZoomedOut(const int32_t* columns, int32_t n);

// One byte shuffle of ColumnShuffleBytes per output pixel i of a column
// table: it picks the source columns of pixels i..i+3 from the 16 bytes at
// columns[i], for rows of rowWidth bytes. Where those columns spread wider,
// or the 16 bytes would reach past the row, or fewer than four pixels are
// left, its first byte is 0x80 and those pixels are read one by one.
inline constexpr int32_t ColumnShuffleBytes = 16;
void ColumnShuffles(const int32_t* columns, int32_t n, int32_t rowWidth, uint8_t* shuffles);

// The same for a grey row, each pixel written as three equal bytes.
void ScaleGreyRowTo24(uint8_t* out, const uint8_t* grey, int32_t from, int32_t to, uint32_t step);
