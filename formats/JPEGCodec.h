// JPEG coding over a format request, on the codec library's 6b interface.
// Grey files load as grey records, colour files as planar RGB; saving writes
// a 24-bit planar record as a colour JPEG. Codec errors come back as status
// codes: the codec's error exit jumps back into code that owns no objects
// with destructors, so nothing unwinds through the codec's C frames.
#pragma once

#include <cstdint>

#include "formats/FormatRequest.h"
#include "formats/KTIOStatus.h"

// KTIO_OK when the header bytes start FF D8 FF E0 or FF D8 FF E1 and the
// codec reads the file's header; the record then has the picture's width,
// height, depth (components x 8) and type (requestGreyType for one
// component, else requestRGBType). KTIO_NOT_RECOGNISED otherwise, or
// KTIO_CANNOT_OPEN when requestPath cannot be opened.
KTIOStatus JPEGRecognise(FormatRequest* request);

// Decodes requestPath into the allocated record. KTIO_OK; KTIO_CANNOT_OPEN;
// KTIO_FAILED for a codec error or a picture of other than 1 or 3
// components; KTIO_READ_ERROR for a file that ends early; KTIO_ABORTED when
// the progress requester says stop.
KTIOStatus JPEGLoad(FormatRequest* request);

// The codec's messages go to the standard error stream; fuzz targets turn
// them off for the whole process.
void SetJPEGMessagesShown(bool shown);

struct JPEGSaveSettings {
  int32_t quality;      // 1..100
  bool progressive;
};

// Encodes the request's 24-bit planar record to requestFile, or to
// requestPath (opened "wb" and closed here) when requestFile is NULL.
// KTIO_OK; KTIO_CANNOT_OPEN; KTIO_FAILED for a codec error or a record that
// is not 24-bit planar; KTIO_WRITE_ERROR when closing the file fails;
// KTIO_ABORTED when the progress requester says stop.
KTIOStatus JPEGSave(FormatRequest* request, const JPEGSaveSettings& settings);
