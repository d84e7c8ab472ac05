/*
 * Allocates, frees and converts the pixel memory of image records, and moves rows between a record
 * and the pixel layouts that codecs use. NewImageRecord sets the fields and hands over to
 * AllocImageRecordData, which owns the choice of stride and memory layout; FreeImageRecord undoes
 * it all, alpha and layers included. Planar records own one block per plane, each with a row table
 * in front, while the other types share a single block. ConvertToRGB builds a new planar record
 * from bit planes, grey, indices or four planes, partly through PlanesToIndices and PutRows. The
 * pixel limit is shared by all threads.
 */
#include "formats/ImageRecord.h"

#include <atomic>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "formats/FormatLibrary.h"
#include "image/PlaneRows.h"

namespace {

constexpr size_t kSpareBlockBytes = 1024;  // decoders may write whole groups past a row's end
// Added per row to the size of an index block only; the rows themselves stay recordBytesPerRow
// apart.
constexpr size_t kSpareIndexRowBytes = 64;
constexpr size_t kSparePlaneBytes = 32;

void reportNoMemory() {
  if (!KTIOAllocationIsSilent()) ShowKTIOError(KTIO_NO_MEMORY);
}

// 5 becomes 8, and 8 stays 8. The sum is made in 64 bits, so it cannot wrap before the result is
// cut to 32.
uint32_t roundUp4(uint64_t value) { return uint32_t((value + 3) & ~uint64_t(3)); }

// The type alone is not enough: a record whose planes are absent is refused before its pointers
// are used.
bool isPlanar(const ImageRecord* record) {
  return record->recordPixelType == KTIO_PIXEL_PLANAR_RGB && record->recordRed && record->recordGreen &&
         record->recordBlue;
}

// A block [x, x+width) x [firstRow, firstRow+rows) that lies inside the record.
bool insideRecord(const ImageRecord* record, uint32_t x, uint32_t firstRow, uint32_t width, uint32_t rows) {
  // Added in 64 bits, since x = 0xFFFFFFFF with width 2 would wrap to 1 in 32 bits and pass.
  return uint64_t(x) + width <= record->recordWidth && uint64_t(firstRow) + rows <= record->recordHeight;
}

}  // namespace

namespace {
// Atomic because loads on several threads may read it while another sets it.
std::atomic<uint64_t> pixelLimit{KTIO_MAX_PIXELS};
}

// The limit can be lowered but not raised above KTIO_MAX_PIXELS; 0 puts that maximum back.
void SetKTIOPixelLimit(uint64_t maxPixels) {
  pixelLimit.store(maxPixels == 0 || maxPixels > KTIO_MAX_PIXELS ? KTIO_MAX_PIXELS : maxPixels);
}

// Sizes of zero or less count as a damaged file, sizes that are too big as a lack of memory. The
// sides are checked first, which bounds the product compared with the pixel limit. Signed 64-bit
// parameters take a full uint32_t without turning it negative.
KTIOStatus CheckImageSize(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return KTIO_READ_ERROR;
  if (width > KTIO_MAX_SIDE || height > KTIO_MAX_SIDE) return KTIO_NO_MEMORY;
  if (uint64_t(width) * uint64_t(height) > pixelLimit.load()) return KTIO_NO_MEMORY;
  return KTIO_OK;
}

// One block holds the row pointers and then the pixels. With 8-byte pointers, width 5 and 2 rows,
// the stride is 8 and the table 16 bytes: row 0 starts at byte 16, row 1 at 24, and the block is
// 16 + 16 + 32 = 64 bytes. Entry 0 is therefore also the start of a contiguous plane, which
// PutRows and GetRows step through by stride.
RecordPlaneRows AllocRecordPlaneRows(uint32_t width, uint32_t rows) {
  if (rows == 0) return nullptr;
  size_t stride = roundUp4(width);
  size_t table = size_t(rows) * sizeof(uint8_t*);
  // The image engine's blocks: the planes of a loaded picture become a
  // document's as they are, and large ones come on large pages.
  uint8_t* block = AllocPlaneBlock(table + stride * rows + kSparePlaneBytes);
  if (!block) return nullptr;
  auto** rowTable = reinterpret_cast<uint8_t**>(block);
  for (uint32_t row = 0; row < rows; ++row) rowTable[row] = block + table + stride * row;
  return rowTable;
}

// The table stands at the start of the block, so the plane pointer is the address to free, and the
// pixels go with it.
void FreeRecordPlaneRows(RecordPlaneRows plane) { FreePlaneBlock(plane); }

// Answers 1 with the pixel pointers set, or 0 with none of them set. The record must not own
// pixels yet, because its pointers are overwritten without being freed. Size, type and, for bit
// planes, depth have to be filled in beforehand.
int AllocImageRecordData(ImageRecord* record) {
  if (!record) return 0;
  const uint32_t width = record->recordWidth;
  const uint32_t height = record->recordHeight;
  const KTIOPixelType type = record->recordPixelType;
  // A stride of 0 asks for the default. Width 5 gives 8 for one-byte pixels, 16 for RGB (15
  // rounded up), 20 for RGBX and 2 for bit planes. Types a record cannot be stored in fall to the
  // default case and answer 0 without an error message.
  if (record->recordBytesPerRow == 0) {
    switch (type) {
      case KTIO_PIXEL_PLANAR_RGB:
      case KTIO_PIXEL_GREY:
      case KTIO_PIXEL_INDEX:
      case KTIO_PIXEL_PLANAR4: record->recordBytesPerRow = int32_t(roundUp4(width)); break;
      case KTIO_PIXEL_RGB: record->recordBytesPerRow = int32_t(roundUp4(uint64_t(width) * 3)); break;
      case KTIO_PIXEL_RGBX: record->recordBytesPerRow = int32_t(uint64_t(width) * 4); break;
      case KTIO_PIXEL_BITPLANES: record->recordBytesPerRow = int32_t(((width + 15) >> 4) * 2); break;
      default: return 0;
    }
  }
  // A stride that cannot hold a row, or a size above the limit, could only
  // come from a broken caller or header; treat it as memory we cannot give.
  const uint64_t stride = uint64_t(uint32_t(record->recordBytesPerRow));
  // This has to come before the byte counts are computed, as the limits on the sides and the
  // stride test keep bad headers out of those products. A negative stride fails here too.
  bool fits = CheckImageSize(width, height) == KTIO_OK && record->recordBytesPerRow > 0;
  if (fits) {
    switch (type) {
      case KTIO_PIXEL_PLANAR_RGB:
      case KTIO_PIXEL_PLANAR4:
      case KTIO_PIXEL_GREY:
      case KTIO_PIXEL_INDEX: fits = stride >= width; break;
      case KTIO_PIXEL_RGB: fits = stride >= uint64_t(width) * 3; break;
      case KTIO_PIXEL_RGBX: fits = stride >= uint64_t(width) * 4; break;
      case KTIO_PIXEL_BITPLANES:
        // The depth bounds the loop that fills recordPlanes below.
        fits = stride * 8 >= width && record->recordDepth >= 1 && record->recordDepth <= 32;
        break;
      default: return 0;
    }
  }
  if (!fits) {
    reportNoMemory();
    return 0;
  }

  switch (type) {
    case KTIO_PIXEL_PLANAR_RGB:
    case KTIO_PIXEL_PLANAR4: {
      // The planes of these types are in the image engine's layout, whose
      // stride is the width rounded to 4; a caller's other stride cannot hold.
      if (stride != roundUp4(width)) {
        reportNoMemory();
        return 0;
      }
      const int count = type == KTIO_PIXEL_PLANAR_RGB ? 3 : 4;
      RecordPlaneRows planes[4] = {};
      // The record is written only after all planes exist. If one fails, those obtained so far are
      // given back and the record's pointers are untouched.
      for (int i = 0; i < count; ++i) {
        planes[i] = AllocRecordPlaneRows(width, height);
        if (!planes[i]) {
          for (int j = 0; j < i; ++j) FreeRecordPlaneRows(planes[j]);
          reportNoMemory();
          return 0;
        }
      }
      if (type == KTIO_PIXEL_PLANAR_RGB) {
        // The row tables own the memory; recordRed, recordGreen and recordBlue point at row 0
        // inside the same blocks and must not be freed themselves.
        record->recordRedRows = planes[0];
        record->recordGreenRows = planes[1];
        record->recordBlueRows = planes[2];
        record->recordRed = planes[0][0];
        record->recordGreen = planes[1][0];
        record->recordBlue = planes[2][0];
      } else {
        for (int i = 0; i < 4; ++i) {
          record->recordPlane4Rows[i] = planes[i];
          record->recordPlane4[i] = planes[i][0];
        }
      }
      return 1;
    }
    default: break;
  }

  // For an index picture 10 pixels wide and 2 high the stride is 12 and the block 2 * (12 + 64) +
  // 1024 = 1176 bytes. Bit planes need stride * height once per plane.
  size_t bytes = 0;
  switch (type) {
    case KTIO_PIXEL_RGB:
    case KTIO_PIXEL_RGBX:
    case KTIO_PIXEL_GREY: bytes = stride * height + kSpareBlockBytes; break;
    case KTIO_PIXEL_BITPLANES: bytes = stride * height * record->recordDepth + kSpareBlockBytes; break;
    case KTIO_PIXEL_INDEX: bytes = height * (stride + kSpareIndexRowBytes) + kSpareBlockBytes; break;
    default: return 0;
  }
  // Zeroed, so rows that a decoder does not reach read as 0.
  auto* block = static_cast<uint8_t*>(std::calloc(1, bytes));
  if (!block) {
    reportNoMemory();
    return 0;
  }
  // recordStorage is the pointer that gets freed; the typed pointer set below is a second name for
  // the same block.
  record->recordStorage = block;
  switch (type) {
    case KTIO_PIXEL_RGB: record->recordRGB = block; break;
    case KTIO_PIXEL_RGBX: record->recordRGBX = block; break;
    case KTIO_PIXEL_GREY: record->recordGrey = block; break;
    case KTIO_PIXEL_INDEX: record->recordIndex = block; break;
    case KTIO_PIXEL_BITPLANES:
      // The planes lie back to back, exactly stride * height bytes apart. PlanesToIndices depends
      // on this spacing, as it is given only the first plane.
      for (uint32_t plane = 0; plane < record->recordDepth; ++plane)
        record->recordPlanes[plane] = block + size_t(plane) * stride * height;
      break;
    default: break;
  }
  return 1;
}

// Releases the pixels but keeps the record with its size, type, palette, alpha and layers.
void FreeImageRecordData(ImageRecord* record) {
  if (!record) return;
  std::free(record->recordStorage);
  record->recordStorage = nullptr;
  // These point into the block just freed, as do the bit-plane pointers cleared next.
  record->recordRGB = record->recordRGBX = record->recordGrey = record->recordIndex = nullptr;
  std::memset(record->recordPlanes, 0, sizeof record->recordPlanes);
  // Rows handed to a document are set to NULL by the taker, so only planes
  // the record still owns are freed here. A record built over someone else's
  // planes has pointers but no row tables.
  FreeRecordPlaneRows(record->recordRedRows);
  FreeRecordPlaneRows(record->recordGreenRows);
  FreeRecordPlaneRows(record->recordBlueRows);
  record->recordRedRows = record->recordGreenRows = record->recordBlueRows = nullptr;
  record->recordRed = record->recordGreen = record->recordBlue = nullptr;
  for (int i = 0; i < 4; ++i) {
    FreeRecordPlaneRows(record->recordPlane4Rows[i]);
    record->recordPlane4Rows[i] = nullptr;
    record->recordPlane4[i] = nullptr;
  }
}

// All fields start at zero except the opacity, where 0 would mean invisible. Answers NULL without
// a message; the caller reports it.
static ImageRecord* newZeroedRecord() {
  auto* record = new (std::nothrow) ImageRecord{};
  if (record) record->recordOpacity = 255;
  return record;
}

// Frees the record together with its request, pixels, alpha record and layers. Alpha and layers go
// through this same function, so a layer's own alpha goes with it. NULL is accepted and ends the
// recursion.
void FreeImageRecord(ImageRecord* record) {
  if (!record) return;
  delete record->recordRequest;
  record->recordRequest = nullptr;
  FreeImageRecordData(record);
  FreeImageRecord(record->recordAlpha);
  ImageRecord* layer = record->recordLayers.first;
  while (layer) {
    // Taken before the layer is freed, since the link is stored inside it.
    ImageRecord* next = layer->recordNode.next;
    layer->recordNode = {};
    FreeImageRecord(layer);
    layer = next;
  }
  delete record;
}

// Answers a record owned by the caller, or NULL after the failure was handled. A bytesPerRow of 0
// lets AllocImageRecordData choose the stride.
ImageRecord* NewImageRecord(uint32_t width, uint32_t height, uint32_t depth, int32_t bytesPerRow,
                            KTIOPixelType type) {
  ImageRecord* record = newZeroedRecord();
  if (!record) {
    ShowKTIOError(KTIO_NO_MEMORY);
    return nullptr;
  }
  record->recordWidth = width;
  record->recordHeight = height;
  record->recordDepth = depth;
  record->recordBytesPerRow = bytesPerRow;
  record->recordPixelType = type;
  if (!AllocImageRecordData(record)) {
    // A plain delete is enough: a failed allocation leaves no pixels behind, and the new record
    // has no alpha, layers or request.
    delete record;
    return nullptr;
  }
  return record;
}

// Appends a layer that the parent record then owns, along with a grey alpha record of the same
// size. The pointer returned is for filling it in and stays valid while the parent holds it.
ImageRecord* AddLayerRecord(ImageRecord* record, uint32_t width, uint32_t height, uint32_t depth,
                            KTIOPixelType type) {
  if (!record) return nullptr;
  ImageRecord* layer = NewImageRecord(width, height, depth, 0, type);
  if (!layer) return nullptr;
  layer->recordAlpha = NewImageRecord(width, height, 8, 0, KTIO_PIXEL_GREY);
  // The layer is linked only once its alpha exists, so a failure here leaves the parent's list
  // unchanged.
  if (!layer->recordAlpha) {
    FreeImageRecord(layer);
    return nullptr;
  }
  // The old tail is read here and in the test below, so `last` may be replaced only at the end. An
  // empty list gets the layer as its first entry as well.
  layer->recordNode.prev = record->recordLayers.last;
  if (record->recordLayers.last)
    record->recordLayers.last->recordNode.next = layer;
  else
    record->recordLayers.first = layer;
  record->recordLayers.last = layer;
  return layer;
}

// Gathers one bit per plane into one byte per pixel, plane 0 as the lowest bit. The planes must
// lie one after another in memory, and `rows` must be their full height, since it also sets the
// distance from one plane to the next.
void PlanesToIndices(const uint8_t* planes, uint32_t depth, uint32_t width, uint32_t rows,
                     uint32_t planeBytesPerRow, uint8_t* out, uint32_t outBytesPerRow) {
  // More than 8 planes would not fit in an output byte. A refused call leaves `out` untouched and
  // tells the caller nothing.
  if (depth < 1 || depth > 8 || uint64_t(planeBytesPerRow) * 8 < width) return;
  // Spreads the 8 bits of a plane byte to bit 0 of 8 output bytes, MSB first.
  static const auto spread = [] {
    struct Table { uint64_t entry[256]; } table{};
    for (int value = 0; value < 256; ++value) {
      uint8_t bytes[8];
      for (int bit = 0; bit < 8; ++bit) bytes[bit] = (value >> (7 - bit)) & 1;
      // Copied as bytes, so that pixel 0 is first in memory whatever the machine's byte order.
      std::memcpy(&table.entry[value], bytes, 8);
    }
    return table;
  }();
  const size_t planeSize = size_t(planeBytesPerRow) * rows;
  const uint32_t wholeBytes = width / 8;
  const uint32_t tailPixels = width % 8;
  for (uint32_t row = 0; row < rows; ++row) {
    uint8_t* target = out + size_t(row) * outBytesPerRow;
    const uint8_t* source = planes + size_t(row) * planeBytesPerRow;
    for (uint32_t column = 0; column < wholeBytes; ++column) {
      // Table bytes are 0 or 1, so a shift of at most 7 stays inside its own byte. With depth 3
      // and plane bytes 0x80, 0x00 and 0x80, the first pixel becomes 1 | 4 = 5 and the other seven
      // 0.
      uint64_t word = 0;
      for (uint32_t plane = 0; plane < depth; ++plane)
        word |= spread.entry[source[plane * planeSize + column]] << plane;
      std::memcpy(target + size_t(column) * 8, &word, 8);
    }
    // Width 13 leaves 5 pixels after one whole byte. The group is built in full but only 5 bytes
    // are copied, so nothing is written past the row's width.
    if (tailPixels) {
      uint64_t word = 0;
      for (uint32_t plane = 0; plane < depth; ++plane)
        word |= spread.entry[source[plane * planeSize + wholeBytes]] << plane;
      uint8_t bytes[8];
      std::memcpy(bytes, &word, 8);
      std::memcpy(target + size_t(wholeBytes) * 8, bytes, tailPixels);
    }
  }
}

// `width` counts bytes. The strides are signed: with a negative source stride the rows are read
// upwards from `source`, which then points at the first row to be written.
static void copyRows(uint8_t* target, int32_t targetStride, const uint8_t* source, int32_t sourceStride,
                     uint32_t width, uint32_t rows) {
  for (uint32_t row = 0; row < rows; ++row)
    std::memcpy(target + ptrdiff_t(row) * targetStride, source + ptrdiff_t(row) * sourceStride, width);
}

// Repeats the conditions of ConvertToRGB without allocating anything, so the two have to be
// changed together. Planar RGB answers false, as ConvertToRGB has no case for it.
bool ConvertsToRGB(const ImageRecord* record) {
  if (!record) return false;
  switch (record->recordPixelType) {
    case KTIO_PIXEL_BITPLANES: {
      const uint32_t depth = record->recordDepth;
      return record->recordPlanes[0] && depth != 0 && (depth <= 8 || depth >= 24) && depth <= 32;
    }
    case KTIO_PIXEL_GREY: return record->recordGrey != nullptr;
    case KTIO_PIXEL_INDEX: return record->recordIndex != nullptr;
    case KTIO_PIXEL_PLANAR4: return record->recordPlane4[0] != nullptr;
    default: return false;
  }
}

// Answers a new planar record that the caller frees; the source stays unchanged and still belongs
// to its owner. NULL stands for a type or depth that does not convert, missing pixels or a failed
// allocation.
ImageRecord* ConvertToRGB(ImageRecord* record, uint32_t targetType) {
  if (!record || targetType != KTIO_PIXEL_PLANAR_RGB) return nullptr;
  const uint32_t width = record->recordWidth;
  const uint32_t height = record->recordHeight;
  const int32_t stride = record->recordBytesPerRow;
  switch (record->recordPixelType) {
    case KTIO_PIXEL_BITPLANES: {
      const uint32_t depth = record->recordDepth;
      if (!record->recordPlanes[0] || depth == 0 || (depth > 8 && depth < 24) || depth > 32) return nullptr;
      if (depth >= 24) {
        ImageRecord* result = NewImageRecord(width, height, depth, 0, KTIO_PIXEL_PLANAR_RGB);
        if (!result) return nullptr;
        uint8_t* targets[3] = {result->recordRed, result->recordGreen, result->recordBlue};
        // Planes 0 to 7 hold red, 8 to 15 green and 16 to 23 blue, lowest bit first. With 32
        // planes the last eight are not read. Each group of eight is contiguous, as
        // PlanesToIndices requires.
        for (int group = 0; group < 3; ++group)
          PlanesToIndices(record->recordPlanes[group * 8], 8, width, height, uint32_t(stride), targets[group],
                          uint32_t(result->recordBytesPerRow));
        std::memcpy(result->recordPalette, record->recordPalette, sizeof result->recordPalette);
        return result;
      }
      // Up to 8 planes take two steps: first to one index per pixel, then through the index case
      // below. The palette goes into the intermediate record because that case reads it from
      // there.
      ImageRecord* indices = NewImageRecord(width, height, depth, 0, KTIO_PIXEL_INDEX);
      if (!indices) return nullptr;
      PlanesToIndices(record->recordPlanes[0], depth, width, height, uint32_t(stride), indices->recordIndex,
                      uint32_t(indices->recordBytesPerRow));
      std::memcpy(indices->recordPalette, record->recordPalette, sizeof indices->recordPalette);
      ImageRecord* result = ConvertToRGB(indices, KTIO_PIXEL_PLANAR_RGB);
      // Freed whether or not the second step worked; the result shares no memory with it.
      FreeImageRecord(indices);
      if (result) std::memcpy(result->recordPalette, record->recordPalette, sizeof result->recordPalette);
      return result;
    }
    case KTIO_PIXEL_GREY: {
      if (!record->recordGrey) return nullptr;
      ImageRecord* result = NewImageRecord(width, height, 8, 0, KTIO_PIXEL_PLANAR_RGB);
      if (!result) return nullptr;
      // The same grey rows go into all three planes. They are copied row by row because the source
      // stride may differ from that of the new record.
      for (uint8_t* plane : {result->recordRed, result->recordGreen, result->recordBlue})
        copyRows(plane, result->recordBytesPerRow, record->recordGrey, stride, width, height);
      return result;
    }
    case KTIO_PIXEL_INDEX: {
      if (!record->recordIndex) return nullptr;
      ImageRecord* result = NewImageRecord(width, height, 24, 0, KTIO_PIXEL_PLANAR_RGB);
      if (!result) return nullptr;
      // Must come before PutRows, which looks the indices up in the palette of the record it
      // writes to, not in that of the source.
      std::memcpy(result->recordPalette, record->recordPalette, sizeof result->recordPalette);
      PutRows(result, 0, 0, width, height, stride, KTIO_PIXEL_INDEX, record->recordIndex);
      return result;
    }
    case KTIO_PIXEL_PLANAR4: {
      if (!record->recordPlane4[0]) return nullptr;
      ImageRecord* result = NewImageRecord(width, height, 24, 0, KTIO_PIXEL_PLANAR_RGB);
      if (!result) return nullptr;
      // Plane 0 alone fills red, green and blue, which gives a grey picture; the other three are
      // not read.
      for (uint8_t* plane : {result->recordRed, result->recordGreen, result->recordBlue})
        copyRows(plane, result->recordBytesPerRow, record->recordPlane4[0], stride, width, height);
      return result;
    }
    default: return nullptr;
  }
}

namespace {

// Interleaved source with Step bytes per pixel, its red, green and blue at
// the given offsets; fixed at compile time so that the loop stays tight.
template <int Step, int RedAt, int GreenAt, int BlueAt>
void putInterleavedScalar(uint8_t* __restrict red, uint8_t* __restrict green, uint8_t* __restrict blue,
                          const uint8_t* __restrict source, uint32_t width) {
  // The outputs and the source must not overlap, as __restrict promises the compiler. This loop
  // also finishes the pixels that the 16-pixel steps leave over.
  for (uint32_t column = 0; column < width; ++column) {
    red[column] = source[RedAt];
    green[column] = source[GreenAt];
    blue[column] = source[BlueAt];
    source += Step;
  }
}

#if defined(__x86_64__)
// Sixteen pixels per step with byte shuffles. Decoders hand over whole rows
// of three- or four-byte pixels, and splitting them into planes is the one
// per-pixel cost a load adds to the codec's own.
constexpr int8_t kZ = -1;  // a shuffle index that yields 0

// Answers how many pixels it wrote, a multiple of 16; the caller has to do the rest. For width 50
// that is 48. Step is 3 or 4 bytes per pixel, and Swap exchanges the first and third channel for
// blue-first sources. Reads stay within the row, since a step runs only when 16 whole pixels
// remain.
template <int Step, bool Swap>
__attribute__((target("ssse3"))) uint32_t putInterleavedSSSE3(uint8_t* __restrict red, uint8_t* __restrict green,
                                                              uint8_t* __restrict blue,
                                                              const uint8_t* __restrict source, uint32_t width) {
  uint32_t column = 0;
  if constexpr (Step == 3) {
    // Sixteen 3-byte pixels fill three registers, so a channel is scattered over all of them. The
    // first channel sits at bytes 0, 3, ... 45: six of them in `a`, five in `b` from its byte 2
    // on, and five in `c` from its byte 1 on. Each mask moves its share to the final place and
    // puts 0 elsewhere.
    const __m128i firstR = _mm_setr_epi8(0, 3, 6, 9, 12, 15, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ);
    const __m128i secondR = _mm_setr_epi8(kZ, kZ, kZ, kZ, kZ, kZ, 2, 5, 8, 11, 14, kZ, kZ, kZ, kZ, kZ);
    const __m128i thirdR = _mm_setr_epi8(kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, 1, 4, 7, 10, 13);
    const __m128i firstG = _mm_setr_epi8(1, 4, 7, 10, 13, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ);
    const __m128i secondG = _mm_setr_epi8(kZ, kZ, kZ, kZ, kZ, 0, 3, 6, 9, 12, 15, kZ, kZ, kZ, kZ, kZ);
    const __m128i thirdG = _mm_setr_epi8(kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, 2, 5, 8, 11, 14);
    const __m128i firstB = _mm_setr_epi8(2, 5, 8, 11, 14, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ);
    const __m128i secondB = _mm_setr_epi8(kZ, kZ, kZ, kZ, kZ, 1, 4, 7, 10, 13, kZ, kZ, kZ, kZ, kZ, kZ);
    const __m128i thirdB = _mm_setr_epi8(kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, kZ, 0, 3, 6, 9, 12, 15);
    for (; column + 16 <= width; column += 16, source += 48) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32));
      // The three parts fill different positions and are 0 elsewhere, so OR joins them into 16
      // samples in pixel order.
      const __m128i first = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, firstR), _mm_shuffle_epi8(b, secondR)),
                                         _mm_shuffle_epi8(c, thirdR));
      const __m128i middle = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, firstG), _mm_shuffle_epi8(b, secondG)),
                                          _mm_shuffle_epi8(c, thirdG));
      const __m128i last = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, firstB), _mm_shuffle_epi8(b, secondB)),
                                        _mm_shuffle_epi8(c, thirdB));
      // For BGR sources the first channel is blue and the last red, so only the destinations
      // change.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(red + column), Swap ? last : first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(green + column), middle);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + column), Swap ? first : last);
    }
  } else {
    // Each group of four pixels becomes four words of four bytes (first,
    // second, third and unused channel), then a 4 x 4 word transpose.
    const __m128i gather = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    for (; column + 16 <= width; column += 16, source += 64) {
      const __m128i s0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)), gather);
      const __m128i s1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16)), gather);
      const __m128i s2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 32)), gather);
      const __m128i s3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 48)), gather);
      // s0 holds pixels 0 to 3 as words F0 M0 L0 X0 (first, middle, last, unused), s1 pixels 4 to
      // 7 and so on. t0 is then F0 F1 M0 M1 and t1 F2 F3 M2 M3; their low halves join to the whole
      // first channel and their high halves to the middle one.
      const __m128i t0 = _mm_unpacklo_epi32(s0, s1);
      const __m128i t1 = _mm_unpacklo_epi32(s2, s3);
      const __m128i t2 = _mm_unpackhi_epi32(s0, s1);
      const __m128i t3 = _mm_unpackhi_epi32(s2, s3);
      const __m128i first = _mm_unpacklo_epi64(t0, t1);
      const __m128i middle = _mm_unpackhi_epi64(t0, t1);
      // t2 and t3 carry the last channel in the low half and the unused byte in the high half,
      // which is dropped.
      const __m128i last = _mm_unpacklo_epi64(t2, t3);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(red + column), Swap ? last : first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(green + column), middle);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + column), Swap ? first : last);
    }
  }
  return column;
}

// The vector routine is compiled for SSSE3 whatever the rest of the build targets, so it may run
// only where the processor reports support.
const bool haveSSSE3 = __builtin_cpu_supports("ssse3");
#endif

// The vector routine takes whole groups of 16 pixels and the scalar loop the remainder, or the
// full row where SSSE3 is absent. RedAt != 0 becomes Swap, which is right only for layouts with
// green at 1 and red and blue at 0 and 2, as in the four uses below.
template <int Step, int RedAt, int GreenAt, int BlueAt>
void putInterleaved(uint8_t* __restrict red, uint8_t* __restrict green, uint8_t* __restrict blue,
                    const uint8_t* __restrict source, uint32_t width) {
  uint32_t done = 0;
#if defined(__x86_64__)
  if (haveSSSE3) done = putInterleavedSSSE3<Step, RedAt != 0>(red, green, blue, source, width);
#endif
  putInterleavedScalar<Step, RedAt, GreenAt, BlueAt>(red + done, green + done, blue + done, source + size_t(done) * Step,
                                                     width - done);
}

// Rounded to nearest, so that full intensity is 255 and 0x8410 gives
// (132, 130, 132) rather than values biased low.
struct ExpandTables {
  uint8_t five[32];
  uint8_t six[64];
};

// Built on the first call; C++ makes the initialisation of a local static happen once even when
// threads arrive together.
const ExpandTables& expandTables() {
  static const ExpandTables tables = [] {
    ExpandTables t{};
    // Adding half the divisor before dividing rounds to nearest: 16 gives (4080 + 15) / 31 = 132,
    // and 31 gives exactly 255.
    for (uint32_t v = 0; v < 32; ++v) t.five[v] = uint8_t((v * 255 + 15) / 31);
    for (uint32_t v = 0; v < 64; ++v) t.six[v] = uint8_t((v * 255 + 31) / 63);
    return t;
  }();
  return tables;
}

void putRGB565(uint8_t* __restrict red, uint8_t* __restrict green, uint8_t* __restrict blue,
               const uint8_t* __restrict source, uint32_t width) {
  const ExpandTables& tables = expandTables();
  for (uint32_t column = 0; column < width; ++column) {
    // Two bytes, low one first: red in the top 5 bits, green in the middle 6, blue in the low 5.
    // Bytes 00 F8 make 0xF800, so red is 31 and becomes 255, while green and blue are 0.
    const uint32_t value = uint32_t(source[0]) | uint32_t(source[1]) << 8;
    red[column] = tables.five[value >> 11];
    green[column] = tables.six[(value >> 5) & 63];
    blue[column] = tables.five[value & 31];
    source += 2;
  }
}

// The palette split into one table per plane once per call, so that each
// pixel is three byte loads.
struct SplitPalette {
  uint8_t red[256], green[256], blue[256];
  // Entries are 0x00BBGGRR, so 0x302010 splits into red 0x10, green 0x20 and blue 0x30. All 256
  // slots are filled, which lets putPalette look up any byte without a range check.
  void fill(const uint32_t* palette) {
    for (int i = 0; i < 256; ++i) {
      red[i] = uint8_t(palette[i]);
      green[i] = uint8_t(palette[i] >> 8);
      blue[i] = uint8_t(palette[i] >> 16);
    }
  }
};

void putPalette(uint8_t* __restrict red, uint8_t* __restrict green, uint8_t* __restrict blue,
                const uint8_t* __restrict source, uint32_t width, const SplitPalette& palette) {
  for (uint32_t column = 0; column < width; ++column) {
    const uint8_t index = source[column];
    red[column] = palette.red[index];
    green[column] = palette.green[index];
    blue[column] = palette.blue[index];
  }
}

}  // namespace

// Stores a block of source rows at (x, firstRow), converting to planes if the record is planar.
// `source` points at the first pixel of the block, not of a full picture. Answers 1, or 0 with
// nothing written if the block leaves the record or the types do not go together.
int PutRows(ImageRecord* record, uint32_t x, uint32_t firstRow, uint32_t width, uint32_t rows,
            int32_t sourceBytesPerRow, KTIOPixelType sourceType, const uint8_t* source) {
  if (!record || !source || !insideRecord(record, x, firstRow, width, rows)) return 0;
  const ptrdiff_t stride = record->recordBytesPerRow;
  const ptrdiff_t offset = ptrdiff_t(firstRow) * stride + x;
  // Grey and index records take only rows of their own type. They hold one byte per pixel, so the
  // width is also the byte count.
  if (record->recordPixelType == KTIO_PIXEL_GREY || record->recordPixelType == KTIO_PIXEL_INDEX) {
    uint8_t* target =
        record->recordPixelType == KTIO_PIXEL_GREY ? record->recordGrey : record->recordIndex;
    if (sourceType != record->recordPixelType || !target) return 0;
    copyRows(target + offset, int32_t(stride), source, sourceBytesPerRow, width, rows);
    return 1;
  }
  if (!isPlanar(record)) return 0;
  // Types are sorted out before the first row is touched, so the loop below needs no failure path.
  switch (sourceType) {
    case KTIO_PIXEL_RGB:
    case KTIO_PIXEL_BGR:
    case KTIO_PIXEL_RGBX:
    case KTIO_PIXEL_BGRX:
    case KTIO_PIXEL_RGB565:
    case KTIO_PIXEL_GREY:
    case KTIO_PIXEL_INDEX: break;
    default: return 0;
  }
  SplitPalette palette;
  // Uses the record's own palette, which must therefore be set before index rows are stored. The
  // other types leave the tables unfilled and do not read them.
  if (sourceType == KTIO_PIXEL_INDEX) palette.fill(record->recordPalette);
  for (uint32_t row = 0; row < rows; ++row) {
    // The three planes share one stride, so a single offset serves them all.
    const ptrdiff_t at = offset + ptrdiff_t(row) * stride;
    uint8_t* red = record->recordRed + at;
    uint8_t* green = record->recordGreen + at;
    uint8_t* blue = record->recordBlue + at;
    const uint8_t* line = source + ptrdiff_t(row) * sourceBytesPerRow;
    switch (sourceType) {
      case KTIO_PIXEL_RGB: putInterleaved<3, 0, 1, 2>(red, green, blue, line, width); break;
      case KTIO_PIXEL_BGR: putInterleaved<3, 2, 1, 0>(red, green, blue, line, width); break;
      case KTIO_PIXEL_RGBX: putInterleaved<4, 0, 1, 2>(red, green, blue, line, width); break;
      case KTIO_PIXEL_BGRX: putInterleaved<4, 2, 1, 0>(red, green, blue, line, width); break;
      case KTIO_PIXEL_RGB565: putRGB565(red, green, blue, line, width); break;
      // Grey needs no arithmetic: equal values in all three planes.
      case KTIO_PIXEL_GREY:
        std::memcpy(red, line, width);
        std::memcpy(green, line, width);
        std::memcpy(blue, line, width);
        break;
      case KTIO_PIXEL_INDEX: putPalette(red, green, blue, line, width, palette); break;
      default: break;
    }
  }
  return 1;
}

namespace {

// Green sits at byte 1 in the layouts used here. With Step 4 the fourth byte is skipped, so it
// keeps whatever the caller's buffer held.
template <int Step, int RedAt, int BlueAt>
void getInterleaved(const uint8_t* __restrict red, const uint8_t* __restrict green,
                    const uint8_t* __restrict blue, uint8_t* __restrict out, uint32_t width) {
  for (uint32_t column = 0; column < width; ++column) {
    out[RedAt] = red[column];
    out[1] = green[column];
    out[BlueAt] = blue[column];
    out += Step;
  }
}

}  // namespace

// The reverse of PutRows, for planar RGB records only. `target` receives the block's first pixel
// at its start. Answers 0 without writing if the record, the block or the target type does not
// fit.
int GetRows(const ImageRecord* record, uint32_t x, uint32_t firstRow, uint32_t width, uint32_t rows,
            int32_t targetBytesPerRow, KTIOPixelType targetType, uint8_t* target) {
  if (!record || !target || !isPlanar(record) || !insideRecord(record, x, firstRow, width, rows)) return 0;
  if (targetType != KTIO_PIXEL_RGB && targetType != KTIO_PIXEL_BGR && targetType != KTIO_PIXEL_RGBX) return 0;
  const ptrdiff_t stride = record->recordBytesPerRow;
  for (uint32_t row = 0; row < rows; ++row) {
    // firstRow + row cannot wrap, because insideRecord has bounded their sum by the record's
    // height.
    const ptrdiff_t at = ptrdiff_t(firstRow + row) * stride + x;
    const uint8_t* red = record->recordRed + at;
    const uint8_t* green = record->recordGreen + at;
    const uint8_t* blue = record->recordBlue + at;
    uint8_t* out = target + ptrdiff_t(row) * targetBytesPerRow;
    switch (targetType) {
      case KTIO_PIXEL_RGB: getInterleaved<3, 0, 2>(red, green, blue, out, width); break;
      case KTIO_PIXEL_BGR: getInterleaved<3, 2, 0>(red, green, blue, out, width); break;
      // Only RGBX is left here, since other types were turned away above.
      default: getInterleaved<4, 0, 2>(red, green, blue, out, width); break;
    }
  }
  return 1;
}
