/*
 * Turns paint messages into changes of pixels: a curve is cut into lines, a line into dab
 * positions, and a dab is either stamped into a layer's 8-bit coverage or smeared across a
 * document's working planes. Messages enter at DispatchRootMedia and pass through Paint; the dabs
 * of a line or curve go out again as new paint messages, so an enclosing object or the document's
 * own brush can take them. The brush picture has to be made before it is rendered, and Paint asks
 * for both when it finds none. One semaphore per instance is held for the whole of a paint message
 * and taken again by nested calls on the same thread. Dabs sent by a line are not announced singly
 * but gather in a dirty rectangle, which the line announces once.
 */
#include "edit/media/RootMedia.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "edit/media/BrushKernels.h"
#include "host/exec.h"
#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "image/PixelRows.h"
#include "image/Resample.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"

namespace {

KtClass rootMediaClass;
// Shared by all instances, so no instance semaphore covers it; hence the atomic. While it is null,
// setting a master by name stores the path and loads no picture.
std::atomic<MediaPictureLoader> pictureLoader{nullptr};

// The header has to stay the first field: AsMedia casts an object pointer straight to this type.
struct MediaInstance {
    KtObject header;
    // The width equals the size asked for; the height follows the proportions of the master
    // picture, or equals the width without one.
    int32_t size, width, height;
    int16_t pressure;
    // The picture dabs are made with: 8-bit coverage normally, 24-bit in image mode. It is rebuilt
    // from the master, or from the round shape, when the size is set.
    ImageInstance* brush;
    ImageInstance* master;
    // Holds the pixels under the previous dab while they are dragged to the next one.
    ImageInstance* smear;
    ImageInstance* masterAlpha;
    ImageInstance* scaledAlpha;
    char masterPath[256];
    char masterAlphaPath[256];
    char modeName[256];
    int32_t freehandMode, smearMode, imageMode, jitter, flags;
    // Start point of the last paint message, in layer coordinates, and its qualifier. SmearRows
    // drags from this point.
    int32_t previousX, previousY, lastQualifier;
    SignalSemaphore semaphore;
    BrushRandom random;
    // Union of the dabs a line painted without announcing them, so that the
    // line widens the row extents over everything it touched.
    bool dirty;
    // Means something only while dirty is set. Stamped dabs enter it in the coordinates of their
    // target, smeared dabs in those of the document; the corners are inclusive.
    DabRect dirtyRect;
};

MediaInstance* AsMedia(KtObject* obj)
{
    return reinterpret_cast<MediaInstance*>(obj);
}

// Holds the instance semaphore for a scope. Holds nest on one thread, as when Paint leads to
// SetSize and that to MakeBrush, so the semaphore must let its owner in again. Copying is barred
// because a copy would release it twice.
class MediaLock {
  public:
    explicit MediaLock(MediaInstance* media) : media_(media) { ObtainSemaphore(&media_->semaphore); }
    ~MediaLock() { ReleaseSemaphore(&media_->semaphore); }
    MediaLock(const MediaLock&) = delete;
    MediaLock& operator=(const MediaLock&) = delete;

  private:
    MediaInstance* media_;
};

// Messages sent here instead of to the instance itself give an enclosing object the chance to
// answer them first.
KtObject* Outer(MediaInstance* media)
{
    return OutermostObject(&media->header);
}

// Borrows the image's row pointers, so the result must not outlive its buffers; callers check for
// 8-bit depth first.
BytePlane PlaneOf(ImageInstance* image)
{
    return BytePlane{image->workGrey, image->width, image->height};
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing.
void DisposeImage(ImageInstance*& image)
{
    if (image)
        DisposeObject(ImageObject(image));
    image = nullptr;
}

// A picture whose buffers cannot be set up is disposed of at once, so the caller gets either a
// usable picture or null.
ImageInstance* NewPicture(int32_t width, int32_t height, int32_t depth)
{
    ImageInstance* image = NewImage(ImageKindPaintLayer);
    if (image && !InitImageBuffers(image, width, height, depth, 0))
        DisposeImage(image);
    return image;
}

// The first dab replaces the rectangle, since what it holds is left from an earlier line; later
// ones widen it. {10, 10, 19, 19} and then {15, 8, 24, 17} give {10, 8, 24, 19}.
void AddDirty(MediaInstance* media, const DabRect& r)
{
    if (!media->dirty) {
        media->dirtyRect = r;
        media->dirty = true;
        return;
    }
    DabRect& d = media->dirtyRect;
    d = DabRect{std::min(d.x1, r.x1), std::min(d.y1, r.y1), std::max(d.x2, r.x2), std::max(d.y2, r.y2)};
}

// ---- Dabs ------------------------------------------------------------------

// The dab's rows of the document's working planes: dragged from the
// previous dab (the paint button) or pulled back towards the committed
// picture (the other). False when there is nothing to drag from.
bool SmearRows(MediaInstance* media, ImageInstance* document, ImageInstance* layer, int32_t qualifier,
               int32_t s, int64_t left, int64_t top, int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    const int32_t w = media->width, h = media->height;
    const int64_t lx = layer->layerRect.x, ly = layer->layerRect.y;
    PlaneRows work[3] = {document->workR, document->workG, document->workB};
    const int32_t n = int32_t(x2 - x1 + 1);
    if (qualifier == MediaAdd) {
        // The previous dab's pixels, kept at their place inside the dab; the
        // part of it that lay off the document repeats the nearest kept edge.
        const int64_t pl = int64_t(media->previousX) + lx - w / 2;
        const int64_t pt = int64_t(media->previousY) + ly - h / 2;
        // Clips the previous dab to the document, so that no pixel outside the working planes is
        // read.
        const int64_t px1 = std::max<int64_t>(pl, 0), py1 = std::max<int64_t>(pt, 0);
        const int64_t px2 = std::min<int64_t>(pl + w - 1, document->width - 1);
        const int64_t py2 = std::min<int64_t>(pt + h - 1, document->height - 1);
        if (px1 > px2 || py1 > py2)
            return false;
        PlaneRows smear[3] = {media->smear->workR, media->smear->workG, media->smear->workB};
        // The kept part in the dab's own coordinates. With w = 10 and a previous dab starting at
        // column -3, px1 is 0 and kx1 is 3: columns 3..9 are copied and 0..2 repeat column 3.
        const int32_t kx1 = int32_t(px1 - pl), kx2 = int32_t(px2 - pl);
        const int32_t ky1 = int32_t(py1 - pt), ky2 = int32_t(py2 - pt);
        // The kept part, its edges repeated over the rest of the dab, so
        // that each row of the dab blends from one plain row.
        for (int c = 0; c < 3; c++) {
            // The pixels are copied out before any blending, because the old and new dab usually
            // overlap in the same planes and blending in place would read pixels already changed.
            for (int32_t ky = ky1; ky <= ky2; ky++) {
                uint8_t* kept = smear[c][ky];
                std::memcpy(kept + kx1, work[c][pt + ky] + px1, size_t(kx2 - kx1 + 1));
                std::memset(kept, kept[kx1], size_t(kx1));
                std::memset(kept + kx2 + 1, kept[kx2], size_t(w - 1 - kx2));
            }
            // Rows above and below the kept part repeat its first and last row. This has to follow
            // the loop above, which fills those two rows to the full width.
            for (int32_t ky = 0; ky < ky1; ky++)
                std::memcpy(smear[c][ky], smear[c][ky1], size_t(w));
            for (int32_t ky = ky2 + 1; ky < h; ky++)
                std::memcpy(smear[c][ky], smear[c][ky2], size_t(w));
        }
        // Columns of the dab cut off on the left by clipping; brush and smear rows start that far
        // in.
        const int64_t bx1 = x1 - left;
        for (int64_t row = y1; row <= y2; row++) {
            const int32_t by = int32_t(row - top);
            uint8_t* const out[3] = {work[0][row] + x1, work[1][row] + x1, work[2][row] + x1};
            const uint8_t* const from[3] = {smear[0][by] + bx1, smear[1][by] + bx1, smear[2][by] + bx1};
            BlendRowsStrengthMasked(out, from, 3, media->brush->workGrey[by] + bx1, uint32_t(s), n);
        }
    } else {
        // Pulling back blends the working rows towards the committed ones by brush and strength,
        // and needs no previous position, so this branch cannot fail.
        PlaneRows committed[3] = {document->committedR, document->committedG, document->committedB};
        for (int64_t row = y1; row <= y2; row++) {
            const uint8_t* brushRow = media->brush->workGrey[row - top] + (x1 - left);
            for (int c = 0; c < 3; c++)
                BlendRowMasked(work[c][row] + x1, committed[c][row] + x1, brushRow, uint32_t(s), n);
        }
    }
    return true;
}

// Clips a dab to the layer and the document, lets SmearRows change the working planes, then
// announces or collects the area. Nothing happens when a picture it needs is absent or has another
// depth.
void SmearDab(MediaInstance* media, ImageInstance* document, ImageInstance* layer, int32_t qualifier,
              uint32_t mode, int32_t x, int32_t y, const uint32_t* pressure)
{
    if (!layer || !media->brush)
        return;
    // An alpha layer stands in for the document here, and its alpha child for the layer.
    if (layer->kind == ImageKindAlphaLayer) {
        document = layer;
        layer = layer->alphaChild;
        if (!layer)
            return;
    }
    // The smear picture comes from MakeBrush and is made there only in smear mode, so after
    // switching that mode on the brush must be made again before dabs take effect.
    if (!document || document->depth != 24 || !document->workR || !document->committedR ||
        media->brush->depth != 8 || !media->smear)
        return;
    const int32_t s = DabStrength(media->pressure, qualifier, pressure);
    const int32_t w = media->width, h = media->height;
    const int64_t lx = layer->layerRect.x, ly = layer->layerRect.y;
    // From here on coordinates are those of the document, in 64 bits so that far-off positions do
    // not wrap. The area is the overlap of dab, layer and document with inclusive ends: for x = 2,
    // w = 10 and a layer at 5, left is 2 and x1 is 5, so three brush columns are skipped.
    const int64_t left = int64_t(x) + lx - w / 2;
    const int64_t top = int64_t(y) + ly - h / 2;
    const int64_t x1 = std::max({left, lx, int64_t(0)});
    const int64_t y1 = std::max({top, ly, int64_t(0)});
    const int64_t x2 = std::min({left + w - 1, lx + layer->width - 1, int64_t(document->width) - 1});
    const int64_t y2 = std::min({top + h - 1, ly + layer->height - 1, int64_t(document->height) - 1});
    if (x1 > x2 || y1 > y2)
        return;
    // Mode 2 renders the layer under the dab before the smear reads the working rows. Both calls
    // take layer coordinates, hence the subtraction of the layer's origin.
    if (media->smearMode == 2) {
        ExtendRowExtents(layer, int32_t(x1 - lx), int32_t(y1 - ly), int32_t(x2 - lx), int32_t(y2 - ly));
        RenderLayerRect(layer, int32_t(x1 - lx), int32_t(y1 - ly), int32_t(x2 - lx), int32_t(y2 - ly));
    }
    // Raised before the rows change, and also for a dab that then finds nothing to drag from.
    document->directPaint.fetch_add(1);
    // The views convert the document's working rows on their own threads
    // under the semaphore its renders write them under: the dab goes in
    // under it too.
    bool painted;
    {
        const RowsHold hold(document);
        painted = SmearRows(media, document, layer, qualifier, s, left, top, x1, y1, x2, y2);
    }
    // The hold on the rows has ended by now, so the announcement below is made without it.
    if (!painted)
        return;
    if (!(mode & StrokeNoRefresh))
        NotifyImageRectChanged(document, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
    else
        AddDirty(media, DabRect{int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2)});
}

// Smear mode hands the dab on unmoved. Otherwise scatter and jitter shift its centre, and the
// brush is stamped into the target's coverage or, in image mode, only the area is announced.
void PaintDab(MediaInstance* media, ImageInstance* document, ImageInstance* layer, int32_t qualifier,
              uint32_t mode, int32_t x, int32_t y, const uint32_t* pressure)
{
    if (!media->brush)
        return;
    if (media->smearMode) {
        SmearDab(media, document, layer, qualifier, mode, x, y, pressure);
        return;
    }
    if (!layer)
        return;
    const int32_t s = DabStrength(media->pressure, qualifier, pressure);
    int64_t cx = x, cy = y;
    // Scatter applies to a brush inside an enclosing object. Width 70 at strength 20 gives a range
    // of 7 and offsets of -3..3. Both draws are made even when the range is 1, so the number of
    // values used per dab does not depend on strength and a repaint from the same seed stays in
    // step.
    if (media->header.outer) {
        const int32_t f = ScatterRange(media->width, s);
        cx += OffsetInRange(media->random.Next(), f);
        cy += OffsetInRange(media->random.Next(), f);
    }
    // Jitter comes on top of scatter and takes two more draws. 50 percent of a side of 70 gives a
    // range of 35, so offsets of -17..17.
    if (media->jitter) {
        const int32_t hx = JitterRange(media->jitter, media->width);
        const int32_t hy = JitterRange(media->jitter, media->height);
        cx += OffsetInRange(media->random.Next(), hx);
        cy += OffsetInRange(media->random.Next(), hy);
    }
    // Positions far outside cannot touch the layer; they also must not wrap.
    const int64_t farLeft = cx - media->width / 2, farTop = cy - media->height / 2;
    // Past this test both corners lie between minus the brush side and the layer's side, so the
    // casts to 32 bits below lose nothing.
    if (farLeft < -int64_t(media->width) || farTop < -int64_t(media->height) || farLeft > layer->width ||
        farTop > layer->height)
        return;
    const int32_t left = int32_t(farLeft);
    const int32_t top = int32_t(farTop);
    if (media->imageMode) {
        // Image mode keeps the picture as it is; only the area is announced.
        const int64_t x1 = std::max(left, 0), y1 = std::max(top, 0);
        const int64_t x2 = std::min<int64_t>(int64_t(left) + media->width - 1, layer->width - 1);
        const int64_t y2 = std::min<int64_t>(int64_t(top) + media->height - 1, layer->height - 1);
        if (x1 > x2 || y1 > y2 || (mode & StrokeNoRefresh))
            return;
        NotifyImageRectChanged(layer, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
        // The parent is told of the same area moved by the layer's origin, since its coordinates
        // are its own.
        if (layer->parent)
            NotifyImageRectChanged(layer->parent, int32_t(x1 + layer->layerRect.x),
                                   int32_t(y1 + layer->layerRect.y), int32_t(x2 + layer->layerRect.x),
                                   int32_t(y2 + layer->layerRect.y));
        return;
    }
    // The coverage of an alpha layer is kept in its alpha child, so that is what gets painted.
    ImageInstance* target = layer->kind == ImageKindAlphaLayer ? layer->alphaChild : layer;
    if (!target || target->depth != 8 || !target->workGrey || media->brush->depth != 8)
        return;
    DabRect changed{};
    bool stamped;
    {
        // Views composite the layer on their own threads: the dab goes in
        // under the semaphore they read its rows under.
        const RowsHold hold(target);
        // Any qualifier other than MediaAdd subtracts; Paint has already dropped qualifier 0.
        stamped = StampCoverage(PlaneOf(target), PlaneOf(media->brush), left, top, s, qualifier == MediaAdd,
                                &changed);
    }
    if (!stamped)
        return;
    if (mode & StrokeNoRefresh)
        AddDirty(media, changed);
    else
        NotifyImageRectChanged(target, changed.x1, changed.y1, changed.x2, changed.y2);
}

// ---- Lines and curves --------------------------------------------------------

KtObject* LineMedia(MediaInstance* media, ImageInstance* document)
{
    // The document's own brush, when it has one, paints the dabs of a line; otherwise they go to
    // the outermost object around this one.
    return document && document->brush ? document->brush : Outer(media);
}

// Builds a dab message on the stack and sends it at once. When it comes back through Paint, its
// position becomes the one the next smeared dab drags from.
void SendDab(KtObject* target, ImageInstance* document, ImageInstance* layer, int32_t qualifier,
             uint32_t mode, int32_t x, int32_t y, const uint32_t* pressure)
{
    MediaPaintMsg dab{};
    dab.subOp = Kt_MediaDab;
    dab.document = document;
    dab.layer = layer;
    dab.qualifier = qualifier;
    dab.strokeMode = mode;
    dab.x0 = x;
    dab.y0 = y;
    dab.pressure = pressure;
    MediaPaint(target, dab);
}

// Announces the area of a line, given in layer coordinates, joined with the dabs collected on the
// way. Smear and image mode announce on the document, the others on the layer and its alpha
// pictures.
void AnnounceLine(MediaInstance* media, ImageInstance* layer, int64_t x1, int64_t y1, int64_t x2,
                  int64_t y2)
{
    const bool onDocument = media->smearMode || media->imageMode;
    ImageInstance* area = layer;
    int64_t dx = 0, dy = 0;
    if (onDocument) {
        area = layer->kind == ImageKindAlphaLayer ? layer : LayerDocument(layer);
        if (!area)
            return;
        if (area != layer) {
            dx = layer->layerRect.x;
            dy = layer->layerRect.y;
        }
    }
    x1 += dx, x2 += dx, y1 += dy, y2 += dy;
    // Joined after the shift above, because the collected rectangle is already in the coordinates
    // of the area.
    if (media->dirty) {
        const DabRect& d = media->dirtyRect;
        x1 = std::min<int64_t>(x1, d.x1), y1 = std::min<int64_t>(y1, d.y1);
        x2 = std::max<int64_t>(x2, d.x2), y2 = std::max<int64_t>(y2, d.y2);
    }
    // Cleared so that the next line starts a fresh rectangle.
    media->dirty = false;
    // Clamping keeps the area inside the picture; one wholly outside shrinks to the edge, as
    // 120..140 on a width of 100 becomes 99..99.
    x1 = std::clamp<int64_t>(x1, 0, area->width - 1);
    x2 = std::clamp<int64_t>(x2, 0, area->width - 1);
    y1 = std::clamp<int64_t>(y1, 0, area->height - 1);
    y2 = std::clamp<int64_t>(y2, 0, area->height - 1);
    if (onDocument) {
        NotifyImageRectChanged(area, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
        return;
    }
    ExtendRowExtents(layer, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
    // The child holding the coverage needs the same row extents as its layer, or the two would
    // disagree about which part of a row is in use.
    if (layer->kind == ImageKindAlphaLayer && layer->alphaChild) {
        ExtendRowExtents(layer->alphaChild, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
        NotifyImageRectChanged(layer->alphaChild, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
    }
    // The current layer is told only if it is not the alpha child, which has just been told.
    if (layer->kind == ImageKindAlphaLayer && layer->currentLayer &&
        layer->currentLayer != layer->alphaChild)
        NotifyImageRectChanged(layer->currentLayer, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
    NotifyImageRectChanged(layer, int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2));
}

void PaintLine(MediaInstance* media, ImageInstance* document, ImageInstance* layer, int32_t qualifier,
               uint32_t mode, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint32_t* pressure)
{
    KtObject* target = LineMedia(media, document);
    // The dabs are kept from announcing themselves and carry just the low byte of the mode; the
    // caller's own mode still decides at the end whether the line is announced.
    const uint32_t dabMode = (mode | StrokeNoRefresh) & 0xff;
    // Asked of the target, not read from this instance, because the target paints the dabs and may
    // have another size.
    const int32_t size = int32_t(DoMethod(target, Kt_GetMediaSize));
    if (x0 == x1 && y0 == y1) {
        SendDab(target, document, layer, qualifier, dabMode, x0, y0, pressure);
    } else {
        // Dabs farther from the layer than any dab can reach are not sent.
        const int64_t side = std::max<int64_t>(media->width, media->height);
        // Three sides cover half the brush plus the widest scatter, which is one width at strength
        // 0 or 1; jitter is added on top. A side of 70 without jitter gives 210 + 1 + 2 = 213.
        const int64_t reach = 3 * side + JitterRange(media->jitter, int32_t(side)) + 2;
        // The limits below apply to the major coordinate, so the longer axis picks which extent
        // they are taken from; a tie goes to x.
        const bool alongY = std::abs(int64_t(x1) - x0) < std::abs(int64_t(y1) - y0);
        int64_t extent = layer ? (alongY ? layer->height : layer->width) : 0;
        int64_t offset = 0;
        // Smeared dabs land on the document, so the larger extent counts and the layer's origin
        // widens the limits.
        if (layer && (media->smearMode || media->imageMode)) {
            offset = alongY ? layer->layerRect.y : layer->layerRect.x;
            extent = std::max<int64_t>(extent, document ? (alongY ? document->height : document->width) : 0);
        }
        // For a layer 500 wide with a reach of 213 and no offset, dabs at -213..713 are sent.
        const int64_t low = -reach - std::abs(offset), high = extent + reach + std::abs(offset);
        std::vector<DabPoint> dabs;
        LineDabsWithin(x0, y0, x1, y1, LineStep(size), low, high, dabs);
        for (const DabPoint& p : dabs)
            SendDab(target, document, layer, qualifier, dabMode, p.x, p.y, pressure);
    }
    // The margin of one size around the end points covers the brush itself; dabs that scatter or
    // jitter farther are brought in by the dirty rectangle.
    if (!(mode & StrokeNoRefresh) && layer && layer->width > 0 && layer->height > 0)
        AnnounceLine(media, layer, int64_t(std::min(x0, x1)) - size, int64_t(std::min(y0, y1)) - size,
                     int64_t(std::max(x0, x1)) + size, int64_t(std::max(y0, y1)) + size);
}

void PaintCurve(MediaInstance* media, ImageInstance* document, ImageInstance* layer, int32_t qualifier,
                uint32_t mode, const MediaPaintMsg& msg)
{
    std::vector<DabPoint> points;
    CurvePoints(DabPoint{msg.x0, msg.y0}, DabPoint{msg.x1, msg.y1}, DabPoint{msg.x2, msg.y2}, points);
    // Each line leaves out its end point and the next one starts there, so joints are not dabbed
    // twice. Writing i + 1 < size also keeps an empty list from wrapping around.
    for (size_t i = 0; i + 1 < points.size(); i++)
        PaintLine(media, document, layer, qualifier, mode | StrokeLineOfDabs, points[i].x, points[i].y,
                  points[i + 1].x, points[i + 1].y, msg.pressure);
}

// Takes one paint message under the lock: makes sure there is a brush, notes the start of a
// stroke, paints by the kind of message and stores the position.
KtWord Paint(MediaInstance* media, const MediaPaintMsg* msg)
{
    if (!msg)
        return 0;
    // Held from the first look at the brush: a panel's thread may be
    // rebuilding it.
    MediaLock lock(media);
    // Setting the current width again makes and renders the brush through the outermost object. If
    // there is still none, the message is dropped.
    if (!media->brush) {
        DoMethod(Outer(media), Kt_SetMediaSize, media->width);
        if (!media->brush)
            return 0;
    }
    // A changed qualifier starts a new stroke. Without this reset the first smeared dab would drag
    // pixels from where the last stroke ended.
    if (msg->qualifier != media->lastQualifier) {
        media->lastQualifier = msg->qualifier;
        media->previousX = msg->x0;
        media->previousY = msg->y0;
    }
    if (msg->qualifier != 0) {
        switch (msg->subOp) {
        case Kt_MediaLine:
            // Outside freehand mode a line message paints a single dab at its start, unless the
            // stroke asks for a line of dabs.
            if (media->freehandMode || (msg->strokeMode & StrokeLineOfDabs)) {
                PaintLine(media, msg->document, msg->layer, msg->qualifier, msg->strokeMode, msg->x0,
                          msg->y0, msg->x1, msg->y1, msg->pressure);
            } else {
                SendDab(Outer(media), msg->document, msg->layer, msg->qualifier, msg->strokeMode,
                        msg->x0, msg->y0, msg->pressure);
            }
            break;
        case Kt_MediaCurve:
            PaintCurve(media, msg->document, msg->layer, msg->qualifier, msg->strokeMode, *msg);
            break;
        case Kt_MediaDab:
            PaintDab(media, msg->document, msg->layer, msg->qualifier, msg->strokeMode, msg->x0, msg->y0,
                     msg->pressure);
            break;
        default:
            break;
        }
    }
    // Stored after painting, because SmearRows needs the old position. Qualifier 0 paints nothing
    // but still moves it.
    media->previousX = msg->x0;
    media->previousY = msg->y0;
    return 0;
}

// ---- Brush image --------------------------------------------------------------

KtWord SetSize(MediaInstance* media, int32_t value)
{
    {
        // With a 200 x 100 master, a size of 60 gives a height of 30. The product is taken in 64
        // bits so that large sizes do not overflow.
        MediaLock lock(media);
        media->size = media->width = value;
        if (media->master && media->master->width > 0)
            media->height = int32_t(int64_t(value) * media->master->height / media->master->width);
        else
            media->height = value;
    }
    KtObject* outer = Outer(media);
    MediaLock lock(media);
    // Freeing, making and rendering share one hold, so a thread waiting to paint does not meet a
    // missing or half-drawn brush. They go through the outermost object, which may answer them its
    // own way.
    DoMethod(outer, Kt_FreeMediaBrush);
    if (DoMethod(outer, Kt_MakeMediaBrush))
        DoMethod(outer, Kt_RenderMediaBrush);
    return 0;
}

// Makes pictures of the current size and leaves filling them to RenderBrush. The answer is the
// brush pointer, 0 on failure; failing to get the smear or alpha picture does not change it.
KtWord MakeBrush(MediaInstance* media)
{
    MediaLock lock(media);
    DisposeImage(media->brush);
    media->brush = NewPicture(media->width, media->height, media->imageMode ? 24 : 8);
    if (!media->brush)
        return 0;
    if (media->smearMode) {
        DisposeImage(media->smear);
        // One pixel larger each way than the dab that SmearRows keeps in it.
        media->smear = NewPicture(media->width + 1, media->height + 1, 24);
    }
    if (media->masterAlpha) {
        DisposeImage(media->scaledAlpha);
        media->scaledAlpha = NewPicture(media->width, media->height, 24);
    }
    return KtWord(media->brush);
}

// The master pictures stay, so the brush can be made again at another size.
KtWord FreeBrush(MediaInstance* media)
{
    MediaLock lock(media);
    DisposeImage(media->brush);
    DisposeImage(media->scaledAlpha);
    DisposeImage(media->smear);
    return 0;
}

// The round shape is coverage, so a 24-bit brush of image mode is left alone and answers 0.
int MakeRoundBrush(MediaInstance* media)
{
    if (!media->brush || media->brush->depth != 8)
        return 0;
    return MakeRoundBrushPlane(BytePlane{media->brush->workGrey, media->brush->width, media->brush->height});
}

// Fills the brush: the round shape without a master, else the master scaled to fit, with a rule of
// its own for a brush one pixel wide.
KtWord RenderBrush(MediaInstance* media)
{
    MediaLock lock(media);
    ImageInstance* brush = media->brush;
    if (!brush)
        return 0;
    if (!media->master)
        return MakeRoundBrush(media);
    if (media->masterAlpha && media->scaledAlpha)
        ScaleImageInto(media->scaledAlpha, media->masterAlpha, ScaleSmooth);
    if (brush->width != 1)
        return ScaleImageInto(brush, media->master, ScaleSmooth);
    // One column takes the green value at the master's centre, row 100 and column 150 of a 300 x
    // 200 picture. A value of 0 becomes 255, since a brush of zeros would paint nothing.
    if (brush->depth == 8 && media->master->depth == 24 && media->master->workG) {
        const uint8_t g = media->master->workG[media->master->height / 2][media->master->width / 2];
        for (int32_t y = 0; y < brush->height; y++)
            brush->workGrey[y][0] = g ? g : 255;
        return 1;
    }
    // Other one-pixel cases take the round shape; the master stays as it is.
    return MakeRoundBrush(media);
}

// Stores the path, cut to 255 characters, and replaces the picture. A null or empty path just
// clears both, and a failed load leaves the path stored. The brush keeps its old look until it is
// rendered again.
KtWord SetMasterName(MediaInstance* media, const char* path, bool alpha)
{
    MediaLock lock(media);
    char* stored = alpha ? media->masterAlphaPath : media->masterPath;
    std::snprintf(stored, 256, "%s", path ? path : "");
    ImageInstance*& picture = alpha ? media->masterAlpha : media->master;
    DisposeImage(picture);
    // Read once, so that the pointer tested is also the one called even if another thread changes
    // the loader.
    MediaPictureLoader loader = pictureLoader.load();
    if (path && *path && loader)
        picture = loader(path, alpha ? 0 : 4);
    return KtWord(picture);
}

// The instance takes the picture over and disposes of it later. Setting the picture already held
// must not dispose of it, hence the comparison; the path is emptied because the picture no longer
// comes from it.
KtWord SetMasterImage(MediaInstance* media, ImageInstance* image, bool alpha)
{
    MediaLock lock(media);
    ImageInstance*& picture = alpha ? media->masterAlpha : media->master;
    if (picture != image)
        DisposeImage(picture);
    picture = image;
    (alpha ? media->masterAlphaPath : media->masterPath)[0] = 0;
    return 0;
}

KtWord SetModeName(MediaInstance* media, const char* name)
{
    std::snprintf(media->modeName, sizeof media->modeName, "%s", name ? name : "");
    // Switching the mode takes the document's write lock: the switch goes to
    // the target's own thread, or, when it has none, is made here under the
    // write lock taken at once, never from under a shared hold.
    bool posted = false;
    // Here posted means that nothing is left to do: the message was queued, or there is no active
    // image or no target to switch.
    if (ImageInstance* active = LockActiveImage(ImageLockRead)) {
        posted = !active->paintTarget ||
                 PushObjectMessage(ImageObject(active->paintTarget), Kt_SetLayerMode, media->modeName, 0);
        UnlockImage(active, ImageLockRead);
    } else {
        posted = true;
    }
    // The shared hold is released by now, so the active image and its target may have changed;
    // both are looked up again under the write lock.
    if (!posted)
        if (ImageInstance* active = LockActiveImage(ImageLockWrite)) {
            if (active->paintTarget)
                DoMethod(ImageObject(active->paintTarget), Kt_SetLayerMode, media->modeName);
            UnlockImage(active, ImageLockWrite);
        }
    return KtWord(media->modeName);
}

// ---- Class --------------------------------------------------------------------

KtObject* ConstructRootMedia(KtClass* cls, KtWord)
{
    MediaInstance* media = AsMedia(NewInstance(cls));
    if (!media)
        return nullptr;
    // The base part is an object of its own, and methods not handled here are passed to it. If it
    // cannot be made, only the bare instance has to be given back.
    media->header.super = NewObject("Root", TAG_DONE);
    if (!media->header.super) {
        FreeInstance(&media->header);
        return nullptr;
    }
    // Defaults only; the brush picture is made by the first paint message or by setting a size.
    media->width = media->height = 70;
    media->pressure = 20;
    InitSemaphore(&media->semaphore);
    return &media->header;
}

KtWord DestructRootMedia(KtObject* obj)
{
    MediaInstance* media = AsMedia(obj);
    // Comes before the semaphore is freed, because FreeBrush locks it; the base object and the
    // instance's memory go last.
    FreeBrush(media);
    DisposeImage(media->master);
    DisposeImage(media->masterAlpha);
    FreeSemaphoreMutex(&media->semaphore);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// Narrows the first argument to 32 bits by way of a signed type, so negative numbers keep their
// sign.
int32_t Arg(const KtWord* args)
{
    return int32_t(intptr_t(args[0]));
}

// Maps method numbers to the functions above. The name getters answer pointers into the instance,
// valid as long as it lives and changed by the next set.
KtWord DispatchRootMedia(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    MediaInstance* media = AsMedia(obj);
    switch (methodID) {
    case Kt_SetMediaSize:
        return SetSize(media, Arg(args));
    case Kt_GetMediaSize:
        return KtWord(intptr_t(media->size));
    case Kt_SetMediaPressure:
        // Keeps the low 16 bits as a signed value, so 0x10005 becomes 5.
        media->pressure = int16_t(args[0] & 0xffff);
        return 0;
    case Kt_GetMediaPressure:
        return KtWord(intptr_t(media->pressure));
    case Kt_MediaPaint:
        return Paint(media, KtWordPointer<const MediaPaintMsg>(args[0]));
    case Kt_SetMasterMediaImageName:
        return SetMasterName(media, KtWordPointer<const char>(args[0]), false);
    case Kt_GetMasterMediaImageName:
        return KtWord(media->masterPath);
    case Kt_SetMasterMediaAlphaImageName:
        return SetMasterName(media, KtWordPointer<const char>(args[0]), true);
    case Kt_GetMasterMediaAlphaImageName:
        return KtWord(media->masterAlphaPath);
    case Kt_SetMediaBrushImage:
        media->brush = KtWordPointer<ImageInstance>(args[0]);
        return 0;
    case Kt_GetMediaBrushImage:
        return KtWord(media->brush);
    case Kt_MakeMediaBrush:
        return MakeBrush(media);
    case Kt_FreeMediaBrush:
        return FreeBrush(media);
    case Kt_RenderMediaBrush:
        return RenderBrush(media);
    case Kt_SetMediaFreehandMode:
        media->freehandMode = Arg(args);
        return 0;
    case Kt_GetMediaFreehandMode:
        return KtWord(intptr_t(media->freehandMode));
    case Kt_SetMediaSmearMode:
        media->smearMode = Arg(args);
        return 0;
    case Kt_GetMediaSmearMode:
        return KtWord(intptr_t(media->smearMode));
    case Kt_SetMediaImageMode:
        media->imageMode = Arg(args);
        return 0;
    case Kt_GetMediaImageMode:
        return KtWord(intptr_t(media->imageMode));
    case Kt_SetMediaJitter:
        media->jitter = Arg(args);
        return 0;
    case Kt_GetMediaJitter:
        return KtWord(intptr_t(media->jitter));
    case Kt_GetMediaWidth:
        return KtWord(intptr_t(media->width));
    case Kt_GetMediaHeight:
        return KtWord(intptr_t(media->height));
    case Kt_SetMediaFlags:
        media->flags = Arg(args);
        return 0;
    case Kt_GetMediaFlags:
        return KtWord(intptr_t(media->flags));
    case Kt_SetMediaModeName:
        return SetModeName(media, KtWordPointer<const char>(args[0]));
    case Kt_GetMediaModeName:
        return KtWord(media->modeName);
    case Kt_SetMasterMediaImage:
        return SetMasterImage(media, KtWordPointer<ImageInstance>(args[0]), false);
    case Kt_SetMasterMediaAlphaImage:
        return SetMasterImage(media, KtWordPointer<ImageInstance>(args[0]), true);
    case Kt_SetMediaSeed: {
        // The lock keeps a new seed from falling into the middle of a paint message; painting the
        // same stroke after the same seed then repeats its offsets.
        MediaLock lock(media);
        media->random.Reseed(uint64_t(args[0]));
        return 0;
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

constexpr MethodDesc Set(uint32_t id, const char* name, const char* format)
{
    return MethodDesc{id, name, KtMethodKindSet, 0, format, 0, nullptr, 0, 0};
}
// A getter names its setter, which ties the two together as one readable and writable setting.
constexpr MethodDesc Get(uint32_t id, const char* name, uint32_t setter, const char* format)
{
    return MethodDesc{id, name, KtMethodKindGet, setter, nullptr, 0, format, 0, 0};
}

// Describes the plain settings, numbers as %ld and texts as %s, and ends with an entry of zeros.
// Painting, brush building, pictures and the seed are dispatched without an entry here.
const MethodDesc rootMediaMethods[] = {
    Set(Kt_SetMediaSize, "Kt_SetMediaSize", "%ld"),
    Get(Kt_GetMediaSize, "Kt_GetMediaSize", Kt_SetMediaSize, "%ld"),
    Set(Kt_SetMediaPressure, "Kt_SetMediaPressure", "%ld"),
    Get(Kt_GetMediaPressure, "Kt_GetMediaPressure", Kt_SetMediaPressure, "%ld"),
    Set(Kt_SetMediaFreehandMode, "Kt_SetMediaFreehandMode", "%ld"),
    Get(Kt_GetMediaFreehandMode, "Kt_GetMediaFreehandMode", Kt_SetMediaFreehandMode, "%ld"),
    Set(Kt_SetMediaSmearMode, "Kt_SetMediaSmearMode", "%ld"),
    Get(Kt_GetMediaSmearMode, "Kt_GetMediaSmearMode", Kt_SetMediaSmearMode, "%ld"),
    Set(Kt_SetMediaImageMode, "Kt_SetMediaImageMode", "%ld"),
    Get(Kt_GetMediaImageMode, "Kt_GetMediaImageMode", Kt_SetMediaImageMode, "%ld"),
    Set(Kt_SetMediaJitter, "Kt_SetMediaJitter", "%ld"),
    Get(Kt_GetMediaJitter, "Kt_GetMediaJitter", Kt_SetMediaJitter, "%ld"),
    Set(Kt_SetMediaFlags, "Kt_SetMediaFlags", "%ld"),
    Get(Kt_GetMediaFlags, "Kt_GetMediaFlags", Kt_SetMediaFlags, "%ld"),
    Set(Kt_SetMasterMediaImageName, "Kt_SetMasterMediaImageName", "%s"),
    Get(Kt_GetMasterMediaImageName, "Kt_GetMasterMediaImageName", Kt_SetMasterMediaImageName, "%s"),
    Set(Kt_SetMasterMediaAlphaImageName, "Kt_SetMasterMediaAlphaImageName", "%s"),
    Get(Kt_GetMasterMediaAlphaImageName, "Kt_GetMasterMediaAlphaImageName",
        Kt_SetMasterMediaAlphaImageName, "%s"),
    Set(Kt_SetMediaModeName, "Kt_SetMediaModeName", "%s"),
    Get(Kt_GetMediaModeName, "Kt_GetMediaModeName", Kt_SetMediaModeName, "%s"),
    MethodDesc{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

} // namespace

// Passes the address of the message, which therefore has to stay valid until the call returns.
KtWord MediaPaint(KtObject* media, const MediaPaintMsg& msg)
{
    return DoMethod(media, Kt_MediaPaint, &msg);
}

void SetMediaPictureLoader(MediaPictureLoader loader)
{
    pictureLoader.store(loader);
}

// Registers the class once; a repeated call finds it registered and answers 1 without touching it.
uint32_t InitRootMediaClass()
{
    if (rootMediaClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "RootMedia";
    spec.idText = "RootMedia 2.0";
    spec.classWord = RootMediaClassWord;
    spec.superName = "Root";
    spec.construct = ConstructRootMedia;
    spec.destruct = DestructRootMedia;
    spec.dispatch = DispatchRootMedia;
    spec.methods = rootMediaMethods;
    // Must be the size of the full instance type, since the constructor casts what NewInstance
    // gives it to that type.
    spec.instanceSize = sizeof(MediaInstance);
    spec.classNumber = 0x11;
    return InitClass(&rootMediaClass, spec);
}

void FreeRootMediaClass()
{
    FreeClass(&rootMediaClass);
}
