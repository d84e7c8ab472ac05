// Showing a document in a view window: a rectangle of the image's working
// planes is converted into display pixels in the one display band buffer of
// the application record, a band of rows at a time, and put into the view's
// window. The planning and the conversion are plain functions over numbers
// and rows; RenderViewArea joins them to a rast port.
#pragma once

#include <cstdint>
#include <functional>

#include "host/words.h"

struct ImageInstance;
struct KtObject;
struct RastPort;
struct HostScreen;
struct PixelBuffer;
struct ImageLibBase;

// Band rows of the display buffer when the application record names none;
// the buffer is one row higher.
inline constexpr int32_t DefaultDisplayBandRows = 256;

// The view-refresh count that no waiting message interrupts.
inline constexpr int32_t ViewRefreshNeverInterrupt = 99999;

// How a view shows its image, in window pixels. originX and originY are the
// window position of the image's pixel (0, 0) with the scroll offsets
// already applied, so the visible part of the view begins at
// originX + scrollX, originY + scrollY.
struct ViewArea {
    int32_t originX, originY;
    int32_t scrollX, scrollY;
    int32_t visibleWidth, visibleHeight;
    int32_t displayedWidth, displayedHeight;
    bool hasClip;
    int32_t clipX1, clipY1, clipX2, clipY2;   // inclusive window pixels
};

// A rectangle of window pixels, corners inclusive.
struct ViewRect {
    int32_t x1, y1, x2, y2;
};

// The window pixels that show the image rectangle x1..x2, y1..y2 (image
// pixels, inclusive), clipped to the visible part of the view, the clip box,
// the displayed image and the window's top-left corner. False when nothing
// of it is visible (or the image or the view is empty).
bool PlanViewRect(const ViewArea& area, int32_t imageWidth, int32_t imageHeight, int32_t x1,
                  int32_t y1, int32_t x2, int32_t y2, ViewRect* out);

// The image row that window row `row` shows.
int32_t ViewSourceRow(const ViewArea& area, int32_t imageHeight, int32_t row);
// The 10-bit fixed-point step of zoomed rows: image pixels per view pixel.
uint32_t ViewColumnStep(const ViewArea& area, int32_t imageWidth);

// The rows one band covers from `firstRow` on: band rows + 1 rows, fewer at
// the end of the plan.
int32_t ViewBandEnd(const ViewRect& plan, int32_t firstRow, int32_t bandRows);

// Plane rows of the image shown: red, green and blue for a 24-bit image, or
// grey (red, green and blue NULL) for an 8-bit one.
struct ViewPlanes {
    uint8_t** red;
    uint8_t** green;
    uint8_t** blue;
    uint8_t** grey;
    int32_t width, height;
};

// Converts window rows firstRow..lastRow, columns x1..x2 of a plan into
// display pixels of `bits` bits (16, 24 or 32; grey images always 24), one
// output row every bytesPerRow bytes from out.
void ConvertViewRows(const ViewPlanes& planes, const ViewArea& area, int32_t x1, int32_t x2,
                     int32_t firstRow, int32_t lastRow, uint8_t* out, int32_t bytesPerRow, int bits);

// Full bands are converted in slices by a few helper threads beside the
// drawing one, started with the first such band. StopViewHelpers joins
// them (the last close of the application record does); drawing after it
// starts them again. ViewHelperCount answers how many run;
// SetViewHelperLimit caps how many the next start makes (-1: as many as
// suit the machine, 0: the drawing thread alone). Fewer helpers only make
// drawing slower: the pixels are the same.
//
// ConvertViewBand converts a band that way and hands its rows on as they
// are finished: `ready` (may be empty) is called on the calling thread with
// rows firstRow..lastRow of the band, in order and each row once, a piece
// as soon as it is whole (the band as one piece when it is not shared).
using ViewRowsReady = std::function<void(int32_t firstRow, int32_t lastRow)>;
void ConvertViewBand(const ViewPlanes& planes, const ViewArea& area, int32_t x1, int32_t x2, int32_t firstRow,
                     int32_t lastRow, uint8_t* out, int32_t bytesPerRow, int bits, const ViewRowsReady& ready);
void StopViewHelpers();
int ViewHelperCount();
void SetViewHelperLimit(int most);

// ---- The display band buffer ---------------------------------------------------

// Takes the display semaphore (held until ReleaseDisplayBuffer) and makes
// the buffer on first use: as wide as the screen (the given one, else the
// application's Screen object's, else the default public screen), band rows
// + 1 rows. Answers the new buffer when this call made it, else NULL; the
// buffer itself is in the application record (displayBuffer, displayData).
PixelBuffer* ObtainDisplayBuffer(HostScreen* screen = nullptr);
void ReleaseDisplayBuffer();
// Prepares the display semaphore; 1 when screenInfo is not NULL. Calling it
// again (the screen reopened) keeps the semaphore and the buffer.
int InitDisplayLock(void* screenInfo);
// Band rows less one of the buffer (the record's bandRows, 256 when unset).
int32_t DisplayBandRows();
// A view window that draws through the buffers counts itself in while it
// lives; when the last one goes, the buffers (the spare band too) are freed
// once the redraw under way, whose puts the server has all finished by the
// time it lets the display semaphore go, is done. The next redraw makes
// them again. FreeDisplayBuffers frees them at once (the library closing).
void UseDisplayBuffers();
void DropDisplayBuffers();
void FreeDisplayBuffers(ImageLibBase* base);

// ---- Rendering ------------------------------------------------------------------

// Draws image pixels x1..x2, y1..y2 through the area into rp in bands;
// the caller holds a render lock on the image. Between bands a message
// waiting on the document's image thread stops the drawing unless the
// image's view-refresh count is ViewRefreshNeverInterrupt. Answers the
// window rows drawn.
int32_t RenderViewArea(ImageInstance* image, const ViewArea& area, RastPort* rp, HostScreen* screen,
                       int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// The same for an ImageView, through its render lock and its geometry.
void RenderViewRect(KtObject* view, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// Redraws the rectangle in the document's current view, under a render lock,
// and the selected action's outline over it. 1 drawn (or nothing to draw
// now), 0 when there is no view or buffer or the lock is refused.
KtWord RefreshImageRect(ImageInstance* document, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
KtWord RefreshView(KtObject* view, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
KtWord RefreshImageAll(ImageInstance* document);
// Redraws the whole picture in every view of the document (the listed views
// and its current view), under a read hold of the document. 1 when the
// document is held, 0 otherwise.
KtWord RefreshImageViews(ImageInstance* document);
KtWord RefreshLayerRect(ImageInstance* layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
KtWord RefreshLayerAll(ImageInstance* layer);
