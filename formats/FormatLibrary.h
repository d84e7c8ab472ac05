// The format library: the format list, recognise-then-load in list order,
// saving through a named format, and the user messages of the status codes.
#pragma once

#include <cstdint>

#include "formats/FormatRequest.h"
#include "formats/ImageRecord.h"
#include "formats/KTIOFormat.h"
#include "formats/KTIOStatus.h"

// Caller flags (one word handed down from opening and saving documents).
constexpr uint32_t KTIO_CALLER_SILENT = 4;        // no progress requester, no load message
constexpr uint32_t KTIO_CALLER_NO_THREAD = 0x10;  // loading: the image gets no image thread
constexpr uint32_t KTIO_CALLER_COPY = 0x20;       // saving: the document keeps its path
constexpr uint32_t KTIO_CALLER_BACKUP = 0x100;    // saving: keep the old file as "NAME.bak"

// The format list file, relative to the working directory (the program's own).
constexpr const char* KTIO_FORMAT_LIST_PATH = "Data/KTIOList.KtStr";

struct KTIOBase;
struct KtObject;

// Where the format list is read from at the first open (default
// KTIO_FORMAT_LIST_PATH); for tests and for running from another directory.
void SetKTIOFormatListPath(const char* path);

// The first open reads the format list; every open must be matched by a
// CloseKTIO. Each open also opens the object library, whose classes the
// formats are. Safe from several threads.
KTIOBase* OpenKTIO();
void CloseKTIO();

// Format names of the list, in order (valid while the library is open), and
// their count.
uint32_t KTIOFormatCount();
const char* KTIOFormatName(uint32_t index);

// The formats offered for saving documents, in order: "JPEG" only.
uint32_t KTIOSaveFormatCount();
const char* KTIOSaveFormatName(uint32_t index);

// Reads a format list file: a LinkedList of Text items whose labels are
// format names. Fills at most `capacity` names of up to 255 characters into
// `names` (each KTIO_NAME_SIZE bytes) and answers how many, or -1 when the
// file is missing or does not parse.
int ReadKTIOFormatList(const char* path, char (*names)[KTIO_NAME_SIZE], int capacity);

// Opens `path` and lets the first listed format that recognises it load it:
// for each listed name an object of class "<name>KTIO" is made and asked.
// NULL after a failure, reported with ShowKTIOError unless `flags` (may be
// NULL) has KTIO_CALLER_SILENT. The record's request keeps requestPath and
// requestFormatName. A `watch` (may be NULL) is told of the record and its
// rows while the format reads them.
ImageRecord* LoadImageRecord(const char* path, const uint32_t* flags, const KTIORowWatch* watch = nullptr);
// The same through one given format object (the caller's), for a source
// without a file.
ImageRecord* LoadImageRecordFrom(KtObject* format, const uint32_t* flags);

// Saves request->requestRecord to `path` through the format object `format`
// or, when that is NULL, an object of class "<formatName>KTIO"; always through a temporary
// file renamed over the target, so a failure leaves the old file. Answers the
// status; any status but 1 and 9 is reported.
KTIOStatus SaveImageRecord(FormatRequest* request, const char* path, const char* formatName,
                           KtObject* format, uint32_t flags);

// Shows the status's message to the user and answers the requester's answer;
// 9 answers 1 at once and shows nothing.
int ShowKTIOError(KTIOStatus status);
// The English text of a status, "" for codes without one.
const char* KTIOStatusText(KTIOStatus status);

// Where ShowKTIOError's messages go: the application installs the message
// requester, tests install a recorder. NULL restores the default (standard
// error).
// True while a silent load allocates its record: the allocator then leaves
// its out-of-memory message to the load, which stays silent.
bool KTIOAllocationIsSilent();
// True on a thread while it runs a silent load (recognise and load alike):
// codecs then print none of their own messages.
bool KTIOLoadIsSilent();

using KTIOErrorHook = int (*)(const char* title, const char* text, KTIOStatus status);
void SetKTIOErrorHook(KTIOErrorHook hook);
