#include "image/PlaneRows.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {
constexpr size_t SpareBytes = 32;

// Planes of photographs run to tens of megabytes: in pages of 2 MB where
// the system offers them, a new plane costs a few dozen page faults, not
// thousands. Only whole small pages inside the block are advised.
constexpr size_t LargeBlock = size_t(4) << 20;

void AdviseLargePages(void* block, size_t size)
{
#if defined(MADV_HUGEPAGE)
    if (size < LargeBlock)
        return;
    const uintptr_t page = 4096;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(page - 1);
    if (end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}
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
    AdviseLargePages(block, total);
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
