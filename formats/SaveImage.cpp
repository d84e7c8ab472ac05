#include "formats/SaveImage.h"

#include <cstdio>
#include <cstring>

#include "formats/FormatLibrary.h"
#include "formats/OpenImage.h"
#include "image/Compositor.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/PixelRoutines.h"
#include "image/PlaneRows.h"

namespace {

bool isSaveFormat(const char* name) {
  for (uint32_t i = 0; i < KTIOSaveFormatCount(); ++i)
    if (std::strcmp(KTIOSaveFormatName(i), name) == 0) return true;
  return false;
}

// A record over the document's working planes; it owns no storage and is
// never handed to FreeImageRecord.
void describeWorkingPlanes(ImageInstance* document, ImageRecord* record) {
  record->recordWidth = uint32_t(document->width);
  record->recordHeight = uint32_t(document->height);
  record->recordDepth = uint32_t(document->depth);
  record->recordOpacity = 255;
  record->recordBytesPerRow = int32_t(PlaneStride(document->width, 8));
  if (document->depth == 24) {
    record->recordPixelType = KTIO_PIXEL_PLANAR_RGB;
    record->recordRed = document->workR[0];
    record->recordGreen = document->workG[0];
    record->recordBlue = document->workB[0];
  } else {
    record->recordPixelType = KTIO_PIXEL_GREY;
    record->recordGrey = document->workGrey[0];
  }
}

}  // namespace

KTIOStatus SaveImageStatus(ImageInstance* document, const char* path, const char* formatName, KtObject* format,
                           uint32_t flags) {
  if (!document || document->bufferState.load() != ImageBuffersBuilt) return KTIO_FAILED;
  // A missing path, a name that is no save format, or neither name nor
  // format is for the file requester to settle.
  if (!path || (formatName && !isSaveFormat(formatName)) || (!formatName && !format)) return KTIO_ABORTED;
  // The document keeps the path it was saved to; one that does not fit
  // would be cut off.
  if (std::strlen(path) >= IMAGE_PATH_SIZE) {
    if (!(flags & KTIO_CALLER_SILENT)) ShowKTIOError(KTIO_CANNOT_OPEN);
    return KTIO_CANNOT_OPEN;
  }
  // The saved picture is the composed one, rendered whole: a render cut
  // short by a waiting message would save stale rows.
  if (!RenderImage(document)) return KTIO_FAILED;

  ImageRecord record{};
  FormatRequest request{};
  describeWorkingPlanes(document, &record);
  record.recordRequest = &request;
  request.requestRecord = &record;
  request.requestPath = path;
  request.requestRGBType = KTIO_PIXEL_PLANAR_RGB;
  request.requestGreyType = KTIO_PIXEL_GREY;
  request.requestPaletteType = KTIO_PIXEL_PLANAR_RGB;
  // The library keeps the old file as its backup only once the new one is
  // complete, so a failed save leaves the old file where it was.
  const ImageLibBase* base = GetImageLibBase();
  if (base && base->createBackups.load()) flags |= KTIO_CALLER_BACKUP;
  const KTIOStatus status = SaveImageRecord(&request, path, formatName, format, flags);
  if (status == KTIO_OK && !(flags & KTIO_CALLER_COPY)) {
    std::snprintf(document->path, sizeof document->path, "%s", path);
    if (formatName) std::snprintf(document->saveFormat, sizeof document->saveFormat, "%s", formatName);
    FireImageChanged(document, ImageChangedSaved, 0, 0, document->width, document->height);
  }
  return status;
}

KtWord SaveImage(ImageInstance* document, const char* path, const char* formatName, KtObject* format,
                 uint32_t flags) {
  SaveImageStatus(document, path, formatName, format, flags);
  return 0;
}

bool ReplaceFileExtension(char* name, size_t size, const char* extension) {
  if (!name || !extension) return false;
  const char* dot = std::strchr(name, '.');
  const size_t stem = dot ? size_t(dot - name) : std::strlen(name);
  const size_t length = stem + 1 + std::strlen(extension);
  if (length >= size) return false;
  name[stem] = '.';
  std::memcpy(name + stem + 1, extension, std::strlen(extension) + 1);
  return true;
}
