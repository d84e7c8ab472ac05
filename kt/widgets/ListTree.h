// List trees: a scrolled column of entries, expandable nodes with an arrow
// and a title, and plain items, with one active node and one active item
// per tree. The entries keep the tree's active node and item themselves as
// they are selected and deselected; pressing a selected entry again counts
// as a double click.
#pragma once

#include <cstdint>

inline constexpr uint32_t ListTreeClassWord = 0x220000;
inline constexpr uint32_t ListTreeItemClassWord = 0x520000;
inline constexpr uint32_t ListTreeNodeClassWord = 0x530000;

// Announced by an entry that is pressed while it is already selected.
inline constexpr uint32_t Kt_DoubleClick = 0x102a8;

// ---- ListTree ---------------------------------------------------------------
// Set stores the entry and announces it on the setter's ID.
inline constexpr uint32_t Kt_SetActiveNode = 0x22000a;
inline constexpr uint32_t Kt_GetActiveNode = 0x220014;
inline constexpr uint32_t Kt_SetActiveItem = 0x22001e;
inline constexpr uint32_t Kt_GetActiveItem = 0x220028;
// Removes and disposes every member; the active node and item become 0.
inline constexpr uint32_t Kt_ClearTree = 0x220032;

// ---- ListTreeNode -----------------------------------------------------------
inline constexpr uint32_t Kt_ExpandNode = 0x53000a;      // answers 1
inline constexpr uint32_t Kt_CollapseNode = 0x530014;    // answers 0
inline constexpr uint32_t Kt_ToggleNode = 0x530064;
inline constexpr uint32_t Kt_SetListNodeTitle = 0x53001e;
inline constexpr uint32_t Kt_GetListNodeTitle = 0x530028;

// A node's title holds at most this many characters; longer titles are cut.
inline constexpr uint32_t KtListNodeTitleChars = 255;

uint32_t InitListTreeClass();
void FreeListTreeClass();
uint32_t InitListTreeItemClass();
void FreeListTreeItemClass();
uint32_t InitListTreeNodeClass();
void FreeListTreeNodeClass();
