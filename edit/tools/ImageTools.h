// The tool-bar tools that are not drawing tools: fill, layer position,
// magnify and colour picker, the registered but unused clone and symmetry
// tools, and the position-action tool that the crop and text tools hold.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t FillToolClassWord = 0x177f0000;
inline constexpr uint32_t PositionToolClassWord = 0x17730000;
inline constexpr uint32_t MagnifyToolClassWord = 0x17750000;
inline constexpr uint32_t ColourPickerToolClassWord = 0x177b0000;
inline constexpr uint32_t CloneToolClassWord = 0x177c0000;
inline constexpr uint32_t SymmetryToolClassWord = 0x17770000;
inline constexpr uint32_t PositionActionToolClassWord = 0x17790000;

inline constexpr uint32_t Kt_SetPositionActionToolFlags = 0x1779000a;
inline constexpr uint32_t Kt_GetPositionActionToolFlags = 0x17790014;
// Position-action tool flags: the outline is hidden during a drag instead
// of following it; the layer is replayed when a drag ends (and during it
// with the first bit as well).
inline constexpr uint32_t PositionActionHideOutline = 1;
inline constexpr uint32_t PositionActionReplay = 2;

uint32_t InitFillToolClass();
void FreeFillToolClass();
uint32_t InitPositionToolClass();
void FreePositionToolClass();
uint32_t InitMagnifyToolClass();
void FreeMagnifyToolClass();
uint32_t InitColourPickerToolClass();
void FreeColourPickerToolClass();
uint32_t InitCloneToolClass();
void FreeCloneToolClass();
uint32_t InitSymmetryToolClass();
void FreeSymmetryToolClass();
uint32_t InitPositionActionToolClass();
void FreePositionActionToolClass();

// The options panel the position tool keeps for the tool-options panel
// and its gadgets; each NULL while their classes are missing.
struct PositionToolParts {
    KtObject* panel;
    KtObject* xField;
    KtObject* yField;
    KtObject* liveBox;
    KtObject* resetButton;
    KtObject* targetSelector;
};
PositionToolParts GetPositionToolParts(KtObject* tool);
