// IFF DEEP reader and writer against hand-made files: neither netpbm nor
// ImageMagick reads or writes DEEP, so the writer is held to its byte layout.
#include <gtest/gtest.h>

#include "formats/DEEPKTIO.h"
#include "tests/support/ReferenceImages.h"

namespace {

// Describes a DEEP file by its parts. The defaults with a size and a body give a file that loads,
// so a test changes just the field it is about.
struct DeepFixture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t compression = 0;
    // Pairs of element type and bit depth; types 1, 2 and 3 are red, green and blue.
    std::vector<std::pair<uint16_t, uint16_t>> elements = {{1, 8}, {2, 8}, {3, 8}};
    bool withElements = true;
    bool withBody = true;
    std::vector<uint8_t> body;             // rows, R,G,B
    std::vector<uint8_t> beforeBody;       // extra chunks before DBOD
    std::vector<uint8_t> afterBody;        // extra chunks after DBOD
    int64_t bodySizeChange = 0;            // the DBOD size field differs from the bytes

    // Builds the file in the order globals, elements, location, extra chunks, body, extra chunks.
    // A part that is switched off is left out whole, header included.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> chunks, globals, elementsData, location;
        PutBig16(globals, width);
        PutBig16(globals, height);
        PutBig16(globals, compression);
        // Two more bytes bring the globals to 8; the writer is held to the same pair in
        // WriterLaysOutTheFileAsDocumented.
        globals.insert(globals.end(), {22, 22});
        PutChunk(chunks, "DGBL", globals);
        if (withElements) {
            PutBig32(elementsData, uint32_t(elements.size()));
            for (auto [type, depth] : elements) {
                PutBig16(elementsData, type);
                PutBig16(elementsData, depth);
            }
            PutChunk(chunks, "DPEL", elementsData);
        }
        PutBig16(location, width);
        PutBig16(location, height);
        PutBig32(location, 0);
        PutChunk(chunks, "DLOC", location);
        chunks.insert(chunks.end(), beforeBody.begin(), beforeBody.end());
        if (withBody) {
            PutText(chunks, "DBOD");
            // Only the size field takes the change; the bytes and the padding below follow the
            // real body length. The sum is made in 64 bits so that a negative change works.
            PutBig32(chunks, uint32_t(int64_t(body.size()) + bodySizeChange));
            chunks.insert(chunks.end(), body.begin(), body.end());
            // IFF chunks start at even offsets, so an odd body gets one byte that its size field
            // does not count. A 5 x 3 picture has 45 bytes and is padded.
            if (body.size() & 1) chunks.push_back(0);
        }
        chunks.insert(chunks.end(), afterBody.begin(), afterBody.end());
        return MakeForm("DEEP", chunks);
    }
};

// The picture's pixels are already packed R,G,B rows, so they serve as the uncompressed body
// unchanged.
DeepFixture fixtureOf(const NetpbmPicture& picture) {
    DeepFixture fixture;
    fixture.width = picture.width;
    fixture.height = picture.height;
    fixture.body = picture.pixels;
    return fixture;
}

class DeepTest : public ::testing::Test {
protected:
    ScratchDirectory scratch;
};

TEST_F(DeepTest, HandMadeFilesLoadExactly) {
    const NetpbmPicture source = MakeRunPicture(5, 3);  // odd body size: a pad byte
    std::vector<uint8_t> privateChunk;
    PutChunk(privateChunk, "LVST", {1, 2, 3});
    std::vector<uint8_t> unknownChunk;
    PutChunk(unknownChunk, "ANNO", {'h', 'i'});
    struct Case {
        const char* name;
        DeepFixture fixture;
    } cases[] = {
        {"plain", fixtureOf(source)},
        {"private and unknown chunks around the body", [&] {
             DeepFixture f = fixtureOf(source);
             f.beforeBody = privateChunk;
             f.afterBody = unknownChunk;
             return f;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch.file("hand.iff");
        ASSERT_TRUE(WriteWholeFile(path, c.fixture.bytes()));
        FormatLoadResult result = LoadThrough(IFFDEEPKTIO, path);
        ASSERT_EQ(result.status(), KTIO_OK);
        EXPECT_EQ(FirstDifference(source, result.picture), "");
    }
}

TEST(DeepLayout, ElementOrderDoesNotChangeTheBytes) {
    const NetpbmPicture source = MakeRunPicture(4, 2);
    DeepFixture fixture = fixtureOf(source);
    // Only the declaration is reversed; the body keeps its R,G,B bytes. Since the expected picture
    // is the unchanged source, the reader must not reorder the components by this list.
    fixture.elements = {{3, 8}, {2, 8}, {1, 8}};  // says blue, green, red
    FormatLoadResult result = LoadBytesThrough(IFFDEEPKTIO, fixture.bytes());
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(FirstDifference(source, result.picture), "");
}

TEST(DeepLayout, StatusTable) {
    const NetpbmPicture source = MakeRunPicture(4, 2);
    // Starts from a fresh valid fixture on each call, so one row's edit cannot leak into the next.
    auto with = [&](auto edit) {
        DeepFixture f = fixtureOf(source);
        edit(f);
        return f.bytes();
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        KTIOStatus recognise;
        KTIOStatus load;
    } cases[] = {
        {"valid", with([](DeepFixture&) {}), KTIO_OK, KTIO_OK},
        {"an ILBM", MakeForm("ILBM", {}), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"compressed", with([](DeepFixture& f) { f.compression = 1; }), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"zero width", with([](DeepFixture& f) { f.width = 0; }), KTIO_READ_ERROR, KTIO_FAILED},
        {"no elements before the body", with([](DeepFixture& f) { f.withElements = false; }), KTIO_OK, KTIO_READ_ERROR},
        {"no body", with([](DeepFixture& f) { f.withBody = false; }), KTIO_OK, KTIO_READ_ERROR},
        {"alpha element", with([](DeepFixture& f) { f.elements.push_back({4, 8}); }), KTIO_OK, KTIO_FAILED},
        {"green missing", with([](DeepFixture& f) { f.elements = {{1, 8}, {3, 8}}; }), KTIO_OK, KTIO_READ_ERROR},
        {"16-bit elements", with([](DeepFixture& f) { f.elements = {{1, 16}, {2, 16}, {3, 16}}; }), KTIO_OK,
         KTIO_UNSUPPORTED},
        {"red twice", with([](DeepFixture& f) { f.elements.push_back({1, 8}); }), KTIO_OK, KTIO_UNSUPPORTED},
        {"element count past the chunk", with([](DeepFixture& f) {
             f.elements.clear();
             // All 17 entries are really written, making a chunk of 4 + 17 * 4 = 72 bytes. The
             // answer is a read error, while one repeated red in the row above is merely
             // unsupported.
             for (int i = 0; i < 17; ++i) f.elements.push_back({1, 8});
         }), KTIO_OK, KTIO_READ_ERROR},
        {"rows cut short", [&] {
             auto b = with([](DeepFixture&) {});
             // The 4 x 2 body has 24 bytes, needs no padding and ends the file, so 19 bytes of
             // pixels remain while the size fields still promise all 24.
             b.resize(b.size() - 5);
             return b;
         }(), KTIO_OK, KTIO_READ_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatLoadResult result = LoadBytesThrough(IFFDEEPKTIO, c.bytes);
        EXPECT_EQ(result.recognise, c.recognise);
        // The load status is compared only for files that were recognised; for the other rows the
        // recognise answer is what counts.
        if (c.recognise == KTIO_OK) EXPECT_EQ(result.load, c.load);
    }
}

TEST(DeepLayout, ElementCountBeyondItsChunkIsRefused) {
    std::vector<uint8_t> chunks, globals, elements;
    PutBig16(globals, 2);
    PutBig16(globals, 1);
    PutBig16(globals, 0);
    PutBig16(globals, 0);
    PutChunk(chunks, "DGBL", globals);
    // At 4 bytes an entry this count needs 2^32 bytes, which is 0 in 32-bit arithmetic. A size
    // check that multiplies in 32 bits would let it through.
    PutBig32(elements, 0x40000000);  // claims a billion elements in 12 bytes
    // Type in the high half and depth in the low half: red, 8 bits. With the next entry the chunk
    // really holds two elements.
    PutBig32(elements, 0x00010008);
    PutBig32(elements, 0x00020008);
    PutChunk(chunks, "DPEL", elements);
    EXPECT_EQ(LoadBytesThrough(IFFDEEPKTIO, MakeForm("DEEP", chunks)).load, KTIO_READ_ERROR);
}

TEST_F(DeepTest, WriterLaysOutTheFileAsDocumented) {
    const NetpbmPicture source = MakeRunPicture(3, 3);  // 27 bytes of rows: padded
    const std::string path = scratch.file("saved.iff");
    ASSERT_EQ(SaveThrough(IFFDEEPKTIO, source, path), KTIO_OK);
    std::vector<uint8_t> expected;
    PutText(expected, "FORM");
    // The 76 bytes before the pixels are 12 for the FORM header and type, 16 for DGBL, 24 for
    // DPEL, 16 for DLOC and 8 for the DBOD header. The FORM size leaves out its own first 8 bytes
    // but counts the final pad byte, giving 96.
    PutBig32(expected, 76 - 8 + 27 + 1);
    PutText(expected, "DEEPDGBL");
    PutBig32(expected, 8);
    expected.insert(expected.end(), {0, 3, 0, 3, 0, 0, 22, 22});
    PutText(expected, "DPEL");
    PutBig32(expected, 16);
    PutBig32(expected, 3);
    expected.insert(expected.end(), {0, 1, 0, 8, 0, 2, 0, 8, 0, 3, 0, 8});
    PutText(expected, "DLOC");
    PutBig32(expected, 8);
    expected.insert(expected.end(), {0, 3, 0, 3, 0, 0, 0, 0});
    PutText(expected, "DBOD");
    PutBig32(expected, 27);
    expected.insert(expected.end(), source.pixels.begin(), source.pixels.end());
    expected.push_back(0);
    EXPECT_EQ(ReadWholeFile(path), expected);
}

TEST_F(DeepTest, SavedFilesReadBack) {
    // With 7 rows these widths give bodies of 21, 42 and 2751 bytes, so both padded and unpadded
    // files are read back.
    for (uint32_t width : {1u, 2u, 131u}) {
        SCOPED_TRACE(width);
        const NetpbmPicture source = MakeRunPicture(width, 7);
        const std::string path = scratch.file("saved.iff");
        ASSERT_EQ(SaveThrough(IFFDEEPKTIO, source, path), KTIO_OK);
        FormatLoadResult ours = LoadThrough(IFFDEEPKTIO, path);
        ASSERT_EQ(ours.status(), KTIO_OK);
        EXPECT_EQ(FirstDifference(source, ours.picture), "");
    }
}

TEST(DeepWriter, FailedWritesAnswerWriteError) {
    // On Linux /dev/full can be opened for writing but fails writes with ENOSPC, so the error has
    // to be noticed while the data goes out, not at the open.
    EXPECT_EQ(SaveThrough(IFFDEEPKTIO, MakeRunPicture(300, 300), "/dev/full"), KTIO_WRITE_ERROR);
}

}  // namespace
