// Doubly linked lists with a sentinel header, tag lists, memory and the
// named service libraries. None of the list calls locks anything: the caller
// holds whatever lock guards the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/words.h"

// Node types of the records that begin with an ExecNode.
enum : uint8_t {
  NT_UNKNOWN = 0,
  NT_TASK = 1,
  NT_MSGPORT = 4,
  NT_MESSAGE = 5,   // queued message
  NT_FREEMSG = 6,   // replied without a reply port: the receiver frees it
  NT_REPLYMSG = 7,  // replied message
  NT_SEMAPHORE = 15,
};

struct ExecNode {
  ExecNode* Succ;
  ExecNode* Pred;
  uint8_t Type;
  int8_t Pri;
  char* Name;
};

// The header doubles as both sentinels: &Head is the first sentinel node
// (its successor is Head, its predecessor the always-NULL Tail) and &Tail the
// last one (successor Tail, predecessor TailPred). An empty list has Head
// pointing at &Tail and TailPred pointing at &Head. A walk starts at Head and
// stops at the node whose successor is NULL.
struct ExecList {
  ExecNode* Head;
  ExecNode* Tail;
  ExecNode* TailPred;
  uint8_t Type;
};

// Makes the list empty. Takes any header, initialised or not.
void NewList(ExecList* list);
// True when the list has no real node (an all-zero header counts as empty).
bool IsListEmpty(const ExecList* list);
// Link node at the front or the back. An all-zero header (NewList never
// applied) is made empty first. NULL list or node: nothing.
void AddHead(ExecList* list, ExecNode* node);
void AddTail(ExecList* list, ExecNode* node);
// Links node behind pred; a NULL pred means the front of the list.
void Insert(ExecList* list, ExecNode* node, ExecNode* pred);
// Unlinks the node and clears its successor and predecessor. A node that is
// not linked (cleared links, as after an earlier Remove) or NULL: nothing.
void Remove(ExecNode* node);
// Unlink and answer the first or last node; NULL when the list is empty.
ExecNode* RemHead(ExecList* list);
ExecNode* RemTail(ExecList* list);
// Number of nodes; the nth node (0-based, NULL past the end); the index of a
// node (-1 when absent). All walk the list.
int CountNodes(const ExecList* list);
ExecNode* GetNthNode(const ExecList* list, int n);
int NodeIndex(const ExecList* list, const ExecNode* node);
// First node whose name equals name (exact comparison), or NULL.
ExecNode* FindName(const ExecList* list, const char* name);

// ---------------------------------------------------------------- tag lists

struct TagItem {
  uint32_t ti_Tag;
  KtWord ti_Data;
};

enum : uint32_t {
  TAG_DONE = 0,  // end of the list
  TAG_END = 0,
  TAG_IGNORE = 1,  // this item is passed over
  TAG_MORE = 2,    // the list continues in the array at ti_Data
  TAG_SKIP = 3,    // this item and the next ti_Data items are passed over
  TAG_USER = 0x80000000u,
};

// A walk follows at most this many TAG_MORE links, so a chain that loops
// back on itself ends instead of hanging.
constexpr int kMaxTagMoreLinks = 1024;

// First item whose tag equals tag, or NULL (also for a NULL list). Follows
// TAG_MORE, passes over TAG_IGNORE and TAG_SKIP runs (a skip that would run
// past TAG_DONE ends the list there), stops at TAG_DONE or after
// kMaxTagMoreLinks links.
TagItem* FindTagItem(uint32_t tag, const TagItem* list);
// The data of FindTagItem(tag, list), else defaultValue.
KtWord GetTagData(uint32_t tag, KtWord defaultValue, const TagItem* list);
// Answers the item the cursor points at and advances the cursor past it,
// honouring the control tags as FindTagItem does; never answers a control
// item. At the end (or with a NULL cursor) sets *cursor to NULL and answers
// NULL.
TagItem* NextTagItem(TagItem** cursor);
TagItem* NextTagItem(const TagItem** cursor);

// One word of a tag list or method call: integers, enums, pointers and
// function pointers become a KtWord without sign games on pointers.
template <typename T>
constexpr KtWord ToKtWord(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<KtWord>(value);
  } else if constexpr (std::is_null_pointer_v<T>) {
    return 0;
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<KtWord>(static_cast<std::underlying_type_t<T>>(value));
  } else {
    static_assert(std::is_integral_v<T>, "a tag word is an integer, enum or pointer");
    return static_cast<KtWord>(value);
  }
}

// Builds a TAG_DONE-terminated array from inline (tag, data) words. A lone
// trailing word (the caller's TAG_DONE) is dropped; the array always ends
// with TAG_DONE.
template <size_t WordCount>
struct InlineTagList {
  static constexpr size_t kItems = WordCount / 2 + 1;
  TagItem items[kItems];

  template <typename... Args>
  explicit InlineTagList(Args... args) : items{} {
    const KtWord words[WordCount + 1] = {ToKtWord(args)..., 0};
    for (size_t pair = 0; pair < WordCount / 2; ++pair) {
      items[pair].ti_Tag = static_cast<uint32_t>(words[2 * pair]);
      items[pair].ti_Data = words[2 * pair + 1];
    }
    items[kItems - 1] = TagItem{TAG_DONE, 0};
  }
  const TagItem* get() const { return items; }
};

// ------------------------------------------------------------------ memory

enum : uint32_t {
  MEMF_ANY = 0,
  MEMF_PUBLIC = 1,
  MEMF_CLEAR = 0x10000,
};

// size bytes, zeroed when flags has MEMF_CLEAR; NULL when memory runs out.
// FreeMem frees it (NULL: nothing); the size is accepted and not needed.
void* AllocMem(size_t size, uint32_t flags);
void FreeMem(void* memory, size_t size = 0);
// The same pair under its other name.
void* AllocVec(size_t size, uint32_t flags);
void FreeVec(void* memory);

// -------------------------------------------------------- service libraries

// Every service is built in, so opening never fails: a name registered with
// RegisterLibrary answers its record, any other name answers the non-NULL
// word 1, which callers must never dereference. Nothing is counted.
void* OpenLibrary(const char* name, uint32_t version);
// Does nothing.
void CloseLibrary(void* base);
// Makes OpenLibrary(name, ...) answer base (the display layer registers the
// intuition record as "intuition.library"). A NULL base removes the name.
void RegisterLibrary(const char* name, void* base);

// The word OpenLibrary answers for a built-in service without a record.
inline void* const kBuiltInLibrary = reinterpret_cast<void*>(static_cast<KtWord>(1));
