/*
 * Collects reported KTIO statuses, keeps a temporary directory for a test, and moves bytes and P5
 * or P6 pictures between memory and disk. The recorder object holds no data of its own: its hook
 * appends to one list shared by the whole process, guarded by a mutex, so only one recorder should
 * be alive at a time. The netpbm functions work on whole files in memory through ReadWholeFile and
 * WriteWholeFile. The picture makers compute pixels from coordinates alone, so equal sizes give
 * equal pictures.
 */
#include "tests/support/FormatsTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sys/wait.h>

#include "formats/FormatLibrary.h"

namespace {

std::mutex recorderLock;
std::vector<KTIOStatus> recorded;

// Keeps only the status, in order of arrival. The lock lets a report from another thread arrive
// while the test calls shown() or clear().
int recordError(const char*, const char*, KTIOStatus status) {
  std::lock_guard<std::mutex> hold(recorderLock);
  recorded.push_back(status);
  return 1;
}

}  // namespace

// Statuses left by an earlier recorder are dropped before the hook goes in, so a new one starts
// empty.
KTIOErrorRecorder::KTIOErrorRecorder() {
  clear();
  SetKTIOErrorHook(recordError);
}

// Leaves no hook installed; one that was set before this recorder is not put back.
KTIOErrorRecorder::~KTIOErrorRecorder() { SetKTIOErrorHook(nullptr); }

std::vector<KTIOStatus> KTIOErrorRecorder::shown() const {
  std::lock_guard<std::mutex> hold(recorderLock);
  return recorded;
}

void KTIOErrorRecorder::clear() {
  std::lock_guard<std::mutex> hold(recorderLock);
  recorded.clear();
}

// An unset or empty TMPDIR means /tmp. mkdtemp writes the final name over the X's, hence the
// writable, zero-terminated buffer. If it fails, path() stays empty.
ScratchDirectory::ScratchDirectory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumivar-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data())) path_ = buffer.data();
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  std::error_code ignored;
  // Tests may take write permission away; give it back so everything goes.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  // The iterator enters a directory only when it advances, after the body has restored access to
  // it.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored))
    if (entry.is_directory(ignored))
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// Directory iteration has no fixed order, so sorting makes the result comparable. A directory that
// cannot be opened gives an empty list.
std::vector<std::string> ScratchDirectory::entries() const {
  std::vector<std::string> names;
  std::error_code ignored;
  for (auto& entry : std::filesystem::directory_iterator(path_, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A command ended by a signal also gives -1. One that the shell cannot find gives the shell's own
// exit code, 127.
int RunCommand(const std::string& command) {
  const int result = std::system(command.c_str());
  if (result == -1 || !WIFEXITED(result)) return -1;
  return WEXITSTATUS(result);
}

// An empty result means either an empty file or one that could not be opened.
std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  uint8_t block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + got);
  std::fclose(file);
  return bytes;
}

bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first so that the file is closed even after a short write. Its result counts
  // because buffered bytes may reach the disk only then.
  return std::fclose(file) == 0 && ok;
}

// Header comments are not understood: a '#' where a number should be makes the read fail. After a
// failure the picture may already hold a new size or channel count.
bool ReadNetpbm(const std::string& path, NetpbmPicture& picture) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  size_t at = 0;
  auto skipSpace = [&] {
    while (at < bytes.size() && (bytes[at] == ' ' || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == '\t'))
      ++at;
  };
  auto number = [&](uint32_t& value) {
    skipSpace();
    if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') return false;
    value = 0;
    while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') value = value * 10 + (bytes[at++] - '0');
    return true;
  };
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return false;
  picture.channels = bytes[1] == '5' ? 1 : 3;
  at = 2;
  uint32_t maxval = 0;
  if (!number(picture.width) || !number(picture.height) || !number(maxval) || maxval != 255) return false;
  ++at;  // the single whitespace byte after maxval
  const size_t size = size_t(picture.width) * picture.height * picture.channels;
  // Refuses a file cut short but ignores bytes after the pixels. For "P6\n2 1\n255\n" the pixels
  // start at byte 11 and take 6 bytes.
  if (at + size > bytes.size()) return false;
  picture.pixels.assign(bytes.begin() + at, bytes.begin() + at + size);
  return true;
}

// Channel counts other than 1 are written as P6, and the pixels go out unchecked, so they must
// match the size given.
bool WriteNetpbm(const std::string& path, const NetpbmPicture& picture) {
  std::string header = std::string(picture.channels == 1 ? "P5" : "P6") + "\n" + std::to_string(picture.width) +
                       " " + std::to_string(picture.height) + "\n255\n";
  std::vector<uint8_t> bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), picture.pixels.begin(), picture.pixels.end());
  return WriteWholeFile(path, bytes);
}

NetpbmPicture MakeTestPicture(uint32_t width, uint32_t height, uint32_t channels) {
  NetpbmPicture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = channels;
  picture.pixels.resize(size_t(width) * height * channels);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* pixel = &picture.pixels[(size_t(y) * width + x) * channels];
      // The strict comparisons leave out the quarter lines: at width 8 the box covers columns 3 to
      // 5.
      const bool inBox = x > width / 4 && x < width * 3 / 4 && y > height / 4 && y < height * 3 / 4;
      // The ramps run from 0 to 255, and a side of one pixel divides by 1 instead of 0.
      const uint8_t values[3] = {uint8_t(x * 255 / (width > 1 ? width - 1 : 1)),
                                 uint8_t(y * 255 / (height > 1 ? height - 1 : 1)),
                                 uint8_t(inBox ? 220 : 40)};
      // Grey averages the horizontal ramp and the box, so the left edge outside the box is (0 +
      // 40) / 2 = 20. There are three values, so channels must not exceed 3.
      for (uint32_t c = 0; c < channels; ++c) pixel[c] = channels == 1 ? uint8_t((values[0] + values[2]) / 2) : values[c];
    }
  return picture;
}

NetpbmPicture MakeSmoothPicture(uint32_t width, uint32_t height) {
  NetpbmPicture picture;
  picture.width = width;
  picture.height = height;
  picture.channels = 3;
  picture.pixels.resize(size_t(width) * height * 3);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* pixel = &picture.pixels[(size_t(y) * width + x) * 3];
      // The amplitudes keep each channel inside a byte, so the casts never wrap: red 38 to 218,
      // green 48 to 208, blue 40 to 160.
      pixel[0] = uint8_t(128 + 90 * std::sin(x / 11.0) * std::cos(y / 17.0));
      pixel[1] = uint8_t(128 + 80 * std::sin((x + y) / 19.0));
      pixel[2] = uint8_t(100 + 60 * std::cos(x / 23.0 - y / 13.0));
    }
  return picture;
}
