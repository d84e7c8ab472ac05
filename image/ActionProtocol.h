// The protocol every recorded edit step (action) answers, as far as the
// image engine drives it: the history links actions, charges their undo
// data against the budget and re-does them in a replay. The action classes
// themselves live with the editing code.
#pragma once

#include <cstdint>

inline constexpr uint32_t Kt_SetActionName = 0x1389000c;
inline constexpr uint32_t Kt_GetActionName = 0x1389000d;
inline constexpr uint32_t Kt_DoAction = 0x13890014;
inline constexpr uint32_t Kt_DoActionQuiet = 0x13890015;
inline constexpr uint32_t Kt_SetActionLayer = 0x1389001e;
inline constexpr uint32_t Kt_GetActionLayer = 0x13890028;
inline constexpr uint32_t Kt_SetActionImage = 0x13890029;
inline constexpr uint32_t Kt_GetActionImage = 0x1389002a;
inline constexpr uint32_t Kt_ShowAction = 0x13890032;
inline constexpr uint32_t Kt_HideAction = 0x1389003c;
inline constexpr uint32_t Kt_SetActionX = 0x13890046;
inline constexpr uint32_t Kt_GetActionX = 0x13890050;
inline constexpr uint32_t Kt_SetActionY = 0x1389005a;
inline constexpr uint32_t Kt_GetActionY = 0x13890064;
inline constexpr uint32_t Kt_SetActionW = 0x1389006e;
inline constexpr uint32_t Kt_GetActionW = 0x13890078;
inline constexpr uint32_t Kt_SetActionH = 0x13890082;
inline constexpr uint32_t Kt_GetActionH = 0x1389008c;
inline constexpr uint32_t Kt_SetActionAttrs = 0x13890096;
inline constexpr uint32_t Kt_CalcActionBounds = 0x1389009b;
inline constexpr uint32_t Kt_GetActionBounds = 0x138900a0;
inline constexpr uint32_t Kt_GetActionAngle = 0x138900aa;
inline constexpr uint32_t Kt_MoveAction = 0x138900ab;
inline constexpr uint32_t Kt_SetActionAngle = 0x138900b4;
inline constexpr uint32_t Kt_SetActionImageName = 0x138900c8;
inline constexpr uint32_t Kt_ActionSelected = 0x138900d2;
inline constexpr uint32_t Kt_ActionDeselected = 0x138900dc;
inline constexpr uint32_t Kt_SetActionUserData = 0x138900e6;
inline constexpr uint32_t Kt_GetActionUserData = 0x138900f0;
inline constexpr uint32_t Kt_SetActionTool = 0x138900fa;
inline constexpr uint32_t Kt_GetActionTool = 0x13890104;
inline constexpr uint32_t Kt_SetActionFlags = 0x1389010e;
inline constexpr uint32_t Kt_GetActionFlags = 0x13890118;
inline constexpr uint32_t Kt_SetActionQualifier = 0x13890122;
inline constexpr uint32_t Kt_GetActionQualifier = 0x1389012c;
inline constexpr uint32_t Kt_AddActionPoint = 0x13890136;
inline constexpr uint32_t Kt_GetActionPoints = 0x13890137;
inline constexpr uint32_t Kt_SetActionStrokeMode = 0x13890140;
inline constexpr uint32_t Kt_GetActionStrokeMode = 0x1389014a;
inline constexpr uint32_t Kt_DrawActionOutline = 0x13890154;
inline constexpr uint32_t Kt_UndoAction = 0x13890186;
inline constexpr uint32_t Kt_RedoAction = 0x13890190;
inline constexpr uint32_t Kt_HandleActionInput = 0x1389019a;
inline constexpr uint32_t Kt_GetActionBaseSize = 0x138901a4;
inline constexpr uint32_t Kt_GetActionSize = 0x138901ae;
inline constexpr uint32_t Kt_SnapshotActionImage = 0x138901b8;
inline constexpr uint32_t Kt_FreeActionSnapshot = 0x138901c2;
inline constexpr uint32_t Kt_RestoreActionSnapshot = 0x138901cc;
inline constexpr uint32_t Kt_FreeUndoData = 0x10280;
// (layer) -> an image of the layer's size holding the coverage the layer had
// when this replay barrier was made, or 0. A replay that starts after the
// barrier starts from that coverage, so strokes made before the barrier
// survive later undos. Barriers charge the copy to the undo budget.
inline constexpr uint32_t Kt_GetActionKeptCoverage = 0x138901d6;

// A picture step ("ImageAction", which shares its class word with the Fix
// step): () -> 1 when it has taken a copy of its layer's planes as they are
// now, the picture that its redo and every replay paint back.
inline constexpr uint32_t Kt_KeepActionPicture = 0x139b000a;

// Steps of layer and brush settings, and fill of a layer.
inline constexpr uint32_t Kt_SetColourActionRGB = 0x1396000a;
inline constexpr uint32_t Kt_GetColourActionRGB = 0x13960014;
inline constexpr uint32_t Kt_SetColourActionNewRGB = 0x1396001e;
inline constexpr uint32_t Kt_GetColourActionNewRGB = 0x13960028;
inline constexpr uint32_t Kt_SetFillImageActionValue = 0x139a000a;
inline constexpr uint32_t Kt_GetFillImageActionValue = 0x139a0014;
inline constexpr uint32_t Kt_SetImageMediaName = 0x100068;
inline constexpr uint32_t Kt_GetImageMediaName = 0x100069;
// The brush attributes a settings step records (the brush's own setters).
inline constexpr uint32_t Kt_SetMediaSizeStep = 0x110014;
inline constexpr uint32_t Kt_SetMediaPressureStep = 0x110028;

// Transform and crop steps (the canvas commands and the crop tool make them).
inline constexpr uint32_t Kt_SetTransformActionFlags = 0x139d0032;
inline constexpr uint32_t Kt_GetTransformActionFlags = 0x139d003c;
inline constexpr uint32_t Kt_SetTransformActionWidth = 0x139d0046;
inline constexpr uint32_t Kt_GetTransformActionWidth = 0x139d0050;
inline constexpr uint32_t Kt_SetTransformActionHeight = 0x139d005a;
inline constexpr uint32_t Kt_GetTransformActionHeight = 0x139d0064;
inline constexpr uint32_t Kt_SetCropActionFill = 0x1399001e;
inline constexpr uint32_t Kt_GetCropActionFill = 0x13990028;

// Class words of the actions the history treats specially.
inline constexpr uint32_t RootActionClassWord = 0x13890000;
inline constexpr uint32_t PointActionClassWord = 0x138f0000;
inline constexpr uint32_t MediaSettingsActionClassWord = 0x13940000;
inline constexpr uint32_t ColourActionClassWord = 0x13960000;
inline constexpr uint32_t ModeActionClassWord = 0x13980000;
inline constexpr uint32_t FillImageActionClassWord = 0x139a0000;
inline constexpr uint32_t CollapseActionClassWord = 0x139b0000;
inline constexpr uint32_t DisposeImageActionClassWord = 0x139c0000;
inline constexpr uint32_t PositionActionClassWord = 0x13a10000;
inline constexpr uint32_t CropActionClassWord = 0x13990000;
inline constexpr uint32_t TransformActionClassWord = 0x139d0000;

// Action flags.
inline constexpr uint32_t ActionPlain = 0x001;
inline constexpr uint32_t ActionFreehand = 0x002;
inline constexpr uint32_t ActionLine = 0x004;
inline constexpr uint32_t ActionCurve = 0x010;
inline constexpr uint32_t ActionOutline = 0x020;
inline constexpr uint32_t ActionFilled = 0x040;
inline constexpr uint32_t ActionText = 0x080;
inline constexpr uint32_t ActionSettingsStep = 0x201;
inline constexpr uint32_t ActionBarrier = 0x401;
inline constexpr uint32_t ActionCropBarrier = 0x480;
inline constexpr uint32_t ActionFlagUndoNext = 0x200;
inline constexpr uint32_t ActionFlagBarrier = 0x400;
