// TGA reader and writer against files the netpbm and ImageMagick tools write.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "formats/TGAKTIO.h"
#include "tests/support/ReferenceImages.h"

namespace {

// The tools write no version 2 footer; the reader insists on one.
std::vector<uint8_t> withFooter(std::vector<uint8_t> bytes) {
    // The reader looks for the footer in the last bytes of a file, so any change to the pixels or
    // header has to leave these bytes at the very end.
    uint8_t footer[kTargaFooterSize];
    TargaWriteFooter(footer);
    bytes.insert(bytes.end(), footer, footer + sizeof footer);
    return bytes;
}

// A raw 24-bit TGA of `picture`, built byte by byte.
std::vector<uint8_t> rawTarga(const NetpbmPicture& picture, bool topDown, const std::string& id = "") {
    // The zero fill stands for every header field that is not set below: no colour map, no origin,
    // and an ID length of 0 when `id` is empty. Width and height are 16-bit values, low byte
    // first, so a width of 300 (0x012C) is stored as 0x2C in byte 12 and 0x01 in byte 13.
    std::vector<uint8_t> bytes(kTargaHeaderSize, 0);
    // The ID length is a single byte, so `id` may hold at most 255 characters; the text itself
    // follows the header and precedes the pixels.
    bytes[0] = uint8_t(id.size());
    bytes[2] = kTargaTypeRaw;
    bytes[12] = uint8_t(picture.width);
    bytes[13] = uint8_t(picture.width >> 8);
    bytes[14] = uint8_t(picture.height);
    bytes[15] = uint8_t(picture.height >> 8);
    bytes[16] = 24;
    bytes[17] = topDown ? kTargaTopDown : 0;
    bytes.insert(bytes.end(), id.begin(), id.end());
    for (uint32_t i = 0; i < picture.height; ++i) {
        // Without the top-down flag the first row in the file is the bottom row of the picture.
        // With a height of 5, i = 0 takes row 4 and i = 4 takes row 0.
        uint32_t y = topDown ? i : picture.height - 1 - i;
        for (uint32_t x = 0; x < picture.width; ++x) {
            // The picture holds three bytes per pixel in R, G, B order while the file wants B, G,
            // R, hence the reversed indices in the insert.
            const uint8_t* p = &picture.pixels[(size_t(y) * picture.width + x) * 3];
            bytes.insert(bytes.end(), {p[2], p[1], p[0]});
        }
    }
    return withFooter(bytes);
}

// `pixels` must hold width * height * 3 bytes in R, G, B order, top row first; nothing here checks
// that.
NetpbmPicture solid(uint32_t width, uint32_t height, std::vector<uint8_t> pixels) {
    NetpbmPicture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = 3;
    picture.pixels = std::move(pixels);
    return picture;
}

class TargaTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each test starts with its own
    // ScratchDirectory, while the cases of one test reuse the same file names and overwrite each
    // other.
    ScratchDirectory scratch;
};

TEST_F(TargaTest, ToolFilesLoadAsTheToolsConvertThem) {
    // A width of 300 needs both bytes of the header's width field and is more than one packet can
    // cover, since a packet stops at 128 pixels.
    const NetpbmPicture source = MakeRunPicture(300, 9);
    const std::string ppm = scratch.file("source.ppm");
    ASSERT_TRUE(WriteNetpbm(ppm, source));
    // ImageMagick stores its rows top first without saying so in the
    // descriptor: read by the book (as netpbm reads it) its pictures come out
    // upside down.
    struct Case {
        const char* name;
        const char* command;
        // True when reading the rows as the descriptor states gives back the source picture.
        bool upright;
    } cases[] = {
        {"netpbm RLE", "pamtotga -rgb {in} > {out}", true},
        {"netpbm raw", "pamtotga -rgb -norle {in} > {out}", true},
        {"netpbm raw with ID", "pamtotga -rgb -norle -name=picture {in} > {out}", true},
        {"ImageMagick raw", "convert {in} {out}", false},
        {"ImageMagick RLE", "convert {in} -compress RLE {out}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tga = scratch.file("tool.tga");
        ASSERT_TRUE(RunTool(c.command, ppm, tga));
        NetpbmPicture expected;
        // The expected picture comes from tgatoppm reading the same file, so the loader is
        // measured against an independent reader, even for the files that come out upside down.
        ASSERT_TRUE(ToolToNetpbm("tgatoppm {in} > {out}", tga, scratch.file("tool.ppm"), expected));
        const std::string footed = scratch.file("footed.tga");
        // The footer goes into a second file, after tgatoppm has read the one the tool wrote.
        ASSERT_TRUE(WriteWholeFile(footed, withFooter(ReadWholeFile(tga))));
        FormatLoadResult result = LoadThrough(TARGAKTIO, footed);
        ASSERT_EQ(result.status(), KTIO_OK);
        EXPECT_EQ(result.depth, 24u);
        EXPECT_EQ(FirstDifference(expected, result.picture), "");
        // For the files stored upside down only the comparison with tgatoppm above can hold.
        if (c.upright) EXPECT_EQ(FirstDifference(source, result.picture), "");
    }
}

TEST_F(TargaTest, BothRowOrdersLoadUpright) {
    const NetpbmPicture source = MakeRunPicture(7, 5);
    // Both files are built from one source, so they must load to the same picture. The five ID
    // bytes sit in front of the pixels; a reader that did not step over them would shift each
    // pixel.
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top down" : "bottom up");
        FormatLoadResult result = LoadBytesThrough(TARGAKTIO, rawTarga(source, topDown, "ident"));
        ASSERT_EQ(result.status(), KTIO_OK);
        EXPECT_EQ(FirstDifference(source, result.picture), "");
    }
}

TEST_F(TargaTest, ColourMapInFrontOfTrueColourPixelsIsSkipped) {
    const NetpbmPicture source = MakeRunPicture(4, 3);
    std::vector<uint8_t> bytes = rawTarga(source, true);
    // Four 24-bit map entries between the header and the pixels.
    bytes[1] = 1;
    // Four entries of 24 bits make 4 * 3 = 12 bytes, which is the number inserted after the
    // header. The length and the inserted bytes must be changed together.
    bytes[5] = 4;
    bytes[7] = 24;
    // There is no ID here, so the map starts right after the header. If it were read as pixels,
    // the first row of four would be all 0xEE and the remaining rows would move down by one.
    bytes.insert(bytes.begin() + kTargaHeaderSize, 12, 0xEE);
    FormatLoadResult result = LoadBytesThrough(TARGAKTIO, bytes);
    ASSERT_EQ(result.status(), KTIO_OK);
    EXPECT_EQ(FirstDifference(source, result.picture), "");
}

// Packets that run on past the end of a row hand their rest to the next row.
TEST_F(TargaTest, PacketsCarryIntoTheNextRow) {
    const uint8_t a[3] = {1, 2, 3}, b[3] = {4, 5, 6}, c[3] = {7, 8, 9}, d[3] = {10, 11, 12};
    struct Case {
        const char* name;
        // The top bit of a packet's first byte marks a run, and the low seven bits hold the pixel
        // count less one. So 0x84 repeats one pixel 5 times, 0x04 is followed by 5 separate
        // pixels, and 0x80 and 0x00 each cover a single pixel.
        std::vector<uint8_t> packets;
    } cases[] = {
        // A run of 5 then a raw packet of 1: rows A A A / A A B.
        {"run", {0x84, a[0], a[1], a[2], 0x00, b[0], b[1], b[2]}},
        // A raw packet of 5 then a run of 1: rows A B C / D A B... laid out below.
        {"raw", {0x04, a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2], d[0], d[1], d[2], a[0], a[1], a[2],
                 0x80, b[0], b[1], b[2]}},
    };
    // Pixels in B,G,R file order come out as R,G,B.
    auto rgb = [](const uint8_t* p) { return std::vector<uint8_t>{p[2], p[1], p[0]}; };
    // Matched with `cases` by index, so both arrays must keep the same order. Each entry lists the
    // six pixels of a 3 by 2 picture, row after row.
    std::vector<std::vector<uint8_t>> expected[] = {
        {rgb(a), rgb(a), rgb(a), rgb(a), rgb(a), rgb(b)},
        {rgb(a), rgb(b), rgb(c), rgb(d), rgb(a), rgb(b)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::vector<uint8_t> bytes(kTargaHeaderSize, 0);
        bytes[2] = kTargaTypeRLE;
        bytes[12] = 3;
        bytes[14] = 2;
        bytes[16] = 24;
        // With the top row first, the order of pixels in the packets is also their order in the
        // loaded picture.
        bytes[17] = kTargaTopDown;
        bytes.insert(bytes.end(), cases[i].packets.begin(), cases[i].packets.end());
        FormatLoadResult result = LoadBytesThrough(TARGAKTIO, withFooter(bytes));
        ASSERT_EQ(result.status(), KTIO_OK);
        std::vector<uint8_t> pixels;
        for (auto& p : expected[i]) pixels.insert(pixels.end(), p.begin(), p.end());
        EXPECT_EQ(FirstDifference(solid(3, 2, pixels), result.picture), "");
    }
}

TEST(TargaEncoder, PacketsFollowTheRowsRuns) {
    struct Case {
        const char* name;
        std::vector<int> pixels;       // one-byte pixels
        // In the last case the raw packet already takes the first 3 before the run begins: 0x02
        // covers 1, 2, 3, and 0x81 covers only the two that remain.
        std::vector<uint8_t> packets;  // expected output
    } cases[] = {
        {"one pixel", {7}, {0x00, 7}},
        {"two different", {1, 2}, {0x01, 1, 2}},
        {"run then lone pixel keeps the run kind", {5, 5, 5, 9}, {0x82, 5, 0x80, 9}},
        {"raw then run", {1, 2, 3, 3, 3}, {0x02, 1, 2, 3, 0x81, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> row(c.pixels.begin(), c.pixels.end());
        // One-byte pixels take at most two bytes each, when every pixel sits in a packet of its
        // own, so this size can't be the reason for a refusal.
        std::vector<uint8_t> out(row.size() * 2 + 2);
        // The encoder answers the number of bytes it wrote; cutting `out` to that size lets the
        // comparison catch extra packets as well.
        size_t size = TargaEncodeRLERow(out.data(), out.size(), row.data(), row.size(), 1);
        out.resize(size);
        EXPECT_EQ(out, c.packets);
    }
}

// A count of 128 is the most seven bits can state: 0xFF is 0x80 + 127 for 128 pixels, and 0xC7 is
// 0x80 + 71 for the other 72.
TEST(TargaEncoder, TwoHundredEqualPixelsAreRunsOf128And72) {
    std::vector<uint8_t> row(200 * 3);
    for (size_t i = 0; i < row.size(); i += 3) row[i] = 1, row[i + 1] = 2, row[i + 2] = 3;
    std::vector<uint8_t> out(row.size() * 2);
    size_t size = TargaEncodeRLERow(out.data(), out.size(), row.data(), row.size(), 3);
    out.resize(size);
    EXPECT_EQ(out, (std::vector<uint8_t>{0xFF, 1, 2, 3, 0xC7, 1, 2, 3}));
}

// Four different pixels need one packet byte and four pixel bytes, 5 in all, so a buffer of 4 is
// one short. The answer 0 can stand for refusal because a row with pixels never encodes to
// nothing.
TEST(TargaEncoder, TooSmallOutputIsRefused) {
    std::vector<uint8_t> row = {1, 2, 3, 4};
    uint8_t out[4];
    EXPECT_EQ(TargaEncodeRLERow(out, sizeof out, row.data(), row.size(), 1), 0u);
}

TEST_F(TargaTest, SavedFilesReadBackHereAndInTheTools) {
    for (int rle : {0, 1}) {
        // 128 pixels just fill one packet, 129 need a second, and 300 need at least three as well
        // as the high byte of the width.
        for (uint32_t width : {1u, 2u, 128u, 129u, 300u}) {
            SCOPED_TRACE(std::string(rle ? "RLE" : "raw") + " width " + std::to_string(width));
            // The switch is global and is read when saving, so it is set before each save and put
            // back to 0 after the loops for the tests that follow.
            TargaRLESwitch = rle;
            const NetpbmPicture source = MakeRunPicture(width, 6);
            const std::string tga = scratch.file("saved.tga");
            ASSERT_EQ(SaveThrough(TARGAKTIO, source, tga), KTIO_OK);
            std::vector<uint8_t> bytes = ReadWholeFile(tga);
            // Keeps the reads of bytes 2 and 17 inside the file.
            ASSERT_GT(bytes.size(), kTargaHeaderSize);
            EXPECT_EQ(bytes[2], rle ? kTargaTypeRLE : kTargaTypeRaw);
            EXPECT_EQ(bytes[17], kTargaTopDown);
            EXPECT_TRUE(TargaIsFooter(bytes.data() + bytes.size() - kTargaFooterSize));
            FormatLoadResult ours = LoadThrough(TARGAKTIO, tga);
            ASSERT_EQ(ours.status(), KTIO_OK);
            EXPECT_EQ(FirstDifference(source, ours.picture), "");
            NetpbmPicture theirs;
            // A mistake shared by our writer and reader would cancel out in the check above; the
            // two tools have no part in it and would show it.
            ASSERT_TRUE(ToolToNetpbm("tgatoppm {in} > {out}", tga, scratch.file("netpbm.ppm"), theirs));
            EXPECT_EQ(FirstDifference(source, theirs), "");
            ASSERT_TRUE(ToolToNetpbm("convert {in} ppm:{out}", tga, scratch.file("magick.ppm"), theirs));
            EXPECT_EQ(FirstDifference(source, theirs), "");
        }
    }
    TargaRLESwitch = 0;
}

TEST_F(TargaTest, StatusTable) {
    const NetpbmPicture source = MakeRunPicture(6, 4);
    const std::vector<uint8_t> good = rawTarga(source, false);
    // Each edit works on a fresh copy of `good`, so the cases don't add up. The valid file has an
    // 18-byte header, 6 * 4 * 3 = 72 pixel bytes and the footer. Cutting 20 of them leaves 52, and
    // although the 26 footer bytes would fill the gap, the load must still answer a read error.
    auto edited = [&](auto edit) {
        std::vector<uint8_t> bytes = good;
        edit(bytes);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        KTIOStatus recognise;
        KTIOStatus load;
    } cases[] = {
        {"valid", good, KTIO_OK, KTIO_OK},
        {"no footer", std::vector<uint8_t>(good.begin(), good.end() - kTargaFooterSize), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"shorter than header and footer", std::vector<uint8_t>(good.end() - 30, good.end()), KTIO_NOT_RECOGNISED, KTIO_FAILED},
        {"8-bit", edited([](auto& b) { b[16] = 8; }), KTIO_OK, KTIO_UNSUPPORTED},
        {"16-bit", edited([](auto& b) { b[16] = 16; }), KTIO_OK, KTIO_UNSUPPORTED},
        {"grey image type", edited([](auto& b) { b[2] = 3; }), KTIO_OK, KTIO_UNSUPPORTED},
        {"zero width", edited([](auto& b) { b[12] = b[13] = 0; }), KTIO_READ_ERROR, KTIO_FAILED},
        {"negative height", edited([](auto& b) { b[15] = 0x80; }), KTIO_READ_ERROR, KTIO_FAILED},
        {"pixels cut short", edited([](auto& b) { b.erase(b.begin() + 40, b.begin() + 60); }), KTIO_OK, KTIO_READ_ERROR},
        {"ID longer than the file", edited([](auto& b) { b[0] = 255; }), KTIO_OK, KTIO_READ_ERROR},
        {"run-length stream ends early", edited([](auto& b) {
             b[2] = kTargaTypeRLE;
             b.resize(kTargaHeaderSize);
             // 0x85 is a run of 6 pixels, which fills only the first of the four rows. The resize
             // also dropped the footer, so it is added again to let the file be recognised and
             // fail only while loading.
             b.insert(b.end(), {0x85, 1, 2, 3});
             auto footed = withFooter(b);
             b = footed;
         }), KTIO_OK, KTIO_READ_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FormatLoadResult result = LoadBytesThrough(TARGAKTIO, c.bytes);
        EXPECT_EQ(result.recognise, c.recognise);
        // The load status counts only for files that were recognised with KTIO_OK; in the other
        // rows its column is not compared.
        if (c.recognise == KTIO_OK) EXPECT_EQ(result.load, c.load);
    }
}

TEST_F(TargaTest, CancelStopsTheLoad) {
    const NetpbmPicture source = MakeRunPicture(10, 100);
    LoadOptions options;
    options.withProgress = true;
    options.cancelAtUpdate = 2;
    FormatLoadResult result = LoadBytesThrough(TARGAKTIO, rawTarga(source, true), options);
    EXPECT_EQ(result.load, KTIO_ABORTED);
    // The update that cancels is recorded too, hence two entries. The first reports 32 of the
    // picture's 100 rows.
    ASSERT_EQ(result.progress.size(), 2u);
    EXPECT_EQ(result.progress[0], std::make_pair(32u, 100u));
}

// Run-length state belongs to each load: loads on several threads at once
// (thumbnails, documents, brushes) each get their own picture.
TEST_F(TargaTest, RunLengthLoadsOnSeveralThreadsKeepTheirOwnState) {
    std::vector<NetpbmPicture> sources;
    std::vector<std::vector<uint8_t>> files;
    // All saving is done here on one thread and the switch is reset before the threads start, so
    // they share no changing global through this test.
    TargaRLESwitch = 1;
    for (uint32_t i = 0; i < 4; ++i) {
        // The pictures differ in size, 97 by 40, 128 by 41, 159 by 42 and 190 by 43, so state
        // leaking from one load into another shows in the result.
        sources.push_back(MakeRunPicture(97 + 31 * i, 40 + i));
        const std::string path = scratch.file("thread" + std::to_string(i) + ".tga");
        ASSERT_EQ(SaveThrough(TARGAKTIO, sources.back(), path), KTIO_OK);
        files.push_back(ReadWholeFile(path));
    }
    TargaRLESwitch = 0;
    // Sized in advance so that each thread writes only its own element and the vector never moves
    // while they run; no lock is needed.
    std::vector<FormatLoadResult> results(files.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < files.size(); ++i)
        threads.emplace_back([&, i] {
            // Repeating makes it likelier that the loads overlap; the check below sees the last
            // result of each thread. `i` is captured by value because the loop goes on changing
            // it.
            for (int repeat = 0; repeat < 5; ++repeat) results[i] = LoadBytesThrough(TARGAKTIO, files[i]);
        });
    // Joining comes before reading `results`, which the threads write without a lock.
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_EQ(results[i].status(), KTIO_OK);
        EXPECT_EQ(FirstDifference(sources[i], results[i].picture), "");
    }
}

TEST(TargaWriter, FailedWritesAnswerWriteError) {
    // /dev/full takes the file open and refuses every byte.
    EXPECT_EQ(SaveThrough(TARGAKTIO, MakeRunPicture(300, 300), "/dev/full"), KTIO_WRITE_ERROR);
}

}  // namespace
