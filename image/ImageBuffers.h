// The planes of an image, building and tearing them down, the resize
// protocol, row extents and the walkers over layer and document lists.
#pragma once

#include <cstdint>

struct ImageInstance;
struct ImageLibBase;
struct SignalSemaphore;

// InitImageBuffers flags.
inline constexpr uint32_t ImageBuffersNoCommitted = 1;   // 24-bit: no committed planes
inline constexpr uint32_t ImageBuffersNoThread = 2;      // no image thread; row extents even for a document

// Builds the planes for the image's kind and depth (and a document's image
// thread). NULL when the size is outside the limits or memory runs out;
// everything built so far is released then.
ImageInstance* InitImageBuffers(ImageInstance* image, int32_t width, int32_t height, int32_t depth,
                                uint32_t flags);
// Releases what InitImageBuffers built, the layers, the alpha child and the
// mode objects; buffer state 0.
void FreeImageBuffers(ImageInstance* image);
// Points the spare rows at the rows past the last image row of the working planes.
void SetSpareRows(ImageInstance* image);

// Resize protocol: Begin (1 with the write lock held, 0 without), transform
// the old pixels into the new working planes, then Finish or Revert, each
// releasing the write lock.
int BeginImageResize(ImageInstance* image, int32_t newWidth, int32_t newHeight);
int RevertImageResize(ImageInstance* image, int32_t newWidth, int32_t newHeight);
int FinishImageResize(ImageInstance* image, int32_t newWidth, int32_t newHeight);
// New zero-filled planes of the given depth (8 or 24) at the image's size,
// committed ones too when it had them, under the write lock; the old pixels
// are gone. 1 done (also when the depth was already that), 0 when refused or
// out of memory (the image then stays as it was).
int ChangeImageDepth(ImageInstance* image, int32_t depth);

// Row extents (layer-relative first and last x per row; empty when first > last).
// The semaphore the compositor of the image's document holds while it reads
// the layers' rows and row extents (NULL when the image is in none). A
// painter changes a layer's coverage and extents under it, taking nothing
// else while it holds it; RowsHold holds it for a scope.
SignalSemaphore* RowsSemaphoreOf(const ImageInstance* image);
class RowsHold {
public:
    explicit RowsHold(const ImageInstance* image);
    ~RowsHold();
    RowsHold(const RowsHold&) = delete;
    RowsHold& operator=(const RowsHold&) = delete;

private:
    SignalSemaphore* semaphore_;
};

bool RowExtentEmpty(const ImageInstance* image, int32_t row);
void ClearRowExtents(ImageInstance* image);     // every row empty
void FillRowExtents(ImageInstance* image);      // every row 0 .. width - 1
// Widens rows y1..y2 to cover x1..x2, all clamped to the image.
void ExtendRowExtents(ImageInstance* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Walkers; NULL at the end or for NULL.
ImageInstance* GetFirstLayer(ImageInstance* image);
ImageInstance* GetLastLayer(ImageInstance* image);
ImageInstance* GetNextObject(ImageInstance* image);
ImageInstance* GetPrevObject(ImageInstance* image);
ImageInstance* GetFirstImage(ImageLibBase* base);
ImageInstance* GetNextImage(ImageInstance* image);
