// What the compositor hands a paint mode for one row span, and the calls a
// mode makes back into the image engine.
//
// The compositor sends Kt_ProcessModeRect (0x0012000a) to a layer's mode
// object with a ModeProcessMsg as its one argument word. The mode reads the
// picture under its layer from target->rowsR/G/B (absolute row, absolute x),
// and writes its result for every x1..x2 of every y1..y2 into data.R/G/B,
// indexed [y - y1][x - x1]. A mode that needs pixels outside the span sets
// all four bounds of *scratch (x clamped by the mode to the document's
// columns, y free: rows outside the document repeat its edge rows), calls
// GetModeSource(scratch), reads scratch->rowsR/G/B by absolute coordinates
// and calls FreeModeSource(scratch) before it returns. The output rows are
// the document's scratch rows, which a source render below the layer reuses:
// fetch the source before writing any output. A mode answers 1 when it wrote
// its rows and 0 when it wrote nothing; the compositor then leaves the span
// alone.
#pragma once

#include <cstdint>

#include "host/words.h"

struct ImageInstance;

// A rectangle of an image with row tables indexed by absolute row number.
// Bounds are inclusive document coordinates; y1 may be negative and y2 past
// the last row when a mode asks for margin rows.
struct ModeRect {
    ImageInstance* image;   // the document whose planes are meant
    ImageInstance* layer;   // the layer on whose behalf the rows are used, or NULL
    int32_t x1, y1, x2, y2;
    uint8_t** rowsR;
    uint8_t** rowsG;
    uint8_t** rowsB;
    uint8_t** rowsGrey;
    void* buffer;           // scratch block owned by the rectangle (GetModeSource)
};

// Output row tables of a mode, indexed [y - y1][x - x1]. For the compositor's
// one-row spans each points at a one-entry table holding a spare row of the
// document.
struct ModeData {
    uint8_t** R;
    uint8_t** G;
    uint8_t** B;
    uint8_t** grey;
};

struct ModeProcessMsg {
    ModeRect* target;   // image, layer, span and the picture composited so far
    ModeRect* scratch;  // image and layer preset; bounds are the mode's to fill
    ModeData data;
};

// Method IDs of the mode protocol.
inline constexpr uint32_t Kt_ProcessModeRect     = 0x0012000a;
inline constexpr uint32_t Kt_GetModeFlags        = 0x00120014;
inline constexpr uint32_t Kt_SetModeFlags        = 0x00120015;
inline constexpr uint32_t Kt_SetModeLayer        = 0x0012001e;
inline constexpr uint32_t Kt_GetModeLayer        = 0x00120028;
inline constexpr uint32_t Kt_SetModeOptionsPanel = 0x00120032;
inline constexpr uint32_t Kt_GetModeOptionsPanel = 0x0012003c;
inline constexpr uint32_t Kt_ModeSettingsChanged = 0x00120046;

// Mode flags bit 0: the mode reads its layer's source image.
inline constexpr uint32_t ModeFlagReadsSource = 1;

// Fills rect's row tables with the picture a mode may read:
// - layer NULL: the image's working planes, whatever the bounds;
// - the bottom layer: the committed planes, edge rows repeated into margins;
// - a higher layer: a scratch render of the layers below it over the bounds.
// Answers rect, or NULL for a NULL rect or image, a non-24-bit image where a
// render is needed, or when memory runs out (the mode then writes nothing and
// answers 0).
ModeRect* GetModeSource(ModeRect* rect);

// Frees what GetModeSource allocated for rect; NULL is ignored.
void FreeModeSource(ModeRect* rect);

// What a mode may read of an image without knowing its instance layout.
// Each answers false (and leaves *out alone) for a NULL image.
struct ModeImageInfo {
    int32_t width, height, depth;
};

struct ModeLayerInfo {
    int32_t x, y, width, height;           // layer rectangle in document coordinates
    uint8_t colourR, colourG, colourB;     // the layer colour
    ImageInstance* document;               // the document the layer belongs to
    ImageInstance* sourceImage;            // or NULL
    int32_t sourceX, sourceY;              // source rectangle, relative to the layer
    int32_t sourceWidth, sourceHeight;
    int32_t depth;                         // 8: coverage in coverage; 24: per channel
    uint8_t** coverage;                    // 8-bit coverage rows (layer rows), or NULL
    uint8_t** coverageR;                   // 24-bit layers: per-channel coverage rows
    uint8_t** coverageG;
    uint8_t** coverageB;
};

bool GetModeImageInfo(const ImageInstance* image, ModeImageInfo* out);
bool GetModeLayerInfo(const ImageInstance* layer, ModeLayerInfo* out);
