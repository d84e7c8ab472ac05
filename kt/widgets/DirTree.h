// Directory trees: a list tree rooted at "/" whose nodes are directories,
// each read the first time its node is opened. Hidden entries (names
// beginning with '.') are not shown; subdirectories are kept in
// case-blind collation order.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t DirTreeClassWord = 0x510000;
inline constexpr uint32_t DirTreeNodeClassWord = 0x540000;

// ---- DirTree ----------------------------------------------------------------
// Two stored and announced words that nothing else reads.
inline constexpr uint32_t Kt_SetDirTreeWord1 = 0x51000a;
inline constexpr uint32_t Kt_GetDirTreeWord1 = 0x510014;
inline constexpr uint32_t Kt_SetDirTreeWord2 = 0x51001e;
inline constexpr uint32_t Kt_GetDirTreeWord2 = 0x510028;
// Opens every node on the way from the root down to the path (one trailing
// '/' or '\\' is dropped) and reads each one that was not read before.
inline constexpr uint32_t Kt_OpenDirTreePath = 0x51003c;

// ---- DirTreeNode ------------------------------------------------------------
// The path, at most 255 characters: a longer one is refused (answer 0).
inline constexpr uint32_t Kt_SetDirNodePath = 0x54000a;
inline constexpr uint32_t Kt_GetDirNodePath = 0x540014;
// The LinkedList of ListTreeItems for the plain files, named by full path.
inline constexpr uint32_t Kt_GetDirNodeFiles = 0x54001e;
// Reads the directory once (later calls do nothing); answers 0.
inline constexpr uint32_t Kt_ScanDirNode = 0x510032;
// The node of that path below (or at) this one, opening and reading the
// nodes on the way; 0 when there is none.
inline constexpr uint32_t Kt_FindDirNode = 0x510050;

// The title a node shows for a path: a drive name such as "a:" whole,
// otherwise what follows the last '/', '\\' or ':' at index 1 or later, or
// everything after the first character when there is none ("/" gives "").
// Cut to fit out (size bytes, at least 1).
void DirPathTitle(const char* path, char* out, std::size_t size);

uint32_t InitDirTreeClass();
void FreeDirTreeClass();
uint32_t InitDirTreeNodeClass();
void FreeDirTreeNodeClass();
