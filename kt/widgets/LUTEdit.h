// LUTEdit: a small curve editor for a look-up table. A 64 x 64 area shows a
// quadratic curve from the lower-left to the upper-right corner through a
// middle point that the pointer drags, beside a value table that its owner
// reads and writes entry by entry.
#pragma once

#include <cstdint>

#include "kt/core/Object.h"

inline constexpr uint32_t LUTEditClassWord = 0x500000;

inline constexpr uint32_t Kt_SetLUTInMin = 0x50000a;
inline constexpr uint32_t Kt_GetLUTInMin = 0x500014;
inline constexpr uint32_t Kt_SetLUTInMax = 0x50001e;
inline constexpr uint32_t Kt_GetLUTInMax = 0x500028;
inline constexpr uint32_t Kt_SetLUTOutMin = 0x500032;
inline constexpr uint32_t Kt_GetLUTOutMin = 0x50003c;
inline constexpr uint32_t Kt_SetLUTOutMax = 0x500046;
inline constexpr uint32_t Kt_GetLUTOutMax = 0x500050;
inline constexpr uint32_t Kt_GetLUTTable = 0x50005a;
// (index, value): 1 stored, -1 without a table, 0 for an index outside the
// table or a table kind other than 1, 2 or 4.
inline constexpr uint32_t Kt_SetLUTEntry = 0x500064;
// (index): the entry, or -1 without a table, outside it or for another kind.
inline constexpr uint32_t Kt_GetLUTEntry = 0x50006e;

// A zeroed table of (highest input - lowest input + 1) entries of 1, 2 or 4
// bytes for the editor, replacing its table; it becomes the current kind.
// Entries are indexed from 0 and the table keeps its length, so a range
// changed later cannot reach past it. 1, or 0 for another kind, a range
// whose highest input is below its lowest, or no memory.
uint32_t AllocLUTTable(KtObject* edit, int32_t kind = 1);
void FreeLUTTable(KtObject* edit);

// The middle point as the drag leaves it, in value units.
struct LUTPoint {
    int32_t x;
    int32_t y;
};
LUTPoint LUTMiddlePoint(KtObject* edit);

uint32_t InitLUTEditClass();
void FreeLUTEditClass();
