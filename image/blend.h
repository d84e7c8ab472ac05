// Integer blend arithmetic shared by the compositor, the channel filter, the
// pixel routines and the brushes. Every result must be bit-exact with these
// forms: views, undo and saved files compare against them.
#pragma once

#include <cstdint>

// Moves byte c towards r by the 16-bit factor F (0..65535; full is 65535):
// c + ((r - c) x F + 257) >> 16, the shift arithmetic (towards minus
// infinity) and the sum taken in 8 bits. The result always lies between c
// and r, so the 8-bit sum never wraps in practice.
inline uint8_t BlendByte(uint8_t c, uint8_t r, uint32_t factor)
{
    int32_t delta = int32_t(r) - int32_t(c);
    return uint8_t(c + ((delta * int32_t(factor) + 257) >> 16));
}

// A coverage byte m as a blend factor: 255 becomes 65535.
inline uint32_t CoverageFactor(uint32_t m)
{
    return m * 257;
}

// A level or strength s (0..256) as a blend factor: s x 257 taken in 16 bits,
// so 255 is full and 256 wraps to 256 (callers test 256 as "neutral" first).
inline uint32_t LevelFactor(uint32_t s)
{
    return (s * 257) & 0xffff;
}

// A channel strength combined with the opacity: s x o / 255 in 16 bits, so
// 256 and 256 give 257 and a coverage byte times it reaches 65535.
inline uint32_t ChannelFactor(uint32_t strength, uint32_t opacity)
{
    return (strength * opacity / 255) & 0xffff;
}

// d x s / 255 for bytes, exact, without a division.
inline uint8_t MulDiv255(uint32_t d, uint32_t s)
{
    uint32_t x = d * s;
    return uint8_t((x + 1 + (x >> 8)) >> 8);
}
