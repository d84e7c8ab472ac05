// IFF ILBM bit-plane pictures: 1 to 8 planes through a palette, 24 (or 32,
// of which 24 are used) as true colour; raw or ByteRun1 coded, with or
// without a mask plane. HAM and EHB pictures are refused. Read only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/ByteReader.h"
#include "formats/KTIOFormat.h"

struct IlbmBitMapHeader {
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t planes = 0;
    uint8_t masking = 0;      // 1: a mask row follows the planes of each row
    uint8_t compression = 0;  // 0 none, 1 ByteRun1
};

constexpr size_t kIlbmBitMapHeaderSize = 20;
constexpr uint8_t kIlbmMaskPlane = 1;
constexpr uint8_t kIlbmByteRun1 = 1;

// Fields of the 20 bytes of a "BMHD" chunk.
IlbmBitMapHeader ParseIlbmBitMapHeader(const uint8_t* bytes);

// Whether the reader keeps pictures of this many planes: 1 to 32 (a record's
// planes). Only 1 to 8, 24 and 32 convert to a document's three planes.
bool IlbmPlaneCountReadable(unsigned planes);

// Display modes of the "CAMG" chunk whose pixels are not palette indices.
constexpr uint32_t kIlbmModeHam = 0x800;
constexpr uint32_t kIlbmModeHalfBrite = 0x80;
// False for a CAMG mode the reader cannot show (HAM, EHB): such files load
// as KTIO_UNSUPPORTED.
bool IlbmDisplayModeReadable(uint32_t camg);

// Bytes of one plane row: whole 16-bit words.
inline size_t IlbmPlaneRowBytes(uint32_t width) { return ((size_t(width) + 15) >> 4) * 2; }

// Unpacks ByteRun1 from in[position] on until `outSize` bytes are written or
// the input ends; a run that goes past `outSize` is cut there. Advances
// `position` over what it used and answers the bytes written.
size_t IlbmUnpackByteRun1(const uint8_t* in, size_t inSize, size_t& position, uint8_t* out, size_t outSize);

// Reads the palette of a whole ILBM file: as many entries (0x00BBGGRR) as its
// plane count can index, at most 256, entries the CMAP lacks 0. Answers the
// number of entries, or -1 when the file is not an ILBM with a BMHD.
int IlbmReadPalette(ByteReader& reader, uint32_t* palette);

KTIOStatus IlbmRecognise(FormatRequest* request);
KTIOStatus IlbmLoad(FormatRequest* request);
// Writing bit-plane files is not offered: always KTIO_UNSUPPORTED.
KTIOStatus IlbmSave(FormatRequest* request);
extern const KTIOFormat ILBMKTIO;
