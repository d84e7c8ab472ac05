// ILBM reader against ppmtoilbm files and hand-made bit-plane files, each
// compared with what ilbmtoppm makes of it.
#include <gtest/gtest.h>

#include "formats/ILBMKTIO.h"
#include "tests/support/ReferenceImages.h"

namespace {

// ByteRun1 for one plane row: repeats of three or more, literals otherwise.
void packRow(const uint8_t* row, size_t size, std::vector<uint8_t>& out) {
    size_t i = 0;
    // Each pass writes one packet and moves i forward by at least one byte. A literal ends just
    // where a run of three starts, so the next pass packs that run as a repeat.
    while (i < size) {
        size_t run = 1;
        while (i + run < size && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            // A repeat of n bytes has the control byte 257 - n: three become 0xFE and the longest,
            // 128, becomes 129. The value 128 itself does nothing in ByteRun1, and the cap on run
            // keeps it from being written.
            out.push_back(uint8_t(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // The length cannot stay 0 here: a run of three at i was handled above, so the check below
        // passes over at least the first byte. A length of 0 would wrap to control byte 255, which
        // means a repeat.
        size_t start = i, length = 0;
        while (i < size && length < 128) {
            if (i + 2 < size && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
            ++i;
            ++length;
        }
        // A literal of n bytes has control byte n - 1, so the 128-byte limit gives at most 127.
        out.push_back(uint8_t(length - 1));
        out.insert(out.end(), row + start, row + start + length);
    }
}

// Describes one picture and derives both sides of a test from the same fields: bytes() is the file
// handed to the reader, picture() what it should show. Tests change fields after makeFixture to
// get unusual or broken files, and nothing here checks that the fields agree.
struct IlbmFixture {
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned planes = 0;
    std::vector<uint32_t> pixels;   // an index per pixel, or 0xRRGGBB for 24 planes
    std::vector<uint8_t> colourMap; // R,G,B triples; empty: no CMAP
    bool mask = false;
    uint8_t compression = 0;
    bool withBody = true;
    bool bodyFirst = false;
    uint32_t camg = 0x8004;  // hires, interlaced: plain palette pixels

    // BODY content goes row by row, and within a row plane by plane, with the mask plane last.
    // That differs from a bit-plane ImageRecord, which holds all rows of one plane together.
    std::vector<uint8_t> body() const {
        const size_t rowBytes = IlbmPlaneRowBytes(width);
        std::vector<uint8_t> out, plane(rowBytes);
        for (uint32_t y = 0; y < height; ++y) {
            for (unsigned k = 0; k < planes + (mask ? 1 : 0); ++k) {
                std::fill(plane.begin(), plane.end(), 0);
                for (uint32_t x = 0; x < width; ++x) {
                    uint32_t value = pixels[size_t(y) * width + x];
                    // 24 planes: red bits first, least significant first.
                    uint32_t bits = planes >= 24 ? ((value >> 16) & 0xFF) | (value & 0xFF00) | (value & 0xFF) << 16
                                                 : value;
                    // Bit k of a pixel goes to plane k. The test k < 32 keeps the shift defined
                    // for the 40 and 255 plane cases, whose higher planes are simply zero. The
                    // mask is a chequerboard, so a reader that took it for picture data would give
                    // visibly different pixels.
                    bool set = k < planes ? k < 32 && (bits >> k) & 1 : (x + y) & 1;
                    // The leftmost pixel is the top bit of its byte: x = 10 sets 0x20 in byte 1.
                    if (set) plane[x / 8] |= uint8_t(0x80 >> (x % 8));
                }
                // Each plane row is packed by itself, so no packet crosses from one row or plane
                // into the next.
                if (compression == kIlbmByteRun1) packRow(plane.data(), rowBytes, out);
                else out.insert(out.end(), plane.begin(), plane.end());
            }
        }
        return out;
    }

    // Builds the whole file. The header takes its size, plane count and compression from the
    // fields even when a test has made them wrong, which is how the status table gets its bad
    // files.
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> chunks, header;
        PutBig16(header, width);
        PutBig16(header, height);
        PutBig32(header, 0);
        header.insert(header.end(), {uint8_t(planes), uint8_t(mask ? 1 : 0), compression, 0});
        PutBig16(header, 0);
        header.insert(header.end(), {10, 11});
        PutBig16(header, width);
        PutBig16(header, height);
        // BODY is written at most once, either before BMHD, where a reader has no size or
        // compression for it yet, or last.
        if (withBody && bodyFirst) PutChunk(chunks, "BODY", body());
        PutChunk(chunks, "BMHD", header);
        PutChunk(chunks, "CAMG", {uint8_t(camg >> 24), uint8_t(camg >> 16), uint8_t(camg >> 8), uint8_t(camg)});
        if (!colourMap.empty()) PutChunk(chunks, "CMAP", colourMap);
        if (withBody && !bodyFirst) PutChunk(chunks, "BODY", body());
        return MakeForm("ILBM", chunks);
    }

    // The picture the file shows: indices through the colour map (entries it
    // lacks are black), or the colours themselves for 24 planes.
    NetpbmPicture picture() const {
        NetpbmPicture out;
        out.width = width;
        out.height = height;
        out.channels = 3;
        for (uint32_t value : pixels) {
            if (planes < 24) {
                // All three bytes of an entry must be present. With a 6-byte map, index 1 starts
                // at 3 and is used, while index 2 starts at 6 and turns black.
                size_t at = size_t(value) * 3;
                value = at + 2 < colourMap.size()
                            ? uint32_t(colourMap[at]) << 16 | uint32_t(colourMap[at + 1]) << 8 | colourMap[at + 2]
                            : 0;
            }
            out.pixels.insert(out.pixels.end(), {uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)});
        }
        return out;
    }
};

// Makes a repeatable picture whose left half is flat along each row and whose right half is noise,
// so packed rows tend to hold both repeats and literals. At width 21, columns 0 to 9 are flat and
// 10 to 20 are noise.
IlbmFixture makeFixture(uint32_t width, uint32_t height, unsigned planes) {
    IlbmFixture f;
    f.width = width;
    f.height = height;
    f.planes = planes;
    uint32_t noise = 99;
    for (uint32_t i = 0; i < width * height; ++i) {
        noise = noise * 1103515245u + 12345u;
        uint32_t value = (i % width < width / 2) ? (i / width) * 0x030507 : noise >> 8;
        // Palette pictures are reduced to valid indices, below 16 for four planes. From 24 planes
        // up the value is cut to 24 bits instead, which also avoids a shift by 32; the upper eight
        // of 32 planes are therefore empty.
        f.pixels.push_back(planes >= 24 ? value & 0xFFFFFF : value % (1u << planes));
    }
    // Entry 1 is (37, 254, 11). The three channels follow different rules, so swapped channels or
    // a wrong index show up in the comparison.
    if (planes <= 8)
        for (uint32_t i = 0; i < (1u << planes); ++i)
            f.colourMap.insert(f.colourMap.end(), {uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11)});
    return f;
}

class IlbmTest : public ::testing::Test {
protected:
    ScratchDirectory scratch;

    // netpbm reads every plane count but 32 (24 colour planes and 8 more).
    void expectLoadsAsNetpbm(const std::vector<uint8_t>& bytes, const NetpbmPicture& expected, bool netpbmReads = true) {
        // The same file names are reused by every call in a test, so each call overwrites the last
        // picture. A failed ASSERT leaves only this helper, and the calling test carries on.
        const std::string path = scratch.file("picture.iff");
        ASSERT_TRUE(WriteWholeFile(path, bytes));
        FormatLoadResult result = LoadThrough(ILBMKTIO, path);
        ASSERT_EQ(result.status(), KTIO_OK);
        // The fixture's own idea of the picture is checked first, then netpbm's, so an error
        // shared by the fixture and the reader still shows up where netpbm can read the file.
        EXPECT_EQ(FirstDifference(expected, result.picture), "");
        if (!netpbmReads) return;
        NetpbmPicture theirs;
        ASSERT_TRUE(ToolToNetpbm("ilbmtoppm {in} > {out}", path, scratch.file("netpbm.ppm"), theirs));
        EXPECT_EQ(FirstDifference(theirs, result.picture), "");
    }
};

TEST_F(IlbmTest, NetpbmFilesLoadAsNetpbmReadsThem) {
    struct Case {
        const char* name;
        const char* options;
        uint32_t colours;
        uint32_t planes;
    } cases[] = {
        {"ByteRun1 with colour map", "-maxplanes 8", 200, 8},
        {"uncompressed", "-maxplanes 8 -nocompress", 200, 8},
        {"four planes", "", 16, 4},
        {"one plane", "", 2, 1},
        {"24 planes", "-24force", 0, 24},
        {"24 planes uncompressed", "-24force -nocompress", 0, 24},
    };
    for (const Case& c : cases) {
        // Plane rows are padded to 16 bits: widths 1 and 16 take 2 bytes, 33 takes 6 and 300 takes
        // 38. The list covers nearly empty, full and partly used last words.
        for (uint32_t width : {1u, 16u, 33u, 300u}) {
            SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
            const NetpbmPicture source = MakeRunPicture(width, 6, c.colours);
            const std::string ppm = scratch.file("source.ppm");
            const std::string iff = scratch.file("tool.iff");
            ASSERT_TRUE(WriteNetpbm(ppm, source));
            ASSERT_TRUE(RunTool(std::string("ppmtoilbm ") + c.options + " {in} > {out}", ppm, iff));
            FormatLoadResult result = LoadThrough(ILBMKTIO, iff);
            ASSERT_EQ(result.status(), KTIO_OK);
            // The tool may need fewer planes than the limit: a picture 1 pixel wide and 6 high has
            // at most six colours, whatever the case asks for.
            EXPECT_LE(result.depth, c.planes);
            NetpbmPicture theirs;
            ASSERT_TRUE(ToolToNetpbm("ilbmtoppm {in} > {out}", iff, scratch.file("netpbm.ppm"), theirs));
            EXPECT_EQ(FirstDifference(theirs, result.picture), "");
            // These conversions lose nothing, so the result must equal the source too, not just
            // what netpbm reads.
            EXPECT_EQ(FirstDifference(source, result.picture), "");
        }
    }
}

TEST_F(IlbmTest, PlaneCountsCompressionAndMaskPlanes) {
    for (unsigned planes : {1u, 2u, 4u, 8u, 24u, 32u}) {
        for (uint8_t compression : {uint8_t(0), kIlbmByteRun1}) {
            for (bool mask : {false, true}) {
                SCOPED_TRACE(std::to_string(planes) + " planes, compression " + std::to_string(compression) +
                             (mask ? ", mask" : ""));
                IlbmFixture f = makeFixture(21, 5, planes);
                f.compression = compression;
                f.mask = mask;
                expectLoadsAsNetpbm(f.bytes(), f.picture(), planes != 32);
            }
        }
    }
}

TEST_F(IlbmTest, EightPlanesWithoutColourMapLoadAsGrey) {
    IlbmFixture f = makeFixture(9, 3, 8);
    f.colourMap.clear();
    NetpbmPicture grey;
    grey.width = 9;
    grey.height = 3;
    grey.channels = 3;
    // The expected picture is built by hand because picture() would turn every index black without
    // a colour map. Here index 77 must show as (77, 77, 77).
    for (uint32_t index : f.pixels) grey.pixels.insert(grey.pixels.end(), 3, uint8_t(index));
    expectLoadsAsNetpbm(f.bytes(), grey);
}

TEST(IlbmColours, ShortAndLongColourMaps) {
    // Four planes with only two colours: indices past them are black.
    IlbmFixture f = makeFixture(8, 2, 4);
    f.colourMap.resize(6);
    FormatLoadResult result = LoadBytesThrough(ILBMKTIO, f.bytes());
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(FirstDifference(f.picture(), result.picture), "");
    // One plane with a 256-entry map uses its first two entries.
    IlbmFixture g = makeFixture(8, 2, 1);
    // The map keeps its two real entries and gains 254 filler ones. Filler grey in the result
    // would mean that an index above 1 was read.
    g.colourMap.resize(768, 0x55);
    result = LoadBytesThrough(ILBMKTIO, g.bytes());
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(FirstDifference(g.picture(), result.picture), "");
}

// The unpacker returns the bytes written and moves position past the input used. Packets that
// overrun the row are cut but still consumed whole: control 3 announces four literals, two fit,
// and position ends at 5. When the input ends first, the count is short: control 5 wants six
// bytes, finds two and returns 2.
TEST(IlbmByteRun1, RunsAreCutAtTheRowAndTheData) {
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        size_t outSize;
        std::vector<uint8_t> out;
        size_t position;
    } cases[] = {
        {"literal", {2, 7, 8, 9}, 3, {7, 8, 9}, 4},
        {"repeat", {0xFE, 5}, 3, {5, 5, 5}, 2},
        {"128 does nothing", {128, 0, 4}, 1, {4}, 3},
        {"repeat longer than the row", {0xFB, 6, 0, 1}, 2, {6, 6}, 2},
        {"literal longer than the row", {3, 1, 2, 3, 4, 0, 9}, 2, {1, 2}, 5},
        {"literal past the data", {5, 1, 2}, 4, {1, 2}, 3},
        {"repeat without its byte", {0xFE}, 3, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Four guard bytes follow the row, and the loop below checks that they keep their value.
        std::vector<uint8_t> out(c.outSize + 4, 0xEE);
        size_t position = 0;
        size_t written = IlbmUnpackByteRun1(c.in.data(), c.in.size(), position, out.data(), c.outSize);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(written)), c.out);
        EXPECT_EQ(position, c.position);
        for (size_t i = c.outSize; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the row at " << i;
    }
}

TEST(IlbmLayout, StatusTable) {
    // The edit runs after the pixels and colour map are made, so changing f.planes alters the
    // header and the number of planes written but not the picture data. With 12 planes, the pixels
    // still stay below 16.
    auto with = [](unsigned planes, auto edit) {
        IlbmFixture f = makeFixture(16, 2, planes);
        edit(f);
        return f.bytes();
    };
    auto none = [](IlbmFixture&) {};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        KTIOStatus recognise;
        KTIOStatus load;
    } cases[] = {
        {"valid", with(4, none), KTIO_OK, KTIO_OK},
        {"a DEEP file", MakeForm("DEEP", {}), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"no BMHD", MakeForm("ILBM", {}), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"zero width", with(4, [](IlbmFixture& f) { f.width = 0; f.pixels.clear(); }), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        // Recognised and read as planes; only the conversion into a picture
        // (the helper's, as a document's) refuses them.
        {"12 planes", with(4, [](IlbmFixture& f) { f.planes = 12; }), KTIO_OK, KTIO_FAILED},
        {"hold and modify", with(6, [](IlbmFixture& f) { f.camg = 0x800; }), KTIO_OK, KTIO_UNSUPPORTED},
        {"extra half-brite", with(6, [](IlbmFixture& f) { f.camg = 0x8084; }), KTIO_OK, KTIO_UNSUPPORTED},
        {"40 planes", with(4, [](IlbmFixture& f) { f.planes = 40; }), KTIO_UNSUPPORTED, KTIO_FAILED},
        {"255 planes", with(4, [](IlbmFixture& f) { f.planes = 255; }), KTIO_UNSUPPORTED, KTIO_FAILED},
        {"unknown compression", with(4, [](IlbmFixture& f) { f.compression = 2; }), KTIO_OK, KTIO_UNSUPPORTED},
        {"no BODY", with(4, [](IlbmFixture& f) { f.withBody = false; }), KTIO_OK, KTIO_READ_ERROR},
        {"BODY before BMHD", with(4, [](IlbmFixture& f) { f.bodyFirst = true; }), KTIO_OK, KTIO_READ_ERROR},
        {"BODY cut short", [&] { auto b = with(4, none); b.resize(b.size() - 3); return b; }(), KTIO_OK,
         KTIO_READ_ERROR},
        {"compressed BODY runs out", [&] {
             IlbmFixture f = makeFixture(16, 2, 4);
             f.compression = kIlbmByteRun1;
             std::vector<uint8_t> chunks, header;
             PutBig16(header, 16);
             PutBig16(header, 2);
             PutBig32(header, 0);
             // Completes the 20-byte header by hand: four planes, no mask, compression 1, and a 16
             // by 2 page.
             header.insert(header.end(), {4, 0, 1, 0, 0, 0, 10, 11, 0, 16, 0, 2});
             PutChunk(chunks, "BMHD", header);
             // Control 0xF0 asks for 17 copies, cut to the 2-byte row. Two rows of four planes
             // need eight such plane rows, so the data ends after the first.
             PutChunk(chunks, "BODY", {0xF0, 1});  // one row of one plane only
             return MakeForm("ILBM", chunks);
         }(), KTIO_OK, KTIO_READ_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatLoadResult result = LoadBytesThrough(ILBMKTIO, c.bytes);
        EXPECT_EQ(result.recognise, c.recognise);
        // The load status is compared only for files that were recognised.
        if (c.recognise == KTIO_OK) EXPECT_EQ(result.load, c.load);
    }
}

TEST(IlbmPalette, StandAloneReaderGivesThePlaneCountsEntries) {
    IlbmFixture f = makeFixture(8, 2, 3);
    std::vector<uint8_t> bytes = f.bytes();
    ByteReader reader(bytes.data(), bytes.size());
    uint32_t palette[256];
    // The return value is the number of entries, 2 to the power of the plane count, so three
    // planes give 8. Red sits in the lowest byte: entry 1, (37, 254, 11), reads as 0x000BFE25.
    ASSERT_EQ(IlbmReadPalette(reader, palette), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(palette[i], uint32_t(f.colourMap[3 * i]) | uint32_t(f.colourMap[3 * i + 1]) << 8 |
                                  uint32_t(f.colourMap[3 * i + 2]) << 16);
    // A form of another type gives -1 rather than an empty palette.
    std::vector<uint8_t> deep = MakeForm("DEEP", {});
    ByteReader other(deep.data(), deep.size());
    EXPECT_EQ(IlbmReadPalette(other, palette), -1);
}

// A null record is enough here, as only the refusal is checked.
TEST(IlbmWriter, SavingIsNotOffered) { EXPECT_EQ(ILBMKTIO.save(nullptr), KTIO_UNSUPPORTED); }

}  // namespace
