/*
 * Parses an IFF ILBM byte buffer into a planar bitmap and turns bit planes into one byte per
 * pixel. ReadIlbmFile loads a file into memory and hands it to ReadIlbm, which walks the chunks,
 * keeps the header and palette position it meets, and decodes the body through DecodeBody and
 * DecodeByteRun1Row. A BMHD must come before the BODY, because the body's row sizes follow from
 * it; a CMAP may stand on either side. PlanarToChunky is independent of the reader and shares only
 * a lookup table built on its first use.
 */
#include "kt/widgets/IlbmPicture.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/graphics.h"

namespace {

// A cursor over the bytes a reader may still read.
class ByteRange {
public:
    ByteRange(const uint8_t* begin, const uint8_t* end) : at_(begin), end_(end) {}

    // The cast relies on at_ never passing end_. Each method that moves at_ first compares against
    // this value, and a refused read leaves the position where it was.
    size_t Remaining() const { return static_cast<size_t>(end_ - at_); }
    const uint8_t* At() const { return at_; }
    bool Skip(size_t count)
    {
        if (count > Remaining())
            return false;
        at_ += count;
        return true;
    }
    bool ReadId(char id[5])
    {
        if (Remaining() < 4)
            return false;
        std::memcpy(id, at_, 4);
        // The terminator lets the caller compare the four characters with strcmp, hence the fifth
        // element.
        id[4] = 0;
        at_ += 4;
        return true;
    }
    bool ReadBig32(uint32_t* value)
    {
        if (Remaining() < 4)
            return false;
        *value = (uint32_t(at_[0]) << 24) | (uint32_t(at_[1]) << 16) | (uint32_t(at_[2]) << 8) | at_[3];
        at_ += 4;
        return true;
    }

private:
    const uint8_t* at_;
    const uint8_t* end_;
};

// Reads two bytes unchecked; the BMHD length test in ReadIlbm covers the offsets passed here.
uint16_t Big16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Filled from the latest BMHD before the body. The seen flag tells an absent BMHD from one whose
// fields are zero.
struct Header {
    bool seen = false;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0;
    uint8_t masking = 0;
    uint8_t compression = 0;
};

// One nibble of plane k spread over four output bytes, in memory order.
using NibbleTables = std::array<std::array<uint32_t, 16>, 8>;

// Entry [k][n] holds the four bits of n as bytes, leftmost pixel first, each shifted to bit k. For
// plane 2 and nibble 1010 the bytes are 4, 0, 4, 0.
NibbleTables MakeNibbleTables()
{
    NibbleTables tables{};
    for (uint32_t plane = 0; plane < 8; plane++)
        for (uint32_t nibble = 0; nibble < 16; nibble++) {
            uint8_t bytes[4];
            for (uint32_t i = 0; i < 4; i++)
                bytes[i] = static_cast<uint8_t>(((nibble >> (3 - i)) & 1u) << plane);
            // Copying bytes in and out of the word keeps the leftmost pixel at the lowest address
            // on either byte order.
            std::memcpy(&tables[plane][nibble], bytes, 4);
        }
    return tables;
}

const NibbleTables& Tables()
{
    static const NibbleTables tables = MakeNibbleTables();
    return tables;
}

// The plane rows of the body into the bitmap. The body size has been checked
// against what the rows need where that can be known in advance.
IlbmStatus DecodeBody(const Header& header, const uint8_t* body, size_t bodySize, HostBitMap* bitmap)
{
    // Rows are padded to whole 16-bit words: a width of 17 takes 4 bytes. The bitmap's BytesPerRow
    // must be at least this, since full padded rows are written into it.
    const size_t rowBytes = ((static_cast<size_t>(header.width) + 15) / 16) * 2;
    const uint32_t storedPlanes = header.depth + (header.masking == IlbmMaskPlane ? 1 : 0);
    // Mask rows are interleaved with the plane rows, so they must be decoded to move the source
    // on; they land in this scratch row and are overwritten by the next.
    std::vector<uint8_t> maskRow(rowBytes);
    const uint8_t* source = body;
    const uint8_t* end = body + bodySize;
    for (uint32_t row = 0; row < header.height; row++)
        for (uint32_t plane = 0; plane < storedPlanes; plane++) {
            uint8_t* target = plane < header.depth
                                  ? bitmap->Planes[plane] + static_cast<size_t>(row) * bitmap->BytesPerRow
                                  : maskRow.data();
            if (header.compression == 0) {
                if (static_cast<size_t>(end - source) < rowBytes)
                    return IlbmBadStructure;
                std::memcpy(target, source, rowBytes);
                source += rowBytes;
            } else if (!DecodeByteRun1Row(&source, end, target, rowBytes)) {
                return IlbmBadStructure;
            }
        }
    return IlbmOk;
}

}  // namespace

bool DecodeByteRun1Row(const uint8_t** source, const uint8_t* end, uint8_t* row, size_t rowBytes)
{
    // Works on a local cursor that is stored back at every exit, so the next row continues where
    // this one stopped. On failure the row may be partly filled.
    const uint8_t* in = *source;
    size_t filled = 0;
    while (filled < rowBytes) {
        if (in >= end) {
            *source = in;
            return false;
        }
        const uint8_t control = *in++;
        if (control < 128) {
            // Control 2 copies three bytes. The whole run is consumed even if only part fits the
            // row, which keeps the next read on a control byte.
            const size_t count = size_t(control) + 1;
            if (static_cast<size_t>(end - in) < count) {
                *source = end;
                return false;
            }
            const size_t kept = count < rowBytes - filled ? count : rowBytes - filled;
            std::memcpy(row + filled, in, kept);
            filled += kept;
            in += count;
        } else if (control > 128) {
            if (in >= end) {
                *source = in;
                return false;
            }
            // Control 254 gives 257 - 254 = 3 repeats. Control 128 matches neither branch and just
            // moves on to the next control.
            const size_t count = 257 - size_t(control);
            const size_t kept = count < rowBytes - filled ? count : rowBytes - filled;
            std::memset(row + filled, *in++, kept);
            filled += kept;
        }
    }
    *source = in;
    return true;
}

IlbmStatus ReadIlbm(const uint8_t* data, size_t size, IlbmPicture* picture)
{
    if (!picture)
        return IlbmBadStructure;
    // Cleared before the first check, so a failed read leaves planes null.
    std::memset(picture, 0, sizeof *picture);
    if (!data || size < 12 || std::memcmp(data, "FORM", 4) != 0 || std::memcmp(data + 8, "ILBM", 4) != 0)
        return IlbmNotIlbm;

    // The walk is bounded by the size argument, not by the length stored in the FORM header.
    ByteRange walk(data + 12, data + size);
    Header header;
    const uint8_t* cmap = nullptr;
    size_t cmapSize = 0;
    HostBitMap* bitmap = nullptr;
    char id[5];
    uint32_t chunkSize = 0;
    // A chunk header that does not fit ends the walk, as the end of the data does.
    // Once the body is read, the header it was read with is the picture's:
    // a later BMHD or BODY is passed over.
    while (walk.ReadId(id) && walk.ReadBig32(&chunkSize)) {
        // A chunk claiming more than is left is cut to what is there, so the later length tests
        // and the skip stay inside the data.
        const size_t available = walk.Remaining() < chunkSize ? walk.Remaining() : chunkSize;
        const uint8_t* chunk = walk.At();
        if (std::strcmp(id, "BMHD") == 0 && !bitmap) {
            // Compression, the last field used, is at offset 10, so 11 bytes are enough.
            if (available < 11) {
                FreeBitMap(bitmap);
                return IlbmBadStructure;
            }
            header.seen = true;
            header.width = Big16(chunk);
            header.height = Big16(chunk + 2);
            header.depth = chunk[8];
            header.masking = chunk[9];
            header.compression = chunk[10];
            // Later steps depend on this range: depth indexes the bitmap's planes and sizes the
            // palette copy.
            if (header.depth == 0 || header.depth > 8) {
                FreeBitMap(bitmap);
                return IlbmTooManyPlanes;
            }
        } else if (std::strcmp(id, "CMAP") == 0) {
            // Only the position is noted, as the depth may not be known yet. With several CMAPs
            // the last one counts.
            cmap = chunk;
            cmapSize = available;
        } else if (std::strcmp(id, "BODY") == 0 && !bitmap) {
            if (!header.seen)
                return IlbmNoBody;
            // Widened to 64 bits before multiplying, since two 16-bit sizes can exceed 32-bit
            // signed range. 4096 x 4096 is exactly the limit and passes.
            const uint64_t pixels = uint64_t(header.width) * header.height;
            if (pixels == 0 || pixels > IlbmMaxPixels)
                return IlbmTooLarge;
            if (header.compression > 1)
                return IlbmBadCompression;
            // Every two body bytes give at most 128 row bytes, so a body too
            // short for the rows is refused before the planes are allocated.
            const uint64_t rowBytes = ((uint64_t(header.width) + 15) / 16) * 2;
            const uint64_t needed =
                rowBytes * header.height * (header.depth + (header.masking == IlbmMaskPlane ? 1 : 0));
            // A 320 x 200 picture with 5 planes and no mask needs 40 x 200 x 5 = 40000 bytes, so a
            // compressed body under 625 bytes is refused.
            if ((header.compression == 0 && available < needed) ||
                (header.compression == 1 && uint64_t(available) * 64 < needed))
                return IlbmBadStructure;
            // From here the bitmap belongs to this function until it is handed over. Once decoding
            // succeeds no later chunk can cause an error return, because BMHD and BODY are both
            // ignored while bitmap is set.
            bitmap = AllocBitMap(header.width, header.height, header.depth, BMF_CLEAR, nullptr);
            if (!bitmap)
                return IlbmNoMemory;
            const IlbmStatus status = DecodeBody(header, chunk, available, bitmap);
            if (status != IlbmOk) {
                FreeBitMap(bitmap);
                return status;
            }
        }
        if (!walk.Skip(available))
            break;
        // Odd-sized chunks are followed by a pad byte not counted in their size. If it is absent
        // at the end of the data, the walk just stops and keeps what was decoded.
        if ((chunkSize & 1) && !walk.Skip(1))
            break;
    }
    if (!bitmap)
        return IlbmNoBody;

    picture->planes = bitmap;
    picture->width = header.width;
    picture->height = header.height;
    picture->depth = header.depth;
    picture->masking = header.masking;
    picture->compression = header.compression;
    if (cmap) {
        // Depth 5 wants 3 x 32 = 96 bytes; depth 8 wants 768, exactly the palette array. A shorter
        // CMAP leaves the remaining entries zero.
        const size_t wanted = size_t(3) << header.depth;
        std::memcpy(picture->palette, cmap, wanted < cmapSize ? wanted : cmapSize);
        picture->hasPalette = 1;
    }
    return IlbmOk;
}

IlbmStatus ReadIlbmFile(const char* path, IlbmPicture* picture)
{
    // Done ahead of the path check so that a missing path or unopenable file also leaves an empty
    // picture.
    if (picture)
        std::memset(picture, 0, sizeof *picture);
    if (!path || !picture)
        return IlbmNotIlbm;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return IlbmNotIlbm;
    std::vector<uint8_t> bytes;
    uint8_t block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        // Tested before the block is appended, so the buffer never holds more than the limit.
        if (bytes.size() + got > IlbmMaxFileBytes) {
            std::fclose(file);
            return IlbmTooLarge;
        }
        bytes.insert(bytes.end(), block, block + got);
    }
    std::fclose(file);
    return ReadIlbm(bytes.data(), bytes.size(), picture);
}

void PlanarToChunky(const uint8_t* planes, uint8_t* out, uint32_t width, uint32_t rows, uint32_t depth,
                    uint32_t bytesPerRow, uint32_t)
{
    if (!planes || !out || depth < 1 || depth > 8)
        return;
    const NibbleTables& tables = Tables();
    // Width 13 gives rows 16 bytes apart; the three padding bytes are not written.
    const size_t outStride = (static_cast<size_t>(width) + 3) & ~size_t(3);
    const size_t planeBytes = static_cast<size_t>(rows) * bytesPerRow;
    // Bounded by bytesPerRow so that input is not read from the next row. If the source rows are
    // too short for width, the output pixels beyond them keep their old values.
    const uint32_t coveredBytes = (width + 7) / 8 < bytesPerRow ? (width + 7) / 8 : bytesPerRow;
    const uint32_t wholeBytes = width / 8 < coveredBytes ? width / 8 : coveredBytes;
    for (uint32_t row = 0; row < rows; row++) {
        const uint8_t* rowStart = planes + static_cast<size_t>(row) * bytesPerRow;
        uint8_t* target = out + row * outStride;
        for (uint32_t column = 0; column < coveredBytes; column++) {
            uint32_t high = 0;
            uint32_t low = 0;
            const uint8_t* byte = rowStart + column;
            // Steps to the same byte in the next plane, so the planes must be contiguous. A pixel
            // set in planes 0 and 2 collects 1 | 4 = 5.
            for (uint32_t plane = 0; plane < depth; plane++, byte += planeBytes) {
                high |= tables[plane][*byte >> 4];
                low |= tables[plane][*byte & 15];
            }
            if (column < wholeBytes) {
                std::memcpy(target, &high, 4);
                std::memcpy(target + 4, &low, 4);
                target += 8;
            } else {
                // The last, partly used byte of a row whose width is no
                // multiple of 8: only the pixels the row holds.
                uint8_t eight[8];
                std::memcpy(eight, &high, 4);
                std::memcpy(eight + 4, &low, 4);
                // Width 9 has a stride of 12; eight bytes written from pixel 8 would reach 16,
                // into the next row or past the buffer. Here one byte is copied.
                std::memcpy(target, eight, width - column * 8);
            }
        }
    }
}
