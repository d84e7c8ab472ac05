// The format list reader over arbitrary text: it must answer a count or -1,
// never read outside the file's bytes or write past the names it was given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "formats/FormatLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int descriptor = memfd_create("format-list", 0);
  if (descriptor < 0) return 0;
  if (write(descriptor, data, size) != ssize_t(size)) {
    close(descriptor);
    return 0;
  }
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
  char names[4][KTIO_NAME_SIZE];
  const int count = ReadKTIOFormatList(path, names, 4);
  if (count > 4) __builtin_trap();
  for (int i = 0; i < count; ++i)
    if (std::strlen(names[i]) >= KTIO_NAME_SIZE) __builtin_trap();
  close(descriptor);
  return 0;
}
