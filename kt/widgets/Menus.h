// Pull-down menus on PopUp: a MenuBar is a row of Menu titles; pressing a
// title drops its list of MenuItems below it, and releasing on an item
// chooses it. The choice reaches listeners as the Menu's Kt_PopUpChosen
// with the chosen MenuItem, whose user data carries the command. A
// MenuItem given children turns itself into a sub-menu that opens to its
// right while the pointer rests on it.
//
// Only one Menu of a window is open at a time; with the button held the
// user drags from title to title.
#pragma once

#include <cstdint>

inline constexpr uint32_t MenuBarClassWord = 0x4b0000;
inline constexpr uint32_t MenuClassWord = 0x4f0000;
inline constexpr uint32_t MenuItemClassWord = 0x180000;

// MenuItem: a 16 x 13 icon loaded from the file (the first call makes the
// icon, later calls load into it) and its file name, NULL without icon.
inline constexpr uint32_t Kt_SetMenuItemImageName = 0x18000a;
inline constexpr uint32_t Kt_GetMenuItemImageName = 0x180014;
// MenuItem: the item's text; Menu: the title.
inline constexpr uint32_t Kt_SetMenuItemText = 0x18001e;
inline constexpr uint32_t Kt_GetMenuItemText = 0x180028;
// MenuItem: two further ways to add a child, both as Kt_AddTail; a Menu
// ignores them.
inline constexpr uint32_t Kt_AddMenuItemChild = 0x180032;
inline constexpr uint32_t Kt_AddMenuItemChildToo = 0x18003c;

// Converts a NUL-terminated text to lower case in place, character by
// character, by the current locale's mapping. NULL does nothing. Callers
// lower a copy of a text that is shown or that may be read-only.
void LowerCaseString(char* text);

uint32_t InitMenuClass();
void FreeMenuClass();
uint32_t InitMenuBarClass();
void FreeMenuBarClass();
uint32_t InitMenuItemClass();
void FreeMenuItemClass();
