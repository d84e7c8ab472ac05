// VectorImage: small built-in glyphs computed from their box (arrows, the
// check mark, a filled box, radio buttons), so they scale with the layout.
#pragma once

#include <cstdint>

struct RastPort;
struct RenderInfo;

inline constexpr uint32_t VectorImageClassWord = 0x50000;

inline constexpr uint32_t Kt_SetGlyph = 0x50032;

inline constexpr uint32_t Kt_GlyphLeft = 0x5000a;
inline constexpr uint32_t Kt_GlyphRight = 0x50014;
inline constexpr uint32_t Kt_GlyphUp = 0x5001e;
inline constexpr uint32_t Kt_GlyphDown = 0x50028;
inline constexpr uint32_t Kt_GlyphCheck = 0x50032;
inline constexpr uint32_t Kt_GlyphBlank = 0x5003c;
inline constexpr uint32_t Kt_GlyphBox = 0x50046;
inline constexpr uint32_t Kt_GlyphRadioOff = 0x5005a;
inline constexpr uint32_t Kt_GlyphRadioOn = 0x50064;

inline constexpr int32_t VectorImageMinSize = 3;
inline constexpr int32_t VectorImageMaxSize = 2400;

// Draws the glyph into (x, y, w, h) in the pen (the radio glyphs use their
// own pens); unknown glyphs and empty areas draw nothing.
void DrawGlyph(RenderInfo* renderInfo, uint32_t glyph, int x, int y, int w, int h, uint32_t pen);

uint32_t InitVectorImageClass();
void FreeVectorImageClass();
