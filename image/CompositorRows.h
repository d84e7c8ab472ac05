// The compositor's row kernels: pure loops over plane rows and plain numbers.
// Each blends a span of n pixels of a layer into the output rows; coverage
// and result pointers start at the span's first pixel. All of them compute,
// per pixel and channel, BlendByte(c, r, F) with the factor their layer kind
// gives; skipping empty stretches and filling full ones is only a shortcut
// that gives the same bytes.
#pragma once

#include <cstdint>

// Plain paint layer in neutral settings: each output channel moves towards
// the layer colour by coverage m x 257.
void CompositePaintSpan(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* coverage,
                        int32_t n, uint8_t colourR, uint8_t colourG, uint8_t colourB);

// The same over a picture read from `under` rather than from the output
// rows: out = CompositePaintSpan applied to a copy of under. The output and
// under rows are either the same or do not overlap. The compositor uses it
// for the first layer of a row, so the committed picture is read once.
void CompositePaintSpanOver(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* underR,
                            const uint8_t* underG, const uint8_t* underB, const uint8_t* coverage,
                            int32_t n, uint8_t colourR, uint8_t colourG, uint8_t colourB);

// Paint layer with 8-bit coverage and a mode result: F = m x 257 when the
// factors are neutral, else m x fR, m x fG, m x fB.
void BlendSpanByCoverage(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* resR,
                         const uint8_t* resG, const uint8_t* resB, const uint8_t* coverage,
                         int32_t n, bool neutral, uint32_t fR, uint32_t fG, uint32_t fB);

// Paint layer with 8-bit coverage m and an 8-bit alpha byte a:
// g = (m x a) >> 8, F = g x fR, g x fG, g x fB.
void BlendSpanByCoverageAlpha8(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* resR,
                               const uint8_t* resG, const uint8_t* resB, const uint8_t* coverage,
                               const uint8_t* alpha, int32_t n, uint32_t fR, uint32_t fG,
                               uint32_t fB);

// Paint layer with 8-bit coverage and a 24-bit alpha image:
// F = aR x ((m x fR) >> 8), and so on per channel.
void BlendSpanByCoverageAlpha24(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* resR,
                                const uint8_t* resG, const uint8_t* resB, const uint8_t* coverage,
                                const uint8_t* alphaR, const uint8_t* alphaG,
                                const uint8_t* alphaB, int32_t n, uint32_t fR, uint32_t fG,
                                uint32_t fB);

// Paint layer whose 24-bit planes are per-channel coverage:
// F = cR x fR, cG x fG, cB x fB.
void BlendSpanByChannelCoverage(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* resR,
                                const uint8_t* resG, const uint8_t* resB, const uint8_t* coverageR,
                                const uint8_t* coverageG, const uint8_t* coverageB, int32_t n,
                                uint32_t fR, uint32_t fG, uint32_t fB);

// Alpha layer: colour planes premultiplied by coverage, an alpha-child
// coverage row and the coverage row of the layer's current layer (either may
// be NULL for none). With o = opacity x 257 / 256,
// A = child x o / 257, B = current x o / 257, k = min(255, B + (255 - B) x A / 255);
// k 0 leaves the pixel, else c = ((colour x opacity + c x (255 - k) + 1) x 257) >> 16,
// clamped to 0..255.
void CompositeAlphaLayerSpan(uint8_t* outR, uint8_t* outG, uint8_t* outB, const uint8_t* colourR,
                             const uint8_t* colourG, const uint8_t* colourB,
                             const uint8_t* childCoverage, const uint8_t* currentCoverage,
                             int32_t n, uint32_t opacity);
