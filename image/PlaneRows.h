// One 8-bit image plane in a single zero-filled block: a table of row
// pointers, then the rows, each padded to a multiple of 4 bytes so pixel
// loops may read and write whole 4-byte words, then 32 spare bytes. The plane
// is handled through the address of its row table and freed in one step.
#pragma once

#include <cstddef>
#include <cstdint>

using PlaneRows = uint8_t**;

// Largest document side and pixel count; larger requests fail as if memory
// had run out, before any size is computed in a narrower type.
inline constexpr int64_t MaxImageSide = 32767;
inline constexpr int64_t MaxImagePixels = int64_t(1) << 28;

// True when width x height is a size an image may have.
bool ImageSizeAllowed(int64_t width, int64_t height);

// Bytes per row: width (width x 3 for depth 24) raised to a multiple of 4.
// 0 when width is outside 1..MaxImageSide.
size_t PlaneStride(int64_t width, int depth);

// A zero-filled plane of rows x stride bytes, or NULL when the size is out of
// range (width 1..MaxImageSide, rows 1..MaxImageSide + 2) or memory runs out.
PlaneRows AllocPlaneRows(int64_t width, int64_t rows, int depth);

// Releases a plane from AllocPlaneRows; NULL is ignored.
void FreePlaneRows(PlaneRows plane);

// The zero-filled block under a plane, 16-byte aligned, for planes whose
// rows are laid out elsewhere (the image records of the format library):
// a block from here holding a row table at its start may be handed to an
// image as a plane and freed with FreePlaneRows. NULL when memory runs out.
uint8_t* AllocPlaneBlock(size_t bytes);
// Releases a block from AllocPlaneBlock; NULL is ignored.
void FreePlaneBlock(void* block);
