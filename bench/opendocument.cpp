// Opening a 4000 x 3000 JPEG into a document and saving the document back
// at quality 90, beside the reference command-line decoder and coder on the
// same file in the same run: the ratios are the cost of the record, the
// plane hand-over, the compose before saving and the row transfer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "formats/FileThumbnail.h"
#include "formats/FormatLibrary.h"
#include "formats/JPEGKTIO.h"
#include "formats/OpenImage.h"
#include "formats/RegisterFormats.h"
#include "formats/SaveImage.h"
#include "host/exec.h"
#include "image/Image.h"
#include "image/RootMode.h"
#include "kt/core/KtBase.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
constexpr uint32_t kQuiet = KTIO_CALLER_SILENT | KTIO_CALLER_NO_THREAD;

struct Fixture {
  std::string directory, ppm, jpeg, out, list;
  bool ready = false;
};

int quiet(const char*, const char*, KTIOStatus) { return 1; }

// A picture with gradients and fine texture, so the coder has work to do.
bool writePicture(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  std::fprintf(file, "P6\n%u %u\n255\n", kWidth, kHeight);
  std::vector<uint8_t> row(kWidth * 3);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      row[x * 3] = uint8_t((x * 255) / kWidth + ((x ^ y) & 7));
      row[x * 3 + 1] = uint8_t((y * 255) / kHeight);
      row[x * 3 + 2] = uint8_t(((x + y) * 255) / (kWidth + kHeight) + (x * y) % 11);
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  return std::fclose(file) == 0;
}

const Fixture& fixture() {
  static const Fixture made = [] {
    Fixture f;
    char pattern[] = "/tmp/lumivar-bench-XXXXXX";
    if (!mkdtemp(pattern)) return f;
    f.directory = pattern;
    f.ppm = f.directory + "/picture.ppm";
    f.jpeg = f.directory + "/picture.jpg";
    f.out = f.directory + "/saved.jpg";
    f.list = f.directory + "/list.KtStr";
    if (!writePicture(f.ppm)) return f;
    if (std::system(("cjpeg -quality 90 -outfile " + f.jpeg + " " + f.ppm).c_str()) != 0) return f;
    // The shipped list, so that opening asks the formats before JPEG first.
    FILE* list = std::fopen(f.list.c_str(), "wb");
    if (!list) return f;
    std::fputs("LinkedList\n{\n", list);
    for (const char* name : {"BMP", "ILBM", "IFFDEEP", "JPEG", "PCX", "PPM", "TARGA"})
      std::fprintf(list, "\tKt_Text,\t\t\t\"%s\",\n", name);
    std::fputs("}\n", list);
    std::fclose(list);
    SetKTIOFormatListPath(f.list.c_str());
    OpenKtLibrary();
    InitImageClass();
    InitRootModeClass();
    InitPaintModeClass();
    SetKTIOErrorHook(quiet);
    OpenFormatLibrary();
    f.ready = true;
    return f;
  }();
  return made;
}

void BM_OpenDocument(benchmark::State& state) {
  if (!fixture().ready) return state.SkipWithError("no fixture");
  for (auto _ : state) {
    ImageInstance* document = OpenImage(fixture().jpeg.c_str(), nullptr, kQuiet);
    if (!document) return state.SkipWithError("open failed");
    DisposeObject(ImageObject(document));
  }
}

// The file requester's preview of the same file: the open above, then the
// picture scaled into its thumbnail.
void BM_FileThumbnail(benchmark::State& state) {
  if (!fixture().ready) return state.SkipWithError("no fixture");
  for (auto _ : state) {
    KtObject* thumbnail = MakeFileThumbnail(fixture().jpeg.c_str(), nullptr, nullptr);
    if (!thumbnail) return state.SkipWithError("thumbnail failed");
    DisposeObject(thumbnail);
  }
}

// The decode into a record alone: what opening adds beyond it is the
// document's making.
void BM_LoadRecord(benchmark::State& state) {
  if (!fixture().ready) return state.SkipWithError("no fixture");
  for (auto _ : state) {
    ImageRecord* record = LoadImageRecord(fixture().jpeg.c_str(), &kQuiet);
    if (!record) return state.SkipWithError("load failed");
    FreeImageRecord(record);
  }
}

void BM_ReferenceDecoder(benchmark::State& state) {
  if (!fixture().ready) return state.SkipWithError("no fixture");
  const std::string command = "djpeg -outfile /dev/null " + fixture().jpeg;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("djpeg failed");
}

void BM_SaveDocument(benchmark::State& state) {
  if (!fixture().ready) return state.SkipWithError("no fixture");
  ImageInstance* document = OpenImage(fixture().jpeg.c_str(), nullptr, kQuiet);
  if (!document) return state.SkipWithError("open failed");
  SetJPEGQuality(90);
  SetJPEGProgressive(0);
  for (auto _ : state)
    if (SaveImageStatus(document, fixture().out.c_str(), "JPEG", nullptr, KTIO_CALLER_SILENT | KTIO_CALLER_COPY) !=
        KTIO_OK)
      return state.SkipWithError("save failed");
  DisposeObject(ImageObject(document));
}

void BM_ReferenceEncoder(benchmark::State& state) {
  if (!fixture().ready) return state.SkipWithError("no fixture");
  const std::string command = "cjpeg -quality 90 -outfile " + fixture().out + " " + fixture().ppm;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) return state.SkipWithError("cjpeg failed");
}

}  // namespace

BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileThumbnail)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadRecord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceDecoder)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReferenceEncoder)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  InitExec();  // documents and their locks expect the calling thread to be a task
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!fixture().directory.empty()) std::system(("rm -rf " + fixture().directory).c_str());
  return 0;
}
