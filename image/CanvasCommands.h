// The document commands Scale, Rotate and Canvas border: each asks in a
// small modal requester (polled every 50 ms in the calling thread while the
// requester's own window thread handles it) and then records and does an
// undoable step. The main menu calls the commands; none may be called with
// an image lock held.
#pragma once

#include <cstdint>

#include "host/words.h"

struct ImageInstance;
struct KtObject;

// Asks for a new size (starting from *width x *height) and the scale
// options (ScaleImage.h flags: ScaleFlagSmooth and ScaleFlagAllLayers start
// the boxes; ScaleFlagHideAllLayers hides that box). On OK the size, each
// side 1 to 32767, and the flags (smooth or not smooth, all layers) are
// written back: 1; Cancel or the close gadget: 0, nothing written.
int ScaleRequester(int32_t* width, int32_t* height, uint32_t* flags);
// ScaleRequester from the image's size (when *width or *height is not
// above 0) and then an undoable ScaleImage. 1 scaled, 0 cancelled or failed.
int ScaleImageCommand(ImageInstance* image, int32_t* width, int32_t* height, uint32_t* flags);

// Asks for an angle in degrees and the rotate options; on OK *angle is
// minus the gadget's angle (the gadget turns the other way), *flags the
// smooth and all-layers choices and both sizes 0: 1. Otherwise 0.
int RotateRequester(int32_t* width, int32_t* height, int32_t* angle, uint32_t* flags);
// Records a "TransformAction" turning the image by angle degrees and does
// it: the result of the step, or 0 for NULL, a step that cannot be made or
// a failed one (taken out of the history again).
KtWord RotateImage(ImageInstance* image, int32_t angle, uint32_t flags);
// RotateRequester (the all-layers box starting as flags say), then
// RotateImage. The result of RotateImage, or 0.
KtWord RotateImageCommand(ImageInstance* image, uint32_t flags);

// Asks for four margins and a fill (black, white or the global colour) and
// records a "CropAction" that grows (or, for negative margins, cuts) the
// canvas by them. The result of the step; 0 when cancelled, when every
// margin is 0, or when the new size is refused.
KtWord CanvasBorderRequester(ImageInstance* document);

// The gadgets of the requester that is open now, for a caller that answers
// it (a test): the window, OK and Cancel, the number fields (scale: width,
// height; border: left, top, right, bottom), the check boxes (scale: all
// layers, keep proportions, smooth; rotate: all layers, smooth), the angle
// gadget and the colour chooser. False while none of the three is open.
struct CanvasRequesterParts {
    KtObject* window;
    KtObject* ok;
    KtObject* cancel;
    KtObject* fields[4];
    KtObject* boxes[3];
    KtObject* angle;
    KtObject* colour;
};
bool GetOpenCanvasRequesterParts(CanvasRequesterParts* parts);
