// The format protocol as plain functions: what every image format supplies,
// and the registry the format library finds formats in by name.
#pragma once

#include <cstdint>

#include "formats/FormatRequest.h"
#include "formats/KTIOStatus.h"

// Format flags.
constexpr uint32_t KTIO_FORMAT_FLAG_ANY = 1;         // set on every format
constexpr uint32_t KTIO_FORMAT_OPENS_FILE = 2;       // save opens requestPath itself
constexpr uint32_t KTIO_FORMAT_NO_PROGRESS = 4;      // never show a progress requester

// Format kinds: 15 for formats that also save, 5 for those only loaded from a
// file chosen in the file requester.
constexpr uint32_t KTIO_KIND_LOAD_SAVE = 15;
constexpr uint32_t KTIO_KIND_LOAD_ONLY = 5;

// One format. Any function may be NULL: recognise and load then answer
// KTIO_UNSUPPORTED, save KTIO_NO_SAVER.
//   recognise: KTIO_OK when the request's header/file is in this format; it
//     then sets the record's width, height, depth and pixel type (checked with
//     CheckImageSize). Any other status means "not mine".
//   load: fills the record, which the library has allocated after recognise;
//     reads requestFile from offset 0 (ByteReader(request) does this).
//   save: writes the request's record (type 1, or type 9 for a grey
//     document) to requestFile, or to requestPath when flags has
//     KTIO_FORMAT_OPENS_FILE.
struct KTIOFormat {
  const char* name;       // "JPEG", "TARGA", ...: the class name without "KTIO"
  uint32_t kind;
  uint32_t flags;
  const char* extension;  // without the dot
  KTIOStatus (*recognise)(FormatRequest* request);
  KTIOStatus (*load)(FormatRequest* request);
  KTIOStatus (*save)(FormatRequest* request);
  // The class word's number (the word is number << 16); 0 takes RootKTIO's.
  // The numbers are not unique: several formats share 7004.
  uint32_t classNumber = 0;
};

// Registers a format under its name (a later registration of the same name
// replaces the earlier one), together with its class "<name>KTIO", through
// which the format library reaches it. The format must outlive the
// registry. 1, or 0 for a NULL format or a name that does not fit.
int RegisterKTIOFormat(const KTIOFormat* format);

// Registers the format unless it is registered already with its class in
// place (a class removed since, as a run of the editor does when it ends,
// is made again). 1, or 0 as RegisterKTIOFormat.
int EnsureKTIOFormat(const KTIOFormat* format);

// Methods a format answers beyond recognise, load and save (the JPEG
// settings): a dispatcher that sees every call to the format's objects first
// and passes the rest on to DispatchKTIOFormat (formats/RootKTIO.h). Set
// before the format is registered; a format's own file sets it when loaded.
using KTIOFormatMethods = uintptr_t (*)(struct KtObject* obj, uint32_t methodID, const uintptr_t* args);
void SetKTIOFormatMethods(const KTIOFormat* format, KTIOFormatMethods methods);
// The format registered under `name`, or NULL.
const KTIOFormat* FindKTIOFormat(const char* name);
// Removes every registration and its class (tests).
void ClearKTIOFormats();
