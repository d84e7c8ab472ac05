// Load time of each reader for a 4000 x 3000 picture, beside ImageMagick's
// convert turning the same file into PPM (run through the shell, so its
// figure includes starting the program).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "formats/BMPKTIO.h"
#include "formats/DEEPKTIO.h"
#include "formats/FormatRequest.h"
#include "formats/ILBMKTIO.h"
#include "formats/ImageRecord.h"
#include "formats/PCXKTIO.h"
#include "formats/PPMKTIO.h"
#include "formats/TGAKTIO.h"

namespace {

// The first benchmark to run creates a directory of sample files, some written by the program's
// own savers and the rest by command-line converters fed from its PPM files. Each reader then
// loads its file from disk repeatedly, and for most formats a partner benchmark runs convert on
// the same file. Both report megapixels per second, so the pairs compare directly.
constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;

// A picture with smooth areas, flat runs and edges; `colours` limits it to
// that many values per pixel (for palette files).
ImageRecord* makePicture(uint32_t colours) {
    ImageRecord* record = NewImageRecord(kWidth, kHeight, 24, 0, KTIO_PIXEL_PLANAR_RGB);
    std::vector<uint8_t> row(size_t(kWidth) * 3);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint32_t r = (x * 255 / kWidth), g = (y * 255 / kHeight), b = ((x / 64 + y / 64) & 1) ? 200 : 40;
            // Any non-zero `colours` applies these same masks. Red and green keep 8 levels each
            // and blue keeps two (200 becomes 192, 40 becomes 0), so at most 128 colours remain,
            // which fits an 8-bit palette.
            if (colours) r &= 0xE0, g &= 0xE0, b &= 0xC0;
            row[3 * x] = uint8_t(r), row[3 * x + 1] = uint8_t(g), row[3 * x + 2] = uint8_t(b);
        }
        PutRows(record, 0, y, kWidth, 1, int32_t(row.size()), KTIO_PIXEL_RGB, row.data());
    }
    return record;
}

bool save(const KTIOFormat& format, ImageRecord* record, const std::string& path) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    FormatRequest request{};
    request.requestFile = file;
    request.requestRecord = record;
    KTIOStatus status = format.save(&request);
    // The file is closed whatever the saver answered, and a failed close counts as a failed save
    // because buffered data may only be written then.
    return fclose(file) == 0 && status == KTIO_OK;
}

struct Files {
    std::string directory;
    std::string tgaRaw, tgaRLE, bmp24, bmpRLE8, pcx24, ppm, deep, ilbm24, ilbm8;

    Files() {
        char pattern[] = "/tmp/lumivar-bench-XXXXXX";
        directory = mkdtemp(pattern) ? pattern : "/tmp";
        tgaRaw = directory + "/raw.tga", tgaRLE = directory + "/rle.tga", bmp24 = directory + "/24.bmp";
        bmpRLE8 = directory + "/rle8.bmp", pcx24 = directory + "/24.pcx", ppm = directory + "/p.ppm";
        deep = directory + "/p.deep", ilbm24 = directory + "/24.ilbm", ilbm8 = directory + "/8.ilbm";
        ImageRecord* picture = makePicture(0);
        // The Targa saver takes its compression from this global, not from the request, so it is
        // set before each save and put back to 0 afterwards.
        TargaRLESwitch = 0;
        save(TARGAKTIO, picture, tgaRaw);
        TargaRLESwitch = 1;
        save(TARGAKTIO, picture, tgaRLE);
        TargaRLESwitch = 0;
        save(BMPKTIO, picture, bmp24);
        save(PPMKTIO, picture, ppm);
        save(IFFDEEPKTIO, picture, deep);
        FreeImageRecord(picture);
        // The reduced picture is needed for the palette files: the tools below have to fit it into
        // 8 planes or 8 bits per pixel.
        ImageRecord* palette = makePicture(256);
        const std::string palettePpm = directory + "/palette.ppm";
        save(PPMKTIO, palette, palettePpm);
        FreeImageRecord(palette);
        // These files come from outside tools, which read the PPM files, so both must be on disk
        // by now.
        run("ppmtopcx -24bit " + ppm + " > " + pcx24);
        run("ppmtoilbm -24force " + ppm + " > " + ilbm24);
        run("ppmtoilbm -maxplanes 8 " + palettePpm + " > " + ilbm8);
        run("convert " + palettePpm + " -type palette -compress RLE bmp3:" + bmpRLE8);
    }
    ~Files() { run("rm -rf " + directory); }
    static void run(const std::string& command) {
        // The tool's own messages are dropped. A failure is printed but does not stop the setup,
        // so the other files are still made.
        if (std::system((command + " 2>/dev/null").c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    }
};

Files& files() {
    // Made on first use and shared by all the benchmarks, so the samples are written once per run.
    static Files made;
    return made;
}

// Recognise, allocate and load, as the format library does, then convert as
// opening a document does.
bool load(const KTIOFormat& format, const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    struct stat status;
    fstat(fileno(file), &status);
    // Zeroed first, so a file shorter than the header leaves zeros at the end and not stray bytes.
    uint8_t header[KTIO_HEADER_SIZE] = {};
    fread(header, 1, sizeof header, file);
    // Reading the header moved the position, so the reader is given the file from its start again.
    fseek(file, 0, SEEK_SET);
    ImageRecord* record = new ImageRecord{};
    FormatRequest request{};
    request.requestPath = path.c_str();
    request.requestFile = file;
    request.requestHeader = header;
    request.requestHeaderSize = KTIO_HEADER_SIZE;
    request.requestFileSize = uint64_t(status.st_size);
    request.requestRecord = record;
    request.requestRGBType = KTIO_PIXEL_PLANAR_RGB;
    request.requestGreyType = KTIO_PIXEL_GREY;
    request.requestPaletteType = KTIO_PIXEL_PLANAR_RGB;
    // The order matters: the record starts out empty, so recognising must describe the picture
    // before its data can be allocated, and loading needs that data. The first failure skips the
    // rest.
    bool ok = format.recognise(&request) == KTIO_OK && AllocImageRecordData(record) && format.load(&request) == KTIO_OK;
    // Palette and bit-plane records become three planes before a document takes them.
    if (ok && record->recordPixelType != KTIO_PIXEL_PLANAR_RGB) {
        // The planar copy is made only for its cost and is released at once, separately from the
        // loaded record.
        ImageRecord* planar = ConvertToRGB(record, KTIO_PIXEL_PLANAR_RGB);
        ok = planar != nullptr;
        FreeImageRecord(planar);
    }
    FreeImageRecord(record);
    fclose(file);
    return ok;
}


// A pointer to member names the file at registration without creating the samples. They are made
// by files() here, before the timed loop.
void readerBenchmark(benchmark::State& state, const KTIOFormat* format, std::string Files::*path) {
    const std::string& file = files().*path;
    for (auto _ : state)
        if (!load(*format, file)) state.SkipWithError("load failed");
    // Each iteration counts as 12 megapixels, divided by the elapsed time: 10 loads in 2 seconds
    // give 60 MP/s.
    state.counters["MP/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void convertBenchmark(benchmark::State& state, std::string Files::*path) {
    // The PPM output is thrown away, so no time goes into writing a result to disk.
    const std::string command = "convert " + files().*path + " ppm:/dev/null 2>/dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
    state.counters["MP/s"] =
        benchmark::Counter(double(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

// Registers a reader and its convert partner under the same name. Wall-clock time is needed
// because convert works in a child process, whose CPU time is not this process's own. Its
// iterations are fixed at two.
#define READER(name, format, member)                                                                  \
    BENCHMARK_CAPTURE(readerBenchmark, name, &format, &Files::member)->Unit(benchmark::kMillisecond)->UseRealTime(); \
    BENCHMARK_CAPTURE(convertBenchmark, name, &Files::member)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)

READER(tga_raw, TARGAKTIO, tgaRaw);
READER(tga_rle, TARGAKTIO, tgaRLE);
READER(bmp_24, BMPKTIO, bmp24);
READER(bmp_rle8, BMPKTIO, bmpRLE8);
READER(pcx_24, PCXKTIO, pcx24);
READER(ppm, PPMKTIO, ppm);
READER(ilbm_24, ILBMKTIO, ilbm24);
READER(ilbm_8, ILBMKTIO, ilbm8);
// This format is registered without the macro, so it has no convert figure beside it.
BENCHMARK_CAPTURE(readerBenchmark, deep, &IFFDEEPKTIO, &Files::deep)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
