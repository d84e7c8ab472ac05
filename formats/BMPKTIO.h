// BMP files: Windows and OS/2 bitmaps of 1, 4, 8 and 24 bits read (8-bit
// and 4-bit also run-length encoded, rows stored either way up), 24-bit
// bitmaps written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/BufferedRead.h"
#include "formats/KTIOFormat.h"

constexpr size_t kBmpFileHeaderSize = 14;
constexpr size_t kBmpInfoHeaderSize = 40;
constexpr uint32_t kBmpCoreHeaderSize = 12;
constexpr uint32_t kBmpNoCompression = 0;
constexpr uint32_t kBmpRLE8 = 1;
constexpr uint32_t kBmpRLE4 = 2;

// What the headers say, read field by field (little-endian).
struct BmpInfo {
    bool core = false;            // 12-byte OS/2 header: 16-bit sizes, 3-byte palette entries
    uint32_t pixelOffset = 0;     // start of the rows
    uint32_t headerSize = 0;      // size of the info header
    uint32_t paletteOffset = 0;   // 14 + header size
    uint32_t width = 0;
    uint32_t height = 0;
    bool topDown = false;         // a negative height: the first row is the top one
    uint16_t bits = 0;
    uint32_t compression = 0;

    // Bytes of one stored row, padded to a multiple of 4.
    size_t paddedRowBytes() const { return ((size_t(bits) * width + 31) / 32) * 4; }
    size_t paletteEntrySize() const { return core ? 3 : 4; }
    unsigned paletteEntries() const { return bits == 1 ? 2 : bits <= 8 ? 256 : 0; }
};

// KTIO_OK with `info` filled; KTIO_NOT_RECOGNISED when the bytes are not a
// bitmap of a depth we read; KTIO_READ_ERROR when its fields contradict each
// other (offsets inside the headers, empty or oversized picture).
KTIOStatus ParseBmpHeader(const uint8_t* bytes, size_t size, BmpInfo& info);

// Fills `palette` (256 entries, 0x00BBGGRR) from the `size` bytes of palette
// the file holds; entries it does not hold become 0.
void BmpReadPalette(const BmpInfo& info, const uint8_t* bytes, size_t size, uint32_t* palette);

// How a run-length line ended.
enum class BmpRLEEnd {
    Line,         // end of line: row - 1, column 0
    Delta,        // a jump: the column and row moved
    Bitmap,       // end of the bitmap
    Input,        // the input ended first
};

// Decode from `column` on into `row` (`width` palette indices, nothing is
// written past it) until the end of a line, a delta or the end of the bitmap;
// `rowIndex` and `column` follow the codes (rows count down, the file being
// stored bottom row first).
BmpRLEEnd BmpDecodeRLE8Line(uint8_t* row, uint32_t width, int64_t& rowIndex, uint64_t& column,
                            BufferedRead& input);
BmpRLEEnd BmpDecodeRLE4Line(uint8_t* row, uint32_t width, int64_t& rowIndex, uint64_t& column,
                            BufferedRead& input);

// Writes the 14-byte file header and 40-byte info header of a 24-bit bitmap.
void BmpWriteHeaders(uint8_t* out, uint32_t width, uint32_t height);

KTIOStatus BmpRecognise(FormatRequest* request);
KTIOStatus BmpLoad(FormatRequest* request);
KTIOStatus BmpSave(FormatRequest* request);
extern const KTIOFormat BMPKTIO;
