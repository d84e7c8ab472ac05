#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "formats/FormatLibrary.h"
#include "formats/OpenImage.h"
#include "formats/RegisterFormats.h"
#include "formats/SaveImage.h"
#include "formats/TGAKTIO.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/HubMethods.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/PixelRoutines.h"
#include "kt/core/Catalogue.h"
#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/widgets/FileRequester.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/ReferenceImages.h"
#include "tests/support/RequesterRecorder.h"

namespace {

// A test format that saves losslessly: it reads the record through the row
// transfer routines, keeps the picture, and notes what the target and its
// backup held while it wrote. It can fail part-way through.
struct Probe {
  // A test that checks the old file must set this before saving, because the save callback is not
  // told the final path and looks here instead.
  std::string target;
  std::vector<uint8_t> picture;  // R,G,B per pixel
  bool targetHeldOldFile = false;
  // Starts at the failing value, as targetHeldOldFile does, so a save that never reached the probe
  // cannot pass the backup test.
  bool backupExisted = true;
  // Since 0 means never, a failure before the first row cannot be asked for; 20 lets rows 0 to 19
  // through and fails before row 20.
  uint32_t failAtRow = 0;  // 0: never
};
Probe probe;
std::vector<uint8_t> oldBytes = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

// Writes the rows as bare R,G,B bytes with no header, so after a good save the target file,
// probe.picture and the pixels read from the record can be compared byte for byte.
KTIOStatus probeSave(FormatRequest* request) {
  const ImageRecord* record = request->requestRecord;
  // Both looks at the disk come before the first WriteBytes. They show whether the old file is
  // still under its own name, and no backup exists yet, at the moment the new data starts.
  probe.targetHeldOldFile = ReadWholeFile(probe.target) == oldBytes;
  struct stat status;
  probe.backupExisted = stat((probe.target + ".bak").c_str(), &status) == 0;
  const uint32_t width = record->recordWidth;
  std::vector<uint8_t> row(size_t(width) * 3);
  // A second save in the same test would otherwise append to the first picture and double its
  // size.
  probe.picture.clear();
  for (uint32_t y = 0; y < record->recordHeight; ++y) {
    if (probe.failAtRow && y == probe.failAtRow) return KTIO_WRITE_ERROR;
    if (!GetRows(record, 0, y, width, 1, int32_t(row.size()), KTIO_PIXEL_RGB, row.data())) return KTIO_FAILED;
    // A short write ends the save with an error, so the kept picture holds just the rows that were
    // written whole.
    if (WriteBytes(row.data(), 1, row.size(), request) != row.size()) return KTIO_WRITE_ERROR;
    probe.picture.insert(probe.picture.end(), row.begin(), row.end());
    // The status goes up unchanged, which is how a stop asked for by the progress hooks becomes
    // the KTIO_ABORTED that the cancelled case expects.
    const KTIOStatus progress = ReportKTIORows(request, y, y + 1);
    if (progress != KTIO_OK) return progress;
  }
  return KTIO_OK;
}

// There is no recognise or load callback, so this format can only save. Tests reach it by creating
// a PROBEKTIO object and passing that to the save, with a null format name.
const KTIOFormat probeFormat = {"PROBE", KTIO_KIND_LOAD_SAVE, KTIO_FORMAT_FLAG_ANY, "prb", nullptr, nullptr, probeSave};

// Progress hooks that count and can stop at the n-th update.
std::atomic<int> progressOpened{0};
// Counts on across operations. A test that sets stopAtUpdate for a second operation must set this
// back to 0 first, or the running count may already be past the chosen number.
std::atomic<int> progressUpdates{0};
std::atomic<int> progressClosed{0};
std::atomic<int> stopAtUpdate{0};  // 0: never
// A requester shows its label until it closes, as the real one does.
const char* progressLabel = nullptr;
// Neither label is reset by SetUp; a test that reads them must first run an operation that opens
// and closes the progress display.
std::string labelAtOpen, labelAtClose;
const KTIOProgressHooks countingHooks = {
    [](const char*, const char* label) -> void* {
      ++progressOpened;
      // Keeps the pointer itself and not a copy, so the closing hook can tell whether the label
      // text is still intact at that time.
      progressLabel = label;
      labelAtOpen = label ? label : "";
      // The handle only has to be something other than null; the other two hooks ignore it.
      return &progressOpened;
    },
    [](void*, uint32_t, uint32_t) -> int { return ++progressUpdates != stopAtUpdate; },
    [](void*) {
      ++progressClosed;
      // Reads the label again through the pointer saved at opening. If the caller's text had been
      // released or reused meanwhile, this copy could differ from labelAtOpen.
      labelAtClose = progressLabel ? progressLabel : "";
    },
};

// The document's planes as interleaved R,G,B bytes.
std::vector<uint8_t> interleaved(PlaneRows r, PlaneRows g, PlaneRows b, int32_t width, int32_t height) {
  // Rows are reached through the row pointers, so padding at a row's end never enters the result
  // and it can be compared with tightly packed picture bytes.
  std::vector<uint8_t> pixels;
  pixels.reserve(size_t(width) * height * 3);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      pixels.push_back(r[y][x]);
      pixels.push_back(g[y][x]);
      pixels.push_back(b[y][x]);
    }
  return pixels;
}

std::vector<uint8_t> committedPixels(ImageInstance* document) {
  return interleaved(document->committedR, document->committedG, document->committedB, document->width,
                     document->height);
}

// Likeness of two byte pictures in decibels, from the mean squared difference. A difference of 1
// in every byte gives 10 * log10(65025), about 48.1; the 35 used as a limit below allows a mean
// square of about 20.6, or roughly 4.5 levels.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Pictures of different size, or empty ones, score 0 so that a check for a minimum fails instead
  // of reading past the shorter one.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * double(int(a[i]) - int(b[i]));
  // Identical pictures would divide by zero, so they get a fixed score above the limits used here.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// Appends the low byte first: 37 in 2 bytes becomes 0x25, 0x00. The count must not pass 4, as a
// 32-bit value cannot be shifted by 32 or more.
void putLE(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// Uncompressed 24-bit TARGA with the closing signature, rows stored bottom
// first.
std::vector<uint8_t> encodeTGA(const NetpbmPicture& picture) {
  // The 2 marks uncompressed true colour. These 12 bytes run up to the width field, so the size
  // must follow directly.
  std::vector<uint8_t> out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  putLE(out, picture.width, 2);
  putLE(out, picture.height, 2);
  out.push_back(24);
  // A zero descriptor means no alpha bits and a bottom-left origin, which has to agree with the
  // row order of the loop below.
  out.push_back(0);
  // The test happens before the decrement, so y runs from height - 1 down to 0 and a height of 0
  // writes no rows; an unsigned y >= 0 test would never end.
  for (uint32_t y = picture.height; y-- > 0;)
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = &picture.pixels[(size_t(y) * picture.width + x) * 3];
      // The file stores blue first, while the picture holds red first.
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
  // Two zero offsets say that the file has no extension or developer area; they must stand right
  // before the signature.
  putLE(out, 0, 4);
  putLE(out, 0, 4);
  const char signature[] = "TRUEVISION-XFILE.";
  // sizeof counts the terminating zero, which belongs to the signature: 17 characters and the zero
  // make 18 bytes, and 26 with the two offsets.
  out.insert(out.end(), signature, signature + sizeof signature);
  return out;
}

// 24-bit BMP, rows bottom first, each padded to 4 bytes.
std::vector<uint8_t> encodeBMP(const NetpbmPicture& picture) {
  // Rounds up to a multiple of 4. A width of 37 gives 111 bytes, then 114 & ~3 = 112, so each row
  // carries one byte of padding.
  const uint32_t rowBytes = (picture.width * 3 + 3) & ~3u;
  const uint32_t dataSize = rowBytes * picture.height;
  std::vector<uint8_t> out = {'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte information header, and it is also the offset
  // of the pixels written two fields further on.
  putLE(out, 54 + dataSize, 4);
  putLE(out, 0, 4);
  putLE(out, 54, 4);
  putLE(out, 40, 4);
  putLE(out, picture.width, 4);
  // A positive height announces rows stored bottom first, matching the loop that writes them.
  putLE(out, picture.height, 4);
  putLE(out, 1, 2);
  putLE(out, 24, 2);
  putLE(out, 0, 4);
  putLE(out, dataSize, 4);
  putLE(out, 2835, 4);
  putLE(out, 2835, 4);
  putLE(out, 0, 4);
  putLE(out, 0, 4);
  for (uint32_t y = picture.height; y-- > 0;) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = &picture.pixels[(size_t(y) * picture.width + x) * 3];
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
    // Grows the buffer by the padding alone, filled with zeros; a width whose row is already a
    // multiple of 4 adds nothing.
    out.resize(out.size() + (rowBytes - picture.width * 3), 0);
  }
  return out;
}

// Counts the document's announcements that it was saved.
class SavedWatch {
 public:
  // The hook is given the address of saved_, so a watch must stay where it was built. It counts
  // from here on, so changes made while the document was being opened are not included.
  explicit SavedWatch(ImageInstance* document)
      : record_(AddNotifyHook(ImageObject(document), Kt_ImageChanged, Kt_EveryTime, count, KtWord(&saved_))) {}
  // The hook has to go before its document does. Watches are locals of a test, so they are gone by
  // the time TearDown disposes of the documents.
  ~SavedWatch() { RemoveNotify(record_); }
  int saved() const { return saved_; }

 private:
  static void count(KtWord userData, KtObject*, uint32_t, const KtWord* value) {
    // The same attribute announces other kinds of change too; only the saved kind is counted.
    if (value[0] == ImageChangedSaved) ++*reinterpret_cast<int*>(userData);
  }
  // Declared before record_, and so set to 0 before the hook that writes to it is added.
  int saved_ = 0;
  NotifyRecord* record_;
};

// Answers the file requester in place of a person: what it was asked, and
// the drawer and file it gives back with Ok (answer 1) or nothing (0).
struct FileRequestStandIn {
  // The default of 0 acts as Cancel, so a test that does not expect a requester cannot have a file
  // chosen for it by accident.
  uint32_t answer = 0;
  std::string giveDrawer, giveFile;
  int calls = 0;
  std::string title, drawerIn, fileIn;
  bool hadCustomGadget = false;
};
FileRequestStandIn fileRequest;

// Takes the caller's starting drawer and name out of the two buffers before writing the answer
// into them, because the same buffers serve as input and output. With any answer but 1 they are
// left as they came.
uint32_t AnswerFileRequest(const char* title, char* drawer, char* file, const TagItem* tags) {
  ++fileRequest.calls;
  fileRequest.title = title ? title : "";
  fileRequest.drawerIn = drawer;
  fileRequest.fileIn = file;
  fileRequest.hadCustomGadget = GetTagData(RF_CustomGadget, 0, tags) != 0;
  if (fileRequest.answer == 1) {
    // Each buffer must have room for 256 bytes; a longer answer would be cut to 255 characters.
    std::snprintf(drawer, 256, "%s", fileRequest.giveDrawer.c_str());
    std::snprintf(file, 256, "%s", fileRequest.giveFile.c_str());
  }
  return fileRequest.answer;
}

class OpenSaveTest : public testing::Test {
 protected:
  // The application record opened as the program opens it, with this
  // layer's hooks: the format library, opening files and saving.
  void SetUp() override {
    // The hooks in force are read before the new ones replace them, so TearDown can put them back
    // for other tests in the same process.
    previousHooks = GetImageLibraryHooks();
    InstallImageFileHooks();
    base = OpenImageLibrary();
    // A failed assertion ends SetUp here, but TearDown still runs, which is why it checks base
    // before closing the library.
    ASSERT_NE(base, nullptr) << "the catalogue or the format list is missing";
    RegisterKTIOFormat(&probeFormat);
    // Backups start switched off, so a stray .bak file is an error unless the test turns them on.
    base->createBackups.store(0);
    probe = Probe{};
    fileRequest = FileRequestStandIn{};
    previousFileRequest = SetFileRequestFunction(AnswerFileRequest);
    progressOpened = progressUpdates = progressClosed = stopAtUpdate = 0;
  }
  void TearDown() override {
    // The progress hooks go first, so nothing done while documents are torn down can still count
    // in them.
    SetKTIOProgressHooks(nullptr);
    // Documents are disposed of while the library is still open; closing it comes afterwards.
    for (ImageInstance* document : documents) DisposeObject(ImageObject(document));
    documents.clear();
    if (base) CloseImageLibrary();
    SetImageLibraryHooks(previousHooks);
    SetFileRequestFunction(previousFileRequest);
  }
  FileRequestFunction previousFileRequest = nullptr;

  // What the user's "open" does: the hub opens the file into a listed,
  // active document.
  ImageInstance* openDocument(const std::string& path) {
    // The method's result is the document's address as an integer, or 0 when the open fails, which
    // keep passes on as null.
    return keep(reinterpret_cast<ImageInstance*>(DoMethod(base->globalImage, Kt_OpenImageFile, path.c_str())));
  }

  // The title expected on error messages. The built-in text stands in when the catalogue has no
  // entry or an empty one, so the tests do not depend on the catalogue's language.
  static std::string errorTitle() {
    const char* title = CatalogueString(37);
    return title && *title ? title : "Image File Error";
  }

  // Hands the document to TearDown for disposal. Each document may be given only once, or it would
  // be disposed of twice; a null from a failed open is not recorded.
  ImageInstance* keep(ImageInstance* document) {
    if (document) documents.push_back(document);
    return document;
  }

  int listedDocuments() {
    int count = 0;
    for (ImageInstance* document = GetFirstImage(base); document; document = GetNextImage(document)) ++count;
    return count;
  }

  std::string writePPM(const NetpbmPicture& picture, const std::string& name) {
    const std::string path = scratch.file(name);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(WriteNetpbm(path, picture));
    return path;
  }

  // A document without an image thread holding `picture`.
  ImageInstance* documentOf(const NetpbmPicture& picture) {
    // The file is called source.ppm each time. That is why it appears in the lists of expected
    // files, and why the document starts with that path and the PPM save format.
    return keep(OpenImage(writePPM(picture, "source.ppm").c_str(), nullptr, KTIO_CALLER_NO_THREAD));
  }

  // Decodes with the external djpeg, so the program's own reader and writer are not checked
  // against themselves. The .decoded.ppm file stays in the scratch directory and has to be named
  // in a later strayFiles call.
  NetpbmPicture decodeJPEG(const std::string& jpeg) {
    const std::string out = jpeg + ".decoded.ppm";
    EXPECT_EQ(RunCommand("djpeg -pnm -outfile '" + out + "' '" + jpeg + "'"), 0);
    NetpbmPicture picture;
    EXPECT_TRUE(ReadNetpbm(out, picture));
    return picture;
  }

  // Files of the scratch directory other than those named.
  std::vector<std::string> strayFiles(std::vector<std::string> expected) {
    // Looks one way only: an expected file that does not exist is not reported, so a test must
    // check the contents of such files separately.
    std::vector<std::string> entries = scratch.entries();
    std::vector<std::string> stray;
    for (const std::string& entry : entries)
      if (std::find(expected.begin(), expected.end(), entry) == expected.end()) stray.push_back(entry);
    return stray;
  }

  ImageLibraryHooks previousHooks{};
  ImageLibBase* base = nullptr;
  ScratchDirectory scratch;
  // Opened documents owned by the fixture, in the order they were opened, which is also the order
  // of their disposal.
  std::vector<ImageInstance*> documents;
};

TEST_F(OpenSaveTest, RegistersEveryListedFormat) {
  for (uint32_t i = 0; i < KTIOFormatCount(); ++i) {
    const KTIOFormat* format = FindKTIOFormat(KTIOFormatName(i));
    ASSERT_NE(format, nullptr) << KTIOFormatName(i);
    EXPECT_STREQ(format->name, KTIOFormatName(i));
  }
  // Compares addresses: the name must lead to the very format object linked into the program, not
  // merely to one with the same name.
  EXPECT_EQ(FindKTIOFormat("TARGA"), &TARGAKTIO);
}

TEST_F(OpenSaveTest, OpeningAFileMakesTheActiveListedDocument) {
  // The odd width makes the BMP rows need padding, and the unequal sides would expose swapped
  // dimensions.
  const NetpbmPicture picture = MakeTestPicture(37, 23, 3);
  const std::string ppm = writePPM(picture, "picture.ppm");
  const std::string jpeg = scratch.file("picture.jpg");
  ASSERT_EQ(RunCommand("cjpeg -quality 85 -outfile '" + jpeg + "' '" + ppm + "'"), 0);
  const std::string tga = scratch.file("picture.tga");
  const std::string bmp = scratch.file("picture.bmp");
  ASSERT_TRUE(WriteWholeFile(tga, encodeTGA(picture)));
  ASSERT_TRUE(WriteWholeFile(bmp, encodeBMP(picture)));

  struct Case {
    std::string path;
    const char* format;
    std::vector<uint8_t> pixels;
  };
  const Case cases[] = {
      {ppm, "PPM", picture.pixels},
      {tga, "TARGA", picture.pixels},
      {bmp, "BMP", picture.pixels},
      {jpeg, "JPEG", decodeJPEG(jpeg).pixels},
  };
  RequesterRecorder requesters;
  // Taken once and raised by each case, as the documents opened earlier in the loop stay listed
  // until TearDown.
  int listed = listedDocuments();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ImageInstance* document = openDocument(c.path);
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->width, 37);
    EXPECT_EQ(document->height, 23);
    EXPECT_EQ(document->depth, 24);
    EXPECT_EQ(committedPixels(document), c.pixels);
    // The working planes must match the committed ones straight after opening, before anything has
    // asked for a rendering.
    EXPECT_EQ(interleaved(document->workR, document->workG, document->workB, 37, 23), c.pixels);
    EXPECT_STREQ(document->path, c.path.c_str());
    EXPECT_STREQ(document->loadFormat, c.format);
    EXPECT_STREQ(document->saveFormat, c.format);
    // Opening through the hub passes no KTIO_CALLER_NO_THREAD, so the document has an image thread
    // of its own.
    EXPECT_NE(document->thread, nullptr);
    ImageInstance* layer = document->currentLayer;
    ASSERT_NE(layer, nullptr);
    // A flat picture still comes with one empty paint layer, which is both the first and the
    // current one.
    EXPECT_EQ(layer->kind, ImageKindPaintLayer);
    EXPECT_EQ(GetFirstLayer(document), layer);
    EXPECT_EQ(listedDocuments(), ++listed);
    EXPECT_EQ(base->activeImage, document);
  }
  EXPECT_EQ(requesters.count(), 0u);
}

TEST_F(OpenSaveTest, GreyPictureOpensWithThreeEqualPlanes) {
  const NetpbmPicture grey = MakeTestPicture(20, 12, 1);
  const std::string pgm = writePPM(grey, "grey.pgm");
  const std::string jpeg = scratch.file("grey.jpg");
  ASSERT_EQ(RunCommand("cjpeg -grayscale -outfile '" + jpeg + "' '" + pgm + "'"), 0);
  ImageInstance* document = keep(OpenImage(jpeg.c_str(), nullptr, KTIO_CALLER_NO_THREAD));
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->thread, nullptr);
  const NetpbmPicture decoded = decodeJPEG(jpeg);
  // The lookup below takes one byte per pixel, so a decoded file with three channels would make
  // its index wrong.
  ASSERT_EQ(decoded.channels, 1u);
  for (int32_t y = 0; y < document->height; ++y)
    for (int32_t x = 0; x < document->width; ++x) {
      const uint8_t expected = decoded.pixels[size_t(y) * 20 + x];
      ASSERT_EQ(document->committedR[y][x], expected);
      ASSERT_EQ(document->committedG[y][x], expected);
      ASSERT_EQ(document->committedB[y][x], expected);
    }
}

TEST_F(OpenSaveTest, FailedOpenLeavesNoDocumentAndShowsItsMessage) {
  const std::string unknown = scratch.file("noise.bin");
  ASSERT_TRUE(WriteWholeFile(unknown, std::vector<uint8_t>(600, 0x5a)));
  const std::string truncated = scratch.file("short.ppm");
  std::vector<uint8_t> bytes = {'P', '6', '\n', '8', ' ', '8', '\n', '2', '5', '5', '\n'};
  // An 8 x 8 picture needs 192 bytes after its header. With 50 the format is recognised, but the
  // rows run out, giving a read error and not an unknown format.
  bytes.resize(bytes.size() + 50, 7);
  ASSERT_TRUE(WriteWholeFile(truncated, bytes));
  const std::string longPath = "/" + std::string(300, 'a');
  // Bit-plane pictures the reader cannot show: hold-and-modify and
  // extra-half-brite modes, and 12 planes of direct colour.
  auto ilbm = [&](const char* name, unsigned planes, uint32_t camg) {
    std::vector<uint8_t> header, chunks;
    PutBig16(header, 16);
    PutBig16(header, 2);
    PutBig32(header, 0);
    header.insert(header.end(), {uint8_t(planes), 0, 0, 0, 0, 0, 10, 11});
    PutBig16(header, 16);
    PutBig16(header, 2);
    PutChunk(chunks, "BMHD", header);
    PutChunk(chunks, "CAMG", {uint8_t(camg >> 24), uint8_t(camg >> 16), uint8_t(camg >> 8), uint8_t(camg)});
    // Three bytes for each of 2^planes colours, 192 for 6 planes. The 12-plane picture carries no
    // colour map, since its bits are the colour.
    if (planes <= 8) PutChunk(chunks, "CMAP", std::vector<uint8_t>(3u << planes, 0x40));
    // A 16-pixel row takes 2 bytes per plane and there are 2 rows, so 6 planes need 24 bytes. The
    // body is complete, so the refusal comes from the mode and not from short data.
    PutChunk(chunks, "BODY", std::vector<uint8_t>(2 * planes * 2, 0x0F));
    const std::string path = scratch.file(name);
    EXPECT_TRUE(WriteWholeFile(path, MakeForm("ILBM", chunks)));
    return path;
  };

  struct Case {
    std::string path;
    KTIOStatus status;
  };
  const Case cases[] = {
      {ilbm("ham.iff", 6, 0x800), KTIO_UNSUPPORTED},
      {ilbm("ehb.iff", 6, 0x80), KTIO_UNSUPPORTED},
      {ilbm("twelve.iff", 12, 0), KTIO_UNSUPPORTED},
      {scratch.file("missing.jpg"), KTIO_CANNOT_OPEN},
      {unknown, KTIO_NOT_RECOGNISED},
      {truncated, KTIO_READ_ERROR},
      {longPath, KTIO_CANNOT_OPEN},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters so that the 301-character path does not fill the test output.
    SCOPED_TRACE(c.path.substr(0, 80));
    // A recorder for each case, so the count of 1 belongs to this file alone.
    RequesterRecorder requesters;
    const int listed = listedDocuments();
    EXPECT_EQ(openDocument(c.path), nullptr);
    EXPECT_EQ(listedDocuments(), listed);
    // This test never opens a document successfully, so there must be no active one at any point.
    EXPECT_EQ(base->activeImage, nullptr);
    ASSERT_EQ(requesters.count(), 1u);
    EXPECT_EQ(requesters.shown()[0].text, KTIOStatusText(c.status));
    EXPECT_EQ(requesters.shown()[0].title, errorTitle());

    requesters.clear();
    EXPECT_EQ(keep(OpenImage(c.path.c_str(), nullptr, KTIO_CALLER_SILENT)), nullptr);
    EXPECT_EQ(requesters.count(), 0u) << "a silent open shows nothing";
  }
}

TEST_F(OpenSaveTest, OpeningReportsProgressAndStopsWhenCancelled) {
  const std::string path = writePPM(MakeTestPicture(16, 200, 3), "tall.ppm");
  SetKTIOProgressHooks(&countingHooks);
  ImageInstance* document = openDocument(path);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(progressOpened, 1);
  EXPECT_GT(progressUpdates, 1);
  EXPECT_EQ(progressClosed, 1);

  RequesterRecorder requesters;
  // Has to be 0 again for the second open: with stopAtUpdate at 1, the cancel comes only if the
  // next update is the first one counted.
  progressUpdates = 0;
  stopAtUpdate = 1;
  const int listed = listedDocuments();
  ImageInstance* active = base->activeImage;
  EXPECT_EQ(openDocument(path), nullptr);
  EXPECT_EQ(listedDocuments(), listed);
  // The document opened first stays active; the cancelled one must not take its place even for a
  // moment that lasts beyond the call.
  EXPECT_EQ(base->activeImage, active);
  EXPECT_EQ(requesters.count(), 0u) << "a cancel is no failure to report";
}

TEST_F(OpenSaveTest, WithoutAScreenTheProgressRequesterStaysAwayAndOpeningGoesOn) {
  InstallProgressRequesterHooks();
  EXPECT_NE(CurrentKTIOProgressHooks(), nullptr);
  // A progress display that cannot be shown must not be taken for a cancel, so the picture still
  // opens.
  ImageInstance* document = openDocument(writePPM(MakeTestPicture(16, 100, 3), "plain.ppm"));
  EXPECT_NE(document, nullptr);
}

TEST_F(OpenSaveTest, SavedJPEGDecodesCloseToTheDocument) {
  ImageInstance* document = documentOf(MakeSmoothPicture(96, 64));
  ASSERT_NE(document, nullptr);
  const std::string target = scratch.file("saved.jpg");
  RequesterRecorder requesters;
  SavedWatch watch(document);
  // With flags 0 this is an ordinary save: the document takes over the new path and format and
  // announces once that it was saved.
  ASSERT_EQ(SaveImageStatus(document, target.c_str(), "JPEG", nullptr, 0), KTIO_OK);
  EXPECT_EQ(watch.saved(), 1);
  const NetpbmPicture decoded = decodeJPEG(target);
  EXPECT_EQ(decoded.width, 96u);
  EXPECT_EQ(decoded.height, 64u);
  // JPEG loses detail, so the result is held to a likeness limit and not to equality.
  EXPECT_GE(psnr(decoded.pixels, committedPixels(document)), 35.0);
  EXPECT_STREQ(document->path, target.c_str());
  EXPECT_STREQ(document->saveFormat, "JPEG");
  EXPECT_EQ(requesters.count(), 0u);

  // Opened again, it is the same picture.
  ImageInstance* reopened = keep(OpenImage(target.c_str(), nullptr, KTIO_CALLER_NO_THREAD));
  ASSERT_NE(reopened, nullptr);
  // Exact equality here, because both sides decode the same file: the program's reader must give
  // the same bytes as djpeg.
  EXPECT_EQ(committedPixels(reopened), decoded.pixels);
}

TEST_F(OpenSaveTest, CopySaveLeavesTheDocumentAsItWas) {
  ImageInstance* document = documentOf(MakeSmoothPicture(24, 16));
  ASSERT_NE(document, nullptr);
  // A copy of the text, since document->path is a buffer that a save can overwrite; a pointer
  // would compare the field with itself.
  const std::string original = document->path;
  const std::string target = scratch.file("copy.jpg");
  SavedWatch watch(document);
  // The copy flag writes the file but leaves path, save format and saved state alone, the opposite
  // of the ordinary save above.
  ASSERT_EQ(SaveImageStatus(document, target.c_str(), "JPEG", nullptr, KTIO_CALLER_COPY), KTIO_OK);
  EXPECT_EQ(watch.saved(), 0);
  EXPECT_EQ(decodeJPEG(target).width, 24u);
  EXPECT_EQ(document->path, original);
  EXPECT_STREQ(document->saveFormat, "PPM");
}

TEST_F(OpenSaveTest, NameOutsideTheSaveListOrNoPathSavesNothing) {
  ImageInstance* document = documentOf(MakeSmoothPicture(8, 8));
  ASSERT_NE(document, nullptr);
  RequesterRecorder requesters;
  const std::string target = scratch.file("picture.tga");
  EXPECT_EQ(SaveImageStatus(document, target.c_str(), "TARGA", nullptr, 0), KTIO_ABORTED);
  EXPECT_EQ(SaveImageStatus(document, nullptr, "JPEG", nullptr, 0), KTIO_ABORTED);
  EXPECT_EQ(SaveImageStatus(document, target.c_str(), nullptr, nullptr, 0), KTIO_ABORTED);
  // A format object does not override a name the save list lacks. Elsewhere the same kind of
  // object saves directly because the name passed with it is null.
  KtObject* format = NewObject("PROBEKTIO", TAG_DONE);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(SaveImageStatus(document, target.c_str(), "TARGA", format, 0), KTIO_ABORTED);
  // The format object stays with the caller, who disposes of it once the save has returned.
  DisposeObject(format);
  EXPECT_EQ(SaveImage(document, target.c_str(), "TARGA", nullptr, 0), 0u);
  EXPECT_EQ(strayFiles({"source.ppm"}), std::vector<std::string>{});
  EXPECT_EQ(requesters.count(), 0u);
  EXPECT_EQ(fileRequest.calls, 5) << "each of them asks for the file, and Cancel saves nothing";
}

TEST_F(OpenSaveTest, SaveRequesterOkSavesTheChosenFileAsJPEG) {
  ImageInstance* document = documentOf(MakeSmoothPicture(20, 10));
  ASSERT_NE(document, nullptr);
  // A drawer unlike the document's own, so the check on drawerIn can tell which of the two was
  // offered.
  std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "/start/here");
  fileRequest.answer = 1;
  fileRequest.giveDrawer = scratch.path();
  fileRequest.giveFile = "chosen.jpg";
  RequesterRecorder requesters;
  EXPECT_EQ(SaveImageStatus(document, nullptr, "TARGA", nullptr, 0), KTIO_OK);
  EXPECT_EQ(fileRequest.title, CatalogueString(25));
  // A document from a file is offered its own drawer and its name as a JPEG.
  EXPECT_EQ(fileRequest.drawerIn, scratch.path() + "/");
  EXPECT_EQ(fileRequest.fileIn, "source.jpg") << "the file field starts with the document's name as a JPEG";
  EXPECT_TRUE(fileRequest.hadCustomGadget) << "the format chooser";
  EXPECT_EQ(requesters.count(), 0u);
  const std::string saved = scratch.path() + "/chosen.jpg";
  EXPECT_EQ(decodeJPEG(saved).width, 20u);
  EXPECT_EQ(std::string(document->path), saved);
  EXPECT_STREQ(document->saveFormat, "JPEG");
  // The accepted choice is remembered in the library record for the next request.
  EXPECT_STREQ(base->saveFile, "chosen.jpg");
  EXPECT_EQ(std::string(base->saveDrawer), scratch.path());

  // One without a file starts where the last save went, with no name.
  document->path[0] = '\0';
  // The first save replaced this drawer with the scratch directory, so it is set again to tell a
  // remembered drawer from the document's own.
  std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "/start/here");
  fileRequest.giveFile = "again.jpg";
  EXPECT_EQ(SaveImageStatus(document, nullptr, nullptr, nullptr, 0), KTIO_OK);
  EXPECT_EQ(fileRequest.drawerIn, "/start/here");
  EXPECT_EQ(fileRequest.fileIn, "");
  EXPECT_EQ(std::string(document->path), scratch.path() + "/again.jpg");
}

TEST_F(OpenSaveTest, ADirectSaveKeepsThePathAndFormatItWasGiven) {
  ImageInstance* document = documentOf(MakeSmoothPicture(12, 8));
  ASSERT_NE(document, nullptr);
  const std::string target = scratch.file("kept.jpg");
  std::snprintf(document->path, sizeof document->path, "%s", target.c_str());
  std::snprintf(document->saveFormat, sizeof document->saveFormat, "JPEG");
  RequesterRecorder requesters;
  // The document's own fields passed back in, as the hub's Save does.
  for (int round = 0; round < 2; round++) {
    // The arguments point into the very fields a finished save updates, so the save must not clear
    // or overwrite them before it has used them. The second round repeats this with the values the
    // first one left behind.
    EXPECT_EQ(SaveImageStatus(document, document->path, document->saveFormat, nullptr, 0), KTIO_OK);
    EXPECT_EQ(std::string(document->path), target);
    EXPECT_STREQ(document->saveFormat, "JPEG");
  }
  EXPECT_EQ(fileRequest.calls, 0) << "a document with a path and a save format is not asked about";
  EXPECT_EQ(decodeJPEG(target).width, 12u);
  EXPECT_EQ(requesters.count(), 0u);
}

TEST_F(OpenSaveTest, SaveRequesterWithoutANameOrRefusedOverwriteSavesNothing) {
  ImageInstance* document = documentOf(MakeSmoothPicture(8, 8));
  ASSERT_NE(document, nullptr);
  const std::string existing = scratch.file("there.jpg");
  ASSERT_TRUE(WriteWholeFile(existing, oldBytes));
  fileRequest.answer = 1;
  fileRequest.giveDrawer = scratch.path();
  {
    // The recorder's argument is the answer it gives to each message: 1 agrees, and 0 in the next
    // block refuses.
    RequesterRecorder requesters(1);
    fileRequest.giveFile = "";
    EXPECT_EQ(SaveImageStatus(document, nullptr, nullptr, nullptr, 0), KTIO_ABORTED);
    ASSERT_EQ(requesters.count(), 1u);
    EXPECT_EQ(requesters.shown()[0].title, "Lumivar");
    EXPECT_EQ(requesters.shown()[0].text, CatalogueString(336));
  }
  {
    RequesterRecorder refuse(0);
    fileRequest.giveFile = "there.jpg";
    EXPECT_EQ(SaveImageStatus(document, nullptr, nullptr, nullptr, 0), KTIO_ABORTED);
    ASSERT_EQ(refuse.count(), 1u);
    EXPECT_EQ(refuse.shown()[0].text, CatalogueString(329));
    // Refusing the overwrite must leave the existing file byte for byte as it was.
    EXPECT_EQ(ReadWholeFile(existing), oldBytes);
  }
  {
    RequesterRecorder agree(1);
    // giveFile is still there.jpg from the block above, so the same question comes again and this
    // time gets a yes.
    EXPECT_EQ(SaveImageStatus(document, nullptr, nullptr, nullptr, 0), KTIO_OK);
    EXPECT_EQ(agree.count(), 1u);
    EXPECT_EQ(decodeJPEG(existing).width, 8u);
  }
  // A drawer and name that do not fit together are refused, not cut.
  RequesterRecorder errors(1);
  // Each part fits its 256-byte buffer uncut, but together they make 201 + 1 + 60 = 262
  // characters. Cutting the path would write to a file nobody chose.
  fileRequest.giveDrawer = "/" + std::string(200, 'd');
  fileRequest.giveFile = std::string(60, 'f');
  EXPECT_EQ(SaveImageStatus(document, nullptr, nullptr, nullptr, 0), KTIO_ABORTED);
  EXPECT_EQ(errors.count(), 1u);
}

TEST_F(OpenSaveTest, OpenWithoutAPathAsksAndOpensTheJoinedPath) {
  writePPM(MakeSmoothPicture(6, 4), "asked.ppm");
  fileRequest.answer = 1;
  fileRequest.giveDrawer = scratch.path();
  fileRequest.giveFile = "asked.ppm";
  ImageInstance* document = keep(OpenImage(nullptr, nullptr, KTIO_CALLER_NO_THREAD));
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(fileRequest.title, CatalogueString(24));
  EXPECT_EQ(document->width, 6);
  // scratch.path() has no closing slash, so the join has to add one between drawer and name.
  EXPECT_EQ(std::string(document->path), scratch.path() + "/asked.ppm");
  EXPECT_STREQ(base->loadFile, "asked.ppm");
  fileRequest.answer = 0;
  EXPECT_EQ(OpenImage(nullptr, nullptr, KTIO_CALLER_NO_THREAD), nullptr) << "Cancel opens nothing";
}

TEST_F(OpenSaveTest, BackupIsMadeOnlyOnceTheNewFileIsComplete) {
  ImageInstance* document = documentOf(MakeTestPicture(12, 9, 3));
  ASSERT_NE(document, nullptr);
  const std::string target = scratch.file("x.prb");
  ASSERT_TRUE(WriteWholeFile(target, oldBytes));
  // Must be set before the save, or the probe would look at the wrong file for the old bytes.
  probe.target = target;
  base->createBackups.store(1);
  KtObject* format = NewObject("PROBEKTIO", TAG_DONE);
  ASSERT_NE(format, nullptr);
  // With a null name the format object decides how to save, and no requester is needed.
  EXPECT_EQ(SaveImageStatus(document, target.c_str(), nullptr, format, 0), KTIO_OK);
  DisposeObject(format);
  EXPECT_TRUE(probe.targetHeldOldFile) << "the old file was moved before the new one was written";
  // The backup may appear only after the probe has written its last row; until then a failure can
  // still leave everything as it was.
  EXPECT_FALSE(probe.backupExisted);
  EXPECT_EQ(ReadWholeFile(target + ".bak"), oldBytes);
  // The probe writes bare pixels, so the file itself must equal the committed planes.
  EXPECT_EQ(ReadWholeFile(target), committedPixels(document));
  EXPECT_EQ(strayFiles({"source.ppm", "x.prb", "x.prb.bak"}), std::vector<std::string>{});

  // The JPEG save path keeps its backup the same way.
  const std::string jpeg = scratch.file("x.jpg");
  ASSERT_TRUE(WriteWholeFile(jpeg, oldBytes));
  EXPECT_EQ(SaveImageStatus(document, jpeg.c_str(), "JPEG", nullptr, 0), KTIO_OK);
  EXPECT_EQ(ReadWholeFile(jpeg + ".bak"), oldBytes);
  EXPECT_EQ(decodeJPEG(jpeg).width, 12u);
}

TEST_F(OpenSaveTest, SaveCommandWritesTheDocumentBackToItsFile) {
  const std::string ppm = writePPM(MakeSmoothPicture(32, 20), "x.ppm");
  const std::string jpeg = scratch.file("x.jpg");
  ASSERT_EQ(RunCommand("cjpeg -quality 95 -outfile '" + jpeg + "' '" + ppm + "'"), 0);
  // Read before the save, as this is what the backup must hold afterwards.
  const std::vector<uint8_t> before = ReadWholeFile(jpeg);
  ImageInstance* document = openDocument(jpeg);
  ASSERT_NE(document, nullptr);
  base->createBackups.store(1);
  SavedWatch watch(document);
  // The command carries no path or format; the document's own, set when the JPEG was opened, are
  // used.
  DoMethod(ImageObject(document), Kt_SaveImage);
  EXPECT_EQ(watch.saved(), 1);
  EXPECT_EQ(ReadWholeFile(jpeg + ".bak"), before);
  EXPECT_GE(psnr(decodeJPEG(jpeg).pixels, committedPixels(document)), 35.0);

  // A document read as PPM is saved as PPM, which is no save format: the
  // requester would have to ask, so nothing is written.
  ImageInstance* fromPPM = openDocument(ppm);
  ASSERT_NE(fromPPM, nullptr);
  const std::vector<uint8_t> ppmBytes = ReadWholeFile(ppm);
  DoMethod(ImageObject(fromPPM), Kt_SaveImage);
  EXPECT_EQ(ReadWholeFile(ppm), ppmBytes);
  // Backups are on, yet there is no x.ppm.bak: a save that does not go ahead makes no backup
  // either.
  EXPECT_EQ(strayFiles({"x.ppm", "x.jpg", "x.jpg.bak", "x.jpg.decoded.ppm"}), std::vector<std::string>{});
}

TEST_F(OpenSaveTest, FailedSaveLeavesTheOldFileAndNoTemporary) {
  ImageInstance* document = documentOf(MakeTestPicture(10, 40, 3));
  ASSERT_NE(document, nullptr);
  // None of the failures may change the document's path, so it is kept for comparison after each
  // case.
  const std::string original = document->path;
  const std::string target = scratch.file("old.prb");
  struct Case {
    const char* name;
    std::string path;
    uint32_t failAtRow;
    int stopAt;
    KTIOStatus status;
  };
  const Case cases[] = {
      {"write fails midway", target, 20, 0, KTIO_WRITE_ERROR},
      {"missing directory", scratch.file("nowhere/old.prb"), 0, 0, KTIO_CANNOT_OPEN},
      {"path too long to keep", scratch.file(std::string(300, 'p')), 0, 0, KTIO_CANNOT_OPEN},
      {"cancelled", target, 0, 1, KTIO_ABORTED},
  };
  SetKTIOProgressHooks(&countingHooks);
  // Runs the four cases twice, as the steps around a backup must not leave the old file moved away
  // when the save fails.
  for (bool backups : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (backups ? " with backups" : ""));
      // Written afresh for each case, so damage done by one failure cannot spread to the next
      // check.
      ASSERT_TRUE(WriteWholeFile(target, oldBytes));
      base->createBackups.store(backups ? 1 : 0);
      probe = Probe{};
      probe.target = target;
      // Row 20 of 40 means 600 bytes of 10-pixel rows have already been handed over, so there is
      // partial output to be cleared away.
      probe.failAtRow = c.failAtRow;
      progressUpdates = 0;
      stopAtUpdate = c.stopAt;
      RequesterRecorder requesters;
      SavedWatch watch(document);
      KtObject* format = NewObject("PROBEKTIO", TAG_DONE);
      ASSERT_NE(format, nullptr);
      EXPECT_EQ(SaveImageStatus(document, c.path.c_str(), nullptr, format, 0), c.status);
      DisposeObject(format);
      EXPECT_EQ(watch.saved(), 0);
      EXPECT_EQ(ReadWholeFile(target), oldBytes);
      // Neither a half-written file nor a .bak may remain, with backups on or off.
      EXPECT_EQ(strayFiles({"source.ppm", "old.prb"}), std::vector<std::string>{});
      EXPECT_EQ(document->path, original);
      // A cancel is the user's own choice and shows nothing; every other failure shows exactly one
      // message.
      if (c.status == KTIO_ABORTED) {
        EXPECT_EQ(requesters.count(), 0u);
      } else {
        ASSERT_EQ(requesters.count(), 1u);
        EXPECT_EQ(requesters.shown()[0].text, KTIOStatusText(c.status));
      }
    }
  }
}

TEST_F(OpenSaveTest, SavedPictureHoldsThePaintedLayer) {
  NetpbmPicture white;
  white.width = 16;
  white.height = 8;
  white.channels = 3;
  white.pixels.assign(16 * 8 * 3, 255);
  ImageInstance* document = documentOf(white);
  ASSERT_NE(document, nullptr);
  auto* layer = reinterpret_cast<ImageInstance*>(
      DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, 16, 8, 8));
  ASSERT_NE(layer, nullptr);
  // The colour goes into the pending settings and takes effect only through CommitLayerSettings,
  // so the order of these lines matters.
  layer->pendingColour[0] = 255;
  layer->pendingColour[1] = 0;
  layer->pendingColour[2] = 0;
  CommitLayerSettings(layer);
  // A stroke over columns 4..9 of rows 2..5, not yet rendered into the
  // working planes.
  for (int32_t y = 2; y <= 5; ++y) std::memset(layer->workGrey[y] + 4, 255, 6);
  // The corners are inclusive and match the stroke: 6 bytes from column 4 reach column 9. Coverage
  // written by hand is noted here so that rendering knows which columns of each row to look at.
  ExtendRowExtents(layer, 4, 2, 9, 5);
  // Column 5 of row 3 lies inside the stroke and its green is still white, so the layer is not
  // rendered yet. The red in the saved file can only come from the save bringing the planes up to
  // date.
  ASSERT_EQ(document->workG[3][5], 255);

  const std::string target = scratch.file("painted.prb");
  probe.target = target;
  KtObject* format = NewObject("PROBEKTIO", TAG_DONE);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(SaveImageStatus(document, target.c_str(), nullptr, format, 0), KTIO_OK);
  DisposeObject(format);
  // Fatal, because the loop below indexes the picture by its full size.
  ASSERT_EQ(probe.picture.size(), 16u * 8 * 3);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const bool painted = x >= 4 && x <= 9 && y >= 2 && y <= 5;
      const uint8_t* p = &probe.picture[(size_t(y) * 16 + x) * 3];
      ASSERT_EQ(p[0], 255) << x << "," << y;
      // Full red over white leaves the red byte at 255 everywhere, so only green and blue show the
      // stroke.
      ASSERT_EQ(p[1], painted ? 0 : 255) << x << "," << y;
      ASSERT_EQ(p[2], painted ? 0 : 255) << x << "," << y;
    }
  EXPECT_EQ(ReadWholeFile(target), probe.picture);
}

TEST_F(OpenSaveTest, SaveReportsProgress) {
  ImageInstance* document = documentOf(MakeSmoothPicture(16, 300));
  ASSERT_NE(document, nullptr);
  SetKTIOProgressHooks(&countingHooks);
  EXPECT_EQ(SaveImageStatus(document, scratch.file("tall.jpg").c_str(), "JPEG", nullptr, 0), KTIO_OK);
  EXPECT_EQ(progressOpened, 1);
  EXPECT_GT(progressUpdates, 1);
  EXPECT_EQ(progressClosed, 1);
  EXPECT_NE(labelAtOpen, "");
  // The label must keep the same text from opening to closing, as the hooks read it through the
  // pointer they were first given.
  EXPECT_EQ(labelAtClose, labelAtOpen);
}

// A source without a file whose picture (8 x 6, blue) carries two layer
// records: a 4 x 3 red picture at (2, 1) whose left half is covered, and a
// full-size grey coverage.
KTIOStatus layeredRecognise(FormatRequest* request) {
  // Sets size and depth without reading anything; the load callback then fills a record of this
  // size.
  ImageRecord* record = request->requestRecord;
  record->recordWidth = 8;
  record->recordHeight = 6;
  record->recordDepth = 24;
  // Takes the pixel layout the caller asked for, so the load can hand over R,G,B rows and leave
  // the conversion to PutRows.
  record->recordPixelType = request->requestRGBType;
  return KTIO_OK;
}

KTIOStatus layeredLoad(FormatRequest* request) {
  ImageRecord* record = request->requestRecord;
  std::vector<uint8_t> blue;
  for (int i = 0; i < 8 * 6; ++i) blue.insert(blue.end(), {0, 0, 200});
  // 8 * 3 is the distance in bytes between rows of the packed source.
  if (!PutRows(record, 0, 0, 8, 6, 8 * 3, KTIO_PIXEL_RGB, blue.data())) return KTIO_FAILED;
  ImageRecord* picture = AddLayerRecord(record, 4, 3, 24, KTIO_PIXEL_PLANAR_RGB);
  ImageRecord* grey = AddLayerRecord(record, 8, 6, 8, KTIO_PIXEL_GREY);
  if (!picture || !grey) return KTIO_NO_MEMORY;
  std::vector<uint8_t> red;
  for (int i = 0; i < 4 * 3; ++i) red.insert(red.end(), {200, 0, 0});
  if (!PutRows(picture, 0, 0, 4, 3, 4 * 3, KTIO_PIXEL_RGB, red.data())) return KTIO_FAILED;
  for (uint32_t y = 0; y < 3; ++y) {
    uint8_t* alpha = picture->recordAlpha->recordGrey + size_t(y) * picture->recordAlpha->recordBytesPerRow;
    // Only columns 0 and 1 of the four are covered. Columns 2 and 3 are left at their initial
    // coverage, which the test expects to be 0.
    alpha[0] = alpha[1] = 255;
  }
  picture->recordLayerX = 2;
  picture->recordLayerY = 1;
  // Puts 10 + y at column y of row y, a diagonal from 10 to 15. Different values on each row would
  // show up swapped or shifted rows, and columns 6 and 7 stay empty.
  for (uint32_t y = 0; y < 6; ++y) grey->recordGrey[size_t(y) * grey->recordBytesPerRow + y] = uint8_t(10 + y);
  return KTIO_OK;
}

const KTIOFormat layeredFormat = {"LAYERED", 1, KTIO_FORMAT_FLAG_ANY, "", layeredRecognise, layeredLoad, nullptr};

TEST_F(OpenSaveTest, LayerRecordsBecomeLayersOfTheDocument) {
  RegisterKTIOFormat(&layeredFormat);
  std::memset(base->globalColour, 0, 3);  // new layers paint black
  KtObject* format = NewObject("LAYEREDKTIO", TAG_DONE);
  ASSERT_NE(format, nullptr);
  // A null path together with a format object loads straight from the format. Had the file
  // requester been asked, its answer of 0 would have given no document.
  ImageInstance* document = keep(OpenImage(nullptr, format, KTIO_CALLER_NO_THREAD));
  DisposeObject(format);
  ASSERT_NE(document, nullptr);
  EXPECT_STREQ(document->path, "");

  ImageInstance* picture = GetFirstLayer(document);
  ASSERT_NE(picture, nullptr);
  // The 24-bit record becomes a layer with colours of its own, while the 8-bit one below becomes a
  // paint layer whose coverage is filled with the layer colour.
  EXPECT_EQ(picture->kind, ImageKindAlphaLayer);
  EXPECT_EQ(picture->layerRect.x, 2);
  EXPECT_EQ(picture->layerRect.y, 1);
  EXPECT_EQ(picture->layerRect.width, 4);
  EXPECT_EQ(picture->layerRect.height, 3);
  EXPECT_EQ(picture->opacity, 256);
  // The picture is multiplied by its coverage and committed.
  EXPECT_EQ(picture->committedR[1][0], 200);
  // Column 3 has no coverage, so multiplying takes its 200 down to 0; column 0 is fully covered
  // and keeps it.
  EXPECT_EQ(picture->committedR[1][3], 0);
  // The layers follow each other in the order their records were added.
  ImageInstance* grey = GetNextObject(picture);
  ASSERT_NE(grey, nullptr);
  EXPECT_EQ(grey->kind, ImageKindPaintLayer);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(grey->workGrey[y][x], x == y ? 10 + y : 0) << x << "," << y;

  // Rendered: the covered half of the picture over the blue background,
  // then the grey coverage paints the layer colour (black) on the diagonal.
  const auto darkened = [](int value, int x, int y) {
    // Mixes towards black by the coverage in 16-bit fixed point, rounding down. For 200 at row 0:
    // -200 * 10 * 257 + 257 = -513743, shifted right by 16 gives -8, so 192. A value of 0 stays 0.
    return x == y ? value + (((0 - value) * (10 + y) * 257 + 257) >> 16) : value;
  };
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      // The picture sits at (2, 1) and has 3 rows, hence rows 1 to 3; its two covered columns land
      // on 2 and 3.
      const bool red = y >= 1 && y <= 3 && (x == 2 || x == 3);
      ASSERT_EQ(document->workR[y][x], darkened(red ? 200 : 0, x, y)) << x << "," << y;
      ASSERT_EQ(document->workB[y][x], darkened(red ? 0 : 200, x, y)) << x << "," << y;
    }
  // The committed plane keeps the picture as it was loaded, 200, although the rendered value at
  // this pixel is 192.
  EXPECT_EQ(document->committedB[0][0], 200);
}

// Pictures whose planes run past 4 MB: their blocks are mapped on their own,
// the record's planes become the document's committed ones, and the
// working planes are filled beside the decoder.
TEST_F(OpenSaveTest, LargeJPEGOpensWithBothPlaneSetsAsTheDecoderGivesThem) {
  struct Case {
    uint32_t width;
    uint32_t flags;
  };
  // 2101 leaves padding at each row's end; 2048 has none.
  const Case cases[] = {{2101, 0}, {2048, KTIO_CALLER_NO_THREAD}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string ppm = writePPM(MakeTestPicture(c.width, 2000, 3), "large.ppm");
    const std::string jpeg = scratch.file("large.jpg");
    ASSERT_EQ(RunCommand("cjpeg -quality 90 -outfile '" + jpeg + "' '" + ppm + "'"), 0);
    // The lossy file is judged by djpeg's reading of it, not by the picture it was made from.
    const std::vector<uint8_t> expected = decodeJPEG(jpeg).pixels;
    RequesterRecorder requesters;
    // Flags of 0 take the route through the hub, with an image thread; the other case calls
    // OpenImage directly without one.
    ImageInstance* document = c.flags ? keep(OpenImage(jpeg.c_str(), nullptr, c.flags)) : openDocument(jpeg);
    ASSERT_NE(document, nullptr);
    // The buffers must be complete on return, since the checks below read both plane sets at once.
    EXPECT_EQ(document->bufferState.load(), ImageBuffersBuilt);
    EXPECT_EQ(document->thread != nullptr, c.flags == 0);
    const int32_t width = int32_t(c.width), height = 2000;
    EXPECT_EQ(committedPixels(document), expected);
    EXPECT_EQ(interleaved(document->workR, document->workG, document->workB, width, height), expected);
    // The two sets are planes of their own: painting the working planes
    // leaves the committed ones, and restoring brings the picture back.
    for (PlaneRows plane : {document->workR, document->workG, document->workB})
      for (int32_t y = 0; y < height; y += 97) std::memset(plane[y], 0x5A, size_t(width));
    EXPECT_EQ(committedPixels(document), expected);
    // The corners are inclusive, so width - 1 and height - 1 cover the whole picture, including
    // the rows just painted.
    RestoreFromCommitted(document, 0, 0, width - 1, height - 1, 0, 0);
    EXPECT_EQ(interleaved(document->workR, document->workG, document->workB, width, height), expected);
    EXPECT_EQ(requesters.count(), 0u);
  }
}

TEST_F(OpenSaveTest, LargeJPEGStoppedOrCutShortLeavesNoDocument) {
  const std::string ppm = writePPM(MakeTestPicture(2101, 2000, 3), "large.ppm");
  const std::string jpeg = scratch.file("large.jpg");
  ASSERT_EQ(RunCommand("cjpeg -quality 90 -outfile '" + jpeg + "' '" + ppm + "'"), 0);
  std::vector<uint8_t> bytes = ReadWholeFile(jpeg);
  // Half the file still has its headers, so loading starts, fills part of the large planes and
  // then fails.
  bytes.resize(bytes.size() / 2);
  const std::string cut = scratch.file("cut.jpg");
  ASSERT_TRUE(WriteWholeFile(cut, bytes));

  SetKTIOProgressHooks(&countingHooks);
  struct Case {
    std::string path;
    int stopAt;
    size_t requestersShown;
  };
  // Stopping at the third update happens after some progress was made and shows no message; the
  // shortened file shows one.
  const Case cases[] = {{jpeg, 3, 0}, {cut, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    progressUpdates = 0;
    stopAtUpdate = c.stopAt;
    RequesterRecorder requesters;
    const int listed = listedDocuments();
    EXPECT_EQ(openDocument(c.path), nullptr);
    EXPECT_EQ(listedDocuments(), listed);
    EXPECT_EQ(requesters.count(), c.requestersShown);
  }
  // A failed load leaves the image without buffers, so the same image
  // opens whole afterwards.
  stopAtUpdate = 0;
  ImageInstance* image = keep(NewImage(ImageKindDocument));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(LoadImageFile(image, cut.c_str(), nullptr, KTIO_CALLER_SILENT | KTIO_CALLER_NO_THREAD), 0);
  // With no buffers and no working planes left over, the next load of the same image can build
  // them afresh instead of meeting half-filled ones.
  EXPECT_EQ(image->bufferState.load(), ImageBuffersNone);
  EXPECT_EQ(image->workR, nullptr);
  // LoadImageFile returns 1 for success and 0 for failure, without disposing of the image in
  // either case.
  EXPECT_EQ(LoadImageFile(image, jpeg.c_str(), nullptr, KTIO_CALLER_SILENT | KTIO_CALLER_NO_THREAD), 1);
  EXPECT_EQ(committedPixels(image), decodeJPEG(jpeg).pixels);
}

// A load's watch hears of the record before it is filled, of its finished
// top rows from a format that reads from the top, and of the outcome.
TEST_F(OpenSaveTest, RowWatchFollowsTheLoad) {
  struct Heard {
    int begun = 0, ended = 0;
    KTIOStatus status = KTIO_OK;
    uint32_t height = 0, lastRows = 0;
    // rowsGrew starts true and can only be cleared, so one report out of order is remembered to
    // the end.
    bool rowsGrew = true, filledBeforeBegin = false;
  };
  const KTIORowWatch watchOf = {
      nullptr,
      [](void* data, ImageRecord* record) {
        auto* heard = static_cast<Heard*>(data);
        ++heard->begun;
        heard->height = record->recordHeight;
        // A sample of the first red byte only, taken if the record has a red plane at this point.
        if (record->recordRed && record->recordRed[0] != 0) heard->filledBeforeBegin = true;
      },
      [](void* data, uint32_t rows) {
        auto* heard = static_cast<Heard*>(data);
        // lastRows starts at 0, so the first report must name at least one row, and a repeated
        // count is an error as well as a smaller one.
        if (rows <= heard->lastRows) heard->rowsGrew = false;
        heard->lastRows = rows;
      },
      [](void* data, KTIOStatus status) {
        auto* heard = static_cast<Heard*>(data);
        ++heard->ended;
        heard->status = status;
      },
  };
  const NetpbmPicture picture = MakeTestPicture(200, 150, 3);
  const std::string ppm = writePPM(picture, "watched.ppm");
  const std::string jpeg = scratch.file("watched.jpg");
  ASSERT_EQ(RunCommand("cjpeg -outfile '" + jpeg + "' '" + ppm + "'"), 0);
  std::vector<uint8_t> bytes = ReadWholeFile(jpeg);
  bytes.resize(bytes.size() * 3 / 4);  // inside the coded data
  const std::string cut = scratch.file("cut.jpg");
  ASSERT_TRUE(WriteWholeFile(cut, bytes));

  struct Case {
    std::string path;
    bool loads;
    uint32_t lastRows;  // 0: the format does not say
  };
  const Case cases[] = {{jpeg, true, 150}, {ppm, true, 0}, {cut, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Heard heard;
    // The callbacks are shared and cannot capture anything, so each case gets its own copy
    // pointing at its own Heard.
    KTIORowWatch watch = watchOf;
    watch.data = &heard;
    const uint32_t flags = KTIO_CALLER_SILENT;
    ImageRecord* record = LoadImageRecord(c.path.c_str(), &flags, &watch);
    EXPECT_EQ(record != nullptr, c.loads);
    EXPECT_EQ(heard.begun, 1);
    // The end is heard once for a failed load too, with a status other than KTIO_OK.
    EXPECT_EQ(heard.ended, 1);
    EXPECT_EQ(heard.height, 150u);
    EXPECT_FALSE(heard.filledBeforeBegin);
    EXPECT_EQ(heard.status == KTIO_OK, c.loads);
    EXPECT_TRUE(heard.rowsGrew);
    // Skipped for the PPM, whose format reports no rows, and for the cut file, where the row
    // reached is not fixed.
    if (c.lastRows) {
      EXPECT_EQ(heard.lastRows, c.lastRows);
    }
    if (record) {
      // watch and heard end with this turn of the loop, so a pointer left in the record would
      // dangle.
      EXPECT_EQ(record->recordRequest->requestRowWatch, nullptr) << "the record outlives the watch";
    }
    FreeImageRecord(record);
  }
}

// Needs no fixture, as the function works on a plain buffer without the library being open.
TEST(FileExtensionTest, ChosenFormatRewritesTheTypedName) {
  struct Case {
    const char* name;
    const char* extension;
    size_t size;
    const char* expected;
    bool fits;
  };
  // The name is cut at its first dot, so photo.old.tga loses both endings and .hidden loses
  // everything. The last two cases stand on either side of the limit: abcdef.jpg needs 11 bytes
  // with its terminating zero and is refused, abcde.jpg needs exactly 10.
  const Case cases[] = {
      {"photo.old.tga", "jpg", 64, "photo.jpg", true},
      {"photo", "jpg", 64, "photo.jpg", true},
      {"picture.", "jpg", 64, "picture.jpg", true},
      {".hidden", "jpg", 64, ".jpg", true},
      {"abcdef", "jpg", 10, "abcdef", false},
      {"abcde", "jpg", 10, "abcde.jpg", true},
  };
  for (const Case& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.name);
    // The size told to the function may be smaller than the real 64 bytes, so the limit can be
    // tried without running over the end.
    EXPECT_EQ(ReplaceFileExtension(buffer, c.size, c.extension), c.fits) << c.name;
    // A refused name must come back unchanged, not cut or half rewritten.
    EXPECT_STREQ(buffer, c.expected) << c.name;
  }
}

}  // namespace
