/*
 * Keeps the list of formats found by name and, apart from it, each format's own method dispatcher.
 * A dispatcher is looked up while the format's class is being made, so it has to be set before
 * registration. One lock guards both lists.
 */
#include "formats/KTIOFormat.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "formats/RootKTIO.h"
#include "kt/core/Object.h"

namespace {

std::mutex registryLock;

std::vector<const KTIOFormat*>& registry() {
  static std::vector<const KTIOFormat*> formats;
  return formats;
}

struct OwnMethods {
  const KTIOFormat* format;
  KTIOFormatMethods methods;
};

std::vector<OwnMethods>& ownMethods() {
  // Built on first use, because a format's file may add its dispatcher from a static initialiser,
  // before main runs.
  static std::vector<OwnMethods> entries;
  return entries;
}

// The caller holds registryLock.
KTIOFormatMethods methodsOf(const KTIOFormat* format) {
  for (const OwnMethods& entry : ownMethods())
    if (entry.format == format) return entry.methods;
  return nullptr;
}

}  // namespace

void SetKTIOFormatMethods(const KTIOFormat* format, KTIOFormatMethods methods) {
  std::lock_guard<std::mutex> hold(registryLock);
  for (OwnMethods& entry : ownMethods())
    if (entry.format == format) {
      entry.methods = methods;
      return;
    }
  ownMethods().push_back({format, methods});
}

int RegisterKTIOFormat(const KTIOFormat* format) {
  char className[KTIO_NAME_SIZE];
  if (!format || !KTIOClassName(format->name, className)) return 0;
  std::lock_guard<std::mutex> hold(registryLock);
  // Made before the list changes, so a failure leaves the registry as it was.
  if (!InitKTIOFormatClass(format, methodsOf(format))) return 0;
  for (const KTIOFormat*& known : registry()) {
    if (std::strcmp(known->name, format->name) == 0) {
      known = format;
      return 1;
    }
  }
  registry().push_back(format);
  return 1;
}

int EnsureKTIOFormat(const KTIOFormat* format) {
  char className[KTIO_NAME_SIZE];
  // FindKTIOFormat and RegisterKTIOFormat each take the lock, which is not recursive, so it must
  // not be held here.
  if (format && FindKTIOFormat(format->name) == format && KTIOClassName(format->name, className) &&
      FindClass(className))
    return 1;
  return RegisterKTIOFormat(format);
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
  // The dispatchers stay, so a format registered again gets its own back.
  for (const KTIOFormat* known : registry()) FreeKTIOFormatClass(known->name);
  registry().clear();
}
