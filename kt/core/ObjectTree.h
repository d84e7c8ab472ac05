// The object tree builder: a whole tree of objects (a window with its
// groups, labels and fields; a composite widget's inner parts) described as
// one flat list of (opcode, data) words and built in one call.
//
// The builder keeps a stack of the objects being filled. Opening opcodes
// create a child of the object on top and push it, TB_End pops, leaf opcodes
// add a child without pushing, and any other word is a method ID sent with
// the following word to the object on top. The list ends with TB_Done.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/lists.h"
#include "host/words.h"
#include "kt/core/Object.h"

// Opcodes; those marked "no data" take one word, all others two.
inline constexpr uint32_t TB_Done = 0;              // no data
inline constexpr uint32_t TB_Child = 11;            // class name; pushed (also when NULL)
inline constexpr uint32_t TB_End = 21;              // no data
inline constexpr uint32_t TB_Text = 31;             // "Text" with that label
inline constexpr uint32_t TB_Number = 32;           // "Text" showing that number
inline constexpr uint32_t TB_FText = 33;            // "Text" with that label, weight 0
inline constexpr uint32_t TB_VText = 36;            // "Text" with that label, turned 270 degrees, weight 0
inline constexpr uint32_t TB_Picture = 41;          // "BitMap" loaded from that file
inline constexpr uint32_t TB_HGroup = 51;           // no data; horizontal "Group", pushed
inline constexpr uint32_t TB_VGroup = 61;           // no data; vertical "Group", pushed
inline constexpr uint32_t TB_StringEdit = 71;       // no data; "StringEdit", pushed
inline constexpr uint32_t TB_NumberEdit = 81;       // no data; numeric "StringEdit", pushed
inline constexpr uint32_t TB_Space = 0xe000a;       // "Space" of that size
inline constexpr uint32_t TB_HGap = 0xe0014;        // no data; "Space" one pixel high
inline constexpr uint32_t TB_VGap = 0xe001e;        // no data; "Space" one pixel wide
inline constexpr uint32_t TB_HSpace = 0xe003c;      // "Space" of that width, one pixel high
inline constexpr uint32_t TB_VSpace = 0xe0046;      // "Space" one pixel wide, of that height
inline constexpr uint32_t TB_Store = 0x8000012c;    // address of a KtObject*: the last object made

// Open levels the stack holds above its empty bottom slot. Deeper opening
// entries still create their object and add it to the deepest open one, but
// are not pushed; their TB_End entries are absorbed.
inline constexpr std::size_t ObjectTreeMaxDepth = 2559;

// Builds the tree and answers the object in the slot above the final top:
// for a list whose TB_End entries balance its pushes, the root. NULL for an
// empty list or when the stack cannot be allocated.
//
// Linked: each TB_End sets the outer link of the most recently created object
// to the object that becomes the top; class constructors use this form when
// they build their super-object as a small tree.
//
// The list must end with TB_Done; BuildObjectTreeN stops after `count` words
// as well.
KtObject* BuildObjectTree(const KtWord* list, bool linked);
KtObject* BuildObjectTreeN(const KtWord* list, std::size_t count, bool linked);

// Variadic forms: BuildObjectTreeTags(ignored, opcode, data, ..., TB_Done).
// The first argument is not read.
template <typename Ignored, typename... Args>
KtObject* BuildObjectTreeTags(Ignored, Args... words)
{
    const KtWord list[sizeof...(Args) + 1] = {ToKtWord(words)..., TB_Done};
    return BuildObjectTreeN(list, sizeof...(Args) + 1, false);
}

template <typename Ignored, typename... Args>
KtObject* BuildObjectTreeLinkedTags(Ignored, Args... words)
{
    const KtWord list[sizeof...(Args) + 1] = {ToKtWord(words)..., TB_Done};
    return BuildObjectTreeN(list, sizeof...(Args) + 1, true);
}
