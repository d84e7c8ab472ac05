/*
 * Reads and writes binary PPM pictures in bounded blocks of rows. Recognising scans the header
 * loosely and fills the request's record with size, depth and pixel type. Loading reads the header
 * again from the stream, parses it strictly and requires the size the record already holds, so a
 * file can be recognised and still be refused by the load. Load and save both pass packed RGB rows
 * through one buffer, following the block plan made from the height, and either can be aborted
 * through the progress report.
 */
#include "formats/PPMKTIO.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "formats/ByteReader.h"

namespace {

bool isSeparator(int c) { return c == ' ' || c == '\n'; }
bool isSpace(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

// Reads a decimal number of at most nine digits at text[at]; false for none
// or for more (no side we hold has ten digits).
bool number(const char* text, size_t length, size_t& at, uint32_t& value) {
    size_t start = at;
    // Nine digits reach at most 999,999,999, which fits uint32_t, so the sum cannot overflow. A
    // tenth digit leaves `at` standing on a digit, and the return test then fails: "1234567890" is
    // refused, not cut short. `value` is overwritten even when the answer is false.
    value = 0;
    while (at < length && isDigit(text[at]) && at - start < 9) value = value * 10 + uint32_t(text[at++] - '0');
    return at > start && !(at < length && isDigit(text[at]));
}

}  // namespace

KTIOStatus ParsePpmHeader(const char* text, size_t length, PpmHeader& header) {
    size_t at = 2;
    if (length < 3 || text[0] != 'P' || text[1] != '6' || !isSeparator(text[2])) return KTIO_BAD_HEADER;
    ++at;
    uint32_t fields[3];
    for (uint32_t& field : fields) {
        if (!number(text, length, at, field) || at >= length || !isSeparator(text[at])) return KTIO_BAD_HEADER;
        ++at;
    }
    // The fourth separator must also be the last character. "P6\n4 3\n255\n" has 11 characters and
    // leaves `at` at 11; one character more would be refused. `header` is written only after every
    // check has passed.
    if (at != length || fields[2] != 255 || fields[0] == 0 || fields[1] == 0) return KTIO_BAD_HEADER;
    header.width = fields[0];
    header.height = fields[1];
    return KTIO_OK;
}

bool ScanPpmHeader(const uint8_t* bytes, size_t size, PpmHeader& header) {
    const char* text = reinterpret_cast<const char*>(bytes);
    if (size < 2 || text[0] != 'P' || text[1] != '6') return false;
    size_t at = 2;
    uint32_t fields[2];
    for (uint32_t& field : fields) {
        while (at < size && isSpace(text[at])) ++at;
        // A number may end at the end of the buffer here, and a zero side is let through; the
        // caller judges the size.
        if (!number(text, size, at, field)) return false;
    }
    header.width = fields[0];
    header.height = fields[1];
    return true;
}

PpmChunks PpmChunkPlan(uint32_t height) {
    PpmChunks plan;
    // Height 250 gives 8 blocks of 31 rows and a remainder of 2; height 50 gives 2 blocks of 25
    // and none. The remainder is smaller than the number of blocks and never larger than
    // rowsPerChunk for a height above zero, so a buffer for one block also holds the remainder.
    plan.chunks = height < 20 ? 1 : height < 100 ? 2 : height < 200 ? 3 : 8;
    plan.rowsPerChunk = height / plan.chunks;
    plan.remainder = height - plan.chunks * plan.rowsPerChunk;
    return plan;
}

KTIOStatus PpmRecognise(FormatRequest* request) {
    PpmHeader header;
    if (!request->requestHeader || !ScanPpmHeader(request->requestHeader, request->requestHeaderSize, header))
        return KTIO_NOT_RECOGNISED;
    // The size is checked before the record is touched, so a refused picture leaves the record as
    // it was.
    KTIOStatus fits = CheckImageSize(header.width, header.height);
    if (fits != KTIO_OK) return fits;
    ImageRecord* record = request->requestRecord;
    record->recordWidth = header.width;
    record->recordHeight = header.height;
    record->recordDepth = 24;
    record->recordPixelType = request->requestRGBType;
    return KTIO_OK;
}

KTIOStatus PpmLoad(FormatRequest* request) {
    ImageRecord* record = request->requestRecord;
    ByteReader reader(request);
    char text[kPpmHeaderLimit];
    size_t length = 0;
    // Reading stops right after the fourth separator, which leaves the reader on the first pixel
    // byte; a longer read would swallow pixels. Two separators in a row count as two, so the text
    // then ends early and the strict parse refuses it.
    for (int separators = 0; separators < 4;) {
        // Tested before the store, so a header whose fourth separator is the last byte that fits
        // is still accepted.
        if (length == sizeof text) return KTIO_BAD_HEADER;
        uint8_t c;
        if (!reader.u8(c)) return KTIO_READ_ERROR;
        text[length++] = char(c);
        if (isSeparator(c)) ++separators;
    }
    PpmHeader header;
    KTIOStatus status = ParsePpmHeader(text, length, header);
    if (status != KTIO_OK) return status;
    // The rows below are stored into a record laid out for the recognised size, so a different
    // size must stop here.
    if (header.width != record->recordWidth || header.height != record->recordHeight) return KTIO_READ_ERROR;

    const uint32_t width = header.width;
    // Widened before multiplying, so that three bytes a pixel are not computed in 32 bits.
    const size_t rowBytes = size_t(width) * 3;
    const PpmChunks plan = PpmChunkPlan(header.height);
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[rowBytes * plan.rowsPerChunk]);
    if (!chunk) return KTIO_NO_MEMORY;

    uint32_t y = 0;
    // One pass more than there are blocks: the extra one carries the remainder. Height 250 makes
    // passes 0 to 7 of 31 rows and pass 8 of 2 rows, reported out of 9. With no remainder the loop
    // breaks before the extra pass, so height 50 last reports 1 of 3.
    for (uint32_t i = 0; i <= plan.chunks; ++i) {
        const bool last = i == plan.chunks;
        const uint32_t rows = last ? plan.remainder : plan.rowsPerChunk;
        if (rows == 0) break;
        if (!reader.read(chunk.get(), rowBytes * rows)) return KTIO_READ_ERROR;
        // The remainder reports after it is stored, a full chunk before.
        if (!last && !UpdateKTIOProgress(request, i, plan.chunks + 1)) return KTIO_ABORTED;
        if (!PutRows(record, 0, y, width, rows, int32_t(rowBytes), KTIO_PIXEL_RGB, chunk.get())) return KTIO_FAILED;
        if (last && !UpdateKTIOProgress(request, i, plan.chunks + 1)) return KTIO_ABORTED;
        y += rows;
    }
    return KTIO_OK;
}

KTIOStatus PpmSave(FormatRequest* request) {
    ImageRecord* record = request->requestRecord;
    // The record must hold planar RGB; GetRows is asked below for packed RGB, the byte order of
    // the file. All checks and the allocation come before the first write, so their failures put
    // nothing into the output.
    if (!record || record->recordPixelType != KTIO_PIXEL_PLANAR_RGB) return KTIO_UNSUPPORTED;
    const uint32_t width = record->recordWidth;
    const uint32_t height = record->recordHeight;
    if (CheckImageSize(width, height) != KTIO_OK) return KTIO_UNSUPPORTED;
    const size_t rowBytes = size_t(width) * 3;
    const PpmChunks plan = PpmChunkPlan(height);
    std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[rowBytes * plan.rowsPerChunk]);
    if (!chunk) return KTIO_NO_MEMORY;

    char text[64];
    // Two ten-digit numbers make 29 characters, well inside the buffer. These four single
    // separators are what ParsePpmHeader insists on, so changing the layout here would make the
    // load refuse our own files.
    int length = std::snprintf(text, sizeof text, "P6\n%u %u\n255\n", unsigned(width), unsigned(height));
    if (WriteBytes(text, 1, size_t(length), request) != size_t(length)) return KTIO_WRITE_ERROR;
    uint32_t y = 0;
    for (uint32_t i = 0; i <= plan.chunks; ++i) {
        const uint32_t rows = i == plan.chunks ? plan.remainder : plan.rowsPerChunk;
        if (rows == 0) break;
        if (!GetRows(record, 0, y, width, rows, int32_t(rowBytes), KTIO_PIXEL_RGB, chunk.get())) return KTIO_FAILED;
        if (WriteBytes(chunk.get(), 1, rowBytes * rows, request) != rowBytes * rows) return KTIO_WRITE_ERROR;
        // Reported after the block is written, so an abort leaves a partial file behind for the
        // caller to deal with.
        if (!UpdateKTIOProgress(request, i, plan.chunks + 1)) return KTIO_ABORTED;
        y += rows;
    }
    return KTIO_OK;
}

const KTIOFormat PPMKTIO = {
    "PPM", KTIO_KIND_LOAD_SAVE, KTIO_FORMAT_FLAG_ANY, "ppm", PpmRecognise, PpmLoad, PpmSave, 7005,
};
