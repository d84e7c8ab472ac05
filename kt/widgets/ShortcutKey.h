// ShortcutKey: a small form for one keyboard shortcut: the key (up to three
// characters), a qualifier chosen from a list, the method to send and its
// argument. Saved to a text object file it writes its key, qualifier,
// target and method string, and nothing of its inner fields.
#pragma once

#include <cstdint>

inline constexpr uint32_t ShortcutKeyClassWord = 0x4a0000;

inline constexpr uint32_t Kt_SetShortcutKey = 0x4a000a;
inline constexpr uint32_t Kt_GetShortcutKey = 0x4a0014;
inline constexpr uint32_t Kt_SetShortcutKeyQualifier = 0x4a001e;
inline constexpr uint32_t Kt_GetShortcutKeyQualifier = 0x4a0028;
inline constexpr uint32_t Kt_SetShortcutKeyTarget = 0x4a0032;
inline constexpr uint32_t Kt_GetShortcutKeyTarget = 0x4a003c;
inline constexpr uint32_t Kt_SetShortcutKeyMethodString = 0x4a005a;
inline constexpr uint32_t Kt_GetShortcutKeyMethodString = 0x4a0064;

// The qualifier chooser's entries, by index.
enum : int32_t {
    KtShortcutNone = 0,
    KtShortcutLeftCommand = 1,
    KtShortcutRightCommand = 2,
    KtShortcutLeftAlt = 3,
    KtShortcutRightAlt = 4,
    KtShortcutShift = 5,
};

// The user data of the form's fields, to tell them apart in notifications.
enum : uint32_t {
    KtShortcutKeyField = 0,
    KtShortcutQualifierField = 1,
    KtShortcutMethodField = 2,
    KtShortcutArgumentField = 3,
};

uint32_t InitShortcutKeyClass();
void FreeShortcutKeyClass();
