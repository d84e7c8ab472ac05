// CropTool: draw a crop rectangle over the view, adjust it (a corner drag
// keeps it a rectangle, a drag inside moves it, or type its place and size
// in the options panel), then Apply it as a "CropAction" or Cancel it.
// Choosing another tool cancels a pending crop.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t CropToolClassWord = 0x177d0000;

uint32_t InitCropToolClass();
void FreeCropToolClass();

// The options panel's gadgets: the X, Y, W and H fields, Apply and Cancel.
struct CropToolParts {
    KtObject* panel;
    KtObject* fields[4];
    KtObject* apply;
    KtObject* cancel;
};
// False for anything but a crop tool.
bool GetCropToolParts(KtObject* tool, CropToolParts* parts);
