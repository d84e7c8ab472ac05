// What a format is handed for one recognise, load or save, and the progress
// seam the formats report rows through.
#pragma once

#include <cstdint>
#include <cstdio>

#include "formats/ImageRecord.h"
#include "formats/KTIOStatus.h"

constexpr uint32_t KTIO_HEADER_SIZE = 512;
constexpr uint32_t KTIO_NAME_SIZE = 256;

// Lets the caller of a load use a record's rows while the rest are still
// being read, all on the loading thread: `begin` once the record is
// allocated and before the format fills it, `rows` whenever a format that
// reads from the top has finished rows [0, rowsDone), and `end` once the
// format has returned, with its status, before the record may be freed.
// `rows` is called only by formats that store each row once, top row first.
struct KTIORowWatch {
  void* data;
  void (*begin)(void* data, ImageRecord* record);
  void (*rows)(void* data, uint32_t rowsDone);
  void (*end)(void* data, KTIOStatus status);
};

// Allocated zeroed by the library routine that runs the operation; formats
// only read it, except for the record they fill.
struct FormatRequest {
  const char* requestPath;         // the file, or NULL for a file-less source
  FILE* requestFile;               // opened "rb" for recognise/load, "wb" for save unless the format opens it
  uint8_t* requestHeader;          // the first 512 bytes, zero beyond a shorter file; load only
  uint32_t requestHeaderSize;      // 512, also for a shorter file
  uint64_t requestFileSize;        // from the file's status
  char requestFormatName[KTIO_NAME_SIZE];  // the format that recognised the file
  ImageRecord* requestRecord;      // the record to fill (load) or to write (save)
  void* requestProgress;           // the progress requester, or NULL
  uint32_t requestProgressInterval;  // rows between progress updates: max(32, height / 20)
  KTIOPixelType requestRGBType;    // 1
  KTIOPixelType requestGreyType;   // 9
  KTIOPixelType requestPaletteType;  // 1
  int32_t requestByteOrder;        // 1 makes the byte-order routines swap
  const KTIORowWatch* requestRowWatch;  // the caller's watch over a load, or NULL
};

// The progress requester lives in the image engine; the library reaches it
// through these hooks, which the application installs (and tests replace).
// Without hooks no requester opens and every update answers "go on".
struct KTIOProgressHooks {
  void* (*open)(const char* title, const char* label);
  // 1 go on, 0 stop (the user cancelled or the thread was told to stop).
  int (*update)(void* progress, uint32_t current, uint32_t total);
  void (*close)(void* progress);
};
void SetKTIOProgressHooks(const KTIOProgressHooks* hooks);  // NULL removes them
const KTIOProgressHooks* CurrentKTIOProgressHooks();

// A stop question for the loads and saves of the calling thread, asked
// with the progress updates whether or not a requester is open: work that
// may be called off while it reads a large file (the file requester's
// thumbnails, whose requester may close at any moment) installs one for
// the length of a scope. Answers true when the operation should stop.
using KTIOStopQuestion = bool (*)();
class KTIOStopScope {
 public:
  explicit KTIOStopScope(KTIOStopQuestion question);
  ~KTIOStopScope();
  KTIOStopScope(const KTIOStopScope&) = delete;
  KTIOStopScope& operator=(const KTIOStopScope&) = delete;

 private:
  KTIOStopQuestion previous_;
};
// Whether the calling thread has a stop question, and its answer (false
// without one).
bool KTIOStopQuestionInstalled();
bool KTIOStopAsked();

// Asks the calling thread's stop question, then the request's progress
// requester: 1 go on, 0 stop. A request without a requester answers 1
// unless the stop question says stop.
int UpdateKTIOProgress(FormatRequest* request, uint32_t current, uint32_t total);

// What a format calls after each block of rows: asks the requester (and
// the stop question) when rowsDone has reached a multiple of
// requestProgressInterval (the rows of one call may cross a multiple) and
// answers KTIO_OK, or KTIO_ABORTED when the user stopped or the thread's
// work was called off. rowsBefore is the count before this block.
KTIOStatus ReportKTIORows(FormatRequest* request, uint32_t rowsBefore, uint32_t rowsDone);

// What a format that reads from the top calls once rows [0, rowsDone) of
// the record hold their final pixels: passes them to the request's watch.
inline void ReportKTIOTopRows(FormatRequest* request, uint32_t rowsDone) {
  const KTIORowWatch* watch = request ? request->requestRowWatch : nullptr;
  if (watch && watch->rows) watch->rows(watch->data, rowsDone);
}

// The standard buffered transfers on requestFile; they answer the number of
// whole items moved, as fread/fwrite do. SeekRequest answers 0 or -1.
size_t ReadBytes(void* buffer, size_t size, size_t count, FormatRequest* request);
size_t WriteBytes(const void* buffer, size_t size, size_t count, FormatRequest* request);
int SeekRequest(FormatRequest* request, int64_t offset, int whence);

// Byte-order transfers of one 32-bit, 16-bit or 8-bit value on requestFile.
// The value moves in the machine's own byte order; with requestByteOrder 1
// the bytes of the 32-bit and 16-bit values are swapped on the way. Each
// answers 1 when the whole value moved, 0 otherwise (the read value is then
// left as it was).
int ReadRequestLong(FormatRequest* request, uint32_t* value);
int ReadRequestWord(FormatRequest* request, uint16_t* value);
int ReadRequestByte(FormatRequest* request, uint8_t* value);
int WriteRequestLong(FormatRequest* request, uint32_t value);
int WriteRequestWord(FormatRequest* request, uint16_t value);
int WriteRequestByte(FormatRequest* request, uint8_t value);
