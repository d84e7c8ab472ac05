// Pixel kernels of the paint modes: plain functions over row tables and
// numbers, with no objects and no image engine behind them, so that each
// formula can be tested on a few bytes and timed on its own.
//
// Conventions shared by every kernel:
// - A Picture is three row tables indexed by absolute row number; a pixel is
//   addressed by absolute column inside its row. Neighbour-reading kernels
//   read only the rectangle their *SourceBounds function answered, which is
//   clamped to the document (rows and columns), so callers may hand them rows
//   that hold exactly that rectangle and nothing else.
// - A Result is three row tables indexed [y - y1]; each row is indexed
//   [x - x1]. Kernels write every byte of x1..x2 of every row y1..y2.
// - Settings arrive as the raw values their setters stored; each kernel
//   brings them into the range that keeps its arithmetic sound (no division
//   by zero, no shift out of range, no wrapped sum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Picture {
    uint8_t* const* r;
    uint8_t* const* g;
    uint8_t* const* b;
};

struct Result {
    uint8_t* const* r;
    uint8_t* const* g;
    uint8_t* const* b;
};

// Inclusive rectangle in document coordinates.
struct Bounds {
    int32_t x1, y1, x2, y2;
};

struct Colour {
    uint8_t r, g, b;
};

// Three rows of n input bytes and three rows of n output bytes.
struct RowIn {
    const uint8_t* r;
    const uint8_t* g;
    const uint8_t* b;
};

struct RowOut {
    uint8_t* r;
    uint8_t* g;
    uint8_t* b;
};

inline int32_t ClampInt(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

inline uint8_t ClampByte(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The rows of one span of a Picture, in the shape the row kernels take.
inline RowIn PictureRow(const Picture& p, int32_t y, int32_t x)
{
    return {p.r[y] + x, p.g[y] + x, p.b[y] + x};
}

inline RowOut ResultRow(const Result& out, int32_t index)
{
    return {out.r[index], out.g[index], out.b[index]};
}

// ---- Per-pixel colour modes -------------------------------------------------

// Fire glow of a coverage byte: ((m*m/256)^2)/256; 252 at 255, 16 at 128,
// 1 at 64, 0 below.
inline uint8_t FireGlow(uint8_t m)
{
    uint32_t q = (uint32_t(m) * m) >> 8;
    return static_cast<uint8_t>((q * q) >> 8);
}

void NegativeRow(RowIn in, RowOut out, int32_t n);
void DifferenceRGBRow(RowIn in, Colour colour, RowOut out, int32_t n);
// Coverage rows per channel (all three the same for an 8-bit coverage plane).
void FireRow(RowIn coverage, Colour colour, RowOut out, int32_t n);
void SolarizeRow(RowIn in, int16_t threshold, RowOut out, int32_t n);
void ThresholdRow(RowIn in, uint16_t level, uint16_t low, uint16_t high, RowOut out, int32_t n);
void PosterizeRow(RowIn in, int16_t bits, RowOut out, int32_t n);
// Formulas 0..10; any other index passes the picture through.
void ColourToGreyRow(RowIn in, int32_t formula, RowOut out, int32_t n);
void CopyRow(RowIn in, RowOut out, int32_t n);

struct ColourizeRamps {
    uint8_t r[256], g[256], b[256];
};
void BuildColourizeRamps(Colour colour, ColourizeRamps* ramps);
void ColourizeRow(RowIn in, const ColourizeRamps& ramps, RowOut out, int32_t n);

// ---- Adjust ------------------------------------------------------------------

struct AdjustSettings {
    int16_t hue = 0;
    int16_t saturation = 0;
    int16_t brightness = 0;
    int16_t contrast = 127;
    int16_t gamma = 100;
    int16_t offsetR = 0;
    int16_t offsetG = 0;
    int16_t offsetB = 0;
};

struct ToneTables {
    uint8_t r[256], g[256], b[256];
};

// One tone curve: power term from gamma (percent), then contrast around 128,
// then the offset added.
void BuildToneTable(int32_t offset, int32_t contrast, int32_t gamma, uint8_t table[256]);
void BuildToneTables(const AdjustSettings& s, ToneTables* tables);
// The integer hue and saturation pass on one pixel (tables not applied).
void AdjustHsvPixel(int32_t hue, int32_t saturation, uint8_t& r, uint8_t& g, uint8_t& b);
void AdjustRow(RowIn in, const AdjustSettings& s, const ToneTables& tables, RowOut out, int32_t n);

// ---- Box blur and what builds on it -----------------------------------------

// The column sums a blur keeps between rows. Sums of one row are reused for
// the next only when the caller says the picture is the one they were taken
// from (reuse = true); the sums never outlive a change of width or radius.
struct BlurSums {
    int32_t width = -1;
    int32_t xr = -1, yr = -1;
    int32_t lastRow = 0xFFFFFF;
    int32_t lastX1 = 0, lastX2 = -1;
    std::vector<int32_t> sums[3];
    void Forget() { lastRow = 0xFFFFFF; }
};

// Radii are clamped to 0..255.
Bounds BlurSourceBounds(int32_t xr, int32_t yr, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                        int32_t width, int32_t height);
// Blurs rows y1..y2, columns x1..x2, of src (holding BlurSourceBounds) into out.
// Answers false, writing nothing, when the sum buffers cannot be allocated.
bool BlurRect(BlurSums& state, bool reuse, int32_t xr, int32_t yr, const Picture& src, int32_t x1,
              int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height, const Result& out);

// The steps BlurRect is made of, for a caller that fetches the rows a step
// needs one at a time. BlurReady sizes the sums (false: no memory).
bool BlurReady(BlurSums& state, int32_t xr, int32_t yr, int32_t width);
// Whether row j of span x1..x2 can carry on the sums of the row before.
bool BlurCanCarry(const BlurSums& state, int32_t j, int32_t x1, int32_t x2);
// Sums of the whole window of row j, from src holding its rows.
void BlurSumWindow(BlurSums& state, const Picture& src, int32_t j, int32_t x1, int32_t x2, int32_t height);
// Adds (sign 1) or takes away (sign -1) document row `row` of src to or from the sums.
void BlurSlide(BlurSums& state, const Picture& src, int32_t row, int32_t sign, int32_t x1, int32_t x2);
// Writes row j's averages from the sums and records j as the last row.
void BlurEmit(BlurSums& state, int32_t j, int32_t x1, int32_t x2, RowOut out);

// Glow in the layer colour from blurred bytes, in place.
void FireBlurRow(Colour colour, RowOut inOut, int32_t n);
// Sharpens the original row against the blurred row held in inOut, in place.
void UnsharpRow(RowIn original, int32_t amount, int32_t threshold, RowOut inOut, int32_t n);

// ---- Directional modes ------------------------------------------------------

struct Direction {
    int32_t c, s;   // cosine and sine of the angle + 90 degrees, scaled by 1025
};

enum class DirectionRounding { Relief, Emboss, Vision };
Direction DirectionOf(int32_t angleDegrees, DirectionRounding rounding);

struct ReliefSettings {
    int32_t depth;
    int32_t radius;
    Direction direction;
    bool emboss;        // base from `base` instead of the pixel itself
    Colour base;        // 127 each, or the layer colour
};
Bounds ReliefSourceBounds(const ReliefSettings& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t width, int32_t height);
void ReliefRect(const ReliefSettings& s, const Picture& src, int32_t x1, int32_t y1, int32_t x2,
                int32_t y2, int32_t width, int32_t height, const Result& out);

struct VisionSettings {
    int32_t distance;   // percent of the shorter side
    int32_t style;      // 0 minimum, 1 maximum, 2 mean
    Direction first;
    Direction second;   // used by the eightfold form only
    bool eightfold;
};
Bounds VisionSourceBounds(const VisionSettings& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                          int32_t width, int32_t height);
void VisionRect(const VisionSettings& s, const Picture& src, int32_t x1, int32_t y1, int32_t x2,
                int32_t y2, int32_t width, int32_t height, const Result& out);

struct RadialBlurSettings {
    int32_t strength;
    int32_t quality;
    int32_t centreX, centreY;
};
// Reads the whole document.
void RadialBlurRect(const RadialBlurSettings& s, const Picture& src, int32_t x1, int32_t y1,
                    int32_t x2, int32_t y2, int32_t width, int32_t height, const Result& out);

// ---- Geometry modes -------------------------------------------------------------

Bounds FlipXSourceBounds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height);
Bounds FlipYSourceBounds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height);
Bounds ChannelFlipSourceBounds(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height);
// flags per channel: bit 0 mirrors left-right, bit 1 top-bottom. FlipX is
// flags (1, 1, 1), FlipY (2, 2, 2).
void ChannelFlipRect(const uint32_t flags[3], const Picture& src, int32_t x1, int32_t y1, int32_t x2,
                     int32_t y2, int32_t width, int32_t height, const Result& out);

Bounds PixelizeSourceBounds(int32_t bw, int32_t bh, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t width, int32_t height);
void PixelizeRect(int32_t bw, int32_t bh, const Picture& src, int32_t x1, int32_t y1, int32_t x2,
                  int32_t y2, int32_t width, int32_t height, const Result& out);

struct RandomizeSettings {
    int32_t rangeX, rangeY;
    int32_t biasX, biasY;   // percent
    uint32_t seed;
};
// The i-th value of row y's sequence for a seed; a pure function, so that any
// span of a row draws the same values as the whole row.
uint32_t RandomizeValue(uint32_t seed, int32_t y, uint32_t i);
Bounds RandomizeSourceBounds(const RandomizeSettings& s, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                             int32_t width, int32_t height);
void RandomizeRect(const RandomizeSettings& s, const Picture& src, int32_t x1, int32_t y1, int32_t x2,
                   int32_t y2, int32_t width, int32_t height, const Result& out);

// ---- Source-image modes -------------------------------------------------------

// Where a source image lies: its size and its top-left corner in document
// coordinates (layer position plus source rectangle position).
struct SourcePlacement {
    int32_t width, height;
    int32_t x, y;
};
// One row: inside the source the source pixel, elsewhere the picture under.
// src holds the source image's rows (its own coordinates); `under` the span.
void RubThruRow(const Picture& src, const SourcePlacement& place, RowIn under, int32_t x1,
                int32_t y, RowOut out, int32_t n);
// Burns the layer colour into the partially covered pixels of out, in place.
// With an 8-bit plane, full coverage keeps the rubbed-through pixel.
void BurnRow(RowIn coverage, bool perChannel, Colour colour, RowOut inOut, int32_t n);

// Tile map of one axis: entry i for document coordinate i, origin the tile
// grid's start, tile the tile size, source the source size, mirror the style.
void BuildTileMap(int32_t* map, int32_t count, int32_t origin, int32_t tile, int32_t source, bool mirror);
void TileRect(const Picture& src, const int32_t* columnMap, const int32_t* rowMap, int32_t x1,
              int32_t y1, int32_t x2, int32_t y2, const Result& out);
