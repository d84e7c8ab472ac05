// RootPlugin: the base of every side panel. A panel is a title bar (the
// drag handle) over a content group; it can be dragged into another panel
// container or out into a window of its own, collapsed and expanded, and
// closed through the hub. The IDs below are the protocol of the whole panel
// family (0x3e8xxxx); a panel's own IDs live with the panel.
#pragma once

#include <cstdint>

#include "image/HubMethods.h"    // Kt_ClosePlugin
#include "image/RootMode.h"      // Kt_BringPluginToFront, Kt_HidePluginContents
#include "kt/core/Object.h"

// Class words: the family is 1000 in the high half; members add a number.
inline constexpr uint32_t RootPluginClassWord = 0x3e80000;
inline constexpr uint32_t UndoRedoPluginClassWord = 0x3e8000b;

// ---- The panel protocol ----------------------------------------------------
inline constexpr uint32_t Kt_SetPluginTitle = 0x3e8000a;         // text -> the title
inline constexpr uint32_t Kt_GetPluginTitle = 0x3e80014;
inline constexpr uint32_t Kt_SetPluginTabText = 0x3e80032;       // text (empty: containers use the title)
inline constexpr uint32_t Kt_GetPluginTabText = 0x3e8003c;
inline constexpr uint32_t Kt_SetPluginTabIcon = 0x3e80078;       // picture path
inline constexpr uint32_t Kt_GetPluginTabIcon = 0x3e80082;
inline constexpr uint32_t Kt_DetachPlugin = 0x3e80028;           // -> 1, or 0 without a window
inline constexpr uint32_t Kt_ShowPluginContents = 0x3e8005a;
inline constexpr uint32_t Kt_CollapsePlugin = 0x3e80064;
inline constexpr uint32_t Kt_ExpandPlugin = 0x3e8006e;
inline constexpr uint32_t Kt_PluginNothing = 0x3e8001e;         // answered with 0
// Kt_ClosePlugin (0x3e80046), Kt_HidePluginContents (0x3e80050) and
// Kt_BringPluginToFront (0x3e8008c) come from the headers above.

// The containers' IDs.
inline constexpr uint32_t Kt_AddPluginTab = 0x3e80012;
inline constexpr uint32_t Kt_GetPluginCount = 0x3e80026;

// Class words of the panel containers and windows.
inline constexpr uint32_t PluginContainerClassWord = 0x3e80008;
inline constexpr uint32_t PluginContainerWindowClassWord = 0x3e80014;

// A click in the title that moves at most this far in x and in y is not a drag.
inline constexpr int32_t PluginDragThreshold = 5;

// The parts of a panel, for subclasses and tests.
struct RootPluginParts {
    KtObject* titleText;
    KtObject* titleBar;
    KtObject* contentGroup;
    KtObject* contentObject;
    KtObject* home;
    uint16_t collapsed;
    uint16_t hoverAutoOpen;
    int16_t pressX, pressY;
    int16_t windowX, windowY;
};
// Fills `parts` from the RootPlugin part of any panel (its outermost object
// or any object of its delegation chain); false for any other object.
bool GetRootPluginParts(KtObject* panel, RootPluginParts* parts);
// The RootPlugin object of the panel's delegation chain, or NULL.
KtObject* FindRootPluginPart(KtObject* panel);

// What a drop of a dragged panel does (the drop rules alone, for tests and
// for the drop handler): the panel is dropped at (x, y) of the window under
// the pointer, on `target` (the group accepting it, or NULL).
enum class PluginDropOutcome {
    Nothing,    // a click, or the panel stays where it is
    Move,       // out of its parent, into the target at the point
    Detach,     // into a window of its own
};
PluginDropOutcome ChoosePluginDrop(int32_t pressX, int32_t pressY, int32_t x, int32_t y, bool hasTarget,
                                   bool targetIsOwnParentAndInside, bool notAloneInItsWindow);

uint32_t InitRootPluginClass();
void FreeRootPluginClass();
