// RootMode, the base of every paint mode, and PaintMode. A mode object is
// made by class name ("%sMode" of the mode name), bound once to its layer
// with Kt_SetModeLayer and asked by the compositor, span by span, what its
// layer makes of the picture under it (Kt_ProcessModeRect, image/ModeData.h).
#pragma once

#include <cstdint>

#include "image/ModeData.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/widgets/Group.h"

inline constexpr uint32_t RootModeClassWord = 0x800;
inline constexpr uint32_t PaintModeClassWord = 0x801;

// Further IDs a mode answers or sends.
inline constexpr uint32_t Kt_BringPluginToFront = 0x3e8008c;
inline constexpr uint32_t Kt_HidePluginContents = 0x3e80050;

struct RootModeInstance {
    KtObject header;
    struct ImageInstance* layer;
    KtObject* optionsPanel;
    struct NotifyRecord* hubNotify;
    uint32_t shown;          // the panel is in the holder, or on its way there
    uint32_t modeFlags;
    uint32_t superseded;     // a newer mode of the layer shows its panel instead
};

uint32_t InitRootModeClass();
void FreeRootModeClass();
uint32_t InitPaintModeClass();
void FreePaintModeClass();

// The layer a mode object renders (asked through its delegation chain), or NULL.
struct ImageInstance* ModeLayer(KtObject* mode);

// A newer mode was chosen for the mode's layer: its options panel leaves
// the mode options for good (the newer mode's shows there instead).
void SupersedeMode(KtObject* mode);
// Returns once the changes of the mode options queued so far for the
// window they are shown in have been made (waiting a few seconds at most
// for that window's thread); at once when it has no thread. For the end of
// the editor, before the panel windows go: the caller holds no lock.
void FinishModeOptionsChanges();
