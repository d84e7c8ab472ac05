#include "image/CompositorRows.h"

#include <algorithm>
#include <cstring>

#include "image/blend.h"

namespace {

// Coverage is examined in blocks: an empty block costs one test, a full one
// a few stores, and a mixed one runs a fixed-length loop the compiler turns
// into vector code.
constexpr int32_t Block = 16;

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

inline void BlendScaled(uint8_t* out, const uint8_t* res, const uint8_t* coverage, uint32_t f,
                        int32_t n)
{
    for (int32_t i = 0; i < n; i++)
        out[i] = BlendByte(out[i], res[i], coverage[i] * f);
}

} // namespace

void CompositePaintSpan(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* coverage,
                        int32_t n, uint8_t colourR, uint8_t colourG, uint8_t colourB)
{
    int32_t i = 0;
    for (; i + Block <= n; i += Block) {
        const uint8_t* m = coverage + i;
        if (BlockIs(m, 0))
            continue;
        if (BlockIs(m, ~uint64_t(0))) {
            std::memset(outR + i, colourR, Block);
            std::memset(outG + i, colourG, Block);
            std::memset(outB + i, colourB, Block);
            continue;
        }
        BlendTowardsConstant(outR + i, colourR, m, Block);
        BlendTowardsConstant(outG + i, colourG, m, Block);
        BlendTowardsConstant(outB + i, colourB, m, Block);
    }
    if (i < n) {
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
        if (BlockIs(m, 0))
            continue;
        if (neutral) {
            if (BlockIs(m, ~uint64_t(0))) {
                std::memcpy(outR + i, resR + i, Block);
                std::memcpy(outG + i, resG + i, Block);
                std::memcpy(outB + i, resB + i, Block);
                continue;
            }
            BlendTowards(outR + i, resR + i, m, Block);
            BlendTowards(outG + i, resG + i, m, Block);
            BlendTowards(outB + i, resB + i, m, Block);
        } else {
            BlendScaled(outR + i, resR + i, m, fR, Block);
            BlendScaled(outG + i, resG + i, m, fG, Block);
            BlendScaled(outB + i, resB + i, m, fB, Block);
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
    BlendScaled(outR, resR, coverageR, fR, n);
    BlendScaled(outG, resG, coverageG, fG, n);
    BlendScaled(outB, resB, coverageB, fB, n);
}

void CompositeAlphaLayerSpan(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* colourR,
                             const uint8_t* colourG, const uint8_t* colourB,
                             const uint8_t* childCoverage, const uint8_t* currentCoverage,
                             int32_t n, uint32_t opacity)
{
    uint32_t o = opacity * 257 / 256;
    for (int32_t i = 0; i < n; i++) {
        uint32_t a = childCoverage ? childCoverage[i] * o / 257 : 0;
        uint32_t b = currentCoverage ? currentCoverage[i] * o / 257 : 0;
        uint32_t k = std::min<uint32_t>(255, b + (255 - std::min<uint32_t>(b, 255)) * a / 255);
        if (k == 0)
            continue;
        auto mix = [&](uint8_t colour, uint8_t c) {
            int64_t v = ((int64_t(colour) * opacity + int64_t(c) * (255 - k) + 1) * 257) >> 16;
            return uint8_t(std::clamp<int64_t>(v, 0, 255));
        };
        outR[i] = mix(colourR[i], outR[i]);
        outG[i] = mix(colourG[i], outG[i]);
        outB[i] = mix(colourB[i], outB[i]);
    }
}
