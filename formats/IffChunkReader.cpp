/*
 * Seeks to the header afresh on each call, so callers may leave chunk data unread; 5 data bytes at
 * offset 20 put the next header at 26.
 */
#include "formats/IffChunkReader.h"

bool IffChunkReader::next(IffChunk& chunk) {
    if (next_ > reader_.size() || reader_.size() - next_ < 8 || !reader_.seek(next_)) return false;
    chunk.id = reader_.u32be();
    chunk.size = reader_.u32be();
    if (reader_.failed()) return false;
    chunk.dataOffset = next_ + 8;
    uint64_t left = reader_.size() - chunk.dataOffset;
    chunk.available = chunk.size < left ? chunk.size : left;
    next_ = chunk.dataOffset + chunk.size + (chunk.size & 1);
    return true;
}
