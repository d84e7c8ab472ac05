// Web Save: a modal window that shows the active document beside how it
// looks and how large it is once coded as JPEG at the chosen quality and
// encoding, with download times for three connection speeds. A worker
// thread recodes the document into a private temporary file after every
// change; OK asks for a file name and saves the document there as that JPEG.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/words.h"

struct ImageInstance;
struct KtObject;

// A byte count as the window shows it: "%ldKB" up to 1 MiB (1 below 2048
// bytes, else bytes >> 10), above that "%ld,%03ldKB" with the MiB and the
// KiB beyond them.
void WebSaveSizeText(uint64_t bytes, char* out, size_t size);

// Seconds to fetch `bytes` at `bytesPerSecond`, rounded up, at least 1.
uint64_t WebSaveDownloadSeconds(uint64_t bytes, uint64_t bytesPerSecond);

// The three connection speeds of the window, in bytes per second: the 28k
// modem, the 56k modem and 300k broadband.
inline constexpr uint64_t kWebSaveSpeeds[3] = {2600, 5300, 30000};

// One recoding as the window's worker does it: the document saved silently
// as a copy into `temporary` through the JPEG format object at that quality
// and encoding (the format's own settings, so later saves use them too),
// then read back as a new image (`loadFlags` are added to the silent
// load's). The image read back goes to `*preview` (NULL when it did not
// load); the answer is the coded file's size, or -1 when nothing was
// written.
int64_t WebSaveRecode(ImageInstance* document, const char* temporary, KtObject* jpeg, int32_t quality,
                      bool progressive, uint32_t loadFlags, ImageInstance** preview);

// Runs the window for the active document on the calling thread: 1 after
// OK, 0 after Cancel or the close gadget, NULL when it cannot start (no
// active document, no temporary folder, no JPEG format, no window or
// worker). Nothing is written but the temporary file, which is removed with
// its folder before this returns, and on OK the file the user names.
KtWord WebSaveImage(ImageInstance* document);

// What a test sees of a running window: called on the window's thread with
// the state's parts once the window is open, and once per finished
// recompression (from the worker) with the compressed size.
struct WebSaveParts {
    KtObject* window;
    KtObject* ok;
    KtObject* cancel;
    KtObject* quality;
    KtObject* encoding;
    KtObject* imageGroup;    // the virtual group of the document's view
    KtObject* previewGroup;  // the virtual group of the preview
    const char* temporaryFolder;
    KtObject* pages;         // the download times (page 0) or "Working..." (page 1)
};
using WebSaveOpenedHook = void (*)(const WebSaveParts& parts);
using WebSaveRecompressedHook = void (*)(uint64_t compressedBytes, const char* sizeText);
void SetWebSaveHooks(WebSaveOpenedHook opened, WebSaveRecompressedHook recompressed);
