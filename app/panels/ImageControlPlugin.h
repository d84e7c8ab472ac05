// ImageControlPlugin: the panel of the active document: a pop-up with the
// Image menu and Close, the document chooser, the layer pop-up (a new paint
// layer, a layer read from a file, deleting the current layer), the
// current layer's icon (opened, it lists the layers to choose the current
// one from), the source-image pop-up of the current layer and its source
// image's icon (opened, it lists the documents to give the layer as its
// source). Its commands are the main
// menu's (MainMenuPlugin.h).
#pragma once

#include <cstdint>

struct KtObject;

struct ImageControlPluginParts {
    KtObject* documentPopUp;
    KtObject* imagePopUp;
    KtObject* layerPopUp;
    KtObject* sourcePopUp;
    KtObject* layerIconPopUp;    // the current layer's icon; opened, the layers to choose from
    KtObject* sourceIconPopUp;   // its source image's icon; opened, the documents to choose from
    KtObject* layerIcon;
    KtObject* sourceIcon;
};
bool GetImageControlPluginParts(KtObject* panel, ImageControlPluginParts* parts);
// The list an icon pop-up of the panel shows while it is open, or NULL.
KtObject* ImageControlListOnShow(KtObject* panel);
// The entry of one of the panel's pop-ups that carries the command, or NULL.
KtObject* FindImageControlItem(KtObject* popUp, uint32_t command);

uint32_t InitImageControlPluginClass();
void FreeImageControlPluginClass();
