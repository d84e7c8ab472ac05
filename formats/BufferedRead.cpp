/*
 * Keeps a window of source bytes between position_ and valid_ and reloads it when a decoder runs
 * past its end. The inline calls in the header serve what the window holds; the slower cases come
 * here.
 */
#include "formats/BufferedRead.h"

#include <cstring>

bool BufferedRead::refill() {
    position_ = 0;
    valid_ = source_.readSome(buffer_, kBufferSize);
    return valid_ > 0;
}

int BufferedRead::refillAndTake() {
    if (!refill()) return -1;
    return buffer_[position_++];
}

size_t BufferedRead::readPast(uint8_t* destination, size_t length) {
    size_t left = valid_ - position_;
    std::memcpy(destination, buffer_ + position_, left);
    // The window is used up, so it is marked empty before any bytes are taken directly from the
    // source.
    position_ = valid_ = 0;
    size_t delivered = left;
    size_t missing = length - left;
    // A large request would only be copied twice through the window.
    if (missing > kBufferSize / 2) {
        while (missing > 0) {
            size_t got = source_.readSome(destination + delivered, missing);
            if (got == 0) break;
            delivered += got;
            missing -= got;
        }
        return delivered;
    }
    while (missing > 0 && refill()) {
        size_t take = missing < valid_ ? missing : valid_;
        std::memcpy(destination + delivered, buffer_, take);
        // Bytes after `take` stay in the window for the next call.
        position_ = take;
        delivered += take;
        missing -= take;
    }
    return delivered;
}

size_t BufferedRead::skip(size_t length) {
    size_t left = valid_ - position_;
    if (length <= left) {
        position_ += length;
        return length;
    }
    position_ = valid_ = 0;
    uint64_t rest = length - left;
    uint64_t available = source_.remaining();
    // Limited to what remains, because the reader's own skip would otherwise mark it as failed.
    uint64_t step = rest < available ? rest : available;
    source_.skip(step);
    return left + size_t(step);
}
