// Every reader over a real small file cut at every length: each cut either
// loads the whole picture (only bytes after the pixels went) or ends with
// a status; none crashes and none answers success with rows missing.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats/BMPKTIO.h"
#include "formats/DEEPKTIO.h"
#include "formats/ILBMKTIO.h"
#include "formats/JPEGKTIO.h"
#include "formats/PCXKTIO.h"
#include "formats/PPMKTIO.h"
#include "formats/TGAKTIO.h"
#include "tests/support/ReferenceImages.h"

namespace {

struct CutCase {
    const char* name;
    const KTIOFormat* format;
    // The file, made from the picture in the scratch directory: a tool's
    // command ({in} the picture as PPM, {out} the file) or, when empty, the
    // format's own writer.
    const char* command;
    uint32_t colours;   // the picture's colours, 0 for any
    // The palette comes after the pixels and a file without it loads with
    // a grey ramp: a cut through it gives the same picture in other colours.
    bool paletteAtEnd = false;
};

// Whether two pictures are one picture in two palettes: the same pixels
// alike and different in both.
bool SameUpToColours(const NetpbmPicture& a, const NetpbmPicture& b)
{
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return false;
    std::map<uint32_t, uint32_t> forth, back;
    for (size_t i = 0; i + 2 < a.pixels.size(); i += 3) {
        const uint32_t ca = uint32_t(a.pixels[i]) << 16 | a.pixels[i + 1] << 8 | a.pixels[i + 2];
        const uint32_t cb = uint32_t(b.pixels[i]) << 16 | b.pixels[i + 1] << 8 | b.pixels[i + 2];
        if (forth.emplace(ca, cb).first->second != cb)
            return false;
        if (back.emplace(cb, ca).first->second != ca)
            return false;
    }
    return true;
}

TEST(CutFiles, EveryCutLoadsTheWholePictureOrEndsWithAStatus)
{
    const CutCase cases[] = {
        {"PPM", &PPMKTIO, "", 0},
        {"JPEG baseline", &JPEGFormat, "cjpeg -outfile {out} {in}", 0},
        {"JPEG progressive", &JPEGFormat, "cjpeg -progressive -outfile {out} {in}", 0},
        {"JPEG with restarts", &JPEGFormat, "cjpeg -sample 2x2 -restart 1 -outfile {out} {in}", 0},
        {"TGA", &TARGAKTIO, "", 0},
        {"BMP 24 bits", &BMPKTIO, "ppmtobmp -bpp 24 {in} > {out}", 0},
        {"BMP 4 bits", &BMPKTIO, "ppmtobmp {in} > {out}", 16},
        {"BMP RLE8", &BMPKTIO, "convert {in} -type Palette -compress RLE BMP3:{out}", 16},
        {"BMP own", &BMPKTIO, "", 0},
        {"PCX 24 bits", &PCXKTIO, "ppmtopcx -24bit {in} > {out}", 0},
        {"PCX 8 bits", &PCXKTIO, "ppmtopcx -8bit {in} > {out}", 16, true},
        {"ILBM packed", &ILBMKTIO, "ppmtoilbm {in} > {out}", 16},
        {"ILBM raw", &ILBMKTIO, "ppmtoilbm -nocompress {in} > {out}", 16},
        {"ILBM 24 planes", &ILBMKTIO, "ppmtoilbm -24force {in} > {out}", 0},
        {"DEEP", &IFFDEEPKTIO, "", 0},
    };
    ScratchDirectory scratch;
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        const NetpbmPicture picture = MakeRunPicture(21, 9, c.colours);
        const std::string ppm = scratch.file("picture.ppm");
        const std::string file = scratch.file("file");
        ASSERT_TRUE(WriteNetpbm(ppm, picture));
        if (*c.command)
            ASSERT_TRUE(RunTool(c.command, ppm, file));
        else
            ASSERT_EQ(SaveThrough(*c.format, picture, file), KTIO_OK);
        const std::vector<uint8_t> bytes = ReadWholeFile(file);
        const FormatLoadResult whole = LoadThrough(*c.format, file);
        ASSERT_EQ(whole.status(), KTIO_OK);
        ASSERT_EQ(whole.picture.width, picture.width);
        ASSERT_EQ(whole.picture.height, picture.height);
        for (size_t length = 1; length < bytes.size(); length++) {
            // Through a file: the JPEG codec reads its file by path.
            const std::string cut = scratch.file("cut");
            ASSERT_TRUE(WriteWholeFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + length)));
            const FormatLoadResult result = LoadThrough(*c.format, cut);
            if (result.status() != KTIO_OK)
                continue;
            ASSERT_EQ(result.picture.width, whole.picture.width) << "cut to " << length << " of " << bytes.size();
            ASSERT_EQ(result.picture.height, whole.picture.height) << "cut to " << length << " of " << bytes.size();
            if (c.paletteAtEnd) {
                ASSERT_TRUE(SameUpToColours(whole.picture, result.picture))
                    << "cut to " << length << " of " << bytes.size() << " bytes the load lost pixels";
                continue;
            }
            ASSERT_TRUE(result.picture.pixels == whole.picture.pixels)
                << "cut to " << length << " of " << bytes.size() << " bytes the load succeeded with another picture: "
                << FirstDifference(whole.picture, result.picture);
        }
    }
}

}  // namespace
