// Buffered byte input of the run-length decoders (TGA, BMP, PCX): a
// 1024-byte window over a bounded ByteReader, so that a decoder can take its
// bytes one at a time without a call per byte. A request larger than half the
// window goes straight to the reader. One BufferedRead belongs to one load;
// at the end of the input it delivers fewer bytes, never stale ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/ByteReader.h"

class BufferedRead {
public:
    static constexpr size_t kBufferSize = 1024;

    // Reads `source` from its current position on; the reader stays the caller's.
    explicit BufferedRead(ByteReader& source) : source_(source) {}
    BufferedRead(const BufferedRead&) = delete;
    BufferedRead& operator=(const BufferedRead&) = delete;

    // Copies up to `length` bytes to `destination`; answers the number copied.
    size_t read(uint8_t* destination, size_t length) {
        if (length <= valid_ - position_) {
            std::memcpy(destination, buffer_ + position_, length);
            position_ += length;
            return length;
        }
        return readPast(destination, length);
    }

    // Next byte, or -1 at the end of the input.
    int byte() {
        if (position_ < valid_) return buffer_[position_++];
        return refillAndTake();
    }

    // Skips up to `length` bytes; answers the number skipped.
    size_t skip(size_t length);

    // Forgets the buffered bytes, so the source may be moved elsewhere.
    void reset() { position_ = valid_ = 0; }

private:
    size_t readPast(uint8_t* destination, size_t length);
    int refillAndTake();
    bool refill();

    ByteReader& source_;
    size_t position_ = 0;
    size_t valid_ = 0;
    uint8_t buffer_[kBufferSize];
};
