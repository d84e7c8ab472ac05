// BitMap: the picture widget. It shows an IFF ILBM picture from the data
// directory (tool-bar buttons, panel tabs, icons), sized to the picture and
// never stretched, drawn opaque or with palette colour 0 transparent.
#pragma once

#include <cstdint>

inline constexpr uint32_t BitMapClassWord = 0x80000;

inline constexpr uint32_t Kt_SetToolBarImage = 0x8000a;
inline constexpr uint32_t Kt_GetToolBarImage = 0x80014;
inline constexpr uint32_t Kt_SetImageFile = 0x8001e;
inline constexpr uint32_t Kt_LoadBitMapFile = 0x80000136;
inline constexpr uint32_t Kt_GetImageFile = 0x80028;
inline constexpr uint32_t Kt_SetPlanarBitMap = 0x80032;
inline constexpr uint32_t Kt_SetPlanarBitMapToo = 0x80000140;
inline constexpr uint32_t Kt_GetPlanarBitMap = 0x8003c;
inline constexpr uint32_t Kt_GetPlanarBitMapToo = 0x80000141;
inline constexpr uint32_t Kt_SetBitMapPointer = 0x80046;
inline constexpr uint32_t Kt_GetBitMapPointer = 0x80050;
inline constexpr uint32_t Kt_SetBitMapUnused1 = 0x8005a;
inline constexpr uint32_t Kt_SetBitMapUnused2 = 0x80064;
inline constexpr uint32_t Kt_SetPictureWidth = 0x8006e;
inline constexpr uint32_t Kt_SetPictureHeight = 0x80078;
inline constexpr uint32_t Kt_SetBitMapTransparency = 0x80082;

// The folder of the tool-bar pictures that Kt_SetToolBarImage names.
inline constexpr const char* KtToolBarImageFolder = "Data/Images/ToolBar/";

struct KtObject;

// What a test or a caller may read of a loaded picture; NULL pointers and
// zero sizes when there is none.
struct BitMapPicture {
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t transparency;     // 1: index 0 transparent, 0: opaque
    const uint8_t* indices;    // rows of indexStride bytes
    uint32_t indexStride;
    const uint8_t* bgr;        // blue, green, red; rows of bgrStride bytes
    uint32_t bgrStride;
    const uint8_t* palette;    // 768 bytes
};
BitMapPicture GetBitMapPicture(KtObject* bitMap);

uint32_t InitBitMapClass();
void FreeBitMapClass();
