// TransformAction: the recorded step that rotates a document by whole
// degrees (the canvas grows to the turned bounding box) and then scales it.
// It is a replay barrier and undoes through the snapshot it takes first.
// Besides the class, the rotation itself and its two plane kernels.
#pragma once

#include <cstdint>

#include "image/ActionProtocol.h"

struct ImageInstance;
struct ProgressRequester;

uint32_t InitTransformActionClass();

// Rotates the image (with ScaleFlagAllLayers its layers too, an alpha child
// first) by angle / 100 degrees; ScaleFlagSmooth takes the smooth kernel
// except at right angles, and grows the canvas by 2 each way. 1 done, 0
// for NULL, a size past the limits, no memory or a cancel; the image then
// keeps its size and picture.
int RotateImageByAngle(ImageInstance* image, int32_t angle, uint32_t flags);

// One 8-bit plane of w x h turned into a new one of newW x newH, with S and
// K the 10-bit cosine and sine and (xOff, yOff) the new plane's origin in
// turned coordinates. Pixels that map outside the old plane keep their
// value (the nearest kernel) or fade towards 0 (the smooth kernel, which
// averages 16 samples). 1 done, 0 when the progress said stop.
int RotatePlaneNearest(uint8_t* const* dst, const uint8_t* const* src, int32_t w, int32_t h, int32_t newW,
                       int32_t newH, int32_t xOff, int32_t yOff, int32_t s, int32_t k,
                       ProgressRequester* progress);
int RotatePlaneSmooth(uint8_t* const* dst, const uint8_t* const* src, int32_t w, int32_t h, int32_t newW,
                      int32_t newH, int32_t xOff, int32_t yOff, int32_t s, int32_t k,
                      ProgressRequester* progress);

// The turned size and kernel arguments RotateImageByAngle uses.
struct RotationGeometry {
    int32_t newWidth, newHeight, xOff, yOff, s, k;
    bool smooth;
};
RotationGeometry ComputeRotation(int32_t width, int32_t height, int32_t angle, uint32_t flags);
