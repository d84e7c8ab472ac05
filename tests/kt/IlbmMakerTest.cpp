// The build tool that makes the data directory's pictures: a source becomes
// the picture it describes, and a broken source fails without leaving a file.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/graphics.h"
#include "kt/widgets/IlbmPicture.h"

namespace {

namespace fs = std::filesystem;

// Runs the picture maker as a separate program and judges it from outside, by its exit code and by
// the file it leaves. Make writes a source text into the test's own temporary directory and starts
// the tool on it. The good source is then read back with ReadIlbmFile and compared pixel by pixel,
// while the broken ones must give a non-zero result and no output.
class IlbmMaker : public testing::Test {
protected:
    void SetUp() override
    {
        // Found relative to the working directory; where the tool is not there, the tests skip
        // instead of failing.
        maker_ = fs::current_path() / ".." / "tools" / "ilbm_maker";
        if (!fs::exists(maker_))
            GTEST_SKIP() << "the picture maker is not built";
        char pattern[] = "/tmp/ilbmmakerXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // This also runs after a skipped SetUp, when dir_ is still empty and there is nothing to
        // remove.
        if (!dir_.empty())
            fs::remove_all(dir_);
    }
    int Make(const std::string& source, const fs::path& out)
    {
        const fs::path in = dir_ / "in.pic";
        // The temporary stream closes at the end of this statement, so the tool reads a complete
        // source.
        std::ofstream(in) << source;
        const std::string command = maker_.string() + " " + in.string() + " " + out.string() + " 2>/dev/null";
        const int status = std::system(command.c_str());
        // A tool ended by a signal has no exit code; -1 keeps that from passing for success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    fs::path maker_;
    fs::path dir_;
};

TEST_F(IlbmMaker, SourceBecomesThePictureItDescribes)
{
    const fs::path out = dir_ / "picture";
    // Colours are numbered in the order named: . is 0, r is 1, b is 2. The box covers columns and
    // rows 1 to 2; the pixel rows start at column 4, row 0, and - leaves the fill showing.
    ASSERT_EQ(Make("size 6 4\n"
                   "colour . 000000\n"
                   "colour r ff0000\n"
                   "colour b 0000ff   # a comment\n"
                   "fill .\n"
                   "box r 1 1 2 2\n"
                   "pixels 4 0\n"
                   "b-\n"
                   "-b\n"
                   "end\n",
                   out),
              0);
    IlbmPicture picture;
    ASSERT_EQ(ReadIlbmFile(out.c_str(), &picture), IlbmOk);
    EXPECT_EQ(picture.width, 6);
    EXPECT_EQ(picture.height, 4);
    EXPECT_EQ(picture.depth, 2);   // three colours
    // Rows are unpacked 8 wide, so columns 6 and 7 are padding and stay out of the comparison.
    std::vector<uint8_t> indices(8 * 4);
    const HostBitMap* bm = picture.planes;
    PlanarToChunky(bm->Planes[0], indices.data(), 8, bm->Rows, bm->Depth, bm->BytesPerRow, 0);
    const uint8_t expected[4][6] = {{0, 0, 0, 0, 2, 0}, {0, 1, 1, 0, 0, 2}, {0, 1, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0}};
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++)
            EXPECT_EQ(indices[y * 8 + x], expected[y][x]) << x << "," << y;
    EXPECT_EQ(picture.palette[3], 255);   // red
    EXPECT_EQ(picture.palette[8], 255);   // blue
    FreeBitMap(picture.planes);
}

TEST_F(IlbmMaker, BrokenSourcesFailAndLeaveNoFile)
{
    const char* const sources[] = {
        "colour . 000000\n",                                 // no size first
        "size 4 4\ncolour . 000000\nbox x 0 0 1 1\n",        // unknown colour
        "size 4 4\ncolour . 000000\nbox . 0 0 1\n",          // too few numbers
        "size 4 4\ncolour . 000000\nspiral . 1 1\n",         // unknown command
        "size 0 4\ncolour . 000000\n",                       // empty size
        "size 4 4\n",                                        // no colours
        "size 4 4\ncolour . 000000\ncolour . ffffff\n",      // a colour named twice
    };
    for (const char* source : sources) {
        const fs::path out = dir_ / "broken";
        EXPECT_NE(Make(source, out), 0) << source;
        EXPECT_FALSE(fs::exists(out)) << source;
    }
}

}  // namespace
