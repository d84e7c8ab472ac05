#include "formats/FormatLibrary.h"

#include <atomic>
#include <cstdio>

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

const char* const errorTitle = "Lumivar File Error";

int defaultErrorHook(const char* title, const char* text, KTIOStatus) {
  std::fprintf(stderr, "%s: %s\n", title, text);
  return 1;
}

std::atomic<KTIOErrorHook> errorHook{defaultErrorHook};

}  // namespace

const char* KTIOStatusText(KTIOStatus status) {
  return status < KTIO_STATUS_COUNT ? statusTexts[status] : "";
}

void SetKTIOErrorHook(KTIOErrorHook hook) { errorHook.store(hook ? hook : defaultErrorHook); }

int ShowKTIOError(KTIOStatus status) {
  if (status == KTIO_ABORTED) return 1;
  return errorHook.load()(errorTitle, KTIOStatusText(status), status);
}
