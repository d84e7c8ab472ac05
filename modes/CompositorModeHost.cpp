#include "modes/CompositorModeHost.h"

#include <algorithm>

namespace {

ModeSourceImage SourceImageOf(const ModeLayerInfo& layer)
{
    ModeSourceImage source;
    ModeImageInfo info{};
    if (layer.sourceImage && GetModeImageInfo(layer.sourceImage, &info)) {
        source.present = true;
        source.width = info.width;
        source.height = info.height;
        source.depth = info.depth;
        source.x = layer.sourceX;
        source.y = layer.sourceY;
    }
    return source;
}

}  // namespace

bool CompositorModeHost::Prepare(const ModeProcessMsg* msg, ModeCall* call)
{
    if (!msg || !msg->target || !msg->scratch)
        return false;
    const ModeRect* target = msg->target;
    ModeImageInfo document{}, planes{};
    ModeLayerInfo layer{};
    if (!GetModeImageInfo(target->image, &document) || !GetModeLayerInfo(target->layer, &layer) ||
        !GetModeImageInfo(target->layer, &planes) || !msg->data.R || !msg->data.G || !msg->data.B)
        return false;
    scratch_ = msg->scratch;
    document_ = target->image;
    layer_ = target->layer;
    source_ = layer.sourceImage;

    call->width = document.width;
    call->height = document.height;
    call->x1 = target->x1, call->y1 = target->y1, call->x2 = target->x2, call->y2 = target->y2;
    call->under = {target->rowsR, target->rowsG, target->rowsB};
    call->out = {msg->data.R, msg->data.G, msg->data.B};
    call->colour = {layer.colourR, layer.colourG, layer.colourB};
    call->layerX = layer.x;
    call->layerY = layer.y;
    // The rectangle may claim more than the planes hold.
    call->layerWidth = std::min(layer.width, planes.width);
    call->layerHeight = std::min(layer.height, planes.height);
    call->coverageDepth = layer.depth;
    if (layer.depth == 24 && layer.coverageR && layer.coverageG && layer.coverageB) {
        call->coverage[0] = layer.coverageR;
        call->coverage[1] = layer.coverageG;
        call->coverage[2] = layer.coverageB;
    } else {
        call->coverageDepth = 8;
        call->coverage[0] = call->coverage[1] = call->coverage[2] = layer.coverage;
    }
    call->source = SourceImageOf(layer);
    call->host = this;
    return true;
}

bool CompositorModeHost::Fetch(ImageInstance* image, ImageInstance* layer, const Bounds& bounds, Picture* rows)
{
    Release();
    if (!scratch_ || !image)
        return false;
    scratch_->image = image;
    scratch_->layer = layer;
    scratch_->x1 = bounds.x1;
    scratch_->y1 = bounds.y1;
    scratch_->x2 = bounds.x2;
    scratch_->y2 = bounds.y2;
    held_ = true;
    if (!GetModeSource(scratch_) || !scratch_->rowsR || !scratch_->rowsG || !scratch_->rowsB) {
        Release();
        return false;
    }
    *rows = {scratch_->rowsR, scratch_->rowsG, scratch_->rowsB};
    return true;
}

bool CompositorModeHost::FetchUnder(const Bounds& bounds, Picture* rows)
{
    return Fetch(document_, layer_, bounds, rows);
}

bool CompositorModeHost::FetchSourceImage(const Bounds& bounds, Picture* rows)
{
    // With no layer GetModeSource hands out the image's working planes.
    return Fetch(source_, nullptr, bounds, rows);
}

void CompositorModeHost::Release()
{
    if (!held_)
        return;
    held_ = false;
    FreeModeSource(scratch_);
    scratch_->image = document_;
    scratch_->layer = layer_;
}

// The compositor clears the scratch rectangle once per render and a mode
// leaves its bounds there: finding them as this mode left them means the
// same render is still running, with no other neighbour-reading layer in
// between.
// All four bounds 0 is also what a freshly cleared rectangle holds, so such
// a mark (a mode of a one-pixel document) is no mark: it never matches.
RenderMark CompositorModeHost::MarkBefore() const
{
    if (!scratch_ || (scratch_->x1 == 0 && scratch_->y1 == 0 && scratch_->x2 == 0 && scratch_->y2 == 0))
        return {};
    return {scratch_, scratch_->x1, scratch_->y1, scratch_->x2, scratch_->y2};
}

RenderMark CompositorModeHost::MarkAfter() const
{
    return MarkBefore();
}

// Without a buffer of its own the rectangle holds an image's planes, which
// the render lock keeps as they are until the render ends.
bool CompositorModeHost::RowsOutliveCall() const
{
    return held_ && scratch_ && !scratch_->buffer;
}

ModeBinding BindingOf(ImageInstance* layerImage)
{
    ModeBinding binding;
    ModeLayerInfo layer{};
    if (!GetModeLayerInfo(layerImage, &layer))
        return binding;
    binding.layerWidth = layer.width;
    binding.layerHeight = layer.height;
    ModeImageInfo document{};
    if (GetModeImageInfo(layer.document, &document)) {
        binding.documentWidth = document.width;
        binding.documentHeight = document.height;
    }
    binding.source = SourceImageOf(layer);
    return binding;
}
