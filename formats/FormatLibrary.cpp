#include "formats/FormatLibrary.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "formats/RootKTIO.h"
#include "formats/SafeSave.h"
#include "kt/core/Catalogue.h"
#include "kt/core/KtBase.h"
#include "kt/core/Requester.h"

namespace {

const char* const statusTexts[KTIO_STATUS_COUNT] = {
    "",
    "Done.",
    "Not enough memory.",
    "The file could not be read, or it is damaged.",
    "The file could not be written.",
    "Unknown error.",
    "The operation failed.",
    "This kind of picture is not supported.",
    "The file is in no format Lumivar knows.",
    "Cancelled.",
    "The file could not be opened.",
    "Only binary PPM files with 255 levels are supported.",
    "This format cannot save pictures.",
};

// A catalogue text, or the built-in English one while no catalogue is loaded.
const char* catalogueText(uint32_t number, const char* fallback) {
  const char* text = CatalogueString(number);
  return text && *text ? text : fallback;
}

const char* errorTitle() { return catalogueText(37, "Image File Error"); }
const char* loadingText() { return catalogueText(38, "Loading"); }
const char* savingText() { return catalogueText(39, "Saving"); }

int defaultErrorHook(const char* title, const char* text, KTIOStatus) {
  return int(ShowRequester(title, text, nullptr, AppScreen()));
}

std::atomic<KTIOErrorHook> errorHook{defaultErrorHook};

}  // namespace

// The library's one record. Loads run on several threads, each opening and
// closing the library around its work, so the count and the list are kept
// under one lock and each load works from its own copy of the names.
struct KTIOBase {
  std::mutex lock;
  uint32_t openCount = 0;
  std::vector<std::string> formatList;
  std::string listPath = KTIO_FORMAT_LIST_PATH;
};

namespace {

KTIOBase& base() {
  static KTIOBase* record = new KTIOBase;  // lives for the process: loads may run during exit
  return *record;
}

constexpr int kMaxListedFormats = 64;

std::vector<std::string> formatListCopy() {
  KTIOBase& library = base();
  std::lock_guard<std::mutex> hold(library.lock);
  return library.formatList;
}

// Opens and closes the progress requester through the installed hooks.
void* openProgress(const char* title, const char* label) {
  const KTIOProgressHooks* hooks = CurrentKTIOProgressHooks();
  if (!hooks || !hooks->open) return nullptr;
  return hooks->open(title, label);
}

void closeProgress(void* progress) {
  const KTIOProgressHooks* hooks = CurrentKTIOProgressHooks();
  if (progress && hooks && hooks->close) hooks->close(progress);
}

uint32_t progressInterval(const ImageRecord* record) { return std::max<uint32_t>(32, record->recordHeight / 20); }

// Asks the requester once more after the operation, so that a cancel at any
// moment (also between two updates) is honoured, then closes it.
KTIOStatus finishProgress(FormatRequest* request, KTIOStatus status) {
  if (request->requestProgress) {
    if (!UpdateKTIOProgress(request, 100, 100)) status = KTIO_ABORTED;
    closeProgress(request->requestProgress);
    request->requestProgress = nullptr;
  }
  return status;
}

// A zeroed record and request linked to each other, with the record types
// every load uses; NULL when memory ran out.
ImageRecord* newLoadRecord() {
  auto* record = new (std::nothrow) ImageRecord{};
  auto* request = new (std::nothrow) FormatRequest{};
  if (!record || !request) {
    delete record;
    delete request;
    return nullptr;
  }
  record->recordOpacity = 255;
  record->recordRequest = request;
  request->requestRecord = record;
  request->requestRGBType = KTIO_PIXEL_PLANAR_RGB;
  request->requestGreyType = KTIO_PIXEL_GREY;
  request->requestPaletteType = KTIO_PIXEL_PLANAR_RGB;
  return record;
}

thread_local bool silentLoad = false;
thread_local int quietLoads = 0;  // nested silent loads running on this thread

// Marks a silent load for its whole run, so that codecs keep their own
// messages to themselves too.
struct QuietLoad {
  const bool quiet;
  explicit QuietLoad(uint32_t callerFlags) : quiet((callerFlags & KTIO_CALLER_SILENT) != 0) {
    if (quiet) ++quietLoads;
  }
  ~QuietLoad() {
    if (quiet) --quietLoads;
  }
};

KTIOStatus asStatus(KtWord answer) { return KTIOStatus(uint32_t(answer)); }

bool showsProgress(KtObject* format, uint32_t callerFlags) {
  return !(callerFlags & KTIO_CALLER_SILENT) && !(uint32_t(DoMethod(format, Kt_GetKTIOFlags)) & KTIO_FORMAT_NO_PROGRESS);
}

// Runs the load step of a recognised request (allocation, progress, load,
// final progress question).
KTIOStatus loadRecognised(FormatRequest* request, KtObject* format, uint32_t callerFlags, const char* label) {
  ImageRecord* record = request->requestRecord;
  silentLoad = (callerFlags & KTIO_CALLER_SILENT) != 0;
  const int allocated = AllocImageRecordData(record);
  silentLoad = false;
  if (!allocated) return KTIO_NO_MEMORY;
  if (showsProgress(format, callerFlags)) request->requestProgress = openProgress(loadingText(), label);
  request->requestProgressInterval = progressInterval(record);
  const KTIORowWatch* watch = request->requestRowWatch;
  if (watch && watch->begin) watch->begin(watch->data, record);
  const KTIOStatus status = asStatus(DoMethod(format, Kt_LoadFile, request));
  if (watch && watch->end) watch->end(watch->data, status);
  request->requestRowWatch = nullptr;
  return finishProgress(request, status);
}

ImageRecord* endLoad(ImageRecord* record, KTIOStatus status, uint32_t callerFlags) {
  if (status == KTIO_OK) return record;
  FreeImageRecord(record);
  if (!(callerFlags & KTIO_CALLER_SILENT)) ShowKTIOError(status);
  return nullptr;
}

}  // namespace

bool KTIOAllocationIsSilent() { return silentLoad; }
bool KTIOLoadIsSilent() { return quietLoads > 0; }

const char* KTIOStatusText(KTIOStatus status) {
  if (status == 0 || status >= KTIO_STATUS_COUNT) return "";
  return catalogueText(status == KTIO_NO_SAVER ? 333 : 25 + status, statusTexts[status]);
}

void SetKTIOErrorHook(KTIOErrorHook hook) { errorHook.store(hook ? hook : defaultErrorHook); }

int ShowKTIOError(KTIOStatus status) {
  if (status == KTIO_ABORTED) return 1;
  return errorHook.load()(errorTitle(), KTIOStatusText(status), status);
}

void SetKTIOFormatListPath(const char* path) {
  KTIOBase& library = base();
  std::lock_guard<std::mutex> hold(library.lock);
  library.listPath = path ? path : KTIO_FORMAT_LIST_PATH;
}

KTIOBase* OpenKTIO() {
  OpenKtLibrary();
  InitRootKTIOClass();
  KTIOBase& library = base();
  std::lock_guard<std::mutex> hold(library.lock);
  if (library.openCount == 0) {
    library.formatList.clear();
    char names[kMaxListedFormats][KTIO_NAME_SIZE];
    // A missing or broken list leaves the list empty: every file is then
    // unrecognised, and nothing is reported here.
    const int count = ReadKTIOFormatList(library.listPath.c_str(), names, kMaxListedFormats);
    for (int i = 0; i < count; ++i) library.formatList.emplace_back(names[i]);
  }
  ++library.openCount;
  return &library;
}

void CloseKTIO() {
  KTIOBase& library = base();
  {
    std::lock_guard<std::mutex> hold(library.lock);
    if (library.openCount == 0) return;
    if (--library.openCount == 0) {
      library.formatList.clear();
    }
  }
  CloseKtLibrary();
}

uint32_t KTIOFormatCount() {
  KTIOBase& library = base();
  std::lock_guard<std::mutex> hold(library.lock);
  return uint32_t(library.formatList.size());
}

const char* KTIOFormatName(uint32_t index) {
  KTIOBase& library = base();
  std::lock_guard<std::mutex> hold(library.lock);
  return index < library.formatList.size() ? library.formatList[index].c_str() : nullptr;
}

namespace {
const char* const saveFormats[] = {"JPEG"};
}

uint32_t KTIOSaveFormatCount() { return uint32_t(std::size(saveFormats)); }

const char* KTIOSaveFormatName(uint32_t index) {
  return index < std::size(saveFormats) ? saveFormats[index] : nullptr;
}

ImageRecord* LoadImageRecord(const char* path, const uint32_t* flags, const KTIORowWatch* watch) {
  if (!path) return nullptr;
  const uint32_t callerFlags = flags ? *flags : 0;
  const QuietLoad quiet(callerFlags);
  struct stat status;
  FILE* file = nullptr;
  if (stat(path, &status) != 0 || !(file = std::fopen(path, "rb"))) return endLoad(nullptr, KTIO_CANNOT_OPEN, callerFlags);

  ImageRecord* record = newLoadRecord();
  auto* header = new (std::nothrow) uint8_t[KTIO_HEADER_SIZE]();
  if (!record || !header) {
    delete[] header;
    FreeImageRecord(record);
    std::fclose(file);
    return endLoad(nullptr, KTIO_FAILED, callerFlags);
  }
  FormatRequest* request = record->recordRequest;
  KTIOStatus result = KTIO_NOT_RECOGNISED;
  if (std::fread(header, 1, KTIO_HEADER_SIZE, file) == 0) {
    result = KTIO_READ_ERROR;
  } else {
    std::rewind(file);
    request->requestHeader = header;
    request->requestHeaderSize = KTIO_HEADER_SIZE;
    request->requestFile = file;
    request->requestPath = path;
    request->requestFileSize = uint64_t(status.st_size);
    request->requestRowWatch = watch;
    // A format that claims the file but refuses it (too large, a variant it
    // does not handle) says why; that answer is reported when no later
    // format loads the file, rather than "unknown format".
    KTIOStatus refusal = KTIO_NOT_RECOGNISED;
    bool recognised = false;
    for (const std::string& name : formatListCopy()) {
      char className[KTIO_NAME_SIZE];
      KtObject* format = KTIOClassName(name.c_str(), className) ? NewObject(className, TAG_DONE) : nullptr;
      if (!format) continue;
      const KTIOStatus answer = asStatus(DoMethod(format, Kt_RecogniseFile, request));
      if (answer != KTIO_OK) {
        DisposeObject(format);
        if (refusal == KTIO_NOT_RECOGNISED && answer != KTIO_UNSUPPORTED && answer != KTIO_NOT_RECOGNISED &&
            answer != KTIO_CANNOT_OPEN)
          refusal = answer;
        std::rewind(file);
        continue;
      }
      std::snprintf(request->requestFormatName, sizeof request->requestFormatName, "%s", name.c_str());
      std::rewind(file);
      std::string label = std::string(loadingText()) + " " + name;
      result = loadRecognised(request, format, callerFlags, label.c_str());
      DisposeObject(format);
      recognised = true;
      break;
    }
    if (!recognised) result = refusal;
  }
  request->requestHeader = nullptr;
  request->requestFile = nullptr;
  request->requestRowWatch = nullptr;
  delete[] header;
  std::fclose(file);
  return endLoad(record, result, callerFlags);
}

ImageRecord* LoadImageRecordFrom(KtObject* format, const uint32_t* flags) {
  const uint32_t callerFlags = flags ? *flags : 0;
  const QuietLoad quiet(callerFlags);
  ImageRecord* record = format ? newLoadRecord() : nullptr;
  if (!record) return endLoad(nullptr, KTIO_FAILED, callerFlags);
  FormatRequest* request = record->recordRequest;
  KTIOStatus result = KTIO_NOT_RECOGNISED;
  if (asStatus(DoMethod(format, Kt_RecogniseFile, request)) == KTIO_OK)
    result = loadRecognised(request, format, callerFlags, loadingText());
  return endLoad(record, result, callerFlags);
}

namespace {
KTIOStatus saveThrough(FormatRequest* request, const char* path, const char* formatName, KtObject* format,
                       uint32_t flags);
}

KTIOStatus SaveImageRecord(FormatRequest* request, const char* path, const char* formatName, KtObject* format,
                           uint32_t flags) {
  if (!request || !request->requestRecord) return KTIO_FAILED;
  // Saving needs no format list, so callers need not have opened the
  // library; the format classes still need the object library.
  OpenKtLibrary();
  InitRootKTIOClass();
  KTIOStatus status = saveThrough(request, path, formatName, format, flags);
  CloseKtLibrary();
  return status;
}

namespace {

KTIOStatus saveThrough(FormatRequest* request, const char* path, const char* formatName, KtObject* format,
                       uint32_t flags) {
  KtObject* madeFormat = nullptr;
  if (!format) {
    char className[KTIO_NAME_SIZE];
    if (KTIOClassName(formatName, className)) madeFormat = NewObject(className, TAG_DONE);
    if (!madeFormat) {
      ShowKTIOError(KTIO_NOT_RECOGNISED);
      return KTIO_NOT_RECOGNISED;
    }
    format = madeFormat;
  }
  const char* const callerPath = request->requestPath;
  // The requester shows the label for as long as it is open: it lives to the end.
  std::string label;
  if (showsProgress(format, flags)) {
    label = std::string(savingText()) + " " + (formatName ? formatName : "");
    request->requestProgress = openProgress(savingText(), label.c_str());
  }
  request->requestProgressInterval = progressInterval(request->requestRecord);

  // The new file is written beside the target and only renamed over it once
  // it is complete, so a failed or cancelled save leaves the old file as it
  // was (and leaves no partial file behind).
  SafeSaveFile save{};
  KTIOStatus status = path ? BeginSafeSave(&save, path) : KTIO_CANNOT_OPEN;
  if (status == KTIO_OK) {
    if (uint32_t(DoMethod(format, Kt_GetKTIOFlags)) & KTIO_FORMAT_OPENS_FILE) {
      request->requestPath = save.tempPath;
      request->requestFile = nullptr;
      status = asStatus(DoMethod(format, Kt_SaveFile, request));
    } else {
      request->requestPath = path;
      request->requestFile = save.file;
      status = asStatus(DoMethod(format, Kt_SaveFile, request));
      request->requestFile = nullptr;
    }
  }
  status = finishProgress(request, status);
  if (path && save.tempPath[0]) status = FinishSafeSave(&save, status, (flags & KTIO_CALLER_BACKUP) != 0);
  request->requestPath = callerPath ? callerPath : path;
  DisposeObject(madeFormat);
  if (status != KTIO_OK) ShowKTIOError(status);
  return status;
}

}  // namespace
