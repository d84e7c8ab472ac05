// ColourSpace: a two-dimensional colour map (hue down the rows, saturation
// or brightness across) in which a press or drag picks a colour; and the
// colour conversions the colour widgets share. Colours are packed
// 0x00BBGGRR (red in the low byte).
#pragma once

#include <cstdint>

inline constexpr uint32_t ColourSpaceClassWord = 0x1d0000;

inline constexpr uint32_t Kt_SetColourMapRGB = 0x1d001e;
inline constexpr uint32_t Kt_GetColourMapRGB = 0x1d0028;
inline constexpr uint32_t Kt_SetColourMapKind = 0x1d003c;
inline constexpr uint32_t Kt_GetColourMapKind = 0x1d0046;
inline constexpr uint32_t Kt_ShowColourMarker = 0x1d0050;
inline constexpr uint32_t Kt_HideColourMarker = 0x1d005a;

// The kind name buffer: names of at most this many characters fit.
inline constexpr int ColourMapKindSize = 16;

struct HSVColour {
    int32_t hue;          // degrees 0..359
    int32_t saturation;   // 0..255
    int32_t value;        // 0..255
};

// Channels are taken in their low 8 bits. The hue is truncated to whole
// degrees, so converting back lands within a few steps of the original.
HSVColour RGBToHSV(int32_t red, int32_t green, int32_t blue);
HSVColour RGBToHSV(uint32_t packed);
// Any hue is taken modulo 360; saturation and value are limited to 0..255.
// Answers the packed colour.
uint32_t HSVToRGB(int32_t hue, int32_t saturation, int32_t value);

inline uint32_t PackRGB(uint32_t red, uint32_t green, uint32_t blue)
{
    return (red & 0xff) | (green & 0xff) << 8 | (blue & 0xff) << 16;
}

// The map kinds. Marker-only ("HV") and unknown names draw a black map.
enum class ColourMapKind { HS, HSV, HSV2, HK, HW, SV, HV, Unknown };
ColourMapKind ColourMapKindNamed(const char* name);

// The colour the map shows at (x, y) of a width x height map; svHue is the
// hue of the "SV" map (the other kinds ignore it). Sizes below 1 count as 1.
uint32_t ColourMapPixel(ColourMapKind kind, int32_t width, int32_t height, int32_t svHue, int32_t x, int32_t y);
// The whole map as 3-byte pixels (blue, green, red), rows `stride` bytes
// apart; the same colours as ColourMapPixel.
void FillColourMap(ColourMapKind kind, int32_t width, int32_t height, int32_t svHue, uint8_t* pixels,
                   int32_t stride);

// Where the marker of a colour sits in a map placed at (left, top).
struct ColourMarkerPoint {
    int32_t x;
    int32_t y;
};
ColourMarkerPoint ColourMarkerPlace(ColourMapKind kind, int32_t left, int32_t top, int32_t width, int32_t height,
                                    HSVColour colour);

uint32_t InitColourSpaceClass();
void FreeColourSpaceClass();
