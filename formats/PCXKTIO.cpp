/*
 * Loads PCX pictures in three layouts: one plane of 1 bit, one plane of 8 bits, or three planes of
 * 8 bits. Recognition and loading share one header parser: the first runs it on the request's
 * header bytes to describe the record, the second on the file itself. Loading then settles the
 * palette, unpacks one row at a time plane by plane, and passes each row to PutRows.
 */
#include "formats/PCXKTIO.h"

#include <cstring>
#include <memory>
#include <new>

#include "formats/ByteReader.h"

namespace {

uint16_t little16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The progress requester is asked every this many rows.
constexpr uint32_t kProgressRows = 16;

}  // namespace

KTIOStatus ParsePcxHeader(const uint8_t* bytes, size_t size, PcxInfo& info) {
    if (size < kPcxHeaderSize || bytes[0] != 10 || bytes[2] != 1) return KTIO_NOT_RECOGNISED;
    info = PcxInfo{};
    info.bitsPerPixel = bytes[3];
    info.planes = bytes[65];
    const bool known = (info.bitsPerPixel == 1 && info.planes == 1) || (info.bitsPerPixel == 8 && info.planes == 1) ||
                       (info.bitsPerPixel == 8 && info.planes == 3);
    if (!known) return KTIO_NOT_RECOGNISED;
    // Both corners belong to the picture: xmin 0 and xmax 639 make a width of 640.
    const int64_t xmin = little16(bytes + 4), ymin = little16(bytes + 6);
    const int64_t xmax = little16(bytes + 8), ymax = little16(bytes + 10);
    if (xmax < xmin || ymax < ymin) return KTIO_READ_ERROR;
    KTIOStatus fits = CheckImageSize(xmax - xmin + 1, ymax - ymin + 1);
    if (fits != KTIO_OK) return fits;
    info.width = uint32_t(xmax - xmin + 1);
    info.height = uint32_t(ymax - ymin + 1);
    info.bytesPerLine = little16(bytes + 66);
    // A 1-bit row of 10 pixels needs (10 + 7) / 8 = 2 bytes. Longer lines are padding and pass;
    // shorter ones are refused, because PcxLoad reads a full width of pixels from each line.
    const uint32_t needed = info.bitsPerPixel == 1 ? (info.width + 7) / 8 : info.width;
    if (info.bytesPerLine < needed) return KTIO_READ_ERROR;
    return KTIO_OK;
}

// A byte below 0xC0 stands for itself; from 0xC0 up, its low six bits count repeats of the byte
// that follows. C5 20 gives five bytes of 0x20, and a single FF has to be written C1 FF. A run
// reaching past the end of the line is a read error, which keeps memset inside the buffer. A count
// of zero uses up two bytes and adds nothing.
KTIOStatus PcxDecodeRLELine(uint8_t* line, size_t length, BufferedRead& input) {
    size_t filled = 0;
    while (filled < length) {
        int code = input.byte();
        if (code < 0) return KTIO_READ_ERROR;
        if (code < 0xC0) {
            line[filled++] = uint8_t(code);
            continue;
        }
        size_t count = size_t(code & 0x3F);
        int value = input.byte();
        if (value < 0 || count > length - filled) return KTIO_READ_ERROR;
        std::memset(line + filled, value, count);
        filled += count;
    }
    return KTIO_OK;
}

KTIOStatus PcxRecognise(FormatRequest* request) {
    if (!request->requestHeader) return KTIO_NOT_RECOGNISED;
    PcxInfo info;
    KTIOStatus status = ParsePcxHeader(request->requestHeader, request->requestHeaderSize, info);
    if (status != KTIO_OK) return status;
    ImageRecord* record = request->requestRecord;
    record->recordWidth = info.width;
    record->recordHeight = info.height;
    record->recordDepth = info.planes == 3 ? 24 : info.bitsPerPixel;
    record->recordPixelType = info.planes == 3 ? request->requestRGBType : request->requestPaletteType;
    return KTIO_OK;
}

KTIOStatus PcxLoad(FormatRequest* request) {
    ImageRecord* record = request->requestRecord;
    ByteReader reader(request);
    uint8_t header[kPcxHeaderSize];
    if (!reader.read(header, sizeof header)) return KTIO_READ_ERROR;
    PcxInfo info;
    KTIOStatus status = ParsePcxHeader(header, sizeof header, info);
    if (status != KTIO_OK) return status == KTIO_NOT_RECOGNISED ? KTIO_READ_ERROR : status;
    // The record was allocated for the recognised size, so rows of any other size would not match
    // it.
    if (record->recordWidth != info.width || record->recordHeight != info.height) return KTIO_READ_ERROR;

    if (info.planes == 1 && info.bitsPerPixel == 1) {
        record->recordPalette[0] = 0x000000;
        record->recordPalette[1] = 0xFFFFFF;
    } else if (info.planes == 1) {
        // The palette sits at the very end; a file too short to hold one
        // after its header has none.
        uint8_t marker = 0;
        uint8_t triples[768];
        const uint64_t size = reader.size();
        if (size >= kPcxHeaderSize + kPcxPaletteSize) {
            if (!reader.seek(size - kPcxPaletteSize) || !reader.read(&marker, 1)) return KTIO_READ_ERROR;
            if (marker == kPcxPaletteMarker && !reader.read(triples, sizeof triples)) return KTIO_READ_ERROR;
        }
        // The first byte of a triple goes lowest: 10 20 30 becomes 0x302010. Without the marker,
        // triples was not filled and a grey ramp is used instead, entry 128 being 0x808080.
        for (uint32_t i = 0; i < 256; ++i) {
            record->recordPalette[i] = marker == kPcxPaletteMarker
                ? uint32_t(triples[3 * i]) | uint32_t(triples[3 * i + 1]) << 8 | uint32_t(triples[3 * i + 2]) << 16
                : i * 0x010101u;
        }
        // Looking for the palette moved the read position; the rows start right after the header.
        if (!reader.seek(kPcxHeaderSize)) return KTIO_READ_ERROR;
    }

    const size_t lineBytes = info.bytesPerLine;
    // Holds one row of every plane, back to back, each lineBytes long with its padding.
    std::unique_ptr<uint8_t[]> lines(new (std::nothrow) uint8_t[lineBytes * info.planes]);
    std::unique_ptr<uint8_t[]> output(new (std::nothrow) uint8_t[size_t(info.width) * 3]);
    if (!lines || !output) return KTIO_NO_MEMORY;
    BufferedRead input(reader);

    for (uint32_t y = 0; y < info.height; ++y) {
        if (y % kProgressRows == 0 && !UpdateKTIOProgress(request, y, info.height)) return KTIO_ABORTED;
        for (unsigned plane = 0; plane < info.planes; ++plane) {
            // Each plane's line is decoded by itself, so a run cannot carry on from one plane into
            // the next.
            status = PcxDecodeRLELine(lines.get() + plane * lineBytes, lineBytes, input);
            if (status != KTIO_OK) return status;
        }
        int stored;
        if (info.planes == 3) {
            const uint8_t* red = lines.get();
            const uint8_t* green = red + lineBytes;
            const uint8_t* blue = green + lineBytes;
            uint8_t* out = output.get();
            for (uint32_t x = 0; x < info.width; ++x, out += 3) {
                out[0] = red[x];
                out[1] = green[x];
                out[2] = blue[x];
            }
            stored = PutRows(record, 0, y, info.width, 1, int32_t(info.width * 3), KTIO_PIXEL_RGB, output.get());
        } else if (info.bitsPerPixel == 8) {
            // The stride is the padded line length, while only width pixels are taken.
            stored = PutRows(record, 0, y, info.width, 1, int32_t(lineBytes), KTIO_PIXEL_INDEX, lines.get());
        } else {
            // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5. Each bit
            // becomes a whole index byte, 0 for black or 1 for white.
            for (uint32_t x = 0; x < info.width; ++x) output[x] = (lines[x / 8] >> (7 - x % 8)) & 1;
            stored = PutRows(record, 0, y, info.width, 1, int32_t(info.width), KTIO_PIXEL_INDEX, output.get());
        }
        if (!stored) return KTIO_FAILED;
    }
    return KTIO_OK;
}

// Gives KTIO_UNSUPPORTED, where a NULL save entry would answer KTIO_NO_SAVER.
KTIOStatus PcxSave(FormatRequest*) { return KTIO_UNSUPPORTED; }

const KTIOFormat PCXKTIO = {
    "PCX", KTIO_KIND_LOAD_ONLY, KTIO_FORMAT_FLAG_ANY, "pcx", PcxRecognise, PcxLoad, PcxSave, 7511,
};
