/*
 * Reads and writes BMP pictures in three steps that share the request's image record. BmpRecognise
 * parses the header and sets the record's size, depth and pixel type; BmpLoad parses the same
 * header again, so it must run after that step and with the record still at that size. Loading
 * then takes the palette and passes the rows to loadRunLength or loadRows, depending on the
 * compression field. BmpSave goes the other way for 24-bit planar records, writing the headers and
 * then the rows from the bottom up. Failures come back as a KTIOStatus, and rows stored before a
 * failure stay in the record.
 */
#include "formats/BMPKTIO.h"

#include <cstring>
#include <memory>
#include <new>

#include "formats/ByteReader.h"

namespace {

uint16_t little16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t little32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void putLittle16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void putLittle32(uint8_t* p, uint32_t v) {
    // putLittle16 keeps only the low 16 bits, so the whole value can be passed without a mask.
    putLittle16(p, v);
    putLittle16(p + 2, v >> 16);
}

// Writes `count` copies of the index, clipped at the row's end.
inline void fillClipped(uint8_t* row, uint32_t width, uint64_t column, uint64_t count, uint8_t value) {
    // Without this test end - column would wrap to a huge length once a run starts past the edge.
    // With width 10, column 8 and count 5, end becomes 10 and two bytes are set.
    if (column >= width) return;
    uint64_t end = column + count < width ? column + count : width;
    std::memset(row + column, value, size_t(end - column));
}

// The end codes shared by both run-length depths (first byte 0).
BmpRLEEnd escape(int code, int64_t& rowIndex, uint64_t& column, BufferedRead& input) {
    // Rows count down because the file starts with the bottom row, so ending a line lowers the
    // index.
    if (code == 0) {
        --rowIndex;
        column = 0;
        return BmpRLEEnd::Line;
    }
    if (code == 1) return BmpRLEEnd::Bitmap;
    int dx = input.byte();
    int dy = input.byte();
    // Input that ends before dx also leaves dy at -1, so this one test covers both bytes. The
    // position is changed only after it: from row 10, column 4, a delta of 3 and 2 leads to row 8,
    // column 7.
    if (dy < 0) return BmpRLEEnd::Input;
    column += unsigned(dx);
    rowIndex -= dy;
    return BmpRLEEnd::Delta;
}

}  // namespace

KTIOStatus ParseBmpHeader(const uint8_t* bytes, size_t size, BmpInfo& info) {
    // At least 30 bytes are needed here, which covers every field read for the 12-byte header; the
    // longer header is checked against 54 bytes before its own fields are read.
    if (size < kBmpFileHeaderSize + kBmpCoreHeaderSize + 4 || bytes[0] != 'B' || bytes[1] != 'M')
        return KTIO_NOT_RECOGNISED;
    info = BmpInfo{};
    info.pixelOffset = little32(bytes + 10);
    info.headerSize = little32(bytes + 14);
    info.core = info.headerSize == kBmpCoreHeaderSize;
    int64_t width, height;
    if (info.core) {
        // The 16-bit sizes are taken as signed, so a negative height means top-down here as well,
        // and a negative width is refused below.
        width = int16_t(little16(bytes + 18));
        height = int16_t(little16(bytes + 20));
        info.bits = little16(bytes + 24);
    } else {
        // Shorter headers than the OS/2 version 2 minimum are not bitmaps we know.
        if (info.headerSize < 16 || size < kBmpFileHeaderSize + kBmpInfoHeaderSize) return KTIO_NOT_RECOGNISED;
        width = int32_t(little32(bytes + 18));
        height = int32_t(little32(bytes + 22));
        info.bits = little16(bytes + 28);
        // The compression field sits at offset 30, which is 14 + 16, so a 16-byte info header ends
        // just before it and counts as uncompressed.
        info.compression = info.headerSize >= 20 ? little32(bytes + 30) : 0;
    }
    if (info.bits != 1 && info.bits != 4 && info.bits != 8 && info.bits != 24) return KTIO_NOT_RECOGNISED;
    uint64_t paletteOffset = kBmpFileHeaderSize + uint64_t(info.headerSize);
    // Guarantees paletteOffset <= pixelOffset, which BmpLoad relies on when it subtracts the two,
    // and which makes the cast to 32 bits lossless.
    if (paletteOffset > info.pixelOffset) return KTIO_READ_ERROR;
    info.paletteOffset = uint32_t(paletteOffset);
    if (height < 0) {
        info.topDown = true;
        // The height is held in 64 bits, so even the lowest 32-bit value can be negated without
        // overflow.
        height = -height;
    }
    if (width <= 0 || height <= 0) return KTIO_READ_ERROR;
    KTIOStatus fits = CheckImageSize(width, height);
    if (fits != KTIO_OK) return fits;
    info.width = uint32_t(width);
    info.height = uint32_t(height);
    return KTIO_OK;
}

void BmpReadPalette(const BmpInfo& info, const uint8_t* bytes, size_t size, uint32_t* palette) {
    std::memset(palette, 0, 256 * sizeof *palette);
    const size_t entrySize = info.paletteEntrySize();
    // The division drops an incomplete last entry: 10 bytes of 4-byte entries give two colours.
    size_t entries = size / entrySize;
    if (entries > info.paletteEntries()) entries = info.paletteEntries();
    for (size_t i = 0; i < entries; ++i) {
        const uint8_t* e = bytes + i * entrySize;
        // The file stores blue, green, red, while the palette wants red in the low byte: bytes
        // 0x10, 0x20, 0x30 become 0x00102030.
        palette[i] = uint32_t(e[2]) | uint32_t(e[1]) << 8 | uint32_t(e[0]) << 16;
    }
}

// Loops over two-byte codes until escape() reports an end or the input runs out. Pixels that no
// code sets keep what the caller left in `row`, so the caller decides when to clear it.
BmpRLEEnd BmpDecodeRLE8Line(uint8_t* row, uint32_t width, int64_t& rowIndex, uint64_t& column,
                            BufferedRead& input) {
    uint8_t literal[256];  // 255 indices and their pad byte
    for (;;) {
        int count = input.byte();
        int value = input.byte();
        if (value < 0) return BmpRLEEnd::Input;
        if (count > 0) {
            fillClipped(row, width, column, unsigned(count), uint8_t(value));
            // The column moves by the full count even when the run was clipped, so later codes in
            // the line stay beyond the edge instead of landing inside the row.
            column += unsigned(count);
            continue;
        }
        // After a zero count, values 0 to 2 are end codes and 3 to 255 are the length of an
        // absolute run.
        if (value < 3) return escape(value, rowIndex, column, input);
        // Absolute run: `value` indices, padded to an even number of bytes.
        size_t length = size_t(value);
        // A run of 5 indices occupies 6 bytes. The pad byte has to be consumed too, or each
        // following code pair would be read one byte off.
        size_t stored = length + (length & 1);
        if (input.read(literal, stored) < stored) return BmpRLEEnd::Input;
        if (column < width) {
            uint64_t take = width - column < length ? width - column : length;
            std::memcpy(row + column, literal, size_t(take));
        }
        column += length;
    }
}

BmpRLEEnd BmpDecodeRLE4Line(uint8_t* row, uint32_t width, int64_t& rowIndex, uint64_t& column,
                            BufferedRead& input) {
    // Large enough for the longest absolute run: 255 indices take 128 bytes, which is already
    // even.
    uint8_t literal[128];
    for (;;) {
        int count = input.byte();
        int value = input.byte();
        if (value < 0) return BmpRLEEnd::Input;
        if (count > 0) {
            // A run alternates the two indices of its byte, high nibble first.
            const uint8_t pair[2] = {uint8_t(value >> 4), uint8_t(value & 15)};
            // A count of 5 with the byte 0x12 gives the indices 1, 2, 1, 2, 1.
            for (int i = 0; i < count && column + i < width; ++i) row[column + i] = pair[i & 1];
            column += unsigned(count);
            continue;
        }
        if (value < 3) return escape(value, rowIndex, column, input);
        size_t length = size_t(value);
        size_t bytes = (length + 1) / 2;
        // The padding applies to bytes, not to indices: 5 indices need 3 bytes and are stored in
        // 4.
        size_t stored = bytes + (bytes & 1);
        if (input.read(literal, stored) < stored) return BmpRLEEnd::Input;
        for (size_t i = 0; i < length && column + i < width; ++i)
            row[column + i] = (i & 1) ? literal[i / 2] & 15 : literal[i / 2] >> 4;
        column += length;
    }
}

void BmpWriteHeaders(uint8_t* out, uint32_t width, uint32_t height) {
    // Rounds the row up to a multiple of 4, as BmpSave does for the rows it writes: 5 pixels are
    // 15 bytes, stored as 16.
    const uint32_t rowBytes = ((width * 3 + 3) / 4) * 4;
    const uint32_t imageSize = rowBytes * height;
    // Fields not set below stay 0, among them the compression field at offset 30, which marks the
    // rows as uncompressed.
    std::memset(out, 0, kBmpFileHeaderSize + kBmpInfoHeaderSize);
    out[0] = 'B';
    out[1] = 'M';
    putLittle32(out + 2, uint32_t(kBmpFileHeaderSize + kBmpInfoHeaderSize) + imageSize);
    putLittle32(out + 10, uint32_t(kBmpFileHeaderSize + kBmpInfoHeaderSize));
    putLittle32(out + 14, uint32_t(kBmpInfoHeaderSize));
    putLittle32(out + 18, width);
    // A positive height declares the bottom row as the first one, so BmpSave must write the rows
    // in that order.
    putLittle32(out + 22, height);
    putLittle16(out + 26, 1);
    putLittle16(out + 28, 24);
    putLittle32(out + 34, imageSize);
}

namespace {

bool headerOf(FormatRequest* request, BmpInfo& info) {
    return request->requestHeader &&
           ParseBmpHeader(request->requestHeader, request->requestHeaderSize, info) == KTIO_OK;
}

// Which compressions a depth reads; anything else is a variant we do not handle.
bool compressionReadable(const BmpInfo& info) {
    if (info.compression == kBmpNoCompression) return true;
    // The run-length decoders only count rows downwards from the last one, so a top-down picture
    // is accepted only without compression.
    if (info.topDown) return false;
    return (info.bits == 8 && info.compression == kBmpRLE8) || (info.bits == 4 && info.compression == kBmpRLE4);
}

// Decodes one line at a time into `line` and stores it once its end code is reached. `pending` is
// the lowest row on screen not yet stored, which lets rows that were jumped over be filled in
// before the next stored line.
KTIOStatus loadRunLength(FormatRequest* request, const BmpInfo& info, ByteReader& reader) {
    ImageRecord* record = request->requestRecord;
    const uint32_t width = info.width;
    const int64_t height = info.height;
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[width]());
    std::unique_ptr<uint8_t[]> blank(new (std::nothrow) uint8_t[width]());
    if (!line || !blank) return KTIO_NO_MEMORY;
    BufferedRead input(reader);

    // Rows arrive from the bottom up; a row the codes jump over, or never
    // reach, shows palette entry 0.
    int64_t pending = height - 1;
    // Stores rows y to pending from `indices` (a blank run repeats one row)
    // and reports them; rows above `pending` are done.
    auto put = [&](int64_t y, const uint8_t* indices, int32_t stride) {
        // Progress counts rows from the bottom: with height 10 and `pending` 9, storing rows 7 to
        // 9 reports 0 to 3 and leaves `pending` at 6.
        const uint32_t before = uint32_t(height - 1 - pending);
        if (!PutRows(record, 0, uint32_t(y), width, uint32_t(pending - y + 1), stride, KTIO_PIXEL_INDEX, indices))
            return KTIO_FAILED;
        pending = y - 1;
        return ReportKTIORows(request, before, uint32_t(height - 1 - pending));
    };
    auto putLine = [&](int64_t y) {
        // If the codes jump from row 9 to row 6 with row 9 still pending, rows 7 to 9 are stored
        // blank before row 6.
        if (pending > y) {
            KTIOStatus status = put(y + 1, blank.get(), 0);
            if (status != KTIO_OK) return status;
        }
        // A line the codes return to after a delta is stored again whole.
        pending = y;
        return put(y, line.get(), int32_t(width));
    };

    int64_t rowIndex = height - 1;
    uint64_t column = 0;
    while (rowIndex >= 0) {
        // The decoder moves rowIndex on before it returns, so the row that the decoded pixels
        // belong to has to be remembered first.
        const int64_t lineRow = rowIndex;
        BmpRLEEnd end = info.bits == 8 ? BmpDecodeRLE8Line(line.get(), width, rowIndex, column, input)
                                       : BmpDecodeRLE4Line(line.get(), width, rowIndex, column, input);
        // The unfinished line is dropped. A file whose last line ends properly but lacks the
        // end-of-bitmap code still loads, since rowIndex is then -1 and the loop is over.
        if (end == BmpRLEEnd::Input) return KTIO_READ_ERROR;
        KTIOStatus status = putLine(lineRow);
        if (status != KTIO_OK) return status;
        if (end == BmpRLEEnd::Bitmap) break;
        // A delta that only moves the column stays on the same row, so the pixels decoded so far
        // must survive for the next pass.
        if (rowIndex != lineRow) std::memset(line.get(), 0, width);
    }
    return pending >= 0 ? put(0, blank.get(), 0) : KTIO_OK;
}

KTIOStatus loadRows(FormatRequest* request, const BmpInfo& info, ByteReader& reader) {
    ImageRecord* record = request->requestRecord;
    const uint32_t width = info.width;
    const uint32_t height = info.height;
    const size_t rowBytes = info.paddedRowBytes();
    // The bytes that hold pixels, without the row padding: a 1-bit row of 10 pixels uses 2 bytes
    // of the 4 stored.
    const size_t bytesUsed = (size_t(info.bits) * width + 7) / 8;
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
    // The unpacking loop writes indices in pairs, so an odd width needs one more byte: width 5
    // also writes indices[5].
    std::unique_ptr<uint8_t[]> indices(info.bits == 4 ? new (std::nothrow) uint8_t[width + 1] : nullptr);
    if (!row || (info.bits == 4 && !indices)) return KTIO_NO_MEMORY;
    // One-bit rows are copied straight into plane 0 without PutRows, so the plane must exist and
    // its rows must be wide enough.
    if (info.bits == 1 && (!record->recordPlanes[0] || size_t(record->recordBytesPerRow) < bytesUsed))
        return KTIO_FAILED;

    for (uint32_t done = 0; done < height; ++done) {
        if (!reader.read(row.get(), rowBytes)) return KTIO_READ_ERROR;
        const uint32_t y = info.topDown ? done : height - 1 - done;
        int stored = 1;
        switch (info.bits) {
        case 1:
            std::memcpy(record->recordPlanes[0] + size_t(y) * size_t(record->recordBytesPerRow), row.get(), bytesUsed);
            break;
        case 4:
            for (uint32_t x = 0; x < width; x += 2) {
                indices[x] = row[x / 2] >> 4;
                indices[x + 1] = row[x / 2] & 15;
            }
            stored = PutRows(record, 0, y, width, 1, int32_t(width), KTIO_PIXEL_INDEX, indices.get());
            break;
        case 8:
            stored = PutRows(record, 0, y, width, 1, int32_t(rowBytes), KTIO_PIXEL_INDEX, row.get());
            break;
        default:
            stored = PutRows(record, 0, y, width, 1, int32_t(rowBytes), KTIO_PIXEL_BGR, row.get());
            break;
        }
        if (!stored) return KTIO_FAILED;
        KTIOStatus progress = ReportKTIORows(request, done, done + 1);
        if (progress != KTIO_OK) return progress;
    }
    return KTIO_OK;
}

bool writeAll(FormatRequest* request, const void* bytes, size_t size) {
    return size == 0 || WriteBytes(bytes, 1, size, request) == size;
}

}  // namespace

KTIOStatus BmpRecognise(FormatRequest* request) {
    if (!request->requestHeader) return KTIO_NOT_RECOGNISED;
    BmpInfo info;
    KTIOStatus status = ParseBmpHeader(request->requestHeader, request->requestHeaderSize, info);
    if (status != KTIO_OK) return status;
    ImageRecord* record = request->requestRecord;
    record->recordWidth = info.width;
    record->recordHeight = info.height;
    switch (info.bits) {
    case 1:
        record->recordDepth = 1;
        record->recordPixelType = KTIO_PIXEL_BITPLANES;
        // loadRows later checks that the record's row length can hold the pixels it copies.
        record->recordBytesPerRow = int32_t(info.paddedRowBytes());
        break;
    case 4:
    case 8:
        // Four-bit pictures get depth 8 as well, because both loading paths widen each index to a
        // byte.
        record->recordDepth = 8;
        record->recordPixelType = request->requestPaletteType;
        break;
    default:
        record->recordDepth = 24;
        record->recordPixelType = request->requestRGBType;
        break;
    }
    return KTIO_OK;
}

KTIOStatus BmpLoad(FormatRequest* request) {
    BmpInfo info;
    if (!headerOf(request, info)) return KTIO_READ_ERROR;
    ImageRecord* record = request->requestRecord;
    // Rows are stored by the header's size, so a record set up for another size must not be
    // filled.
    if (record->recordWidth != info.width || record->recordHeight != info.height) return KTIO_READ_ERROR;
    if (!compressionReadable(info)) return KTIO_UNSUPPORTED;

    ByteReader reader(request);
    if (info.bits <= 8) {
        // The palette runs from the end of the info header to the rows; only
        // as much of it as the depth can index is read.
        size_t stored = info.pixelOffset - info.paletteOffset;
        // At most 256 entries of 4 bytes, which is the size of `bytes`; a 12-byte header needs
        // only 256 * 3 = 768.
        size_t wanted = size_t(info.paletteEntries()) * info.paletteEntrySize();
        if (stored > wanted) stored = wanted;
        uint8_t bytes[256 * 4];
        if (!reader.seek(info.paletteOffset) || !reader.read(bytes, stored)) return KTIO_READ_ERROR;
        BmpReadPalette(info, bytes, stored, record->recordPalette);
    }
    // The seek is needed even after a palette, as the gap before the rows may be longer than the
    // part that was read.
    if (!reader.seek(info.pixelOffset)) return KTIO_READ_ERROR;
    if (info.compression != kBmpNoCompression) return loadRunLength(request, info, reader);
    return loadRows(request, info, reader);
}

KTIOStatus BmpSave(FormatRequest* request) {
    ImageRecord* record = request->requestRecord;
    if (!record || record->recordPixelType != KTIO_PIXEL_PLANAR_RGB || record->recordDepth != 24)
        return KTIO_UNSUPPORTED;
    const uint32_t width = record->recordWidth;
    const uint32_t height = record->recordHeight;
    if (CheckImageSize(width, height) != KTIO_OK) return KTIO_UNSUPPORTED;
    const size_t rowBytes = ((size_t(width) * 3 + 3) / 4) * 4;
    // Zeroed at allocation so that the up to 3 padding bytes of a row do not start as stray memory
    // contents.
    std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]());
    if (!row) return KTIO_NO_MEMORY;

    uint8_t headers[kBmpFileHeaderSize + kBmpInfoHeaderSize];
    BmpWriteHeaders(headers, width, height);
    if (!writeAll(request, headers, sizeof headers)) return KTIO_WRITE_ERROR;
    for (uint32_t done = 0; done < height; ++done) {
        if (!GetRows(record, 0, height - 1 - done, width, 1, int32_t(rowBytes), KTIO_PIXEL_BGR, row.get()))
            return KTIO_FAILED;
        if (!writeAll(request, row.get(), rowBytes)) return KTIO_WRITE_ERROR;
        KTIOStatus progress = ReportKTIORows(request, done, done + 1);
        if (progress != KTIO_OK) return progress;
    }
    return KTIO_OK;
}

const KTIOFormat BMPKTIO = {
    "BMP", KTIO_KIND_LOAD_SAVE, KTIO_FORMAT_FLAG_ANY, "bmp", BmpRecognise, BmpLoad, BmpSave, 7004,
};
