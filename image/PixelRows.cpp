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

inline uint8_t* PutPixel(uint8_t* out, uint8_t r, uint8_t g, uint8_t b, int bits)
{
    if (bits == 16) {
        uint16_t word = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        std::memcpy(out, &word, 2);
        return out + 2;
    }
    out[0] = b;
    out[1] = g;
    out[2] = r;
    return out + (bits == 32 ? 4 : 3);
}

} // namespace

void PackScreenRowBits(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                       int32_t n, int bits)
{
    if (bits != 16 && bits != 24 && bits != 32)
        return;
    for (int32_t i = 0; i < n; i++)
        out = PutPixel(out, r[i], g[i], b[i], bits);
}

void ScaleRowToScreenBits(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                          int32_t from, int32_t to, uint32_t step, int bits)
{
    if (bits != 16 && bits != 24 && bits != 32)
        return;
    for (int64_t i = from; i <= to; i++) {
        size_t x = size_t((uint64_t(i) * step) >> 10);
        out = PutPixel(out, r[x], g[x], b[x], bits);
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
