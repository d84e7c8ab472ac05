// Walks the chunks of an IFF file (big-endian): a 4-character identifier, a
// 32-bit size, the data and a pad byte after an odd size. Each step moves
// past at least one whole chunk header, so a walk over any bytes ends.
#pragma once

#include <cstdint>

#include "formats/ByteReader.h"

constexpr uint32_t IffId(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

struct IffChunk {
    uint32_t id = 0;
    uint32_t size = 0;
    uint64_t dataOffset = 0;
    // Data bytes the file really holds (the size may promise more).
    uint64_t available = 0;
};

class IffChunkReader {
public:
    // The first chunk header is at `start`.
    IffChunkReader(ByteReader& reader, uint64_t start) : reader_(reader), next_(start) {}

    // Reads the next chunk header and leaves the reader at its data; false
    // at the end of the file (no whole header left).
    bool next(IffChunk& chunk);

    // Continue after `offset` instead of after the current chunk.
    void resumeAt(uint64_t offset) { next_ = offset; }

private:
    ByteReader& reader_;
    uint64_t next_;
};
