// TGA files: 24-bit pictures that end in the version 2 footer, stored raw or
// run-length encoded, read and written.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "formats/BufferedRead.h"
#include "formats/KTIOFormat.h"

constexpr size_t kTargaHeaderSize = 18;
constexpr size_t kTargaFooterSize = 26;
constexpr uint8_t kTargaTypeRaw = 2;
constexpr uint8_t kTargaTypeRLE = 10;
constexpr uint8_t kTargaTopDown = 0x20;
constexpr size_t kTargaMaxPacket = 128;

// The fields of the 18-byte file header, read one by one (little-endian).
struct TargaHeader {
    uint8_t idLength = 0;
    uint8_t colourMapType = 0;
    uint8_t imageType = 0;
    uint16_t mapFirst = 0;
    uint16_t mapLength = 0;
    uint8_t mapEntryBits = 0;
    int16_t width = 0;
    int16_t height = 0;
    uint8_t depth = 0;
    uint8_t descriptor = 0;

    bool topDown() const { return (descriptor & kTargaTopDown) != 0; }
    bool runLength() const { return imageType == kTargaTypeRLE; }
    // Offset of the first pixel: after the header, the ID and any colour map.
    size_t pixelOffset() const;
};

// Answers false when fewer than 18 bytes are given.
bool ParseTargaHeader(const uint8_t* bytes, size_t size, TargaHeader& header);
// True when the 26 bytes at `footer` are a version 2 footer.
bool TargaIsFooter(const uint8_t* footer);
// Writes the 18-byte header our writer uses into `out`.
void TargaWriteHeader(uint8_t* out, int width, int height, bool runLength);
// Writes the 26-byte footer (no extension area, no developer directory).
void TargaWriteFooter(uint8_t* out);

// Run-length decoding state of one load. A packet may run on past the end of
// the row that asked for it; what is left over is carried to the next row.
class TargaRLEDecoder {
public:
    explicit TargaRLEDecoder(unsigned bytesPerPixel) : bytesPerPixel_(bytesPerPixel) {}
    // Fills `count` bytes (whole pixels) at `buffer`; answers the number of
    // bytes delivered, which is short only when the input ended.
    size_t decode(uint8_t* buffer, size_t count, BufferedRead& input);
    size_t carriedPixels() const { return carryPixels_; }

private:
    unsigned bytesPerPixel_;
    size_t carryPixels_ = 0;
    size_t carryStart_ = 0;
    uint8_t carry_[kTargaMaxPacket * 4] = {};
};

// Plain row reader, the counterpart of the decoder for raw files.
size_t TargaReadPlain(uint8_t* buffer, size_t count, BufferedRead& input);

// Encodes one row of `rowBytes` bytes of `bytesPerPixel`-byte pixels as
// packets; answers the bytes written, or 0 when `capacity` is too small
// (twice the row is always enough).
size_t TargaEncodeRLERow(uint8_t* output, size_t capacity, const uint8_t* row,
                         size_t rowBytes, unsigned bytesPerPixel);

// The format: recognises files by their footer, loads 24-bit pictures and
// saves type-1 records of depth 24 (run-length coded when TargaRLESwitch is on).
KTIOStatus TargaRecognise(FormatRequest* request);
KTIOStatus TargaLoad(FormatRequest* request);
KTIOStatus TargaSave(FormatRequest* request);
extern const KTIOFormat TARGAKTIO;

// The process-wide run-length switch of the writer (off at start); the
// options panel writes it.
extern std::atomic<int32_t> TargaRLESwitch;
