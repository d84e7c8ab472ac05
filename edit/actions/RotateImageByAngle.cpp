#include <algorithm>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include "edit/actions/TransformAction.h"
#include "image/Compositor.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "image/ProgressRequester.h"
#include "image/ScaleImage.h"

namespace {

bool RowGoesOn(ProgressRequester* progress, int32_t row, int32_t rows)
{
    const int32_t every = rows / 20 > 1 ? rows / 20 : 1;
    return row % every != 0 || UpdateProgress(progress, row, rows, nullptr) != 0;
}

// The nearest kernel over the planes of one image at once: the source
// position of a pixel is found once for all of them, stepping along the
// row by S and K.
template <int Planes>
int NearestPlanes(uint8_t* const* const* dst, const uint8_t* const* const* src, int32_t w, int32_t h,
                  int32_t newW, int32_t newH, int32_t xOff, int32_t yOff, int32_t s, int32_t k,
                  ProgressRequester* progress)
{
    const int64_t halfW = w / 2, halfH = h / 2;
    const uint8_t* const* from[Planes];
    for (int p = 0; p < Planes; p++)
        from[p] = src[p];
    for (int32_t i = 0; i < newH; i++) {
        if (!RowGoesOn(progress, i, newH))
            return 0;
        uint8_t* out[Planes];
        for (int p = 0; p < Planes; p++)
            out[p] = dst[p][i];
        const int64_t dy = int64_t(i) + yOff - halfH;
        const int64_t dx0 = int64_t(xOff) - halfW;
        int64_t ySum = int64_t(s) * dy + int64_t(k) * dx0;   // S dy + K dx
        int64_t xSum = int64_t(s) * dx0 - int64_t(k) * dy;   // S dx - K dy
        for (int32_t j = 0; j < newW; j++, ySum += k, xSum += s) {
            const uint64_t srcY = uint64_t(halfH + (ySum >> 10));
            const uint64_t srcX = uint64_t(halfW + (xSum >> 10));
            if (srcX < uint64_t(w) && srcY < uint64_t(h))
                for (int p = 0; p < Planes; p++)
                    out[p][j] = from[p][srcY][srcX];
        }
    }
    return 1;
}

// The smooth kernel: 16 samples on a quarter-pixel grid, those outside the
// old plane counting 0, their sum shifted right by 4. Each sample's turned
// position steps by 4 S and 4 K from one pixel to the next; the positions
// stay within 32 bits for every size the documents allow.
template <int Planes>
int SmoothPlanes(uint8_t* const* const* dst, const uint8_t* const* const* src, int32_t w, int32_t h,
                 int32_t newW, int32_t newH, int32_t xOff, int32_t yOff, int32_t s, int32_t k,
                 ProgressRequester* progress)
{
    const int32_t g = 2 * w - 4 * xOff;
    const int32_t hh = 2 * h - 4 * yOff;
    constexpr int Samples = 16;
    const uint8_t* const* from[Planes];
    for (int p = 0; p < Planes; p++)
        from[p] = src[p];
    const int32_t stepX = 4 * s, stepY = 4 * k;
    // Planes whose rows lie at one stride from each other (as PlaneRows
    // keeps them) are read by offset, so the row table is not looked up
    // for every sample of every plane.
    const intptr_t stride = h > 1 ? from[0][1] - from[0][0] : 0;
    bool strided = stride > 0 && int64_t(stride) * h < INT32_MAX;
    for (int p = 0; p < Planes && strided; p++)
        for (int32_t y = 0; y < h && strided; y++)
            strided = from[p][y] == from[p][0] + intptr_t(y) * stride;
    const uint8_t* base[Planes];
    for (int p = 0; p < Planes; p++)
        base[p] = from[p][0];
    for (int32_t i = 0; i < newH; i++) {
        if (!RowGoesOn(progress, i, newH))
            return 0;
        uint8_t* out[Planes];
        for (int p = 0; p < Planes; p++)
            out[p] = dst[p][i];
        int32_t xSum[Samples], ySum[Samples];
        for (int n = 0; n < Samples; n++) {
            const int32_t l = 4 * i - hh + n / 4;   // sub-row n / 4
            const int32_t p = -g + n % 4;           // sub-column n % 4, at column 0
            xSum[n] = s * p - k * l;
            ySum[n] = s * l + k * p;
        }
        for (int32_t j = 0; j < newW; j++) {
            // The 16 positions first, in a loop the compiler can do four at a
            // time; divisions by 4 truncate towards zero, as the positions want.
            int32_t srcX[Samples], srcY[Samples], at[Samples];
            uint32_t outside = 0;
            for (int n = 0; n < Samples; n++) {
                srcX[n] = xOff + (g + (xSum[n] >> 10)) / 4;
                srcY[n] = yOff + ((ySum[n] >> 10) + hh) / 4;
                xSum[n] += stepX;
                ySum[n] += stepY;
                outside |= uint32_t(uint32_t(srcX[n]) >= uint32_t(w)) | uint32_t(uint32_t(srcY[n]) >= uint32_t(h));
                at[n] = srcY[n] * int32_t(stride) + srcX[n];
            }
            uint32_t sum[Planes] = {};
            if (strided && !outside) {
                // Inside the old plane, as most pixels are: no test per sample.
                for (int n = 0; n < Samples; n++)
                    for (int p = 0; p < Planes; p++)
                        sum[p] += base[p][at[n]];
            } else if (strided) {
                for (int n = 0; n < Samples; n++)
                    if (uint32_t(srcX[n]) < uint32_t(w) && uint32_t(srcY[n]) < uint32_t(h)) {
                        const intptr_t at = intptr_t(srcY[n]) * stride + srcX[n];
                        for (int p = 0; p < Planes; p++)
                            sum[p] += base[p][at];
                    }
            } else {
                for (int n = 0; n < Samples; n++)
                    if (uint32_t(srcX[n]) < uint32_t(w) && uint32_t(srcY[n]) < uint32_t(h))
                        for (int p = 0; p < Planes; p++)
                            sum[p] += from[p][srcY[n]][srcX[n]];
            }
            for (int p = 0; p < Planes; p++)
                out[p][j] = uint8_t(sum[p] >> 4);
        }
    }
    return 1;
}

using PlaneKernel = int (*)(uint8_t* const* const*, const uint8_t* const* const*, int32_t, int32_t, int32_t,
                            int32_t, int32_t, int32_t, int32_t, int32_t, ProgressRequester*);

PlaneKernel KernelFor(bool smooth, int planes)
{
    if (smooth)
        return planes == 3 ? SmoothPlanes<3> : SmoothPlanes<1>;
    return planes == 3 ? NearestPlanes<3> : NearestPlanes<1>;
}

struct Begun {
    ImageInstance* image;
    int32_t width, height;
};

bool RotatePlanesOf(ImageInstance* image, int32_t oldW, int32_t oldH, const RotationGeometry& geometry)
{
    const uint8_t* const* from[3];
    uint8_t* const* to[3];
    int planes = 0;
    if (image->depth == 8) {
        from[0] = image->committedGrey;
        to[0] = image->workGrey;
        planes = 1;
    } else if (image->depth == 24) {
        from[0] = image->committedR;
        from[1] = image->committedG;
        from[2] = image->committedB;
        to[0] = image->workR;
        to[1] = image->workG;
        to[2] = image->workB;
        planes = 3;
    }
    if (planes == 0)
        return false;
    for (int p = 0; p < planes; p++)
        if (!from[p] || !to[p])
            return false;
    PlaneKernel kernel = KernelFor(geometry.smooth, planes);
    return kernel(to, from, oldW, oldH, geometry.newWidth, geometry.newHeight, geometry.xOff,
                  geometry.yOff, geometry.s, geometry.k, nullptr) != 0;
}

// Begins the resize of the image (its alpha child first, then, with
// ScaleFlagAllLayers, its layers) and turns its planes into the new ones.
bool BeginRotation(ImageInstance* image, int32_t angle, uint32_t flags, std::vector<Begun>& begun)
{
    if (image->bufferState.load() != ImageBuffersBuilt)
        return false;
    if (image->alphaChild && !BeginRotation(image->alphaChild, angle, flags, begun))
        return false;
    const int32_t oldW = image->width, oldH = image->height;
    const RotationGeometry geometry = ComputeRotation(oldW, oldH, angle, flags);
    if (!BeginImageResize(image, geometry.newWidth, geometry.newHeight))
        return false;
    image->renderEnable.fetch_sub(1);
    image->notifySuspend.fetch_add(1);
    begun.push_back(Begun{image, geometry.newWidth, geometry.newHeight});
    if (!RotatePlanesOf(image, oldW, oldH, geometry))
        return false;
    if (flags & ScaleFlagAllLayers)
        for (ImageInstance* layer = GetFirstLayer(image); layer; layer = GetNextObject(layer))
            if (!BeginRotation(layer, angle, flags, begun))
                return false;
    return true;
}

} // namespace

RotationGeometry ComputeRotation(int32_t width, int32_t height, int32_t angle, uint32_t flags)
{
    // Turns past a whole circle either way count modulo one.
    if (angle < 0 || angle > 36000)
        angle = ((angle % 36000) + 36000) % 36000;
    const int64_t cx = width / 2, cy = height / 2;
    int64_t e = 9000 - int64_t(angle);
    const long double radians = (long double)e / 100.0L * std::numbers::pi_v<long double> / 180.0L;
    const int64_t s = int64_t(std::sin(radians) * 1024.0L);
    const int64_t k = int64_t(std::cos(radians) * 1024.0L);
    const int64_t corners[4][2] = {{-cx, -cy}, {width - cx, -cy}, {-cx, height - cy}, {width - cx, height - cy}};
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (const auto& corner : corners) {
        const int64_t x = cx + ((s * corner[0] - k * corner[1]) >> 10);
        const int64_t y = cy + ((s * corner[1] + k * corner[0]) >> 10);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const int64_t grow = (flags & ScaleFlagSmooth) ? 2 : 0;
    if (e < 0)
        e += 36000;
    const int64_t quadrant = ((e / 100) % 360) / 90;
    RotationGeometry geometry{};
    geometry.newWidth = int32_t(std::clamp<int64_t>(maxX - minX + grow, 0, INT32_MAX));
    geometry.newHeight = int32_t(std::clamp<int64_t>(maxY - minY + grow, 0, INT32_MAX));
    geometry.xOff = int32_t(minX + (quadrant >= 2 ? 1 : 0));
    geometry.yOff = int32_t(minY + (quadrant == 0 || quadrant == 3 ? 1 : 0));
    geometry.s = int32_t(s);
    geometry.k = int32_t(k);
    geometry.smooth = (flags & ScaleFlagSmooth) && e % 9000 != 0;
    return geometry;
}

int RotatePlaneNearest(uint8_t* const* dst, const uint8_t* const* src, int32_t w, int32_t h, int32_t newW,
                       int32_t newH, int32_t xOff, int32_t yOff, int32_t s, int32_t k,
                       ProgressRequester* progress)
{
    if (!dst || !src)
        return 0;
    return NearestPlanes<1>(&dst, &src, w, h, newW, newH, xOff, yOff, s, k, progress);
}

int RotatePlaneSmooth(uint8_t* const* dst, const uint8_t* const* src, int32_t w, int32_t h, int32_t newW,
                      int32_t newH, int32_t xOff, int32_t yOff, int32_t s, int32_t k,
                      ProgressRequester* progress)
{
    if (!dst || !src)
        return 0;
    return SmoothPlanes<1>(&dst, &src, w, h, newW, newH, xOff, yOff, s, k, progress);
}

int RotateImageByAngle(ImageInstance* image, int32_t angle, uint32_t flags)
{
    if (!image)
        return 0;
    std::vector<Begun> begun;
    bool finished = BeginRotation(image, angle, flags, begun);
    // Children end before their parents, the image itself last; once one
    // cannot take its new size, the rest go back to their old one.
    for (size_t i = begun.size(); i-- > 0;) {
        const Begun& step = begun[i];
        const bool top = step.image == image;
        if (top)
            step.image->notifySuspend.fetch_sub(1);
        if (finished && !FinishImageResize(step.image, step.width, step.height)) {
            // A refused finish gave up the write lock and changed nothing else.
            finished = false;
            LockImage(step.image, ImageLockWrite);
            RevertImageResize(step.image, step.width, step.height);
        } else if (!finished) {
            RevertImageResize(step.image, step.width, step.height);
        }
        if (!top)
            step.image->notifySuspend.fetch_sub(1);
    }
    for (size_t i = begun.size(); i-- > 0;) {
        begun[i].image->renderEnable.fetch_add(1);
        if (begun[i].image->kind != ImageKindPaintLayer)
            RenderImage(begun[i].image);
    }
    return finished ? 1 : 0;
}
