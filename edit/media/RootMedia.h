// Brushes ("media"): a brush turns a stroke into dabs in a layer's 8-bit
// coverage plane. RootMedia draws single dabs, straight lines of dabs and
// quadratic curves of dabs with a circular falloff or a picture scaled to
// the brush size; AirBrushMedia (RootMedia under an outer object) scatters
// its dabs. Scatter and jitter draw from a generator that the action
// painting the stroke seeds, so that repainting the action gives its stroke.
#pragma once

#include <cstdint>

#include "host/words.h"

struct KtObject;
struct ImageInstance;

inline constexpr uint32_t RootMediaClassWord = 0x801;
inline constexpr uint32_t AirBrushMediaClassWord = 0x802;

// The media protocol.
inline constexpr uint32_t Kt_SetMediaSize = 0x00110014;
inline constexpr uint32_t Kt_GetMediaSize = 0x0011001e;
inline constexpr uint32_t Kt_SetMediaPressure = 0x00110028;
inline constexpr uint32_t Kt_GetMediaPressure = 0x00110032;
inline constexpr uint32_t Kt_MediaPaint = 0x00110050;
inline constexpr uint32_t Kt_MediaLine = 0x00110064;
inline constexpr uint32_t Kt_MediaCurve = 0x0011006e;
inline constexpr uint32_t Kt_MediaDab = 0x001100aa;
inline constexpr uint32_t Kt_SetMasterMediaImageName = 0x0011012c;
inline constexpr uint32_t Kt_GetMasterMediaImageName = 0x0011012d;
inline constexpr uint32_t Kt_SetMediaBrushImage = 0x00110136;
inline constexpr uint32_t Kt_GetMediaBrushImage = 0x00110140;
inline constexpr uint32_t Kt_MakeMediaBrush = 0x0011014a;
inline constexpr uint32_t Kt_FreeMediaBrush = 0x00110154;
inline constexpr uint32_t Kt_RenderMediaBrush = 0x0011015e;
inline constexpr uint32_t Kt_SetMediaFreehandMode = 0x00110168;
inline constexpr uint32_t Kt_GetMediaFreehandMode = 0x00110172;
inline constexpr uint32_t Kt_SetMediaSmearMode = 0x0011017c;
inline constexpr uint32_t Kt_GetMediaSmearMode = 0x00110186;
inline constexpr uint32_t Kt_SetMediaImageMode = 0x00110190;
inline constexpr uint32_t Kt_GetMediaImageMode = 0x0011019a;
inline constexpr uint32_t Kt_SetMasterMediaAlphaImageName = 0x001101a4;
inline constexpr uint32_t Kt_GetMasterMediaAlphaImageName = 0x001101ae;
inline constexpr uint32_t Kt_SetMediaJitter = 0x001101b8;
inline constexpr uint32_t Kt_GetMediaJitter = 0x001101c2;
inline constexpr uint32_t Kt_GetMediaWidth = 0x001101d6;
inline constexpr uint32_t Kt_GetMediaHeight = 0x001101ea;
inline constexpr uint32_t Kt_SetMediaFlags = 0x001101f4;
inline constexpr uint32_t Kt_GetMediaFlags = 0x001101fe;
inline constexpr uint32_t Kt_SetMediaModeName = 0x00110208;
inline constexpr uint32_t Kt_GetMediaModeName = 0x00110212;
inline constexpr uint32_t Kt_SetMasterMediaImage = 0x0011021c;
inline constexpr uint32_t Kt_SetMasterMediaAlphaImage = 0x00110226;
// (seed): restarts the scatter and jitter generator; actions send it before
// they paint, with a seed of their own.
inline constexpr uint32_t Kt_SetMediaSeed = 0x00110230;

// Stroke-mode bits.
inline constexpr uint32_t StrokeNoRefresh = 1;
inline constexpr uint32_t StrokeLineOfDabs = 2;

// Qualifiers.
inline constexpr int32_t MediaAdd = 1;
inline constexpr int32_t MediaSubtract = 2;

// The argument of Kt_MediaPaint. Coordinates are layer coordinates; x2, y2
// are read by curves only. The pressure word, when given, holds a point's
// pressure (its top byte, signed, scales the adding strength).
struct MediaPaintMsg {
    uint32_t subOp;               // Kt_MediaLine, Kt_MediaCurve, Kt_MediaDab or 0 (end of stroke)
    ImageInstance* document;
    ImageInstance* layer;
    int32_t qualifier;            // MediaAdd, MediaSubtract; 0 with sub-op 0
    uint32_t strokeMode;          // Stroke* bits
    int32_t x0, y0, x1, y1, x2, y2;
    const uint32_t* pressure;
};

uint32_t InitRootMediaClass();
void FreeRootMediaClass();
uint32_t InitAirBrushMediaClass();
void FreeAirBrushMediaClass();

// Sends one Kt_MediaPaint message to the media.
KtWord MediaPaint(KtObject* media, const MediaPaintMsg& msg);

// How a brush picture is read from a file (into a new kind-0 image); the
// format layer installs it. Without it a picture path leaves no master.
using MediaPictureLoader = ImageInstance* (*)(const char* path, uint32_t flags);
void SetMediaPictureLoader(MediaPictureLoader loader);
