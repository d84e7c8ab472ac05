// Result codes shared by every format operation and format-library routine.
// The numbers are fixed: callers compare against them and the status texts
// are indexed by them.
#pragma once

#include <cstdint>

enum KTIOStatus : uint32_t {
  KTIO_OK = 1,              // done; from recognise: the file is in this format
  KTIO_NO_MEMORY = 2,       // an allocation failed, or a picture is too large to hold
  KTIO_READ_ERROR = 3,      // nothing could be read, a short read, or a broken structure
  KTIO_WRITE_ERROR = 4,     // a write failed
  KTIO_FAILED = 6,          // the routine could not run, a codec error, an unknown layout
  KTIO_UNSUPPORTED = 7,     // depth, compression or variant not handled
  KTIO_NOT_RECOGNISED = 8,  // no format claimed the file, or no such format
  KTIO_ABORTED = 9,         // the user cancelled; never shown
  KTIO_CANNOT_OPEN = 10,    // the file's status could not be read or it could not be opened
  KTIO_BAD_HEADER = 11,     // a PPM header that does not read as "P6 w h 255"
  KTIO_NO_SAVER = 12,       // the format cannot save
};

// Number of entries of the status text table (index 0 stays empty; 5 is
// produced by nothing but keeps its text).
constexpr uint32_t KTIO_STATUS_COUNT = 13;
