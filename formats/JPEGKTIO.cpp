#include "formats/JPEGKTIO.h"

#include <atomic>

#include "formats/JPEGCodec.h"
#include "formats/RootKTIO.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Slider.h"
#include "kt/widgets/Space.h"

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
    7003,
};

namespace {

// The options panel: the quality slider and the progressive check box, set
// from the current settings. Each change of either is written into its
// setting through Kt_WriteLong sent to the format object. Made when first
// asked for, so that the format objects the library makes for every file it
// reads (on any thread) build no widgets. NULL without the widget classes.
KtObject* buildOptionsPanel(KtObject* obj) {
  using namespace catalogue;
  KtObject* slider = nullptr;
  KtObject* box = nullptr;
  const int32_t quality = GetJPEGQuality();
  KtObject* panel = BuildObjectTreeTags(0,
      TB_VGroup,
          TB_VGroup,
              TB_Text, CatalogueString(kQuality),
              TB_HGroup,
                  TB_FText, CatalogueString(kLow),
                  TB_HSpace, 3,
                  TB_Child, "Slider", Kt_SetMin, 1, Kt_SetMax, 75, Kt_SetFormat, "%ld%%",
                      Kt_SetValue, quality < 1 ? 1 : quality > 75 ? 75 : quality, TB_Store, &slider, TB_End,
                  TB_HSpace, 3,
                  TB_FText, CatalogueString(kHigh),
              TB_End,
          TB_End,
          TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kProgressive), Kt_SetChecked,
              GetJPEGProgressive() ? 1 : 0, TB_Store, &box, TB_End,
      TB_End);
  if (!panel || !slider || !box) {
    DisposeObject(panel);
    return nullptr;
  }
  AddNotify(slider, Kt_SetValue, Kt_EveryTime, obj, 3, Kt_WriteLong, &jpegQuality, Kt_TriggerValue);
  AddNotify(box, Kt_SetChecked, Kt_EveryTime, obj, 3, Kt_WriteLong, &jpegProgressive, Kt_TriggerValue);
  return panel;
}

// The settings are answered by every JPEG object and shared by all of them;
// 7023 reads the quality here, where RootKTIO would set its flags.
KtWord JPEGMethods(KtObject* obj, uint32_t methodID, const KtWord* args) {
  switch (methodID) {
    case Kt_WriteLong:
      // The settings are read by saves on other threads: a panel's write
      // into them is an atomic store of the 32-bit value.
      if (args[0] == ToKtWord(&jpegQuality)) {
        SetJPEGQuality(int32_t(uint32_t(args[1])));
        return 0;
      }
      if (args[0] == ToKtWord(&jpegProgressive)) {
        SetJPEGProgressive(uint32_t(args[1]));
        return 0;
      }
      break;
    case Kt_GetKTIOSaveOptions:
      if (KtWord panel = DispatchKTIOFormat(obj, methodID, args)) return panel;
      if (KtObject* panel = buildOptionsPanel(obj)) {
        DoMethod(obj, Kt_SetKTIOSaveOptions, panel);
        return ToKtWord(panel);
      }
      return 0;
    case Kt_SetJPEGQuality: return KtWord(uint32_t(SetJPEGQuality(int32_t(args[0]))));
    case Kt_GetJPEGQuality: return KtWord(uint32_t(GetJPEGQuality()));
    case Kt_SetJPEGProgressive: return SetJPEGProgressive(uint32_t(args[0]));
    case Kt_GetJPEGProgressive: return GetJPEGProgressive();
    default: break;
  }
  return DispatchKTIOFormat(obj, methodID, args);
}

[[maybe_unused]] const bool jpegMethodsSet = (SetKTIOFormatMethods(&JPEGFormat, JPEGMethods), true);

}  // namespace
