// ImageControlPlugin: the panel of the active document: a pop-up with the
// Image menu and Close, the document chooser, the layer pop-up (a new paint
// layer, a layer read from a file, deleting the current layer) and the
// source-image pop-up of the current layer. Its commands are the main
// menu's (MainMenuPlugin.h).
#pragma once

#include <cstdint>

struct KtObject;

struct ImageControlPluginParts {
    KtObject* documentPopUp;
    KtObject* imagePopUp;
    KtObject* layerPopUp;
    KtObject* sourcePopUp;
};
bool GetImageControlPluginParts(KtObject* panel, ImageControlPluginParts* parts);
// The entry of one of the panel's pop-ups that carries the command, or NULL.
KtObject* FindImageControlItem(KtObject* popUp, uint32_t command);

uint32_t InitImageControlPluginClass();
void FreeImageControlPluginClass();
