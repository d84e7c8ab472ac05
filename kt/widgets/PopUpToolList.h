// PopUpToolList: a chooser of tool buttons. Pressing it pops its buttons up
// below it; the button released on is announced on Kt_PopUpToolListChoice.
// Member calls (Kt_AddTail and the like) fill the popped-up column.
//
// The class has its record, constructor and dispatcher, but the object
// library does not register it: whoever wants one calls
// InitPopUpToolListClass.
#pragma once

#include <cstdint>

inline constexpr uint32_t PopUpToolListClassWord = 0x410000;

inline constexpr uint32_t Kt_PopUpToolListChoice = 0x41001e;

uint32_t InitPopUpToolListClass();
void FreePopUpToolListClass();
