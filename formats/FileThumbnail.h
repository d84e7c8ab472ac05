// Thumbnails for the file requester's list: the file read silently and
// without an image thread, then scaled smoothly into the thumbnail box.
#pragma once

#include <cstdint>

struct KtObject;

// The file's picture scaled into the application's thumbnail box (aspect
// kept), its full size in *width and *height; NULL when the file is no
// picture the formats read, or is empty. The caller disposes the object.
// Made on the file requester's worker, which is told to stop or to list
// another drawer by CTRL-C or CTRL-F: with either pending the reading
// stops at its next rows and the answer is NULL, with nothing half made.
KtObject* MakeFileThumbnail(const char* path, int32_t* width, int32_t* height);
