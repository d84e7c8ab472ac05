// Opening image files: a file read through the format library becomes the
// picture of an Image object, or a new document of its own.
#pragma once

#include <cstdint>

struct ImageInstance;
struct KtObject;

// Longest path a document keeps (with its terminating zero).
constexpr uint32_t IMAGE_PATH_SIZE = 256;

// A new document holding the picture of `path`, read by the first listed
// format that recognises it (or by `format`, a source that needs no file),
// with `flags` the caller flags of the format library. Not yet in the list of
// documents: the caller adds it or disposes it. NULL after a failure, which
// the format library has reported unless the flags ask for silence. Without
// a path and without a file-less source the file requester asks for the
// file, starting from and keeping the application record's load drawer and
// file; Cancel opens nothing.
ImageInstance* OpenImage(const char* path, KtObject* format, uint32_t flags);

// Fills `image`, an image without buffers yet, with the picture of the file
// (or of the file-less source `format`): the format library's record planes
// become its committed planes, its working planes are a copy of them, and its
// path and its load and save format names are set. KTIO_CALLER_NO_THREAD in
// `flags` leaves it without an image thread. 1 when it holds the picture,
// else 0.
int LoadImageFile(ImageInstance* image, const char* path, KtObject* format, uint32_t flags);

// Runs the load requester on the application record's load drawer and file
// and joins the choice into `path` (IMAGE_PATH_SIZE bytes). False for
// Cancel or a joined path that does not fit.
bool RequestLoadPath(char* path);
