/*
 * Composites a document's layers over its committed picture, row by row, into rows the caller
 * names. The render functions meet in RenderImageRect, which for each row walks the layers from
 * the first and hands them to CompositeLayerRow. Unless a plain colour blend will do, a paint
 * layer's mode object computes a result into the document's spare rows, which the channel filter
 * may hold back before the blend. GetModeSource supplies the picture under a layer, rendering the
 * lower layers again if needed, and FreeModeSource releases it. The render semaphore is held while
 * rows are composited, because the spare rows are shared.
 */
#include "image/Compositor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "image/ChannelFilter.h"
#include "image/CompositorRows.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLock.h"
#include "image/blend.h"

namespace {

// Locks a layer's source and alpha images for the render; an image whose
// lock is refused is dropped from the layer for good.
void LockLayerImages(ImageInstance* document, std::vector<ImageInstance*>& locked)
{
    // The images are collected rather than their slots, so the caller unlocks exactly what was
    // locked here.
    for (ImageInstance* layer = GetFirstLayer(document); layer; layer = GetNextObject(layer)) {
        for (ImageInstance** slot : {&layer->sourceImage, &layer->alphaImage}) {
            if (!*slot)
                continue;
            if (LockImage(*slot, ImageLockRender))
                locked.push_back(*slot);
            else
                *slot = nullptr;
        }
    }
}

bool SameSize(const ImageInstance* a, const ImageInstance* b)
{
    return a && b && a->width == b->width && a->height == b->height;
}

bool FactorsNeutral(const ImageInstance* document, const ImageInstance* layer)
{
    // CompositePaintSpan takes no factors at all, so it may stand in for the full blend only when
    // this holds. An opacity or level of 255 already counts as a restraint.
    return layer->opacity == 256 && ChannelLevelsNeutral(layer->levels) && !document->parent;
}

bool IsPlainPaint(const ImageInstance* layer)
{
    return std::strcmp(layer->modeName, "Paint") == 0;
}

// What stays the same for all rows of one render. Columns and rows are document coordinates and x2
// is included. data points at the document's spare rows, which receive a mode's result. x0 can lie
// up to three columns left of the x1 asked for, 13 becoming 12, and those columns are written too.
struct RowContext {
    ImageInstance* document;
    ModeRect* target;
    ModeRect* scratch;
    ModeData data;
    uint8_t** outR;
    uint8_t** outG;
    uint8_t** outB;
    int32_t x0;     // x1 rounded down to a multiple of 4
    int32_t x2;
};

// One layer on one row; answers after blending (or skipping) its span.
void CompositeLayerRow(RowContext& ctx, ImageInstance* layer, int32_t y, bool& copied)
{
    ImageInstance* document = ctx.document;
    // Returning this early leaves copied unset, so the copy of the committed picture falls to the
    // next layer that reaches the row.
    if (!layer->visible.load())
        return;
    const int32_t lx = layer->layerRect.x, ly = layer->layerRect.y;
    // The rectangle may claim more than the planes hold; never reach past them.
    const int32_t lw = std::min<int32_t>(layer->layerRect.width, layer->width);
    const int32_t lh = std::min<int32_t>(layer->layerRect.height, layer->height);
    if (y < ly || y > ly + lh - 1)
        return;
    // Rows now count from the layer's top: a layer at y 10 meets document row 12 with its row 2.
    // alphaRect is in turn relative to the layer.
    const int32_t row = y - ly;
    ImageInstance* alpha = layer->alphaImage;
    int32_t alphaRow = 0;
    if (alpha) {
        alphaRow = row - layer->alphaRect.y;
        // Outside its alpha image a layer adds nothing.
        if (alphaRow < 0 || alphaRow > alpha->height - 1)
            return;
    }
    const bool paintLayer = layer->kind == ImageKindPaintLayer;
    if (paintLayer && (!layer->firstX || RowExtentEmpty(layer, row)))
        return;

    // The span is what the render columns, the layer, its alpha image and the painted extent of
    // this row have in common, both ends included. With x0 8, x2 63, a layer at 20 that is 30 wide
    // and an extent of 5 to 12, d is 25, end is 32 and n is 8. An n below 1 means they do not
    // meet.
    int32_t d = std::max(ctx.x0, paintLayer ? lx + layer->firstX[row] : lx);
    int32_t end = ctx.x2;
    if (alpha) {
        int32_t ax = lx + layer->alphaRect.x;
        d = std::max(d, ax);
        end = std::min(end, ax + alpha->width - 1);
    }
    end = std::min(end, lx + lw - 1);
    if (paintLayer)
        end = std::min(end, lx + layer->lastX[row]);
    const int32_t n = end - d + 1;
    const bool fastPath = paintLayer && layer->depth == 8 && layer->workGrey && FactorsNeutral(document, layer) &&
                          !alpha && IsPlainPaint(layer);
    // The row receives the committed picture before its first layer; a
    // plain paint layer blends straight from it, so it is read only once.
    if (!copied) {
        copied = true;
        const bool fused = fastPath && n >= 1;
        // The copy leaves out the columns that CompositePaintSpanOver will write. With x0 8, x2
        // 63, d 25 and n 8 it takes 8 to 24 and 33 to 63. When not fused both limits are 64, so
        // the first memcpy takes the whole row and the second nothing.
        const int32_t before = fused ? d : ctx.x2 + 1, after = fused ? d + n : ctx.x2 + 1;
        for (auto [out, committed] : {std::pair{ctx.outR[y], document->committedR[y]},
                                      std::pair{ctx.outG[y], document->committedG[y]},
                                      std::pair{ctx.outB[y], document->committedB[y]}}) {
            if (before > ctx.x0)
                std::memcpy(out + ctx.x0, committed + ctx.x0, size_t(before - ctx.x0));
            if (after <= ctx.x2)
                std::memcpy(out + after, committed + after, size_t(ctx.x2 - after + 1));
        }
        if (fused) {
            CompositePaintSpanOver(ctx.outR[y] + d, ctx.outG[y] + d, ctx.outB[y] + d, document->committedR[y] + d,
                                   document->committedG[y] + d, document->committedB[y] + d,
                                   layer->workGrey[row] + (d - lx), n, layer->colour[0], layer->colour[1],
                                   layer->colour[2]);
            return;
        }
    }
    // Tested only after the copy: copied is already set, and the layers above blend over whatever
    // the row holds.
    if (n < 1)
        return;
    const int32_t off = d - lx;
    // The alpha image has its own left edge: with alphaRect.x 3, layer column 5 is alpha column 2.
    const int32_t aoff = alpha ? std::max(0, off - layer->alphaRect.x) : 0;

    uint8_t* outR = ctx.outR[y] + d;
    uint8_t* outG = ctx.outG[y] + d;
    uint8_t* outB = ctx.outB[y] + d;
    const bool neutral = FactorsNeutral(document, layer);
    const uint32_t opacity = layer->opacity;
    const uint32_t fR = ChannelFactor(layer->levels[LevelRed], opacity);
    const uint32_t fG = ChannelFactor(layer->levels[LevelGreen], opacity);
    const uint32_t fB = ChannelFactor(layer->levels[LevelBlue], opacity);

    if (fastPath) {
        CompositePaintSpan(outR, outG, outB, layer->workGrey[row] + off, n, layer->colour[0],
                           layer->colour[1], layer->colour[2]);
        return;
    }

    if (paintLayer) {
        if (!layer->modeObject)
            return;
        // The mode is asked for a single row, columns d to d + n - 1. Both rects serve every layer
        // and row of this render, so their fields are set again before each call.
        ctx.target->layer = layer;
        ctx.target->x1 = d;
        ctx.target->x2 = d + n - 1;
        ctx.target->y1 = ctx.target->y2 = y;
        ctx.scratch->layer = layer;
        ModeProcessMsg msg{ctx.target, ctx.scratch, ctx.data};
        // A mode that wrote nothing leaves stale scratch rows: skip its span.
        if (!DoMethod(layer->modeObject, Kt_ProcessModeRect, &msg))
            return;
        // Byte 0 of the spare rows belongs to column d, whereas the out rows start at column 0 and
        // were moved on by d above.
        const uint8_t* resR = document->spareR;
        const uint8_t* resG = document->spareG;
        const uint8_t* resB = document->spareB;
        // This has to come before the blend: the out rows still hold the picture under the layer,
        // which the filter takes as its base.
        if (!ChannelLevelsNeutral(layer->levels))
            ApplyChannelFilter(layer, document->spareR, document->spareG, document->spareB, outR,
                               outG, outB, n);
        if (layer->depth == 8 && layer->workGrey) {
            const uint8_t* coverage = layer->workGrey[row] + off;
            if (!alpha) {
                // A document that itself has a parent is blended only if its alphaChild has the
                // same size, and then always with the factors.
                if (!document->parent)
                    BlendSpanByCoverage(outR, outG, outB, resR, resG, resB, coverage, n, neutral,
                                        fR, fG, fB);
                else if (SameSize(document->alphaChild, document))
                    BlendSpanByCoverage(outR, outG, outB, resR, resG, resB, coverage, n, false, fR,
                                        fG, fB);
            } else if (alpha->depth == 8 && alpha->workGrey) {
                // An 8-bit alpha image gives one byte for all three channels; a 24-bit one, below,
                // gives each channel its own.
                BlendSpanByCoverageAlpha8(outR, outG, outB, resR, resG, resB, coverage,
                                          alpha->workGrey[alphaRow] + aoff, n, fR, fG, fB);
            } else if (alpha->depth == 24 && alpha->workR) {
                BlendSpanByCoverageAlpha24(outR, outG, outB, resR, resG, resB, coverage,
                                           alpha->workR[alphaRow] + aoff,
                                           alpha->workG[alphaRow] + aoff,
                                           alpha->workB[alphaRow] + aoff, n, fR, fG, fB);
            }
        } else if (layer->depth == 24 && layer->workR) {
            BlendSpanByChannelCoverage(outR, outG, outB, resR, resG, resB, layer->workR[row] + off,
                                       layer->workG[row] + off, layer->workB[row] + off, n, fR,
                                       fG, fB);
        }
        return;
    }

    // No mode takes part here: the layer brings its colours in its own planes and its coverage in
    // alphaChild. Equal sizes are required because the same row and off index both.
    if (layer->kind == ImageKindAlphaLayer && layer->depth == 24 && layer->workR &&
        SameSize(layer->alphaChild, layer) && layer->alphaChild->workGrey) {
        const uint8_t* current = nullptr;
        ImageInstance* inner = layer->currentLayer;
        // The current inner layer is passed along only if it covers this layer exactly, again so
        // that row and off fit; otherwise current stays null.
        if (inner && inner->depth == 8 && inner->workGrey && SameSize(inner, layer) &&
            inner->layerRect.x == 0 && inner->layerRect.y == 0)
            current = inner->workGrey[row] + off;
        CompositeAlphaLayerSpan(outR, outG, outB, layer->workR[row] + off, layer->workG[row] + off,
                                layer->workB[row] + off, layer->alphaChild->workGrey[row] + off,
                                current, n, opacity);
    }
}

bool MayInterrupt(ImageInstance* document)
{
    // noInterrupt is a count, so several callers can each ask for an unbroken render; it must be
    // back at 0 before one may stop early.
    return document->noInterrupt.load() == 0 && document->viewRefresh.load() != 99999;
}

} // namespace

// Nothing is clipped here, so the coordinates must lie inside the document's planes;
// RenderLayerRect clips before it calls. RenderImage and RenderImageRectLocked take the document's
// render lock first. stopLayer itself and the layers after it are left out, and null takes them
// all.
void RenderImageRect(ImageInstance* document, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     uint8_t** outR, uint8_t** outG, uint8_t** outB, uint8_t** outGrey,
                     ImageInstance* stopLayer)
{
    if (!document || document->renderEnable.load() <= 0 || document->directPaint.load() != 0 ||
        !document->committedR || !document->workR)
        return;
    ModeRect target{}, scratch{};
    target.image = scratch.image = document;
    target.rowsR = outR;
    target.rowsG = outG;
    target.rowsB = outB;
    target.rowsGrey = outGrey;

    std::vector<ImageInstance*> locked;
    LockLayerImages(document, locked);

    if (document->depth == 24 && x1 <= x2 && y1 <= y2) {
        // A mode that calls GetModeSource from its method can come back here in the same thread
        // with the semaphore already held. That inner render uses the same spare rows, so a mode
        // must fetch its source before it writes its result. The two ModeRects are locals and are
        // not disturbed.
        ObtainSemaphore(&document->renderSemaphore);
        uint8_t* spareR[1] = {document->spareR};
        uint8_t* spareG[1] = {document->spareG};
        uint8_t* spareB[1] = {document->spareB};
        uint8_t* spareGrey[1] = {document->spareR2};
        RowContext ctx{document, &target, &scratch, ModeData{spareR, spareG, spareB, spareGrey},
                       outR, outG, outB, x1 & ~int32_t(3), x2};
        for (int32_t y = y1; y <= y2; y++) {
            // Checked between rows, so a row is either composited through all its layers or not
            // started. After a stop the remaining rows keep their old contents, and the caller is
            // not told.
            if (MayInterrupt(document) && ImageInterruptPending(document))
                break;
            bool copied = false;
            for (ImageInstance* layer = GetFirstLayer(document); layer && layer != stopLayer;
                 layer = GetNextObject(layer))
                CompositeLayerRow(ctx, layer, y, copied);
        }
        ReleaseSemaphore(&document->renderSemaphore);
    }

    // Outside the block above, so the layer images are unlocked also after an interrupt, an empty
    // rectangle or a document that is not 24-bit.
    for (ImageInstance* image : locked)
        UnlockImage(image, ImageLockRender);
}

void RenderImageRectLocked(ImageInstance* document, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // A refused lock means nothing is drawn and nothing is reported.
    if (!LockImage(document, ImageLockRender))
        return;
    RenderImageRect(document, x1, y1, x2, y2, document->workR, document->workG, document->workB,
                    document->workGrey, nullptr);
    UnlockImage(document, ImageLockRender);
}

int RenderImage(ImageInstance* document)
{
    if (!LockImage(document, ImageLockRender))
        return 0;
    // Keeps MayInterrupt false, so a waiting message cannot cut the full picture short.
    document->noInterrupt.fetch_add(1);
    RenderImageRect(document, 0, 0, document->width - 1, document->height - 1, document->workR,
                    document->workG, document->workB, document->workGrey, nullptr);
    document->noInterrupt.fetch_sub(1);
    // The answer is that of the unlock, while 0 above stands for a refused lock.
    return UnlockImage(document, ImageLockRender);
}

void RenderLayerRect(ImageInstance* layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (!layer || !layer->parent)
        return;
    ImageInstance* parent = layer->parent;
    // From layer to parent coordinates, in 64 bits so that the sums cannot overflow. With
    // layerRect.x -30 and a parent 50 wide, columns 0 to 99 become -30 to 69 and are then cut to 0
    // to 49. A rectangle wholly outside the parent is dropped.
    int64_t ax1 = int64_t(x1) + layer->layerRect.x, ay1 = int64_t(y1) + layer->layerRect.y;
    int64_t ax2 = int64_t(x2) + layer->layerRect.x, ay2 = int64_t(y2) + layer->layerRect.y;
    if (ax1 > parent->width - 1 || ay1 > parent->height - 1 || ax2 < 0 || ay2 < 0)
        return;
    ax1 = std::max<int64_t>(ax1, 0);
    ay1 = std::max<int64_t>(ay1, 0);
    ax2 = std::clamp<int64_t>(ax2, 0, parent->width - 1);
    ay2 = std::clamp<int64_t>(ay2, 0, parent->height - 1);
    RenderImageRectLocked(parent, int32_t(ax1), int32_t(ay1), int32_t(ax2), int32_t(ay2));
}

void RenderLayer(ImageInstance* layer)
{
    if (!layer)
        return;
    RenderLayerRect(layer, 0, 0, layer->width - 1, layer->height - 1);
    layer->uncommitted.store(0);
}

void BuildToneTable(ImageInstance* layer)
{
    // The table is allocated once, stays with the layer and is refilled in place when the levels
    // change.
    if (!layer->toneTable)
        layer->toneTable = static_cast<uint8_t*>(std::calloc(ToneTableSize, 1));
    // toneDirty is left alone here and the table stays null, so the next ApplyChannelFilter tries
    // again.
    if (!layer->toneTable)
        return;
    FillToneTable(layer->toneTable, layer->levels[LevelHighlights], layer->levels[LevelMidtones],
                  layer->levels[LevelShadows]);
    layer->toneDirty.store(0);
}

int ApplyChannelFilter(ImageInstance* layer, uint8_t* resR, uint8_t* resG, uint8_t* resB,
                       const uint8_t* baseR, const uint8_t* baseG, const uint8_t* baseB, int32_t n)
{
    // The table is built only when a tone limit needs it. An outdated one does no harm while the
    // limits are neutral, because FilterChannelRows then never reads it.
    if (ToneLevelsActive(layer->levels) && (layer->toneDirty.load() || !layer->toneTable))
        BuildToneTable(layer);
    return FilterChannelRows(resR, resG, resB, baseR, baseG, baseB, n, layer->levels,
                             layer->toneTable);
}

// ---- Mode sources -------------------------------------------------------------

namespace {

bool IsBottomLayer(ImageInstance* layer)
{
    return GetPrevObject(layer) == nullptr;
}

} // namespace

// Gives rect row tables for the picture under its layer, valid for rows y1 to y2 even where these
// lie outside the image: such rows repeat the nearest edge row. Without a layer the work rows are
// given as they are. The answer is null on failure. Any memory allocated hangs on rect->buffer,
// which is overwritten here unfreed, so a rect must pass through FreeModeSource before it is used
// again.
ModeRect* GetModeSource(ModeRect* rect)
{
    if (!rect || !rect->image)
        return nullptr;
    rect->buffer = nullptr;
    ImageInstance* image = rect->image;
    if (!rect->layer) {
        rect->rowsR = image->workR;
        rect->rowsG = image->workG;
        rect->rowsB = image->workB;
        rect->rowsGrey = image->workGrey;
        return rect;
    }
    const int32_t height = image->height;
    const int32_t y1 = rect->y1, y2 = rect->y2;
    if (y1 > y2 || height < 1)
        return nullptr;
    // The tables get extra entries before row 0 and after the last row, so that y can index them
    // directly. For height 100, y1 -2 and y2 103, above is 2, below is 4 and entries is 107;
    // rowsR[-2] is then the first entry.
    const int64_t above = std::max<int64_t>(0, -int64_t(y1));
    const int64_t below = std::max<int64_t>(0, int64_t(y2) - (height - 1));
    const int64_t entries = height + 1 + above + below;
    auto clampRow = [&](int64_t y) { return int32_t(std::clamp<int64_t>(y, 0, height - 1)); };

    if (IsBottomLayer(rect->layer)) {
        // Nothing lies under the bottom layer but the committed picture, so its own rows are
        // handed out without a copy and must only be read.
        if (y1 >= 0 && y2 < height) {
            rect->rowsR = image->committedR;
            rect->rowsG = image->committedG;
            rect->rowsB = image->committedB;
            rect->rowsGrey = image->committedGrey;
            return rect;
        }
        if (image->depth != 24 || !image->committedR)
            return nullptr;
        auto** tables = static_cast<uint8_t**>(std::calloc(size_t(entries) * 3, sizeof(uint8_t*)));
        if (!tables)
            return nullptr;
        rect->buffer = tables;
        rect->rowsR = tables + above;
        rect->rowsG = tables + entries + above;
        rect->rowsB = tables + 2 * entries + above;
        rect->rowsGrey = nullptr;
        for (int64_t y = y1; y <= y2; y++) {
            rect->rowsR[y] = image->committedR[clampRow(y)];
            rect->rowsG[y] = image->committedG[clampRow(y)];
            rect->rowsB[y] = image->committedB[clampRow(y)];
        }
        return rect;
    }

    if (image->depth != 24 || !image->committedR)
        return nullptr;
    // Columns are clamped, not repeated: unlike rows, columns outside the image are not supplied.
    const int32_t x1 = std::clamp(rect->x1, 0, image->width - 1);
    const int32_t x2 = std::clamp(rect->x2, 0, image->width - 1);
    if (x1 > x2)
        return nullptr;
    // A rectangle wholly below the image gives cy1 = cy2 = height - 1, so there is always at least
    // one real row to repeat.
    const int32_t cy1 = clampRow(y1), cy2 = clampRow(y2);
    const size_t stride = PlaneStride(image->width, 8);
    const size_t imageRows = size_t(cy2 - cy1 + 1);
    const size_t tableBytes = size_t(entries) * 3 * sizeof(uint8_t*);
    // Pointer tables and pixel rows share one block, so a single free releases them. calloc leaves
    // the entries outside y1 to y2 null.
    auto* block = static_cast<uint8_t*>(std::calloc(1, tableBytes + 3 * imageRows * stride + 1024));
    if (!block)
        return nullptr;
    auto** tables = reinterpret_cast<uint8_t**>(block);
    rect->buffer = block;
    rect->rowsR = tables + above;
    rect->rowsG = tables + entries + above;
    rect->rowsB = tables + 2 * entries + above;
    rect->rowsGrey = nullptr;
    uint8_t* rows = block + tableBytes;
    // Rounded down like x0 in RenderImageRect, which starts writing at that column. The committed
    // copy matters because the render leaves a row alone when no lower layer reaches it.
    const int32_t from = x1 & ~int32_t(3);
    for (int32_t y = cy1; y <= cy2; y++) {
        uint8_t** tableSet[3] = {rect->rowsR, rect->rowsG, rect->rowsB};
        PlaneRows committed[3] = {image->committedR, image->committedG, image->committedB};
        for (int c = 0; c < 3; c++) {
            tableSet[c][y] = rows;
            std::memcpy(rows + from, committed[c][y] + from, size_t(x2 - from + 1));
            rows += stride;
        }
    }
    // Only pointers are repeated, so these rows also show what the render below writes into the
    // edge rows. For y1 -2, rows -2 and -1 both point at row 0.
    for (int64_t y = y1; y <= y2; y++) {
        if (y >= cy1 && y <= cy2)
            continue;
        int32_t source = y < cy1 ? cy1 : cy2;
        rect->rowsR[y] = rect->rowsR[source];
        rect->rowsG[y] = rect->rowsG[source];
        rect->rowsB[y] = rect->rowsB[source];
    }
    // The mode reads the whole picture under its layer: a waiting message
    // must not leave half of it committed-only.
    image->noInterrupt.fetch_add(1);
    // Stops before rect->layer, so the mode sees just the layers under it. The tables are indexed
    // by document row, and the render writes straight into the block.
    RenderImageRect(image, x1, cy1, x2, cy2, rect->rowsR, rect->rowsG, rect->rowsB, nullptr,
                    rect->layer);
    image->noInterrupt.fetch_sub(1);
    return rect;
}

void FreeModeSource(ModeRect* rect)
{
    if (!rect)
        return;
    // The buffer is null when the image's own rows were handed out, and free then does nothing.
    // Row tables that were built in the buffer must not be read after this.
    std::free(rect->buffer);
    rect->buffer = nullptr;
}
