// PaintModeSelectorPlugin: the panel that shows the current layer's paint
// mode on a pop-up button between two arrow buttons. Choosing a mode in the
// pop-up, or stepping with the arrows, switches the current layer's mode on
// its document's image thread; the label follows every switch the hub
// announces. The pop-up first shows the arrangement of "Data/ModeList.KtStr"
// and can switch to the built-in flat list and back.
#pragma once

#include <cstdint>

inline constexpr uint32_t PaintModeSelectorPluginClassWord = 0x3e80005;
inline constexpr const char* ModeListPath = "Data/ModeList.KtStr";

// The special items of the mode list file.
inline constexpr const char* UncategorisedItemName = "(Uncategorised)";
inline constexpr const char* CategorisedItemName = "(Categorised)";

// The parts of one selector, for tests; all NULL for anything else.
struct KtObject;
struct PaintModeSelectorParts {
    KtObject* popUp;
    KtObject* label;            // the Text on the pop-up
    KtObject* content;          // the pop-up's content group
    KtObject* next;
    KtObject* previous;
    KtObject* fileList;         // the file's root object, or NULL
    KtObject* flatList;
};
PaintModeSelectorParts GetPaintModeSelectorParts(KtObject* selector);

uint32_t InitPaintModeSelectorPluginClass();
void FreePaintModeSelectorPluginClass();
