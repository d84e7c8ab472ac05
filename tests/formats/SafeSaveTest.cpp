/*
 * Checks that a save through the format library either puts a complete new file in place or leaves
 * the old one as it was. The fixture registers a small test writer and the JPEG format, and its
 * save() sends one record to a path in a scratch directory. Three shared atomics steer the writer
 * and the progress hooks, so a test has to set them before it saves. Afterwards the tests look at
 * the bytes of the target, the directory listing and the permissions. One test skips the library
 * call and uses BeginSafeSave and FinishSafeSave directly, in that order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "formats/FormatLibrary.h"
#include "formats/JPEGKTIO.h"
#include "formats/SafeSave.h"
#include "tests/support/FormatsTestSupport.h"

namespace {

// Eight bytes that neither writer produces: the test writer makes 4096, and a JPEG starts with
// 0xFF 0xD8. Finding them again proves that the file was not replaced.
const std::vector<uint8_t> kOldBytes = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// A writer for tests: writes the record's width as bytes, then fails after
// `failAfter` bytes when that is not 0.
std::atomic<size_t> failAfter{0};

// The output is 4096 bytes counting from 0 to 255 over and over, whatever the record holds.
KTIOStatus writeOrFail(FormatRequest* request) {
  const size_t total = 4096;
  for (size_t i = 0; i < total; ++i) {
    // With failAfter at 1000, bytes 0 to 999 go out and the next pass fails. As 0 turns this off,
    // the earliest failure that can be asked for comes after one byte.
    if (failAfter != 0 && i == failAfter) return KTIO_WRITE_ERROR;
    const uint8_t byte = uint8_t(i);
    if (WriteBytes(&byte, 1, 1, request) != 1) return KTIO_WRITE_ERROR;
  }
  return KTIO_OK;
}

const KTIOFormat writerFormat = {"WRITER", KTIO_KIND_LOAD_SAVE, 1, "w", nullptr, nullptr, writeOrFail};

std::atomic<int> stopAtUpdate{0};
std::atomic<int> updates{0};
// The update hook returns 1 to go on and 0 to stop. With stopAtUpdate at 1 the first call compares
// 1 < 1 and stops at once. A value of 0 would stop there too, so these hooks are installed only
// for cases that want a cancel. The first hook returns the counter's address merely to have a
// non-null handle.
const KTIOProgressHooks cancellingHooks = {
    [](const char*, const char*) -> void* { return &updates; },
    [](void*, uint32_t, uint32_t) -> int { return ++updates < stopAtUpdate; },
    [](void*) {},
};

struct RecordDeleter {
  void operator()(ImageRecord* record) const { FreeImageRecord(record); }
};

class SafeSaveTest : public testing::Test {
 protected:
  // The formats are registered before the library is opened, and the atomics are reset because
  // they outlive the fixture.
  void SetUp() override {
    RegisterKTIOFormat(&writerFormat);
    RegisterKTIOFormat(&JPEGFormat);
    OpenKTIO();
    failAfter = 0;
    updates = 0;
    stopAtUpdate = 0;
    target = scratch.file("picture.jpg");
    record.reset(NewImageRecord(64, 64, 24, 0, KTIO_PIXEL_PLANAR_RGB));
  }
  // The hooks are global and would otherwise cancel saves in a later test. The record is a member,
  // so it is freed only after this, with the library already closed.
  void TearDown() override {
    SetKTIOProgressHooks(nullptr);
    CloseKTIO();
  }

  // The request only borrows the record, so one test can save it many times. The target is read at
  // the time of the call, and a test may point it elsewhere first.
  KTIOStatus save(const char* formatName, uint32_t flags) {
    FormatRequest request{};
    request.requestRecord = record.get();
    return SaveImageRecord(&request, target.c_str(), formatName, nullptr, flags);
  }

  ScratchDirectory scratch;
  std::string target;
  std::unique_ptr<ImageRecord, RecordDeleter> record;
  KTIOErrorRecorder errors;
};

}  // namespace

// The test writer never asks for progress, so in "cancelled after writing" the stop is noticed
// outside it, when its 4096 bytes are already out. Even then the old file must stay.
TEST_F(SafeSaveTest, FailedAndCancelledSavesLeaveTheOldFile) {
  struct Case {
    const char* name;
    const char* format;
    size_t failAfter;
    int stopAtUpdate;
    bool backup;
    KTIOStatus status;
  } cases[] = {
      {"writer fails midway", "WRITER", 1000, 0, false, KTIO_WRITE_ERROR},
      {"writer fails midway, backups on", "WRITER", 1000, 0, true, KTIO_WRITE_ERROR},
      {"writer fails at once", "WRITER", 1, 0, true, KTIO_WRITE_ERROR},
      {"cancelled while writing", "JPEG", 0, 1, true, KTIO_ABORTED},
      {"cancelled after writing", "WRITER", 0, 1, false, KTIO_ABORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWholeFile(target, kOldBytes));
    failAfter = c.failAfter;
    updates = 0;
    stopAtUpdate = c.stopAtUpdate;
    SetKTIOProgressHooks(c.stopAtUpdate ? &cancellingHooks : nullptr);
    EXPECT_EQ(save(c.format, c.backup ? KTIO_CALLER_BACKUP : 0), c.status);
    EXPECT_EQ(ReadWholeFile(target), kOldBytes);
    // No temporary and no backup left behind.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"picture.jpg"});
  }
}

TEST_F(SafeSaveTest, AGoodSaveReplacesTheFileAndKeepsABackupOnlyWhenAsked) {
  struct Case {
    const char* name;
    bool oldExists, backup;
    std::vector<std::string> entries;
  } cases[] = {
      {"new file", false, false, {"picture.jpg"}},
      {"new file, backups on", false, true, {"picture.jpg"}},
      {"replacing", true, false, {"picture.jpg"}},
      {"replacing, backups on", true, true, {"picture.jpg", "picture.jpg.bak"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The results are ignored, since either file may be missing; what matters is that no case sees
    // files from the one before.
    unlink(target.c_str());
    unlink((target + ".bak").c_str());
    if (c.oldExists) {
      ASSERT_TRUE(WriteWholeFile(target, kOldBytes));
    }
    EXPECT_EQ(save("WRITER", c.backup ? KTIO_CALLER_BACKUP : 0), KTIO_OK);
    EXPECT_EQ(ReadWholeFile(target).size(), 4096u);
    EXPECT_EQ(scratch.entries(), c.entries);
    if (c.oldExists && c.backup) {
      EXPECT_EQ(ReadWholeFile(target + ".bak"), kOldBytes);
    }
  }
  EXPECT_TRUE(errors.shown().empty());
}

TEST_F(SafeSaveTest, ASecondBackupReplacesTheFirst) {
  ASSERT_TRUE(WriteWholeFile(target, kOldBytes));
  // An older backup is put in place so that the test can tell whether it is overwritten or kept.
  ASSERT_TRUE(WriteWholeFile(target + ".bak", {'a', 'n', 'c', 'i', 'e', 'n', 't'}));
  ASSERT_EQ(save("JPEG", KTIO_CALLER_BACKUP), KTIO_OK);
  EXPECT_EQ(ReadWholeFile(target + ".bak"), kOldBytes);
  const std::vector<uint8_t> saved = ReadWholeFile(target);
  ASSERT_GE(saved.size(), 2u);
  EXPECT_EQ(saved[0], 0xFF);
  EXPECT_EQ(saved[1], 0xD8);
}

TEST_F(SafeSaveTest, TheNewFileKeepsTheOldPermissions) {
  ASSERT_TRUE(WriteWholeFile(target, kOldBytes));
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  ASSERT_EQ(save("WRITER", 0), KTIO_OK);
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  // The mask drops the file type bits that stat also reports in st_mode.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  // A new file gets the usual permissions, not the temporary's 0600.
  const mode_t mask = umask(022);
  const std::string fresh = scratch.file("fresh.w");
  SafeSaveFile file;
  ASSERT_EQ(BeginSafeSave(&file, fresh.c_str()), KTIO_OK);
  // Nothing is written between the two calls, so this creates an empty file; only its mode is of
  // interest.
  ASSERT_EQ(FinishSafeSave(&file, KTIO_OK, false), KTIO_OK);
  // The umask belongs to the whole process, so the former value is put back. With 022 the usual
  // 0666 becomes the 0644 expected below.
  umask(mask);
  ASSERT_EQ(stat(fresh.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(SafeSaveTest, TargetsThatCannotBeWritten) {
  const std::string directoryTarget = scratch.file("folder");
  ASSERT_EQ(mkdir(directoryTarget.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string path;
    KTIOStatus status;
  } cases[] = {
      {"missing directory", scratch.file("no/such/dir/x.jpg"), KTIO_CANNOT_OPEN},
      {"no file name", scratch.path() + "/", KTIO_CANNOT_OPEN},
      {"too long", scratch.path() + "/" + std::string(5000, 'a'), KTIO_CANNOT_OPEN},
      {"a directory in the way", directoryTarget, KTIO_WRITE_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request is built here because the fixture's save() always writes to its own target.
    FormatRequest request{};
    request.requestRecord = record.get();
    EXPECT_EQ(SaveImageRecord(&request, c.path.c_str(), "WRITER", nullptr, 0), c.status);
    // The listing also shows that a failed save left no temporary file behind and that the
    // directory in the way is still there.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"folder"});
  }
}

TEST_F(SafeSaveTest, AReadOnlyDirectoryLeavesTheOldFile) {
  // The superuser may write to a directory whatever its mode, so the save would not be refused.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string directory = scratch.file("locked");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  target = directory + "/picture.jpg";
  ASSERT_TRUE(WriteWholeFile(target, kOldBytes));
  // Without write permission no entry can be created or renamed in the directory, although the old
  // file itself could still be written to. The save must give up and not fall back to overwriting
  // it in place.
  ASSERT_EQ(chmod(directory.c_str(), 0555), 0);
  EXPECT_EQ(save("JPEG", KTIO_CALLER_BACKUP), KTIO_CANNOT_OPEN);
  // Write permission is given back so that the directory can be emptied and removed afterwards.
  chmod(directory.c_str(), 0755);
  EXPECT_EQ(ReadWholeFile(target), kOldBytes);
}
