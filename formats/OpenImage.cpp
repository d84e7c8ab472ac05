#include "formats/OpenImage.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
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

// The plane holds its rows back to back, as planes made by this program do.
bool wholeBlock(const uint8_t* const* rows, int32_t height, size_t stride) {
  return rows && rows[height - 1] == rows[0] + size_t(height - 1) * stride;
}

uint32_t bufferFlags(uint32_t callerFlags) {
  uint32_t flags = ImageBuffersNoCommitted;
  if (callerFlags & KTIO_CALLER_NO_THREAD) flags |= ImageBuffersNoThread;
  return flags;
}

// Fills the working planes from a three-plane record while the format is
// still reading it: a helper thread copies each batch of finished rows
// while they are still in the cache, and pays the first touch of the
// working planes' new pages, which costs as much as the copy itself,
// beside the decoder rather than after it. It also has the system give the
// record's own pages ahead of the decoder. The image's buffers are built
// once the record's size is known; the image counts as having none until
// its picture is whole.
class WorkingPlaneFollower {
 public:
  WorkingPlaneFollower(ImageInstance* image, uint32_t callerFlags) : image_(image), callerFlags_(callerFlags) {}
  WorkingPlaneFollower(const WorkingPlaneFollower&) = delete;
  WorkingPlaneFollower& operator=(const WorkingPlaneFollower&) = delete;
  ~WorkingPlaneFollower() { stopHelper(); }

  const KTIORowWatch* watch() const { return &watch_; }
  // The image's buffers were built for the record.
  bool built() const { return built_; }
  // Every row of the record is in the working planes.
  bool filled() const { return filled_; }
  // The buffers built for a record the caller does not take after all.
  void discard() {
    if (built_) FreeImageBuffers(image_);
    built_ = filled_ = false;
  }

 private:
  static constexpr uint32_t kStop = 0x80000000u;  // beside the row count: the format has returned
  static constexpr uint32_t kBatch = 32;         // rows the decoder finishes before the helper is woken

  static void begin(void* data, ImageRecord* record) { static_cast<WorkingPlaneFollower*>(data)->start(record); }
  static void rows(void* data, uint32_t done) { static_cast<WorkingPlaneFollower*>(data)->advance(done); }
  static void end(void* data, KTIOStatus status) { static_cast<WorkingPlaneFollower*>(data)->finish(status); }

  void start(ImageRecord* record) {
    const int32_t width = int32_t(record->recordWidth);
    const int32_t height = int32_t(record->recordHeight);
    const size_t stride = size_t(record->recordBytesPerRow);
    if (record->recordPixelType != KTIO_PIXEL_PLANAR_RGB || stride != PlaneStride(width, 8) ||
        !wholeBlock(record->recordRedRows, height, stride) || !wholeBlock(record->recordGreenRows, height, stride) ||
        !wholeBlock(record->recordBlueRows, height, stride))
      return;
    if (!InitImageBuffers(image_, width, height, 24, bufferFlags(callerFlags_))) return;
    image_->bufferState.store(ImageBuffersNone);
    built_ = true;
    if (!wholeBlock(image_->workR, height, stride) || !wholeBlock(image_->workG, height, stride) ||
        !wholeBlock(image_->workB, height, stride))
      return;
    record_ = record;
    try {
      helper_ = std::thread([this] { follow(); });
    } catch (const std::system_error&) {
      record_ = nullptr;  // takePicture copies the planes itself
    }
  }

  void advance(uint32_t done) {
    if (!helper_.joinable()) return;
    const uint32_t before = state_.exchange(done, std::memory_order_release);
    if (done / kBatch != before / kBatch || done == record_->recordHeight) state_.notify_one();
  }

  void finish(KTIOStatus status) {
    stopHelper();
    if (status != KTIO_OK) discard();
  }

  void stopHelper() {
    if (!helper_.joinable()) return;
    state_.fetch_or(kStop, std::memory_order_release);
    state_.notify_one();
    helper_.join();
  }

  // Has the system give the pages of rows [first, last) of each plane now.
  // A few rows at a time: the system holds the process's map while it
  // works, and the decoder may want to map memory of its own meanwhile.
  static void prefault(const RecordPlaneRows (&planes)[3], size_t stride, uint32_t first, uint32_t last) {
#if defined(MADV_POPULATE_WRITE)
    const uintptr_t page = 4096;
    for (RecordPlaneRows rows : planes) {
      const uintptr_t from = reinterpret_cast<uintptr_t>(rows[0]) + first * stride;
      const uintptr_t start = (from + page - 1) & ~(page - 1);
      const uintptr_t stop = (from + (last - first) * stride) & ~(page - 1);
      if (stop > start) madvise(reinterpret_cast<void*>(start), stop - start, MADV_POPULATE_WRITE);
    }
#else
    (void)planes;
    (void)stride;
    (void)first;
    (void)last;
#endif
  }

  void follow() {
    const uint32_t width = record_->recordWidth, height = record_->recordHeight;
    const size_t stride = size_t(record_->recordBytesPerRow);
    const RecordPlaneRows from[3] = {record_->recordRedRows, record_->recordGreenRows, record_->recordBlueRows};
    const PlaneRows to[3] = {image_->workR, image_->workG, image_->workB};
    // The decoder's own pages first: it writes far slower than the system
    // gives pages, so it soon finds them ready.
    const uint32_t chunk = uint32_t(std::max<size_t>(1, (size_t(1) << 20) / stride));
    for (uint32_t row = 0; row < height && !(state_.load(std::memory_order_relaxed) & kStop); row += chunk)
      prefault(from, stride, row, std::min(height, row + chunk));
    uint32_t copied = 0;
    while (copied < height) {
      uint32_t state = state_.load(std::memory_order_acquire);
      while ((state & ~kStop) == copied) {
        if (state & kStop) return;
        state_.wait(state, std::memory_order_acquire);
        state = state_.load(std::memory_order_acquire);
      }
      const uint32_t ready = std::min(state & ~kStop, height);
      for (int c = 0; c < 3; ++c)
        std::memcpy(to[c][copied], from[c][copied], size_t(ready - copied - 1) * stride + width);
      copied = ready;
    }
    filled_ = true;
  }

  ImageInstance* const image_;
  const uint32_t callerFlags_;
  const KTIORowWatch watch_{this, &begin, &rows, &end};
  ImageRecord* record_ = nullptr;
  std::thread helper_;
  std::atomic<uint32_t> state_{0};
  bool built_ = false;
  bool filled_ = false;  // written by the helper, read after it is joined
};

// Builds the image's planes for the record's picture: the record's planes
// are handed over as the committed ones. The follower may have built the
// buffers and filled the working planes already.
bool takePicture(ImageInstance* image, ImageRecord* record, uint32_t flags, const WorkingPlaneFollower& follower) {
  const int32_t width = int32_t(record->recordWidth);
  const int32_t height = int32_t(record->recordHeight);
  const bool built = follower.built();
  if (!built && !InitImageBuffers(image, width, height, 24, bufferFlags(flags))) return false;
  const int32_t stride = record->recordBytesPerRow;
  image->committedR = adoptPlane(record->recordRedRows, record->recordRed, stride, width, height);
  image->committedG = adoptPlane(record->recordGreenRows, record->recordGreen, stride, width, height);
  image->committedB = adoptPlane(record->recordBlueRows, record->recordBlue, stride, width, height);
  record->recordRed = record->recordGreen = record->recordBlue = nullptr;
  if (!image->committedR || !image->committedG || !image->committedB) {
    FreeImageBuffers(image);
    return false;
  }
  if (!built || !follower.filled()) copyCommittedToWorking(image);
  image->bufferState.store(ImageBuffersBuilt);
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
  WorkingPlaneFollower follower(image, flags);
  if (!loaded && path) loaded = LoadImageRecord(path, &flags, follower.watch());
  if (!loaded) {
    CloseKTIO();
    return 0;
  }
  ImageRecord* converted = nullptr;
  ImageRecord* record = loaded;
  if (loaded->recordPixelType != KTIO_PIXEL_PLANAR_RGB) record = converted = ConvertToRGB(loaded, 1);
  if (record != loaded) follower.discard();
  const bool taken = record && takePicture(image, record, flags, follower);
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
