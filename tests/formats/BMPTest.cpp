// BMP reader and writer against netpbm and ImageMagick files and hand-made
// run-length streams.
#include <gtest/gtest.h>

#include "formats/BMPKTIO.h"
#include "tests/support/ReferenceImages.h"

namespace {

// Checks that bitmaps load to exact pixels, answer the expected status when malformed, and survive
// a save. The fixture's tests push a generated picture through an outside program in one direction
// or the other and compare the results pixel by pixel. The plain tests build their bytes with
// bitmap8, patch header fields by offset where a case needs it, load them from memory and compare
// with what greyOf makes of the expected palette indices. bitmap8's default palette and greyOf's
// grey formula must therefore change together.
class BmpTest : public ::testing::Test {
protected:
    ScratchDirectory scratch;

    // The bitmap `command` makes of `source`, and what `reference` makes of it.
    void expectToolFile(const NetpbmPicture& source, const std::string& command, const std::string& reference,
                        uint32_t bits) {
        // The cases of one test share the fixture, so these names are reused and each case
        // overwrites the files of the one before. That is why the tool run is asserted before its
        // output is read.
        const std::string ppm = scratch.file("source.ppm");
        const std::string bmp = scratch.file("tool.bmp");
        // An ASSERT that fails here leaves only this helper; the caller's loop goes on with its
        // next case.
        ASSERT_TRUE(WriteNetpbm(ppm, source));
        ASSERT_TRUE(RunTool(command, ppm, bmp));
        std::vector<uint8_t> bytes = ReadWholeFile(bmp);
        ASSERT_GT(bytes.size(), 30u);
        BmpInfo info;
        ASSERT_EQ(ParseBmpHeader(bytes.data(), bytes.size(), info), KTIO_OK);
        // Proves the tool wrote the depth under test. A tool that chose another depth would
        // otherwise let the case pass without exercising the intended reader path.
        ASSERT_EQ(info.bits, bits);
        NetpbmPicture expected;
        ASSERT_TRUE(ToolToNetpbm(reference, bmp, scratch.file("tool.ppm"), expected));
        FormatLoadResult result = LoadThrough(BMPKTIO, bmp);
        ASSERT_EQ(result.status(), KTIO_OK);
        // Two comparisons: the first holds the loader to another reader of the same file, the
        // second shows that no colour was lost on the way from the source.
        EXPECT_EQ(FirstDifference(expected, result.picture), "");
        EXPECT_EQ(FirstDifference(source, result.picture), "");
    }
};

TEST_F(BmpTest, NetpbmBitmapsOfEveryDepthAndWidthLoadExactly) {
    // Paired by index with bits below: 2 colours fit 1 bit, 16 fit 4, 256 fit 8, and 0 goes with
    // 24 bits, where no palette is needed.
    const uint32_t colours[] = {2, 16, 256, 0};
    const uint32_t bits[] = {1, 4, 8, 24};
    for (size_t d = 0; d < 4; ++d) {
        // Widths on both sides of the row padding to 4 bytes. At 1 bit, 31 and 32 pixels fill 4
        // bytes and 33 need 8; at 24 bits, widths 1, 2 and 3 take 3, 6 and 9 bytes and so 1, 2 and
        // 3 pad bytes.
        for (uint32_t width : {1u, 2u, 3u, 5u, 31u, 32u, 33u}) {
            // The -os2 pass makes ppmtobmp write the older, shorter header, whose palette entries
            // have three bytes instead of four.
            for (const char* header : {"", " -os2"}) {
                SCOPED_TRACE(std::to_string(bits[d]) + " bits, width " + std::to_string(width) + header);
                expectToolFile(MakeRunPicture(width, 5, colours[d]),
                               "ppmtobmp -bpp=" + std::to_string(bits[d]) + header + " {in} > {out}",
                               "bmptopnm {in} | ppmtoppm > {out}", bits[d]);
            }
        }
    }
}

TEST_F(BmpTest, ImageMagickBitmapsLoadExactly) {
    struct Case {
        const char* name;
        const char* command;
        uint32_t colours;
        uint32_t bits;
    } cases[] = {
        {"RLE8", "convert {in} -type palette -compress RLE bmp3:{out}", 200, 8},
        {"8-bit", "convert {in} -type palette bmp3:{out}", 200, 8},
        {"24-bit", "convert {in} -type truecolor bmp3:{out}", 0, 24},
        {"24-bit, large header", "convert {in} -type truecolor {out}", 0, 24},
    };
    for (const Case& c : cases) {
        // Every width leaves pad bytes at 8 bits (67 to 68, 130 to 132, 301 to 304), and 301
        // exceeds the 255 pixels one run-length code can cover.
        for (uint32_t width : {67u, 130u, 301u}) {
            SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
            expectToolFile(MakeRunPicture(width, 7, c.colours), c.command, "convert {in} ppm:{out}", c.bits);
        }
    }
}

// Header and palette of an 8-bit bitmap with `height` rows (negative: top
// row first) and a palette of four colours; the rows or codes follow.
std::vector<uint8_t> bitmap8(int32_t width, int32_t height, uint32_t compression, const std::vector<uint8_t>& data,
                             uint32_t paletteEntries = 4) {
    std::vector<uint8_t> out;
    // 14 bytes of file header and 40 of info header, then the palette: four entries put the pixels
    // at 54 + 16 = 70.
    const uint32_t pixelOffset = 54 + 4 * paletteEntries;
    PutText(out, "BM");
    PutLittle32(out, pixelOffset + uint32_t(data.size()));
    PutLittle32(out, 0);
    PutLittle32(out, pixelOffset);
    PutLittle32(out, 40);
    PutLittle32(out, uint32_t(width));
    // The cast keeps the two's complement bits, so -2 is stored as 0xFFFFFFFE and reads back as a
    // negative height.
    PutLittle32(out, uint32_t(height));
    PutLittle16(out, 1);
    // The depth lands at byte 28 and the compression at byte 30. Tests patch these and the pixel
    // offset (10), header size (14) and width (18) by position, so the field order here must stay.
    PutLittle16(out, 8);
    PutLittle32(out, compression);
    // One of these is the count of colours used, where zero stands for the full 256 of this depth
    // although the file may hold only four.
    for (int i = 0; i < 5; ++i) PutLittle32(out, 0);
    // Entry i is grey 10 * (i + 1), as B,G,R,0.
    for (uint32_t i = 0; i < paletteEntries; ++i) out.insert(out.end(), {uint8_t(10 * (i + 1)), uint8_t(10 * (i + 1)), uint8_t(10 * (i + 1)), 0});
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Rows of grey values, top row first, from palette indices (index i = grey 10 * (i + 1)).
NetpbmPicture greyOf(uint32_t width, const std::vector<std::vector<int>>& rows) {
    NetpbmPicture picture;
    picture.width = width;
    picture.height = uint32_t(rows.size());
    picture.channels = 3;
    // Indices from 4 up become black: index 2 gives 30, 30, 30 and index 200 gives 0, 0, 0. Each
    // row must hold exactly width indices, since nothing here pads or cuts.
    for (const auto& row : rows)
        for (int index : row) picture.pixels.insert(picture.pixels.end(), 3, uint8_t(index < 4 ? 10 * (index + 1) : 0));
    return picture;
}

TEST(BmpRunLength, CodesDecodeToTheirRows) {
    struct Case {
        const char* name;
        uint32_t compression;
        // Codes fill the picture from the bottom row up, so the first ones belong to the last list
        // in rows. In the delta case, 2,1 paints two pixels, 0,2,1,2 moves one right and two up to
        // column 3 of the top row, and 1,3 paints there.
        std::vector<uint8_t> codes;
        std::vector<std::vector<int>> rows;  // top row first
    } cases[] = {
        // Bottom row: absolute run of 3 and its pad byte, then a run of 1.
        {"absolute run with pad", kBmpRLE8, {0, 3, 1, 2, 3, 0xEE, 1, 0, 0, 0, 5, 2, 0, 1},
         {{2, 2, 2, 2, 2}, {1, 2, 3, 0, 0}}},
        {"delta skips pixels and rows", kBmpRLE8, {2, 1, 0, 2, 1, 2, 1, 3, 0, 1},
         {{0, 0, 0, 3, 0}, {0, 0, 0, 0, 0}, {1, 1, 0, 0, 0}}},
        {"run longer than the row is cut", kBmpRLE8, {9, 3, 0, 0, 2, 1, 0, 1}, {{1, 1, 0, 0}, {3, 3, 3, 3}}},
        {"end of bitmap leaves the rest at entry 0", kBmpRLE8, {2, 1, 0, 1}, {{0, 0}, {1, 1}}},
        {"rows end without an end-of-bitmap code", kBmpRLE8, {2, 1, 0, 0, 2, 2, 0, 0}, {{2, 2}, {1, 1}}},
        // The longest absolute run, odd, with its pad byte (found by fuzzing).
        {"absolute run of 255 is cut at the row", kBmpRLE8, [] {
             std::vector<uint8_t> codes = {0, 255};
             for (int i = 0; i < 255; ++i) codes.push_back(uint8_t(i % 4));
             // The first zero is the pad byte after 255 indices, and 0, 1 ends the bitmap. The
             // reader must consume all the cut indices too, or it would take them for codes.
             codes.insert(codes.end(), {0, 0, 1});
             return codes;
         }(), {{0, 1, 2}}},
        {"RLE4 run alternates nibbles", kBmpRLE4, {5, 0x12, 0, 0, 0, 1}, {{0, 0, 0, 0, 0}, {1, 2, 1, 2, 1}}},
        {"RLE4 absolute run pads to a word", kBmpRLE4, {0, 3, 0x31, 0x20, 0, 0, 2, 0x33, 0, 1},
         {{3, 3, 0}, {3, 1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t width = uint32_t(c.rows[0].size());
        std::vector<uint8_t> bytes = bitmap8(int32_t(width), int32_t(c.rows.size()), c.compression, c.codes);
        // bitmap8 writes a depth of 8, and RLE4 is valid only with 4 bits per pixel.
        if (c.compression == kBmpRLE4) bytes[28] = 4;
        FormatLoadResult result = LoadBytesThrough(BMPKTIO, bytes);
        ASSERT_EQ(result.status(), KTIO_OK);
        EXPECT_EQ(FirstDifference(greyOf(width, c.rows), result.picture), "");
    }
}

TEST(BmpRunLength, StreamsCutShortEndWithReadError) {
    // Each stream is read as a picture 4 wide and 2 high. The last differs from the loadable case
    // without an end-of-bitmap code in that its second row has no 0,0 to end it.
    const std::vector<uint8_t> streams[] = {
        {},                  // no codes at all
        {3, 1},              // a run, then nothing: must not repeat the last pair
        {0, 5, 1, 2},        // absolute run missing its bytes
        {0, 2, 1},           // delta missing dy
        {2, 1, 0, 0, 2, 1},  // first row ends, second never does
    };
    for (const auto& stream : streams) {
        SCOPED_TRACE(testing::PrintToString(stream));
        FormatLoadResult result = LoadBytesThrough(BMPKTIO, bitmap8(4, 2, kBmpRLE8, stream));
        EXPECT_EQ(result.status(), KTIO_READ_ERROR);
    }
}

TEST(BmpLayout, TopDownRowsAndIndicesPastThePalette) {
    // Rows stored top row first (negative height), padded to 4 bytes; index
    // 200 lies past the four palette entries the file holds.
    std::vector<uint8_t> rows = {0, 1, 2, 0, 3, 200, 0, 0};
    // Each stored row is three indices and a pad byte, so 0,1,2 is the top row and 3,200,0 the one
    // below, with 200 shown as black.
    FormatLoadResult result = LoadBytesThrough(BMPKTIO, bitmap8(3, -2, kBmpNoCompression, rows));
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(FirstDifference(greyOf(3, {{0, 1, 2}, {3, 200, 0}}), result.picture), "");
}

TEST(BmpLayout, StatusTable) {
    // Two rows of three indices, each padded to 4 bytes, make 8 bytes and a valid file of 78.
    const std::vector<uint8_t> rows(8, 1);
    const std::vector<uint8_t> good = bitmap8(3, 2, kBmpNoCompression, rows);
    // Works on a copy, so cases stay independent. The copy is not bounds-checked: the field must
    // fit inside the file. A four-byte field at 28 sets depth and compression together, as in the
    // 4-bit RLE8 case.
    auto edited = [&](size_t at, std::vector<uint8_t> field) {
        std::vector<uint8_t> bytes = good;
        std::copy(field.begin(), field.end(), bytes.begin() + at);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        KTIOStatus recognise;
        KTIOStatus load;
    } cases[] = {
        {"valid", good, KTIO_OK, KTIO_OK},
        {"not BM", edited(0, {'B', 'A'}), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"16 bits", edited(28, {16, 0}), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"32 bits", edited(28, {32, 0}), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"pixel data inside the headers", edited(10, {20, 0, 0, 0}), KTIO_READ_ERROR, KTIO_FAILED},
        {"huge info header", edited(14, {0xF0, 0xFF, 0xFF, 0xFF}), KTIO_READ_ERROR, KTIO_FAILED},
        {"zero width", edited(18, {0, 0, 0, 0}), KTIO_READ_ERROR, KTIO_FAILED},
        {"oversized picture", edited(18, {0xFF, 0xFF, 0, 0}), KTIO_NO_MEMORY, KTIO_FAILED},
        {"8-bit bit fields", edited(30, {3, 0, 0, 0}), KTIO_OK, KTIO_UNSUPPORTED},
        {"8-bit RLE4", edited(30, {2, 0, 0, 0}), KTIO_OK, KTIO_UNSUPPORTED},
        {"4-bit RLE8", edited(28, {4, 0, 1, 0}), KTIO_OK, KTIO_UNSUPPORTED},
        {"24-bit compressed", edited(28, {24, 0, 1, 0}), KTIO_OK, KTIO_UNSUPPORTED},
        {"rows cut short", std::vector<uint8_t>(good.begin(), good.end() - 3), KTIO_OK, KTIO_READ_ERROR},
        {"pixel data past the end", edited(10, {0, 0, 1, 0}), KTIO_OK, KTIO_READ_ERROR},
        {"palette gap of 5000 bytes", edited(10, {0x88, 0x13, 0, 0}), KTIO_OK, KTIO_READ_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatLoadResult result = LoadBytesThrough(BMPKTIO, c.bytes);
        EXPECT_EQ(result.recognise, c.recognise);
        // A file refused at recognition has no load result to compare, so the load column counts
        // only in rows that expect KTIO_OK first.
        if (c.recognise == KTIO_OK) EXPECT_EQ(result.load, c.load);
    }
}

TEST(BmpLayout, WideGapBetweenPaletteAndRowsReadsOnlyThePalette) {
    std::vector<uint8_t> bytes = bitmap8(3, 1, kBmpNoCompression, {});
    // The gap leaves room for (5070 - 54) / 4 = 1254 entries, far beyond the 256 that 8 bits can
    // index, so a reader must not size its palette by the pixel offset alone.
    bytes.insert(bytes.end(), 5000, 0xAB);
    bytes.insert(bytes.end(), {2, 3, 1, 0});
    const uint32_t pixelOffset = uint32_t(bytes.size() - 4);
    // Replaces the offset of 70 that bitmap8 wrote, low byte first: 5070 is 0x13CE, stored as CE
    // 13 00 00.
    for (int i = 0; i < 4; ++i) bytes[10 + i] = uint8_t(pixelOffset >> (8 * i));
    FormatLoadResult result = LoadBytesThrough(BMPKTIO, bytes);
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(FirstDifference(greyOf(3, {{2, 3, 1}}), result.picture), "");
}

TEST_F(BmpTest, SavedBitmapsReadBackHereAndInTheTools) {
    for (uint32_t width : {1u, 2u, 3u, 4u, 5u, 130u}) {
        SCOPED_TRACE("width " + std::to_string(width));
        const NetpbmPicture source = MakeRunPicture(width, 5);
        const std::string bmp = scratch.file("saved.bmp");
        ASSERT_EQ(SaveThrough(BMPKTIO, source, bmp), KTIO_OK);
        std::vector<uint8_t> bytes = ReadWholeFile(bmp);
        // Rounds a row up to 4 bytes: width 5 gives 15, stored as 16, so five rows make a file of
        // 54 + 80 = 134 bytes.
        const size_t rowBytes = (width * 3 + 3) / 4 * 4;
        EXPECT_EQ(bytes.size(), 54 + rowBytes * 5);
        FormatLoadResult ours = LoadThrough(BMPKTIO, bmp);
        ASSERT_EQ(ours.status(), KTIO_OK);
        EXPECT_EQ(FirstDifference(source, ours.picture), "");
        // The outside readers are needed because a mistake shared by this writer and this loader
        // would cancel out in the check above.
        NetpbmPicture theirs;
        ASSERT_TRUE(ToolToNetpbm("bmptopnm {in} | ppmtoppm > {out}", bmp, scratch.file("netpbm.ppm"), theirs));
        EXPECT_EQ(FirstDifference(source, theirs), "");
        ASSERT_TRUE(ToolToNetpbm("convert {in} ppm:{out}", bmp, scratch.file("magick.ppm"), theirs));
        EXPECT_EQ(FirstDifference(source, theirs), "");
    }
}

TEST(BmpWriter, FailedWritesAnswerWriteError) {
    // /dev/full takes the file open and refuses every byte.
    EXPECT_EQ(SaveThrough(BMPKTIO, MakeRunPicture(300, 300), "/dev/full"), KTIO_WRITE_ERROR);
}

}  // namespace
