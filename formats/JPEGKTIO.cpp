#include "formats/JPEGKTIO.h"

#include <atomic>

#include "formats/JPEGCodec.h"

namespace {

// Written by the options panels and the Web Save thread, read at the start
// of each save: the last writer wins.
std::atomic<int32_t> jpegQuality{90};
std::atomic<uint32_t> jpegProgressive{1};

KTIOStatus saveWithSettings(FormatRequest* request) {
  const JPEGSaveSettings settings{jpegQuality.load(), jpegProgressive.load() != 0};
  return JPEGSave(request, settings);
}

}  // namespace

int32_t GetJPEGQuality() { return jpegQuality.load(); }
int32_t SetJPEGQuality(int32_t quality) {
  jpegQuality.store(quality);
  return quality;
}
uint32_t GetJPEGProgressive() { return jpegProgressive.load(); }
uint32_t SetJPEGProgressive(uint32_t progressive) {
  jpegProgressive.store(progressive);
  return progressive;
}

const KTIOFormat JPEGFormat = {
    "JPEG",
    KTIO_KIND_LOAD_SAVE,
    KTIO_FORMAT_FLAG_ANY | KTIO_FORMAT_OPENS_FILE,
    "jpg",
    JPEGRecognise,
    JPEGLoad,
    saveWithSettings,
};
