// Row transfer between format row buffers and planar records, per source or
// target layout: the bytes of the row buffer moved per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "formats/ImageRecord.h"

namespace {

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kRows = 16;  // a decoder hands over a few rows at a time

uint32_t bytesPerPixel(KTIOPixelType type) {
  switch (type) {
    case KTIO_PIXEL_RGB:
    case KTIO_PIXEL_BGR: return 3;
    case KTIO_PIXEL_RGBX:
    case KTIO_PIXEL_BGRX: return 4;
    case KTIO_PIXEL_RGB565: return 2;
    default: return 1;
  }
}

void BM_PutRows(benchmark::State& state) {
  const auto type = KTIOPixelType(state.range(0));
  const KTIOPixelType recordType = state.range(1) ? type : KTIO_PIXEL_PLANAR_RGB;
  ImageRecord* record = NewImageRecord(kWidth, kRows, 24, 0, recordType);
  const uint32_t stride = kWidth * bytesPerPixel(type);
  std::vector<uint8_t> source(size_t(stride) * kRows);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 7);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PutRows(record, 0, 0, kWidth, kRows, int32_t(stride), type, source.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  FreeImageRecord(record);
}

void BM_GetRows(benchmark::State& state) {
  const auto type = KTIOPixelType(state.range(0));
  ImageRecord* record = NewImageRecord(kWidth, kRows, 24, 0, KTIO_PIXEL_PLANAR_RGB);
  const uint32_t stride = kWidth * bytesPerPixel(type);
  std::vector<uint8_t> target(size_t(stride) * kRows);
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetRows(record, 0, 0, kWidth, kRows, int32_t(stride), type, target.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(target.size()));
  FreeImageRecord(record);
}

}  // namespace

// Second argument 1: the record has the source's own layout (a plain copy).
BENCHMARK(BM_PutRows)
    ->ArgNames({"type", "same"})
    ->Args({KTIO_PIXEL_RGB, 0})
    ->Args({KTIO_PIXEL_BGR, 0})
    ->Args({KTIO_PIXEL_RGBX, 0})
    ->Args({KTIO_PIXEL_BGRX, 0})
    ->Args({KTIO_PIXEL_RGB565, 0})
    ->Args({KTIO_PIXEL_GREY, 0})
    ->Args({KTIO_PIXEL_INDEX, 0})
    ->Args({KTIO_PIXEL_GREY, 1})
    ->Args({KTIO_PIXEL_INDEX, 1});
BENCHMARK(BM_GetRows)->ArgName("type")->Arg(KTIO_PIXEL_RGB)->Arg(KTIO_PIXEL_BGR)->Arg(KTIO_PIXEL_RGBX);

BENCHMARK_MAIN();
