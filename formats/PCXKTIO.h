// PCX files: run-length coded pictures of 1 bit, 8 bits (through a palette)
// and three 8-bit planes, read only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/BufferedRead.h"
#include "formats/KTIOFormat.h"

constexpr size_t kPcxHeaderSize = 128;
constexpr size_t kPcxPaletteSize = 769;   // the marker 12 and 256 R,G,B triples
constexpr uint8_t kPcxPaletteMarker = 12;

struct PcxInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitsPerPixel = 0;   // per plane: 1 or 8
    uint8_t planes = 0;         // 1, or 3 for R,G,B
    uint32_t bytesPerLine = 0;  // decoded bytes of one plane line
};

// KTIO_OK with `info` filled; KTIO_NOT_RECOGNISED when the bytes are not a
// PCX layout we read; KTIO_READ_ERROR when the fields contradict each other
// (corners the wrong way round, plane lines shorter than the picture).
KTIOStatus ParsePcxHeader(const uint8_t* bytes, size_t size, PcxInfo& info);

// Decodes exactly `length` bytes of one plane line. KTIO_READ_ERROR when the
// input ends first or a run would go past the line's end.
KTIOStatus PcxDecodeRLELine(uint8_t* line, size_t length, BufferedRead& input);

KTIOStatus PcxRecognise(FormatRequest* request);
KTIOStatus PcxLoad(FormatRequest* request);
// PCX files are not written: always KTIO_UNSUPPORTED.
KTIOStatus PcxSave(FormatRequest* request);
extern const KTIOFormat PCXKTIO;
