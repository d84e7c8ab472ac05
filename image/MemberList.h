// A plain ordered list of objects that answers the member protocol of the
// interface's containers (add at head or tail, remove, first, last, next,
// previous, count, index, name search) and the active item of a list tree.
// It stands for the histories, an action's points and the brush-preset
// cache while the interface containers are not there; it owns its members
// and disposes them with itself. One recursive semaphore guards the list.
#pragma once

#include <cstdint>

#include "kt/core/MemberIDs.h"

struct KtObject;

inline constexpr uint32_t Kt_InsertMember = 0x470032;
inline constexpr uint32_t Kt_GetLastGroupObject = 0x47005a;
inline constexpr uint32_t Kt_GetPrevGroupObject = 0x47006e;
inline constexpr uint32_t Kt_IndexOfMember = 0x47008c;
inline constexpr uint32_t Kt_MemberAtIndex = 0x470096;
inline constexpr uint32_t Kt_CountMembers = 0x202bc;
inline constexpr uint32_t Kt_SetActiveItem = 0x22001e;
inline constexpr uint32_t Kt_GetActiveItem = 0x220028;

uint32_t InitMemberListClass();
void FreeMemberListClass();

// A new empty list, or NULL.
KtObject* NewMemberList();
