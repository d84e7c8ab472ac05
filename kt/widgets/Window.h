// Window: a vertical group that owns one host window and, unless it is a
// pop-up, one thread of its own that alone reads its input, turns each
// message into a KtEvent for its tree and opens and closes it on posted
// methods.
#pragma once

#include <cstdint>

#include "host/ports.h"
#include "kt/core/Object.h"

inline constexpr uint32_t WindowClassWord = 0x90000;

inline constexpr uint32_t Kt_OpenWindow = 0x90028;
inline constexpr uint32_t Kt_CloseWindow = 0x90032;
inline constexpr uint32_t Kt_WindowActivated = 0x900c8;
inline constexpr uint32_t Kt_PopUpSelection = 0x900d2;
inline constexpr uint32_t Kt_SetWindowTitle = 0x900dc;
inline constexpr uint32_t Kt_GetWindowTitle = 0x900e6;
inline constexpr uint32_t Kt_SetWindowMode = 0x900f0;
inline constexpr uint32_t Kt_GetWindowMode = 0x900fa;
inline constexpr uint32_t Kt_SetPointerTracking = 0x90104;
inline constexpr uint32_t Kt_GetPointerTracking = 0x9010e;
inline constexpr uint32_t Kt_SetCentreObject = 0x90118;
inline constexpr uint32_t Kt_GetCentreObject = 0x90122;
inline constexpr uint32_t Kt_SetWindowBox = 0x9012c;
inline constexpr uint32_t Kt_SetWindowX = 0x90140;
inline constexpr uint32_t Kt_GetWindowX = 0x9014a;
inline constexpr uint32_t Kt_SetWindowY = 0x90154;
inline constexpr uint32_t Kt_GetWindowY = 0x9015e;
inline constexpr uint32_t Kt_SetWindowW = 0x90168;
inline constexpr uint32_t Kt_GetWindowW = 0x90172;
inline constexpr uint32_t Kt_SetWindowH = 0x9017c;
inline constexpr uint32_t Kt_GetWindowH = 0x90186;
inline constexpr uint32_t Kt_SetWindowOffsetX = 0x90190;
inline constexpr uint32_t Kt_SetWindowOffsetY = 0x9019a;
inline constexpr uint32_t Kt_SetDefaultWidth = 0x901a4;
inline constexpr uint32_t Kt_SetDefaultHeight = 0x901ae;
inline constexpr uint32_t Kt_SetWindowFlags = 0x901b8;
inline constexpr uint32_t Kt_MoveSizeWindow = 0x901ea;
inline constexpr uint32_t Kt_SetOpenRightOf = 0x901f4;
inline constexpr uint32_t Kt_SetOpenBelow = 0x901fe;
inline constexpr uint32_t Kt_SetPointerShape = 0x90208;
inline constexpr uint32_t Kt_GetPointerShape = 0x90212;

// X or Y: centred on the screen.
inline constexpr uint32_t KtWindowCentred = 0xCECECECE;

// Window modes.
inline constexpr uint32_t KtWindowDecorated = 1;
inline constexpr uint32_t KtWindowPopUp = 2;
inline constexpr uint32_t KtWindowPopUpAbove = 10;

// The input event every widget and tool reads, built on the window thread
// for each input message. PointerX/PointerY are relative to the window's
// inner top-left corner.
struct KtEvent {
    Message head;
    uint32_t Class;        // IDCMP_*
    uint32_t Code;         // SELECTDOWN, SELECTUP, key code, ...
    uint16_t Qualifier;
    uint16_t pad;
    void* IAddress;
    int16_t PointerX;
    int16_t PointerY;
    int16_t MouseX;
    int16_t MouseY;
    uint32_t reserved;
    uint32_t* Pressure;    // NULL unless the message carried tablet data
};

// Sends Kt_StartDrag(obj, pointer x, pointer y) to the object's window; 1,
// or 0 when the object cannot render.
uint32_t StartObjectDrag(KtObject* obj);
// left, right, top, bottom border sizes into out[0..3]; 1.
uint32_t GetWindowBorders(void* ignored, int32_t* out);
// The Window object whose host window lies under the pointer, or NULL.
KtObject* WindowObjectUnderPointer(KtObject* window);

uint32_t InitWindowClass();
void FreeWindowClass();
