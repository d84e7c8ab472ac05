// IFF ILBM pictures: the reader that turns the bytes of a file into a
// planar bitmap and its palette, and the conversion of bit planes into one
// byte per pixel. Pure functions over byte ranges; the BitMap widget and
// the ILBM image format both stand on them.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostBitMap;

enum IlbmStatus : uint32_t {
    IlbmOk = 0,
    IlbmNotIlbm = 1,           // no "FORM" ... "ILBM" header
    IlbmNoMemory = 2,
    IlbmBadStructure = 3,      // a chunk or the body shorter than it claims
    IlbmTooManyPlanes = 4,     // 0 or more than 8 planes
    IlbmNoBody = 5,            // no "BODY", or a "BODY" before the "BMHD"
    IlbmBadCompression = 6,    // neither 0 (none) nor 1 (ByteRun1)
    IlbmTooLarge = 7,          // empty, or more than IlbmMaxPixels pixels
};

// A picture widget never needs more; larger headers are refused before
// anything is allocated.
inline constexpr uint32_t IlbmMaxPixels = 1u << 24;

// BMHD masking values.
inline constexpr uint8_t IlbmMaskNone = 0;
inline constexpr uint8_t IlbmMaskPlane = 1;   // one extra plane row after each row's planes

struct IlbmPicture {
    HostBitMap* planes;        // width x height x depth, owned by the caller after IlbmOk
    uint16_t width;
    uint16_t height;
    uint8_t depth;             // 1..8
    uint8_t masking;
    uint8_t compression;
    uint8_t hasPalette;        // a "CMAP" was present
    uint8_t palette[768];      // red, green, blue; 3 x 2^depth bytes of the CMAP, the rest 0
};

// Reads the picture from size bytes. Every chunk is bounded by the end of
// the data; a mask plane is read and dropped. On success the caller frees
// picture->planes with FreeBitMap; on failure nothing is left allocated.
IlbmStatus ReadIlbm(const uint8_t* data, size_t size, IlbmPicture* picture);

// Reads a whole file (at most IlbmMaxFileBytes) and then the picture.
inline constexpr size_t IlbmMaxFileBytes = 64u << 20;
IlbmStatus ReadIlbmFile(const char* path, IlbmPicture* picture);

// ByteRun1 into one row of rowBytes: control n 0..127 copies n + 1 bytes,
// 128 is skipped, 129..255 repeats the next byte 257 - n times; output past
// the row is dropped. Advances *source; false when the input ends before
// the row is full.
bool DecodeByteRun1Row(const uint8_t** source, const uint8_t* end, uint8_t* row, size_t rowBytes);

// Converts depth (1..8) bit planes, stored one after another (rows x
// bytesPerRow bytes each, most significant bit leftmost), into one byte per
// pixel; output rows are width rounded up to a multiple of 4 apart and get
// their first width pixels. Other depths convert nothing.
void PlanarToChunky(const uint8_t* planes, uint8_t* out, uint32_t width, uint32_t rows, uint32_t depth,
                    uint32_t bytesPerRow, uint32_t reserved);
