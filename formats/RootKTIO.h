// The format classes: RootKTIO, the base every format object delegates to,
// and one class "<NAME>KTIO" per registered format, made from the format's
// function table. The format library finds formats by these class names.
#pragma once

#include <cstdint>

#include "formats/KTIOFormat.h"
#include "kt/core/Object.h"

// RootKTIO's class word (class number in the high half).
inline constexpr uint32_t RootKTIOClassWord = 7001u << 16;

// The format protocol. The IDs are plain numbers, not class number << 16;
// the argument block's first word is the value or the FormatRequest.
inline constexpr uint32_t Kt_SetKTIOKind = 7021;
inline constexpr uint32_t Kt_GetKTIOKind = 7011;
inline constexpr uint32_t Kt_SetKTIOFlags = 7023;  // RootKTIO only; a JPEG object reads its quality with 7023
inline constexpr uint32_t Kt_GetKTIOFlags = 7022;
inline constexpr uint32_t Kt_SetKTIOLoadOptions = 7121;
inline constexpr uint32_t Kt_GetKTIOLoadOptions = 7131;
inline constexpr uint32_t Kt_SetKTIOSaveOptions = 7141;
inline constexpr uint32_t Kt_GetKTIOSaveOptions = 7151;
inline constexpr uint32_t Kt_SetKTIOExtension = 7171;
inline constexpr uint32_t Kt_GetKTIOExtension = 7161;
inline constexpr uint32_t Kt_RecogniseFile = 7051;
inline constexpr uint32_t Kt_LoadFile = 7061;
inline constexpr uint32_t Kt_SaveFile = 7071;

// Registers RootKTIO (superclass Root); 1, also when it is registered already.
uint32_t InitRootKTIOClass();
void FreeRootKTIOClass();

// Registers (or refreshes) the class "<name>KTIO" for `format`. Its
// constructor builds a RootKTIO object from creation tags with the format's
// kind, flags and extension and delegates to it; it answers recognise, load
// and save from the function table. `ownMethods`, when given, sees every
// call first and passes what it does not answer to DispatchKTIOFormat.
// 1, or 0 when the name does not fit ("%sKTIO" in 255 characters).
uint32_t InitKTIOFormatClass(const KTIOFormat* format, KtDispatcher ownMethods);
// Removes the class of that format name, when there is one.
void FreeKTIOFormatClass(const char* name);

// The dispatcher of the format classes, for ownMethods to pass calls on to.
KtWord DispatchKTIOFormat(KtObject* obj, uint32_t methodID, const KtWord* args);

// "<name>KTIO" into `out` (256 bytes); false when it does not fit.
bool KTIOClassName(const char* formatName, char* out);
