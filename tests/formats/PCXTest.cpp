// PCX reader against netpbm and ImageMagick files and hand-made lines.
#include <gtest/gtest.h>

#include "formats/PCXKTIO.h"
#include "tests/support/ReferenceImages.h"

namespace {

class PcxTest : public ::testing::Test {
protected:
    ScratchDirectory scratch;
};

// For each tool command and width, one picture goes out as PPM, the tool turns it into PCX, and
// the reader's result is compared twice: with what pcxtoppm makes of the same PCX, and with the
// picture that went in. The first shows agreement with another decoder, the second that the pixels
// survived the whole trip.
TEST_F(PcxTest, ToolFilesLoadAsTheToolsConvertThem) {
    struct Case {
        const char* name;
        const char* command;
        uint32_t colours;
        uint32_t depth;
    } cases[] = {
        {"netpbm 8-bit", "ppmtopcx -8bit {in} > {out}", 200, 8},
        {"netpbm 24-bit", "ppmtopcx -24bit {in} > {out}", 0, 24},
        {"netpbm 1-bit", "ppmtopcx {in} > {out}", 2, 1},
        {"ImageMagick 24-bit", "convert {in} -type truecolor {out}", 0, 24},
        {"ImageMagick 8-bit", "convert {in} -type palette {out}", 200, 8},
    };
    for (const Case& c : cases) {
        // In a 1-bit file eight pixels share a byte, so 8 fills one exactly and 67 needs nine
        // bytes with 5 bits left over. At 300 the stored right edge, 299 or 0x012B, no longer fits
        // in one byte, so both bytes of that header field matter.
        for (uint32_t width : {1u, 8u, 67u, 300u}) {
            SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
            NetpbmPicture source = MakeRunPicture(width, 6, c.colours);
            if (c.colours == 2)  // black and white, as a one-bit file shows them
                for (uint8_t& v : source.pixels) v = v ? 255 : 0;
            const std::string ppm = scratch.file("source.ppm");
            const std::string pcx = scratch.file("tool.pcx");
            ASSERT_TRUE(WriteNetpbm(ppm, source));
            ASSERT_TRUE(RunTool(c.command, ppm, pcx));
            NetpbmPicture expected;
            ASSERT_TRUE(ToolToNetpbm("pcxtoppm {in} > {out}", pcx, scratch.file("tool.ppm"), expected));
            FormatLoadResult result = LoadThrough(PCXKTIO, pcx);
            ASSERT_EQ(result.status(), KTIO_OK);
            // The depth goes unchecked in just one case, two colours at width 1; the pixels are
            // still compared there.
            if (c.colours != 2 || width > 1) EXPECT_EQ(result.depth, c.depth);
            EXPECT_EQ(FirstDifference(expected, result.picture), "");
            // A two-colour file that did not load as 1-bit is held only to the pcxtoppm result
            // above, not to the source.
            if (c.colours != 2 || result.depth == 1) EXPECT_EQ(FirstDifference(source, result.picture), "");
        }
    }
}

// A PCX header for `width` x `height` with the given layout.
std::vector<uint8_t> pcxHeader(uint32_t width, uint32_t height, uint8_t bits, uint8_t planes, uint32_t bytesPerLine) {
    // Fields not set below stay 0. That puts the upper left corner, bytes 4 to 7, at (0, 0), so
    // the lower right corner alone gives the size.
    std::vector<uint8_t> out(kPcxHeaderSize, 0);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = bits;
    // The corner is inclusive and stored low byte first: a width of 4 is written as 3, 0. The
    // width and height must be at least 1, since 0 would wrap round and be stored as 65535.
    out[8] = uint8_t(width - 1);
    out[9] = uint8_t((width - 1) >> 8);
    out[10] = uint8_t(height - 1);
    out[11] = uint8_t((height - 1) >> 8);
    out[65] = planes;
    // This counts the bytes of one plane, not of the whole row: a 4-pixel row in 3 planes passes 4
    // here and has 12 bytes of data.
    out[66] = uint8_t(bytesPerLine);
    out[67] = uint8_t(bytesPerLine >> 8);
    return out;
}

// A code byte with its top two bits set is a run: the low six bits are the count and the next byte
// is the value. 0xC3, 9, 7 gives three nines and then a literal 7. A data byte of 0xC0 or more
// would itself look like a run, so it has to be written as a run of one. A line that would
// overflow, or that cannot be filled from the input, is an error.
TEST(PcxLines, RunsAndLiteralsDecodeToTheLine) {
    struct Case {
        const char* name;
        std::vector<uint8_t> codes;
        KTIOStatus status;
        std::vector<uint8_t> line;
    } cases[] = {
        {"literals", {1, 2, 3, 4}, KTIO_OK, {1, 2, 3, 4}},
        {"run and literal", {0xC3, 9, 7}, KTIO_OK, {9, 9, 9, 7}},
        {"literal 0xC0 and above needs a run of 1", {0xC1, 0xC5, 1, 2, 3}, KTIO_OK, {0xC5, 1, 2, 3}},
        {"run of 0 writes nothing", {0xC0, 5, 0xC4, 6}, KTIO_OK, {6, 6, 6, 6}},
        {"run past the line", {0xC5, 1}, KTIO_READ_ERROR, {}},
        {"input ends", {1, 2}, KTIO_READ_ERROR, {}},
        {"run without its byte", {1, 2, 3, 0xC1}, KTIO_READ_ERROR, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteReader reader(c.codes.data(), c.codes.size());
        BufferedRead input(reader);
        // None of the expected lines contains 0xEE, so a byte the decoder left unwritten would
        // show up in the comparison.
        std::vector<uint8_t> line(4, 0xEE);
        EXPECT_EQ(PcxDecodeRLELine(line.data(), line.size(), input), c.status);
        // After a failed decode the content of the line is left open; just the status counts.
        if (c.status == KTIO_OK) EXPECT_EQ(line, c.line);
    }
}

// The same pixel data is loaded three times, with a marked palette, with the marker cleared and
// with no palette, so the differences in colour come from the end of the file alone.
TEST(PcxLayout, PaletteFromTheEndOrAGreyRamp) {
    // 2 x 1 pixels, indices 5 and 250; lines padded to 4 bytes.
    std::vector<uint8_t> body = pcxHeader(2, 1, 8, 1, 4);
    // This decodes to 5, 250, 0, 0. The value 250 is above 0xC0 and so needs the run of one in
    // front, and the last two bytes are padding that must not turn into pixels.
    body.insert(body.end(), {5, 0xC1, 250, 0, 0});
    std::vector<uint8_t> palette(kPcxPaletteSize, 0);
    palette[0] = kPcxPaletteMarker;
    // Byte 0 is the marker, so the entry for index i starts at 1 + 3 * i: index 5 uses bytes 16 to
    // 18, index 250 bytes 751 to 753.
    palette[1 + 5 * 3] = 11, palette[2 + 5 * 3] = 22, palette[3 + 5 * 3] = 33;
    palette[1 + 250 * 3] = 44, palette[2 + 250 * 3] = 55, palette[3 + 250 * 3] = 66;

    std::vector<uint8_t> withPalette = body;
    withPalette.insert(withPalette.end(), palette.begin(), palette.end());
    FormatLoadResult result = LoadBytesThrough(PCXKTIO, withPalette);
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(result.picture.pixels, (std::vector<uint8_t>{11, 22, 33, 44, 55, 66}));

    // The same bytes without the marker: grey ramp.
    withPalette[body.size()] = 0;
    // The colours are still in the file and only the marker byte has changed, so the marker
    // decides. On the grey ramp an index is its own red, green and blue: 250 becomes 250, 250,
    // 250.
    result = LoadBytesThrough(PCXKTIO, withPalette);
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(result.picture.pixels, (std::vector<uint8_t>{5, 5, 5, 250, 250, 250}));

    // Too short to hold a palette at all: grey ramp too.
    result = LoadBytesThrough(PCXKTIO, body);
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(result.picture.pixels, (std::vector<uint8_t>{5, 5, 5, 250, 250, 250}));
}

// Recognition judges the header alone, so a file with sound fields but missing data passes it and
// fails in the load: two rows of 12 bytes are announced in "lines cut short" and one is there.
// Contradictory fields fail earlier, such as a left edge of 9 beyond a right edge of 3, or 9
// one-bit pixels in a 1-byte line.
TEST(PcxLayout, StatusTable) {
    // Both vectors are taken by value, so appending to the header changes a copy and rgbLine can
    // serve several cases.
    auto file = [](std::vector<uint8_t> header, std::vector<uint8_t> codes) {
        header.insert(header.end(), codes.begin(), codes.end());
        return header;
    };
    // One row of 4 pixels in 3 planes of 4 bytes. The values are all below 0xC0, so they stand as
    // literals and need no run codes.
    const std::vector<uint8_t> rgbLine = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        KTIOStatus recognise;
        KTIOStatus load;
    } cases[] = {
        {"valid 24-bit", file(pcxHeader(4, 1, 8, 3, 4), rgbLine), KTIO_OK, KTIO_OK},
        {"not a PCX", file(std::vector<uint8_t>(128, 0), rgbLine), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"not run-length encoded", [&] { auto b = file(pcxHeader(4, 1, 8, 3, 4), rgbLine); b[2] = 0; return b; }(),
         KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"16 colours in 4 planes", file(pcxHeader(4, 1, 1, 4, 1), {}), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"4 bits in 1 plane", file(pcxHeader(4, 1, 4, 1, 2), {}), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"corners the wrong way round", [&] { auto b = pcxHeader(4, 1, 8, 3, 4); b[4] = 9; return b; }(),
         KTIO_READ_ERROR, KTIO_FAILED},
        {"bytes per line below the width", file(pcxHeader(4, 1, 8, 3, 3), rgbLine), KTIO_READ_ERROR, KTIO_FAILED},
        {"1-bit line too short for the width", file(pcxHeader(9, 1, 1, 1, 1), {0, 0}), KTIO_READ_ERROR, KTIO_FAILED},
        {"zero bytes per line", file(pcxHeader(4, 1, 8, 1, 0), {}), KTIO_READ_ERROR, KTIO_FAILED},
        {"lines cut short", file(pcxHeader(4, 2, 8, 3, 4), rgbLine), KTIO_OK, KTIO_READ_ERROR},
        {"header only", pcxHeader(4, 1, 8, 3, 4), KTIO_OK, KTIO_READ_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatLoadResult result = LoadBytesThrough(PCXKTIO, c.bytes);
        EXPECT_EQ(result.recognise, c.recognise);
        // The load status in the table is compared only for files that were recognised; in the
        // other rows it plays no part.
        if (c.recognise == KTIO_OK) EXPECT_EQ(result.load, c.load);
    }
}

TEST(PcxLayout, ProgressEverySixteenRowsAndCancel) {
    std::vector<uint8_t> bytes = pcxHeader(1, 40, 8, 3, 1);
    // A row is one pixel in three planes, so each plane line is a single literal byte.
    for (int row = 0; row < 40; ++row) bytes.insert(bytes.end(), {1, 2, 3});
    LoadOptions options;
    options.withProgress = true;
    FormatLoadResult result = LoadBytesThrough(PCXKTIO, bytes, options);
    ASSERT_EQ(result.status(), KTIO_OK);
    using Asked = std::vector<std::pair<uint32_t, uint32_t>>;
    // Progress is asked before rows 0, 16 and 32 with the height as the total; 40 is not a
    // multiple of 16, and no closing call at 40 is expected.
    EXPECT_EQ(result.progress, (Asked{{0, 40}, {16, 40}, {32, 40}}));
    options.cancelAtUpdate = 2;
    // These bytes loaded completely just above, so the abort can come only from the cancel
    // request.
    EXPECT_EQ(LoadBytesThrough(PCXKTIO, bytes, options).load, KTIO_ABORTED);
}

TEST(PcxLayout, SavingIsNotOffered) {
    // The entry has to exist and give its answer without reading the request, because it is handed
    // a null pointer.
    EXPECT_EQ(PCXKTIO.save(nullptr), KTIO_UNSUPPORTED);
}

}  // namespace
