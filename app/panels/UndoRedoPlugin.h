// UndoRedoPlugin: the tool bar's Undo and Redo buttons, each followed by a
// small pop-up listing the active document's history (undo back to a
// chosen action, free the undo memory, clear the history) or its redo list
// (redo up to a chosen action, clear the redo list).
#pragma once

#include <cstdint>

#include "app/panels/RootPlugin.h"
#include "kt/core/Object.h"

struct ImageInstance;
struct RenderInfo;

// User data of the buttons and of the pop-ups' memory items.
inline constexpr uint32_t UndoButtonData = 0;
inline constexpr uint32_t RedoButtonData = 1;
inline constexpr uint32_t ClearHistoryItemData = 4;
inline constexpr uint32_t ClearRedoItemData = 5;
inline constexpr uint32_t FreeUndoDataItemData = 6;

// Entries a list shows without a render info to measure the screen by.
inline constexpr int32_t DefaultActionEntryLimit = 10;

// The parts of the panel, for the tool bar's tests.
struct UndoRedoPluginParts {
    KtObject* undoButton;
    KtObject* undoPopUp;
    KtObject* redoButton;
    KtObject* redoPopUp;
    const char* freeLabel;      // the undo pop-up's memory items, as last computed
    const char* clearLabel;
    const char* redoClearLabel;
};
bool GetUndoRedoPluginParts(KtObject* panel, UndoRedoPluginParts* parts);

// Undoes one action of the document's history: out of the history, then
// Kt_Deselect and Kt_UndoAction; done, it goes first into the redo list;
// refused, back to its old place in the history. 1 undone, 0 refused (also
// when the action is not in the history or the lock is refused).
int UndoOneAction(ImageInstance* document, KtObject* action);
// Redoes the first action of the redo list and puts it first into the
// history; `budget` charges it to the undo budget as a new action is. 1
// redone, 0 refused or nothing to redo (a refused one stays first).
int RedoFirstAction(ImageInstance* document, bool budget);
// Appends to the list tree one entry per action from the newest on (a
// ListTreeItem whose user data is the action, holding a Text with the
// action's name and one with each of its labels, all with the same user
// data), at most `limit` + 1 of them. The number appended.
int ListActionEntries(ImageInstance* document, KtObject* list, KtObject* tree, int32_t limit);
// (screen height / 2) / font height from the render info, or the default
// without one (or with a font of no height).
int32_t ActionEntryLimit(const RenderInfo* renderInfo);
// Takes every action out of the list, deselects and disposes it.
void ClearActionList(ImageInstance* document, KtObject* list);

struct ActionSizes {
    uint64_t base;
    uint64_t size;
};
ActionSizes SumActionSizes(KtObject* list);
// Kt_FreeUndoData to each action in turn until the bytes freed reach the
// limit (0: every action). The bytes freed.
uint64_t FreeListUndoData(KtObject* list, uint64_t limit);

// The memory items' labels: catalogue 44 with the undo data beyond the
// bases and catalogue 45 with the bases, in KB; catalogue 46 with the redo
// list's bases. Each written into a buffer of `size` bytes.
void FormatUndoLabels(const ActionSizes& history, char* freeLabel, char* clearLabel, std::size_t size);
void FormatRedoLabel(const ActionSizes& redo, char* label, std::size_t size);

// What the buttons do with the active document (none: nothing).
void PressUndo();
void PressRedo();
// Choosing an entry of a pop-up: undo until `action` has been undone, or
// redo up to and including it; an action not in the list does nothing. The
// number of actions undone or redone.
int UndoBackTo(ImageInstance* document, KtObject* action);
int RedoUpTo(ImageInstance* document, KtObject* action);

uint32_t InitUndoRedoPluginClass();
void FreeUndoRedoPluginClass();
