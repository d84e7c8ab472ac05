// The New Image form and requester, making a document from it, and the
// About window. The tool bar's New button and the main menu call these on
// the thread that handles the press; each requester is modal for that
// thread and polls until it is answered.
#pragma once

#include <cstdint>

#include "kt/core/Object.h"

struct ImageInstance;

inline constexpr uint32_t NewImageReqClassWord = 0x280000;

inline constexpr uint32_t Kt_SetNewWidth = 0x28000a;
inline constexpr uint32_t Kt_GetNewWidth = 0x280014;
inline constexpr uint32_t Kt_SetNewHeight = 0x28001e;
inline constexpr uint32_t Kt_GetNewHeight = 0x280028;
inline constexpr uint32_t Kt_SetNewDepth = 0x280032;
inline constexpr uint32_t Kt_GetNewDepth = 0x28003c;
inline constexpr uint32_t Kt_SetNewLayerDepth = 0x280096;
inline constexpr uint32_t Kt_GetNewLayerDepth = 0x2800a0;
inline constexpr uint32_t Kt_SetNewType = 0x2800aa;
inline constexpr uint32_t Kt_GetNewType = 0x2800b4;
inline constexpr uint32_t Kt_GetNewBackground = 0x2800c8;

// The parts of a form a test (or a caller placing it) reaches.
struct NewImageFormParts {
    KtObject* widthSlider;
    KtObject* heightSlider;
    KtObject* widthField;
    KtObject* heightField;
    KtObject* typeChooser;
    KtObject* backgroundChooser;
    KtObject* memoryText;
    const char* memoryLabel;
    KtObject* presets[24];   // page by page, column by column
};

uint32_t InitNewImageReqClass();
void FreeNewImageReqClass();

// The parts of a NewImageReq object; false for any other object.
bool GetNewImageFormParts(KtObject* form, NewImageFormParts* parts);

// Shows the form (a new one when `form` is NULL) in a modal window and
// answers it when OK is pressed, else NULL (a form made here is disposed).
KtObject* RequestNewImage(KtObject* form);

// Asks with RequestNewImage and makes the confirmed document with its first
// layer, listed, active and shown in a view. The document, or NULL.
ImageInstance* CreateNewDocument(KtObject* form);

// The About window, until OK or its close gadget.
void ShowAbout();
