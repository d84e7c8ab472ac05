#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/FormatRequest.h"

namespace {

// One value of each width, written and read back through the request's file
// in both byte orders.
struct ByteOrderCase {
  int width;  // bytes
  uint32_t value;
  int32_t byteOrder;
};

int WriteOne(FormatRequest* request, const ByteOrderCase& c)
{
  switch (c.width) {
    case 4: return WriteRequestLong(request, c.value);
    case 2: return WriteRequestWord(request, uint16_t(c.value));
    default: return WriteRequestByte(request, uint8_t(c.value));
  }
}

// Reads one value into *value; the bits beyond the width keep their marker.
int ReadOne(FormatRequest* request, int width, uint32_t* value)
{
  switch (width) {
    case 4: return ReadRequestLong(request, value);
    case 2: {
      uint16_t v = uint16_t(*value);
      const int ok = ReadRequestWord(request, &v);
      *value = v;
      return ok;
    }
    default: {
      uint8_t v = uint8_t(*value);
      const int ok = ReadRequestByte(request, &v);
      *value = v;
      return ok;
    }
  }
}

// The bytes of the value as the machine keeps it in memory.
std::vector<uint8_t> MemoryBytes(uint32_t value, int width)
{
  std::vector<uint8_t> bytes(width);
  if (width == 4) std::memcpy(bytes.data(), &value, 4);
  else if (width == 2) { const uint16_t v = uint16_t(value); std::memcpy(bytes.data(), &v, 2); }
  else bytes[0] = uint8_t(value);
  return bytes;
}

TEST(ByteOrder, EveryWidthRoundTripsInBothOrdersWithTheBytesInTheRequestedOrder)
{
  const ByteOrderCase cases[] = {
      {4, 0x11223344u, 0}, {4, 0x11223344u, 1}, {4, 0xfedcba98u, 1}, {4, 0u, 1},
      {2, 0xa1b2u, 0},     {2, 0xa1b2u, 1},     {2, 0x00ffu, 1},
      {1, 0x7fu, 0},       {1, 0xc3u, 1},
  };
  for (const ByteOrderCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << " value " << std::hex << c.value
                                    << " order " << c.byteOrder);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    FormatRequest request{};
    request.requestFile = file;
    request.requestByteOrder = c.byteOrder;

    ASSERT_EQ(WriteOne(&request, c), 1);
    ASSERT_EQ(std::ftell(file), c.width);

    // The file holds the memory bytes, reversed when the order swaps.
    std::vector<uint8_t> expected = MemoryBytes(c.value, c.width);
    if (c.byteOrder == 1) std::reverse(expected.begin(), expected.end());
    std::vector<uint8_t> stored(c.width);
    std::rewind(file);
    ASSERT_EQ(std::fread(stored.data(), 1, stored.size(), file), stored.size());
    EXPECT_EQ(stored, expected);

    // Read back in the same order: the value; in the other order: swapped.
    std::rewind(file);
    uint32_t back = 0;
    ASSERT_EQ(ReadOne(&request, c.width, &back), 1);
    EXPECT_EQ(back, c.value);

    std::rewind(file);
    request.requestByteOrder = c.byteOrder == 1 ? 0 : 1;
    uint32_t crossed = 0;
    ASSERT_EQ(ReadOne(&request, c.width, &crossed), 1);
    uint32_t swapped = c.value;
    if (c.width == 4) swapped = __builtin_bswap32(c.value);
    if (c.width == 2) swapped = __builtin_bswap16(uint16_t(c.value));
    EXPECT_EQ(crossed, swapped);

    // Nothing left: the next read fails and leaves the value alone.
    uint32_t untouched = 0x5a5a5a5au;
    const uint32_t marker = c.width == 4 ? 0x5a5a5a5au : c.width == 2 ? 0x5a5au : 0x5au;
    EXPECT_EQ(ReadOne(&request, c.width, &untouched), 0);
    EXPECT_EQ(untouched, marker);
    std::fclose(file);
  }
}

TEST(ByteOrder, AShortFileOrNoFileFailsWithoutTouchingTheValue)
{
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const uint8_t threeBytes[3] = {1, 2, 3};
  ASSERT_EQ(std::fwrite(threeBytes, 1, 3, file), 3u);
  std::rewind(file);
  FormatRequest request{};
  request.requestFile = file;
  request.requestByteOrder = 1;
  uint32_t value = 99;
  EXPECT_EQ(ReadRequestLong(&request, &value), 0);
  EXPECT_EQ(value, 99u);
  std::fclose(file);

  FormatRequest empty{};
  uint16_t word = 7;
  EXPECT_EQ(ReadRequestWord(&empty, &word), 0);
  EXPECT_EQ(word, 7);
  EXPECT_EQ(WriteRequestByte(&empty, 1), 0);
  EXPECT_EQ(WriteRequestLong(nullptr, 1), 0);
  EXPECT_EQ(ReadRequestByte(nullptr, nullptr), 0);
}

}  // namespace
