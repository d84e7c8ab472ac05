// RootMode, the base of every paint mode, and PaintMode. A mode object is
// made by class name ("%sMode" of the mode name), bound once to its layer
// with Kt_SetModeLayer and asked by the compositor, span by span, what its
// layer makes of the picture under it (Kt_ProcessModeRect, image/ModeData.h).
#pragma once

#include <cstdint>

#include "image/ModeData.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"

inline constexpr uint32_t RootModeClassWord = 0x800;
inline constexpr uint32_t PaintModeClassWord = 0x801;

// Further IDs a mode answers or sends.
inline constexpr uint32_t Kt_BringPluginToFront = 0x3e8008c;
inline constexpr uint32_t Kt_HidePluginContents = 0x3e80050;
inline constexpr uint32_t Kt_SetFrameStyle = 0x2012c;

struct RootModeInstance {
    KtObject header;
    struct ImageInstance* layer;
    KtObject* optionsPanel;
    struct NotifyRecord* hubNotify;
    uint32_t shown;
    uint32_t modeFlags;
};

uint32_t InitRootModeClass();
void FreeRootModeClass();
uint32_t InitPaintModeClass();
void FreePaintModeClass();

// The layer a mode object renders (asked through its delegation chain), or NULL.
struct ImageInstance* ModeLayer(KtObject* mode);
