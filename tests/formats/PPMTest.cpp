// PPM reader and writer: header forms, chunked transfer, tool files.
#include <gtest/gtest.h>

#include <cstring>

#include "formats/PPMKTIO.h"
#include "tests/support/ReferenceImages.h"

namespace {

// Nothing is put between header and pixels, so the header text must bring its own last separator.
// An empty picture gives a file that is header only.
std::vector<uint8_t> ppm(const std::string& header, const NetpbmPicture& picture) {
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
    return bytes;
}

// A header is judged twice. Recognition lets through some forms that the load then refuses, such
// as a doubled separator, CR LF line ends or a maximum value other than 255. Sizes are judged
// during recognition: a width of 0 and one of 40000 get different statuses, and 99999999999, which
// does not fit in 32 bits, is not recognised at all.
TEST(PpmHeader, FormsTheReaderTakesAndRefuses) {
    const NetpbmPicture picture = MakeRunPicture(6, 4);
    struct Case {
        const char* header;
        KTIOStatus recognise;
        KTIOStatus load;
    } cases[] = {
        {"P6\n6\n4\n255\n", KTIO_OK, KTIO_OK},
        {"P6\n6 4\n255\n", KTIO_OK, KTIO_OK},
        {"P6 6 4 255\n", KTIO_OK, KTIO_OK},
        {"P6 6 4 255 ", KTIO_OK, KTIO_OK},
        {"P6\n# made by hand\n6 4\n255\n", KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"P6  6 4 255\n", KTIO_OK, KTIO_BAD_HEADER},   // two separators in a row
        {"P6\r\n6 4\r\n255\r\n", KTIO_OK, KTIO_BAD_HEADER},
        {"P6 6 4 65535\n", KTIO_OK, KTIO_BAD_HEADER},
        {"P6 6 4 15\n", KTIO_OK, KTIO_BAD_HEADER},
        {"P5 6 4 255\n", KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"P3 6 4 255\n", KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"P6 6\n", KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"P6 0 4 255\n", KTIO_READ_ERROR, KTIO_FAILED},
        {"P6 40000 4 255\n", KTIO_NO_MEMORY, KTIO_FAILED},
        {"P6 99999999999 4 255\n", KTIO_NOT_RECOGNISED, KTIO_FAILED},
    };
    for (const Case& c : cases) {
        // PrintToString writes line breaks and carriage returns as escapes, which keeps the trace
        // on one line and makes the separators visible.
        SCOPED_TRACE(testing::PrintToString(std::string(c.header)));
        FormatLoadResult result = LoadBytesThrough(PPMKTIO, ppm(c.header, picture));
        EXPECT_EQ(result.recognise, c.recognise);
        // Where recognition refuses the header, the load column of the table is not compared.
        if (c.recognise != KTIO_OK) continue;
        EXPECT_EQ(result.load, c.load);
        if (c.load == KTIO_OK) EXPECT_EQ(FirstDifference(picture, result.picture), "");
    }
}

// A file that ends early is still recognised, as its numbers can be read; the load then reports a
// read error. Taking off one byte leaves 71 of the 72 that 6 x 4 pixels need, and that is enough
// to fail.
TEST(PpmHeader, TruncatedFiles) {
    const NetpbmPicture picture = MakeRunPicture(6, 4);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"header without its last separator", ppm("P6 6 4 255", {})},
        {"pixels cut short", [&] { auto b = ppm("P6 6 4 255\n", picture); b.pop_back(); return b; }()},
        {"header only", ppm("P6 6 4 255\n", {})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatLoadResult result = LoadBytesThrough(PPMKTIO, c.bytes);
        EXPECT_EQ(result.recognise, KTIO_OK);
        EXPECT_EQ(result.load, KTIO_READ_ERROR);
    }
    // A header longer than the reader's buffer.
    std::string longHeader = "P6 6 4" + std::string(300, '0') + "255\n";
    // The zeros join the 4 in front and the 255 behind into a single number of 304 digits, so this
    // header has no third number either.
    EXPECT_EQ(LoadBytesThrough(PPMKTIO, ppm(longHeader, picture)).status(), KTIO_NOT_RECOGNISED);
    // Leading zeros leave the width at 6, yet the header is refused all the same.
    std::string padded = "P6 " + std::string(300, '0') + "6 4 255\n";
    FormatLoadResult result = LoadBytesThrough(PPMKTIO, ppm(padded, picture));
    EXPECT_EQ(result.recognise, KTIO_NOT_RECOGNISED);
}

// In each row chunks * rowsPerChunk + remainder gives back the height: 99 is 2 * 49 + 1 and 199 is
// 3 * 66 + 1. The pairs 19 and 20, and 199 and 200, sit on both sides of a change in the number of
// chunks. A caller must handle the remainder as well, or the last rows are lost.
TEST(PpmChunks, HeightsSplitIntoChunksAndARemainder) {
    struct Case {
        uint32_t height, chunks, rows, remainder;
    } cases[] = {
        {1, 1, 1, 0}, {19, 1, 19, 0}, {20, 2, 10, 0}, {99, 2, 49, 1}, {150, 3, 50, 0}, {199, 3, 66, 1},
        {200, 8, 25, 0}, {201, 8, 25, 1}, {3000, 8, 375, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        PpmChunks plan = PpmChunkPlan(c.height);
        EXPECT_EQ(plan.chunks, c.chunks);
        EXPECT_EQ(plan.rowsPerChunk, c.rows);
        EXPECT_EQ(plan.remainder, c.remainder);
    }
}

TEST(PpmChunks, ProgressIsAskedOncePerChunk) {
    // A height of 201 is planned as 8 chunks of 25 rows and 1 row left over, so the pixel
    // comparison below covers the remainder too.
    const NetpbmPicture picture = MakeRunPicture(3, 201);
    LoadOptions options;
    options.withProgress = true;
    FormatLoadResult result = LoadBytesThrough(PPMKTIO, ppm("P6\n3 201\n255\n", picture), options);
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(FirstDifference(picture, result.picture), "");
    std::vector<std::pair<uint32_t, uint32_t>> expected;
    // The total is 9, not 8, because the leftover row counts as a step of its own. The calls run
    // from (0, 9) to (8, 9), with none at (9, 9).
    for (uint32_t i = 0; i <= 8; ++i) expected.emplace_back(i, 9);
    EXPECT_EQ(result.progress, expected);
    options.cancelAtUpdate = 3;
    EXPECT_EQ(LoadBytesThrough(PPMKTIO, ppm("P6\n3 201\n255\n", picture), options).load, KTIO_ABORTED);
}

class PpmFiles : public ::testing::Test {
protected:
    ScratchDirectory scratch;
};

// The picture passes through TGA so that the PPM under test is written by ImageMagick from another
// format. The expected pixels are read from that same file by the test's own ReadNetpbm, which
// keeps a change made by the conversion from counting against the reader.
TEST_F(PpmFiles, ImageMagickFilesLoadExactly) {
    const NetpbmPicture source = MakeRunPicture(300, 150);
    const std::string tga = scratch.file("source.tga");
    ASSERT_TRUE(WriteNetpbm(scratch.file("source.ppm"), source));
    // ImageMagick writes its own P6 from another format.
    ASSERT_TRUE(RunTool("convert {in} -compress RLE {out}", scratch.file("source.ppm"), tga));
    const std::string written = scratch.file("magick.ppm");
    ASSERT_TRUE(RunTool("convert {in} ppm:{out}", tga, written));
    NetpbmPicture expected;
    ASSERT_TRUE(ReadNetpbm(written, expected));
    FormatLoadResult result = LoadThrough(PPMKTIO, written);
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(FirstDifference(expected, result.picture), "");
    // The plain form is a different format.
    const std::string plain = scratch.file("plain.ppm");
    // The plain form holds its samples as decimal text and starts with P3, so the reader must turn
    // it down at recognition and not take the text for pixel bytes.
    ASSERT_TRUE(RunTool("pnmtoplainpnm {in} > {out}", written, plain));
    EXPECT_EQ(LoadThrough(PPMKTIO, plain).status(), KTIO_NOT_RECOGNISED);
}

// The written file is checked byte by byte in its header, by its total length, and then through
// three readers: this one, netpbm and ImageMagick. A mistake shared by the writer and its own
// reader would still show in the tools. By the chunk plan the heights stand for one chunk, three
// chunks, and eight with a row left over.
TEST_F(PpmFiles, SavedFilesReadBackHereAndInTheTools) {
    for (uint32_t height : {1u, 19u, 150u, 201u}) {
        SCOPED_TRACE(height);
        const NetpbmPicture source = MakeRunPicture(37, height);
        const std::string path = scratch.file("saved.ppm");
        ASSERT_EQ(SaveThrough(PPMKTIO, source, path), KTIO_OK);
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        const std::string header = "P6\n37 " + std::to_string(height) + "\n255\n";
        // The next line builds a string from the first header.size() bytes, so the test has to
        // stop here if the file is shorter than that.
        ASSERT_GE(bytes.size(), header.size());
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + long(header.size())), header);
        // Equality means that the rows have no padding and nothing follows the last pixel: at
        // height 19 the pixels take 37 * 19 * 3 = 2109 bytes.
        EXPECT_EQ(bytes.size(), header.size() + source.pixels.size());
        FormatLoadResult ours = LoadThrough(PPMKTIO, path);
        ASSERT_EQ(ours.status(), KTIO_OK);
        EXPECT_EQ(FirstDifference(source, ours.picture), "");
        NetpbmPicture theirs;
        ASSERT_TRUE(ToolToNetpbm("pamtopnm {in} > {out}", path, scratch.file("netpbm.ppm"), theirs));
        EXPECT_EQ(FirstDifference(source, theirs), "");
        ASSERT_TRUE(ToolToNetpbm("convert {in} ppm:{out}", path, scratch.file("magick.ppm"), theirs));
        EXPECT_EQ(FirstDifference(source, theirs), "");
    }
}

TEST_F(PpmFiles, SaveProgressAndCancel) {
    const NetpbmPicture source = MakeRunPicture(5, 150);
    LoadOptions options;
    options.withProgress = true;
    options.cancelAtUpdate = 2;
    // Saving takes the same options as loading; here the status alone is checked, not what is left
    // at the path.
    EXPECT_EQ(SaveThrough(PPMKTIO, source, scratch.file("cancelled.ppm"), options), KTIO_ABORTED);
}

TEST(PpmWriter, FailedWritesAnswerWriteError) {
    // /dev/full takes the file open and refuses every byte.
    EXPECT_EQ(SaveThrough(PPMKTIO, MakeRunPicture(300, 300), "/dev/full"), KTIO_WRITE_ERROR);
}

}  // namespace
