/*
 * Blends spans of layer pixels into three separate channel rows. The paint and mode spans without
 * alpha walk the coverage in blocks of 16, settle empty or full blocks by skipping, copying or
 * filling, and pass mixed blocks to block helpers built on SSE2 or on the plain loops. What
 * remains after the last whole block goes through the plain loops, so both routes must give
 * identical bytes. Spans with an alpha image or per-channel coverage work pixel by pixel. Nothing
 * is kept between calls: the output rows carry the picture from one layer to the next, so layers
 * must be applied in painting order.
 */
#include "image/CompositorRows.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/blend.h"

namespace {

// Coverage is examined in blocks: an empty block costs one test, a full one
// a few stores, and a mixed one runs a fixed-length loop the compiler turns
// into vector code.
constexpr int32_t Block = 16;

// Compares 16 bytes as two 64-bit words. The copies through memcpy allow any alignment of p, and
// since the patterns in use repeat a single byte, byte order does not matter.
inline bool BlockIs(const uint8_t* p, uint64_t pattern)
{
    uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    return a == pattern && b == pattern;
}

inline void BlendTowardsConstant(uint8_t* out, uint8_t colour, const uint8_t* coverage, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        out[i] = BlendByte(out[i], colour, CoverageFactor(coverage[i]));
}

inline void BlendTowards(uint8_t* out, const uint8_t* res, const uint8_t* coverage, int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        out[i] = BlendByte(out[i], res[i], CoverageFactor(coverage[i]));
}

// Unlike the vector version, the product here is formed in 32 bits and does not wrap at 65536; the
// two agree only while f is at most 257.
inline void BlendScaled(uint8_t* out, const uint8_t* res, const uint8_t* coverage, uint32_t f,
                        int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        out[i] = BlendByte(out[i], res[i], coverage[i] * f);
}

#if defined(__SSE2__)
// Eight lanes of BlendByte(c, r, m x 257) in 16-bit lanes: (r - c) x m is
// formed exactly in 32 bits, times 257 plus 257 is (x << 8) + x + 257, and
// the arithmetic shift matches the scalar form bit for bit.
inline __m128i BlendLanes(__m128i c, __m128i r, __m128i m)
{
    // The added 257 makes full coverage land exactly on r: for c 0, r 255, m 255 the sum is 65025
    // x 257 + 257 = 16711682, and >> 16 gives 255; without it the result would be 254. With m 0 it
    // shifts away to 0 and c stays.
    const __m128i round = _mm_set1_epi32(257);
    __m128i d = _mm_sub_epi16(r, c);
    // A difference of up to 255 either way times 255 reaches 65025, too large for a signed 16-bit
    // lane, so low and high halves are computed apart and interleaved into 32-bit products.
    __m128i lo = _mm_mullo_epi16(d, m);
    __m128i hi = _mm_mulhi_epi16(d, m);
    __m128i p0 = _mm_unpacklo_epi16(lo, hi);
    __m128i p1 = _mm_unpackhi_epi16(lo, hi);
    p0 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(p0, 8), p0), round), 16);
    p1 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(p1, 8), p1), round), 16);
    return _mm_add_epi16(c, _mm_packs_epi32(p0, p1));
}

// One block of 16 pixels of one channel, the picture under it read from
// `under` (which may be `out` itself).
inline void BlendBlockOver(uint8_t* out, const uint8_t* under, __m128i result, const uint8_t* coverage)
{
    // Interleaving with zero widens unsigned bytes to 16-bit lanes. The low and high halves are
    // packed again in the same order, so pixels keep their places.
    const __m128i zero = _mm_setzero_si128();
    // Both loads come before the store, which is what lets `under` and `out` be the same row. They
    // are unaligned loads because a span may start at any column.
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under));
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage));
    __m128i low = BlendLanes(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(result, zero),
                             _mm_unpacklo_epi8(m, zero));
    __m128i high = BlendLanes(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(result, zero),
                              _mm_unpackhi_epi8(m, zero));
    // Every lane lies between c and r, so saturation never changes a value.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
}

inline void BlendBlock(uint8_t* out, __m128i result, const uint8_t* coverage)
{
    BlendBlockOver(out, out, result, coverage);
}

inline void BlendBlockConstant(uint8_t* out, uint8_t colour, const uint8_t* coverage)
{
    // The cast keeps the bit pattern: 200 becomes -56 as a signed char, and the widening with zero
    // reads it as 200 again.
    BlendBlock(out, _mm_set1_epi8(char(colour)), coverage);
}

inline void BlendBlockConstantOver(uint8_t* out, const uint8_t* under, uint8_t colour, const uint8_t* coverage)
{
    BlendBlockOver(out, under, _mm_set1_epi8(char(colour)), coverage);
}

inline void BlendBlockRow(uint8_t* out, const uint8_t* res, const uint8_t* coverage)
{
    BlendBlock(out, _mm_loadu_si128(reinterpret_cast<const __m128i*>(res)), coverage);
}

// Eight lanes of BlendByte(c, r, F) for any 16-bit F. The signed high half
// of (r - c) x F reads an F of 32768 or more as F - 65536; adding r - c back
// where that happened gives the exact 32-bit product.
inline __m128i BlendLanesFactor(__m128i c, __m128i r, __m128i factor)
{
    const __m128i round = _mm_set1_epi32(257);
    __m128i d = _mm_sub_epi16(r, c);
    __m128i lo = _mm_mullo_epi16(d, factor);
    // Example: d 100 and F 65535. F is read as -1, so the product is -100 with high half -1 and
    // low half 65436; adding d makes the high half 99, and 99 x 65536 + 65436 = 6553500 = 100 x
    // 65535.
    __m128i hi = _mm_add_epi16(_mm_mulhi_epi16(d, factor),
                               _mm_and_si128(d, _mm_srai_epi16(factor, 15)));
    __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 16);
    __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 16);
    return _mm_add_epi16(c, _mm_packs_epi32(p0, p1));
}

// 16 pixels moving towards res by coverage x f (f at most 257).
inline void BlendBlockScaled(uint8_t* out, const uint8_t* res, const uint8_t* coverage, uint32_t f)
{
    const __m128i zero = _mm_setzero_si128();
    // The limit of 257 matters because coverage x f must fit an unsigned 16-bit lane: 255 x 257 is
    // 65535, while 255 x 258 would wrap to 254 and nearly erase the pixel.
    const __m128i scale = _mm_set1_epi16(int16_t(f));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
    __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(res));
    __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coverage));
    __m128i low = BlendLanesFactor(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(r, zero),
                                   _mm_mullo_epi16(_mm_unpacklo_epi8(m, zero), scale));
    __m128i high = BlendLanesFactor(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(r, zero),
                                    _mm_mullo_epi16(_mm_unpackhi_epi8(m, zero), scale));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(low, high));
}
#else
inline void BlendBlockScaled(uint8_t* out, const uint8_t* res, const uint8_t* coverage, uint32_t f)
{
    BlendScaled(out, res, coverage, f, 16);
}

inline void BlendBlockConstant(uint8_t* out, uint8_t colour, const uint8_t* coverage)
{
    BlendTowardsConstant(out, colour, coverage, 16);
}

inline void BlendBlockConstantOver(uint8_t* out, const uint8_t* under, uint8_t colour, const uint8_t* coverage)
{
    // The copy has to come first, since the blend takes its starting picture from `out`.
    std::memcpy(out, under, 16);
    BlendTowardsConstant(out, colour, coverage, 16);
}

inline void BlendBlockRow(uint8_t* out, const uint8_t* res, const uint8_t* coverage)
{
    BlendTowards(out, res, coverage, 16);
}
#endif


} // namespace

void CompositePaintSpan(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* coverage,
                        int32_t n, uint8_t colourR, uint8_t colourG, uint8_t colourB)
{
    int32_t i = 0;
    // Only whole blocks are taken here, so nothing past the span is read or written. With n 37 the
    // blocks start at 0 and 16, and the last 5 pixels are left to the plain loops; an n of 0 or
    // less does nothing.
    for (; i + Block <= n; i += Block) {
        const uint8_t* m = coverage + i;
        if (BlockIs(m, 0))
            continue;
        // A plain fill is exact here, because the blend with coverage 255 gives the colour itself
        // whatever lies under it.
        if (BlockIs(m, ~uint64_t(0))) {
            std::memset(outR + i, colourR, Block);
            std::memset(outG + i, colourG, Block);
            std::memset(outB + i, colourB, Block);
            continue;
        }
        BlendBlockConstant(outR + i, colourR, m);
        BlendBlockConstant(outG + i, colourG, m);
        BlendBlockConstant(outB + i, colourB, m);
    }
    if (i < n) {
        BlendTowardsConstant(outR + i, colourR, coverage + i, n - i);
        BlendTowardsConstant(outG + i, colourG, coverage + i, n - i);
        BlendTowardsConstant(outB + i, colourB, coverage + i, n - i);
    }
}

void CompositePaintSpanOver(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* underR,
                            const uint8_t* underG, const uint8_t* underB, const uint8_t* coverage,
                            int32_t n, uint8_t colourR, uint8_t colourG, uint8_t colourB)
{
    int32_t i = 0;
    for (; i + Block <= n; i += Block) {
        const uint8_t* m = coverage + i;
        // An empty block cannot be skipped as in CompositePaintSpan: the output does not hold the
        // picture yet, so it must be copied from `under`.
        if (BlockIs(m, 0)) {
            std::memcpy(outR + i, underR + i, Block);
            std::memcpy(outG + i, underG + i, Block);
            std::memcpy(outB + i, underB + i, Block);
            continue;
        }
        if (BlockIs(m, ~uint64_t(0))) {
            std::memset(outR + i, colourR, Block);
            std::memset(outG + i, colourG, Block);
            std::memset(outB + i, colourB, Block);
            continue;
        }
        BlendBlockConstantOver(outR + i, underR + i, colourR, m);
        BlendBlockConstantOver(outG + i, underG + i, colourG, m);
        BlendBlockConstantOver(outB + i, underB + i, colourB, m);
    }
    if (i < n) {
        const size_t rest = size_t(n - i);
        // The tail is first made a copy of `under` and then blended in place.
        std::memcpy(outR + i, underR + i, rest);
        std::memcpy(outG + i, underG + i, rest);
        std::memcpy(outB + i, underB + i, rest);
        BlendTowardsConstant(outR + i, colourR, coverage + i, n - i);
        BlendTowardsConstant(outG + i, colourG, coverage + i, n - i);
        BlendTowardsConstant(outB + i, colourB, coverage + i, n - i);
    }
}

void BlendSpanByCoverage(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* resR,
                         const uint8_t* resG, const uint8_t* resB, const uint8_t* coverage,
                         int32_t n, bool neutral, uint32_t fR, uint32_t fG, uint32_t fB)
{
    int32_t i = 0;
    for (; i + Block <= n; i += Block) {
        const uint8_t* m = coverage + i;
        // Zero coverage makes the factor 0 for any channel strength, so this skip holds for both
        // branches.
        if (BlockIs(m, 0))
            continue;
        if (neutral) {
            // Copying a full block is right only with neutral factors. With fR 128 and coverage
            // 255 the factor is 32640, which takes a byte from 0 towards 200 only as far as 99.
            if (BlockIs(m, ~uint64_t(0))) {
                std::memcpy(outR + i, resR + i, Block);
                std::memcpy(outG + i, resG + i, Block);
                std::memcpy(outB + i, resB + i, Block);
                continue;
            }
            BlendBlockRow(outR + i, resR + i, m);
            BlendBlockRow(outG + i, resG + i, m);
            BlendBlockRow(outB + i, resB + i, m);
        } else {
            BlendBlockScaled(outR + i, resR + i, m, fR);
            BlendBlockScaled(outG + i, resG + i, m, fG);
            BlendBlockScaled(outB + i, resB + i, m, fB);
        }
    }
    int32_t rest = n - i;
    if (rest <= 0)
        return;
    if (neutral) {
        BlendTowards(outR + i, resR + i, coverage + i, rest);
        BlendTowards(outG + i, resG + i, coverage + i, rest);
        BlendTowards(outB + i, resB + i, coverage + i, rest);
    } else {
        BlendScaled(outR + i, resR + i, coverage + i, fR, rest);
        BlendScaled(outG + i, resG + i, coverage + i, fG, rest);
        BlendScaled(outB + i, resB + i, coverage + i, fB, rest);
    }
}

void BlendSpanByCoverageAlpha8(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* resR,
                               const uint8_t* resG, const uint8_t* resB, const uint8_t* coverage,
                               const uint8_t* alpha, int32_t n, uint32_t fR, uint32_t fG,
                               uint32_t fB)
{
    for (int32_t i = 0; i < n; i++) {
        // Two full bytes give 255 x 255 >> 8 = 254, so full coverage with full alpha is not a
        // plain copy of the result.
        uint32_t g = (uint32_t(coverage[i]) * alpha[i]) >> 8;
        outR[i] = BlendByte(outR[i], resR[i], g * fR);
        outG[i] = BlendByte(outG[i], resG[i], g * fG);
        outB[i] = BlendByte(outB[i], resB[i], g * fB);
    }
}

void BlendSpanByCoverageAlpha24(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* resR,
                                const uint8_t* resG, const uint8_t* resB, const uint8_t* coverage,
                                const uint8_t* alphaR, const uint8_t* alphaG,
                                const uint8_t* alphaB, int32_t n, uint32_t fR, uint32_t fG,
                                uint32_t fB)
{
    for (int32_t i = 0; i < n; i++) {
        uint32_t m = coverage[i];
        // The shift comes before the alpha multiplication, which keeps the factor within 16 bits:
        // with m 255 and fR 257 the shifted term is 255, and times alpha 255 it is 65025. Moving
        // the shift would change the rounding and so the bytes.
        outR[i] = BlendByte(outR[i], resR[i], alphaR[i] * ((m * fR) >> 8));
        outG[i] = BlendByte(outG[i], resG[i], alphaG[i] * ((m * fG) >> 8));
        outB[i] = BlendByte(outB[i], resB[i], alphaB[i] * ((m * fB) >> 8));
    }
}

void BlendSpanByChannelCoverage(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* resR,
                                const uint8_t* resG, const uint8_t* resB, const uint8_t* coverageR,
                                const uint8_t* coverageG, const uint8_t* coverageB, int32_t n,
                                uint32_t fR, uint32_t fG, uint32_t fB)
{
    // Each channel has its own coverage row, so the channels are blended independently and a pixel
    // may change in one and stay in another.
    BlendScaled(outR, resR, coverageR, fR, n);
    BlendScaled(outG, resG, coverageG, fG, n);
    BlendScaled(outB, resB, coverageB, fB, n);
}

void CompositeAlphaLayerSpan(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* colourR,
                             const uint8_t* colourG, const uint8_t* colourB,
                             const uint8_t* childCoverage, const uint8_t* currentCoverage,
                             int32_t n, uint32_t opacity)
{
    // Opacity 256 gives o 257, which cancels the division by 257 below and leaves the coverage
    // bytes unchanged.
    uint32_t o = opacity * 257 / 256;
    for (int32_t i = 0; i < n; i++) {
        uint32_t a = childCoverage ? childCoverage[i] * o / 257 : 0;
        uint32_t b = currentCoverage ? currentCoverage[i] * o / 257 : 0;
        // Joins both coverages so that overlap is not counted twice: a 128 and b 128 give 128 +
        // 127 x 128 / 255 = 191. The inner limit stops 255 - b from wrapping when a large opacity
        // lifts b above 255; the outer one does the same for 255 - k below.
        uint32_t k = std::min<uint32_t>(255, b + (255 - std::min<uint32_t>(b, 255)) * a / 255);
        if (k == 0)
            continue;
        auto mix = [&](uint8_t colour, uint8_t c) {
            // The colour is already multiplied by coverage, so it is scaled by opacity alone and
            // not by k. The clamp is needed: with colour 255, opacity 256 and k 255 the value is
            // 65281 x 257 >> 16 = 256, which would become 0 as a byte.
            int64_t v = ((int64_t(colour) * opacity + int64_t(c) * (255 - k) + 1) * 257) >> 16;
            return uint8_t(std::clamp<int64_t>(v, 0, 255));
        };
        outR[i] = mix(colourR[i], outR[i]);
        outG[i] = mix(colourG[i], outG[i]);
        outB[i] = mix(colourB[i], outB[i]);
    }
}
