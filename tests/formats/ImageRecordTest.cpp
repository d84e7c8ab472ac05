/*
 * Tests the in-memory picture record: its row and plane layout, the sizes it refuses, copying rows
 * in and out, conversion to planar RGB, and ownership of layers. A typical test allocates a record
 * into a RecordPtr, fills it through PutRows or directly through its buffers, then reads it back
 * with pixelAt or GetRows. pixelAt reads the separate red, green and blue planes, so it fits only
 * planar RGB records, including those ConvertToRGB returns. PutRows and GetRows return 1 on
 * success and 0 on refusal, while allocation and conversion signal failure with a null pointer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "formats/ImageRecord.h"
#include "tests/support/FormatsTestSupport.h"

namespace {

// Lets unique_ptr release a record through FreeImageRecord, which takes its layers with it.
// unique_ptr skips the deleter for null, so a refused allocation can be held the same way.
struct RecordDeleter {
  void operator()(ImageRecord* record) const { FreeImageRecord(record); }
};
using RecordPtr = std::unique_ptr<ImageRecord, RecordDeleter>;

RecordPtr planar(uint32_t width, uint32_t height) {
  return RecordPtr(NewImageRecord(width, height, 24, 0, KTIO_PIXEL_PLANAR_RGB));
}

struct Pixel {
  uint8_t red, green, blue;
  // Compares all three channels at once, which is what EXPECT_EQ on two pixels relies on.
  bool operator==(const Pixel&) const = default;
};

// Rows are stepped by the stride, not the width: in a record 5 pixels wide the stride is 8, so
// pixel (3, 2) is at 19. Nothing is checked, so x and y must lie inside the picture.
Pixel pixelAt(const ImageRecord* record, uint32_t x, uint32_t y) {
  const size_t at = size_t(y) * record->recordBytesPerRow + x;
  return {record->recordRed[at], record->recordGreen[at], record->recordBlue[at]};
}

// GoogleTest finds this by argument type when a comparison fails. The casts to int are needed
// because a uint8_t would print as a character.
void PrintTo(const Pixel& pixel, std::ostream* out) {
  *out << "(" << int(pixel.red) << ", " << int(pixel.green) << ", " << int(pixel.blue) << ")";
}

}  // namespace

// Byte layouts pad each row to a multiple of 4: five RGB pixels take 15 bytes and get 16. Bit
// planes pad to 16 bits instead, so 17 pixels take 4 bytes and 16 take 2.
TEST(ImageRecordTest, StrideAndLayoutFollowTheType) {
  struct Case {
    KTIOPixelType type;
    uint32_t width, depth;
    int32_t stride;
  } cases[] = {
      {KTIO_PIXEL_PLANAR_RGB, 5, 24, 8}, {KTIO_PIXEL_GREY, 4, 8, 4},      {KTIO_PIXEL_INDEX, 7, 8, 8},
      {KTIO_PIXEL_PLANAR4, 1, 32, 4},    {KTIO_PIXEL_RGB, 5, 24, 16},     {KTIO_PIXEL_RGB, 4, 24, 12},
      {KTIO_PIXEL_RGBX, 5, 32, 20},      {KTIO_PIXEL_BITPLANES, 17, 5, 4}, {KTIO_PIXEL_BITPLANES, 16, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " width " << c.width);
    RecordPtr record(NewImageRecord(c.width, 3, c.depth, 0, c.type));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->recordBytesPerRow, c.stride);
    EXPECT_EQ(record->recordOpacity, 255u);
    if (c.type == KTIO_PIXEL_PLANAR_RGB) {
      // Row r of each plane is r strides after row 0, in its row table too.
      for (uint32_t row = 0; row < 3; ++row) {
        EXPECT_EQ(record->recordRedRows[row], record->recordRed + row * c.stride);
        EXPECT_EQ(record->recordBlueRows[row], record->recordBlue + row * c.stride);
      }
    }
    // Bit planes lie one after another, each holding all three rows. With a stride of 4, plane 2
    // starts at byte 24 of the storage.
    if (c.type == KTIO_PIXEL_BITPLANES) {
      for (uint32_t plane = 0; plane < c.depth; ++plane)
        EXPECT_EQ(record->recordPlanes[plane], record->recordStorage + plane * c.stride * 3);
    }
  }
}

TEST(ImageRecordTest, UnknownTypeFailsSilentlyAndOversizeReportsMemory) {
  KTIOErrorRecorder errors;
  // RGB565 is a layout PutRows accepts as a source but not one a record can have, and refusing it
  // must report nothing.
  EXPECT_EQ(NewImageRecord(4, 4, 16, 0, KTIO_PIXEL_RGB565), nullptr);
  EXPECT_TRUE(errors.shown().empty());
  // Larger than any picture we hold: refused before allocating, with the
  // out-of-memory message, never a wrapped size.
  EXPECT_EQ(NewImageRecord(32768, 1, 24, 0, KTIO_PIXEL_PLANAR_RGB), nullptr);
  // Both sides are within the limit for a single side here; it is the area, 400 million pixels,
  // that is refused.
  EXPECT_EQ(NewImageRecord(20000, 20000, 24, 0, KTIO_PIXEL_RGB), nullptr);
  // More than 32 bit planes gives the same out-of-memory report, even for a tiny picture.
  EXPECT_EQ(NewImageRecord(4, 4, 33, 0, KTIO_PIXEL_BITPLANES), nullptr);
  // Comparing the whole list fixes the number of reports too: one for each refused size or depth,
  // none for the unknown type.
  EXPECT_EQ(errors.shown(), (std::vector<KTIOStatus>{KTIO_NO_MEMORY, KTIO_NO_MEMORY, KTIO_NO_MEMORY}));
}

// Zero and negative sides count as bad file data, oversized ones as lack of memory. The side limit
// is 32767, and the area limit lies between 32767 x 8192 = 268,427,264 pixels, which pass, and
// 32767 x 8193 = 268,460,031, which do not.
TEST(ImageRecordTest, CheckImageSizeBounds) {
  struct Case {
    // Sizes are passed as 64 bits so that a huge value is not cut short first: 2 to the power 40
    // would become 0 in 32 bits and get the wrong status.
    int64_t width, height;
    KTIOStatus status;
  } cases[] = {
      {1, 1, KTIO_OK},           {32767, 8192, KTIO_OK},      {0, 5, KTIO_READ_ERROR},
      {5, -1, KTIO_READ_ERROR},  {32768, 1, KTIO_NO_MEMORY}, {32767, 8193, KTIO_NO_MEMORY},
      {int64_t(1) << 40, 1, KTIO_NO_MEMORY},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckImageSize(c.width, c.height), c.status) << c.width << "x" << c.height;
}

TEST(ImageRecordTest, PutRowsIntoPlanesByLayout) {
  struct Case {
    const char* name;
    KTIOPixelType type;
    // RGB565 pixels are stored low byte first. {0x10, 0x84} is 0x8410: red 16, green 32, blue 16.
    // The top bits are repeated at the bottom to fill eight bits, so red is 128 + 4 = 132 and
    // green 128 + 2 = 130, and full white reaches 255.
    std::vector<uint8_t> source;  // one pixel
    Pixel expected;
  } cases[] = {
      {"rgb", KTIO_PIXEL_RGB, {10, 20, 30}, {10, 20, 30}},
      {"bgr", KTIO_PIXEL_BGR, {10, 20, 30}, {30, 20, 10}},
      {"rgbx", KTIO_PIXEL_RGBX, {10, 20, 30, 99}, {10, 20, 30}},
      {"bgrx", KTIO_PIXEL_BGRX, {10, 20, 30, 99}, {30, 20, 10}},
      {"565 white", KTIO_PIXEL_RGB565, {0xFF, 0xFF}, {255, 255, 255}},
      {"565 mid", KTIO_PIXEL_RGB565, {0x10, 0x84}, {132, 130, 132}},
      {"565 black", KTIO_PIXEL_RGB565, {0x00, 0x00}, {0, 0, 0}},
      {"565 pure red", KTIO_PIXEL_RGB565, {0x00, 0xF8}, {255, 0, 0}},
      {"grey", KTIO_PIXEL_GREY, {77}, {77, 77, 77}},
      {"index", KTIO_PIXEL_INDEX, {2}, {0x11, 0x22, 0x33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordPtr record = planar(3, 2);
    // Palette entries hold red in the lowest byte, so this one is (0x11, 0x22, 0x33). Only the
    // index case uses it.
    record->recordPalette[2] = 0x00332211;
    // A source stride of 0 does no harm with a single row, as there is no second row to step to.
    ASSERT_EQ(PutRows(record.get(), 1, 1, 1, 1, 0, c.type, c.source.data()), 1);
    EXPECT_EQ(pixelAt(record.get(), 1, 1), c.expected);
    // The neighbours to the left and above must still be zero, which also relies on a new record
    // starting out black.
    EXPECT_EQ(pixelAt(record.get(), 0, 1), (Pixel{0, 0, 0}));
    EXPECT_EQ(pixelAt(record.get(), 1, 0), (Pixel{0, 0, 0}));
  }
}

TEST(ImageRecordTest, PutRowsHonoursSourceStrideAndOffsets) {
  RecordPtr record = planar(5, 4);
  // Two rows of two RGB pixels, rows 8 bytes apart (2 bytes of padding).
  const uint8_t source[] = {1, 2, 3, 4, 5, 6, 0xEE, 0xEE, 7, 8, 9, 10, 11, 12, 0xEE, 0xEE};
  // The arguments are column, row, width, rows and source stride. Stepping by the 6 bytes of
  // pixels instead of 8 would start the second row on the 0xEE padding.
  ASSERT_EQ(PutRows(record.get(), 3, 2, 2, 2, 8, KTIO_PIXEL_RGB, source), 1);
  EXPECT_EQ(pixelAt(record.get(), 3, 2), (Pixel{1, 2, 3}));
  EXPECT_EQ(pixelAt(record.get(), 4, 2), (Pixel{4, 5, 6}));
  EXPECT_EQ(pixelAt(record.get(), 3, 3), (Pixel{7, 8, 9}));
  EXPECT_EQ(pixelAt(record.get(), 4, 3), (Pixel{10, 11, 12}));
}

TEST(ImageRecordTest, PutRowsRefusesPairsAndBlocksItDoesNotHandle) {
  // The first byte is not zero, so a block wrongly copied to the top left corner would show in
  // storage[0].
  const uint8_t source[64] = {5};
  struct Case {
    const char* name;
    KTIOPixelType recordType, sourceType;
    // The last case needs a check that cannot overflow: 0xFFFFFFFF + 2 wraps to 1 in 32 bits,
    // which would seem to fit a record 4 pixels wide.
    uint32_t x, row, width, rows;
  } cases[] = {
      {"planar from planar", KTIO_PIXEL_PLANAR_RGB, KTIO_PIXEL_PLANAR_RGB, 0, 0, 1, 1},
      {"planar from bitplanes", KTIO_PIXEL_PLANAR_RGB, KTIO_PIXEL_BITPLANES, 0, 0, 1, 1},
      {"grey from rgb", KTIO_PIXEL_GREY, KTIO_PIXEL_RGB, 0, 0, 1, 1},
      {"index from grey", KTIO_PIXEL_INDEX, KTIO_PIXEL_GREY, 0, 0, 1, 1},
      {"rgb record", KTIO_PIXEL_RGB, KTIO_PIXEL_RGB, 0, 0, 1, 1},
      {"past the right edge", KTIO_PIXEL_PLANAR_RGB, KTIO_PIXEL_GREY, 3, 0, 2, 1},
      {"past the last row", KTIO_PIXEL_GREY, KTIO_PIXEL_GREY, 0, 3, 1, 2},
      {"wrapping column", KTIO_PIXEL_PLANAR_RGB, KTIO_PIXEL_GREY, 0xFFFFFFFFu, 0, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordPtr record(NewImageRecord(4, 4, 24, 0, c.recordType));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(PutRows(record.get(), c.x, c.row, c.width, c.rows, 4, c.sourceType, source), 0);
    // Takes the shared storage where the record has one and the red plane otherwise, so one check
    // serves every record type in the table.
    const uint8_t* storage = record->recordStorage ? record->recordStorage : record->recordRed;
    EXPECT_EQ(storage[0], 0);
  }
}

TEST(ImageRecordTest, GreyAndIndexRecordsCopyTheirOwnLayout) {
  for (KTIOPixelType type : {KTIO_PIXEL_GREY, KTIO_PIXEL_INDEX}) {
    RecordPtr record(NewImageRecord(6, 2, 8, 0, type));
    // Rows are 4 bytes apart and the 9 is padding. The last row needs no padding after it, so
    // seven bytes are enough for two rows.
    const uint8_t source[] = {1, 2, 3, 9, 4, 5, 6};
    ASSERT_EQ(PutRows(record.get(), 2, 0, 3, 2, 4, type, source), 1);
    const uint8_t* rows = type == KTIO_PIXEL_GREY ? record->recordGrey : record->recordIndex;
    const int32_t stride = record->recordBytesPerRow;
    // Three pixels placed at column 2 fill columns 2 to 4; columns 0, 1 and 5 must stay zero. The
    // second row is found through the record's own stride of 8, not the source's 4.
    EXPECT_EQ(std::vector<uint8_t>(rows, rows + 6), (std::vector<uint8_t>{0, 0, 1, 2, 3, 0}));
    EXPECT_EQ(std::vector<uint8_t>(rows + stride, rows + stride + 6), (std::vector<uint8_t>{0, 0, 4, 5, 6, 0}));
  }
}

TEST(ImageRecordTest, GetRowsWritesTargetLayouts) {
  RecordPtr record = planar(2, 1);
  const uint8_t source[] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(PutRows(record.get(), 0, 0, 2, 1, 6, KTIO_PIXEL_RGB, source), 1);
  struct Case {
    KTIOPixelType type;
    std::vector<uint8_t> expected;
  } cases[] = {
      {KTIO_PIXEL_RGB, {1, 2, 3, 4, 5, 6}},
      {KTIO_PIXEL_BGR, {3, 2, 1, 6, 5, 4}},
      {KTIO_PIXEL_RGBX, {1, 2, 3, 0xAA, 4, 5, 6, 0xAA}},  // fourth byte left as it was
  };
  for (const Case& c : cases) {
    // The 0xAA filling shows which bytes GetRows leaves alone.
    std::vector<uint8_t> target(c.expected.size(), 0xAA);
    ASSERT_EQ(GetRows(record.get(), 0, 0, 2, 1, int32_t(target.size()), c.type, target.data()), 1);
    EXPECT_EQ(target, c.expected) << "type " << c.type;
  }
  std::vector<uint8_t> target(16, 0xAA);
  // BGRX can be put into a record but not read out of one. The next call fails for another reason:
  // column 1 plus width 2 passes the right edge.
  EXPECT_EQ(GetRows(record.get(), 0, 0, 2, 1, 8, KTIO_PIXEL_BGRX, target.data()), 0);
  EXPECT_EQ(GetRows(record.get(), 1, 0, 2, 1, 8, KTIO_PIXEL_RGB, target.data()), 0);
  // Refused calls must leave the caller's buffer as it was, with no partial row.
  EXPECT_EQ(target, std::vector<uint8_t>(16, 0xAA));
  // Only planar records can be read out as RGB; a grey one has to go through ConvertToRGB first.
  RecordPtr grey(NewImageRecord(2, 1, 8, 0, KTIO_PIXEL_GREY));
  EXPECT_EQ(GetRows(grey.get(), 0, 0, 2, 1, 8, KTIO_PIXEL_RGB, target.data()), 0);
}

TEST(ImageRecordTest, ConvertGreyGivesThreeEqualPlanes) {
  RecordPtr grey(NewImageRecord(3, 2, 8, 0, KTIO_PIXEL_GREY));
  const uint8_t source[] = {10, 20, 30, 40, 50, 60};
  ASSERT_EQ(PutRows(grey.get(), 0, 0, 3, 2, 3, KTIO_PIXEL_GREY, source), 1);
  // The conversion returns a new record with its own owner and leaves the source to its RecordPtr,
  // so both are freed.
  RecordPtr rgb(ConvertToRGB(grey.get(), 1));
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->recordPixelType, KTIO_PIXEL_PLANAR_RGB);
  EXPECT_EQ(rgb->recordWidth, 3u);
  EXPECT_EQ(rgb->recordHeight, 2u);
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 3; ++x) {
      // The source rows are packed 3 bytes apart, while both records pad theirs to 4, so mixing up
      // the strides would shift the second row.
      const uint8_t v = source[y * 3 + x];
      EXPECT_EQ(pixelAt(rgb.get(), x, y), (Pixel{v, v, v}));
    }
}

TEST(ImageRecordTest, ConvertIndicesAndFourPlanes) {
  RecordPtr index(NewImageRecord(2, 1, 8, 0, KTIO_PIXEL_INDEX));
  index->recordPalette[0] = 0x00030201;
  index->recordPalette[255] = 0x00FFEEDD;
  // Pixel 1 is left at 0, so the two pixels use the first and last palette entries.
  index->recordIndex[0] = 255;
  RecordPtr rgb(ConvertToRGB(index.get(), 1));
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->recordDepth, 24u);
  EXPECT_EQ(pixelAt(rgb.get(), 0, 0), (Pixel{0xDD, 0xEE, 0xFF}));
  EXPECT_EQ(pixelAt(rgb.get(), 1, 0), (Pixel{1, 2, 3}));

  // Grey comes from plane 0 alone: the 7 in plane 1 must not show in any channel.
  RecordPtr four(NewImageRecord(2, 1, 32, 0, KTIO_PIXEL_PLANAR4));
  four->recordPlane4[0][1] = 90;
  four->recordPlane4[1][1] = 7;
  RecordPtr fromFour(ConvertToRGB(four.get(), 1));
  ASSERT_NE(fromFour, nullptr);
  EXPECT_EQ(pixelAt(fromFour.get(), 1, 0), (Pixel{90, 90, 90}));
}

namespace {

// Sets pixel x of row y in bit plane `plane` of a type-8 record.
void setBit(ImageRecord* record, uint32_t plane, uint32_t x, uint32_t y) {
  // The leftmost pixel is the top bit, so x = 18 sets 0x20 in byte 2 of its row. The OR keeps
  // neighbouring pixels already set in that byte.
  record->recordPlanes[plane][y * record->recordBytesPerRow + x / 8] |= uint8_t(0x80 >> (x % 8));
}

}  // namespace

TEST(ImageRecordTest, ConvertBitPlanesThroughThePalette) {
  // 19 pixels wide: two whole plane bytes and a partial third.
  RecordPtr planes(NewImageRecord(19, 2, 3, 0, KTIO_PIXEL_BITPLANES));
  ASSERT_NE(planes, nullptr);
  // Entry i is a grey of i * 10, so the colour of a converted pixel tells which index was read: 50
  // means index 5.
  for (uint32_t i = 0; i < 8; ++i) planes->recordPalette[i] = 0x00010101 * (i * 10);
  setBit(planes.get(), 0, 0, 0);   // index 1
  setBit(planes.get(), 1, 9, 0);   // index 2
  // Planes 0 and 2 add up to 1 + 4 = 5 at a pixel in the partial third byte of the second row.
  setBit(planes.get(), 0, 18, 1);  // index 5
  setBit(planes.get(), 2, 18, 1);
  RecordPtr rgb(ConvertToRGB(planes.get(), 1));
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(pixelAt(rgb.get(), 0, 0), (Pixel{10, 10, 10}));
  EXPECT_EQ(pixelAt(rgb.get(), 9, 0), (Pixel{20, 20, 20}));
  EXPECT_EQ(pixelAt(rgb.get(), 18, 1), (Pixel{50, 50, 50}));
  EXPECT_EQ(pixelAt(rgb.get(), 17, 1), (Pixel{0, 0, 0}));
  // The palette is copied to the converted record as well; 0x32 is the 50 of entry 5.
  EXPECT_EQ(rgb->recordPalette[5], 0x00323232u);
}

TEST(ImageRecordTest, ConvertTrueColourBitPlanes) {
  // With 24 planes the bits are the colour itself and no palette is used: planes 0 to 7 are red, 8
  // to 15 green, 16 to 23 blue, lowest bit first. Pixel 8 is the first one in the second byte of a
  // row.
  RecordPtr planes(NewImageRecord(9, 1, 24, 0, KTIO_PIXEL_BITPLANES));
  ASSERT_NE(planes, nullptr);
  // Pixel 8: red 0x81 (planes 0 and 7), green 0x02 (plane 9), blue 0x80 (plane 23).
  for (uint32_t plane : {0u, 7u, 9u, 23u}) setBit(planes.get(), plane, 8, 0);
  RecordPtr rgb(ConvertToRGB(planes.get(), 1));
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(pixelAt(rgb.get(), 8, 0), (Pixel{0x81, 0x02, 0x80}));
  EXPECT_EQ(pixelAt(rgb.get(), 0, 0), (Pixel{0, 0, 0}));
}

TEST(ImageRecordTest, ConvertRefusesWhatItCannotConvert) {
  // Twelve planes can be allocated but are neither palette indices of up to eight bits nor a
  // 24-bit colour.
  RecordPtr twelve(NewImageRecord(4, 4, 12, 0, KTIO_PIXEL_BITPLANES));
  ASSERT_NE(twelve, nullptr);
  EXPECT_EQ(ConvertToRGB(twelve.get(), 1), nullptr);
  RecordPtr rgb = planar(4, 4);
  // A record that is already planar RGB is refused, not copied, so a null result does not always
  // mean that memory ran out.
  EXPECT_EQ(ConvertToRGB(rgb.get(), 1), nullptr);
  RecordPtr interleaved(NewImageRecord(4, 4, 24, 0, KTIO_PIXEL_RGB));
  EXPECT_EQ(ConvertToRGB(interleaved.get(), 1), nullptr);
  EXPECT_EQ(ConvertToRGB(nullptr, 1), nullptr);
}

TEST(ImageRecordTest, LayerRecordsAreFreedWithTheirParent) {
  RecordPtr parent = planar(4, 4);
  // Layers come back as plain pointers because the parent owns them. Putting one in a RecordPtr
  // would free it twice.
  ImageRecord* first = AddLayerRecord(parent.get(), 2, 2, 24, KTIO_PIXEL_PLANAR_RGB);
  ImageRecord* second = AddLayerRecord(parent.get(), 3, 3, 8, KTIO_PIXEL_GREY);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Layers are kept in the order they were added, in a list linked both ways.
  EXPECT_EQ(parent->recordLayers.first, first);
  EXPECT_EQ(parent->recordLayers.last, second);
  EXPECT_EQ(first->recordNode.next, second);
  EXPECT_EQ(second->recordNode.prev, first);
  // Each layer also gets a grey record of its own size for its alpha, whatever the layer's pixel
  // type.
  ASSERT_NE(second->recordAlpha, nullptr);
  EXPECT_EQ(second->recordAlpha->recordPixelType, KTIO_PIXEL_GREY);
  EXPECT_EQ(second->recordAlpha->recordWidth, 3u);
  // A layer of a layer goes too; the sanitizer build reports any leak.
  EXPECT_NE(AddLayerRecord(first, 1, 1, 8, KTIO_PIXEL_GREY), nullptr);
}

TEST(ImageRecordTest, WideRowsOfEveryInterleavedLayout) {
  // Widths around the 16-pixel groups the fast paths take, and an offset
  // column, so that both the grouped part and the tail are exercised.
  struct Layout {
    KTIOPixelType type;
    // Bytes per pixel, and where each channel sits within a pixel.
    int step, redAt, greenAt, blueAt;
  } layouts[] = {{KTIO_PIXEL_RGB, 3, 0, 1, 2},
                 {KTIO_PIXEL_BGR, 3, 2, 1, 0},
                 {KTIO_PIXEL_RGBX, 4, 0, 1, 2},
                 {KTIO_PIXEL_BGRX, 4, 2, 1, 0}};
  for (const Layout& layout : layouts)
    for (uint32_t width : {15u, 16u, 17u, 33u, 100u}) {
      SCOPED_TRACE(testing::Message() << "type " << layout.type << " width " << width);
      // Three extra columns let the block start at column 3, away from the start of the row.
      RecordPtr record = planar(width + 3, 2);
      std::vector<uint8_t> source(size_t(width) * layout.step * 2);
      // As 37 is odd, the values repeat only after 256 bytes, so a swapped channel or a shifted
      // group cannot match by chance.
      for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 37 + 11);
      const int32_t sourceStride = int32_t(width) * layout.step;
      ASSERT_EQ(PutRows(record.get(), 3, 0, width, 2, sourceStride, layout.type, source.data()), 1);
      for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < width; ++x) {
          const uint8_t* pixel = &source[y * sourceStride + x * layout.step];
          ASSERT_EQ(pixelAt(record.get(), x + 3, y), (Pixel{pixel[layout.redAt], pixel[layout.greenAt], pixel[layout.blueAt]}))
              << "at " << x << "," << y;
        }
      // The column just before the block must stay clear, which catches a group written too far
      // left.
      EXPECT_EQ(pixelAt(record.get(), 2, 0), (Pixel{0, 0, 0}));
      if (layout.type == KTIO_PIXEL_BGRX) continue;
      // And back, for the layouts GetRows writes.
      std::vector<uint8_t> back(source.size(), 0);
      ASSERT_EQ(GetRows(record.get(), 3, 0, width, 2, sourceStride, layout.type, back.data()), 1);
      // GetRows leaves the fourth byte of RGBX alone, so it is still 0 in back and is left out of
      // the comparison.
      for (size_t i = 0; i < back.size(); ++i)
        if (layout.step == 3 || i % 4 != 3) {
          ASSERT_EQ(back[i], source[i]) << "byte " << i;
        }
    }
}
