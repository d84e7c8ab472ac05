// The main menu: the File and Image menus in the main window's top row
// (MainMenuPlugin), built once and kept in the application record, and
// MenuCommandHook, which runs the command of the item chosen in them. The
// item's user data is its command; the hook's user data says what the
// command works on (the active document, its current layer, that layer's
// alpha image or its source image).
#pragma once

#include <cstdint>

#include "host/words.h"

struct KtObject;

inline constexpr uint32_t ImageControlPluginClassWord = 0x3e80003;
inline constexpr uint32_t MainMenuPluginClassWord = 0x3e80011;

// What a menu's commands work on.
enum MenuTarget : uint32_t {
    MenuTargetDocument = 0,
    MenuTargetLayer = 1,
    MenuTargetAlphaImage = 2,
    MenuTargetSourceImage = 3,
};

// The commands, each a menu item's user data.
enum MainMenuCommand : uint32_t {
    MenuOpen = 1,
    MenuScreenGrab = 2,
    MenuSave = 3,
    MenuSaveAs = 4,
    MenuSaveCopy = 5,
    MenuWebSave = 6,
    MenuNew = 7,
    MenuRevert = 8,
    MenuClose = 9,
    MenuCloseAll = 10,
    MenuPreferences = 11,
    MenuQuit = 12,
    MenuFillBlack = 21,
    MenuFillWhite = 22,
    MenuFillColour = 23,
    MenuDuplicate = 26,
    MenuNewView = 28,
    MenuShowHideView = 29,
    MenuFitView = 30,
    MenuScale = 32,
    MenuDoubleSize = 33,
    MenuHalfSize = 34,
    MenuRotateBy = 38,
    MenuRotate270 = 39,
    MenuRotate180 = 40,
    MenuRotate90 = 41,
    MenuCanvasBorder = 43,
    MenuAbout = 46,
    MenuSourceOpen = 47,
    MenuSourceSave = 48,
    MenuSourceNew = 49,
    MenuSourceClose = 50,
    MenuInvert = 55,
    // The layer pop-up of the image control panel.
    MenuLayerNew = 60,
    MenuLayerLoad = 61,
    MenuLayerDelete = 62,
};

// The menu bar (a MenuBar of the File and Image menus), made on the first
// call and kept in the application record; NULL without the record.
KtObject* MainMenuBar();
// Disposes the bar (at the end of the run, after the windows).
void DisposeMainMenuBar();
// The item of the main menu bar that carries the command, or NULL.
KtObject* FindMainMenuItem(uint32_t command);
// The sub-menu item of the bar that holds the command's item, or NULL.
KtObject* FindMainMenuSubMenu(uint32_t command);
// The File and Image menus of the bar.
KtObject* MainFileMenu();
KtObject* MainImageMenu();

// Appends the Image menu's entries (the sub-menus Scale, Rotate and Fill
// With, Invert, Canvas Border, Duplicate, New View, Show/Hide View and Fit
// to Screen) to a Menu or a vertical group.
void BuildImageMenu(KtObject* menu);

// Runs one command on the target, as choosing its item does.
void RunMenuCommand(uint32_t target, uint32_t command);
// The notification hook on Kt_PopUpChosen; user data: the MenuTarget.
void MenuCommandHook(KtWord target, KtObject* source, uint32_t attribute, const KtWord* args);

// Enables or disables the document commands for the active document now
// (as the bar does by itself whenever the active document changes).
void UpdateMenuForActiveImage();

// Halving and doubling: each side at least 1.
int32_t HalfSide(int32_t side);

uint32_t InitMainMenuPluginClass();
void FreeMainMenuPluginClass();
