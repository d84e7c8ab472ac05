#include "image/PixelRows.h"

#include <algorithm>
#include <cstring>

#include "image/blend.h"

void AddRow(uint8_t* dst, const uint8_t* src, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        dst[i] = uint8_t(std::min(dst[i] + src[i], 255));
}

void SubtractRow(uint8_t* dst, const uint8_t* src, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        dst[i] = uint8_t(std::max(dst[i] - src[i], 0));
}

void MultiplyRow(uint8_t* dst, const uint8_t* src, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        dst[i] = MulDiv255(dst[i], src[i]);
}

void BlendRowMasked(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t strength,
                    int32_t n)
{
    uint32_t s = LevelFactor(strength);
    for (int32_t i = 0; i < n; i++)
        dst[i] = BlendByte(dst[i], src[i], (s * mask[i]) >> 8);
}

void BlendRowOpacity(uint8_t* dst, const uint8_t* src, uint32_t opacity, int32_t n)
{
    uint32_t f = LevelFactor(opacity);
    for (int32_t i = 0; i < n; i++)
        dst[i] = BlendByte(dst[i], src[i], f);
}

namespace {

// One loop per pixel size, so the size is decided once per row and the
// loops stay free of branches.
template <int Bits>
inline void PutPixel(uint8_t* out, uint8_t r, uint8_t g, uint8_t b)
{
    if constexpr (Bits == 16) {
        uint16_t word = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        std::memcpy(out, &word, 2);
    } else {
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

template <int Bits>
void PackRow(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
             uint8_t* __restrict out, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        PutPixel<Bits>(out + size_t(i) * (Bits / 8), r[i], g[i], b[i]);
}

template <int Bits>
void ScaleRow(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
              uint8_t* __restrict out, int32_t from, int32_t to, uint32_t step)
{
    // The source position advances by the step in 10-bit fixed point; a
    // running sum spares the multiplication per pixel.
    uint64_t position = uint64_t(int64_t(from)) * step;
    for (int64_t i = from; i <= to; i++, position += step, out += Bits / 8) {
        size_t x = size_t(position >> 10);
        PutPixel<Bits>(out, r[x], g[x], b[x]);
    }
}

} // namespace

void PackScreenRowBits(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                       int32_t n, int bits)
{
    switch (bits) {
    case 16: PackRow<16>(r, g, b, out, n); break;
    case 24: PackRow<24>(r, g, b, out, n); break;
    case 32: PackRow<32>(r, g, b, out, n); break;
    default: break;
    }
}

void ScaleRowToScreenBits(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                          int32_t from, int32_t to, uint32_t step, int bits)
{
    switch (bits) {
    case 16: ScaleRow<16>(r, g, b, out, from, to, step); break;
    case 24: ScaleRow<24>(r, g, b, out, from, to, step); break;
    case 32: ScaleRow<32>(r, g, b, out, from, to, step); break;
    default: break;
    }
}

void ScaleGreyRowTo24(uint8_t* out, const uint8_t* grey, int32_t from, int32_t to, uint32_t step)
{
    for (int64_t i = from; i <= to; i++) {
        uint8_t v = grey[size_t((uint64_t(i) * step) >> 10)];
        out[0] = out[1] = out[2] = v;
        out += 3;
    }
}
