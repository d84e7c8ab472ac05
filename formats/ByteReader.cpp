/*
 * Serves reads from a memory block or from a file through one position_, which never passes size_.
 * File reads go through a window that fill() loads, except for large ones, which go directly to
 * the caller. The field readers are built on read(), and read() and peek() on readSome(), so the
 * bounds and the failure mark are handled in few places.
 */
#include "formats/ByteReader.h"

#include <algorithm>
#include <cstring>

#include "formats/FormatRequest.h"

ByteReader::ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}

ByteReader::ByteReader(FILE* file, uint64_t size) : file_(file), size_(file ? size : 0) {}

ByteReader::ByteReader(FormatRequest* request) {
  if (!request) return;
  if (request->requestFile) {
    file_ = request->requestFile;
    size_ = request->requestFileSize;
  } else if (request->requestHeader) {
    data_ = request->requestHeader;
    size_ = request->requestHeaderSize;
  }
}

bool ByteReader::seek(uint64_t offset) {
  // An offset equal to the size is allowed and leaves the reader at its end.
  if (offset > size_) {
    failed_ = true;
    return false;
  }
  position_ = offset;
  return true;
}

bool ByteReader::skip(uint64_t count) {
  // Comparing with the remainder avoids adding a large count to the position, which could wrap.
  if (count > remaining()) {
    position_ = size_;
    failed_ = true;
    return false;
  }
  position_ += count;
  return true;
}

// Loads the window that holds position_; false at the end or on an I/O error.
bool ByteReader::fill() {
  if (position_ >= size_) return false;
  // Direct reads also move the file's own position, so each load seeks first.
  if (fseeko(file_, off_t(position_), SEEK_SET) != 0) {
    failed_ = true;
    return false;
  }
  const size_t want = size_t(std::min<uint64_t>(sizeof buffer_, size_ - position_));
  const size_t got = fread(buffer_, 1, want, file_);
  bufferStart_ = position_;
  bufferFill_ = got;
  if (got == 0) {
    failed_ = true;  // the file is shorter than its status said, or unreadable
    return false;
  }
  return true;
}

size_t ByteReader::readSome(void* out, size_t count) {
  auto* target = static_cast<uint8_t*>(out);
  const size_t wanted = size_t(std::min<uint64_t>(count, remaining()));
  if (wanted == 0) return 0;
  if (data_) {
    std::memcpy(target, data_ + position_, wanted);
    position_ += wanted;
    return wanted;
  }
  if (!file_) return 0;
  size_t done = 0;
  while (done < wanted) {
    if (position_ >= bufferStart_ && position_ < bufferStart_ + bufferFill_) {
      const size_t at = size_t(position_ - bufferStart_);
      const size_t take = std::min(wanted - done, bufferFill_ - at);
      std::memcpy(target + done, buffer_ + at, take);
      done += take;
      position_ += take;
      continue;
    }
    // With 100 bytes left in the window and 20000 wanted, the first pass copies 100 and the
    // remaining 19900 are read directly, as they exceed the 16384-byte buffer.
    if (wanted - done >= sizeof buffer_) {
      // Large reads go straight to the caller's memory.
      if (fseeko(file_, off_t(position_), SEEK_SET) != 0) {
        failed_ = true;
        break;
      }
      const size_t asked = wanted - done;
      const size_t got = fread(target + done, 1, asked, file_);
      done += got;
      position_ += got;
      if (got < asked) {
        failed_ = true;
        break;
      }
      continue;
    }
    if (!fill()) break;
  }
  return done;
}

bool ByteReader::read(void* out, size_t count) {
  if (count > remaining()) {
    std::memset(out, 0, count);
    // Moving to the end makes later non-empty reads fail too, so fields after a missing one are
    // not taken from the wrong place.
    position_ = size_;
    failed_ = true;
    return false;
  }
  const size_t got = readSome(out, count);
  if (got != count) {
    std::memset(static_cast<uint8_t*>(out) + got, 0, count - got);
    failed_ = true;
    return false;
  }
  return true;
}

int ByteReader::peek() {
  uint8_t value;
  const uint64_t at = position_;
  if (readSome(&value, 1) != 1) return -1;
  // Only the position is put back; in file mode the byte stays in the window, so reading it next
  // costs no further file access.
  position_ = at;
  return value;
}

bool ByteReader::u8(uint8_t& value) { return read(&value, 1); }

bool ByteReader::u16le(uint16_t& value) {
  uint8_t bytes[2];
  const bool ok = read(bytes, 2);
  // A failed read leaves the bytes zeroed, so the value is then 0 and not undefined.
  value = uint16_t(bytes[0] | bytes[1] << 8);
  return ok;
}

bool ByteReader::u16be(uint16_t& value) {
  uint8_t bytes[2];
  const bool ok = read(bytes, 2);
  value = uint16_t(bytes[0] << 8 | bytes[1]);
  return ok;
}

bool ByteReader::u32le(uint32_t& value) {
  uint8_t bytes[4];
  const bool ok = read(bytes, 4);
  value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
  return ok;
}

bool ByteReader::u32be(uint32_t& value) {
  uint8_t bytes[4];
  const bool ok = read(bytes, 4);
  value = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
  return ok;
}
