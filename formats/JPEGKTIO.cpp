#include "formats/JPEGKTIO.h"

#include <atomic>

#include "formats/JPEGCodec.h"
#include "formats/RootKTIO.h"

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

namespace {

// The settings are answered by every JPEG object and shared by all of them;
// 7023 reads the quality here, where RootKTIO would set its flags.
KtWord JPEGMethods(KtObject* obj, uint32_t methodID, const KtWord* args) {
  switch (methodID) {
    case Kt_SetJPEGQuality: return KtWord(uint32_t(SetJPEGQuality(int32_t(args[0]))));
    case Kt_GetJPEGQuality: return KtWord(uint32_t(GetJPEGQuality()));
    case Kt_SetJPEGProgressive: return SetJPEGProgressive(uint32_t(args[0]));
    case Kt_GetJPEGProgressive: return GetJPEGProgressive();
    default: return DispatchKTIOFormat(obj, methodID, args);
  }
}

[[maybe_unused]] const bool jpegMethodsSet = (SetKTIOFormatMethods(&JPEGFormat, JPEGMethods), true);

}  // namespace
