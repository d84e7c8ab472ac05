// The interchange bitmap between the format readers and writers and the image
// engine, its allocation, its conversion to three 8-bit planes and the
// row-transfer routines every format moves its rows through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/KTIOStatus.h"

struct FormatRequest;
struct ImageRecord;

// One numbering for record types and for the layouts PutRows/GetRows accept.
enum KTIOPixelType : uint32_t {
  KTIO_PIXEL_NONE = 0,
  KTIO_PIXEL_PLANAR_RGB = 1,  // three separate 8-bit planes R, G, B
  KTIO_PIXEL_RGB = 3,         // R,G,B bytes per pixel
  KTIO_PIXEL_RGBX = 4,        // R,G,B and one unused byte per pixel
  KTIO_PIXEL_RGB565 = 7,      // 16-bit little-endian words, red in bits 15-11
  KTIO_PIXEL_BITPLANES = 8,   // one bit plane per depth bit, leftmost pixel in the MSB
  KTIO_PIXEL_GREY = 9,        // one byte per pixel
  KTIO_PIXEL_INDEX = 11,      // one palette index per pixel
  KTIO_PIXEL_BGR = 12,        // B,G,R bytes per pixel
  KTIO_PIXEL_PLANAR4 = 13,    // four separate 8-bit planes
  KTIO_PIXEL_BGRX = 14,       // B,G,R and one unused byte per pixel
};

// Largest picture any reader may ask for: a side of 1..32767 pixels and at
// most 2^28 pixels in all. Readers check a header against it before they set
// the record's size, so no allocation is ever sized from an absurd header.
constexpr uint32_t KTIO_MAX_SIDE = 32767;
constexpr uint64_t KTIO_MAX_PIXELS = uint64_t(1) << 28;

// Lowers (or restores, with 0) the pixel limit for the whole process; fuzz
// targets use it to keep absurd but legal headers cheap.
void SetKTIOPixelLimit(uint64_t maxPixels);

// KTIO_OK when width x height may be held; KTIO_READ_ERROR for a zero side;
// KTIO_NO_MEMORY when a side or the area is above the limit. Arguments are
// 64-bit so that a reader can pass a header field unconverted.
KTIOStatus CheckImageSize(int64_t width, int64_t height);

// A plane in the image engine's plane layout: one zeroed block that starts
// with a table of row pointers, then the rows (stride bytes each, stride the
// width rounded up to a multiple of 4), then 32 spare bytes. The block is
// addressed through its table and freed with one free(); a document can take
// such a plane over as one of its own.
using RecordPlaneRows = uint8_t**;
RecordPlaneRows AllocRecordPlaneRows(uint32_t width, uint32_t rows);
void FreeRecordPlaneRows(RecordPlaneRows plane);

struct ImageRecordLink {
  ImageRecord* next;
  ImageRecord* prev;
};

struct ImageRecordList {
  ImageRecord* first;
  ImageRecord* last;
};

// Allocated zeroed; a record owns its storage, its alpha record, its layer
// records and the request it points to. Row 0 is the top row in every type.
struct ImageRecord {
  ImageRecordLink recordNode;        // links of a layer record in its parent's recordLayers
  FormatRequest* recordRequest;      // the request the record was loaded through, or NULL
  uint32_t recordWidth;
  uint32_t recordHeight;
  uint32_t recordDepth;              // 8 grey/palette, 24 true colour, or the plane count of type 8
  int32_t recordBytesPerRow;         // stride of every plane or interleaved row; 0 until allocated
  KTIOPixelType recordPixelType;
  uint8_t* recordStorage;            // the single block of types 3, 4, 8, 9 and 11
  uint8_t* recordPlanes[32];         // bit plane i of type 8
  uint8_t* recordRGB;                // type 3
  uint8_t* recordRGBX;               // type 4
  uint8_t* recordRed;                // row 0 of the planes of type 1
  uint8_t* recordGreen;
  uint8_t* recordBlue;
  uint8_t* recordGrey;               // type 9
  uint8_t* recordIndex;              // type 11
  uint8_t* recordPlane4[4];          // row 0 of the planes of type 13
  ImageRecord* recordAlpha;          // a layer record's 8-bit grey coverage, or NULL
  uint32_t recordPalette[256];       // 0x00BBGGRR, red in the low byte
  ImageRecordList recordLayers;
  RecordPlaneRows recordRedRows;     // row tables of the three planes of type 1
  RecordPlaneRows recordGreenRows;
  RecordPlaneRows recordBlueRows;
  RecordPlaneRows recordPlane4Rows[4];
  int32_t recordLayerX;
  int32_t recordLayerY;
  uint32_t recordOpacity;            // 0..255; 255 when a record is made
};

// A zeroed record with opacity 255 and its storage, or NULL (after
// ShowKTIOError(2) when memory ran out). bytesPerRow 0 lets the type choose.
ImageRecord* NewImageRecord(uint32_t width, uint32_t height, uint32_t depth,
                            int32_t bytesPerRow, KTIOPixelType type);

// Allocates the storage for the record's width, height, depth and type,
// computing recordBytesPerRow when it is 0. 1 on success; 0 after
// ShowKTIOError(2) when memory ran out or the size is above the limit; 0
// without a message for a type it does not know.
int AllocImageRecordData(ImageRecord* record);

// Frees the storage and the row tables; the record itself stays.
void FreeImageRecordData(ImageRecord* record);

// Frees the request, the storage, the alpha record and every layer record
// (recursively), then the record. NULL is ignored.
void FreeImageRecord(ImageRecord* record);

// A new type-1 record with the same picture as a record of type 8, 9, 11 or
// 13; NULL for any other type, for 9 to 23 bit planes, or when memory ran out.
// The second argument is the target type and must be 1.
ImageRecord* ConvertToRGB(ImageRecord* record, uint32_t targetType);
// Whether ConvertToRGB knows the record's type and depth (it may still run
// out of memory).
bool ConvertsToRGB(const ImageRecord* record);

// Stores `rows` rows of `width` pixels from `source` (rows sourceBytesPerRow
// apart) at column x of rows firstRow onward. 1, or 0 with nothing stored for
// a pair of types it does not handle or a block outside the record.
int PutRows(ImageRecord* record, uint32_t x, uint32_t firstRow, uint32_t width, uint32_t rows,
            int32_t sourceBytesPerRow, KTIOPixelType sourceType, const uint8_t* source);

// The reverse of PutRows for type-1 records into targets of type 3, 12 or 4
// (the fourth byte left as it was). 1, or 0 with nothing written.
int GetRows(const ImageRecord* record, uint32_t x, uint32_t firstRow, uint32_t width, uint32_t rows,
            int32_t targetBytesPerRow, KTIOPixelType targetType, uint8_t* target);

// Appends a layer record (with an 8-bit grey alpha record of the same size)
// to the record's layers; the layer record or NULL.
ImageRecord* AddLayerRecord(ImageRecord* record, uint32_t width, uint32_t height, uint32_t depth,
                            KTIOPixelType type);

// Bit planes to one byte per pixel: `depth` (1..8) planes of `rows` rows,
// `planeBytesPerRow` bytes each, stored one after another (plane k at
// k x rows x planeBytesPerRow); bit k of an output byte comes from plane k.
// Output rows are outBytesPerRow apart; exactly `width` bytes are written
// per row (width must not exceed planeBytesPerRow x 8).
void PlanesToIndices(const uint8_t* planes, uint32_t depth, uint32_t width, uint32_t rows,
                     uint32_t planeBytesPerRow, uint8_t* out, uint32_t outBytesPerRow);
