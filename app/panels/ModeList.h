// The paint modes as the mode selector lists them: the built-in flat list
// of MenuItems (one per mode, a separator after the three painting modes)
// and the walks over it that the selector's label and arrows use.
#pragma once

#include <cstddef>

struct KtObject;

// The mode names of the flat list in their order; NULL marks the separator.
extern const char* const FlatModeNames[];
extern const std::size_t FlatModeNameCount;

// A vertical group of one MenuItem per mode (its text the mode name) with
// the separator Space in its place; NULL when it cannot be built.
KtObject* BuildFlatModeList();

// The mode an item stands for: its object name, else its text; NULL for
// anything that is not a MenuItem.
const char* ModeItemName(KtObject* item);

// The member of the list whose mode name equals `name`, or NULL.
KtObject* FindModeItem(KtObject* list, const char* name);

// The MenuItem after (forward) or before the one named `name`, wrapping at
// both ends and stepping over members that are not MenuItems; NULL when no
// item has that name.
KtObject* StepModeItem(KtObject* list, const char* name, bool forward);
