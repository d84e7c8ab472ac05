// Binary PPM files ("P6", maxval 255, no comments), read and written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/KTIOFormat.h"

// The header text is at most this long, its four separators included.
constexpr size_t kPpmHeaderLimit = 256;

struct PpmHeader {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The header as the load reads it: "P6", width, height and "255", each
// followed by exactly one space or newline. KTIO_OK; KTIO_BAD_HEADER for any
// other text (a comment, another magic, another maxval, a zero side).
KTIOStatus ParsePpmHeader(const char* text, size_t length, PpmHeader& header);

// The recognise's looser reading of the first bytes of a file: "P6" and two
// numbers with any white space between. False when they are not there.
bool ScanPpmHeader(const uint8_t* bytes, size_t size, PpmHeader& header);

// Rows move in `chunks` blocks of `rowsPerChunk` rows, then `remainder` rows.
struct PpmChunks {
    uint32_t chunks = 0;
    uint32_t rowsPerChunk = 0;
    uint32_t remainder = 0;
};
PpmChunks PpmChunkPlan(uint32_t height);

KTIOStatus PpmRecognise(FormatRequest* request);
KTIOStatus PpmLoad(FormatRequest* request);
KTIOStatus PpmSave(FormatRequest* request);
extern const KTIOFormat PPMKTIO;
