// Resampling kernels: one 8-bit plane of size sw x sh into another of size
// dw x dh. Nearest takes source index k x S / N; the smooth family picks a
// kernel per axis: interpolated where an axis grows or keeps its size, box
// averaged where it shrinks. Products are taken in 64 bits.
#pragma once

#include <cstdint>

struct ImageInstance;

// A plane as its row table and size.
struct PlaneView {
    const uint8_t* const* rows;
    int32_t width, height;
};
struct PlaneTarget {
    uint8_t* const* rows;
    int32_t width, height;
};

// Longest side the shrinking kernels take.
inline constexpr int32_t MaxResampleSide = 65535;

// What a kernel reports as it goes: report(context, row, rows) at the start
// of every row while rows is below 40, else of every rows / 20-th row; an
// answer of 0 stops the kernel.
struct ResampleProgress {
    int (*report)(void* context, int32_t row, int32_t rows);
    void* context;
};

// 1 done, 0 for a NULL plane, a size below 1 or above MaxResampleSide, no
// memory for the scratch rows, or when the progress said stop.
int ResampleNearest(PlaneView src, PlaneTarget dst, const ResampleProgress* progress = nullptr);
int ResampleSmooth(PlaneView src, PlaneTarget dst, const ResampleProgress* progress = nullptr);

// ScaleImageInto flags.
inline constexpr uint32_t ScaleSmooth = 1;

// Resamples src's working planes into dst's working planes at dst's size:
// grey to grey, grey to each of R, G, B, R, G, B to R, G, B, and green to
// grey for a 24-bit source into an 8-bit image. 1 done, 0 for NULL images,
// images without buffers or other depth pairs, or when the progress (asked
// by each plane's kernel) said stop.
int ScaleImageInto(ImageInstance* dst, ImageInstance* src, uint32_t flags,
                   const ResampleProgress* progress = nullptr);
