// StringEdit: the one-line text field. A 256-byte buffer edited in place
// with a block cursor and horizontal scrolling, an optional numeric mode,
// and an announcement of the text (or number) when editing ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct KtObject;

inline constexpr uint32_t StringEditClassWord = 0x1e0000;

inline constexpr uint32_t Kt_SetString = 0x1e000a;
inline constexpr uint32_t Kt_GetString = 0x1e0014;
inline constexpr uint32_t Kt_SetStringFlags = 0x1e001e;
inline constexpr uint32_t Kt_SetMaxChars = 0x1e0028;
inline constexpr uint32_t Kt_SetNumber = 0x1e0032;
inline constexpr uint32_t Kt_GetNumber = 0x1e003c;
inline constexpr uint32_t Kt_SetCursorPos = 0x1e005a;
inline constexpr uint32_t Kt_GetCursorPos = 0x1e0064;

// Kt_SetStringFlags bits.
inline constexpr uint32_t KtStringNumeric = 1;        // announce and read the text as a number
inline constexpr uint32_t KtStringAnnounceEdits = 4;  // announce after every edit, not only at the end

// The buffer holds at most KtStringEditSize - 1 characters and its zero.
inline constexpr int32_t KtStringEditSize = 256;
inline constexpr int32_t KtStringEditMaxChars = KtStringEditSize - 1;

// Vanilla key codes the field reacts to.
inline constexpr uint8_t KtKeyBackspace = 8;
inline constexpr uint8_t KtKeyTab = 9;
inline constexpr uint8_t KtKeyReturn = 13;
inline constexpr uint8_t KtKeyDelete = 127;

// The text of a field and its editing, apart from drawing. Every byte after
// the text's zero is zero as well.
struct StringEditBuffer {
    char text[KtStringEditSize];
    int32_t maxLength;   // characters typing may reach, 0..255
    int32_t cursor;      // 0..length
};

// What a key did to the buffer.
enum class StringEditKey { Ignored, Edited, Ended };

void StringEditClear(StringEditBuffer& buffer);
int32_t StringEditLength(const StringEditBuffer& buffer);
// The text (NULL is empty) cut to 255 characters; the cursor is kept
// within the new length.
void StringEditSetText(StringEditBuffer& buffer, const char* text);
void StringEditSetNumber(StringEditBuffer& buffer, long number);
// The text as a number in C notation (0x hexadecimal, leading 0 octal),
// limited to the 32-bit range; text that is no number gives 0.
int32_t StringEditNumber(const char* text);
// A vanilla key with its qualifier: backspace and delete (with shift the
// whole head or tail), TAB and RETURN end editing, printable bytes are
// inserted while the text is below its maximum length. Control codes and
// zero are ignored.
StringEditKey StringEditVanillaKey(StringEditBuffer& buffer, uint8_t code, uint16_t qualifier);
// Cursor keys; true when the cursor moved.
bool StringEditCursorKey(StringEditBuffer& buffer, uint32_t rawCode);

// The first character shown so that the cursor's character (or, at the
// end, the room after the text) lies within what fits. fitFrom(start)
// answers how many characters from start fit into the field.
int32_t StringEditScroll(int32_t length, int32_t cursor, const std::function<int32_t(int32_t)>& fitFrom);

// A copy of a field's text taken under the field's lock, for a thread other
// than the one typing into it; empty for an object that is no field.
std::string StringEditTextOf(KtObject* obj);

uint32_t InitStringEditClass();
void FreeStringEditClass();
