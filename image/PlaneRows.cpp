#include "image/PlaneRows.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace {
constexpr size_t SpareBytes = 32;

// Planes of photographs run to tens of megabytes. Their blocks are mapped
// on their own at a 2 MB boundary and asked for large pages, so that a new
// plane costs a few dozen page faults, not thousands; pages the system
// gives are zeroed already. Every block starts with a header that says
// how it was had, so that planes made here and record planes handed over
// to images are freed alike.
constexpr size_t LargeBlock = size_t(4) << 20;
constexpr size_t LargePage = size_t(2) << 20;

struct alignas(16) BlockHeader {
    size_t mappedBytes;  // the length of the block's own mapping, or 0 from the heap
    size_t spare;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool MapLargeBlocks = false;  // heap blocks keep their bounds checked
#else
constexpr bool MapLargeBlocks = true;
#endif

BlockHeader* MapBlock(size_t bytes)
{
    const size_t length = (bytes + LargePage - 1) & ~(LargePage - 1);
    void* mapped = mmap(nullptr, length + LargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Keep the aligned part only.
    const uintptr_t at = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t start = (at + LargePage - 1) & ~(LargePage - 1);
    if (start > at)
        munmap(mapped, start - at);
    if (const size_t after = at + length + LargePage - (start + length))
        munmap(reinterpret_cast<void*>(start + length), after);
#if defined(MADV_HUGEPAGE)
    madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
#endif
    auto* header = reinterpret_cast<BlockHeader*>(start);
    header->mappedBytes = length;
    return header;
}
}

uint8_t* AllocPlaneBlock(size_t bytes)
{
    if (bytes > SIZE_MAX - sizeof(BlockHeader) - LargePage)
        return nullptr;
    const size_t total = bytes + sizeof(BlockHeader);
    BlockHeader* header = nullptr;
    if (MapLargeBlocks && total >= LargeBlock)
        header = MapBlock(total);
    if (!header) {
        header = static_cast<BlockHeader*>(std::calloc(1, total));
        if (!header)
            return nullptr;
        header->mappedBytes = 0;
    }
    return reinterpret_cast<uint8_t*>(header + 1);
}

void FreePlaneBlock(void* block)
{
    if (!block)
        return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->mappedBytes)
        munmap(header, header->mappedBytes);
    else
        std::free(header);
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
    uint8_t* block = AllocPlaneBlock(total);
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
    FreePlaneBlock(plane);
}
