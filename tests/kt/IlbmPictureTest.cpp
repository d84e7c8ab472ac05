// The ILBM reader and the planar conversion, on pictures written here, on
// pictures written by netpbm, and on damaged files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/graphics.h"
#include "kt/widgets/IlbmPicture.h"
#include "kt/widgets/IlbmWriter.h"

namespace {

// Checks the ILBM reader, the ByteRun1 row decoder and PlanarToChunky against pictures whose
// pixels are known beforehand. Files come from EncodeIlbm with Pattern's indices, from HandMade
// byte by byte, or from ppmtoilbm. ReadIlbm turns them into an IlbmPicture, and Chunky flattens
// its planes so that they compare with a plain index vector. After IlbmOk the test must release
// the planes with FreeBitMap; after another status planes is expected to be null. Pattern keeps
// its values below 2^depth, so that they fit the planes.
std::vector<uint8_t> Pattern(int width, int height, int depth)
{
    std::vector<uint8_t> indices(size_t(width) * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            indices[size_t(y) * width + x] = static_cast<uint8_t>((x * 7 + y * 3 + x * y) % (1 << depth));
    return indices;
}

// Makes three bytes for each of the 2^depth colours: 6 for one plane, 768 for eight, which is the
// whole palette. The values wrap at 256, so they run 11, 48, 85 up to 233 and go on with 14.
std::vector<uint8_t> Ramp(int depth)
{
    std::vector<uint8_t> palette(size_t(3) << depth);
    for (size_t i = 0; i < palette.size(); i++)
        palette[i] = static_cast<uint8_t>(i * 37 + 11);
    return palette;
}

// The picture's indices, one byte per pixel, width pixels per row.
std::vector<uint8_t> Chunky(const IlbmPicture& picture)
{
    const HostBitMap* bm = picture.planes;
    // The conversion is taken to write rows rounded up to four bytes, so a width of 21 needs 24
    // per row. A buffer of width times height would be too small for that.
    const uint32_t stride = (picture.width + 3u) & ~3u;
    // The 0xee filling makes a pixel that was not written stand out, since it is above any index
    // of a picture with fewer than eight planes.
    std::vector<uint8_t> out(size_t(stride) * picture.height, 0xee);
    PlanarToChunky(bm->Planes[0], out.data(), picture.width, bm->Rows, bm->Depth, bm->BytesPerRow, 0);
    std::vector<uint8_t> packed;
    // Drops the padding at the end of each row, 3 bytes for a width of 21, so that the result has
    // the same shape as Pattern's.
    for (uint32_t y = 0; y < picture.height; y++)
        packed.insert(packed.end(), out.begin() + y * stride, out.begin() + y * stride + picture.width);
    return packed;
}

// One way to store the same picture: the number of planes, compression 0 for raw rows or 1 for
// ByteRun1, and whether a mask is written along with the pixels.
struct Layout {
    int depth;
    uint8_t compression;
    bool masked;
};

class IlbmLayouts : public testing::TestWithParam<Layout> {};

TEST_P(IlbmLayouts, ReadsBackTheIndicesAndPaletteWritten)
{
    const Layout layout = GetParam();
    const int width = 21, height = 6;   // neither side a multiple of 8 or 16
    const std::vector<uint8_t> indices = Pattern(width, height, layout.depth);
    const std::vector<uint8_t> palette = Ramp(layout.depth);
    std::vector<uint8_t> mask(indices.size());
    // Pixels 0, 3, 6 and so on are masked out. As 21 is a multiple of 3, these form columns.
    for (size_t i = 0; i < mask.size(); i++)
        mask[i] = (i % 3) != 0;
    IlbmWriteSpec spec;
    spec.width = width;
    spec.height = height;
    spec.depth = static_cast<uint8_t>(layout.depth);
    spec.compression = layout.compression;
    spec.indices = indices.data();
    spec.palette = palette.data();
    spec.mask = layout.masked ? mask.data() : nullptr;
    const std::vector<uint8_t> file = EncodeIlbm(spec);

    IlbmPicture picture;
    ASSERT_EQ(ReadIlbm(file.data(), file.size(), &picture), IlbmOk);
    EXPECT_EQ(picture.width, width);
    EXPECT_EQ(picture.height, height);
    EXPECT_EQ(picture.depth, layout.depth);
    EXPECT_EQ(picture.masking, layout.masked ? IlbmMaskPlane : IlbmMaskNone);
    // The indices must be the same with a mask as without one, so the mask's bits may not leak
    // into the colour planes.
    EXPECT_EQ(Chunky(picture), indices);
    ASSERT_TRUE(picture.hasPalette);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), picture.palette));
    // Colours the file does not define must read as black: with one plane the file fills bytes 0
    // to 5, and 6 to 767 have to be zero.
    for (size_t i = palette.size(); i < 768; i++)
        ASSERT_EQ(picture.palette[i], 0) << i;
    FreeBitMap(picture.planes);
}

// Each depth from 1 to 8 occurs; 1, 4 and 8 occur both raw and packed, and masks are combined with
// both kinds of body.
INSTANTIATE_TEST_SUITE_P(Planes, IlbmLayouts,
                         testing::Values(Layout{1, 0, false}, Layout{1, 1, true}, Layout{2, 1, false},
                                         Layout{3, 0, true}, Layout{4, 1, false}, Layout{5, 0, false},
                                         Layout{6, 1, true}, Layout{7, 1, false}, Layout{8, 0, false},
                                         Layout{8, 1, false}, Layout{8, 1, true}, Layout{4, 0, true}));

// A hand-made file: BMHD, an odd-sized annotation (so a pad byte follows),
// CMAP and a BODY of the given bytes.
std::vector<uint8_t> HandMade(uint16_t width, uint16_t height, uint8_t depth, uint8_t compression,
                              const std::vector<uint8_t>& body, size_t bmhdSize = 20)
{
    using namespace ilbm_writer;
    std::vector<uint8_t> bmhd;
    PutBig16(bmhd, width);
    PutBig16(bmhd, height);
    // These four bytes put depth at offset 8, masking at 9 and compression at 10, the places that
    // the offset constants below count on.
    PutBig32(bmhd, 0);
    bmhd.push_back(depth);
    bmhd.push_back(0);
    bmhd.push_back(compression);
    // Pads the header with zeros to its usual 20 bytes. A smaller bmhdSize cuts it instead: 10
    // drops the compression byte, which gives the short header among the damaged files.
    bmhd.resize(bmhdSize, 0);
    std::vector<uint8_t> form{'I', 'L', 'B', 'M'};
    PutChunk(form, "BMHD", bmhd);
    PutChunk(form, "ANNO", {'o', 'd', 'd'});
    PutChunk(form, "CMAP", {0, 0, 0, 255, 255, 255});
    PutChunk(form, "BODY", body);
    std::vector<uint8_t> file{'F', 'O', 'R', 'M'};
    // The FORM length counts the ILBM type and the chunks, but not the 8 bytes of FORM and the
    // length itself.
    PutBig32(file, static_cast<uint32_t>(form.size()));
    file.insert(file.end(), form.begin(), form.end());
    return file;
}

TEST(IlbmReader, OnePlaneBitsAreReadMostSignificantFirstPastAnOddChunk)
{
    // 16 x 1, one plane: 0b10100000 0b00000001.
    const std::vector<uint8_t> file = HandMade(16, 1, 1, 0, {0xa0, 0x01});
    IlbmPicture picture;
    ASSERT_EQ(ReadIlbm(file.data(), file.size(), &picture), IlbmOk);
    const std::vector<uint8_t> expected{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(Chunky(picture), expected);
    // Byte 3 is the red of colour 1, white in HandMade's CMAP. It arrives only if the reader steps
    // over the pad byte after the odd chunk.
    EXPECT_EQ(picture.palette[3], 255);
    FreeBitMap(picture.planes);
}

TEST(IlbmReader, ByteRun1NoOpControlAddsNothing)
{
    // 32 x 1: 128 (nothing), 0xfe 0xff (three bytes 0xff), 0x00 0x0f (one byte).
    const std::vector<uint8_t> file = HandMade(32, 1, 1, 1, {0x80, 0xfe, 0xff, 0x00, 0x0f});
    IlbmPicture picture;
    ASSERT_EQ(ReadIlbm(file.data(), file.size(), &picture), IlbmOk);
    // A control byte n above 128 repeats the next byte 257 - n times, so 0xfe gives 257 - 254 = 3.
    // The row becomes ff ff ff 0f, and the four clear bits of 0x0f are pixels 24 to 27.
    std::vector<uint8_t> expected(32, 1);
    for (int x = 24; x < 28; x++)
        expected[x] = 0;
    EXPECT_EQ(Chunky(picture), expected);
    FreeBitMap(picture.planes);
}

TEST(IlbmReader, ByteRun1OutputPastTheRowIsDropped)
{
    // 16 x 2: the first row's repeat asks for 4 bytes of a 2-byte row; the
    // next row starts with the next control byte, not with the overflow.
    const std::vector<uint8_t> file = HandMade(16, 2, 1, 1, {0xfd, 0xff, 0x01, 0x00, 0x80});
    IlbmPicture picture;
    ASSERT_EQ(ReadIlbm(file.data(), file.size(), &picture), IlbmOk);
    // 0xfd asks for 257 - 253 = 4 bytes, of which the first row takes 2. Then 0x01 copies two
    // bytes, 0x00 and 0x80, into the second row, whose only set pixel is therefore number 24
    // overall.
    std::vector<uint8_t> expected(32, 1);
    for (int x = 16; x < 24; x++)
        expected[x] = 0;
    for (int x = 24; x < 32; x++)
        expected[x] = (x == 24);
    EXPECT_EQ(Chunky(picture), expected);
    FreeBitMap(picture.planes);
}

TEST(IlbmReader, CmapAfterTheBodyStillGivesThePalette)
{
    using namespace ilbm_writer;
    std::vector<uint8_t> bmhd(20, 0);
    // The header says 16 x 1 with one plane; these are the low bytes of the big-endian width and
    // height, and the depth.
    bmhd[1] = 16;
    bmhd[3] = 1;
    bmhd[8] = 1;
    std::vector<uint8_t> form{'I', 'L', 'B', 'M'};
    PutChunk(form, "BMHD", bmhd);
    PutChunk(form, "BODY", {0xff, 0xff});
    PutChunk(form, "CMAP", {1, 2, 3, 4, 5, 6});
    std::vector<uint8_t> file{'F', 'O', 'R', 'M'};
    PutBig32(file, static_cast<uint32_t>(form.size()));
    file.insert(file.end(), form.begin(), form.end());
    IlbmPicture picture;
    ASSERT_EQ(ReadIlbm(file.data(), file.size(), &picture), IlbmOk);
    // The last byte of the second colour shows that the reader goes on past the BODY to later
    // chunks instead of stopping once it has the pixels.
    EXPECT_EQ(picture.palette[5], 6);
    FreeBitMap(picture.planes);
}

TEST(IlbmReader, WithoutCmapThePaletteIsBlack)
{
    const std::vector<uint8_t> indices = Pattern(8, 2, 2);
    IlbmWriteSpec spec;
    spec.width = 8;
    spec.height = 2;
    spec.depth = 2;
    // The palette is left unset in the spec, so the file gets no CMAP. The reader must then report
    // hasPalette as false and still give defined, zero palette bytes.
    spec.indices = indices.data();
    const std::vector<uint8_t> file = EncodeIlbm(spec);
    IlbmPicture picture;
    ASSERT_EQ(ReadIlbm(file.data(), file.size(), &picture), IlbmOk);
    EXPECT_FALSE(picture.hasPalette);
    for (uint8_t byte : picture.palette)
        ASSERT_EQ(byte, 0);
    FreeBitMap(picture.planes);
}

TEST(IlbmReader, HeaderAfterTheBodyDoesNotChangeThePicture)
{
    // A second BMHD claiming a wider picture follows the body; the planes
    // were made for the first one and the picture keeps its size.
    using namespace ilbm_writer;
    // Rows are padded to 16 bits, so 5 pixels take two bytes: 0xf8 is 11111 and 0x88 is 10001,
    // followed by a zero byte each.
    std::vector<uint8_t> file = HandMade(5, 3, 1, 0, {0xf8, 0, 0x88, 0, 0xf8, 0});
    std::vector<uint8_t> wide(20, 0);
    wide[0] = 0x01;   // width 266
    wide[1] = 0x0a;
    wide[3] = 3;
    wide[8] = 6;
    std::vector<uint8_t> chunk;
    PutChunk(chunk, "BMHD", wide);
    file.insert(file.end(), chunk.begin(), chunk.end());
    // The FORM length has to grow with the appended chunk, or the second header would lie outside
    // the FORM and might be passed over for that reason. It is stored big-endian in bytes 4 to 7.
    const uint32_t formSize = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; i++)
        file[4 + i] = static_cast<uint8_t>(formSize >> (24 - 8 * i));
    IlbmPicture picture;
    ASSERT_EQ(ReadIlbm(file.data(), file.size(), &picture), IlbmOk);
    EXPECT_EQ(picture.width, 5);
    EXPECT_EQ(picture.depth, 1);
    // Had the second header been taken over, Chunky would walk 266 pixels and six planes over a
    // bitmap made for 5 pixels and one plane.
    const std::vector<uint8_t> expected{1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(Chunky(picture), expected);
    FreeBitMap(picture.planes);
}

// A damaged file, the status it must give, and a name that tells the cases apart when one fails.
struct Damage {
    const char* name;
    std::vector<uint8_t> file;
    IlbmStatus status;
};

// Cuts bytes off the end but leaves the stored FORM and chunk lengths as they were, so they
// promise more than the file holds. drop must not exceed the file's size, since the subtraction is
// unsigned.
std::vector<uint8_t> Truncated(std::vector<uint8_t> file, size_t drop)
{
    file.resize(file.size() - drop);
    return file;
}

// Works on its own copy, so one good file can serve several cases. The offset must lie inside the
// file, as it is not checked.
std::vector<uint8_t> WithByte(std::vector<uint8_t> file, size_t at, uint8_t value)
{
    file[at] = value;
    return file;
}

// Offsets in a HandMade file: FORM header 12, BMHD chunk header 8.
constexpr size_t kDepthAt = 12 + 8 + 8;
constexpr size_t kCompressionAt = 12 + 8 + 10;
// The first, most significant byte of the big-endian chunk length: 0x7f there turns 20 into more
// than two thousand million.
constexpr size_t kBmhdSizeAt = 12 + 4;

std::vector<Damage> Damages()
{
    // A row of 16 pixels in one plane is 2 bytes, so the raw body is exactly 4 bytes long. The
    // packed one spends 3 bytes per row, a control byte 0x01 and two literals.
    const std::vector<uint8_t> raw = HandMade(16, 2, 1, 0, {1, 2, 3, 4});
    const std::vector<uint8_t> packed = HandMade(16, 2, 1, 1, {0x01, 1, 2, 0x01, 3, 4});
    std::vector<uint8_t> bodyFirst{'F', 'O', 'R', 'M', 0, 0, 0, 14, 'I', 'L', 'B', 'M',
                                   'B', 'O', 'D', 'Y', 0, 0, 0, 2,  0xff, 0xff};
    // 12 bytes are the 8 of the BODY chunk header and the 4 of its data.
    std::vector<uint8_t> noBody = Truncated(raw, 12);   // BODY header and data gone
    std::vector<uint8_t> huge = HandMade(65535, 65535, 8, 1, {0x81, 0});
    // 4097 x 4096 is 4096 pixels more than 2^24, while 4096 x 4096 gets past the size check in a
    // later test. The long body makes sure that the pixel count, not a lack of data, is what gets
    // the file refused.
    std::vector<uint8_t> tooManyPixels = HandMade(4097, 4096, 1, 1, std::vector<uint8_t>(2000000, 0x81));
    // The expected status also fixes the order of the checks. A cut body is still found and
    // answers IlbmBadStructure, while a lost BODY header answers IlbmNoBody. The huge picture has
    // too little data as well, but its size is judged first. A zero side shares IlbmTooLarge.
    return {
        {"empty", {}, IlbmNotIlbm},
        {"not a FORM", WithByte(raw, 0, 'X'), IlbmNotIlbm},
        {"not ILBM", WithByte(raw, 8, 'P'), IlbmNotIlbm},
        {"nine planes", WithByte(raw, kDepthAt, 9), IlbmTooManyPlanes},
        {"no planes", WithByte(raw, kDepthAt, 0), IlbmTooManyPlanes},
        {"short BMHD", HandMade(16, 2, 1, 0, {1, 2, 3, 4}, 10), IlbmBadStructure},
        {"BMHD size past the end", WithByte(raw, kBmhdSizeAt, 0x7f), IlbmNoBody},
        {"body before header", bodyFirst, IlbmNoBody},
        {"no body", noBody, IlbmNoBody},
        {"compression 2", WithByte(raw, kCompressionAt, 2), IlbmBadCompression},
        {"raw body cut short", Truncated(raw, 1), IlbmBadStructure},
        {"packed body cut mid-literal", Truncated(packed, 1), IlbmBadStructure},
        {"packed body cut at a control", Truncated(packed, 3), IlbmBadStructure},
        {"zero width", HandMade(0, 2, 1, 0, {}), IlbmTooLarge},
        {"huge header, tiny body", huge, IlbmTooLarge},
        {"more pixels than a picture may have", tooManyPixels, IlbmTooLarge},
    };
}

TEST(IlbmReader, DamagedFilesAnswerTheirStatusAndKeepNothing)
{
    // Each case gets a fresh picture, so a null planes afterwards speaks for this file alone, and
    // there is nothing to free.
    for (const Damage& damage : Damages()) {
        IlbmPicture picture;
        EXPECT_EQ(ReadIlbm(damage.file.data(), damage.file.size(), &picture), damage.status) << damage.name;
        EXPECT_EQ(picture.planes, nullptr) << damage.name;
    }
}

// In ByteRun1 two input bytes give at most 128 output bytes, a ratio of 64. The planes take 4096
// rows x 8 planes x 512 bytes = 2^24 bytes, so 262144 body bytes are the least that could fill
// them, and 1000 cannot.
TEST(IlbmReader, BodyTooShortForItsRowsIsRefusedBeforeAllocating)
{
    // 4096 x 4096 x 8 packed needs at least 2^25 / 64 body bytes.
    const std::vector<uint8_t> file = HandMade(4096, 4096, 8, 1, std::vector<uint8_t>(1000, 0x81));
    IlbmPicture picture;
    EXPECT_EQ(ReadIlbm(file.data(), file.size(), &picture), IlbmBadStructure);
}

TEST(PlanarToChunky, WritesOnlyTheRowsWidthWhenItIsNoMultipleOfEight)
{
    // Two planes of 2 rows x 4 bytes; width 20 gives output rows of exactly 20.
    const uint8_t planes[16] = {0xff, 0x00, 0xf0, 0xaa, 0x0f, 0x0f, 0x0f, 0x0f,
                                0x80, 0x80, 0x80, 0x80, 0x01, 0x01, 0x01, 0x01};
    std::vector<uint8_t> out(40, 0xee);
    // Plane 0 is the first 8 bytes and gives bit 0, plane 1 the next 8 and bit 1. Pixel 0 has both
    // bits set and is 3, pixel 8 has only plane 1's and is 2. Rows rounded up to 24 would shift
    // the second row and overrun the 40 bytes.
    PlanarToChunky(planes, out.data(), 20, 2, 2, 4, 0);
    const std::vector<uint8_t> row0{3, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 3, 1, 1, 1};
    const std::vector<uint8_t> row1{0, 0, 0, 0, 1, 1, 1, 3, 0, 0, 0, 0, 1, 1, 1, 3, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 20), row0);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 20, out.end()), row1);
}

TEST(PlanarToChunky, EightPlanesGiveEveryIndexAndOtherDepthsNothing)
{
    // Plane k holds bit k of the pixel numbers 0x00..0xff, 8 rows of 32 pixels.
    std::vector<uint8_t> planes(8 * 8 * 4, 0);
    // Each plane is 8 rows x 4 bytes = 32 bytes, with no gap between rows, so pixel / 8 finds the
    // byte across rows too. Pixel 37 is 0x25 and sets bit 0x80 >> 5 = 0x04 of byte 4 in planes 0,
    // 2 and 5.
    for (int pixel = 0; pixel < 256; pixel++)
        for (int k = 0; k < 8; k++)
            if ((pixel >> k) & 1)
                planes[k * 32 + pixel / 8] |= static_cast<uint8_t>(0x80 >> (pixel % 8));
    std::vector<uint8_t> out(256, 0);
    PlanarToChunky(planes.data(), out.data(), 32, 8, 8, 4, 0);
    for (int pixel = 0; pixel < 256; pixel++)
        ASSERT_EQ(out[pixel], pixel);
    // Depths outside 1 to 8 must leave the output alone, which the 0x55 filling shows.
    for (uint32_t depth : {0u, 9u}) {
        std::vector<uint8_t> untouched(256, 0x55);
        PlanarToChunky(planes.data(), untouched.data(), 32, 8, depth, 4, 0);
        EXPECT_EQ(untouched, std::vector<uint8_t>(256, 0x55)) << depth;
    }
}

TEST(ByteRun1, InputEndingBeforeTheRowIsFullFails)
{
    // Inputs for one row of 4 bytes, with whether they fill it.
    struct Case {
        std::vector<uint8_t> input;
        bool complete;
    } cases[] = {
        {{0x03, 1, 2, 3, 4}, true},
        {{0x03, 1, 2}, false},       // literal cut short
        {{0xfd}, false},             // repeat without its byte
        {{0x80, 0x80}, false},       // only no-ops
        {{0xfe, 9, 0x00, 7}, true},  // 3 + 1
    };
    for (const Case& c : cases) {
        uint8_t row[4] = {};
        const uint8_t* source = c.input.data();
        // The decoder moves source forward as it reads. Even when the input runs out inside a
        // literal or a repeat, source may not end up past the end.
        EXPECT_EQ(DecodeByteRun1Row(&source, c.input.data() + c.input.size(), row, 4), c.complete);
        EXPECT_LE(source, c.input.data() + c.input.size());
    }
}

// netpbm writes ILBM files independently of the writer above.
TEST(IlbmReader, ReadsWhatNetpbmWrites)
{
    char dir[] = "/tmp/ilbmXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string ppm = std::string(dir) + "/in.ppm";
    const std::string iff = std::string(dir) + "/out.iff";
    const int width = 19, height = 7;
    const uint8_t colours[4][3] = {{0, 0, 0}, {255, 0, 0}, {0, 128, 255}, {250, 250, 10}};
    {
        // The block closes the stream, and so flushes the pixels to disk, before ppmtoilbm reads
        // the file.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << width << " " << height << "\n255\n";
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                out.write(reinterpret_cast<const char*>(colours[(x + y * 2) % 4]), 3);
    }
    const std::string command = "ppmtoilbm " + ppm + " > " + iff + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        GTEST_SKIP() << "ppmtoilbm is not installed";
    IlbmPicture picture;
    ASSERT_EQ(ReadIlbmFile(iff.c_str(), &picture), IlbmOk);
    ASSERT_EQ(picture.width, width);
    ASSERT_EQ(picture.height, height);
    const std::vector<uint8_t> indices = Chunky(picture);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // The converter may order its colours as it likes, so the comparison goes through the
            // palette to RGB values instead of expecting certain indices.
            const uint8_t* rgb = picture.palette + 3 * indices[size_t(y) * width + x];
            const uint8_t* want = colours[(x + y * 2) % 4];
            ASSERT_EQ(rgb[0], want[0]) << x << "," << y;
            ASSERT_EQ(rgb[1], want[1]) << x << "," << y;
            ASSERT_EQ(rgb[2], want[2]) << x << "," << y;
        }
    FreeBitMap(picture.planes);
    // rmdir removes only an empty directory, so both files have to go first.
    std::remove(ppm.c_str());
    std::remove(iff.c_str());
    rmdir(dir);
}

TEST(IlbmReader, MissingFileIsNoPicture)
{
    IlbmPicture picture;
    // A file that cannot be opened gives the same status as one that is not ILBM; callers cannot
    // tell the two apart by it.
    EXPECT_EQ(ReadIlbmFile("/nonexistent/picture", &picture), IlbmNotIlbm);
    EXPECT_EQ(picture.planes, nullptr);
}

// A picture cut at every length: either the whole picture comes back or a
// status; a "CMAP" after the "BODY" may go with the cut, the indices never.
TEST(IlbmReader, EveryCutGivesTheWholePictureOrAStatus)
{
    const int width = 21, height = 6, depth = 4;
    const std::vector<uint8_t> indices = Pattern(width, height, depth);
    const std::vector<uint8_t> palette = Ramp(depth);
    std::vector<uint8_t> mask(indices.size());
    for (size_t i = 0; i < mask.size(); i++)
        mask[i] = (i % 5) != 0;
    for (uint8_t compression : {uint8_t(0), uint8_t(1)})
        for (bool masked : {false, true}) {
            SCOPED_TRACE(std::string(compression ? "packed" : "raw") + (masked ? ", masked" : ""));
            IlbmWriteSpec spec;
            spec.width = width;
            spec.height = height;
            spec.depth = depth;
            spec.compression = compression;
            spec.indices = indices.data();
            spec.palette = palette.data();
            spec.mask = masked ? mask.data() : nullptr;
            const std::vector<uint8_t> file = EncodeIlbm(spec);
            // Starts with an empty buffer, whose data pointer may be null, and ends one byte short
            // of the whole file.
            for (size_t length = 0; length < file.size(); length++) {
                // A copy of its own, so that a read past the cut is one past
                // an allocation.
                const std::vector<uint8_t> cut(file.begin(), file.begin() + length);
                IlbmPicture picture;
                const IlbmStatus status = ReadIlbm(cut.data(), cut.size(), &picture);
                // A refused cut must not hand out planes, because callers free them only after
                // IlbmOk.
                if (status != IlbmOk) {
                    EXPECT_EQ(picture.planes, nullptr) << "cut to " << length;
                    continue;
                }
                EXPECT_EQ(picture.width, width) << "cut to " << length;
                EXPECT_EQ(picture.height, height) << "cut to " << length;
                // IlbmOk promises every row, so a picture decoded only in part must not be
                // reported as a success. The palette is not compared here.
                EXPECT_EQ(Chunky(picture), indices) << "cut to " << length << " of " << file.size();
                FreeBitMap(picture.planes);
            }
        }
}

}  // namespace
