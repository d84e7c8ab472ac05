// A bounded cursor over the bytes a reader may read: a memory block or an
// open file of known size. Every field is asked of it; a read that does not
// fit in what remains fails, leaves the output zeroed and marks the reader
// failed (sticky), so a reader may take several fields and test failed()
// once. Nothing is read past size(), whatever the file really holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FormatRequest;

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size);
  // Reads `file` from offset 0 up to `size` bytes (seeks as needed).
  ByteReader(FILE* file, uint64_t size);
  // Over the request's file and file size; over its header bytes when the
  // request has no file.
  explicit ByteReader(FormatRequest* request);

  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  uint64_t size() const { return size_; }
  uint64_t position() const { return position_; }
  uint64_t remaining() const { return size_ - position_; }
  bool failed() const { return failed_; }
  bool atEnd() const { return position_ >= size_; }

  // Moves to an absolute offset, at most size(); beyond it fails.
  bool seek(uint64_t offset);
  bool skip(uint64_t count);

  // All `count` bytes or nothing (the output is zeroed on failure).
  bool read(void* out, size_t count);
  // Up to `count` bytes; answers how many were read (0 at the end, which is
  // not a failure). An I/O error marks the reader failed.
  size_t readSome(void* out, size_t count);

  bool u8(uint8_t& value);
  bool u16le(uint16_t& value);
  bool u16be(uint16_t& value);
  bool u32le(uint32_t& value);
  bool u32be(uint32_t& value);

  // Value forms: 0 and the sticky failure when the field does not fit.
  uint8_t u8() { uint8_t v; u8(v); return v; }
  uint16_t u16le() { uint16_t v; u16le(v); return v; }
  uint16_t u16be() { uint16_t v; u16be(v); return v; }
  uint32_t u32le() { uint32_t v; u32le(v); return v; }
  uint32_t u32be() { uint32_t v; u32be(v); return v; }

  // The next byte without consuming it, or -1 at the end.
  int peek();

 private:
  bool fill();

  const uint8_t* data_ = nullptr;  // memory mode
  FILE* file_ = nullptr;           // file mode
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  bool failed_ = false;
  // File mode keeps a window of the file: bytes [bufferStart_, bufferStart_ + bufferFill_).
  uint64_t bufferStart_ = 0;
  size_t bufferFill_ = 0;
  uint8_t buffer_[16384];
};
