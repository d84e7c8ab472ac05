// The class "Image": documents, paint layers and alpha layers, the image
// protocol, layer settings and rendering requests.
#pragma once

#include <cstdint>

#include "host/words.h"
#include "image/ImageInstance.h"

inline constexpr uint32_t ImageClassWord = 0x100000;

// Creation attributes and structure.
inline constexpr uint32_t Kt_SetImageWidth = 0x10000a;
inline constexpr uint32_t Kt_SetImageHeight = 0x100014;
inline constexpr uint32_t Kt_SetImageDepth = 0x10001e;
inline constexpr uint32_t Kt_SetImageKind = 0x10001f;
inline constexpr uint32_t Kt_GetImageSelf = 0x100028;
inline constexpr uint32_t Kt_SetParentImage = 0x1000be;
inline constexpr uint32_t Kt_NewLayer = 0x100078;
inline constexpr uint32_t Kt_DeleteLayer = 0x100082;
inline constexpr uint32_t Kt_LoadLayerFile = 0x10008c;
inline constexpr uint32_t Kt_InsertLayer = 0x1000a0;
inline constexpr uint32_t Kt_UnlinkLayer = 0x1000aa;
inline constexpr uint32_t Kt_SetCurrentLayer = 0x1000b4;
inline constexpr uint32_t Kt_PaintTargetChanged = 0x1000b6;
inline constexpr uint32_t Kt_MoveLayerToTop = 0x100262;
inline constexpr uint32_t Kt_MoveLayerUp = 0x10026c;
inline constexpr uint32_t Kt_MoveLayerDown = 0x100276;
inline constexpr uint32_t Kt_MoveLayerToBottom = 0x100280;
inline constexpr uint32_t Kt_MoveLayerAfter = 0x10028a;
inline constexpr uint32_t Kt_PaintLayerChanged = 0x10029e;
inline constexpr uint32_t Kt_AlphaImageChanged = 0x1002a8;
inline constexpr uint32_t Kt_SourceImageChanged = 0x1002b2;
inline constexpr uint32_t Kt_AlphaLayerChanged = 0x1002b3;
// Views of a document: the view methods pass the first argument on.
inline constexpr uint32_t Kt_ActivateImage = 0x1002ee;
inline constexpr uint32_t Kt_CloseCurrentViewWindow = 0x1002f8;
inline constexpr uint32_t Kt_CloseView = 0x10030c;

// Layer settings and rendering requests.
inline constexpr uint32_t Kt_SetLayerMediaSetting = 0x100032;
inline constexpr uint32_t Kt_FixLayer = 0x100046;
inline constexpr uint32_t Kt_SetLayerMode = 0x10005a;
inline constexpr uint32_t Kt_SetImageMedia = 0x100064;
inline constexpr uint32_t Kt_SetLayerTransparencyPercent = 0x10006e;
inline constexpr uint32_t Kt_SetLayerTransparency = 0x10006f;
inline constexpr uint32_t Kt_ClearLayer = 0x1000c8;
inline constexpr uint32_t Kt_FillLayer = 0x1000d2;
inline constexpr uint32_t Kt_InvertImage = 0x1000dc;
inline constexpr uint32_t Kt_ClearImage = 0x1001f4;
inline constexpr uint32_t Kt_FillImage = 0x1001fe;
inline constexpr uint32_t Kt_SetLayerSourceImage = 0x100226;
inline constexpr uint32_t Kt_SetLayerAlphaImage = 0x100230;
inline constexpr uint32_t Kt_SetSourceImageRect = 0x10023a;
inline constexpr uint32_t Kt_SetAlphaImageRect = 0x100244;
inline constexpr uint32_t Kt_SetLayerRect = 0x10024e;
inline constexpr uint32_t Kt_ShowLayer = 0x1002bc;
inline constexpr uint32_t Kt_HideLayer = 0x1002c6;
// Level setters: percent form at the base, raw form at base + 10, one pair
// every 20 IDs in the order of ChannelLevel.
inline constexpr uint32_t Kt_SetLayerLevelPercentFirst = 0x100320;
inline constexpr uint32_t Kt_SetLayerLevelRawLast = 0x1003ca;

// Progress notices fired on a document while it re-renders its current layer.
inline constexpr uint32_t Kt_ProgressBegin = 0x130096;
inline constexpr uint32_t Kt_ProgressUpdate = 0x1300a0;
inline constexpr uint32_t Kt_ProgressEnd = 0x1300aa;
inline constexpr uint32_t Kt_SetActiveImage = 0x13001e;

// Registers and removes the class; 1 / 0.
uint32_t InitImageClass();
void FreeImageClass();

// Links a layer into an image as a new layer is linked, without recording
// anything and keeping the layer's colours: for a layer that comes back
// (undo of its removal) or a copy. 1, or 0 when the image's lock is refused.
int LinkLayer(ImageInstance* image, ImageInstance* layer);

// A new image of the given kind without buffers, or NULL.
ImageInstance* NewImage(int32_t kind);

// Copies an image (DuplicateImageRaw: planes only; no committed planes, no
// modes, no list entry). NULL on failure, leaving nothing behind.
inline constexpr uint32_t DuplicateImageRaw = 1;
ImageInstance* DuplicateImage(ImageInstance* image, uint32_t flags);

// Hands the port for posted methods to the image, its layers and its alpha
// child (NULL: posts fail from now on).
void SetImagePorts(ImageInstance* image, MsgPort* port);

// The parent re-renders its current layer, in the calling thread.
void RenderLayerParent(ImageInstance* layer);
// Makes the mode of that name wait on the layer as its pending mode (the
// mode waiting before becomes current first) and re-renders as a setting
// change does. 1, also when that mode already waits; 0 for a name without a
// mode class, changing nothing.
int SwitchLayerMode(ImageInstance* layer, const char* name);
// Raises the uncommitted count; re-renders at once when auto-redo is on or
// the layer has a layer below it. 1 when it rendered.
int RequestLayerRender(ImageInstance* layer);
