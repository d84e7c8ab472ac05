/*
 * Checks ByteReader's field reads, bounds and failure flag twice, once over a memory block and
 * once over a stdio file with the same contents. SetUp builds the pattern and, for the file
 * variant, writes and opens it; make() then wraps whichever source the bool parameter picks, so
 * the TEST_P bodies need no branches. The plain TEST at the end covers what only a file can do:
 * hold fewer bytes than its claimed size.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <vector>

#include "formats/ByteReader.h"
#include "tests/support/FormatsTestSupport.h"

namespace {

// Runs the same checks over a memory block and over a file of the same bytes.
class ByteReaderTest : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    bytes.resize(40000);
    std::iota(bytes.begin(), bytes.end(), 0);  // byte i is i mod 256
    if (GetParam()) {
      path = scratch.file("bytes");
      ASSERT_TRUE(WriteWholeFile(path, bytes));
      file = std::fopen(path.c_str(), "rb");
      ASSERT_NE(file, nullptr);
    }
  }
  void TearDown() override {
    // Null in the memory variant, and also when an assertion in SetUp stopped before the open,
    // since gtest still runs TearDown then.
    if (file) std::fclose(file);
  }
  // The caller owns the reader. The tests hold it in a local unique_ptr, so it is gone before
  // TearDown closes the file under it.
  ByteReader* make(uint64_t size) {
    if (GetParam()) return new ByteReader(file, size);
    return new ByteReader(bytes.data(), size);
  }

  ScratchDirectory scratch;
  std::string path;
  std::vector<uint8_t> bytes;
  FILE* file = nullptr;
};

}  // namespace

TEST_P(ByteReaderTest, FieldsInBothByteOrders) {
  std::unique_ptr<ByteReader> reader(make(bytes.size()));
  EXPECT_EQ(reader->u8(), 0);
  // Each byte equals its offset, so offsets 1 and 2 give 0x0201 low byte first, and offsets 3 and
  // 4 give 0x0304 high byte first.
  EXPECT_EQ(reader->u16le(), 0x0201);
  EXPECT_EQ(reader->u16be(), 0x0304);
  EXPECT_EQ(reader->u32le(), 0x08070605u);
  EXPECT_EQ(reader->u32be(), 0x090A0B0Cu);
  EXPECT_EQ(reader->position(), 13u);
  EXPECT_EQ(reader->peek(), 13);
  EXPECT_EQ(reader->position(), 13u);
  EXPECT_FALSE(reader->failed());
}

TEST_P(ByteReaderTest, NothingIsReadPastTheBound) {
  // The bound is below the real size: the reader must not see beyond it.
  std::unique_ptr<ByteReader> reader(make(6));
  // Leaves 2 of the 6 bytes, too few for a 32-bit field.
  ASSERT_TRUE(reader->skip(4));
  uint32_t value = 0xFFFFFFFF;
  EXPECT_FALSE(reader->u32le(value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(reader->failed());
  EXPECT_TRUE(reader->atEnd());
  EXPECT_EQ(reader->peek(), -1);

  std::unique_ptr<ByteReader> again(make(6));
  EXPECT_FALSE(again->seek(7));
  EXPECT_TRUE(again->failed());
  std::unique_ptr<ByteReader> skipping(make(6));
  EXPECT_FALSE(skipping->skip(~uint64_t(0)));
  EXPECT_TRUE(skipping->failed());
}

TEST_P(ByteReaderTest, ReadSomeStopsAtTheEndWithoutFailing) {
  std::unique_ptr<ByteReader> reader(make(bytes.size()));
  ASSERT_TRUE(reader->seek(bytes.size() - 10));
  uint8_t out[32];
  EXPECT_EQ(reader->readSome(out, sizeof out), 10u);
  // The last byte is at offset 39999, which is 63 mod 256.
  EXPECT_EQ(out[9], uint8_t(bytes.size() - 1));
  EXPECT_EQ(reader->readSome(out, sizeof out), 0u);
  EXPECT_FALSE(reader->failed());
}

TEST_P(ByteReaderTest, LargeAndScatteredReadsSeeTheRightBytes) {
  std::unique_ptr<ByteReader> reader(make(bytes.size()));
  std::vector<uint8_t> out(30000);
  ASSERT_TRUE(reader->seek(5));
  ASSERT_TRUE(reader->read(out.data(), 100));  // fills a window
  ASSERT_TRUE(reader->read(out.data() + 100, out.size() - 100));  // crosses it
  EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 5));
  ASSERT_TRUE(reader->seek(39990));
  EXPECT_EQ(reader->u8(), uint8_t(39990));
  ASSERT_TRUE(reader->seek(1));
  EXPECT_EQ(reader->u8(), 1);
}

INSTANTIATE_TEST_SUITE_P(MemoryAndFile, ByteReaderTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "File" : "Memory"; });

TEST(ByteReaderFileTest, AFileShorterThanItsClaimedSizeFails) {
  ScratchDirectory scratch;
  const std::string path = scratch.file("short");
  ASSERT_TRUE(WriteWholeFile(path, std::vector<uint8_t>(10, 7)));
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // The 20 bytes asked for lie inside the claimed 100, so the bound cannot refuse them; the
  // failure has to come from the file running out after 10.
  ByteReader reader(file, 100);
  uint8_t out[20];
  EXPECT_FALSE(reader.read(out, sizeof out));
  EXPECT_TRUE(reader.failed());
  std::fclose(file);
}
