/*
 * Checks joining and splitting of paths, scanning of directories, and testing, renaming and
 * deleting of files. The join cases run from a table against a buffer filled with a marker, so
 * that stray writes show. The file cases work in a new directory under /tmp, made before each test
 * and removed after it. Null arguments are part of what is tested: they must be answered with a
 * failure value and not crash.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/dos.h"

namespace {

struct AddPartCase {
  const char* name;
  std::string dir;
  std::string file;
  int answer;
  std::string result;  // the buffer afterwards
};

// GoogleTest finds this by argument lookup and prints the case name on a failure instead of the
// bytes of the struct.
void PrintTo(const AddPartCase& addCase, std::ostream* out) { *out << addCase.name; }

class AddPartTable : public testing::TestWithParam<AddPartCase> {};

TEST_P(AddPartTable, JoinsOrRefusesWithoutTouchingTheBuffer) {
  const AddPartCase& addCase = GetParam();
  // The 16 bytes past the stated size are a guard zone: they keep their '#' unless AddPart writes
  // too far.
  char buffer[kPathBufferSize + 16];
  std::memset(buffer, '#', sizeof buffer);
  std::strcpy(buffer, addCase.dir.c_str());
  EXPECT_EQ(AddPart(buffer, addCase.file.c_str(), kPathBufferSize), addCase.answer);
  EXPECT_EQ(std::string(buffer), addCase.result);
  // Nothing beyond the size given is ever written.
  for (size_t i = kPathBufferSize; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << i;
}

const std::string k200(200, 'd');
const std::string k54(54, 'f');
const std::string k55(55, 'f');

// A directory that already ends in a slash gets no second one: 201 + 54 + 1 = 256 still fits. An
// empty directory gets none either, so a name of 255 bytes fits with its terminator.
INSTANTIATE_TEST_SUITE_P(
    Dos, AddPartTable,
    testing::Values(AddPartCase{"Plain", "Data", "x", 1, "Data/x"},
                    AddPartCase{"DirWithSlash", "Data/", "x", 1, "Data/x"},
                    AddPartCase{"DirWithBackslash", "Data\\", "x", 1, "Data\\x"},
                    AddPartCase{"EmptyDir", "", "x", 1, "x"},
                    AddPartCase{"VolumeGetsASlash", "a:", "x", 1, "a:/x"},
                    AddPartCase{"EmptyFile", "Data", "", 1, "Data/"},
                    AddPartCase{"Nested", "Data/Images", "ToolBar/Open", 1, "Data/Images/ToolBar/Open"},
                    // 200 + "/" + 54 + terminator is exactly 256 bytes; one more does not fit.
                    AddPartCase{"ExactlyFits", k200, k54, 1, k200 + "/" + k54},
                    AddPartCase{"OneByteTooMany", k200, k55, 0, k200},
                    AddPartCase{"SlashDirExactlyFits", k200 + "/", k54, 1, k200 + "/" + k54},
                    AddPartCase{"SlashDirOneByteTooMany", k200 + "/", k55, 0, k200 + "/"},
                    AddPartCase{"LongestName", "", std::string(255, 'f'), 1, std::string(255, 'f')},
                    AddPartCase{"NameTooLong", "", std::string(256, 'f'), 0, ""}),
    [](const testing::TestParamInfo<AddPartCase>& info) { return std::string(info.param.name); });

// "ab", a slash, "x" and the terminator need 5 bytes. A size of 4 is refused with the buffer left
// as it was, and 5 succeeds.
TEST(DosTest, AddPartRefusesNullAndTinyBuffers) {
  char buffer[8] = "ab";
  EXPECT_EQ(AddPart(buffer, nullptr, sizeof buffer), 0);
  EXPECT_EQ(AddPart(nullptr, "x", sizeof buffer), 0);
  EXPECT_EQ(AddPart(buffer, "x", 0), 0);
  EXPECT_EQ(AddPart(buffer, "x", 4), 0);
  EXPECT_STREQ(buffer, "ab");
  EXPECT_EQ(AddPart(buffer, "x", 5), 1);
  EXPECT_STREQ(buffer, "ab/x");
}

// The name starts after the last '/', '\' or ':', whichever comes latest, and is empty when the
// path ends in a separator.
TEST(DosTest, FilePartTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"Data/Images/ToolBar/Open", "Open"},
      {"Open", "Open"},
      {"Data/Images/", ""},
      {"a:b", "b"},
      {"dir\\name", "name"},
      {"", ""},
      {"a:dir/sub\\leaf", "leaf"},
  };
  for (const auto& [path, file] : cases) EXPECT_STREQ(FilePart(path), file) << path;
  char writable[] = "Data/x";
  // The answer points into the caller's own string, here just past the five characters of "Data/",
  // so it lives only as long as that string.
  EXPECT_EQ(FilePart(writable), writable + 5);
  EXPECT_EQ(FilePart(static_cast<const char*>(nullptr)), nullptr);
}

class DosFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/lumivar-dos-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // Each name is tried both as a file and as a directory, and the call that doesn't fit simply
    // fails. rmdir removes only an empty root, so a test that creates another name must add it to
    // this list.
    for (const char* name : {"a", "b", "c", "sub"}) {
      const std::string path = root_ + "/" + name;
      unlink(path.c_str());
      rmdir(path.c_str());
    }
    rmdir(root_.c_str());
  }
  std::string Path(const char* name) const { return root_ + "/" + name; }
  void Touch(const char* name) const {
    const int fd = open(Path(name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  std::string root_;
};

TEST_F(DosFilesTest, ScanGivesEveryEntryIncludingDotAndDotDot) {
  Touch("a");
  Touch("b");
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0700), 0);
  DirScan* scan = OpenDirScan(root_.c_str());
  ASSERT_NE(scan, nullptr);
  std::vector<std::string> names;
  while (NextDirEntry(scan)) names.emplace_back(scan->Name);
  // Asking again after the end must keep answering 0.
  EXPECT_EQ(NextDirEntry(scan), 0);
  CloseDirScan(scan);
  // A directory gives its entries in no fixed order, so they are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "a", "b", "sub"}));
  CloseDirScan(nullptr);
}

TEST_F(DosFilesTest, ScanOfWhatIsNotADirectoryFails) {
  Touch("a");
  EXPECT_EQ(OpenDirScan(Path("a").c_str()), nullptr);
  EXPECT_EQ(OpenDirScan(Path("missing").c_str()), nullptr);
  EXPECT_EQ(OpenDirScan(nullptr), nullptr);
  EXPECT_EQ(NextDirEntry(nullptr), 0);
}

TEST_F(DosFilesTest, DeleteRenameAndExists) {
  Touch("a");
  Touch("c");
  EXPECT_EQ(FileExists(Path("a").c_str()), 1);
  // A directory counts as existing too, not just a regular file.
  EXPECT_EQ(FileExists(root_.c_str()), 1);
  EXPECT_EQ(FileExists(Path("b").c_str()), 0);
  EXPECT_EQ(Rename(Path("a").c_str(), Path("b").c_str()), 1);
  EXPECT_EQ(FileExists(Path("a").c_str()), 0);
  EXPECT_EQ(FileExists(Path("b").c_str()), 1);
  // Renaming over an existing file replaces it, which saving relies on.
  EXPECT_EQ(Rename(Path("c").c_str(), Path("b").c_str()), 1);
  EXPECT_EQ(FileExists(Path("c").c_str()), 0);
  EXPECT_EQ(Rename(Path("missing").c_str(), Path("x").c_str()), 0);
  EXPECT_EQ(DeleteFile(Path("b").c_str()), 1);
  // The file went with the first call, so a second delete reports failure.
  EXPECT_EQ(DeleteFile(Path("b").c_str()), 0);
  EXPECT_EQ(FileExists(Path("b").c_str()), 0);
  EXPECT_EQ(DeleteFile(nullptr), 0);
  EXPECT_EQ(Rename(nullptr, nullptr), 0);
  EXPECT_EQ(FileExists(nullptr), 0);
}

}  // namespace
