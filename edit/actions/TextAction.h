// TextAction: a block of text laid out in a box of the current layer and
// added to the layer's coverage glyph by glyph. It stays editable: while
// it is the selected entry, keys edit the text and move a cursor that
// blinks with the ticks, and every edit replays the layer.
#pragma once

#include <cstdint>
#include <vector>

#include "image/ActionProtocol.h"

struct KtObject;
struct TextFontRecord;
struct TextGlyph;

inline constexpr uint32_t TextActionClassWord = 0x138c0000;
inline constexpr uint32_t Kt_SetTextActionFontSize = 0x138c0032;
inline constexpr uint32_t Kt_GetTextActionFontSize = 0x138c003c;
inline constexpr uint32_t Kt_SetTextActionFontName = 0x138c0046;
inline constexpr uint32_t Kt_GetTextActionFontName = 0x138c0050;
inline constexpr uint32_t Kt_SetTextActionString = 0x138c005a;
inline constexpr uint32_t Kt_GetTextActionString = 0x138c0064;
inline constexpr uint32_t Kt_SetTextActionTrans = 0x138c006e;
inline constexpr uint32_t Kt_GetTextActionTrans = 0x138c0078;
inline constexpr uint32_t Kt_SetTextActionAntiAlias = 0x138c0082;
inline constexpr uint32_t Kt_GetTextActionAntiAlias = 0x138c008c;
inline constexpr uint32_t Kt_DrawTextCursor = 0x138c0096;
inline constexpr uint32_t Kt_EraseTextCursor = 0x138c00a0;
inline constexpr uint32_t Kt_SetTextActionStyle = 0x138c00aa;
inline constexpr uint32_t Kt_GetTextActionStyle = 0x138c00b4;
inline constexpr uint32_t Kt_SetTextActionFont = 0x138c00be;
inline constexpr uint32_t Kt_GetTextActionFont = 0x138c00c8;

// The text holds at most this many bytes with its terminator.
inline constexpr int32_t kTextCapacity = 256;

uint32_t InitTextActionClass();

// One character as the layout places it: its index in the text and its
// top-left corner in layer pixels.
struct PlacedGlyph {
    int32_t index;
    int32_t x, y;
    const TextGlyph* glyph;
};
// Lays text out in a box of width boxWidth at (x0, y0): a line breaks after
// the last space or one of "+,-.:;=?" before the line grows past the box
// (or before the character that does, when there is none); CR ends a line,
// LF ends it and leaves an empty line; a character wider than the box is
// dropped. Lines are lineHeight apart.
std::vector<PlacedGlyph> LayOutText(TextFontRecord* font, const char* text, int32_t x0, int32_t y0,
                                    int32_t boxWidth, int32_t lineHeight);

// For tests and the tool: the action's box (x, y, width, height) from its
// points, its cursor index, and the cursor's place in layer pixels. False
// for anything but a text action.
bool GetTextActionBox(KtObject* action, int32_t box[4]);
bool GetTextCursor(KtObject* action, int32_t* index, int32_t* x, int32_t* y);
