// Each reader claims its own files and no other's, both format by format and
// through the format library's walk over the format list.
#include <gtest/gtest.h>

#include "formats/BMPKTIO.h"
#include "formats/DEEPKTIO.h"
#include "formats/FormatLibrary.h"
#include "formats/ILBMKTIO.h"
#include "formats/JPEGKTIO.h"
#include "formats/PCXKTIO.h"
#include "formats/PPMKTIO.h"
#include "formats/TGAKTIO.h"
#include "tests/support/ReferenceImages.h"

namespace {

// Both tests walk this list, and SetUp makes one file for each entry. A format added here without
// a file there would be tested for refusing the others' files, but not for claiming its own.
const KTIOFormat* const readers[] = {&TARGAKTIO, &BMPKTIO, &PCXKTIO, &PPMKTIO, &IFFDEEPKTIO, &ILBMKTIO, &JPEGFormat};

class ReaderRecognition : public ::testing::Test {
protected:
    // Runs afresh before each test. A fatal failure here, for instance a tool that is not
    // installed, makes googletest leave out the test body, so no test works on a partial set of
    // files.
    void SetUp() override {
        // 13 x 7 is 91 pixels, so the picture cannot have more than 91 colours and fits the 8-bit
        // palettes asked of the tools.
        source = MakeRunPicture(13, 7, 200);
        ASSERT_TRUE(WriteNetpbm(scratch.file("source.ppm"), source));
        struct Made {
            const KTIOFormat* format;
            const char* name;
            const char* command;
        } made[] = {
            {&BMPKTIO, "picture.bmp", "ppmtobmp -bpp=8 {in} > {out}"},
            {&PCXKTIO, "picture.pcx", "ppmtopcx -8bit {in} > {out}"},
            {&ILBMKTIO, "picture.ilbm", "ppmtoilbm -maxplanes 8 {in} > {out}"},
            {&JPEGFormat, "picture.jpg", "cjpeg -quality 95 {in} > {out}"},
        };
        for (const Made& m : made) {
            ASSERT_TRUE(RunTool(m.command, scratch.file("source.ppm"), scratch.file(m.name)));
            files.emplace_back(m.format, scratch.file(m.name));
        }
        // Our writers make the three others.
        for (auto [format, name] : {std::pair{&TARGAKTIO, "picture.tga"}, {&PPMKTIO, "picture.ppm"},
                                    {&IFFDEEPKTIO, "picture.deep"}}) {
            ASSERT_EQ(SaveThrough(*format, source, scratch.file(name)), KTIO_OK);
            files.emplace_back(format, scratch.file(name));
        }
    }

    ScratchDirectory scratch;
    NetpbmPicture source;
    // Pairs a format with the file it must claim.
    std::vector<std::pair<const KTIOFormat*, std::string>> files;
};

TEST_F(ReaderRecognition, EachFileIsClaimedByItsOwnFormatOnly) {
    for (const auto& [owner, path] : files) {
        for (const KTIOFormat* reader : readers) {
            SCOPED_TRACE(path + " asked of " + reader->name);
            FormatLoadResult result = LoadThrough(*reader, path);
            // Formats are compared by address, which works because both lists point at the same
            // global objects.
            if (reader == owner) {
                EXPECT_EQ(result.status(), KTIO_OK);
            } else {
                // Any refusal will do, a read error as well as KTIO_NOT_RECOGNISED.
                EXPECT_NE(result.recognise, KTIO_OK);
            }
        }
    }
}

TEST_F(ReaderRecognition, TheLibraryLoadsEveryFormatOfTheList) {
    // The formats are registered before OpenKTIO, in the same order as in the other tests of the
    // library.
    for (const KTIOFormat* reader : readers) RegisterKTIOFormat(reader);
    ASSERT_NE(OpenKTIO(), nullptr);
    const uint32_t silent = KTIO_CALLER_SILENT;
    for (const auto& [owner, path] : files) {
        SCOPED_TRACE(path);
        ImageRecord* record = LoadImageRecord(path.c_str(), &silent);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->recordWidth, source.width);
        EXPECT_EQ(record->recordHeight, source.height);
        ASSERT_NE(record->recordRequest, nullptr);
        // The name left in the request tells which reader the library chose. Size and name are
        // compared but not pixels, which JPEG would not keep exactly.
        EXPECT_STREQ(record->recordRequest->requestFormatName, owner->name);
        FreeImageRecord(record);
    }
    CloseKTIO();
}

}  // namespace
