// PopUp: a button that, while pressed, shows a borderless pop-up window
// holding its content group (or an object a listener lends it) and reports
// the object the user releases on.
#pragma once

#include <cstdint>

inline constexpr uint32_t PopUpClassWord = 0xc0000;

inline constexpr uint32_t Kt_SetPopObject = 0xc000a;
inline constexpr uint32_t Kt_SetPopUpPos = 0xc0014;
inline constexpr uint32_t Kt_GetPopUpPos = 0xc0015;
inline constexpr uint32_t Kt_PopUpChosen = 0xc0064;
inline constexpr uint32_t Kt_PopUpClosed = 0xc006e;
inline constexpr uint32_t Kt_PopUpOpening = 0xc0082;

// Where the pop-up window opens (Kt_SetPopUpPos). Any other value that is
// a live object of the content is placed under the pointer.
enum : uint32_t {
    KtPopUpAtPointer = 0,
    KtPopUpOverButton = 1,
    KtPopUpRightOfButton = 2,
    KtPopUpOverButtonToo = 4,
    KtPopUpBelowButton = 8,
    KtPopUpAboveButton = 16,
    KtPopUpCentredOnPointer = 32,
};

// The pop-up window's top-left in the owning window's inner coordinates
// for a position type, from the pointer, the button's box and the
// content's width.
struct PopUpPlace {
    int32_t x, y;
};
PopUpPlace PopUpPosition(uint32_t type, int32_t pointerX, int32_t pointerY, int32_t boxLeft, int32_t boxTop,
                         int32_t boxWidth, int32_t boxHeight, int32_t contentWidth);

uint32_t InitPopUpClass();
void FreePopUpClass();
