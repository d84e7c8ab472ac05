// TextTool: pull a box (at least one text size high) over the view; it
// becomes a "TextAction" in the current layer, and the tool's own
// position-action tool takes over so that keys type into the text and a
// drag moves it.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t TextToolClassWord = 0x17780000;

uint32_t InitTextToolClass();
void FreeTextToolClass();

// The panel's gadgets and the inner tool; each NULL while missing.
struct TextToolParts {
    KtObject* fontList;
    KtObject* sizeField;
    KtObject* antiAlias;
    KtObject* positionTool;
};
bool GetTextToolParts(KtObject* tool, TextToolParts* parts);
