/*
 * Connects the image formats to the format library and lends both to the rest of the program
 * through tables of function pointers. Opening the library registers the formats first and then
 * opens it. The local functions are thin adapters that turn library results into the plain numbers
 * and pointers the hooks use. Installing the hooks only stores the functions; formats are
 * registered when the library is opened.
 */
#include "formats/RegisterFormats.h"


#include "formats/BMPKTIO.h"
#include "formats/DEEPKTIO.h"
#include "formats/FileThumbnail.h"
#include "formats/FormatLibrary.h"
#include "formats/ILBMKTIO.h"
#include "formats/JPEGKTIO.h"
#include "formats/OpenImage.h"
#include "formats/KTIOFormat.h"
#include "formats/PCXKTIO.h"
#include "formats/PPMKTIO.h"
#include "formats/SaveImage.h"
#include "formats/TGAKTIO.h"
#include "image/ImageLibrary.h"
#include "image/ProgressRequester.h"
#include "kt/widgets/FileRequester.h"

void RegisterKTIOFormats() {
  static const KTIOFormat* const formats[] = {
      &BMPKTIO, &ILBMKTIO, &IFFDEEPKTIO, &JPEGFormat, &PCXKTIO, &PPMKTIO, &TARGAKTIO,
  };
  // A format already registered keeps its class: loads on other threads may
  // hold objects of it.
  for (const KTIOFormat* format : formats) EnsureKTIOFormat(format);
}

KTIOBase* OpenFormatLibrary() {
  RegisterKTIOFormats();
  return OpenKTIO();
}

namespace {

// Answers 0 for success, 1 when the library does not open and 2 when it has no formats. In the
// last case the open is undone here, since `*library` stays unset and the caller has nothing to
// close.
int openFormats(void** library) {
  KTIOBase* opened = OpenFormatLibrary();
  if (!opened) return 1;
  if (KTIOFormatCount() == 0) {
    CloseKTIO();
    return 2;
  }
  *library = opened;
  return 0;
}

void closeFormats(void*) { CloseKTIO(); }

ImageInstance* openImage(const char* path) { return OpenImage(path, nullptr, 0); }

// A layer's picture: layers have no image thread of their own.
int loadImageFile(ImageInstance* image, const char* path) {
  // Declared outside the `if` because `path` may point into it until LoadImageFile returns.
  char chosen[IMAGE_PATH_SIZE];
  if (!path) {
    if (!RequestLoadPath(chosen)) return 0;
    path = chosen;
  }
  return LoadImageFile(image, path, nullptr, KTIO_CALLER_NO_THREAD);
}

int saveImage(ImageInstance* document, const char* path, const char* formatName, KtObject* format,
              uint32_t flags) {
  // The hook answers 1 for success and 0 for any failure, so the exact status is lost here.
  return SaveImageStatus(document, path, formatName, format, flags) == KTIO_OK ? 1 : 0;
}

// The format library reports loading and saving through the engine's
// progress requester.
void* openProgress(const char* title, const char* label) { return OpenProgress(nullptr, title, label); }
int updateProgress(void* progress, uint32_t current, uint32_t total) {
  return UpdateProgress(static_cast<ProgressRequester*>(progress), int32_t(current), int32_t(total), nullptr);
}
void closeProgress(void* progress) { CloseProgress(static_cast<ProgressRequester*>(progress)); }
// Handed over by address, so it has to live as long as the hooks are installed.
const KTIOProgressHooks progressHooks = {openProgress, updateProgress, closeProgress};

}  // namespace

void InstallProgressRequesterHooks() { SetKTIOProgressHooks(&progressHooks); }

void InstallImageFileHooks() {
  // Starts from the current hooks because the whole record is set again at the end; an empty one
  // would wipe the hooks not assigned here.
  ImageLibraryHooks hooks = GetImageLibraryHooks();
  hooks.openFormats = openFormats;
  hooks.closeFormats = closeFormats;
  hooks.openImage = openImage;
  hooks.saveImage = saveImage;
  hooks.loadImageFile = loadImageFile;
  SetImageLibraryHooks(hooks);
  SetFileThumbnailFunction(MakeFileThumbnail);
}
