// Web Save's latency from a change of quality to the preview and its size:
// one recoding as the window's worker does it (the document saved silently
// as JPEG into the temporary file, read back as the preview, the file's
// size taken), at 2000 x 1500 and 6000 x 4000, beside the floor of the
// reference coder piped into the reference decoder on the same picture in
// the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/WebSave.h"
#include "formats/FormatLibrary.h"
#include "formats/JPEGKTIO.h"
#include "formats/OpenImage.h"
#include "formats/RegisterFormats.h"
#include "formats/SaveImage.h"
#include "image/Image.h"
#include "image/RootMode.h"
#include "kt/core/KtBase.h"
#include "kt/core/Root.h"

namespace {

constexpr int32_t kQuality = 40;

// Answers 1 to each report and prints nothing, so no message lands among the benchmark's results.
int quiet(const char*, const char*, KTIOStatus) { return 1; }

// Writes a binary PPM of three smooth ramps, with small patterned steps on red and blue so the
// coder has fine detail as well. The casts keep the low eight bits: at width 2000, x = 1999, y =
// 0, red is 254 + 7 = 261, stored as 5.
bool writePicture(const std::string& path, uint32_t width, uint32_t height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%u %u\n255\n", width, height);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      row[x * 3] = uint8_t((x * 255) / width + ((x ^ y) & 7));
      row[x * 3 + 1] = uint8_t((y * 255) / height);
      row[x * 3 + 2] = uint8_t(((x + y) * 255) / (width + height) + (x * y) % 11);
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  // fclose writes out what is still buffered, so a failure there also counts as a picture not
  // written.
  return std::fclose(file) == 0;
}

struct Picture {
  std::string ppm, temporary;
  ImageInstance* document = nullptr;
};

// The static's initializer runs once, on the first call, and sets up the libraries along with the
// directory. If mkdtemp fails the string stays empty for the whole process and no library is
// opened, which is why picture() tests it before it calls OpenImage.
std::string& directory() {
  static std::string made = [] {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/lumivar-bench-websave-XXXXXX";
    if (!mkdtemp(pattern)) return std::string();
    const std::string dir = pattern;
    const std::string list = dir + "/list.KtStr";
    if (FILE* file = std::fopen(list.c_str(), "wb")) {
      std::fputs("LinkedList\n{\n", file);
      for (const char* name : {"BMP", "ILBM", "IFFDEEP", "JPEG", "PCX", "PPM", "TARGA"})
        std::fprintf(file, "\tKt_Text,\t\t\t\"%s\",\n", name);
      std::fputs("}\n", file);
      std::fclose(file);
    }
    SetKTIOFormatListPath(list.c_str());
    OpenKtLibrary();
    InitImageClass();
    InitRootModeClass();
    InitPaintModeClass();
    SetKTIOErrorHook(quiet);
    OpenFormatLibrary();
    return dir;
  }();
  return made;
}

// Builds each size once, since the benchmark library may call a benchmark function several times
// while it settles the iteration count. The pointers handed out stay valid as other sizes are
// added, because map nodes do not move.
const Picture* picture(uint32_t width, uint32_t height) {
  static std::map<std::pair<uint32_t, uint32_t>, Picture> made;
  auto found = made.find({width, height});
  if (found != made.end()) return found->second.document ? &found->second : nullptr;
  // The entry goes in before anything can fail, so a failed size is remembered with a null
  // document and is not tried again.
  Picture& p = made[{width, height}];
  if (directory().empty()) return nullptr;
  const std::string stem = directory() + "/" + std::to_string(width) + "x" + std::to_string(height);
  p.ppm = stem + ".ppm";
  p.temporary = stem + "-preview.jpg";
  if (!writePicture(p.ppm, width, height)) return nullptr;
  p.document = OpenImage(p.ppm.c_str(), nullptr, KTIO_CALLER_SILENT | KTIO_CALLER_NO_THREAD);
  return p.document ? &p : nullptr;
}

void BM_WebSaveRecode(benchmark::State& state) {
  const Picture* p = picture(uint32_t(state.range(0)), uint32_t(state.range(1)));
  KtObject* jpeg = p ? NewObject("JPEGKTIO", TAG_DONE) : nullptr;
  // A missing picture also leaves jpeg null, so this one test covers both.
  if (!jpeg) return state.SkipWithError("no picture or no JPEG format");
  int64_t bytes = 0;
  for (auto _ : state) {
    ImageInstance* preview = nullptr;
    bytes = WebSaveRecode(p->document, p->temporary.c_str(), jpeg, kQuality, false, KTIO_CALLER_NO_THREAD, &preview);
    if (bytes < 0 || !preview) return state.SkipWithError("recoding failed");
    char text[48];
    WebSaveSizeText(uint64_t(bytes), text, sizeof text);
    benchmark::DoNotOptimize(text);
    // Each round makes its own preview; it is freed inside the loop, so its disposal is part of
    // the measured time.
    DisposeObject(ImageObject(preview));
  }
  state.counters["bytes"] = double(bytes);
  DisposeObject(jpeg);
  // Quality and progressive mode are set by free functions, not on the disposed object, so later
  // code in this process starts from 90 and 1.
  SetJPEGQuality(90);
  SetJPEGProgressive(1);
}

void BM_ReferenceCoderIntoDecoder(benchmark::State& state) {
  const Picture* p = picture(uint32_t(state.range(0)), uint32_t(state.range(1)));
  if (!p) return state.SkipWithError("no picture");
  const std::string command =
      "cjpeg -quality " + std::to_string(kQuality) + " " + p->ppm + " | djpeg -outfile /dev/null";
  // The time includes starting a shell and both programs. The status tested is the pipeline's,
  // which a plain shell takes from djpeg, its last command.
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("cjpeg | djpeg failed");
}

}  // namespace

BENCHMARK(BM_WebSaveRecode)->Args({2000, 1500})->Args({6000, 4000})->Unit(benchmark::kMillisecond)->UseRealTime();
// The work happens in child processes, whose CPU time is not counted as this process's, so only
// wall-clock time measures it.
BENCHMARK(BM_ReferenceCoderIntoDecoder)
    ->Args({2000, 1500})
    ->Args({6000, 4000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
