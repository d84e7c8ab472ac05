/*
 * Maps one axis at a time between a window and the image it shows: scaling by displayed size over
 * image size, and shifting by the window position of the image's top-left pixel. The public
 * functions differ in how they reach the view, from an image, from a layer's document or directly,
 * and end in ToView or ToImage, which read the geometry afresh on each call. Failure answers 0,
 * which a caller cannot tell from a real coordinate 0.
 */
#include "image/ImageCoordinates.h"

#include <atomic>

#include "image/ImageInstance.h"

namespace {

std::atomic<ViewGeometryFunction> geometryFunction{nullptr};

bool Geometry(KtObject* view, ViewGeometry& g)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread
    // installs a new function in between. The geometry is left unset unless this answers true.
    ViewGeometryFunction function = geometryFunction.load();
    return view && function && function(view, &g);
}

// Quotients of zero-sized views would divide by zero: such a view shows nothing.
int32_t ToView(KtObject* view, int64_t value, bool vertical)
{
    ViewGeometry g;
    if (!Geometry(view, g))
        return 0;
    int64_t displayed = vertical ? g.displayedHeight : g.displayedWidth;
    int64_t shown = vertical ? g.imageHeight : g.imageWidth;
    if (shown == 0)
        return 0;
    // With origin 10 and 100 image pixels displayed as 200, pixel 30 lands at 10 + 30 * 200 / 100
    // = 70. The product is 64-bit, so 32-bit inputs cannot overflow it.
    return int32_t((vertical ? g.originY : g.originX) + value * displayed / shown);
}

int32_t ToImage(KtObject* view, int64_t value, bool vertical)
{
    ViewGeometry g;
    if (!Geometry(view, g))
        return 0;
    int64_t displayed = vertical ? g.displayedHeight : g.displayedWidth;
    int64_t shown = vertical ? g.imageHeight : g.imageWidth;
    if (displayed == 0)
        return 0;
    // The origin comes off before scaling, since it is in window pixels: 70 goes back to (70 - 10)
    // * 100 / 200 = 30.
    return int32_t((value - (vertical ? g.originY : g.originX)) * shown / displayed);
}

KtObject* ViewOf(ImageInstance* image)
{
    return image ? image->currentView : nullptr;
}

} // namespace

void SetViewGeometryFunction(ViewGeometryFunction function)
{
    geometryFunction.store(function);
}

int32_t ImageToViewX(ImageInstance* image, int32_t x) { return ToView(ViewOf(image), x, false); }
int32_t ImageToViewY(ImageInstance* image, int32_t y) { return ToView(ViewOf(image), y, true); }
int32_t ViewToImageX(ImageInstance* image, int32_t x) { return ToImage(ViewOf(image), x, false); }
int32_t ViewToImageY(ImageInstance* image, int32_t y) { return ToImage(ViewOf(image), y, true); }

int32_t LayerToViewX(ImageInstance* layer, int32_t x)
{
    ImageInstance* document = LayerDocument(layer);
    if (!document || !document->currentView)
        return 0;
    return ImageToViewX(document, int32_t(int64_t(x) + layer->layerRect.x));
}

int32_t LayerToViewY(ImageInstance* layer, int32_t y)
{
    ImageInstance* document = LayerDocument(layer);
    if (!document || !document->currentView)
        return 0;
    return ImageToViewY(document, int32_t(int64_t(y) + layer->layerRect.y));
}

int32_t ViewToLayerX(ImageInstance* layer, int32_t x)
{
    ImageInstance* document = LayerDocument(layer);
    if (!document || !document->currentView)
        return 0;
    // The layer's offset is in image pixels, so it is subtracted only after the conversion: a
    // window x that maps to image column 30 is column 10 of a layer at x 20.
    return ViewToImageX(document, x) - layer->layerRect.x;
}

int32_t ViewToLayerY(ImageInstance* layer, int32_t y)
{
    ImageInstance* document = LayerDocument(layer);
    if (!document || !document->currentView)
        return 0;
    return ViewToImageY(document, y) - layer->layerRect.y;
}

int32_t ImageToViewXInView(KtObject* view, int32_t x) { return ToView(view, x, false); }
int32_t ImageToViewYInView(KtObject* view, int32_t y) { return ToView(view, y, true); }
int32_t ViewToImageXInView(KtObject* view, int32_t x) { return ToImage(view, x, false); }
int32_t ViewToImageYInView(KtObject* view, int32_t y) { return ToImage(view, y, true); }
