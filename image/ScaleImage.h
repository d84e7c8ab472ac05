// Scaling an image (a document with its layers, or one layer) to a new
// size through the resize protocol, and the flags that the scale and rotate
// commands and the transform step share.
#pragma once

#include <cstdint>

struct ImageInstance;

inline constexpr uint32_t ScaleFlagSmooth = 1;           // smooth kernels, else nearest
inline constexpr uint32_t ScaleFlagNotSmooth = 2;        // kept, not read
inline constexpr uint32_t ScaleFlagAllLayers = 4;        // the layers too
inline constexpr uint32_t ScaleFlagHideAllLayers = 8;    // requesters only: no all-layers box
inline constexpr uint32_t ScaleFlagNoProgress = 16;      // no progress window
inline constexpr uint32_t ScaleFlagUndoable = 32;        // record a transform step and do that

// Scales the image to width x height (a side below 2 becomes 1); with
// ScaleFlagAllLayers each layer to its share of the new size, and an alpha
// child alike. Every plane is resampled from the old picture before any
// image takes its new size, so a failure or a cancel in the progress window
// leaves the image, its layers and its child as they were. With
// ScaleFlagUndoable a "TransformAction" is recorded and done instead (a
// direct scale when it cannot be made). 1 done, 0 failed or cancelled.
int ScaleImage(ImageInstance* image, int32_t width, int32_t height, uint32_t flags);
