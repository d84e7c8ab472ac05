/*
 * Edits and moves the pixels of an image, held as separate grey or R, G and B planes in a working
 * set and, where present, a committed set. Brush stamps change the working planes alone, so
 * RestoreFromCommitted can bring the old pixels back and CommitWorkingPlanes can make the new ones
 * permanent. The stamping and copying routines announce nothing themselves; the caller follows
 * them with a notification call, while InvertImage sends its own. The rest moves a layer's pending
 * mode and colour into use, with two small mutexes that are taken innermost, after any image lock.
 */
#include "image/PixelRoutines.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/intuition.h"
#include "image/Compositor.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLock.h"
#include "image/PixelRows.h"
#include "kt/core/Notify.h"

namespace {

// NULL counts as suspended, so callers may use the image freely once this returns false.
bool Suspended(ImageInstance* image)
{
    return !image || image->notifySuspend.load() > 0;
}

// The destination rectangle clipped to dst, and the shift of its start.
struct Clip {
    // Both corners are inclusive, and they hold real values only while empty is false.
    int32_t x1, y1, x2, y2;
    bool empty;
};

Clip ClipTo(const ImageInstance* dst, int32_t dx, int32_t dy, int32_t width, int32_t height)
{
    Clip c{};
    // The far edges are computed in 64 bits, because dx + width can pass the 32-bit range.
    int64_t right = int64_t(dx) + width - 1, bottom = int64_t(dy) + height - 1;
    // Emptiness is decided before clamping, which would otherwise pull an outside rectangle onto
    // the border: at dst width 100, dx = 120 would become column 99.
    c.empty = width < 1 || height < 1 || right < 0 || bottom < 0 || dx > dst->width - 1 ||
              dy > dst->height - 1;
    if (c.empty)
        return c;
    // With dst width 100, dx = -5 and width = 20, right is 14 and the clip runs from column 0 to
    // 14.
    c.x1 = std::clamp(dx, 0, dst->width - 1);
    c.x2 = int32_t(std::clamp<int64_t>(right, 0, dst->width - 1));
    c.y1 = std::clamp(dy, 0, dst->height - 1);
    c.y2 = int32_t(std::clamp<int64_t>(bottom, 0, dst->height - 1));
    return c;
}

// Source column and row of destination (x, y), and whether the source has it.
bool SourceSpan(const ImageInstance* src, int32_t sx, int32_t sy, int32_t x, int32_t y,
                int32_t dx, int32_t dy, int32_t n, int32_t& col, int32_t& row, int32_t& count)
{
    // Columns cut off at the left of dst are skipped in the source too: dx = -5, sx = 10 and x = 0
    // give column 15.
    col = x - dx + sx;
    row = sy + y - dy;
    count = n;
    // A start outside the source drops the whole row; only the right end is shortened below.
    if (row < 0 || row > src->height - 1 || col < 0 || col > src->width - 1)
        return false;
    // A source 8 wide read from column 5 has 3 pixels left, so a request for 10 becomes 3.
    count = std::min(n, src->width - col);
    return count > 0;
}

using RowOp = void (*)(uint8_t*, const uint8_t*, int32_t);

// Shared body of the three brush routines: clips once, then runs op on each row that the source
// also covers. The result is 1 as soon as the rectangle meets dst, even if no row of it lay inside
// src.
int StampBrush(ImageInstance* dst, int32_t dx, int32_t dy, ImageInstance* src, int32_t srcOffset,
               int32_t srcRow, int32_t width, int32_t height, RowOp op)
{
    if (!dst || !src || (dst->depth == 8 && src->depth == 24))
        return 0;
    Clip c = ClipTo(dst, dx, dy, width, height);
    if (c.empty)
        return 0;
    // A layer's rows are composited by its document's views on their own
    // threads: the stamp goes in under the semaphore they read them under.
    const RowsHold hold(dst);
    for (int32_t y = c.y1; y <= c.y2; y++) {
        int32_t col, row, n;
        if (!SourceSpan(src, srcOffset, srcRow, c.x1, y, dx, dy, c.x2 - c.x1 + 1, col, row, n))
            continue;
        if (dst->depth == 8 && src->depth == 8) {
            op(dst->workGrey[y] + c.x1, src->workGrey[row] + col, n);
        } else if (dst->depth == 24 && src->depth == 8) {
            // The single grey row is applied to each colour plane, so a grey brush acts equally on
            // all three.
            op(dst->workR[y] + c.x1, src->workGrey[row] + col, n);
            op(dst->workG[y] + c.x1, src->workGrey[row] + col, n);
            op(dst->workB[y] + c.x1, src->workGrey[row] + col, n);
        } else if (dst->depth == 24 && src->depth == 24) {
            op(dst->workR[y] + c.x1, src->workR[row] + col, n);
            op(dst->workG[y] + c.x1, src->workG[row] + col, n);
            op(dst->workB[y] + c.x1, src->workB[row] + col, n);
        }
    }
    return 1;
}

// memmove, so that a sideways move within one row may overlap.
void CopyRow(uint8_t* d, const uint8_t* s, int32_t n)
{
    std::memmove(d, s, size_t(n));
}

// Clamps corners instead of rejecting them: at width 100, x1 = 10, x2 = 200 and dx = 50 leave
// columns 10..99, cut to 50 pixels by the room right of dx. A rectangle wholly outside therefore
// still copies border pixels, while one with x1 beyond x2 after clamping copies nothing.
void CopyPlanes(ImageInstance* image, PlaneRows from[3], PlaneRows to[3], int32_t x1, int32_t y1,
                int32_t x2, int32_t y2, int32_t dx, int32_t dy)
{
    const int32_t w = image->width, h = image->height;
    if (w < 1 || h < 1)
        return;
    x1 = std::clamp(x1, 0, w - 1);
    x2 = std::clamp(x2, 0, w - 1);
    y1 = std::clamp(y1, 0, h - 1);
    y2 = std::clamp(y2, 0, h - 1);
    dx = std::clamp(dx, 0, w - 1);
    dy = std::clamp(dy, 0, h - 1);
    int32_t n = std::min(x2 - x1 + 1, w - dx);
    int32_t rows = std::min(y2 - y1 + 1, h - dy);
    if (n < 1 || rows < 1)
        return;
    for (int c = 0; c < 3; c++) {
        // A missing plane is skipped, which is how grey images pass through with only entry 0
        // filled.
        if (!from[c] || !to[c])
            continue;
        // Overlapping moves inside one plane set go in the safe direction.
        if (dy > y1)
            for (int32_t i = rows - 1; i >= 0; i--)
                CopyRow(to[c][dy + i] + dx, from[c][y1 + i] + x1, n);
        else
            for (int32_t i = 0; i < rows; i++)
                CopyRow(to[c][dy + i] + dx, from[c][y1 + i] + x1, n);
    }
}

} // namespace

// Does not look at the suspend count; the Notify functions test it before they call this. The
// corners are inclusive and are widened with their sign.
void FireImageChanged(ImageInstance* image, uint32_t reason, int32_t x1, int32_t y1, int32_t x2,
                      int32_t y2)
{
    FireNotify(ImageObject(image), Kt_ImageChanged, reason, image, KtWord(intptr_t(x1)),
               KtWord(intptr_t(y1)), KtWord(intptr_t(x2)), KtWord(intptr_t(y2)), KtWord(0),
               KtWord(0));
}

KtWord NotifyImageRectChanged(ImageInstance* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (Suspended(image))
        return 0;
    // The extents are widened before the notification goes out, so a handler already finds them
    // covering the changed rectangle. While suspended, neither step happens.
    if (image->kind == ImageKindPaintLayer || image->kind == ImageKindAlphaLayer)
        ExtendRowExtents(image, x1, y1, x2, y2);
    FireImageChanged(image, ImageChangedRect, x1, y1, x2, y2);
    return 1;
}

void NotifyImageChanged(ImageInstance* image)
{
    if (Suspended(image))
        return;
    // With no rectangle to go by, the extents are refilled for the whole layer instead of widened.
    if (image->kind == ImageKindPaintLayer || image->kind == ImageKindAlphaLayer)
        FillRowExtents(image);
    FireImageChanged(image, ImageChangedWhole, 0, 0, image->width - 1, image->height - 1);
}

void NotifyImageResized(ImageInstance* image)
{
    if (Suspended(image))
        return;
    // Both corners come from one loaded size, not from separate reads of width and height.
    const ImageSize size = LoadImageSize(image);
    FireImageChanged(image, ImageChangedSize, 0, 0, size.width - 1, size.height - 1);
}

// Sums stop at 255: 200 plus a brush byte of 100 gives 255.
int AddBrushToImage(ImageInstance* dst, int32_t dx, int32_t dy, ImageInstance* src,
                    int32_t srcOffset, int32_t srcRow, int32_t width, int32_t height)
{
    return StampBrush(dst, dx, dy, src, srcOffset, srcRow, width, height, AddRow);
}

// Differences stop at 0. This does not always undo AddBrushToImage: 200 + 100 is held at 255, and
// taking 100 off again leaves 155.
int SubtractBrushFromImage(ImageInstance* dst, int32_t dx, int32_t dy, ImageInstance* src,
                           int32_t srcOffset, int32_t srcRow, int32_t width, int32_t height)
{
    return StampBrush(dst, dx, dy, src, srcOffset, srcRow, width, height, SubtractRow);
}

int MultiplyImageByBrush(ImageInstance* dst, int32_t dx, int32_t dy, ImageInstance* src,
                         int32_t srcOffset, int32_t srcRow, int32_t width, int32_t height)
{
    return StampBrush(dst, dx, dy, src, srcOffset, srcRow, width, height, MultiplyRow);
}

int BlitImage(ImageInstance* dst, int32_t dx, int32_t dy, ImageInstance* src, int32_t sx,
              int32_t sy, int32_t width, int32_t height, uint32_t opacity)
{
    if (!dst || !src)
        return 0;
    Clip c = ClipTo(dst, dx, dy, width, height);
    if (c.empty)
        return 0;
    // Opacity counts only between two 24-bit images; other depth pairs are copied in full whatever
    // its value.
    const bool blend = dst->depth == 24 && src->depth == 24 && opacity != 255;
    for (int32_t y = c.y1; y <= c.y2; y++) {
        int32_t col, row, n;
        if (!SourceSpan(src, sx, sy, c.x1, y, dx, dy, c.x2 - c.x1 + 1, col, row, n))
            continue;
        auto copy = [&](PlaneRows d, PlaneRows s) {
            // Either image may lack a plane set, and then that copy is left out.
            if (d && s)
                std::memmove(d[y] + c.x1, s[row] + col, size_t(n));
        };
        if (dst->depth == 8 && src->depth == 8) {
            copy(dst->workGrey, src->workGrey);
            copy(dst->committedGrey, src->committedGrey);
        } else if (dst->depth == 8 && src->depth == 24) {
            // A grey destination takes the green plane alone, not a weighted mix of the three.
            copy(dst->workGrey, src->workG);
            copy(dst->committedGrey, src->committedG);
        } else if (dst->depth == 24 && src->depth == 8) {
            copy(dst->workR, src->workGrey);
            copy(dst->workG, src->workGrey);
            copy(dst->workB, src->workGrey);
            // A grey source without a committed plane supplies its working one, so the committed
            // planes of dst are filled all the same.
            PlaneRows grey = src->committedGrey ? src->committedGrey : src->workGrey;
            copy(dst->committedR, grey);
            copy(dst->committedG, grey);
            copy(dst->committedB, grey);
        } else if (dst->depth == 24 && src->depth == 24 && !blend) {
            copy(dst->workR, src->workR);
            copy(dst->workG, src->workG);
            copy(dst->workB, src->workB);
            if (dst->committedR && src->committedR) {
                copy(dst->committedR, src->committedR);
                copy(dst->committedG, src->committedG);
                copy(dst->committedB, src->committedB);
            }
        } else if (blend) {
            // The committed planes keep the unblended pixels, so the blend can still be taken back
            // with RestoreFromCommitted. These rows bypass the check in copy and need working
            // planes on both sides.
            BlendRowOpacity(dst->workR[y] + c.x1, src->workR[row] + col, opacity, n);
            BlendRowOpacity(dst->workG[y] + c.x1, src->workG[row] + col, opacity, n);
            BlendRowOpacity(dst->workB[y] + c.x1, src->workB[row] + col, opacity, n);
        }
    }
    return 1;
}

// The target is separate from the rectangle: pass x1, y1 again as dx, dy to restore in place.
// Without committed planes nothing is copied.
void RestoreFromCommitted(ImageInstance* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t dx, int32_t dy)
{
    if (!image)
        return;
    PlaneRows from[3] = {image->committedR, image->committedG, image->committedB};
    PlaneRows to[3] = {image->workR, image->workG, image->workB};
    // An 8-bit image uses entry 0 for its grey plane and clears the others, which CopyPlanes then
    // skips.
    if (image->depth == 8) {
        from[0] = image->committedGrey;
        to[0] = image->workGrey;
        from[1] = from[2] = to[1] = to[2] = nullptr;
    }
    CopyPlanes(image, from, to, x1, y1, x2, y2, dx, dy);
}

// Mirror of RestoreFromCommitted; afterwards the copied area can no longer be restored to its
// earlier pixels.
void CommitWorkingPlanes(ImageInstance* image, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t dx, int32_t dy)
{
    if (!image)
        return;
    PlaneRows from[3] = {image->workR, image->workG, image->workB};
    PlaneRows to[3] = {image->committedR, image->committedG, image->committedB};
    if (image->depth == 8) {
        from[0] = image->workGrey;
        to[0] = image->committedGrey;
        from[1] = from[2] = to[1] = to[2] = nullptr;
    }
    CopyPlanes(image, from, to, x1, y1, x2, y2, dx, dy);
}

namespace {

// Guards every layer's two mode names for the readers outside the parent's
// lock (panels, hooks under a notification lock). Held for a copy only,
// with nothing taken under it.
std::mutex modeNameMutex;

} // namespace

namespace {

// Guards every layer's two colours for readers outside the document's lock;
// held for a copy only, with nothing taken under it.
std::mutex layerColourMutex;

} // namespace

void StoreLayerColours(ImageInstance* layer, const uint8_t* pending, const uint8_t* current)
{
    if (!layer)
        return;
    ImageInstance* document = LayerDocument(layer);
    // The document's lock is taken first and the colour mutex inside it; held records whether
    // there is a lock to release at the end.
    const bool held = document && LockImage(document, ImageLockWrite);
    {
        std::lock_guard<std::mutex> hold(layerColourMutex);
        // Both colours are stored under one hold, so no reader of the mutex sees a half-written
        // one. The caller's arrays must be at least as long as the fields.
        if (pending)
            std::memcpy(layer->pendingColour, pending, sizeof layer->pendingColour);
        if (current)
            std::memcpy(layer->colour, current, sizeof layer->colour);
    }
    if (held)
        UnlockImage(document, ImageLockWrite);
}

uint32_t PendingColourOf(const ImageInstance* layer)
{
    if (!layer)
        return 0;
    std::lock_guard<std::mutex> hold(layerColourMutex);
    // Byte 0 lands in the low bits: bytes 0x12, 0x34, 0x56 give 0x563412. A NULL layer gives 0,
    // the same as black.
    return uint32_t(layer->pendingColour[0]) | uint32_t(layer->pendingColour[1]) << 8 |
           uint32_t(layer->pendingColour[2]) << 16;
}

// The layer must not be NULL here, unlike in the two readers below.
void SetPendingModeName(ImageInstance* layer, const char* name)
{
    std::lock_guard<std::mutex> hold(modeNameMutex);
    // A name too long for the field is cut and still terminated, and "%s" keeps a percent sign in
    // it from being read as a format. NULL stores "", which readers take as no pending mode.
    std::snprintf(layer->pendingModeName, sizeof layer->pendingModeName, "%s", name ? name : "");
}

void PendingModeNameOf(const ImageInstance* layer, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    // The name is copied out, since a pointer into the layer could see it rewritten once the mutex
    // is released.
    std::lock_guard<std::mutex> hold(modeNameMutex);
    std::snprintf(out, size, "%s", layer ? layer->pendingModeName : "");
}

void NewestModeNameOf(const ImageInstance* layer, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    std::lock_guard<std::mutex> hold(modeNameMutex);
    // Both names are examined under the same hold, so the choice and the copy belong together. A
    // pending name wins unless it is empty.
    const char* name = !layer ? "" : layer->pendingModeName[0] ? layer->pendingModeName : layer->modeName;
    std::snprintf(out, size, "%s", name);
}

void PromotePendingMode(ImageInstance* layer)
{
    // A layer not yet linked anywhere is rendered by nobody: no lock needed.
    ImageInstance* parent = layer->parent;
    // If the parent's lock is not obtained, nothing is swapped and the pending object stays for a
    // later call.
    if (layer->pendingModeObject && (!parent || LockImage(parent, ImageLockWrite))) {
        KtObject* old = layer->modeObject;
        layer->modeObject = layer->pendingModeObject;
        layer->pendingModeObject = nullptr;
        {
            std::lock_guard<std::mutex> hold(modeNameMutex);
            // Copies the size of modeName, so pendingModeName must be no shorter.
            std::memcpy(layer->modeName, layer->pendingModeName, sizeof layer->modeName);
        }
        if (parent)
            UnlockImage(parent, ImageLockWrite);
        // The old mode is disposed only after the swap and the unlock, when the layer no longer
        // points to it and its disposal does not run under the parent's lock taken here.
        DisposeObject(old);
    }
}

void CommitLayerSettings(ImageInstance* layer)
{
    if (!layer)
        return;
    PromotePendingMode(layer);
    // Views composite with the colour under the document's lock.
    uint8_t pending[3];
    {
        // Copied to a local first because StoreLayerColours takes this same mutex, which is not
        // recursive; calling it with the mutex held would deadlock. It would also reverse the
        // order of document lock before colour mutex.
        std::lock_guard<std::mutex> hold(layerColourMutex);
        std::memcpy(pending, layer->pendingColour, sizeof pending);
    }
    StoreLayerColours(layer, nullptr, pending);
    // Cleared after the colour is stored, so a thread that sees this zero does not still find the
    // old colour.
    layer->uncommitted.store(0);
    if (layer->parent && layer->parent->kind == ImageKindAlphaLayer)
        layer->parent->uncommitted.store(0);
}

void InvertImage(ImageInstance* image)
{
    // Without built buffers there are no pixels to invert, and no notification is sent either.
    if (!image || image->bufferState.load() != ImageBuffersBuilt)
        return;
    // The committed planes are preferred because the restore below overwrites the working ones
    // with them; inverting only the working set would be lost at the next restore.
    const bool committed = image->committedR || image->committedGrey;
    PlaneRows planes[3] = {committed ? image->committedR : image->workR,
                           committed ? image->committedG : image->workG,
                           committed ? image->committedB : image->workB};
    if (image->depth == 8) {
        planes[0] = committed ? image->committedGrey : image->workGrey;
        planes[1] = planes[2] = nullptr;
    }
    // Whole padded rows, so a width that is not a multiple of 4 loses no
    // pixels at the end of each row.
    const size_t stride = PlaneStride(image->width, 8);
    for (PlaneRows plane : planes)
        if (plane)
            for (int32_t y = 0; y < image->height; y++)
                for (size_t i = 0; i < stride; i++)
                    plane[y][i] = uint8_t(~plane[y][i]);
    // Order matters: the inverted pixels reach the working planes first, then a document is
    // rendered, and only then is the change announced. Without committed planes the working ones
    // were inverted directly and need no restore.
    if (committed) {
        RestoreFromCommitted(image, 0, 0, image->width - 1, image->height - 1, 0, 0);
        if (image->kind == ImageKindDocument)
            RenderImage(image);
    }
    NotifyImageChanged(image);
}

// A display depth other than 16, 24 or 32 bits writes nothing. At 32 bits the fourth byte of each
// pixel is kept.
void PackScreenRow(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out, int32_t n)
{
    PackScreenRowBits(r, g, b, out, n, DisplayPixelBits);
}

// The step is source pixels per output pixel in 10-bit fixed point: with step 2048, output column
// 3 reads source column 6. The range from..to is inclusive, and out points at the pixel for from,
// not at the start of the row.
void ScaleRowToScreen(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                      int32_t from, int32_t to, uint32_t step)
{
    ScaleRowToScreenBits(r, g, b, out, from, to, step, DisplayPixelBits);
}
