/*
 * Implements the class chain behind every format object: the format's own class, then RootKTIO,
 * then Root, each object holding the next in `super`. A call enters the format's dispatcher, goes
 * to its own methods or to the function table, and what neither answers moves down the chain.
 * RootKTIO holds the settings and gives the default answers for recognise, load and save. One lock
 * covers registration and the list of class records, and those records are reused, never freed.
 */
#include "formats/RootKTIO.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "kt/core/Root.h"

namespace {

struct RootKTIOData {
  // Must stay first, since fields() casts the object pointer straight to this record.
  KtObject header;
  uint32_t formatFlags;
  uint32_t formatKind;
  KtWord formatLoadOptions;  // panel objects
  KtWord formatSaveOptions;
  KtWord formatExtension;    // constant text
};

// Valid only for objects of RootKTIO itself. A format object is registered with just the size of a
// KtObject, so its settings must be reached through its `super`.
RootKTIOData& fields(KtObject* obj) { return *reinterpret_cast<RootKTIOData*>(obj); }

KtClass rootKTIOClass;

KtObject* RootKTIONew(KtClass* cls, KtWord) {
  KtObject* obj = NewInstance(cls);
  if (!obj) return nullptr;
  obj->super = NewObject("Root", TAG_DONE);
  if (!obj->super) {
    FreeInstance(obj);
    return nullptr;
  }
  return obj;
}

// The options panels belong to the format object; whoever shows one takes
// it out of its group before the format object goes.
KtWord RootKTIODispose(KtObject* obj) {
  RootKTIOData& data = fields(obj);
  DisposeObject(KtWordObject(data.formatLoadOptions));
  // One panel may serve both loading and saving; it must then be disposed of only once.
  if (data.formatSaveOptions != data.formatLoadOptions) DisposeObject(KtWordObject(data.formatSaveOptions));
  DisposeObject(obj->super);
  FreeInstance(obj);
  return 1;
}

KtWord RootKTIODispatch(KtObject* obj, uint32_t methodID, const KtWord* args) {
  RootKTIOData& data = fields(obj);
  switch (methodID) {
    // The setters answer the value they have just stored.
    case Kt_SetKTIOKind: return data.formatKind = uint32_t(args[0]);
    case Kt_GetKTIOKind: return data.formatKind;
    case Kt_SetKTIOFlags: return data.formatFlags = uint32_t(args[0]);
    case Kt_GetKTIOFlags: return data.formatFlags;
    case Kt_SetKTIOLoadOptions: return data.formatLoadOptions = args[0];
    case Kt_GetKTIOLoadOptions: return data.formatLoadOptions;
    case Kt_SetKTIOSaveOptions: return data.formatSaveOptions = args[0];
    case Kt_GetKTIOSaveOptions: return data.formatSaveOptions;
    case Kt_SetKTIOExtension: return data.formatExtension = args[0];
    case Kt_GetKTIOExtension: return data.formatExtension;
    case Kt_RecogniseFile:
    // Reached when a format's table has no function for the call: a format without a loader
    // answers KTIO_UNSUPPORTED, one without a saver KTIO_NO_SAVER.
    case Kt_LoadFile: return KTIO_UNSUPPORTED;
    case Kt_SaveFile: return KTIO_NO_SAVER;
    default: return DoMethodA(obj->super, methodID, args);
  }
}

// One class record per format name, kept for the life of the process (a
// class is only ever unlinked, so objects made from it stay valid).
struct FormatClass {
  KtClass cls;  // first: the core hands us this pointer
  char className[KTIO_NAME_SIZE];
  // Kept as a pointer, not copied, so the table must outlive the class.
  const KTIOFormat* format;
  KtDispatcher ownMethods;
};

// Guards rootKTIOClass and the list of format classes. It is not recursive, so no function here
// may call another that takes it while holding it.
std::mutex formatClassLock;

std::vector<FormatClass*>& formatClasses() {
  // Never destroyed: the class records it points to live to the end of the
  // process, and stay reachable until then.
  static auto* classes = new std::vector<FormatClass*>;
  return *classes;
}

// Works because `cls` is the first member of FormatClass, and only for objects of a format class:
// RootKTIO's own class record has no such fields behind it.
const FormatClass& formatClassOf(KtObject* obj) { return *reinterpret_cast<const FormatClass*>(obj->cls); }

KtObject* FormatNew(KtClass* cls, KtWord) {
  const KTIOFormat* format = reinterpret_cast<const FormatClass*>(cls)->format;
  KtObject* obj = NewInstance(cls);
  if (!obj) return nullptr;
  // The method IDs of the setters serve as creation tags, so the base object starts with this
  // format's kind, flags and extension.
  obj->super = NewObject("RootKTIO", Kt_SetKTIOKind, format->kind, Kt_SetKTIOFlags, format->flags,
                         Kt_SetKTIOExtension, format->extension, TAG_DONE);
  if (!obj->super) {
    FreeInstance(obj);
    return nullptr;
  }
  return obj;
}

KtWord FormatDispose(KtObject* obj) {
  DisposeObject(obj->super);
  FreeInstance(obj);
  return 1;
}

KtWord FormatDispatch(KtObject* obj, uint32_t methodID, const KtWord* args) {
  const FormatClass& formatClass = formatClassOf(obj);
  // Own methods replace the table dispatch entirely; they must call DispatchKTIOFormat themselves
  // for whatever they don't handle.
  if (formatClass.ownMethods) return formatClass.ownMethods(obj, methodID, args);
  return DispatchKTIOFormat(obj, methodID, args);
}

}  // namespace

bool KTIOClassName(const char* formatName, char* out) {
  if (!formatName) return false;
  const int written = std::snprintf(out, KTIO_NAME_SIZE, "%sKTIO", formatName);
  // snprintf returns the length it needed, not what it stored, which is how a cut name shows. With
  // 256 bytes, a name of 251 characters just fits with "KTIO" and the final zero; 252 is refused.
  return written > 0 && size_t(written) < KTIO_NAME_SIZE;
}

uint32_t InitRootKTIOClass() {
  std::lock_guard<std::mutex> hold(formatClassLock);
  if (rootKTIOClass.registered) return 1;
  return InitClass(&rootKTIOClass, KtClassSpec{"RootKTIO", "image format base", RootKTIOClassWord, "Root",
                                               RootKTIONew, RootKTIODispose, RootKTIODispatch, nullptr,
                                               sizeof(RootKTIOData), 1});
}

void FreeRootKTIOClass() {
  std::lock_guard<std::mutex> hold(formatClassLock);
  FreeClass(&rootKTIOClass);
}

KtWord DispatchKTIOFormat(KtObject* obj, uint32_t methodID, const KtWord* args) {
  const KTIOFormat* format = formatClassOf(obj).format;
  auto* request = reinterpret_cast<FormatRequest*>(args[0]);
  switch (methodID) {
    case Kt_RecogniseFile:
      // A missing function leaves the switch, and the call goes on to RootKTIO for its default
      // answer. A null request is caught only where there is a function to call.
      if (!format->recognise) break;
      return request ? format->recognise(request) : KTIO_FAILED;
    case Kt_LoadFile:
      if (!format->load) break;
      return request ? format->load(request) : KTIO_FAILED;
    case Kt_SaveFile:
      if (!format->save) break;
      return request ? format->save(request) : KTIO_FAILED;
    default: break;
  }
  return DoMethodA(obj->super, methodID, args);
}

uint32_t InitKTIOFormatClass(const KTIOFormat* format, KtDispatcher ownMethods) {
  char className[KTIO_NAME_SIZE];
  if (!format || !KTIOClassName(format->name, className)) return 0;
  // Called before the lock is taken, because it takes the same lock itself; the other order would
  // deadlock.
  if (!InitRootKTIOClass()) return 0;
  std::lock_guard<std::mutex> hold(formatClassLock);
  // A class number goes into the high half of the word; zero falls back to RootKTIO's word.
  const uint32_t classWord = format->classNumber ? format->classNumber << 16 : RootKTIOClassWord;
  for (FormatClass* known : formatClasses()) {
    if (std::strcmp(known->className, className) != 0) continue;
    // Existing objects find the table through their class record, so they use the new one from
    // their next call on. A class that was removed is registered again in the same record.
    known->format = format;
    known->ownMethods = ownMethods;
    if (!known->cls.registered)
      return InitClass(&known->cls, KtClassSpec{known->className, "image format", classWord, "RootKTIO",
                                                FormatNew, FormatDispose, FormatDispatch, nullptr,
                                                sizeof(KtObject), 1});
    return 1;
  }
  auto* record = new (std::nothrow) FormatClass{};
  if (!record) return 0;
  // The class is registered with this copy of the name, since the local buffer is gone once the
  // function returns.
  std::memcpy(record->className, className, sizeof className);
  record->format = format;
  record->ownMethods = ownMethods;
  // Listed before it is registered: if InitClass fails, a later call finds the record and tries
  // again instead of making a second one.
  formatClasses().push_back(record);
  // Each format has its own class word; the words are not unique, so a
  // format is known by its class name, never by its word.
  return InitClass(&record->cls, KtClassSpec{record->className, "image format", classWord, "RootKTIO",
                                             FormatNew, FormatDispose, FormatDispatch, nullptr, sizeof(KtObject),
                                             1});
}

void FreeKTIOFormatClass(const char* name) {
  char className[KTIO_NAME_SIZE];
  if (!KTIOClassName(name, className)) return;
  std::lock_guard<std::mutex> hold(formatClassLock);
  // Only the class is removed; its record stays in the list, ready for the name to be registered
  // again.
  for (FormatClass* known : formatClasses())
    if (std::strcmp(known->className, className) == 0) FreeClass(&known->cls);
}
