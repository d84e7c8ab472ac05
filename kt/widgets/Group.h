// Group: the container of the interface. It keeps an ordered list of
// members, sizes itself from theirs, places them in a row, a column or as
// pages, draws a frame with an optional label around them and passes
// drawing, input and visibility on. LinkedList is the same member protocol
// without layout, used for plain lists of objects.
#pragma once

#include <cstdint>

#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"

inline constexpr uint32_t GroupClassWord = 0x20000;
inline constexpr uint32_t LinkedListClassWord = 0x470000;

// ---- Member protocol (Group and LinkedList) --------------------------------
// Kt_AddHead (0x47000a) is in kt/core/MemberIDs.h.
// Kt_AddTail (0x47001e) is in kt/core/MemberIDs.h.
inline constexpr uint32_t Kt_InsertMember = 0x470032;    // object, position (0 head, -1 tail, or a member)
inline constexpr uint32_t Kt_InsertAtPoint = 0x47003c;   // object, x, y
inline constexpr uint32_t Kt_Remove = 0x470046;
// Kt_GetFirstGroupObject (0x470050) and Kt_GetNextGroupObject (0x470064) are in MemberIDs.h.
inline constexpr uint32_t Kt_GetFirstItem = 0x470050;
inline constexpr uint32_t Kt_GetLastGroupObject = 0x47005a;
inline constexpr uint32_t Kt_GetLastItem = 0x47005a;
inline constexpr uint32_t Kt_GetNextItem = 0x470064;
inline constexpr uint32_t Kt_GetPrevGroupObject = 0x47006e;
inline constexpr uint32_t Kt_GetPrevItem = 0x47006e;
inline constexpr uint32_t Kt_SetListUserWord = 0x470078;
inline constexpr uint32_t Kt_GetListUserWord = 0x470082;
inline constexpr uint32_t Kt_IndexOfMember = 0x47008c;
inline constexpr uint32_t Kt_MemberAtIndex = 0x470096;
inline constexpr uint32_t Kt_CountMembers = 0x202bc;

// The tail position of Kt_InsertMember: all ones in a word.
inline constexpr KtWord KtInsertAtTail = ~KtWord(0);

// ---- Group attributes -------------------------------------------------------
inline constexpr uint32_t Kt_SetFrameStyle = 0x2012c;
inline constexpr uint32_t Kt_SetAlignment = 0x20190;
inline constexpr uint32_t Kt_SetPage = 0x2019a;
inline constexpr uint32_t Kt_GetPage = 0x201a4;
inline constexpr uint32_t Kt_SetPageObject = 0x201ae;
inline constexpr uint32_t Kt_GetPageObject = 0x201b8;
inline constexpr uint32_t Kt_SetGroupFixedWidth = 0x201c2;
inline constexpr uint32_t Kt_SetGroupFixedHeight = 0x201cc;
inline constexpr uint32_t Kt_SetLayoutMode = 0x201f4;
inline constexpr uint32_t Kt_GetLayoutMode = 0x201fe;
inline constexpr uint32_t Kt_SetScrollX = 0x20208;
inline constexpr uint32_t Kt_GetScrollX = 0x20212;
inline constexpr uint32_t Kt_SetScrollY = 0x2021c;
inline constexpr uint32_t Kt_GetScrollY = 0x20226;
inline constexpr uint32_t Kt_SetScrollXY = 0x20227;
inline constexpr uint32_t Kt_SetVirtualWidth = 0x20230;
inline constexpr uint32_t Kt_GetVirtualWidth = 0x2023a;
inline constexpr uint32_t Kt_SetVirtualHeight = 0x20244;
inline constexpr uint32_t Kt_GetVirtualHeight = 0x2024e;
inline constexpr uint32_t Kt_GetGroupWidth = 0x20258;
inline constexpr uint32_t Kt_GetGroupHeight = 0x20262;
inline constexpr uint32_t Kt_VisibleWidth = 0x2026c;
inline constexpr uint32_t Kt_VisibleHeight = 0x20276;
inline constexpr uint32_t Kt_UpdateScrollers = 0x20280;
inline constexpr uint32_t Kt_SetGroupFlags = 0x2028a;
inline constexpr uint32_t Kt_GetGroupFlags = 0x2029e;
inline constexpr uint32_t Kt_SetAcceptDrop = 0x202a8;
inline constexpr uint32_t Kt_GetAcceptDrop = 0x202b2;
inline constexpr uint32_t Kt_SetActiveFrameStyle = 0x202c6;
inline constexpr uint32_t Kt_SetHoverFrameStyle = 0x202d0;
inline constexpr uint32_t Kt_HoverOn = 0x202da;
inline constexpr uint32_t Kt_HoverOff = 0x202e4;
inline constexpr uint32_t Kt_HoldLayout = 0x202ee;
inline constexpr uint32_t Kt_ReleaseLayout = 0x202f8;

// Other common IDs a group passes on.
inline constexpr uint32_t Kt_ScreenValue = 0x901e0;

// Layout modes.
inline constexpr uint32_t KtLayoutVertical = 1;
inline constexpr uint32_t KtLayoutHorizontal = 2;
inline constexpr uint32_t KtLayoutPages = 4;
inline constexpr uint32_t KtLayoutVirtual = 8;

// Group flags.
inline constexpr uint32_t KtGroupFill = 1;

// Alignment bits across the axis.
inline constexpr uint32_t KtAlignFar = 2;      // right (rows: each member moved right)
inline constexpr uint32_t KtAlignEnd = 8;      // bottom
inline constexpr uint32_t KtAlignCentre = 0x10;

// Relays out the group after its members changed and redraws the outermost
// container whose size changed; nothing before the group's first size
// request or while its layout is held.
void RelayoutGroup(KtObject* group);

uint32_t InitGroupClass();
void FreeGroupClass();
uint32_t InitLinkedListClass();
void FreeLinkedListClass();
