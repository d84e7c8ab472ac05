// CropAction: the recorded step that changes a document's canvas to a
// rectangle, cutting where the rectangle lies inside the picture and
// extending, filled with a colour, where it lies outside. It is a replay
// barrier (once done) and undoes through the snapshot it takes first.
#pragma once

#include <cstdint>

#include "image/ActionProtocol.h"

struct ImageInstance;

uint32_t InitCropActionClass();

// Resizes the image to width x height so that old pixel (x + i, y + j)
// becomes new pixel (i, j); new area outside the old picture takes the
// fill colour (0x00BBGGRR; 0 black) in a 24-bit image. Paint layers are cut
// alike in their own coordinates and then lie at (0, 0); other layers keep
// their pixels and move by (-x, -y). 1 done, 0 failed (a size at or below 0
// or past the limits is refused before anything changes).
int CropCanvas(ImageInstance* image, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t fill);
