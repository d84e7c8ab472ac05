#include "formats/OpenImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include "formats/FormatLibrary.h"
#include "formats/RootKTIO.h"
#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/PixelRoutines.h"
#include "image/PlaneRows.h"
#include "host/dos.h"
#include "image/ImageLibBase.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/Object.h"
#include "kt/widgets/FileRequester.h"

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

// One plane's rows into another of the same size: one copy when both hold
// their rows back to back, as planes made by this program do.
void copyPlane(PlaneRows to, PlaneRows from, int32_t width, int32_t height) {
  const size_t stride = PlaneStride(width, 8);
  const bool whole = to[height - 1] == to[0] + size_t(height - 1) * stride &&
                     from[height - 1] == from[0] + size_t(height - 1) * stride;
  if (whole) {
    std::memcpy(to[0], from[0], size_t(height - 1) * stride + size_t(width));
    return;
  }
  for (int32_t y = 0; y < height; ++y) std::memcpy(to[y], from[y], size_t(width));
}

// The working planes start as the committed ones. Most of their cost is
// the first touch of tens of megabytes of new pages, so the three planes
// are copied at once, each on a thread of its own where one can be had;
// nothing else sees the image before its buffers are filled.
void copyCommittedToWorking(ImageInstance* image) {
  const PlaneRows from[3] = {image->committedR, image->committedG, image->committedB};
  const PlaneRows to[3] = {image->workR, image->workG, image->workB};
  const int32_t width = image->width, height = image->height;
  auto copy = [&](int c) { copyPlane(to[c], from[c], width, height); };
  std::thread helpers[2];
  for (int c = 1; c < 3; ++c) {
    try {
      helpers[c - 1] = std::thread(copy, c);
    } catch (const std::system_error&) {
      copy(c);
    }
  }
  copy(0);
  for (std::thread& helper : helpers)
    if (helper.joinable()) helper.join();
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
  copyCommittedToWorking(image);
  return true;
}

void copyRows(PlaneRows target, const uint8_t* source, int32_t stride, int32_t width, int32_t height) {
  if (!target || !source) return;
  for (int32_t y = 0; y < height; ++y) std::memcpy(target[y], source + ptrdiff_t(y) * stride, size_t(width));
}

// One layer record as a new layer of the document: a 24-bit record becomes
// an alpha layer whose picture is multiplied by its coverage, anything else
// a paint layer with the record's grey rows as its coverage.
void addRecordLayer(ImageInstance* image, const ImageRecord* record) {
  const int32_t width = int32_t(record->recordWidth);
  const int32_t height = int32_t(record->recordHeight);
  const int32_t stride = record->recordBytesPerRow;
  const bool picture = record->recordDepth == 24 && record->recordPixelType == KTIO_PIXEL_PLANAR_RGB;
  if (!picture && record->recordPixelType != KTIO_PIXEL_GREY) return;
  auto* layer = reinterpret_cast<ImageInstance*>(DoMethod(
      ImageObject(image), Kt_NewLayer, picture ? ImageKindAlphaLayer : ImageKindPaintLayer, width, height, 8));
  if (!layer) return;
  if (!picture) {
    copyRows(layer->workGrey, record->recordGrey, stride, width, height);
    FillRowExtents(layer);
    return;
  }
  copyRows(layer->workR, record->recordRed, stride, width, height);
  copyRows(layer->workG, record->recordGreen, stride, width, height);
  copyRows(layer->workB, record->recordBlue, stride, width, height);
  copyRows(layer->committedR, record->recordRed, stride, width, height);
  copyRows(layer->committedG, record->recordGreen, stride, width, height);
  copyRows(layer->committedB, record->recordBlue, stride, width, height);
  const ImageRecord* alpha = record->recordAlpha;
  ImageInstance* coverage = layer->alphaChild;
  if (alpha && coverage && alpha->recordWidth == record->recordWidth && alpha->recordHeight == record->recordHeight) {
    copyRows(coverage->workGrey, alpha->recordGrey, alpha->recordBytesPerRow, width, height);
    FillRowExtents(coverage);
    MultiplyImageByBrush(layer, 0, 0, coverage, 0, 0, width, height);
  }
  CommitWorkingPlanes(layer, 0, 0, width - 1, height - 1, 0, 0);
  DoMethod(ImageObject(layer), Kt_SetLayerRect, record->recordLayerX, record->recordLayerY, width, height);
  layer->opacity = uint16_t(std::min<uint32_t>(record->recordOpacity, 255) * 256 / 255);
}

void addRecordLayers(ImageInstance* image, const ImageRecord* record) {
  if (!record->recordLayers.first) return;
  const int32_t enabled = image->renderEnable.exchange(0);
  for (const ImageRecord* layer = record->recordLayers.first; layer; layer = layer->recordNode.next)
    addRecordLayer(image, layer);
  image->renderEnable.store(enabled);
  if (GetFirstLayer(image)) RenderImage(image);
}

}  // namespace

bool RequestLoadPath(char* path) {
  ImageLibBase* base = GetImageLibBase();
  if (!base) return false;
  if (!RequestFile(CatalogueString(catalogue::kLoadImageTitle), base->loadDrawer, base->loadFile, 0, 0, nullptr)) return false;
  std::snprintf(path, kPathBufferSize, "%s", base->loadDrawer);
  // A joined path that does not fit would name some other file.
  return AddPart(path, base->loadFile, kPathBufferSize) != 0;
}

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
    addRecordLayers(image, loaded);
  } else if (!(flags & KTIO_CALLER_SILENT)) {
    // A picture the conversion does not know (9 to 23 bit planes) is a
    // variant we cannot show, not a lack of memory.
    const bool knownLayout = loaded->recordPixelType == KTIO_PIXEL_PLANAR_RGB || ConvertsToRGB(loaded);
    ShowKTIOError(knownLayout ? KTIO_NO_MEMORY : KTIO_UNSUPPORTED);
  }
  FreeImageRecord(converted);
  FreeImageRecord(loaded);
  CloseKTIO();
  return taken ? 1 : 0;
}

ImageInstance* OpenImage(const char* path, KtObject* format, uint32_t flags) {
  char chosen[kPathBufferSize];
  if (!path && (!format || readsFile(format))) {
    if (!RequestLoadPath(chosen)) return nullptr;
    path = chosen;
  }
  ImageInstance* image = NewImage(ImageKindDocument);
  if (!image) return nullptr;
  if (!LoadImageFile(image, path, format, flags)) {
    DisposeObject(ImageObject(image));
    return nullptr;
  }
  return image;
}
