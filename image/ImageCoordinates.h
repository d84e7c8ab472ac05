// Conversions between view (window), image and layer coordinates, through
// an image's current view. Integer arithmetic, products before quotients,
// quotients truncated towards zero.
#pragma once

#include <cstdint>

struct ImageInstance;
struct KtObject;

// What a view tells about how it shows its image: the window position of the
// image's top-left pixel, the displayed size and the size of the image shown.
struct ViewGeometry {
    int32_t originX, originY;
    int32_t displayedWidth, displayedHeight;
    int32_t imageWidth, imageHeight;
};

// The view class installs the function that reads a view's geometry; it
// answers false while the view has no display origin or shows no image.
// Without one every conversion answers 0.
using ViewGeometryFunction = bool (*)(KtObject* view, ViewGeometry* out);
void SetViewGeometryFunction(ViewGeometryFunction function);

int32_t ImageToViewX(ImageInstance* image, int32_t x);
int32_t ImageToViewY(ImageInstance* image, int32_t y);
int32_t ViewToImageX(ImageInstance* image, int32_t x);
int32_t ViewToImageY(ImageInstance* image, int32_t y);
int32_t LayerToViewX(ImageInstance* layer, int32_t x);
int32_t LayerToViewY(ImageInstance* layer, int32_t y);
int32_t ViewToLayerX(ImageInstance* layer, int32_t x);
int32_t ViewToLayerY(ImageInstance* layer, int32_t y);
int32_t ImageToViewXInView(KtObject* view, int32_t x);
int32_t ImageToViewYInView(KtObject* view, int32_t y);
int32_t ViewToImageXInView(KtObject* view, int32_t x);
int32_t ViewToImageYInView(KtObject* view, int32_t y);
