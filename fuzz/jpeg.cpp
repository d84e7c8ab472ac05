// Recognise-and-load of arbitrary bytes through the format library, with the
// JPEG format listed: every input must end in a status, never a crash, a
// leak or a read outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "formats/FormatLibrary.h"
#include "formats/JPEGCodec.h"
#include "formats/JPEGKTIO.h"

namespace {

int quiet(const char*, const char*, KTIOStatus) { return 1; }

bool setUp() {
  RegisterKTIOFormat(&JPEGFormat);
  SetKTIOErrorHook(quiet);
  SetKTIOPixelLimit(uint64_t(1) << 22);
  // The list names JPEG only, wherever the fuzzer runs.
  char listPath[] = "/tmp/lumivar-fuzz-list-XXXXXX";
  const int descriptor = mkstemp(listPath);
  if (descriptor < 0) return false;
  const char text[] = "LinkedList\n{\n\tKt_Text,\t\t\t\"JPEG\",\n}\n";
  const bool written = write(descriptor, text, sizeof text - 1) == ssize_t(sizeof text - 1);
  close(descriptor);
  SetKTIOFormatListPath(listPath);
  OpenKTIO();
  unlink(listPath);
  // The codec's own messages would flood the fuzzer's output.
  SetJPEGMessagesShown(false);
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = setUp();
  if (!ready) return 0;
  const int descriptor = memfd_create("jpeg-input", 0);
  if (descriptor < 0) return 0;
  if (write(descriptor, data, size) != ssize_t(size)) {
    close(descriptor);
    return 0;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
  const uint32_t flags = KTIO_CALLER_SILENT;
  ImageRecord* record = LoadImageRecord(path, &flags);
  if (record) {
    // Touch the whole picture so that a short fill would show.
    volatile uint32_t sum = 0;
    const uint8_t* planes[3] = {record->recordRed, record->recordGreen, record->recordBlue};
    const uint8_t* grey = record->recordGrey;
    for (uint32_t y = 0; y < record->recordHeight; ++y)
      for (uint32_t x = 0; x < record->recordWidth; ++x) {
        const size_t at = size_t(y) * record->recordBytesPerRow + x;
        if (grey) sum = sum + grey[at];
        else for (const uint8_t* plane : planes) sum = sum + plane[at];
      }
    FreeImageRecord(record);
  }
  close(descriptor);
  return 0;
}
