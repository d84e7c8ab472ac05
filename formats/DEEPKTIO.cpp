/*
 * Loads and saves 24-bit pictures in the IFF DEEP form, whose numbers are big-endian.
 * DeepRecognise takes the size from the fixed start of the file and sets up the record; DeepLoad
 * relies on that size and walks the chunks after it. The DPEL chunk, which describes the elements
 * of a pixel, has to come before the DBOD chunk with the rows. DeepSave writes one fixed header
 * followed by the rows from top to bottom, in the layout that the loader accepts.
 */
#include "formats/DEEPKTIO.h"

#include <cstring>
#include <memory>
#include <new>

#include "formats/ByteReader.h"
#include "formats/IffChunkReader.h"

namespace {

// The 12-byte FORM header, the 8-byte DGBL chunk header and its 8 bytes of data, which
// ParseDeepHeader has already examined.
constexpr uint64_t kChunksStart = 28;
// Far more elements than any picture has; a larger count is a broken chunk.
constexpr uint32_t kMaxElements = 16;
constexpr uint16_t kRed = 1, kGreen = 2, kBlue = 3;

uint16_t big16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

void putBig16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void putBig32(uint8_t* p, uint32_t v) {
    putBig16(p, v >> 16);
    putBig16(p + 2, v);
}

void putId(uint8_t* p, const char* id) { std::memcpy(p, id, 4); }

// Widened to 64 bits before multiplying, so DeepSave can compare the true size with the 32-bit
// limit.
uint64_t bodySize(uint32_t width, uint32_t height) { return uint64_t(width) * height * 3; }

}  // namespace

KTIOStatus ParseDeepHeader(const uint8_t* bytes, size_t size, DeepGlobals& globals) {
    // DGBL must be the first chunk, since its fields are read at fixed offsets, and the 16-bit
    // field at offset 24 must be 0.
    if (size < kChunksStart || std::memcmp(bytes, "FORM", 4) != 0 || std::memcmp(bytes + 8, "DEEP", 4) != 0 ||
        std::memcmp(bytes + 12, "DGBL", 4) != 0 || big16(bytes + 24) != 0)
        return KTIO_NOT_RECOGNISED;
    globals.width = big16(bytes + 20);
    globals.height = big16(bytes + 22);
    return CheckImageSize(globals.width, globals.height);
}

// Each element is a 16-bit type followed by a 16-bit depth. A type other than red, green or blue
// ends the check at once; a missing colour is reported before an unsuitable count or depth.
KTIOStatus CheckDeepElements(const uint8_t* pairs, uint32_t count) {
    bool seen[4] = {};
    bool eightBits = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t type = big16(pairs + 4 * i);
        if (type < kRed || type > kBlue) return KTIO_FAILED;
        seen[type] = true;
        eightBits = eightBits && big16(pairs + 4 * i + 2) == 8;
    }
    if (!seen[kRed] || !seen[kGreen] || !seen[kBlue]) return KTIO_READ_ERROR;
    // With all three colours seen, a count of 3 also means that none occurs twice.
    return count == 3 && eightBits ? KTIO_OK : KTIO_UNSUPPORTED;
}

void DeepWriteHeader(uint8_t* out, uint32_t width, uint32_t height) {
    const uint64_t body = bodySize(width, height);
    std::memset(out, 0, kDeepHeaderSize);
    putId(out, "FORM");
    // The FORM size leaves out its own 8-byte header but includes the pad byte: a 1 by 1 picture
    // has a body of 3 bytes and counts 4 for it.
    putBig32(out + 4, uint32_t(kDeepHeaderSize - 8 + body + (body & 1)));
    putId(out + 8, "DEEP");
    putId(out + 12, "DGBL");
    putBig32(out + 16, 8);
    putBig16(out + 20, width);
    putBig16(out + 22, height);
    out[26] = 22;
    out[27] = 22;
    putId(out + 28, "DPEL");
    // Four bytes for the count and three elements of four bytes each.
    putBig32(out + 32, 16);
    putBig32(out + 36, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        putBig16(out + 40 + 4 * i, kRed + i);
        putBig16(out + 42 + 4 * i, 8);
    }
    putId(out + 52, "DLOC");
    // The size and then four bytes that stay 0 from the memset make up these 8 bytes.
    putBig32(out + 56, 8);
    putBig16(out + 60, width);
    putBig16(out + 62, height);
    putId(out + 68, "DBOD");
    // Unlike the FORM size, the chunk's own size does not include the pad byte.
    putBig32(out + 72, uint32_t(body));
}

KTIOStatus DeepRecognise(FormatRequest* request) {
    DeepGlobals globals;
    if (!request->requestHeader) return KTIO_NOT_RECOGNISED;
    KTIOStatus status = ParseDeepHeader(request->requestHeader, request->requestHeaderSize, globals);
    if (status != KTIO_OK) return status;
    ImageRecord* record = request->requestRecord;
    record->recordWidth = globals.width;
    record->recordHeight = globals.height;
    record->recordDepth = 24;
    record->recordPixelType = request->requestRGBType;
    return KTIO_OK;
}

KTIOStatus DeepLoad(FormatRequest* request) {
    ImageRecord* record = request->requestRecord;
    const uint32_t width = record->recordWidth;
    const uint32_t height = record->recordHeight;
    const size_t rowBytes = size_t(width) * 3;
    ByteReader reader(request);
    IffChunkReader chunks(reader, kChunksStart);
    bool elements = false;
    bool body = false;
    IffChunk chunk;
    while (chunks.next(chunk)) {
        if (chunk.id == IffId("DPEL")) {
            uint32_t count = 0;
            uint8_t pairs[4 * kMaxElements];
            if (chunk.size < 4 || !reader.u32be(count)) return KTIO_READ_ERROR;
            // The limit keeps the read within `pairs`, and the second test keeps it within the
            // chunk: 3 elements need a chunk of at least 16 bytes.
            if (count > kMaxElements || 4 + uint64_t(count) * 4 > chunk.size) return KTIO_READ_ERROR;
            if (!reader.read(pairs, 4 * size_t(count))) return KTIO_READ_ERROR;
            KTIOStatus status = CheckDeepElements(pairs, count);
            if (status != KTIO_OK) return status;
            elements = true;
        } else if (chunk.id == IffId("DBOD")) {
            // Rows are read as three bytes per pixel, which is only known to fit once
            // CheckDeepElements has accepted the elements.
            if (!elements) return KTIO_READ_ERROR;
            std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
            if (!row) return KTIO_NO_MEMORY;
            // The number of rows comes from the record and not from the chunk size, so a body that
            // declares too small a size can still be read in full.
            for (uint32_t y = 0; y < height; ++y) {
                if (!reader.read(row.get(), rowBytes)) return KTIO_READ_ERROR;
                if (!PutRows(record, 0, y, width, 1, int32_t(rowBytes), KTIO_PIXEL_RGB, row.get())) return KTIO_FAILED;
                KTIOStatus progress = ReportKTIORows(request, y, y + 1);
                if (progress != KTIO_OK) return progress;
            }
            // A body smaller than its rows claim is followed by whatever came after the rows.
            if (chunk.size < bodySize(width, height)) chunks.resumeAt(reader.position());
            body = true;
        }
    }
    // A file that runs out of chunks without a body is an error, even if its elements were fine.
    return body ? KTIO_OK : KTIO_READ_ERROR;
}

KTIOStatus DeepSave(FormatRequest* request) {
    ImageRecord* record = request->requestRecord;
    if (!record || record->recordPixelType != KTIO_PIXEL_PLANAR_RGB || record->recordDepth != 24)
        return KTIO_UNSUPPORTED;
    const uint32_t width = record->recordWidth;
    const uint32_t height = record->recordHeight;
    // The sizes are 16-bit fields and the whole file must fit the 32-bit FORM size.
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF ||
        bodySize(width, height) + kDeepHeaderSize > 0xFFFFFFF0u)
        return KTIO_UNSUPPORTED;
    const size_t rowBytes = size_t(width) * 3;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    if (!row) return KTIO_NO_MEMORY;

    uint8_t header[kDeepHeaderSize];
    DeepWriteHeader(header, width, height);
    if (WriteBytes(header, 1, sizeof header, request) != sizeof header) return KTIO_WRITE_ERROR;
    for (uint32_t y = 0; y < height; ++y) {
        if (!GetRows(record, 0, y, width, 1, int32_t(rowBytes), KTIO_PIXEL_RGB, row.get())) return KTIO_FAILED;
        if (WriteBytes(row.get(), 1, rowBytes, request) != rowBytes) return KTIO_WRITE_ERROR;
        KTIOStatus progress = ReportKTIORows(request, y, y + 1);
        if (progress != KTIO_OK) return progress;
    }
    const uint8_t pad = 0;
    // IFF chunks start at even offsets, so an odd body gets one zero byte: 3 by 3 pixels are 27
    // bytes and need it, 2 by 3 are 18 and do not.
    if ((bodySize(width, height) & 1) && WriteBytes(&pad, 1, 1, request) != 1) return KTIO_WRITE_ERROR;
    return KTIO_OK;
}

const KTIOFormat IFFDEEPKTIO = {
    "IFFDEEP", KTIO_KIND_LOAD_SAVE, KTIO_FORMAT_FLAG_ANY, "iff", DeepRecognise, DeepLoad, DeepSave, 7004,
};
