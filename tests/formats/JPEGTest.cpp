/*
 * Drives the JPEG load, save and recognise code against the command-line tools cjpeg and djpeg,
 * which must be on the path. Load tests compress generated pictures with cjpeg, load them as image
 * records and compare the pixels with djpeg's output; save tests go the other way and let djpeg
 * decode what was saved. Damaged inputs are made by editing or cutting the bytes of good files,
 * and the checks then cover the status reported, stderr and open descriptors. The fixture opens
 * the library for each test, owns a scratch directory, and restores the encoder settings, which
 * outlive a single test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <dirent.h>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <jpeglib.h>
}

#include "formats/FormatLibrary.h"
#include "formats/FormatRequest.h"
#include "formats/JPEGCodec.h"
#include "formats/JPEGKTIO.h"
#include "tests/support/FormatsTestSupport.h"

namespace {

// Frees through the library's own call, so a record is also released when a failing ASSERT leaves
// the test early.
struct RecordDeleter {
  void operator()(ImageRecord* record) const { FreeImageRecord(record); }
};
using RecordPtr = std::unique_ptr<ImageRecord, RecordDeleter>;

// A named constant because the load call takes its flags by address; passing nullptr there instead
// gives a load that may report errors.
const uint32_t kSilent = KTIO_CALLER_SILENT;

class JPEGTest : public testing::Test {
 protected:
  void SetUp() override {
    RegisterKTIOFormat(&JPEGFormat);
    OpenKTIO();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against an empty
    // format list.
    ASSERT_GT(KTIOFormatCount(), 0u) << "the shipped format list is missing";
  }
  // Quality and progressive mode are set through free functions and not held by the fixture, so a
  // test that changes them would affect the next one without this reset.
  void TearDown() override {
    CloseKTIO();
    SetJPEGQuality(90);
    SetJPEGProgressive(1);
  }

  // Writes `picture` and compresses it with cjpeg and `options`.
  std::string makeJPEG(const NetpbmPicture& picture, const std::string& options, const std::string& name) {
    // The name is the stem of both files, so a second call with the same name in one test
    // overwrites the first JPEG.
    const std::string source = scratch.file(name + (picture.channels == 1 ? ".pgm" : ".ppm"));
    const std::string target = scratch.file(name + ".jpg");
    // EXPECT and not ASSERT: the fatal macros contain a plain return and do not compile in a
    // function that returns a value.
    EXPECT_TRUE(WriteNetpbm(source, picture));
    EXPECT_EQ(RunCommand("cjpeg " + options + " -outfile '" + target + "' '" + source + "'"), 0);
    return target;
  }

  // What djpeg makes of a JPEG file.
  NetpbmPicture reference(const std::string& jpeg) {
    // The suffix is added to the full JPEG name, so a.jpg decodes to a.jpg.pnm and leaves the
    // source a.ppm alone. With -pnm, djpeg writes grey or colour as the file demands, and the
    // channel count read back tells which.
    const std::string out = jpeg + ".pnm";
    EXPECT_EQ(RunCommand("djpeg -pnm -outfile '" + out + "' '" + jpeg + "'"), 0);
    NetpbmPicture picture;
    EXPECT_TRUE(ReadNetpbm(out, picture));
    return picture;
  }

  // gtest builds a new fixture object for each test, so each one starts with its own directory and
  // file names may repeat between tests.
  ScratchDirectory scratch;
};

// The pixels of a loaded record in the interleaved layout of a netpbm file.
std::vector<uint8_t> recordPixels(const ImageRecord* record, uint32_t channels) {
  std::vector<uint8_t> pixels;
  const uint32_t width = record->recordWidth;
  for (uint32_t y = 0; y < record->recordHeight; ++y) {
    // Rows are stepped by the record's stride and only the first width samples are taken, which
    // drops any padding. With width 37 and a stride of 40, row 2 starts at 80 and ends after
    // sample 116. The cast keeps the product from wrapping at 32 bits.
    const size_t row = size_t(y) * record->recordBytesPerRow;
    for (uint32_t x = 0; x < width; ++x) {
      if (channels == 1) {
        pixels.push_back(record->recordGrey[row + x]);
      } else {
        pixels.push_back(record->recordRed[row + x]);
        pixels.push_back(record->recordGreen[row + x]);
        pixels.push_back(record->recordBlue[row + x]);
      }
    }
  }
  return pixels;
}

// Peak signal-to-noise ratio in decibels, higher meaning closer: a mean squared error of 1 gives
// about 48.1, an error of 20.6 about 35.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  // Buffers that cannot be compared score 0, so the lower bound checked by the caller fails
  // instead of reading past the shorter one.
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += double(int(a[i]) - int(b[i])) * (int(a[i]) - int(b[i]));
  const double mse = sum / double(a.size());
  // Identical buffers would divide by zero, so they get a fixed high score.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A type-1 record holding `picture` (RGB).
RecordPtr recordFrom(const NetpbmPicture& picture) {
  RecordPtr record(NewImageRecord(picture.width, picture.height, 24, 0, KTIO_PIXEL_PLANAR_RGB));
  // The picture is interleaved without padding, hence a source stride of three bytes per pixel,
  // while the record keeps separate planes; the pixel type passed here describes the source, not
  // the record.
  PutRows(record.get(), 0, 0, picture.width, picture.height, int32_t(picture.width * 3), KTIO_PIXEL_RGB,
          picture.pixels.data());
  return record;
}

// A plain byte search is enough for frame markers, because JPEG follows an FF byte inside
// entropy-coded data with 00, so picture data cannot imitate FF C0 or FF C2. Writing the bound as
// i + 1 also keeps an empty buffer from wrapping the unsigned size.
bool hasMarker(const std::vector<uint8_t>& bytes, uint8_t marker) {
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == marker) return true;
  return false;
}

// The count includes the dot entries and the descriptor opendir itself holds, so it means
// something only when compared with another call: the extra entries are the same in both and
// cancel out.
int openDescriptors() {
  int count = 0;
  if (DIR* directory = opendir("/proc/self/fd")) {
    while (readdir(directory)) ++count;
    closedir(directory);
  }
  return count;
}

}  // namespace

TEST_F(JPEGTest, LoadsExactlyWhatTheReferenceDecoderGives) {
  // Most sizes are no multiple of the 8 or 16 pixel coding blocks, so partly filled blocks at the
  // right and bottom edges get decoded too: 61 is three blocks of 16 and 13 pixels over. A restart
  // value counts block rows, or single blocks when it ends in B.
  struct Case {
    const char* name;
    uint32_t width, height, channels;
    const char* options;
  } cases[] = {
      {"grey", 37, 23, 1, "-quality 85"},
      {"grey_from_colour", 40, 16, 3, "-grayscale"},
      {"rgb", 61, 45, 3, "-quality 75"},
      {"rgb_444_odd", 33, 17, 3, "-sample 1x1 -quality 95"},
      {"rgb_422", 50, 31, 3, "-sample 2x1"},
      {"progressive", 70, 52, 3, "-progressive"},
      {"progressive_grey", 29, 41, 1, "-progressive"},
      {"restart_markers", 64, 40, 3, "-restart 1"},
      {"restart_blocks", 45, 45, 3, "-restart 3B -progressive"},
      {"one_pixel", 1, 1, 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string jpeg = makeJPEG(MakeTestPicture(c.width, c.height, c.channels), c.options, c.name);
    const NetpbmPicture expected = reference(jpeg);
    RecordPtr record(LoadImageRecord(jpeg.c_str(), &kSilent));
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->recordRequest->requestFormatName, "JPEG");
    EXPECT_EQ(record->recordWidth, expected.width);
    EXPECT_EQ(record->recordHeight, expected.height);
    // Depth and type follow the decoded reference and not the case's channel count, since
    // grey_from_colour starts with 3 channels and ends as a grey file of depth 8.
    EXPECT_EQ(record->recordDepth, expected.channels * 8);
    EXPECT_EQ(record->recordPixelType, expected.channels == 1 ? KTIO_PIXEL_GREY : KTIO_PIXEL_PLANAR_RGB);
    // No tolerance: the loader has to agree with djpeg byte for byte.
    EXPECT_TRUE(recordPixels(record.get(), expected.channels) == expected.pixels);
  }
}

TEST_F(JPEGTest, GreyLoadsAsThreeEqualPlanesAfterConversion) {
  const std::string jpeg = makeJPEG(MakeTestPicture(20, 10, 1), "", "grey");
  RecordPtr record(LoadImageRecord(jpeg.c_str(), &kSilent));
  ASSERT_NE(record, nullptr);
  RecordPtr rgb(ConvertToRGB(record.get(), 1));
  ASSERT_NE(rgb, nullptr);
  // The comparison covers stride times height, so the padding at the row ends must agree between
  // the planes as well.
  const size_t bytes = size_t(rgb->recordBytesPerRow) * rgb->recordHeight;
  EXPECT_EQ(std::vector<uint8_t>(rgb->recordRed, rgb->recordRed + bytes),
            std::vector<uint8_t>(rgb->recordGreen, rgb->recordGreen + bytes));
  EXPECT_EQ(std::vector<uint8_t>(rgb->recordRed, rgb->recordRed + bytes),
            std::vector<uint8_t>(rgb->recordBlue, rgb->recordBlue + bytes));
}

TEST_F(JPEGTest, SavedPictureDecodesCloseToTheOriginal) {
  const NetpbmPicture picture = MakeSmoothPicture(96, 64);
  RecordPtr record = recordFrom(picture);
  for (uint32_t progressive : {0u, 1u}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    SetJPEGQuality(90);
    SetJPEGProgressive(progressive);
    const std::string path = scratch.file(progressive ? "p.jpg" : "b.jpg");
    FormatRequest request{};
    // The request only borrows the record; the RecordPtr outside the loop keeps it alive for both
    // saves.
    request.requestRecord = record.get();
    ASSERT_EQ(SaveImageRecord(&request, path.c_str(), "JPEG", nullptr, kSilent), KTIO_OK);
    const std::vector<uint8_t> bytes = ReadWholeFile(path);
    // Start of frame: C2 for progressive coding, C0 for baseline.
    EXPECT_EQ(hasMarker(bytes, 0xC2), progressive == 1);
    EXPECT_EQ(hasMarker(bytes, 0xC0), progressive == 0);
    const NetpbmPicture decoded = reference(path);
    // The pixel comparison checks only the total byte count, so a picture with width and height
    // swapped would get past it; the dimensions are therefore checked first.
    ASSERT_EQ(decoded.width, picture.width);
    ASSERT_EQ(decoded.height, picture.height);
    // 35 dB allows a mean squared error of about 20, or some 4.5 levels per sample.
    EXPECT_GE(psnr(decoded.pixels, picture.pixels), 35.0);
  }
}

TEST_F(JPEGTest, QualitySettingReachesTheEncoder) {
  // Both saves use the same record, so the quality setting is the only thing that differs between
  // the two files.
  RecordPtr record = recordFrom(MakeTestPicture(128, 128, 3));
  size_t sizes[2];
  const int32_t qualities[2] = {10, 90};
  for (int i = 0; i < 2; ++i) {
    SetJPEGQuality(qualities[i]);
    const std::string path = scratch.file("q" + std::to_string(qualities[i]) + ".jpg");
    FormatRequest request{};
    request.requestRecord = record.get();
    ASSERT_EQ(SaveImageRecord(&request, path.c_str(), "JPEG", nullptr, kSilent), KTIO_OK);
    sizes[i] = ReadWholeFile(path).size();
  }
  // The file at quality 10 must be less than half the size of the one at 90: 4000 against 9000
  // bytes passes, 5000 against 9000 does not.
  EXPECT_LT(sizes[0] * 2, sizes[1]);
}

TEST_F(JPEGTest, RecognisesOnlyFilesWithAnApplicationMarker) {
  const std::string jpeg = makeJPEG(MakeTestPicture(16, 16, 3), "", "plain");
  std::vector<uint8_t> bytes = ReadWholeFile(jpeg);
  ASSERT_GE(bytes.size(), 4u);
  EXPECT_EQ(bytes[3], 0xE0);
  // The same file with its JFIF marker taken out starts FF D8 FF DB.
  const size_t appLength = size_t(bytes[4]) << 8 | bytes[5];
  ASSERT_LT(4 + appLength, bytes.size());
  std::vector<uint8_t> bare = bytes;
  // The length field counts its own two bytes but not the two of the marker, so the segment runs
  // from offset 2 up to 4 + appLength. With a length of 16, the 18 bytes at offsets 2 to 19 go and
  // the quantisation table marker moves up behind the start marker.
  bare.erase(bare.begin() + 2, bare.begin() + 4 + ptrdiff_t(appLength));
  ASSERT_EQ(bare[3], 0xDB);
  const std::string barePath = scratch.file("bare.jpg");
  ASSERT_TRUE(WriteWholeFile(barePath, bare));
  KTIOErrorRecorder errors;
  EXPECT_EQ(LoadImageRecord(barePath.c_str(), nullptr), nullptr);
  EXPECT_EQ(errors.shown(), std::vector<KTIOStatus>{KTIO_NOT_RECOGNISED});
  // An APP1 marker in place of APP0 is accepted.
  bytes[3] = 0xE1;
  const std::string app1 = scratch.file("app1.jpg");
  ASSERT_TRUE(WriteWholeFile(app1, bytes));
  // Only the marker byte was changed, so the payload is still the JFIF one; the load succeeds all
  // the same.
  RecordPtr record(LoadImageRecord(app1.c_str(), &kSilent));
  EXPECT_NE(record, nullptr);
}

namespace {

// A four-component (CMYK) JPEG with a JFIF marker, so that it is recognised.
bool writeCMYK(const std::string& path, uint32_t width, uint32_t height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct codec;
  jpeg_error_mgr errors;
  // The error handler has to be in place before the compressor is created, because creation can
  // already report errors through it.
  codec.err = jpeg_std_error(&errors);
  jpeg_create_compress(&codec);
  jpeg_stdio_dest(&codec, file);
  codec.image_width = width;
  codec.image_height = height;
  codec.input_components = 4;
  codec.in_color_space = JCS_CMYK;
  // The defaults are derived from in_color_space, so that field must be set earlier. For CMYK they
  // turn the JFIF header off and the Adobe marker on, which is why the two lines below have to
  // follow this call and not precede it.
  jpeg_set_defaults(&codec);
  codec.write_JFIF_header = TRUE;
  codec.write_Adobe_marker = FALSE;
  jpeg_start_compress(&codec, TRUE);
  // One row of constant samples, four per pixel, is handed in again for each scanline; the library
  // advances next_scanline, which ends the loop.
  std::vector<uint8_t> row(width * 4, 100);
  JSAMPROW rows[1] = {row.data()};
  while (codec.next_scanline < codec.image_height) jpeg_write_scanlines(&codec, rows, 1);
  jpeg_finish_compress(&codec);
  jpeg_destroy_compress(&codec);
  // libjpeg does not close the stream. Buffered bytes may reach the disk only here, so the result
  // of the close decides whether the file was written.
  return std::fclose(file) == 0;
}

}  // namespace

TEST_F(JPEGTest, BrokenAndUnsupportedFilesAnswerTheirStatus) {
  const std::string good = makeJPEG(MakeTestPicture(64, 64, 3), "", "good");
  const std::vector<uint8_t> bytes = ReadWholeFile(good);
  const std::string cmyk = scratch.file("cmyk.jpg");
  ASSERT_TRUE(writeCMYK(cmyk, 16, 8));

  // Cut inside the entropy-coded data: the file ends early.
  const std::string truncated = scratch.file("truncated.jpg");
  ASSERT_TRUE(WriteWholeFile(truncated, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * 2 / 3)));
  // A marker with an impossible length inside the tables.
  std::vector<uint8_t> corrupt = bytes;
  // The search starts behind the start marker, and its bound leaves room for the two length bytes.
  // A segment length includes its own two bytes, so the value 1 written here cannot be valid.
  for (size_t i = 2; i + 3 < corrupt.size(); ++i)
    if (corrupt[i] == 0xFF && corrupt[i + 1] == 0xC4) {  // the first Huffman table
      corrupt[i + 2] = 0x00;
      corrupt[i + 3] = 0x01;
      break;
    }
  const std::string corruptPath = scratch.file("corrupt.jpg");
  ASSERT_TRUE(WriteWholeFile(corruptPath, corrupt));
  // A progressive file whose second scan header is broken: the header reads,
  // decoding fails part way.
  std::vector<uint8_t> brokenScan =
      ReadWholeFile(makeJPEG(MakeTestPicture(64, 64, 3), "-progressive", "progressive"));
  int scans = 0;
  // The counter rises only when both marker bytes match, because the conditions short-circuit.
  // Ending at 2 therefore proves that a second scan was found and its length overwritten.
  for (size_t i = 2; i + 3 < brokenScan.size(); ++i)
    if (brokenScan[i] == 0xFF && brokenScan[i + 1] == 0xDA && ++scans == 2) {
      brokenScan[i + 2] = 0x00;
      brokenScan[i + 3] = 0x01;
      break;
    }
  ASSERT_EQ(scans, 2);
  const std::string brokenScanPath = scratch.file("broken_scan.jpg");
  ASSERT_TRUE(WriteWholeFile(brokenScanPath, brokenScan));
  // A progressive file cut inside its third scan, and one cut just before
  // its last scan: the coded data is not all there.
  std::vector<size_t> scanStarts;
  const std::vector<uint8_t> progressive = ReadWholeFile(makeJPEG(MakeTestPicture(64, 64, 3), "-progressive", "whole"));
  for (size_t i = 2; i + 1 < progressive.size(); ++i)
    if (progressive[i] == 0xFF && progressive[i + 1] == 0xDA) scanStarts.push_back(i);
  // Four scans are needed because the cut below indexes the third and the fourth.
  ASSERT_GE(scanStarts.size(), 4u);
  const std::string inScan = scratch.file("cut_in_scan.jpg");
  // The cut lies halfway between two scan headers: with the third at 900 and the fourth at 1300,
  // the file keeps 1100 bytes.
  ASSERT_TRUE(WriteWholeFile(inScan, std::vector<uint8_t>(progressive.begin(),
                                                          progressive.begin() + (scanStarts[2] + scanStarts[3]) / 2)));
  const std::string beforeScan = scratch.file("cut_before_scan.jpg");
  ASSERT_TRUE(WriteWholeFile(beforeScan, std::vector<uint8_t>(progressive.begin(),
                                                              progressive.begin() + scanStarts.back())));
  // Header only: recognised from its header, nothing to decode.
  const std::string headerOnly = scratch.file("header.jpg");
  // With an 18-byte JFIF segment, 24 bytes hold the start marker, that segment and the first four
  // bytes of the next one, so no frame header is present.
  ASSERT_TRUE(WriteWholeFile(headerOnly, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 24)));

  // The status depends on how far the codec gets: a header that cannot be read is not recognised,
  // coded data that runs out is a read error, and a coding fault or an unsupported colour layout
  // after a good header is a plain failure.
  struct Case {
    const char* name;
    std::string path;
    KTIOStatus status;
  } cases[] = {
      {"truncated", truncated, KTIO_READ_ERROR},
      {"progressive cut inside a scan", inScan, KTIO_READ_ERROR},
      {"progressive cut before its last scan", beforeScan, KTIO_READ_ERROR},
      {"cmyk", cmyk, KTIO_FAILED},
      {"corrupt table", corruptPath, KTIO_NOT_RECOGNISED},
      {"broken scan", brokenScanPath, KTIO_FAILED},
      {"header only", headerOnly, KTIO_NOT_RECOGNISED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KTIOErrorRecorder errors;
    const int descriptors = openDescriptors();
    EXPECT_EQ(LoadImageRecord(c.path.c_str(), nullptr), nullptr);
    // Comparing the whole list also catches a failure that is reported twice.
    EXPECT_EQ(errors.shown(), std::vector<KTIOStatus>{c.status});
    EXPECT_EQ(openDescriptors(), descriptors) << "a file was left open";
  }
}

// Cameras and cut downloads leave files whose coded data is complete but
// whose end-of-image marker is missing: they load as the reference decoder
// shows them, and the codec's warning about them stays off the terminal.
TEST_F(JPEGTest, CompleteDataWithoutEndMarkerLoadsWhole) {
  struct Case {
    const char* name;
    uint32_t width, height, channels;
    const char* options;
  } cases[] = {
      {"baseline", 61, 45, 3, "-quality 80"},
      {"grey", 37, 23, 1, ""},
      {"progressive", 70, 52, 3, "-progressive"},
      {"restart_markers", 64, 40, 3, "-restart 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = ReadWholeFile(makeJPEG(MakeTestPicture(c.width, c.height, c.channels), c.options, c.name));
    ASSERT_GE(bytes.size(), 4u);
    ASSERT_EQ(bytes[bytes.size() - 2], 0xFF);
    ASSERT_EQ(bytes[bytes.size() - 1], 0xD9);
    // The two assertions above make sure that the bytes dropped are the end marker and not picture
    // data.
    bytes.resize(bytes.size() - 2);
    const std::string cut = scratch.file(std::string(c.name) + "_no_end.jpg");
    ASSERT_TRUE(WriteWholeFile(cut, bytes));
    // djpeg warns about the missing marker (exit code 2) and writes the picture.
    const std::string out = cut + ".pnm";
    const int djpeg = RunCommand("djpeg -pnm -outfile '" + out + "' '" + cut + "' 2>/dev/null");
    EXPECT_TRUE(djpeg == 0 || djpeg == 2) << djpeg;
    NetpbmPicture expected;
    ASSERT_TRUE(ReadNetpbm(out, expected));

    KTIOErrorRecorder errors;
    testing::internal::CaptureStderr();
    RecordPtr record(LoadImageRecord(cut.c_str(), nullptr));
    // Fetching the text also ends the capture. It comes before the fatal check below, which could
    // otherwise leave the test with stderr still redirected; gtest permits one capture at a time.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(errors.shown().empty());
    EXPECT_EQ(record->recordWidth, expected.width);
    EXPECT_EQ(record->recordHeight, expected.height);
    EXPECT_TRUE(recordPixels(record.get(), expected.channels) == expected.pixels);
  }
}

// The codec's own messages: a broken file loaded for the person says what
// the codec found; a thumbnail (a silent load) prints nothing at all.
TEST_F(JPEGTest, CodecMessagesOnlyForLoadsThatMayTalk) {
  // The same damage as a broken scan in the status test: the length of the second scan header is
  // overwritten, so the fault shows up during decoding and not while the header is read.
  std::vector<uint8_t> bytes = ReadWholeFile(makeJPEG(MakeTestPicture(64, 64, 3), "-progressive", "talk"));
  int scans = 0;
  for (size_t i = 2; i + 3 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA && ++scans == 2) {
      bytes[i + 2] = 0x00;
      bytes[i + 3] = 0x01;
      break;
    }
  const std::string broken = scratch.file("broken.jpg");
  ASSERT_TRUE(WriteWholeFile(broken, bytes));
  std::vector<uint8_t> cut = ReadWholeFile(makeJPEG(MakeTestPicture(64, 64, 3), "", "cut"));
  cut.resize(cut.size() * 2 / 3);
  const std::string cutPath = scratch.file("cut.jpg");
  ASSERT_TRUE(WriteWholeFile(cutPath, cut));

  KTIOErrorRecorder errors;
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadImageRecord(broken.c_str(), nullptr), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
  for (const std::string& path : {broken, cutPath}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadImageRecord(path.c_str(), &kSilent), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << path;
  }
  // A file cut inside its data is a short read, told by the requester only.
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadImageRecord(cutPath.c_str(), nullptr), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The recorder has been active for the whole test, so the list holds the two loads made without
  // the silent flag, in order, and shows that the silent ones between them added nothing.
  EXPECT_EQ(errors.shown(), (std::vector<KTIOStatus>{KTIO_FAILED, KTIO_READ_ERROR}));
}

// The stop question of the loading thread, saying stop at its n-th ask
// (never with 0).
thread_local int stopAsks = 0;
// Both counters belong to a thread, so the question sees the values set by the test only when it
// is asked on the thread that set them.
thread_local int stopAtAsk = 0;
// The ask is counted first, whatever the answer, so asks are also tallied when stopAtAsk is 0.
// With 5, asks one to four answer false and the fifth and later ones true.
bool StopAtItsTurn() { return ++stopAsks >= stopAtAsk && stopAtAsk > 0; }

// A silent load on a thread whose work is called off (the file requester's
// thumbnail when the requester closes) stops at its next rows, baseline or
// progressive (a progressive file is read whole before its first row
// comes), and answers nothing: no record, no message, no file left open,
// no ask after the one that said stop. A question that never says stop is
// asked as the rows come and changes nothing.
TEST_F(JPEGTest, ASilentLoadStopsAtItsNextRowsWhenItsWorkIsCalledOff) {
  const NetpbmPicture picture = MakeTestPicture(320, 960, 3);
  const std::string baseline = makeJPEG(picture, "-quality 90", "baseline");
  const std::string progressive = makeJPEG(picture, "-progressive", "progressive");
  const NetpbmPicture expected = reference(baseline);
  struct Case {
    const char* name;
    // A reference, so that the address comparison further down can tell which of the two files a
    // case uses.
    const std::string& path;
    int stopAt;
  } cases[] = {
      {"baseline_at_once", baseline, 1}, {"baseline_midway", baseline, 5},
      {"baseline_never", baseline, 0},   {"progressive_at_once", progressive, 1},
      {"progressive_midway", progressive, 6}, {"progressive_never", progressive, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stopAsks = 0;
    stopAtAsk = c.stopAt;
    uint32_t rowsSeen = 0;
    // The callback overwrites rowsSeen instead of adding to it, so the variable ends with the last
    // row count reported.
    const KTIORowWatch watch{&rowsSeen, nullptr,
                             [](void* data, uint32_t rows) { *static_cast<uint32_t*>(data) = rows; }, nullptr};
    KTIOErrorRecorder errors;
    const int descriptors = openDescriptors();
    RecordPtr record;
    {
      // The scope ends with this block, so the check after it can confirm that the question was
      // removed again; the record is declared outside to outlive it.
      const KTIOStopScope scope(StopAtItsTurn);
      record.reset(LoadImageRecord(c.path.c_str(), &kSilent, &watch));
    }
    EXPECT_FALSE(KTIOStopQuestionInstalled());
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(errors.shown(), std::vector<KTIOStatus>{});
    if (c.stopAt == 0) {
      ASSERT_NE(record, nullptr);
      EXPECT_GT(stopAsks, 4) << "the question was not asked as the rows came";
      EXPECT_EQ(rowsSeen, 960u);
      if (&c.path == &baseline) EXPECT_TRUE(recordPixels(record.get(), 3) == expected.pixels);
    } else {
      EXPECT_EQ(record, nullptr);
      // Equality shows two things: the load got as far as the ask that said stop, and it asked
      // nothing afterwards.
      EXPECT_EQ(stopAsks, c.stopAt);
      EXPECT_LT(rowsSeen, 960u);
    }
  }
}

TEST_F(JPEGTest, CMYKIsRecognisedAtDepth32) {
  const std::string cmyk = scratch.file("cmyk.jpg");
  ASSERT_TRUE(writeCMYK(cmyk, 16, 8));
  std::vector<uint8_t> header = ReadWholeFile(cmyk);
  // Resizing cuts or zero-fills the data to exactly the header size announced in the request.
  header.resize(KTIO_HEADER_SIZE);
  ImageRecord record{};
  FormatRequest request{};
  request.requestRecord = &record;
  request.requestHeader = header.data();
  request.requestHeaderSize = KTIO_HEADER_SIZE;
  request.requestPath = cmyk.c_str();
  request.requestRGBType = KTIO_PIXEL_PLANAR_RGB;
  request.requestGreyType = KTIO_PIXEL_GREY;
  // Calling the format directly shows that CMYK is recognised with its depth and size, although a
  // full load of such a file ends in KTIO_FAILED.
  ASSERT_EQ(JPEGFormat.recognise(&request), KTIO_OK);
  EXPECT_EQ(record.recordDepth, 32u);
  EXPECT_EQ(record.recordWidth, 16u);
  EXPECT_EQ(record.recordHeight, 8u);
  // Without header bytes (a file-less source) the format does not claim it.
  request.requestHeader = nullptr;
  // Path and header size are still set from before, so the missing header pointer alone leads to
  // this answer.
  EXPECT_EQ(JPEGFormat.recognise(&request), KTIO_NOT_RECOGNISED);
}

TEST_F(JPEGTest, SavingRefusesRecordsItCannotEncode) {
  RecordPtr grey(NewImageRecord(8, 8, 8, 0, KTIO_PIXEL_GREY));
  FormatRequest request{};
  request.requestRecord = grey.get();
  KTIOErrorRecorder errors;
  const std::string path = scratch.file("grey.jpg");
  // The failure reaches the recorder even though kSilent is passed here, unlike the silent loads
  // above.
  EXPECT_EQ(SaveImageRecord(&request, path.c_str(), "JPEG", nullptr, kSilent), KTIO_FAILED);
  EXPECT_EQ(errors.shown(), std::vector<KTIOStatus>{KTIO_FAILED});
  // A refused save must leave no partial file behind. The check works because nothing else in this
  // test writes to the scratch directory.
  EXPECT_TRUE(scratch.entries().empty());
}

// A disk that refuses the coded bytes is a write error, the message that
// says what happened, and not a coding fault.
TEST_F(JPEGTest, ADiskThatRefusesTheBytesIsAWriteError) {
  // On Linux this device opens normally and fails each write as if the disk were full. The open
  // here only probes for it; the save gets the path and opens it for itself.
  std::FILE* full = std::fopen("/dev/full", "wb");
  if (!full) GTEST_SKIP() << "no /dev/full here";
  std::fclose(full);
  RecordPtr record = recordFrom(MakeSmoothPicture(256, 128));
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    FormatRequest request{};
    request.requestRecord = record.get();
    request.requestPath = "/dev/full";
    // The settings are passed in directly, so the global quality and progressive values play no
    // part. Both modes are tried because a progressive encoder holds back its output until the
    // whole picture is in, so the write can fail at a later stage than with baseline.
    EXPECT_EQ(JPEGSave(&request, JPEGSaveSettings{90, progressive}), KTIO_WRITE_ERROR);
  }
}
