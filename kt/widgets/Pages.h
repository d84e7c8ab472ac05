// Pages and VerticalPages: tabbed containers. A row (Pages) or a column
// (VerticalPages) of tab buttons beside a page group that shows one page
// at a time. A child added while the container is adding page labels
// becomes a tab (the child is the label inside a new tab button); any
// other child becomes a page. Pressing tab n shows page n.
#pragma once

#include <cstdint>

inline constexpr uint32_t PagesClassWord = 0xb0000;
inline constexpr uint32_t VerticalPagesClassWord = 0x550000;

// Flag: while 1, Kt_AddTail and Kt_Remove act on tabs. The second ID is
// the four characters "Page" read as a big-endian number.
inline constexpr uint32_t Kt_AddingPageLabels = 0xb0014;
inline constexpr uint32_t Kt_AddingPageLabelsToo = 0x50616765;
// Replaces the object that follows the last tab in the tab row; 1.
inline constexpr uint32_t Kt_SetTabRowObject = 0xb000a;
inline constexpr uint32_t Kt_GetPageGroup = 0xb001e;
inline constexpr uint32_t Kt_GetTabRow = 0xb0028;

// Kt_SetPage takes a page index (0 .. KtPagesLargestIndex; an index with
// no tab shows the first page) or a tab node of the container.
inline constexpr uint32_t KtPagesLargestIndex = 1023;

uint32_t InitPagesClass();
void FreePagesClass();
uint32_t InitVerticalPagesClass();
void FreeVerticalPagesClass();
