// Text: a one- or multi-line label, or a number shown through its label.
#pragma once

#include <cstdint>

inline constexpr uint32_t TextClassWord = 0x40000;

inline constexpr uint32_t Kt_SetTextNumber = 0x4000a;
inline constexpr uint32_t Kt_GetTextNumber = 0x40014;
inline constexpr uint32_t Kt_SetTextStyle = 0x4001e;
inline constexpr uint32_t Kt_GetTextStyle = 0x40028;
inline constexpr uint32_t Kt_SetTextRotation = 0x40032;
inline constexpr uint32_t Kt_GetTextRotation = 0x4003c;

// The number text holds at most this many characters.
inline constexpr int KtTextNumberChars = 17;

// Formats value through `format` into out (size bytes, at least 1): the
// format is used only when it holds exactly one integer conversion besides
// any "%%"; anything else (text conversions, several numbers, a stray %)
// gives "%ld". The result is cut to fit. Empty formats give "%ld" as well.
void FormatTextNumber(char* out, int size, const char* format, long value);

uint32_t InitTextClass();
void FreeTextClass();
