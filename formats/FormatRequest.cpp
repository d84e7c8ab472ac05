/*
 * Gives format codecs their file access, byte order handling, progress reports and cancel checks,
 * all through the request. The stop question is kept per thread, while the progress hooks are one
 * atomic pointer shared by all threads. Row reports are thinned out by an interval before they
 * reach the stop question and then the requester's hook.
 */
#include "formats/FormatRequest.h"

#include <atomic>

namespace {
std::atomic<const KTIOProgressHooks*> progressHooks{nullptr};
thread_local KTIOStopQuestion stopQuestion = nullptr;
}

// The earlier question is saved before being replaced, so scopes nest; they must end in reverse
// order on the thread that made them.
KTIOStopScope::KTIOStopScope(KTIOStopQuestion question) : previous_(stopQuestion) { stopQuestion = question; }

KTIOStopScope::~KTIOStopScope() { stopQuestion = previous_; }

bool KTIOStopQuestionInstalled() { return stopQuestion != nullptr; }

bool KTIOStopAsked() { return stopQuestion && stopQuestion(); }

void SetKTIOProgressHooks(const KTIOProgressHooks* hooks) { progressHooks.store(hooks); }

const KTIOProgressHooks* CurrentKTIOProgressHooks() { return progressHooks.load(); }

// Answers 0 to stop and 1 to go on. The stop question comes first, so a load without a requester
// can still be cancelled.
int UpdateKTIOProgress(FormatRequest* request, uint32_t current, uint32_t total) {
  if (KTIOStopAsked()) return 0;
  if (!request || !request->requestProgress) return 1;
  const KTIOProgressHooks* hooks = progressHooks.load();
  if (!hooks || !hooks->update) return 1;
  return hooks->update(request->requestProgress, current, total) ? 1 : 0;
}

KTIOStatus ReportKTIORows(FormatRequest* request, uint32_t rowsBefore, uint32_t rowsDone) {
  if (!request || (!request->requestProgress && !stopQuestion)) return KTIO_OK;
  const uint32_t interval = request->requestProgressInterval ? request->requestProgressInterval : 32;
  // Reports only when a multiple of the interval is crossed: with 32, going from 30 to 33 rows
  // asks (0 against 1), from 33 to 60 does not (1 and 1).
  if (rowsDone / interval == rowsBefore / interval) return KTIO_OK;
  const uint32_t total = request->requestRecord ? request->requestRecord->recordHeight : rowsDone;
  return UpdateKTIOProgress(request, rowsDone, total) ? KTIO_OK : KTIO_ABORTED;
}

size_t ReadBytes(void* buffer, size_t size, size_t count, FormatRequest* request) {
  if (!request || !request->requestFile || !buffer) return 0;
  // Counts whole elements, so one 4-byte element with 3 bytes left in the file answers 0.
  return fread(buffer, size, count, request->requestFile);
}

size_t WriteBytes(const void* buffer, size_t size, size_t count, FormatRequest* request) {
  if (!request || !request->requestFile || !buffer) return 0;
  return fwrite(buffer, size, count, request->requestFile);
}

int SeekRequest(FormatRequest* request, int64_t offset, int whence) {
  if (!request || !request->requestFile) return -1;
  return fseeko(request->requestFile, off_t(offset), whence) == 0 ? 0 : -1;
}

namespace {

// A byte order of 1 means swapped relative to the host, not a fixed endianness.
bool Swapping(const FormatRequest* request) { return request->requestByteOrder == 1; }

template <typename T>
T InRequestOrder(const FormatRequest* request, T value)
{
    if constexpr (sizeof(T) == 4)
        return Swapping(request) ? __builtin_bswap32(value) : value;
    else if constexpr (sizeof(T) == 2)
        return Swapping(request) ? __builtin_bswap16(value) : value;
    else
        return value;
}

template <typename T>
int ReadValue(FormatRequest* request, T* value)
{
    if (!value)
        return 0;
    T raw;
    // Reading into a local leaves the caller's value untouched on a short read. A null request
    // also ends here, before its byte order is looked up.
    if (ReadBytes(&raw, sizeof raw, 1, request) != 1)
        return 0;
    *value = InRequestOrder(request, raw);
    return 1;
}

template <typename T>
int WriteValue(FormatRequest* request, T value)
{
    // Needed before the conversion below, which reads the byte order from the request.
    if (!request)
        return 0;
    const T raw = InRequestOrder(request, value);
    return WriteBytes(&raw, sizeof raw, 1, request) == 1 ? 1 : 0;
}

}  // namespace

int ReadRequestLong(FormatRequest* request, uint32_t* value) { return ReadValue(request, value); }
int ReadRequestWord(FormatRequest* request, uint16_t* value) { return ReadValue(request, value); }
int ReadRequestByte(FormatRequest* request, uint8_t* value) { return ReadValue(request, value); }
int WriteRequestLong(FormatRequest* request, uint32_t value) { return WriteValue(request, value); }
int WriteRequestWord(FormatRequest* request, uint16_t value) { return WriteValue(request, value); }
int WriteRequestByte(FormatRequest* request, uint8_t value) { return WriteValue(request, value); }
