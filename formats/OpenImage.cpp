#include "formats/OpenImage.h"

#include <cstdio>
#include <cstring>

#include "formats/FormatLibrary.h"
#include "formats/RootKTIO.h"
#include "host/exec.h"
#include "host/lists.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibBase.h"
#include "image/PixelRoutines.h"
#include "image/PlaneRows.h"
#include "kt/core/Object.h"

namespace {

// Formats that read a file (every format that loads or saves files) are
// given one; any other format object is a source that needs none. A
// file format chosen without a path would otherwise be asked to load from
// nothing and answer "unknown format".
bool readsFile(KtObject* format) {
  if (!format) return true;
  const uint32_t kind = uint32_t(DoMethod(format, Kt_GetKTIOKind));
  return kind == KTIO_KIND_LOAD_ONLY || kind == KTIO_KIND_LOAD_SAVE;
}

void copyName(char* target, size_t size, const char* name) { std::snprintf(target, size, "%s", name ? name : ""); }

// One plane of a type-1 record as a committed plane of the document. The
// record's planes are laid out as the document's, so they are taken over
// as they are; a record whose layout differs is copied.
PlaneRows adoptPlane(RecordPlaneRows& rows, uint8_t* firstRow, int32_t stride, int32_t width, int32_t height) {
  if (rows && rows[0] == firstRow && size_t(stride) == PlaneStride(width, 8)) {
    PlaneRows plane = rows;
    rows = nullptr;
    return plane;
  }
  PlaneRows plane = AllocPlaneRows(width, height, 8);
  if (!plane || !firstRow) {
    FreePlaneRows(plane);
    return nullptr;
  }
  for (int32_t y = 0; y < height; ++y) std::memcpy(plane[y], firstRow + ptrdiff_t(y) * stride, size_t(width));
  return plane;
}

// Builds the image's planes for the record's picture: the record's planes
// are handed over as the committed ones.
bool takePicture(ImageInstance* image, ImageRecord* record, uint32_t flags) {
  const int32_t width = int32_t(record->recordWidth);
  const int32_t height = int32_t(record->recordHeight);
  uint32_t bufferFlags = ImageBuffersNoCommitted;
  if (flags & KTIO_CALLER_NO_THREAD) bufferFlags |= ImageBuffersNoThread;
  if (!InitImageBuffers(image, width, height, 24, bufferFlags)) return false;
  const int32_t stride = record->recordBytesPerRow;
  image->committedR = adoptPlane(record->recordRedRows, record->recordRed, stride, width, height);
  image->committedG = adoptPlane(record->recordGreenRows, record->recordGreen, stride, width, height);
  image->committedB = adoptPlane(record->recordBlueRows, record->recordBlue, stride, width, height);
  record->recordRed = record->recordGreen = record->recordBlue = nullptr;
  if (!image->committedR || !image->committedG || !image->committedB) {
    FreeImageBuffers(image);
    return false;
  }
  RestoreFromCommitted(image, 0, 0, width - 1, height - 1, 0, 0);
  return true;
}

}  // namespace

int LoadImageFile(ImageInstance* image, const char* path, KtObject* format, uint32_t flags) {
  if (!image || image->bufferState.load() != ImageBuffersNone) return 0;
  // The document keeps its path; one that does not fit would later be
  // saved to a different, cut-off name.
  if (path && std::strlen(path) >= IMAGE_PATH_SIZE) {
    if (!(flags & KTIO_CALLER_SILENT)) ShowKTIOError(KTIO_CANNOT_OPEN);
    return 0;
  }
  OpenKTIO();
  ImageRecord* loaded = nullptr;
  if (format && !readsFile(format)) loaded = LoadImageRecordFrom(format, &flags);
  if (!loaded && path) loaded = LoadImageRecord(path, &flags);
  if (!loaded) {
    CloseKTIO();
    return 0;
  }
  ImageRecord* converted = nullptr;
  ImageRecord* record = loaded;
  if (loaded->recordPixelType != KTIO_PIXEL_PLANAR_RGB) record = converted = ConvertToRGB(loaded, 1);
  const bool taken = record && takePicture(image, record, flags);
  if (taken) {
    const FormatRequest* request = loaded->recordRequest;
    if (request && request->requestPath) copyName(image->path, sizeof image->path, request->requestPath);
    const char* formatName = request ? request->requestFormatName : "";
    copyName(image->loadFormat, sizeof image->loadFormat, formatName);
    copyName(image->saveFormat, sizeof image->saveFormat, formatName);
  } else if (!(flags & KTIO_CALLER_SILENT)) {
    ShowKTIOError(KTIO_NO_MEMORY);
  }
  FreeImageRecord(converted);
  FreeImageRecord(loaded);
  CloseKTIO();
  return taken ? 1 : 0;
}

ImageInstance* OpenImage(const char* path, KtObject* format, uint32_t flags) {
  // Without a path only a file-less source can be read: choosing a file is
  // the caller's (the file requester).
  if (!path && (!format || readsFile(format))) return nullptr;
  ImageInstance* image = NewImage(ImageKindDocument);
  if (!image) return nullptr;
  if (!LoadImageFile(image, path, format, flags)) {
    DisposeObject(ImageObject(image));
    return nullptr;
  }
  return image;
}

ImageInstance* OpenImageDocument(const char* path) {
  ImageInstance* document = OpenImage(path, nullptr, 0);
  if (!document) return nullptr;
  ImageLibBase* base = GetImageLibBase();
  if (base) {
    ObtainSemaphore(&base->imageListSemaphore);
    AddTail(&base->documents, &document->member);
    ReleaseSemaphore(&base->imageListSemaphore);
  }
  if (!document->currentLayer)
    DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, document->width, document->height, 8);
  if (base) {
    if (base->globalImage) {
      DoMethod(base->globalImage, Kt_SetActiveImage, document);
    } else {
      ObtainSemaphore(&base->imageListSemaphore);
      base->activeImage = document;
      ReleaseSemaphore(&base->imageListSemaphore);
    }
  }
  return document;
}
