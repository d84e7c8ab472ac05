/*
 * Drives the format library through its public calls: opening it over a list of names, loading,
 * saving, progress, error messages and the format objects. SetUp resets the global probe and
 * progress states, registers JPEG and two fake formats, and opens the library over a list written
 * to a scratch directory; TearDown closes it and clears the list path and hooks. The fake formats
 * note what each request contained, the progress hooks count calls and can cancel, and recorders
 * collect the errors that would be shown. The library must be closed and opened again for another
 * list to take effect.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats/FormatLibrary.h"
#include "formats/JPEGKTIO.h"
#include "formats/RootKTIO.h"
#include "kt/core/Catalogue.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/FormatsTestSupport.h"

namespace {

// Lets a unique_ptr release records through the library's own function. A unique_ptr does not call
// its deleter for null, so the result of a failed load can be wrapped as well.
struct RecordDeleter {
  void operator()(ImageRecord* record) const { FreeImageRecord(record); }
};
using RecordPtr = std::unique_ptr<ImageRecord, RecordDeleter>;

// A format for tests: files that start "LUMI" followed by a height byte
// pair (big-endian); the picture is 3 pixels wide and grey. What it saw is
// kept in atomics, since loads may run on several threads.
struct ProbeState {
  std::atomic<int> recogniseCalls{0};
  // Not atomic, unlike its neighbours: it is written only from the test's own thread while no load
  // is running. Keep it that way if a threaded test ever needs another answer.
  KTIOStatus recogniseAnswer = KTIO_OK;  // for files that match
  std::atomic<uint32_t> seenHeaderSize{0};
  std::atomic<uint64_t> seenFileSize{0};
  std::atomic<bool> headerTailZero{false};
  std::atomic<uint32_t> seenInterval{0};
  void reset() {
    recogniseCalls = 0;
    recogniseAnswer = KTIO_OK;
    seenHeaderSize = 0;
    seenFileSize = 0;
    headerTailZero = false;
    seenInterval = 0;
  }
} probe;

KTIOStatus probeRecognise(FormatRequest* request) {
  // Counted before any check, so calls that end in "not recognised" show up too. The list order
  // tests depend on that.
  ++probe.recogniseCalls;
  // A source without a file has no header bytes; this must come before the comparison, which reads
  // through the pointer.
  if (!request->requestHeader) return KTIO_NOT_RECOGNISED;
  const uint8_t* header = request->requestHeader;
  if (std::memcmp(header, "LUMI", 4) != 0) return KTIO_NOT_RECOGNISED;
  probe.seenHeaderSize = request->requestHeaderSize;
  probe.seenFileSize = request->requestFileSize;
  bool tailZero = true;
  // Looks at the header bytes beyond the end of the file: for a 6-byte file it starts at index 6.
  // A file at least as long as the header has no tail, and the flag stays true.
  for (uint32_t i = uint32_t(request->requestFileSize); i < KTIO_HEADER_SIZE; ++i) tailZero &= header[i] == 0;
  probe.headerTailZero = tailZero;
  // Comes after the observations are stored and before the record is filled in, so a refused file
  // is still observed but leaves the record's size unset.
  if (probe.recogniseAnswer != KTIO_OK) return probe.recogniseAnswer;
  ImageRecord* record = request->requestRecord;
  record->recordWidth = 3;
  // High byte first: a height of 660 is stored as 0x02 0x94 and gives 2 * 256 + 148.
  record->recordHeight = uint32_t(header[4]) << 8 | header[5];
  record->recordDepth = 8;
  record->recordPixelType = request->requestGreyType;
  return KTIO_OK;
}

// Relies on the height that probeRecognise put in the record. The first pixel of each row is the
// row number mod 256, so a test can tell from one byte which row it is looking at.
KTIOStatus probeLoad(FormatRequest* request) {
  probe.seenInterval = request->requestProgressInterval;
  ImageRecord* record = request->requestRecord;
  for (uint32_t row = 0; row < record->recordHeight; ++row) {
    const uint8_t pixels[3] = {uint8_t(row), 1, 2};
    if (!PutRows(record, 0, row, 3, 1, 3, KTIO_PIXEL_GREY, pixels)) return KTIO_FAILED;
    // Reported after every single row; the library decides which reports reach the progress hooks.
    // Any answer but KTIO_OK, such as a cancel, ends the load at once and is handed on.
    const KTIOStatus status = ReportKTIORows(request, row, row + 1);
    if (status != KTIO_OK) return status;
  }
  return KTIO_OK;
}

// A save function that exists but refuses, as opposed to the null one in probeFormat. Callers get
// KTIO_UNSUPPORTED from this and KTIO_NO_SAVER from the null.
KTIOStatus answerUnsupported(FormatRequest*) { return KTIO_UNSUPPORTED; }

// The name is what a format list contains; with "KTIO" added it is the class name that NewObject
// takes, here PROBEKTIO.
const KTIOFormat probeFormat = {"PROBE", KTIO_KIND_LOAD_SAVE, 1, "lum", probeRecognise, probeLoad, nullptr};
const KTIOFormat loadOnlyFormat = {"LOADONLY", KTIO_KIND_LOAD_ONLY, 1, "lo", probeRecognise, probeLoad,
                                   answerUnsupported};

// Progress hooks that count updates and answer "stop" from call `stopAt` on.
struct ProgressState {
  std::atomic<int> opened{0}, updates{0}, closed{0};
  int stopAt = 0;  // 0: never
} progress;

void* progressOpen(const char*, const char*) {
  ++progress.opened;
  // The handle only has to be non-null, as the other two hooks ignore it and work on the global
  // state.
  return &progress;
}
int progressUpdate(void*, uint32_t, uint32_t) {
  const int call = ++progress.updates;
  // Calls count from 1: with stopAt 3 the first two updates answer 1 to go on, and the third and
  // later ones answer 0 to stop.
  return progress.stopAt == 0 || call < progress.stopAt;
}
void progressClose(void*) { ++progress.closed; }
const KTIOProgressHooks progressHooks = {progressOpen, progressUpdate, progressClose};

class FormatLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    probe.reset();
    progress.opened = progress.updates = progress.closed = 0;
    progress.stopAt = 0;
    // The formats are registered before the library is opened over a list that names them.
    RegisterKTIOFormat(&JPEGFormat);
    RegisterKTIOFormat(&probeFormat);
    RegisterKTIOFormat(&loadOnlyFormat);
    // NOPE has no registered format. Standing first, it makes every search in these tests get past
    // an unknown name.
    useList({"NOPE", "PROBE", "JPEG"});
  }
  void TearDown() override {
    // The flag keeps closes matched with opens, as a test may have closed the library itself or
    // failed before opening it.
    if (opened) CloseKTIO();
    SetKTIOFormatListPath(nullptr);
    SetKTIOProgressHooks(nullptr);
  }

  // Opens the library over a list of the given names.
  void useList(const std::vector<std::string>& names) {
    // SetUp has already opened the library, so a test that calls this again needs a close first;
    // the list is then read by a fresh open and not by a nested one.
    if (opened) CloseKTIO();
    std::string text = "LinkedList\n{\n";
    for (const std::string& name : names) text += "\tKt_Text,\t\t\t\"" + name + "\",\n";
    text += "}\n";
    const std::string path = scratch.file("list.KtStr");
    ASSERT_TRUE(WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end())));
    SetKTIOFormatListPath(path.c_str());
    OpenKTIO();
    opened = true;
  }

  // Writes a file that PROBE claims: four letters, the height in two bytes, then optional filler.
  // The default name is reused, so a second call in a test overwrites the first file.
  std::string probeFile(uint16_t height, size_t padding = 0, const std::string& name = "probe.lum") {
    std::vector<uint8_t> bytes = {'L', 'U', 'M', 'I', uint8_t(height >> 8), uint8_t(height)};
    bytes.resize(bytes.size() + padding, 0x55);
    const std::string path = scratch.file(name);
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot be used in
    // a function that returns a string.
    EXPECT_TRUE(WriteWholeFile(path, bytes));
    return path;
  }

  ScratchDirectory scratch;
  // True while an OpenKTIO of the fixture still awaits its CloseKTIO. A test that closes or opens
  // the library directly must keep it up to date.
  bool opened = false;
};

}  // namespace

TEST_F(FormatLibraryTest, StatusTable) {
  const std::string empty = scratch.file("empty");
  ASSERT_TRUE(WriteWholeFile(empty, {}));
  const std::string unknown = scratch.file("unknown.bin");
  // Neither LUMI nor a JPEG start, so every format in the list turns it down.
  ASSERT_TRUE(WriteWholeFile(unknown, std::vector<uint8_t>(2000, 0x42)));
  const std::string directory = scratch.file("folder");
  // On Linux a directory can be opened for reading with fopen and only the read fails, which fits
  // the read error expected below in place of "cannot open".
  ASSERT_EQ(RunCommand("mkdir '" + directory + "'"), 0);
  struct Case {
    const char* name;
    std::string path;
    KTIOStatus status;
  } cases[] = {
      {"empty file", empty, KTIO_READ_ERROR},
      {"missing path", scratch.file("missing.jpg"), KTIO_CANNOT_OPEN},
      {"unknown format", unknown, KTIO_NOT_RECOGNISED},
      {"a directory", directory, KTIO_READ_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KTIOErrorRecorder errors;
    // Null flags mean the defaults, under which errors are shown.
    EXPECT_EQ(LoadImageRecord(c.path.c_str(), nullptr), nullptr);
    EXPECT_EQ(errors.shown(), std::vector<KTIOStatus>{c.status});
    // The silent flag shows nothing, whatever the status.
    errors.clear();
    const uint32_t silent = KTIO_CALLER_SILENT;
    EXPECT_EQ(LoadImageRecord(c.path.c_str(), &silent), nullptr);
    EXPECT_TRUE(errors.shown().empty());
  }
  KTIOErrorRecorder errors;
  // A null path is not treated as a file that failed: there is no record and no message, even
  // without the silent flag.
  EXPECT_EQ(LoadImageRecord(nullptr, nullptr), nullptr);
  EXPECT_TRUE(errors.shown().empty());
}

TEST_F(FormatLibraryTest, WithoutAFormatListNothingIsRecognised) {
  // Closed first because the list is read on opening; changing the path alone would leave the
  // fixture's formats in use.
  CloseKTIO();
  opened = false;
  SetKTIOFormatListPath(scratch.file("no-such-list.KtStr").c_str());
  OpenKTIO();
  opened = true;
  EXPECT_EQ(KTIOFormatCount(), 0u);
  KTIOErrorRecorder errors;
  EXPECT_EQ(LoadImageRecord(probeFile(4).c_str(), nullptr), nullptr);
  EXPECT_EQ(errors.shown(), std::vector<KTIOStatus>{KTIO_NOT_RECOGNISED});
  // PROBE is still registered here. Registration only makes a format available, and the list
  // decides whether it is asked.
  EXPECT_EQ(probe.recogniseCalls, 0);
}

TEST_F(FormatLibraryTest, ShortFileIsRecognisedFromAZeroPaddedHeader) {
  const std::string path = probeFile(5);
  RecordPtr record(LoadImageRecord(path.c_str(), nullptr));
  ASSERT_NE(record, nullptr);
  // The header is reported at its full size although only 6 bytes came from the file, so a format
  // must look at requestFileSize to know how much is real.
  EXPECT_EQ(probe.seenHeaderSize, 512u);
  EXPECT_EQ(probe.seenFileSize, 6u);
  EXPECT_TRUE(probe.headerTailZero);
  EXPECT_STREQ(record->recordRequest->requestFormatName, "PROBE");
  EXPECT_STREQ(record->recordRequest->requestPath, path.c_str());
  // The header and the file belong to the load and are cleared once it ends, while the format name
  // and path stay with the record.
  EXPECT_EQ(record->recordRequest->requestHeader, nullptr);
  EXPECT_EQ(record->recordRequest->requestFile, nullptr);
  // Row 4 starts at 4 * recordBytesPerRow, which need not be 4 * 3, and probeLoad wrote the row
  // number as its first pixel.
  EXPECT_EQ(record->recordGrey[4 * record->recordBytesPerRow], 4);
}

TEST_F(FormatLibraryTest, ListOrderDuplicatesAndUnknownNames) {
  useList({"NOPE", "PROBE", "PROBE", "JPEG"});
  // The unknown name and the repeated one both keep their places in the list, so the count is 4
  // and index 1 is the first PROBE.
  ASSERT_EQ(KTIOFormatCount(), 4u);
  EXPECT_STREQ(KTIOFormatName(1), "PROBE");
  // A JPEG is passed by PROBE twice before JPEG claims it.
  const std::string source = scratch.file("p.ppm");
  ASSERT_TRUE(WriteNetpbm(source, MakeTestPicture(8, 8, 3)));
  const std::string jpeg = scratch.file("p.jpg");
  ASSERT_EQ(RunCommand("cjpeg -outfile '" + jpeg + "' '" + source + "'"), 0);
  RecordPtr record(LoadImageRecord(jpeg.c_str(), nullptr));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(probe.recogniseCalls, 2);
  EXPECT_STREQ(record->recordRequest->requestFormatName, "JPEG");
  // The first format that claims a file loads it; later ones are not asked.
  probe.recogniseCalls = 0;
  RecordPtr probed(LoadImageRecord(probeFile(2).c_str(), nullptr));
  ASSERT_NE(probed, nullptr);
  EXPECT_EQ(probe.recogniseCalls, 1);
}

TEST_F(FormatLibraryTest, ProgressIntervalFollowsTheHeight) {
  struct Case {
    uint16_t height;
    // A twentieth of the height, but never below 32: 639 / 20 gives 31 and is raised to 32, 660 /
    // 20 gives 33 and 2000 / 20 gives 100.
    uint32_t interval;
  } cases[] = {{1, 32}, {639, 32}, {660, 33}, {2000, 100}};
  for (const Case& c : cases) {
    RecordPtr record(LoadImageRecord(probeFile(c.height).c_str(), nullptr));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(probe.seenInterval, c.interval) << c.height;
  }
}

TEST_F(FormatLibraryTest, ProgressIsAskedAtIntervalsAndACancelIsSilent) {
  SetKTIOProgressHooks(&progressHooks);
  RecordPtr record(LoadImageRecord(probeFile(2000).c_str(), nullptr));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(progress.opened, 1);
  EXPECT_EQ(progress.updates, 20 + 1);  // every 100 rows, and once at the end
  EXPECT_EQ(progress.closed, 1);

  struct Case {
    const char* name;
    // The number of the first update that answers stop. A load of 2000 rows makes 21 updates, so
    // 21 cancels at the closing one, when all the rows are already in, and the picture is still
    // dropped.
    int stopAt;
    uint32_t flags;
  } cases[] = {{"during the load", 3, 0}, {"after the last row", 21, 0}, {"silent", 1, KTIO_CALLER_SILENT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    progress.opened = progress.updates = progress.closed = 0;
    progress.stopAt = c.stopAt;
    KTIOErrorRecorder errors;
    const bool silent = c.flags & KTIO_CALLER_SILENT;
    RecordPtr cancelled(LoadImageRecord(probeFile(2000).c_str(), &c.flags));
    // A silent load opens no progress display, so nobody can cancel it: its stopAt of 1 has no
    // effect and the record comes back.
    EXPECT_EQ(cancelled == nullptr, !silent);
    EXPECT_TRUE(errors.shown().empty());
    EXPECT_EQ(progress.opened, silent ? 0 : 1);
    // Whatever was opened has to be closed, on a cancelled load as well.
    EXPECT_EQ(progress.closed, progress.opened.load());
  }
}

TEST_F(FormatLibraryTest, AClaimedButRefusedFileReportsWhy) {
  probe.recogniseAnswer = KTIO_UNSUPPORTED;
  KTIOErrorRecorder errors;
  EXPECT_EQ(LoadImageRecord(probeFile(4).c_str(), nullptr), nullptr);
  // Unsupported is also RootKTIO's answer for formats that do not recognise
  // at all, so it stays "not recognised".
  EXPECT_EQ(errors.shown(), std::vector<KTIOStatus>{KTIO_NOT_RECOGNISED});
  errors.clear();
  // Unlike "unsupported", a read error from the recogniser reaches the user as it is.
  probe.recogniseAnswer = KTIO_READ_ERROR;
  EXPECT_EQ(LoadImageRecord(probeFile(4).c_str(), nullptr), nullptr);
  EXPECT_EQ(errors.shown(), std::vector<KTIOStatus>{KTIO_READ_ERROR});
}

TEST_F(FormatLibraryTest, AHeaderClaimingTooManyPixelsIsRefusedBeforeAllocation) {
  // A JPEG whose frame header claims 40000 x 40000 pixels.
  const std::string source = scratch.file("s.ppm");
  ASSERT_TRUE(WriteNetpbm(source, MakeTestPicture(8, 8, 3)));
  const std::string jpeg = scratch.file("huge.jpg");
  ASSERT_EQ(RunCommand("cjpeg -outfile '" + jpeg + "' '" + source + "'"), 0);
  std::vector<uint8_t> bytes = ReadWholeFile(jpeg);
  bool patched = false;
  // Starts after the two-byte start marker and patches only the first 0xFF 0xC0, the baseline
  // frame header. The i + 8 bound keeps the last patched byte inside the file.
  for (size_t i = 2; i + 8 < bytes.size() && !patched; ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      // After the marker come two length bytes and one precision byte, so the height is at offset
      // 5 and the width at 7, high byte first. 40000 is 0x9C40 and is stored as 0x9C 0x40.
      bytes[i + 5] = 40000 >> 8, bytes[i + 6] = 40000 & 255;  // height
      bytes[i + 7] = 40000 >> 8, bytes[i + 8] = 40000 & 255;  // width
      patched = true;
    }
  ASSERT_TRUE(patched);
  ASSERT_TRUE(WriteWholeFile(jpeg, bytes));
  KTIOErrorRecorder errors;
  EXPECT_EQ(LoadImageRecord(jpeg.c_str(), nullptr), nullptr);
  // Once from the allocation, once from the load.
  EXPECT_EQ(errors.shown(), (std::vector<KTIOStatus>{KTIO_NO_MEMORY, KTIO_NO_MEMORY}));
  errors.clear();
  const uint32_t silent = KTIO_CALLER_SILENT;
  EXPECT_EQ(LoadImageRecord(jpeg.c_str(), &silent), nullptr);
  EXPECT_TRUE(errors.shown().empty());
}

namespace {

// A source without a file: it makes a 2 x 1 picture itself.
const KTIOFormat fileLessSource = {
    "SOURCE", KTIO_KIND_LOAD_SAVE, 1, "",
    [](FormatRequest* request) {
      request->requestRecord->recordWidth = 2;
      request->requestRecord->recordHeight = 1;
      request->requestRecord->recordDepth = 24;
      request->requestRecord->recordPixelType = request->requestRGBType;
      // The request is checked from inside the format: if a header or a path were passed for a
      // source without a file, this would answer KTIO_FAILED and the load below would give no
      // record.
      return request->requestHeader == nullptr && request->requestPath == nullptr ? KTIO_OK : KTIO_FAILED;
    },
    [](FormatRequest* request) {
      const uint8_t pixels[6] = {1, 2, 3, 4, 5, 6};
      return PutRows(request->requestRecord, 0, 0, 2, 1, 6, KTIO_PIXEL_RGB, pixels) ? KTIO_OK : KTIO_FAILED;
    },
    nullptr};

}  // namespace

TEST_F(FormatLibraryTest, LoadingFromAFormatWithoutAFile) {
  // Registered but in no list. It is reached only because the test makes the object by class name
  // and hands it over.
  RegisterKTIOFormat(&fileLessSource);
  KTIOErrorRecorder errors;
  // Formats that need header bytes do not recognise a file-less source.
  for (const char* className : {"PROBEKTIO", "JPEGKTIO"}) {
    KtObject* format = NewObject(className, TAG_DONE);
    ASSERT_NE(format, nullptr) << className;
    EXPECT_EQ(LoadImageRecordFrom(format, nullptr), nullptr);
    // The object remains the caller's, whether or not the load worked.
    DisposeObject(format);
  }
  EXPECT_EQ(errors.shown(), (std::vector<KTIOStatus>{KTIO_NOT_RECOGNISED, KTIO_NOT_RECOGNISED}));
  errors.clear();
  KtObject* source = NewObject("SOURCEKTIO", TAG_DONE);
  ASSERT_NE(source, nullptr);
  RecordPtr record(LoadImageRecordFrom(source, nullptr));
  // Disposed before the record is looked at, which also shows that the record does not need the
  // format object any more.
  DisposeObject(source);
  ASSERT_NE(record, nullptr);
  // The interleaved source bytes end up in separate planes: the second pixel is 4, 5, 6, so its
  // blue is 6.
  EXPECT_EQ(record->recordBlue[1], 6);
  // The name stays empty for a format that was passed in directly.
  EXPECT_STREQ(record->recordRequest->requestFormatName, "");
  EXPECT_TRUE(errors.shown().empty());
  EXPECT_EQ(LoadImageRecordFrom(nullptr, nullptr), nullptr);
}

TEST_F(FormatLibraryTest, FormatObjectsAnswerTheProtocol) {
  struct Case {
    const char* className;
    uint32_t kind, flags;
    const char* extension;
    KTIOStatus recognise, save;
    // Whether Kt_GetKTIOSaveOptions gives a panel at all.
    bool saveOptions;  // a panel of its own (JPEG: quality and progressive coding)
  } cases[] = {
      {"RootKTIO", 0, 0, nullptr, KTIO_UNSUPPORTED, KTIO_NO_SAVER, false},
      {"PROBEKTIO", KTIO_KIND_LOAD_SAVE, 1, "lum", KTIO_NOT_RECOGNISED, KTIO_NO_SAVER, false},
      {"LOADONLYKTIO", KTIO_KIND_LOAD_ONLY, 1, "lo", KTIO_NOT_RECOGNISED, KTIO_UNSUPPORTED, false},
      {"JPEGKTIO", KTIO_KIND_LOAD_SAVE, 3, "jpg", KTIO_NOT_RECOGNISED, KTIO_FAILED, true},
  };
  ImageRecord record{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.className);
    KtObject* format = NewObject(c.className, TAG_DONE);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(DoMethod(format, Kt_GetKTIOKind), c.kind);
    EXPECT_EQ(DoMethod(format, Kt_GetKTIOFlags), c.flags);
    // Method results come back as a machine word, so the text pointer has to be cast back.
    // RootKTIO has no extension and answers null.
    const char* extension = reinterpret_cast<const char*>(DoMethod(format, Kt_GetKTIOExtension));
    if (c.extension) {
      EXPECT_STREQ(extension, c.extension);
    } else {
      EXPECT_EQ(extension, nullptr);
    }
    const KtWord panel = DoMethod(format, Kt_GetKTIOSaveOptions);
    EXPECT_EQ(panel != 0, c.saveOptions);
    // Asked again, the same panel: it is made once and kept by the object.
    EXPECT_EQ(DoMethod(format, Kt_GetKTIOSaveOptions), panel);
    FormatRequest request{};
    // The request carries a record but no header, path or file. The file formats must therefore
    // turn it down without reading through the null header.
    request.requestRecord = &record;
    EXPECT_EQ(DoMethod(format, Kt_RecogniseFile, &request), c.recognise);
    EXPECT_EQ(DoMethod(format, Kt_SaveFile, &request), c.save);
    DisposeObject(format);
  }
}

TEST_F(FormatLibraryTest, TheSameNumberSetsRootFlagsAndReadsTheJPEGQuality) {
  // Attributes can be set while the object is made, as pairs closed by TAG_DONE. The value 5
  // differs from RootKTIO's default flags of 0, so reading it back proves that it was stored.
  KtObject* root = NewObject("RootKTIO", Kt_SetKTIOFlags, 5, TAG_DONE);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(DoMethod(root, Kt_GetKTIOFlags), 5u);
  DisposeObject(root);
  KtObject* first = NewObject("JPEGKTIO", TAG_DONE);
  KtObject* second = NewObject("JPEGKTIO", TAG_DONE);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(DoMethod(first, Kt_GetJPEGQuality), 90u);
  // The setters answer the new value. Both settings are changed through the first object and read
  // through the second.
  EXPECT_EQ(DoMethod(first, Kt_SetJPEGQuality, 40), 40u);
  EXPECT_EQ(DoMethod(first, Kt_SetJPEGProgressive, 0), 0u);
  // The settings are shared by every JPEG object.
  EXPECT_EQ(DoMethod(second, Kt_GetJPEGQuality), 40u);
  EXPECT_EQ(DoMethod(second, Kt_GetJPEGProgressive), 0u);
  // Changing the quality and the progressive setting leaves the format's flags as they were.
  EXPECT_EQ(DoMethod(second, Kt_GetKTIOFlags), 3u);
  DisposeObject(first);
  DisposeObject(second);
  // The shared settings outlive the objects, so they are put back here; otherwise later tests in
  // the same process would start with quality 40 instead of 90.
  SetJPEGQuality(90);
  SetJPEGProgressive(1);
}

TEST_F(FormatLibraryTest, SavingThroughFormatsThatCannotSave) {
  RecordPtr record(NewImageRecord(4, 4, 24, 0, KTIO_PIXEL_PLANAR_RGB));
  struct Case {
    const char* name;
    const char* formatName;
    KTIOStatus status;
  } cases[] = {
      {"no saver", "PROBE", KTIO_NO_SAVER},
      {"saver refuses", "LOADONLY", KTIO_UNSUPPORTED},
      {"no such format", "NOSUCH", KTIO_NOT_RECOGNISED},
      {"the base class alone", "Root", KTIO_NO_SAVER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KTIOErrorRecorder errors;
    FormatRequest request{};
    request.requestRecord = record.get();
    const std::string path = scratch.file("out.pic");
    // The silent flag only hides the progress requester on saving.
    EXPECT_EQ(SaveImageRecord(&request, path.c_str(), c.formatName, nullptr, KTIO_CALLER_SILENT), c.status);
    EXPECT_EQ(errors.shown(), std::vector<KTIOStatus>{c.status});
    // A refused save must leave nothing behind: the scratch directory still holds only the list
    // that useList wrote.
    EXPECT_EQ(scratch.entries(), std::vector<std::string>{"list.KtStr"});
  }
  KTIOErrorRecorder errors;
  // A missing request, or one without a record, is a caller's mistake: it answers KTIO_FAILED and
  // shows no message.
  EXPECT_EQ(SaveImageRecord(nullptr, "x", "JPEG", nullptr, 0), KTIO_FAILED);
  FormatRequest empty{};
  EXPECT_EQ(SaveImageRecord(&empty, "x", "JPEG", nullptr, 0), KTIO_FAILED);
  EXPECT_TRUE(errors.shown().empty());
}

TEST_F(FormatLibraryTest, ReadsFormatListFiles) {
  struct Case {
    const char* name;
    const char* text;
    // The number of names read, or -1 when the text holds no object at all. A file with some other
    // object in it gives 0 instead.
    int count;
    std::vector<std::string> names;
  } cases[] = {
      {"quoted rows", "LinkedList\n{\n\tKt_Text,\t\t\t\"JPEG\",\n\tKt_Text,\t\t\t\"PPM\",\n}\n", 2, {"JPEG", "PPM"}},
      {"comments and CRs", "// formats\r\nLinkedList\r\n{\r\n/* TARGA /* nested */ */\tKt_Text,\t\"BMP\",\r\n}\r\n", 1,
       {"BMP"}},
      {"text objects", "LinkedList\n{\n\tText\n\t{\n\t\tKt_SetLabel,\t\t\tILBM,\n\t}\n\tKt_Text,\tPCX,\n}\n", 2,
       {"ILBM", "PCX"}},
      {"other prefix", "LinkedList\n{\nText\n{\nXy_SetLabel,\t\t\tTARGA,\n}\n}\n", 1, {"TARGA"}},
      {"not a list", "Group\n{\n\tKt_Text,\t\"JPEG\",\n}\n", 0, {}},
      {"unbalanced", "LinkedList\n{\n\tKt_Text,\t\"JPEG\",\n}\n}\n}\n", 1, {"JPEG"}},
      {"no object", "Kt_Text, \"JPEG\",\n", -1, {}},
      {"empty", "", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch.file("case.KtStr");
    ASSERT_TRUE(WriteWholeFile(path, std::vector<uint8_t>(c.text, c.text + std::strlen(c.text))));
    char names[8][KTIO_NAME_SIZE];
    const int count = ReadKTIOFormatList(path.c_str(), names, 8);
    // Fatal on purpose: a count larger than expected would make the loop below index past the end
    // of c.names.
    ASSERT_EQ(count, c.count);
    for (int i = 0; i < count; ++i) EXPECT_EQ(names[i], c.names[size_t(i)]);
  }
  char names[1][KTIO_NAME_SIZE];
  // A file that cannot be read answers -1, just like one without an object.
  EXPECT_EQ(ReadKTIOFormatList(scratch.file("absent").c_str(), names, 1), -1);
}

TEST_F(FormatLibraryTest, ShippedListNamesTheSevenFormats) {
  char names[16][KTIO_NAME_SIZE];
  // This only fills the local array; the library itself stays open over the list from SetUp.
  const int count = ReadKTIOFormatList(KTIO_FORMAT_LIST_PATH, names, 16);
  ASSERT_EQ(count, 7);
  const char* expected[] = {"BMP", "ILBM", "IFFDEEP", "JPEG", "PCX", "PPM", "TARGA"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(names[i], expected[i]);
  // Saving is offered in JPEG only.
  ASSERT_EQ(KTIOSaveFormatCount(), 1u);
  // PROBE has the kind KTIO_KIND_LOAD_SAVE but a null save function, and it is not offered here.
  // An index past the end answers null.
  EXPECT_STREQ(KTIOSaveFormatName(0), "JPEG");
  EXPECT_EQ(KTIOSaveFormatName(1), nullptr);
}

TEST_F(FormatLibraryTest, LoadsOnSeveralThreadsAtOnce) {
  const std::string path = probeFile(300);
  std::atomic<int> loaded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        // Opens and closes nest: each thread has its own pair inside the one held by the fixture,
        // so a close on one thread must not take the formats away from a load on another.
        OpenKTIO();
        RecordPtr record(LoadImageRecord(path.c_str(), nullptr));
        // The threads only count successes. The check waits until all have joined, when 4 threads
        // with 10 loads each must have reached 40.
        if (record && record->recordHeight == 300) ++loaded;
        CloseKTIO();
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(loaded, 40);
}

TEST_F(FormatLibraryTest, MessagesGoToTheRequesterWithTheCatalogueTexts) {
  // The path is relative, so the test has to run from the directory that contains Data.
  ASSERT_EQ(OpenCatalogue("Data/Lingua/Lumivar.etf", ""), 1);
  struct Case {
    KTIOStatus status;
    // The number of the message in the catalogue. The title is string 37 for every status.
    uint32_t text;
  } cases[] = {{KTIO_NO_MEMORY, 27}, {KTIO_READ_ERROR, 28}, {KTIO_CANNOT_OPEN, 35}, {KTIO_NO_SAVER, 333}};
  for (const Case& c : cases) {
    RequesterRecorder requesters;
    ShowKTIOError(c.status);
    ASSERT_EQ(requesters.count(), 1u) << c.status;
    EXPECT_EQ(requesters.shown()[0].title, CatalogueString(37));
    EXPECT_EQ(requesters.shown()[0].text, CatalogueString(c.text));
  }
  {
    RequesterRecorder requesters;
    // A cancel was the user's own choice, so it is answered with 1 and no requester appears.
    EXPECT_EQ(ShowKTIOError(KTIO_ABORTED), 1);
    EXPECT_EQ(requesters.count(), 0u);
  }
  CloseCatalogue();
  // Without a catalogue the built-in texts stand in.
  RequesterRecorder requesters;
  ShowKTIOError(KTIO_CANNOT_OPEN);
  ASSERT_EQ(requesters.count(), 1u);
  // Only the presence of a text is checked, so the built-in wording can change freely.
  EXPECT_FALSE(requesters.shown()[0].text.empty());
}
