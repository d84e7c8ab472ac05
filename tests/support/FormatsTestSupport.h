// Helpers shared by the format tests: a recorder for the library's error
// messages, a private scratch directory, running the reference tools, and a
// reader for the binary netpbm files those tools write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/KTIOStatus.h"

// While alive, ShowKTIOError's messages are recorded instead of printed.
class KTIOErrorRecorder {
 public:
  KTIOErrorRecorder();
  ~KTIOErrorRecorder();
  std::vector<KTIOStatus> shown() const;
  void clear();
};

// A fresh directory under $TMPDIR, removed with everything in it.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Names in the directory, sorted.
  std::vector<std::string> entries() const;

 private:
  std::string path_;
};

// Runs a shell command; its exit code (-1 when it could not run).
int RunCommand(const std::string& command);

std::vector<uint8_t> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A P5 (grey) or P6 (RGB) file with maxval 255.
struct NetpbmPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;  // 1 or 3
  std::vector<uint8_t> pixels;  // rows packed, channels bytes per pixel
};
bool ReadNetpbm(const std::string& path, NetpbmPicture& picture);
bool WriteNetpbm(const std::string& path, const NetpbmPicture& picture);

// A smooth test picture with edges, so that a codec has something to do.
NetpbmPicture MakeTestPicture(uint32_t width, uint32_t height, uint32_t channels);
// A smooth RGB picture without hard edges, as photographs mostly are.
NetpbmPicture MakeSmoothPicture(uint32_t width, uint32_t height);
