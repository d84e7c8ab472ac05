// The file requester: a window with a directory tree, the plain files of
// the chosen drawer (with thumbnails when the application provides them),
// a drawer field, a file field, an optional gadget of the caller's, Ok and
// Cancel. It is modal for the calling thread, which polls while the
// window's thread handles the user and a worker thread of the requester
// reads the drawer and makes the thumbnails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/lists.h"
#include "host/words.h"

struct KtObject;

inline constexpr uint32_t FileRequesterClassWord = 0x4e0000;

// Copies at most 255 characters; the tree follows, and the worker lists the
// drawer again when it differs from the one being listed.
inline constexpr uint32_t Kt_SetDrawer = 0x4e001e;
inline constexpr uint32_t Kt_GetDrawer = 0x4e0028;        // the drawer field's text
inline constexpr uint32_t Kt_SetFileName = 0x4e0032;
inline constexpr uint32_t Kt_GetFileName = 0x4e003c;      // the file field's text
// Runs the requester modally in the calling thread: 1 when Ok ended it,
// else 0 (Cancel, the close gadget, CTRL-C to the caller, no worker).
inline constexpr uint32_t Kt_RunRequester = 0x4e0046;
inline constexpr uint32_t Kt_SetRequesterTitle = 0x4e0064;
inline constexpr uint32_t Kt_GetRequesterTitle = 0x4e006e;
// A name chosen in the list: a directory becomes the drawer, anything else
// the file name; "(Parent)" goes one drawer up.
inline constexpr uint32_t Kt_EntryChosen = 0x4e00a0;
// The object is shown below the fields; the requester gives it back (does
// not dispose it) when it is disposed.
inline constexpr uint32_t Kt_AddCustomGadget = 0x4e00aa;
inline constexpr uint32_t Kt_GetFileField = 0x4e00be;     // the file field StringEdit
inline constexpr uint32_t Kt_DirNodeChosen = 0x00000001;  // a DirTreeNode: its path becomes the drawer
// HOME when it names something that exists, else "/home".
inline constexpr uint32_t Kt_RequesterHome = 0x51005a;

// RequestFile tags: the custom gadget, and the address of a KtObject* that
// receives the file field.
inline constexpr uint32_t RF_CustomGadget = Kt_AddCustomGadget;
inline constexpr uint32_t RF_FileField = Kt_GetFileField;

// Asks for a file on the application's Screen. `drawer` and `file` (256
// bytes each) start the requester and receive the chosen drawer and file
// name on Ok (left untouched otherwise). 1 for Ok, else 0.
uint32_t RequestFile(const char* title, char* drawer, char* file, KtWord reserved1, KtWord reserved2,
                     const TagItem* tags);

template <typename... Args>
uint32_t RequestFileTags(const char* title, char* drawer, char* file, KtWord reserved1, KtWord reserved2,
                         Args... tags)
{
    const InlineTagList<sizeof...(Args)> list(tags...);
    return RequestFile(title, drawer, file, reserved1, reserved2, list.get());
}

// What RequestFile does instead of showing the requester, for tests: the
// same arguments and answer. NULL (the default) shows it. Answers the
// function installed before.
using FileRequestFunction = uint32_t (*)(const char* title, char* drawer, char* file, const TagItem* tags);
FileRequestFunction SetFileRequestFunction(FileRequestFunction function);

// ---- Pieces that the requester shows, kept apart to be testable ------------

// "File Size: %ldKB" in whole KiB (at least 1), or for more than 1 MiB
// "File Size: %ld,%03ldKB" of the MiB and the KiB left over.
void FileSizeText(uint64_t size, char* out, std::size_t outSize);
// One drawer up: the drawer is cut at its last '/' or '\\' before its final
// character; the separator stays when it starts the path or follows a ':'
// ("/home/user" gives "/home/", "/home" gives "/").
void CutToParentDrawer(char* drawer);
// The listing's order: names compared lowered, by the locale's collation.
// Below 0 when a goes first.
int CompareEntryNames(const char* a, const char* b);

// ---- Thumbnails ------------------------------------------------------------
// The application makes the thumbnails (the library cannot read images): a
// picture of the file scaled into the application's thumbnail box, the
// file's picture size in *width and *height; NULL when the file is no
// picture. The requester disposes the object. Without a function the list
// has no thumbnails.
using FileThumbnailFunction = KtObject* (*)(const char* path, int32_t* width, int32_t* height);
void SetFileThumbnailFunction(FileThumbnailFunction function);

// Called with the requester right after its window was started, so that a
// test can look at it.
using FileRequesterOpenedHook = void (*)(KtObject* requester);
void SetFileRequesterOpenedHook(FileRequesterOpenedHook hook);

// For tests: the file list's entry objects in order (ListTreeItems) and the
// generation of the listing they show (0 before the first).
uint32_t FileRequesterEntryCount(KtObject* requester);
KtObject* FileRequesterEntry(KtObject* requester, uint32_t index);
const char* FileRequesterEntryName(KtObject* requester, uint32_t index);
uint32_t FileRequesterListings(KtObject* requester);
KtObject* FileRequesterButton(KtObject* requester, bool ok);
// The entry's picture size text ("120x90" once its thumbnail is made).
bool FileRequesterEntryDimensions(KtObject* requester, uint32_t index, char* out, std::size_t size);

uint32_t InitFileRequesterClass();
void FreeFileRequesterClass();
