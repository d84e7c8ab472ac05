/*
 * Turns a picture file into a scaled 24-bit copy while polling the worker's break signals. One
 * signal check serves as the stop question during the load, backs the scaler's progress callback,
 * and is asked directly between the steps. On failure or a stop, whatever was made so far is
 * disposed and the caller's width and height stay unwritten.
 */
#include "formats/FileThumbnail.h"

#include "formats/FormatLibrary.h"
#include "formats/FormatRequest.h"
#include "host/exec.h"
#include "formats/OpenImage.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageIcon.h"
#include "image/ImageInstance.h"
#include "image/Resample.h"
#include "kt/core/Object.h"

namespace {

// Passing a zero mask to SetSignal reads the signals without clearing them, so a break stays
// pending and later checks see it too.
bool WorkerCalledOff() { return (SetSignal(0, 0) & (SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F)) != 0; }

int GoOnScaling(void*, int32_t, int32_t) { return WorkerCalledOff() ? 0 : 1; }

}  // namespace

KtObject* MakeFileThumbnail(const char* path, int32_t* width, int32_t* height) {
  const KTIOStopScope stop(WorkerCalledOff);
  ImageInstance* picture = OpenImage(path, nullptr, KTIO_CALLER_SILENT | KTIO_CALLER_NO_THREAD);
  if (!picture) return nullptr;
  if (WorkerCalledOff()) {
    DisposeObject(ImageObject(picture));
    return nullptr;
  }
  const int32_t pictureWidth = picture->width, pictureHeight = picture->height;
  ImageInstance* thumbnail = nullptr;
  if (pictureWidth >= 1 && pictureHeight >= 1) {
    const ThumbnailSize box = ThumbnailBox();
    const ThumbnailSize size = ThumbnailFit(box.width, box.height, pictureWidth, pictureHeight);
    const ResampleProgress scaling{GoOnScaling, nullptr};
    thumbnail = NewImage(ImageKindDocument);
    // The buffers must exist before scaling; if either step fails, or scaling is stopped, the
    // half-made thumbnail is dropped.
    if (thumbnail && (!InitImageBuffers(thumbnail, size.width, size.height, 24, ImageBuffersNoThread) ||
                      !ScaleImageInto(thumbnail, picture, ScaleSmooth, &scaling))) {
      DisposeObject(ImageObject(thumbnail));
      thumbnail = nullptr;
    }
  }
  DisposeObject(ImageObject(picture));
  // Told to stop while it was being finished: nobody will show it.
  if (thumbnail && WorkerCalledOff()) {
    DisposeObject(ImageObject(thumbnail));
    thumbnail = nullptr;
  }
  if (!thumbnail) return nullptr;
  if (width) *width = pictureWidth;
  if (height) *height = pictureHeight;
  return ImageObject(thumbnail);
}
