#include "image/PixelRows.h"

#include <algorithm>
#include <cstring>

#include "image/blend.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define LUMIVAR_SHUFFLE_ROWS 1
#endif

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

#if defined(__SSE2__)
namespace {

// Eight bytes of d (in 16-bit lanes) moved towards r by the factors f, as
// BlendByte does. The product of the signed difference and f is taken as
// its high and low halves: the high half of the signed multiply is
// corrected where f reads as negative, and the rounding (+ 257) carries
// into it exactly where the low half reaches 65279.
inline __m128i BlendLanes(__m128i d, __m128i r, __m128i f)
{
    const __m128i delta = _mm_sub_epi16(r, d);
    const __m128i low = _mm_mullo_epi16(delta, f);
    const __m128i high = _mm_add_epi16(_mm_mulhi_epi16(delta, f), _mm_and_si128(delta, _mm_srai_epi16(f, 15)));
    const __m128i carry = _mm_cmpgt_epi16(_mm_xor_si128(low, _mm_set1_epi16(int16_t(0x8000))),
                                          _mm_set1_epi16(int16_t(65278 ^ 0x8000)));
    return _mm_sub_epi16(_mm_add_epi16(d, high), carry);
}

// Sixteen bytes of dst moved towards src by the factors of the low and
// high halves.
inline void BlendSixteen(uint8_t* dst, const uint8_t* src, __m128i fLow, __m128i fHigh)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i low = BlendLanes(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(r, zero), fLow);
    const __m128i high = BlendLanes(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(r, zero), fHigh);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(low, high));
}

// f = ((s x m) >> 8) x 257 in 16-bit lanes: s x m fits, and so does f (at
// most 65278).
inline __m128i StrengthFactors(__m128i m, __m128i strength)
{
    const __m128i v = _mm_srli_epi16(_mm_mullo_epi16(m, strength), 8);
    return _mm_or_si128(_mm_slli_epi16(v, 8), v);
}

} // namespace
#endif

void BlendRowsStrengthMasked(uint8_t* const dst[], const uint8_t* const src[], int planes, const uint8_t* mask,
                             uint32_t strength, int32_t n)
{
    const uint32_t s = std::min(strength, 255u);
    int32_t i = 0;
#if defined(__SSE2__)
    // The factors are made once for every plane.
    const __m128i zero = _mm_setzero_si128();
    const __m128i strength16 = _mm_set1_epi16(int16_t(s));
    for (; i + 16 <= n; i += 16) {
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + i));
        const __m128i fLow = StrengthFactors(_mm_unpacklo_epi8(m, zero), strength16);
        const __m128i fHigh = StrengthFactors(_mm_unpackhi_epi8(m, zero), strength16);
        for (int p = 0; p < planes; p++)
            BlendSixteen(dst[p] + i, src[p] + i, fLow, fHigh);
    }
#endif
    for (; i < n; i++) {
        const uint32_t f = ((s * mask[i]) >> 8) * 257;
        for (int p = 0; p < planes; p++)
            dst[p][i] = BlendByte(dst[p][i], src[p][i], f);
    }
}

void BlendRowStrengthMasked(uint8_t* dst, const uint8_t* src, const uint8_t* mask, uint32_t strength,
                            int32_t n)
{
    BlendRowsStrengthMasked(&dst, &src, 1, mask, strength, n);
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
constexpr uint32_t kFourthByte = 0xff000000u;

inline uint32_t PixelWord(uint8_t r, uint8_t g, uint8_t b)
{
    return uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
}

inline uint16_t PixelHalf(uint8_t r, uint8_t g, uint8_t b)
{
    return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

// A 32-bit display pixel keeps its fourth byte: one word read, masked and
// written back.
inline void PutWord(uint8_t* out, uint32_t word)
{
    uint32_t old;
    std::memcpy(&old, out, 4);
    word |= old & kFourthByte;
    std::memcpy(out, &word, 4);
}

template <int Bits>
inline void PutPixel(uint8_t* out, uint8_t r, uint8_t g, uint8_t b)
{
    if constexpr (Bits == 16) {
        uint16_t word = PixelHalf(r, g, b);
        std::memcpy(out, &word, 2);
    } else if constexpr (Bits == 32) {
        PutWord(out, PixelWord(r, g, b));
    } else {
        out[0] = b;
        out[1] = g;
        out[2] = r;
    }
}

// 16 pixels of three plane rows as display words: 32-bit words without
// their fourth byte into w[0..3], or 16-bit words into h[0..1].
#if defined(__SSE2__)
inline void Words16(const uint8_t* r, const uint8_t* g, const uint8_t* b, __m128i w[4])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i R = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i G = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i bgLow = _mm_unpacklo_epi8(B, G), bgHigh = _mm_unpackhi_epi8(B, G);
    const __m128i rLow = _mm_unpacklo_epi8(R, zero), rHigh = _mm_unpackhi_epi8(R, zero);
    w[0] = _mm_unpacklo_epi16(bgLow, rLow);
    w[1] = _mm_unpackhi_epi16(bgLow, rLow);
    w[2] = _mm_unpacklo_epi16(bgHigh, rHigh);
    w[3] = _mm_unpackhi_epi16(bgHigh, rHigh);
}

inline void Halves16(const uint8_t* r, const uint8_t* g, const uint8_t* b, __m128i h[2])
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i R = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i G = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i red = _mm_set1_epi16(int16_t(0xf800)), green = _mm_set1_epi16(0x07e0);
    for (int half = 0; half < 2; half++) {
        __m128i r16 = half ? _mm_unpackhi_epi8(R, zero) : _mm_unpacklo_epi8(R, zero);
        __m128i g16 = half ? _mm_unpackhi_epi8(G, zero) : _mm_unpacklo_epi8(G, zero);
        __m128i b16 = half ? _mm_unpackhi_epi8(B, zero) : _mm_unpacklo_epi8(B, zero);
        h[half] = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_epi16(r16, 8), red),
                                            _mm_and_si128(_mm_slli_epi16(g16, 3), green)),
                               _mm_srli_epi16(b16, 3));
    }
}
#endif

template <int Bits>
void PackRow(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
             uint8_t* __restrict out, int32_t n)
{
    int32_t i = 0;
#if defined(__SSE2__)
    if constexpr (Bits == 32) {
        const __m128i keep = _mm_set1_epi32(int32_t(kFourthByte));
        for (; i + 16 <= n; i += 16) {
            __m128i w[4];
            Words16(r + i, g + i, b + i, w);
            for (int k = 0; k < 4; k++) {
                auto* at = reinterpret_cast<__m128i*>(out + size_t(i + 4 * k) * 4);
                __m128i old = _mm_and_si128(_mm_loadu_si128(at), keep);
                _mm_storeu_si128(at, _mm_or_si128(old, w[k]));
            }
        }
    } else if constexpr (Bits == 16) {
        for (; i + 16 <= n; i += 16) {
            __m128i h[2];
            Halves16(r + i, g + i, b + i, h);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 2), h[0]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 2 + 16), h[1]);
        }
    }
#endif
    for (; i < n; i++)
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

// Source columns first..last packed once as display words (the 32-bit
// form without its fourth byte, the 16-bit form in the low half).
void PackWords(const uint8_t* r, const uint8_t* g, const uint8_t* b, int32_t first, int32_t last, int bits,
               uint32_t* words)
{
    int32_t x = first, i = 0;
#if defined(__SSE2__)
    if (bits != 16) {
        for (; x + 16 <= last + 1; x += 16, i += 16) {
            __m128i w[4];
            Words16(r + x, g + x, b + x, w);
            for (int k = 0; k < 4; k++)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(words + i + 4 * k), w[k]);
        }
    }
#endif
    for (; x <= last; x++, i++)
        words[i] = bits == 16 ? PixelHalf(r[x], g[x], b[x]) : PixelWord(r[x], g[x], b[x]);
}

#if defined(__SSE2__)
// Four finished 32-bit pixels into out, each keeping its fourth byte: one
// vector read and write where four word reads and writes would stall on a
// band buffer that is not in the cache.
inline void PutFourWords(uint8_t* out, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    const __m128i keep = _mm_set1_epi32(int32_t(kFourthByte));
    auto* at = reinterpret_cast<__m128i*>(out);
    const __m128i old = _mm_and_si128(_mm_loadu_si128(at), keep);
    _mm_storeu_si128(at, _mm_or_si128(old, _mm_set_epi32(int32_t(w3), int32_t(w2), int32_t(w1), int32_t(w0))));
}
#endif

template <int Bits>
void SpreadWords(const uint32_t* __restrict words, const int32_t* __restrict columns, int32_t first, int32_t n,
                 uint8_t* __restrict out)
{
    int32_t i = 0;
#if defined(__SSE2__)
    if constexpr (Bits == 32)
        for (; i + 4 <= n; i += 4)
            PutFourWords(out + size_t(i) * 4, words[columns[i] - first], words[columns[i + 1] - first],
                         words[columns[i + 2] - first], words[columns[i + 3] - first]);
#endif
    for (; i < n; i++) {
        const uint32_t word = words[columns[i] - first];
        if constexpr (Bits == 32) {
            PutWord(out + size_t(i) * 4, word);
        } else if constexpr (Bits == 16) {
            const uint16_t half = uint16_t(word);
            std::memcpy(out + size_t(i) * 2, &half, 2);
        } else {
            out[size_t(i) * 3] = uint8_t(word);
            out[size_t(i) * 3 + 1] = uint8_t(word >> 8);
            out[size_t(i) * 3 + 2] = uint8_t(word >> 16);
        }
    }
}

template <int Bits>
void GatherColumns(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
                   const int32_t* __restrict columns, int32_t n, uint8_t* __restrict out)
{
    // Three byte stores leave a 32-bit pixel's fourth byte without reading
    // it first.
    for (int32_t i = 0; i < n; i++) {
        const int32_t x = columns[i];
        uint8_t* pixel = out + size_t(i) * (Bits / 8);
        if constexpr (Bits == 16) {
            PutPixel<16>(pixel, r[x], g[x], b[x]);
        } else {
            pixel[0] = b[x];
            pixel[1] = g[x];
            pixel[2] = r[x];
        }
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

void ScaleColumnTable(int32_t from, int32_t to, uint32_t step, int32_t* columns)
{
    uint64_t position = uint64_t(int64_t(from)) * step;
    for (int64_t i = from; i <= to; i++, position += step)
        *columns++ = int32_t(position >> 10);
}

void ScaleRowByColumnsBits(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* out,
                           const int32_t* columns, int32_t n, uint32_t* words, int bits)
{
    if (n <= 0 || (bits != 16 && bits != 24 && bits != 32))
        return;
    const int32_t first = columns[0], last = columns[n - 1];
    // Packing each source column once pays when columns repeat or lie close;
    // far apart (a view zoomed well out) they are read where they are.
    if (int64_t(last) - first + 1 > 2 * int64_t(n)) {
        switch (bits) {
        case 16: GatherColumns<16>(r, g, b, columns, n, out); break;
        case 24: GatherColumns<24>(r, g, b, columns, n, out); break;
        default: GatherColumns<32>(r, g, b, columns, n, out); break;
        }
        return;
    }
    PackWords(r, g, b, first, last, bits, words);
    switch (bits) {
    case 16: SpreadWords<16>(words, columns, first, n, out); break;
    case 24: SpreadWords<24>(words, columns, first, n, out); break;
    default: SpreadWords<32>(words, columns, first, n, out); break;
    }
}

namespace {

// Whole 32-bit pixels 0..n-1 into out: pixel(i) makes one, four(i) the
// four from i as one vector, stored where out lies on 16 bytes. The stores
// go through the cache: the display server copies the band from there at
// once, faster than from memory, and a zoomed-in row repeated below is
// read back from there; streamed past the cache, the band's pixels had to
// be fetched from memory by the server while the conversion of the next
// band competed with it for the same memory.
template <class One, class Four>
inline void StoreWords(uint8_t* out, int32_t n, One pixel, Four four)
{
    int32_t i = 0;
    auto put = [&](int32_t at) {
        const uint32_t word = pixel(at);
        std::memcpy(out + size_t(at) * 4, &word, 4);
    };
#if defined(__SSE2__)
    for (; i < n && (reinterpret_cast<uintptr_t>(out + size_t(i) * 4) & 15) != 0; i++)
        put(i);
    for (; i + 4 <= n; i += 4)
        _mm_store_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 4), four(i));
#endif
    for (; i < n; i++)
        put(i);
}

#if defined(__SSE2__)
inline __m128i FourWords(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3)
{
    return _mm_set_epi32(int32_t(w3), int32_t(w2), int32_t(w1), int32_t(w0));
}
#endif

} // namespace

void PackScreenWords(const uint8_t* __restrict r, const uint8_t* __restrict g, const uint8_t* __restrict b,
                     uint8_t* __restrict out, int32_t n)
{
    int32_t i = 0;
    auto put = [&](int32_t at) {
        const uint32_t word = PixelWord(r[at], g[at], b[at]);
        std::memcpy(out + size_t(at) * 4, &word, 4);
    };
#if defined(__SSE2__)
    for (; i < n && (reinterpret_cast<uintptr_t>(out + size_t(i) * 4) & 15) != 0; i++)
        put(i);
    for (; i + 16 <= n; i += 16) {
        __m128i w[4];
        Words16(r + i, g + i, b + i, w);
        for (int k = 0; k < 4; k++)
            _mm_store_si128(reinterpret_cast<__m128i*>(out + size_t(i + 4 * k) * 4), w[k]);
    }
#endif
    for (; i < n; i++)
        put(i);
}

bool ColumnsZoomedOut(const int32_t* columns, int32_t n)
{
    return n > 0 && int64_t(columns[n - 1]) - columns[0] + 1 > 2 * int64_t(n);
}

void ColumnShuffles(const int32_t* columns, int32_t n, int32_t rowWidth, uint8_t* shuffles)
{
    for (int32_t i = 0; i < n; i++) {
        uint8_t* shuffle = shuffles + size_t(i) * ColumnShuffleBytes;
        std::memset(shuffle, 0x80, ColumnShuffleBytes);
        const int64_t base = columns[i];
        if (i + 3 >= n || columns[i + 3] - base >= 16 || base < 0 || base + 16 > rowWidth)
            continue;   // byte 0 stays 0x80: gathered pixel by pixel
        for (int k = 0; k < 4; k++)
            shuffle[4 * k] = uint8_t(columns[i + k] - base);
    }
}

namespace {

#if defined(LUMIVAR_SHUFFLE_ROWS)
// Four output pixels from one 16-byte load per plane: the shuffle puts the
// picked blue bytes in the low byte of each word, and the same shuffle of
// green and red, shifted up, fills the next two.
__attribute__((target("ssse3"))) void ShuffleRowWords(const uint8_t* __restrict r, const uint8_t* __restrict g,
                                                       const uint8_t* __restrict b, uint8_t* __restrict out,
                                                       const int32_t* __restrict columns,
                                                       const uint8_t* __restrict shuffles, int32_t n,
                                                       const uint8_t* const* next)
{
    auto pixel = [&](int32_t i) {
        const int32_t x = columns[i];
        return PixelWord(r[x], g[x], b[x]);
    };
    auto put = [&](int32_t at) {
        const uint32_t word = pixel(at);
        std::memcpy(out + size_t(at) * 4, &word, 4);
    };
    int32_t i = 0;
    for (; i < n && (reinterpret_cast<uintptr_t>(out + size_t(i) * 4) & 15) != 0; i++)
        put(i);
    // The sampled rows lie far apart: the next one is fetched while this
    // one is converted, a cache line of each plane every 16 pixels (the
    // source bytes they span are about a line at a third).
    for (uint32_t group = 0; i + 4 <= n; i += 4, group++) {
        const uint8_t* shuffle = shuffles + size_t(i) * ColumnShuffleBytes;
        if (next && (group & 3) == 0)
            for (int plane = 0; plane < 3; plane++)
                _mm_prefetch(reinterpret_cast<const char*>(next[plane] + columns[i]), _MM_HINT_T0);
        __m128i four;
        if (shuffle[0] == 0) {
            const __m128i pick = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle));
            const int32_t x = columns[i];
            const __m128i blue = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x)), pick);
            const __m128i green = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g + x)), pick);
            const __m128i red = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)), pick);
            four = _mm_or_si128(_mm_or_si128(blue, _mm_slli_epi32(green, 8)), _mm_slli_epi32(red, 16));
        } else {
            four = FourWords(pixel(i), pixel(i + 1), pixel(i + 2), pixel(i + 3));
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(out + size_t(i) * 4), four);
    }
    for (; i < n; i++)
        put(i);
}

bool CanShuffleRows()
{
    static const bool can = __builtin_cpu_supports("ssse3");
    return can;
}
#endif

} // namespace

void ScaleRowByColumnsWords(const uint8_t* __restrict r, const uint8_t* __restrict g,
                            const uint8_t* __restrict b, uint8_t* __restrict out,
                            const int32_t* __restrict columns, int32_t n, uint32_t* __restrict words,
                            const uint8_t* __restrict shuffles, const uint8_t* const* next)
{
    if (n <= 0)
        return;
    const int32_t first = columns[0], last = columns[n - 1];
    if (ColumnsZoomedOut(columns, n)) {
#if defined(LUMIVAR_SHUFFLE_ROWS)
        if (shuffles && CanShuffleRows()) {
            ShuffleRowWords(r, g, b, out, columns, shuffles, n, next);
            return;
        }
#endif
        // Zoomed out: each sampled column is read where it is.
        auto pixel = [&](int32_t i) {
            const int32_t x = columns[i];
            return PixelWord(r[x], g[x], b[x]);
        };
#if defined(__SSE2__)
        auto four = [&](int32_t i) { return FourWords(pixel(i), pixel(i + 1), pixel(i + 2), pixel(i + 3)); };
#else
        auto four = [](int32_t) { return 0; };
#endif
        StoreWords(out, n, pixel, four);
        return;
    }
    PackWords(r, g, b, first, last, 32, words);
    auto pixel = [&](int32_t i) { return words[columns[i] - first]; };
#if defined(__SSE2__)
    auto four = [&](int32_t i) { return FourWords(pixel(i), pixel(i + 1), pixel(i + 2), pixel(i + 3)); };
#else
    auto four = [](int32_t) { return 0; };
#endif
    StoreWords(out, n, pixel, four);
}

void ScaleGreyRowTo24(uint8_t* out, const uint8_t* grey, int32_t from, int32_t to, uint32_t step)
{
    for (int64_t i = from; i <= to; i++) {
        uint8_t v = grey[size_t((uint64_t(i) * step) >> 10)];
        out[0] = out[1] = out[2] = v;
        out += 3;
    }
}
