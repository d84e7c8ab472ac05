// IFF DEEP files: 24-bit pictures as uncompressed R,G,B rows, read and written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/KTIOFormat.h"

constexpr size_t kDeepHeaderSize = 76;  // everything the writer puts before the rows

struct DeepGlobals {
    uint32_t width = 0;
    uint32_t height = 0;
};

// From the first bytes: "FORM", "DEEP", a "DGBL" chunk first and no
// compression. KTIO_OK, KTIO_NOT_RECOGNISED, or KTIO_READ_ERROR for an
// empty picture.
KTIOStatus ParseDeepHeader(const uint8_t* bytes, size_t size, DeepGlobals& globals);

// Checks the pixel elements of a "DPEL" chunk (`count` pairs of 16-bit type
// and depth at `pairs`): KTIO_FAILED for a type other than red, green or
// blue; KTIO_READ_ERROR when one of the three is missing; KTIO_UNSUPPORTED
// for other than exactly three 8-bit elements.
KTIOStatus CheckDeepElements(const uint8_t* pairs, uint32_t count);

// Writes the 76 bytes in front of the rows of a width x height picture.
void DeepWriteHeader(uint8_t* out, uint32_t width, uint32_t height);

KTIOStatus DeepRecognise(FormatRequest* request);
KTIOStatus DeepLoad(FormatRequest* request);
KTIOStatus DeepSave(FormatRequest* request);
extern const KTIOFormat IFFDEEPKTIO;
