/*
 * Finds the BMHD, CMAP, CAMG and BODY chunks of a FORM ILBM file and unpacks the pixel rows into
 * the bit planes of an image record. Recognition reads the BMHD and sets the record's size, depth,
 * stride and pixel type; the load relies on those values and on planes allocated from them, then
 * walks the chunks again from the start. Masking and compression come from the BMHD met during
 * that second walk. The pixels stay as bit planes here, and ConvertToRGB turns them into colour.
 * IlbmReadPalette uses the same chunk helpers to fetch the colours without decoding a BODY.
 */
#include "formats/ILBMKTIO.h"

#include <cstring>
#include <memory>
#include <new>

#include "formats/IffChunkReader.h"

namespace {

// "FORM", a 4-byte length and "ILBM" take up the first 12 bytes.
constexpr uint64_t kChunksStart = 12;

// High byte first: 0x01 0x40 gives 320.
uint16_t big16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Leaves the reader at byte 12 on success. The length in bytes 4 to 7 is not compared with the
// file size.
bool isIlbm(ByteReader& reader) {
    uint8_t form[12];
    return reader.seek(0) && reader.read(form, sizeof form) && std::memcmp(form, "FORM", 4) == 0 &&
           std::memcmp(form + 8, "ILBM", 4) == 0;
}

// A chunk longer than 20 bytes is accepted; the chunk walk steps over the rest by the declared
// size.
bool readBitMapHeader(ByteReader& reader, const IffChunk& chunk, IlbmBitMapHeader& header) {
    uint8_t bytes[kIlbmBitMapHeaderSize];
    if (chunk.size < sizeof bytes || !reader.read(bytes, sizeof bytes)) return false;
    header = ParseIlbmBitMapHeader(bytes);
    return true;
}

// 5 planes index 32 colours. From 8 planes on the answer stays at 256, which also keeps the shift
// below the width of an int for deep pictures.
unsigned paletteEntries(unsigned planes) { return planes >= 8 ? 256 : 1u << planes; }

// Reads a CMAP into `palette` for a picture of `planes` planes.
bool readColourMap(ByteReader& reader, const IffChunk& chunk, unsigned planes, uint32_t* palette) {
    uint8_t triples[256 * 3];
    // A trailing one or two bytes that do not make a triple are dropped, and the clamp keeps the
    // read within `triples`.
    size_t entries = chunk.size / 3;
    if (entries > paletteEntries(planes)) entries = paletteEntries(planes);
    if (!reader.read(triples, entries * 3)) return false;
    // Cleared only after the read succeeded, so a failed read leaves the palette as it was. File
    // bytes 10 20 30 (hex) then become 0x302010, red lowest.
    std::memset(palette, 0, 256 * sizeof *palette);
    for (size_t i = 0; i < entries; ++i)
        palette[i] = uint32_t(triples[3 * i]) | uint32_t(triples[3 * i + 1]) << 8 | uint32_t(triples[3 * i + 2]) << 16;
    return true;
}

// Finds the BMHD from the start of the chunks; leaves the walk after it.
bool findBitMapHeader(ByteReader& reader, IlbmBitMapHeader& header) {
    if (!isIlbm(reader)) return false;
    IffChunkReader chunks(reader, kChunksStart);
    IffChunk chunk;
    while (chunks.next(chunk))
        if (chunk.id == IffId("BMHD")) return readBitMapHeader(reader, chunk, header);
    return false;
}

// Decodes the BODY into the record's planes.
KTIOStatus readBody(FormatRequest* request, ByteReader& reader, const IffChunk& chunk, const IlbmBitMapHeader& form) {
    // The reader must stand at the chunk's data, where IffChunkReader::next leaves it. Rows are
    // interleaved in the file: row y of plane 0, of plane 1 and so on, then the mask row if there
    // is one, before row y + 1.
    ImageRecord* record = request->requestRecord;
    if (form.compression > kIlbmByteRun1) return KTIO_UNSUPPORTED;
    // A body promising more than the file holds is cut short.
    if (chunk.available < chunk.size) return KTIO_READ_ERROR;
    // Allocated after the check against the file's real length, so a huge declared size in a small
    // file costs no memory. An empty chunk still gets one byte.
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[chunk.size ? chunk.size : 1]);
    if (!data || !reader.read(data.get(), chunk.size)) return data ? KTIO_READ_ERROR : KTIO_NO_MEMORY;

    const uint32_t height = record->recordHeight;
    const unsigned planes = record->recordDepth;
    const size_t rowBytes = size_t(record->recordBytesPerRow);
    // A 20-pixel row needs ((20 + 15) >> 4) * 2 = 4 bytes. The record's stride may be larger but
    // not smaller.
    const size_t needRow = IlbmPlaneRowBytes(record->recordWidth);
    if (rowBytes < needRow || planes > 32) return KTIO_FAILED;
    std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[needRow]);
    if (!mask) return KTIO_NO_MEMORY;
    // The mask row has to be decoded although its bits are dropped, because `position` would
    // otherwise point at it when the next line starts. Three planes with a mask make 4 rows per
    // line.
    const unsigned rowsPerLine = planes + (form.masking == kIlbmMaskPlane ? 1 : 0);

    size_t position = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (unsigned k = 0; k < rowsPerLine; ++k) {
            uint8_t* target = k < planes ? record->recordPlanes[k] + size_t(y) * rowBytes : mask.get();
            size_t written;
            if (form.compression == kIlbmByteRun1) {
                // `position` carries over from row to row, so the next call starts at the control
                // byte after the last one used.
                written = IlbmUnpackByteRun1(data.get(), chunk.size, position, target, needRow);
            } else {
                written = chunk.size - position < needRow ? chunk.size - position : needRow;
                std::memcpy(target, data.get() + position, written);
                position += written;
            }
            // A row that comes up short ends the load; the rows before it are already in the
            // record.
            if (written < needRow) return KTIO_READ_ERROR;
        }
        KTIOStatus progress = ReportKTIORows(request, y, y + 1);
        if (progress != KTIO_OK) return progress;
    }
    return KTIO_OK;
}

}  // namespace

// `bytes` must hold at least 11 bytes; the callers here pass 20. Bytes 4 to 7 and those after the
// compression byte are not used.
IlbmBitMapHeader ParseIlbmBitMapHeader(const uint8_t* bytes) {
    IlbmBitMapHeader header;
    header.width = big16(bytes);
    header.height = big16(bytes + 2);
    header.planes = bytes[8];
    header.masking = bytes[9];
    header.compression = bytes[10];
    return header;
}

bool IlbmPlaneCountReadable(unsigned planes) { return planes >= 1 && planes <= 32; }

bool IlbmDisplayModeReadable(uint32_t camg) { return (camg & (kIlbmModeHam | kIlbmModeHalfBrite)) == 0; }

size_t IlbmUnpackByteRun1(const uint8_t* in, size_t inSize, size_t& position, uint8_t* out, size_t outSize) {
    size_t written = 0;
    while (written < outSize && position < inSize) {
        const uint8_t control = in[position++];
        // 0 to 127 means control + 1 literal bytes follow. `position` moves past the whole run
        // even when the output is full: with 4 bytes of room, control 5 copies 4 bytes and skips
        // all 6, so the next row begins at a control byte.
        if (control < 128) {
            size_t length = size_t(control) + 1;
            size_t available = inSize - position;
            size_t take = length < available ? length : available;
            size_t copy = take < outSize - written ? take : outSize - written;
            std::memcpy(out + written, in + position, copy);
            written += copy;
            position += take;
        } else if (control > 128) {
            // A repeat whose data byte is missing at the end of the input writes nothing.
            if (position >= inSize) break;
            size_t length = 257 - size_t(control);
            size_t copy = length < outSize - written ? length : outSize - written;
            std::memset(out + written, in[position++], copy);
            written += copy;
        }
    }
    return written;
}

int IlbmReadPalette(ByteReader& reader, uint32_t* palette) {
    IlbmBitMapHeader header;
    if (!findBitMapHeader(reader, header) || !IlbmPlaneCountReadable(header.planes)) return -1;
    std::memset(palette, 0, 256 * sizeof *palette);
    // A fresh walk from the first chunk, so a CMAP that stands before the BMHD is found too.
    // Without a CMAP, or with one that cannot be read, the palette stays all zero and the count is
    // still returned.
    IffChunkReader chunks(reader, kChunksStart);
    IffChunk chunk;
    while (chunks.next(chunk))
        if (chunk.id == IffId("CMAP")) {
            readColourMap(reader, chunk, header.planes, palette);
            break;
        }
    return int(paletteEntries(header.planes));
}

KTIOStatus IlbmRecognise(FormatRequest* request) {
    if (!request->requestHeader || !request->requestFile) return KTIO_NOT_RECOGNISED;
    ByteReader reader(request);
    IlbmBitMapHeader header;
    if (!findBitMapHeader(reader, header) || header.width == 0 || header.height == 0) return KTIO_NOT_RECOGNISED;
    // More planes than a record holds are refused here; 9 to 23 planes load
    // and are refused when the picture is converted for a document.
    if (!IlbmPlaneCountReadable(header.planes)) return KTIO_UNSUPPORTED;
    KTIOStatus fits = CheckImageSize(header.width, header.height);
    if (fits != KTIO_OK) return fits;
    // Set before the planes are allocated: AllocImageRecordData keeps a nonzero stride and sizes
    // the planes from these fields.
    ImageRecord* record = request->requestRecord;
    record->recordWidth = header.width;
    record->recordHeight = header.height;
    record->recordDepth = header.planes;
    record->recordBytesPerRow = int32_t(IlbmPlaneRowBytes(header.width));
    record->recordPixelType = KTIO_PIXEL_BITPLANES;
    return KTIO_OK;
}

KTIOStatus IlbmLoad(FormatRequest* request) {
    ImageRecord* record = request->requestRecord;
    ByteReader reader(request);
    if (!isIlbm(reader)) return KTIO_READ_ERROR;
    if (!IlbmPlaneCountReadable(record->recordDepth)) return KTIO_UNSUPPORTED;
    IffChunkReader chunks(reader, kChunksStart);
    IlbmBitMapHeader form;
    bool haveHeader = false, haveColours = false, haveBody = false;
    IffChunk chunk;
    while (chunks.next(chunk)) {
        // Only masking and compression are used from this second reading; size and depth stay
        // those of the record. A BODY before any BMHD is an error, as its coding is unknown.
        if (chunk.id == IffId("BMHD")) {
            if (!readBitMapHeader(reader, chunk, form)) return KTIO_READ_ERROR;
            haveHeader = true;
        } else if (chunk.id == IffId("CMAP")) {
            if (!readColourMap(reader, chunk, record->recordDepth, record->recordPalette)) return KTIO_READ_ERROR;
            haveColours = true;
        } else if (chunk.id == IffId("CAMG")) {
            // Hold-and-modify and extra-half-brite pixels are not plain
            // palette indices: refuse them rather than show wrong colours.
            uint8_t mode[4];
            // A CAMG shorter than 4 bytes is ignored. Mode bytes 00 00 08 00 give 0x800, the HAM
            // bit, and the load is refused.
            if (chunk.size >= sizeof mode) {
                if (!reader.read(mode, sizeof mode)) return KTIO_READ_ERROR;
                const uint32_t camg =
                    uint32_t(mode[0]) << 24 | uint32_t(mode[1]) << 16 | uint32_t(mode[2]) << 8 | mode[3];
                if (!IlbmDisplayModeReadable(camg)) return KTIO_UNSUPPORTED;
            }
        } else if (chunk.id == IffId("BODY")) {
            if (!haveHeader) return KTIO_READ_ERROR;
            KTIOStatus status = readBody(request, reader, chunk, form);
            if (status != KTIO_OK) return status;
            haveBody = true;
            // Eight planes without a CMAP are shown as a grey ramp: index 0x80 becomes 0x808080.
            // The walk goes on after the BODY, so a later CMAP still replaces the ramp.
            if (record->recordDepth == 8 && !haveColours)
                for (uint32_t i = 0; i < 256; ++i) record->recordPalette[i] = i * 0x010101u;
        }
    }
    return haveBody ? KTIO_OK : KTIO_READ_ERROR;
}

KTIOStatus IlbmSave(FormatRequest*) { return KTIO_UNSUPPORTED; }

const KTIOFormat ILBMKTIO = {
    "ILBM", KTIO_KIND_LOAD_ONLY, KTIO_FORMAT_FLAG_ANY, "iff", IlbmRecognise, IlbmLoad, IlbmSave, 7002,
};
