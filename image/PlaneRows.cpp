#include "image/PlaneRows.h"

#include <cstdlib>

namespace {
constexpr size_t SpareBytes = 32;
}

bool ImageSizeAllowed(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= MaxImageSide && height <= MaxImageSide &&
           width * height <= MaxImagePixels;
}

size_t PlaneStride(int64_t width, int depth)
{
    if (width < 1 || width > MaxImageSide)
        return 0;
    int64_t bytes = depth == 24 ? width * 3 : width;
    return size_t((bytes + 3) & ~int64_t(3));
}

PlaneRows AllocPlaneRows(int64_t width, int64_t rows, int depth)
{
    size_t stride = PlaneStride(width, depth);
    if (stride == 0 || rows < 1 || rows > MaxImageSide + 2)
        return nullptr;
    // Both factors are bounded above, so the product cannot wrap in 64 bits.
    size_t table = size_t(rows) * sizeof(uint8_t*);
    size_t total = table + size_t(rows) * stride + SpareBytes;
    auto* block = static_cast<uint8_t*>(std::calloc(1, total));
    if (!block)
        return nullptr;
    auto plane = reinterpret_cast<PlaneRows>(block);
    uint8_t* row = block + table;
    for (int64_t i = 0; i < rows; i++, row += stride)
        plane[i] = row;
    return plane;
}

void FreePlaneRows(PlaneRows plane)
{
    std::free(plane);
}
