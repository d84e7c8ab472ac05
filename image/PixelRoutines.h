// Pixel routines over an image's planes and the change notification. None
// of them locks (except CommitLayerSettings and
// PromotePendingMode); the caller holds what the
// change needs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/words.h"
#include "image/ImageInstance.h"

struct ImageInstance;

// Change notification; all do nothing for NULL or while the image's
// notification-suspend count is above 0.
KtWord NotifyImageRectChanged(ImageInstance* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void NotifyImageChanged(ImageInstance* image);
void NotifyImageResized(ImageInstance* image);
// Fires Kt_ImageChanged (reason, image, x1, y1, x2, y2, 0, 0) on the image.
void FireImageChanged(ImageInstance* image, uint32_t reason, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2);

// Stamping src into dst's working planes at (dx, dy), clipped to dst;
// 1 done, 0 nothing (outside, NULL, or an 8-bit dst with a 24-bit src).
int AddBrushToImage(ImageInstance* dst, int32_t dx, int32_t dy, ImageInstance* src,
                    int32_t srcOffset, int32_t srcRow, int32_t width, int32_t height);
int SubtractBrushFromImage(ImageInstance* dst, int32_t dx, int32_t dy, ImageInstance* src,
                           int32_t srcOffset, int32_t srcRow, int32_t width, int32_t height);
int MultiplyImageByBrush(ImageInstance* dst, int32_t dx, int32_t dy, ImageInstance* src,
                         int32_t srcOffset, int32_t srcRow, int32_t width, int32_t height);

// Copies the rectangle of src at (sx, sy) to dst at (dx, dy), working and
// committed planes as the depths allow; opacity below 255 blends the working
// planes only (24 from 24). 1 done, 0 nothing.
int BlitImage(ImageInstance* dst, int32_t dx, int32_t dy, ImageInstance* src, int32_t sx,
              int32_t sy, int32_t width, int32_t height, uint32_t opacity);

// Copies x1..x2, y1..y2 between the committed and the working planes, to
// (dx, dy); every value is clamped into the image.
void RestoreFromCommitted(ImageInstance* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t dx, int32_t dy);
void CommitWorkingPlanes(ImageInstance* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t dx, int32_t dy);

// Inverts the committed planes (the working ones without committed planes),
// restores and re-renders a document, and announces the whole image changed.
void InvertImage(ImageInstance* image);

// Plane rows into display pixels of the display's DisplayPixelBits.
void PackScreenRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out, int32_t n);
void ScaleRowToScreen(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                      int32_t from, int32_t to, uint32_t step);

// Makes a layer's pending mode and colour current; its uncommitted count
// (and an alpha-layer parent's) becomes 0.
void CommitLayerSettings(ImageInstance* layer);
// The pending mode object (when there is one) becomes the current one,
// swapped under the parent's write lock; the old current mode is disposed.
void PromotePendingMode(ImageInstance* layer);
// A layer's mode names as panels and hooks on other threads read them: the
// names have a lock of their own, taken for the copy only, so these may be
// called under any other lock. Pending: the mode waiting to be committed
// ("" when none); newest: the pending one, else the current one.
void SetPendingModeName(ImageInstance* layer, const char* name);
// A layer's pending and current colours (either NULL to keep it) stored
// under its document's write lock, which views composite under, and under
// the colours' own lock, taken for the copy only; PendingColourOf reads the
// pending one (0xBBGGRR) under that lock alone, so it may be called under
// any other lock, a notification lock among them.
void StoreLayerColours(ImageInstance* layer, const uint8_t* pending, const uint8_t* current);
uint32_t PendingColourOf(const ImageInstance* layer);
void PendingModeNameOf(const ImageInstance* layer, char* out, size_t size);
void NewestModeNameOf(const ImageInstance* layer, char* out, size_t size);
