// The history and redo lists of a document: a Group holding the actions,
// newest first, that also remembers the selected entry, as the list tree
// of the history panel will. Everything but the active item is the Group's:
// the members, their order, and disposing them with the list.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t Kt_SetActiveItem = 0x22001e;
inline constexpr uint32_t Kt_GetActiveItem = 0x220028;

uint32_t InitHistoryListClass();
void FreeHistoryListClass();

// A new empty history list, or NULL.
KtObject* NewHistoryList();
