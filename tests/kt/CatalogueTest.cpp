/*
 * Builds catalogue files in memory, damages some of them at known byte offsets, and checks what
 * the loader accepts and what it answers afterwards. Most tests encode a CatalogueImage, write the
 * bytes to a temporary directory and open that path; others use the shipped catalogue or the
 * output of the build tool. The loader holds one catalogue for the whole process, so a test has to
 * close it before opening the next. Strings are then read by number, and groups through a block
 * cache.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueFormat.h"
#include "kt/core/CatalogueStrings.h"

using catalogue_format::CatalogueImage;
using catalogue_format::EncodeCatalogue;
using catalogue_format::kScrambleByte;

namespace {

// Owns a temporary directory for each test and makes sure that no catalogue stays open after it.
class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/catalogueXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // The open catalogue outlives the fixture object. Left open, it would make the next test's
        // OpenCatalogue answer 0.
        CloseCatalogue();
        // Removes the whole tree, because tests also make a subdirectory and the build tool writes
        // files that Write knows nothing of.
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Replaces a file of the same name, which lets the case tables reuse one path. Empty input
    // still creates a file, of zero bytes. The directory part of the name has to exist already.
    std::string Write(const std::string& relative, const std::vector<uint8_t>& bytes)
    {
        std::string path = dir_ + "/" + relative;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }
    std::string dir_;
};

// The smallest useful catalogue. With their terminators the three strings take 5 + 4 + 4 = 13
// bytes, a number the offset tests rely on.
CatalogueImage Simple()
{
    CatalogueImage image;
    image.fileName = "Lumivar.etf";
    image.strings = {"Zero", "One", "Two"};
    return image;
}

// Offset of the first byte after the fixed fields of a catalogue named
// "Lumivar.etf" with an empty identifier.
constexpr size_t kFieldsEnd = 12 + 10;

// Stores the value lowest byte first, so 13 becomes 0d 00 00 00. Nothing is range-checked: the
// caller has to keep at + 4 within the vector.
void PutU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

}  // namespace

TEST_F(CatalogueTest, ShippedCatalogueLoadsAndAnswersTexts)
{
    ASSERT_EQ(OpenCatalogue("Data/Lingua/Lumivar.etf", ""), 1);
    EXPECT_STREQ(CatalogueString(catalogue::kOk), "OK");
    EXPECT_STREQ(CatalogueString(catalogue::kCancel), "Cancel");
    EXPECT_STREQ(CatalogueString(catalogue::kMenuFile), "File");
    // Numbers start at 0, so the count has to be greater than a number for that number to be in
    // the table.
    EXPECT_GT(CatalogueStringCount(), catalogue::kShowTipsAtStart);
    // Numbers between the used ones hold empty strings, never NULL.
    const char* const* table = CatalogueStringTable();
    ASSERT_NE(table, nullptr);
    for (uint32_t n = 0; n < CatalogueStringCount(); n++)
        ASSERT_NE(table[n], nullptr) << n;
    CloseCatalogue();
    EXPECT_EQ(CatalogueStringTable(), nullptr);
    // After closing, the table is null, but asking for a single string still gives an empty text
    // that callers can use.
    EXPECT_STREQ(CatalogueString(catalogue::kOk), "");
}

TEST_F(CatalogueTest, ExtensionIsAddedOnlyWhenThePathHasNoDot)
{
    // A file without extension stored under a directory whose name has a
    // dot: the path is opened unchanged, and the header carries the name
    // the file has.
    ASSERT_EQ(mkdir((dir_ + "/lang.d").c_str(), 0700), 0);
    CatalogueImage plain = Simple();
    // The loader compares the file's name with the one in the header, so the header has to lose
    // its extension too.
    plain.fileName = "Lumivar";
    Write("lang.d/Lumivar", EncodeCatalogue(plain));
    EXPECT_EQ(OpenCatalogue((dir_ + "/lang.d/Lumivar").c_str(), ""), 1);
    EXPECT_STREQ(CatalogueString(1), "One");
    CloseCatalogue();

    // Without any dot ".etf" is appended.
    Write("Lumivar.etf", EncodeCatalogue(Simple()));
    // The directory name made by mkdtemp has no dot, so the whole path is free of dots. The null
    // identifier is accepted just like the empty one above.
    EXPECT_EQ(OpenCatalogue((dir_ + "/Lumivar").c_str(), nullptr), 1);
    EXPECT_STREQ(CatalogueString(2), "Two");
}

TEST_F(CatalogueTest, EdgeCases)
{
    struct Case {
        const char* name;
        // A function instead of ready bytes, so each case builds and damages its own copy.
        std::function<std::vector<uint8_t>()> make;
        const char* id;
        int expected;
    };
    const std::vector<Case> cases = {
        {"empty catalogue with checksum 0",
         [] {
             CatalogueImage image;
             image.fileName = "Lumivar.etf";
             return EncodeCatalogue(image);
         },
         "", 1},
        {"identifier matches",
         [] {
             CatalogueImage image = Simple();
             image.identifier = "en";
             return EncodeCatalogue(image);
         },
         "en", 1},
        {"identifier differs",
         [] {
             CatalogueImage image = Simple();
             image.identifier = "de";
             return EncodeCatalogue(image);
         },
         "en", 0},
        {"stored under another name than its header says",
         [] {
             CatalogueImage image = Simple();
             // The loop below stores every case as "Lumivar.etf", so this header no longer matches
             // its file.
             image.fileName = "Other.etf";
             return EncodeCatalogue(image);
         },
         "", 0},
        {"checksum off by one",
         [] {
             std::vector<uint8_t> bytes = EncodeCatalogue(Simple());
             // Byte 12 belongs to the stored checksum. The text stays intact, so the sum is the
             // one thing that can fail.
             bytes[12]++;
             return bytes;
         },
         "", 0},
        {"groups whose sums reach 65,536 or more with the 16-bit checksum",
         [] {
             CatalogueImage image = Simple();
             // As unsigned bytes the groups add up to 200 x 255 + 100 x 255 = 76,500, more than 16
             // bits can hold. The catalogue must still load, so writer and loader have to wrap the
             // sum alike.
             image.groups = {std::string(200, '\xff'), std::string(100, '\xff')};
             return EncodeCatalogue(image);
         },
         "", 1},
        {"string offset at the end of the text block",
         [] {
             std::vector<uint8_t> bytes = EncodeCatalogue(Simple());
             // Changes the offset of string 1. The last valid offset is 12, so 13 is the first one
             // outside.
             PutU32At(bytes, kFieldsEnd + 4, 13);  // the text block is 13 bytes
             return bytes;
         },
         "", 0},
        {"string offset far outside the file",
         [] {
             std::vector<uint8_t> bytes = EncodeCatalogue(Simple());
             // This offset is 16 below 2^32, so adding a start position in 32 bits would wrap:
             // 0xfffffff0 + 22 gives 6, which looks like a place inside the file.
             PutU32At(bytes, kFieldsEnd, 0xfffffff0);
             return bytes;
         },
         "", 0},
        {"text size larger than the file",
         [] {
             std::vector<uint8_t> bytes = EncodeCatalogue(Simple());
             PutU32At(bytes, 18, 0x7fffffff);
             return bytes;
         },
         "", 0},
        {"group offsets decreasing",
         [] {
             CatalogueImage image = Simple();
             image.groups = {"ab", "cd"};
             std::vector<uint8_t> bytes = EncodeCatalogue(image);
             // The three string offsets take 12 bytes and the group offsets follow them. This sets
             // the second group offset to 0, below the first.
             PutU32At(bytes, kFieldsEnd + 12 + 4, 0);
             return bytes;
         },
         "", 0},
        {"group ends past the end of the file",
         [] {
             CatalogueImage image = Simple();
             image.groups = {"ab"};
             std::vector<uint8_t> bytes = EncodeCatalogue(image);
             // With one group, the second offset marks where that group ends. It is set one byte
             // past the size of the file.
             PutU32At(bytes, kFieldsEnd + 12 + 4, uint32_t(bytes.size() + 1));
             return bytes;
         },
         "", 0},
        {"truncated in the text block",
         [] {
             std::vector<uint8_t> bytes = EncodeCatalogue(Simple());
             // Without groups the text block comes last in the file, so this cuts off the
             // terminator of "Two".
             bytes.resize(bytes.size() - 1);
             return bytes;
         },
         "", 0},
        {"truncated in the fixed fields",
         [] {
             std::vector<uint8_t> bytes = EncodeCatalogue(Simple());
             // The fixed fields end at byte 22, so 15 bytes keep the name but not the whole of the
             // fields.
             bytes.resize(15);
             return bytes;
         },
         "", 0},
        {"empty file", [] { return std::vector<uint8_t>(); }, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Write("Lumivar.etf", c.make());
        EXPECT_EQ(OpenCatalogue(path.c_str(), c.id), c.expected);
        // Runs after refused files as well: whatever count the loader reports, no number below it
        // may give null.
        for (uint32_t n = 0; n < CatalogueStringCount(); n++)
            EXPECT_NE(CatalogueString(n), nullptr);
        // Needed after each case, since a catalogue left open would make the next open answer 0
        // for the wrong reason.
        CloseCatalogue();
    }
}

TEST_F(CatalogueTest, MissingFileAndOverlongPathAnswerZero)
{
    EXPECT_EQ(OpenCatalogue((dir_ + "/Missing.etf").c_str(), ""), 0);
    // The directory has 20 characters, so this path reaches 20 + 1 + 90 = 111 even before an
    // extension is added.
    std::string longPath = dir_ + "/" + std::string(90, 'a');
    EXPECT_EQ(OpenCatalogue(longPath.c_str(), ""), 0);
    EXPECT_EQ(OpenCatalogue(nullptr, ""), 0);
}

TEST_F(CatalogueTest, SecondOpenKeepsTheFirstTable)
{
    std::string first = Write("Lumivar.etf", EncodeCatalogue(Simple()));
    ASSERT_EQ(OpenCatalogue(first.c_str(), ""), 1);
    // Comparing the table's address later shows that the refused open neither rebuilt nor replaced
    // the loaded strings.
    const char* const* table = CatalogueStringTable();
    CatalogueImage other;
    other.fileName = "Other.etf";
    other.strings = {"Else"};
    std::string second = Write("Other.etf", EncodeCatalogue(other));
    EXPECT_EQ(OpenCatalogue(second.c_str(), ""), 0);
    EXPECT_EQ(CatalogueStringTable(), table);
    EXPECT_STREQ(CatalogueString(0), "Zero");
    CloseCatalogue();
    // The same file loads once the first is closed, so it was refused above because of the open
    // catalogue and not because of its content.
    EXPECT_EQ(OpenCatalogue(second.c_str(), ""), 1);
    EXPECT_STREQ(CatalogueString(0), "Else");
}

TEST_F(CatalogueTest, CarriageReturnShowsAsSpaceButCountsAsItself)
{
    CatalogueImage image = Simple();
    image.strings[1] = "a\rb";
    image.groups = {"x\ry"};
    std::string path = Write("Lumivar.etf", EncodeCatalogue(image));
    // The checksum was made over the carriage returns; it matches only when
    // the loader sums before replacing them.
    ASSERT_EQ(OpenCatalogue(path.c_str(), ""), 1);
    EXPECT_STREQ(CatalogueString(1), "a b");
    uint32_t size = 0;
    const uint8_t* group = GetCatalogueGroup(0, &size);
    ASSERT_NE(group, nullptr);
    // The text is built from pointer and size, so the check does not count on a terminator after
    // the group.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(group), size), "x y");
}

TEST_F(CatalogueTest, GroupsLoadUnscrambledThroughTheCache)
{
    CatalogueImage image = Simple();
    image.groups = {"first", "", "third group"};
    std::string path = Write("Lumivar.etf", EncodeCatalogue(image));
    ASSERT_EQ(OpenCatalogue(path.c_str(), ""), 1);
    // The order jumps back and forth and asks for group 2 twice, so a block has to be right both
    // when first read and when asked for again.
    for (uint32_t n : {2u, 0u, 2u, 1u}) {
        // Starting at 99 shows that the size is written even for the empty group 1, which must
        // answer a pointer that is not null and a size of 0.
        uint32_t size = 99;
        const uint8_t* group = GetCatalogueGroup(n, &size);
        ASSERT_NE(group, nullptr) << n;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(group), size), image.groups[n]);
    }
    EXPECT_EQ(GetCatalogueGroup(3), nullptr);
    // A range that leaves the file is refused, whatever the cache holds.
    EXPECT_EQ(LoadCatalogueBlock(0, 1u << 30), nullptr);
    CloseCatalogue();
    // Even a single byte is refused after closing, so nothing may be served from blocks cached
    // earlier.
    EXPECT_EQ(LoadCatalogueBlock(0, 1), nullptr);
}

TEST_F(CatalogueTest, TextIsStoredScrambled)
{
    std::vector<uint8_t> bytes = EncodeCatalogue(Simple());
    // The catalogue has no groups, so its last 13 bytes are exactly the text block.
    std::string stored(bytes.end() - 13, bytes.end());
    EXPECT_EQ(stored.find("Zero"), std::string::npos);
    // XOR with the same byte both scrambles and restores, so the first stored byte has to turn
    // back into the Z of "Zero".
    EXPECT_EQ(uint8_t(stored[0] ^ kScrambleByte), 'Z');
}

// The build tool that compiles the catalogue source lies beside the test
// binaries' directory.
TEST_F(CatalogueTest, CompilerChecksItsSourceAndTheNamedNumbers)
{
    const std::string compiler = "../tools/catalogue_compiler";
    ASSERT_EQ(access(compiler.c_str(), X_OK), 0);
    auto writeText = [&](const char* name, const std::string& text) {
        return Write(name, std::vector<uint8_t>(text.begin(), text.end()));
    };
    // These names require texts for 1 and 3 but not for 2, so a gap between used numbers is
    // allowed.
    std::string names = writeText("Names.h", "inline constexpr uint32_t kFirst = 1;\ninline constexpr uint32_t kThird = 3;\n");
    // Writes the source, runs the tool and returns its exit status, where 0 means built. Error
    // output is discarded because several cases are meant to fail.
    auto compile = [&](const std::string& source) {
        std::string command = compiler + " " + writeText("src.txt", source) + " " + dir_ +
                              "/Lumivar.etf --require " + names + " 2>/dev/null";
        return std::system(command.c_str());
    };
    struct Case {
        const char* name;
        const char* source;
        bool builds;
    };
    const Case cases[] = {
        {"every named number has a text", "# comment\n\n1 = One\n3 = Two\\nlines\n", true},
        {"a named number without text", "1 = One\n2 = Two\n", false},
        {"a number given twice", "1 = One\n1 = Again\n3 = Three\n", false},
        {"a line without '='", "1 One\n3 = Three\n", false},
        {"an unknown escape", "1 = One\\q\n3 = Three\n", false},
        {"an empty text", "1 =\n3 = Three\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compile(c.source) == 0, c.builds) << c.name;

    ASSERT_EQ(compile("1 = \\sOne\\t\\\\   \r\n3 = Two\\nlines\n"), 0);
    ASSERT_EQ(OpenCatalogue((dir_ + "/Lumivar.etf").c_str(), ""), 1);
    // The highest number is 3 and counting starts at 0, so there are four entries; the unused 0 is
    // an empty string.
    EXPECT_EQ(CatalogueStringCount(), 4u);
    EXPECT_STREQ(CatalogueString(0), "");
    EXPECT_STREQ(CatalogueString(1), " One\t\\");
    EXPECT_STREQ(CatalogueString(3), "Two\nlines");
}
