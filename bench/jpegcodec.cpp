// Loading a 4000 x 3000 JPEG into a record and saving it back at quality 90,
// beside the reference command-line coder and decoder on the same file in
// the same run: the ratios are the cost of our row transfer and records.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/FormatLibrary.h"
#include "formats/JPEGKTIO.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

// Paths of the fixture in one scratch directory. ready turns true only at the very end of the
// setup, while directory is set as soon as it exists, so a half-made fixture can still be removed.
struct Files {
  std::string directory, ppm, jpeg, out, list;
  bool ready = false;
};

// Takes the place of the error display and prints nothing, so messages don't mix with the
// benchmark's table.
int quiet(const char*, const char*, KTIOStatus) { return 1; }

const Files& files() {
  // The lambda runs once, at the first call, and later calls return the same paths. Each failed
  // step returns early with ready still false, which the benchmarks turn into a skip.
  static const Files made = [] {
    Files f;
    char pattern[] = "/tmp/lumivar-bench-XXXXXX";
    if (!mkdtemp(pattern)) return f;
    f.directory = pattern;
    f.ppm = f.directory + "/picture.ppm";
    f.jpeg = f.directory + "/picture.jpg";
    f.out = f.directory + "/saved.jpg";
    f.list = f.directory + "/list.KtStr";
    FILE* file = std::fopen(f.ppm.c_str(), "wb");
    if (!file) return f;
    std::fprintf(file, "P6\n%u %u\n255\n", kWidth, kHeight);
    std::vector<uint8_t> row(kWidth * 3);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // The waves are chosen to fit a byte without wrapping: red 38 to 218, green 48 to 220
        // including the added 0 to 12, blue 40 to 160. The small green pattern adds fine detail to
        // the smooth waves.
        row[x * 3] = uint8_t(128 + 90 * std::sin(x / 37.0) * std::cos(y / 53.0));
        row[x * 3 + 1] = uint8_t(128 + 80 * std::sin((x + y) / 61.0) + ((x * 7 + y * 3) % 13));
        row[x * 3 + 2] = uint8_t(100 + 60 * std::cos(x / 29.0 - y / 41.0));
      }
      std::fwrite(row.data(), 1, row.size(), file);
    }
    std::fclose(file);
    // The JPEG comes from the reference coder and not from our own, so the load benchmarks don't
    // depend on our saving.
    if (std::system(("cjpeg -quality 90 -outfile " + f.jpeg + " " + f.ppm).c_str()) != 0) return f;
    file = std::fopen(f.list.c_str(), "wb");
    std::fputs("LinkedList\n{\n\tKt_Text,\t\t\t\"JPEG\",\n}\n", file);
    std::fclose(file);
    // The format, the error hook and the list path are all in place before the library is opened.
    RegisterKTIOFormat(&JPEGFormat);
    SetKTIOErrorHook(quiet);
    SetKTIOFormatListPath(f.list.c_str());
    OpenKTIO();
    f.ready = true;
    return f;
  }();
  return made;
}

// A named constant because LoadImageRecord takes the flags by address.
const uint32_t kSilent = KTIO_CALLER_SILENT;

void BM_LoadRecord(benchmark::State& state) {
  if (!files().ready) return state.SkipWithError("no fixture");
  for (auto _ : state) {
    ImageRecord* record = LoadImageRecord(files().jpeg.c_str(), &kSilent);
    if (!record) return state.SkipWithError("load failed");
    // Freed inside the loop, so records of 12 million pixels don't pile up; the freeing is part of
    // the measured time.
    FreeImageRecord(record);
  }
}

void BM_ReferenceDecoder(benchmark::State& state) {
  if (!files().ready) return state.SkipWithError("no fixture");
  // The decoded picture is thrown away, so no disk write is timed; the start of the process is.
  const std::string command = "djpeg -outfile /dev/null " + files().jpeg;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("djpeg failed");
}

void BM_SaveRecord(benchmark::State& state) {
  if (!files().ready) return state.SkipWithError("no fixture");
  // Loaded once before the loop, so only the saving is timed.
  ImageRecord* record = LoadImageRecord(files().jpeg.c_str(), &kSilent);
  if (!record) return state.SkipWithError("load failed");
  // The same quality as in the cjpeg command line. The argument, 0 or 1, switches progressive
  // coding for both coders alike.
  SetJPEGQuality(90);
  SetJPEGProgressive(uint32_t(state.range(0)));
  for (auto _ : state) {
    // A fresh, zeroed request each time, so nothing a save may leave in it reaches the next one.
    FormatRequest request{};
    request.requestRecord = record;
    if (SaveImageRecord(&request, files().out.c_str(), "JPEG", nullptr, KTIO_CALLER_SILENT) != KTIO_OK)
      return state.SkipWithError("save failed");
  }
  FreeImageRecord(record);
}

void BM_ReferenceEncoder(benchmark::State& state) {
  if (!files().ready) return state.SkipWithError("no fixture");
  const std::string command = std::string("cjpeg -quality 90 ") + (state.range(0) ? "-progressive " : "") +
                              "-outfile " + files().out + " " + files().ppm;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("cjpeg failed");
}

}  // namespace

// Real time throughout, because djpeg and cjpeg work in child processes whose processor time is
// not counted as this program's.
BENCHMARK(BM_LoadRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveRecord)->ArgName("progressive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceEncoder)->ArgName("progressive")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // An empty name means that no directory was made, and then nothing is removed. The test is on
  // directory and not on ready, so a fixture that failed halfway is cleared away too.
  if (!files().directory.empty()) std::system(("rm -rf " + files().directory).c_str());
  return 0;
}
