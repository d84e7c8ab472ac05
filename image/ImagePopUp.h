// ImagePopUp: a pop-up button showing the thumbnail of one document. While
// enabled, pressing it lists the thumbnails of every other open document;
// releasing on one fires Kt_PopUpImageChosen with that document.
#pragma once

#include <cstdint>

inline constexpr uint32_t ImagePopUpClassWord = 0x1a0000;

inline constexpr uint32_t Kt_SetPopUpImage = 0x1a000a;       // the current image
inline constexpr uint32_t Kt_SetPopUpEnabled = 0x1a0014;     // flag: the list opens only while set
inline constexpr uint32_t Kt_SetPopUpSemaphore = 0x1a001e;   // held while the documents are walked
inline constexpr uint32_t Kt_ImagePopUpPicked = 0x1a0028;    // the chosen item
inline constexpr uint32_t Kt_PopUpImageChosen = 0x1a0032;    // fired with the chosen document

uint32_t InitImagePopUpClass();
void FreeImagePopUpClass();
