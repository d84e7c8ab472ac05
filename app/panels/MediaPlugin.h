// MediaPlugin: the brush panel. A pop-up lists the brush presets of
// "Data/Media/List.KtStr" with the chosen preset's picture as its face;
// sliders set the brush pressure and size (recorded on the active image as
// brush-setting steps) and the current layer's transparency.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t MediaPluginClassWord = 0x3e80007;
inline constexpr const char* MediaListPath = "Data/Media/List.KtStr";
inline constexpr const char* MediaPictureFolder = "Data/Images/Media/";

// The transparency percentage the panel shows for a layer opacity of
// 0..256 (256 opaque): the inverse of Kt_SetLayerTransparencyPercent, so a
// percentage set from the slider reads back as itself.
uint32_t TransparencyPercentOfOpacity(uint32_t opacity);

// The parts of a MediaPlugin, for those who place or inspect them; all NULL
// for anything that is no MediaPlugin.
struct MediaPluginParts {
    KtObject* popUp;
    KtObject* picture;
    KtObject* list;
    KtObject* pressure;
    KtObject* size;
    KtObject* transparency;
};
MediaPluginParts GetMediaPluginParts(KtObject* panel);

uint32_t InitMediaPluginClass();
void FreeMediaPluginClass();
