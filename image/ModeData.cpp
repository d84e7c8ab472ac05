/*
 * Copies selected fields of an image or layer instance into plain structs, so that paint modes
 * need not know the instance layout. A null argument gives false and leaves the output untouched.
 */
#include "image/ModeData.h"

#include "image/ImageInstance.h"

bool GetModeImageInfo(const ImageInstance* image, ModeImageInfo* out)
{
    if (!image || !out)
        return false;
    out->width = image->width;
    out->height = image->height;
    out->depth = image->depth;
    return true;
}

bool GetModeLayerInfo(const ImageInstance* layer, ModeLayerInfo* out)
{
    if (!layer || !out)
        return false;
    out->x = layer->layerRect.x;
    out->y = layer->layerRect.y;
    out->width = layer->layerRect.width;
    out->height = layer->layerRect.height;
    out->colourR = layer->colour[0];
    out->colourG = layer->colour[1];
    out->colourB = layer->colour[2];
    out->document = LayerDocument(layer);
    out->sourceImage = layer->sourceImage;
    out->sourceX = layer->sourceRect.x;
    out->sourceY = layer->sourceRect.y;
    out->sourceWidth = layer->sourceRect.width;
    out->sourceHeight = layer->sourceRect.height;
    out->depth = layer->depth;
    // Depth decides which tables are set: 8 gives only the grey one, 24 only the three channel
    // ones, any other depth none. The row pointers are borrowed from the layer, not copied.
    out->coverage = layer->depth == 8 ? layer->workGrey : nullptr;
    out->coverageR = layer->depth == 24 ? layer->workR : nullptr;
    out->coverageG = layer->depth == 24 ? layer->workG : nullptr;
    out->coverageB = layer->depth == 24 ? layer->workB : nullptr;
    return true;
}
