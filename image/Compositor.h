// The compositor: renders a rectangle of a document from its committed
// planes and its visible layers, each through its paint mode, channel filter,
// coverage, opacity and channel strengths.
#pragma once

#include <cstdint>

#include "image/ModeData.h"

struct ImageInstance;

inline constexpr uint32_t Kt_RenderCurrentLayer = 0x100054;

// Composites rows y1..y2, columns from x1 rounded down to a multiple of 4
// through x2, into the output row tables (outGrey is unused). Layers from
// stopLayer upward take no part. The caller holds the document's render
// lock and has clamped the rectangle to it.
void RenderImageRect(ImageInstance* document, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     uint8_t** outR, uint8_t** outG, uint8_t** outB, uint8_t** outGrey,
                     ImageInstance* stopLayer);
// The same into the document's working planes under a render lock of its
// own (nothing when the lock is refused). Stops early when a message waits
// at the document's thread port.
void RenderImageRectLocked(ImageInstance* document, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// The whole document, never cut short by waiting messages; 0 when the lock
// is refused.
int RenderImage(ImageInstance* document);
// Re-composites the part of the layer's parent that a layer rectangle
// covers; nothing without a parent or when it lies outside the parent.
void RenderLayerRect(ImageInstance* layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// RenderLayerRect over the whole layer; the layer's uncommitted count is 0.
void RenderLayer(ImageInstance* layer);

// Channel filter of a layer over n result bytes against the picture under
// it; builds the layer's tone table when a tone limit needs it. Answers the
// steps applied plus one, or 0 when the tone table cannot be made.
int ApplyChannelFilter(ImageInstance* layer, uint8_t* resR, uint8_t* resG, uint8_t* resB,
                       const uint8_t* baseR, const uint8_t* baseG, const uint8_t* baseB, int32_t n);
// (Re)builds the layer's tone table and clears its dirty flag.
void BuildToneTable(ImageInstance* layer);
