// LumivarPrefs: the preferences window and the holder of the user's
// settings. Each setting is a setter/getter pair of its method table, so the
// whole object is written to and read from "Data/Prefs/LumivarPrefs.KtStr";
// most settings live in the application record or the object library's base
// and the window's gadgets mirror them. Use (and Save) store the gadgets and
// reopen the screen on a thread of their own; Cancel and the close gadget
// load the gadgets from the settings again.
#pragma once

#include <cstdint>

#include "kt/core/Object.h"

inline constexpr uint32_t LumivarPrefsClassWord = 0x3e80004;

inline constexpr uint32_t Kt_SetSmartRefreshPrefs = 0x3e8000e;
inline constexpr uint32_t Kt_GetSmartRefreshPrefs = 0x3e80018;
inline constexpr uint32_t Kt_SetIconRedrawPrefs = 0x3e8005e;
inline constexpr uint32_t Kt_GetIconRedrawPrefs = 0x3e80068;
inline constexpr uint32_t Kt_SetMagnifyRedrawPrefs = 0x3e80086;
inline constexpr uint32_t Kt_GetMagnifyRedrawPrefs = 0x3e80090;
inline constexpr uint32_t Kt_SetAreYouSurePrefs = 0x3e80072;
inline constexpr uint32_t Kt_GetAreYouSurePrefs = 0x3e8007c;
inline constexpr uint32_t Kt_SetCreateBackupsPrefs = 0x3e800d6;
inline constexpr uint32_t Kt_GetCreateBackupsPrefs = 0x3e800e0;
inline constexpr uint32_t Kt_SetToolTipsPrefs = 0x3e8009a;
inline constexpr uint32_t Kt_GetToolTipsPrefs = 0x3e800a4;
inline constexpr uint32_t Kt_SetMaxUndoRedoSize = 0x3e80022;
inline constexpr uint32_t Kt_GetMaxUndoRedoSize = 0x3e8002c;
inline constexpr uint32_t Kt_SetRedrawMode = 0x3e80036;
inline constexpr uint32_t Kt_GetRedrawMode = 0x3e80040;
// Kt_SetScreenModeID and Kt_GetScreenModeID: the Screen's IDs (Screen.h).
inline constexpr uint32_t Kt_SetTabModePrefs = 0x3e800fe;
inline constexpr uint32_t Kt_GetTabModePrefs = 0x3e80108;
inline constexpr uint32_t Kt_SetSavePath = 0x3e800c2;
inline constexpr uint32_t Kt_GetSavePath = 0x3e800cc;
inline constexpr uint32_t Kt_SetLoadPath = 0x3e800ae;
inline constexpr uint32_t Kt_GetLoadPath = 0x3e800b8;
inline constexpr uint32_t Kt_SetSparePrefs = 0x3e800ea;         // never saved
inline constexpr uint32_t Kt_GetSparePrefs = 0x3e800f4;
// Stores the gadgets and opens the screen as set, in the calling thread; 0.
inline constexpr uint32_t Kt_ApplyPrefs = 0x3e8004a;

// The undo-size field takes at most four digits; smaller and larger values
// (from a file or typed) are taken as the nearest of these.
inline constexpr int32_t PrefsUndoSizeMin = 1;
inline constexpr int32_t PrefsUndoSizeMax = 9999;

// The gadgets of a preferences object, for the window's callers and tests.
struct PrefsWindowParts {
    // Window order: tab mode, icon redraw, magnify redraw, are-you-sure,
    // create backups, tool tips.
    KtObject* boxes[6];
    KtObject* undoField;
    KtObject* saveButton;
    KtObject* useButton;
    KtObject* cancelButton;
};
inline constexpr int PrefsBoxTabMode = 0, PrefsBoxIconRedraw = 1, PrefsBoxMagnifyRedraw = 2,
                     PrefsBoxAreYouSure = 3, PrefsBoxCreateBackups = 4, PrefsBoxToolTips = 5;

uint32_t InitLumivarPrefsClass();
void FreeLumivarPrefsClass();

// The gadgets of a LumivarPrefs object; false for any other object.
bool GetPrefsWindowParts(KtObject* prefs, PrefsWindowParts* parts);

// The gadgets from the settings, and the settings from the gadgets.
void LoadPrefsGadgets(KtObject* prefs);
void StorePrefsGadgets(KtObject* prefs);

// Closes the application's screen, waits until its windows have closed,
// chooses the screen type, stores the gadgets and opens the screen again.
// 1 when the screen is open afterwards, 0 otherwise.
uint32_t ApplyScreenPrefs(KtObject* prefs);

// Writes the object to the preferences file through the safe save; a
// failure is shown in a requester. 1 when written.
uint32_t SavePrefsFile(KtObject* prefs);

// Opens the running editor's preferences window showing the current
// settings (what the main menu's Preferences entry does). 1 when the
// window was asked to open or is open already.
uint32_t OpenPreferencesWindow();

// 1 while the thread started by the last Use or Save has work left.
uint32_t PrefsApplying(KtObject* prefs);

// A text the preferences file keeps as it is: no separators (",", line
// ends, TABs, quotes), no comment openers, at most 255 characters.
bool PrefsTextStorable(const char* text);
