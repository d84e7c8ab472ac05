#include "formats/KTIOFormat.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex registryLock;

std::vector<const KTIOFormat*>& registry() {
  static std::vector<const KTIOFormat*> formats;
  return formats;
}

}  // namespace

int RegisterKTIOFormat(const KTIOFormat* format) {
  if (!format || !format->name || std::strlen(format->name) >= KTIO_NAME_SIZE) return 0;
  std::lock_guard<std::mutex> hold(registryLock);
  for (const KTIOFormat*& known : registry()) {
    if (std::strcmp(known->name, format->name) == 0) {
      known = format;
      return 1;
    }
  }
  registry().push_back(format);
  return 1;
}

const KTIOFormat* FindKTIOFormat(const char* name) {
  if (!name) return nullptr;
  std::lock_guard<std::mutex> hold(registryLock);
  for (const KTIOFormat* known : registry())
    if (std::strcmp(known->name, name) == 0) return known;
  return nullptr;
}

void ClearKTIOFormats() {
  std::lock_guard<std::mutex> hold(registryLock);
  registry().clear();
}
