#include "host/lists.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

// ------------------------------------------------------------------- lists

// The two sentinels live inside the header: &Head acts as the node before
// the first and &Tail as the node behind the last. Only their Succ and Pred
// words are ever touched, and those overlay Head/Tail and Tail/TailPred.
static ExecNode* FirstSentinel(ExecList* list) { return reinterpret_cast<ExecNode*>(&list->Head); }
static ExecNode* LastSentinel(ExecList* list) { return reinterpret_cast<ExecNode*>(&list->Tail); }

void NewList(ExecList* list) {
  if (!list) return;
  list->Head = LastSentinel(list);
  list->Tail = nullptr;
  list->TailPred = FirstSentinel(list);
}

static void MakeUsable(ExecList* list) {
  if (!list->Head || !list->TailPred) NewList(list);
}

bool IsListEmpty(const ExecList* list) { return !list || !list->Head || !list->Head->Succ; }

void AddHead(ExecList* list, ExecNode* node) {
  if (!list || !node) return;
  MakeUsable(list);
  ExecNode* first = list->Head;
  node->Succ = first;
  node->Pred = FirstSentinel(list);
  first->Pred = node;
  list->Head = node;
}

void AddTail(ExecList* list, ExecNode* node) {
  if (!list || !node) return;
  MakeUsable(list);
  ExecNode* last = list->TailPred;
  node->Succ = LastSentinel(list);
  node->Pred = last;
  last->Succ = node;
  list->TailPred = node;
}

void Insert(ExecList* list, ExecNode* node, ExecNode* pred) {
  if (!list || !node) return;
  if (!pred) {
    AddHead(list, node);
    return;
  }
  MakeUsable(list);
  if (!pred->Succ) {
    // pred is the last sentinel (or an unlinked node): append.
    AddTail(list, node);
    return;
  }
  node->Succ = pred->Succ;
  node->Pred = pred;
  pred->Succ->Pred = node;
  pred->Succ = node;
}

void Remove(ExecNode* node) {
  if (!node || !node->Succ || !node->Pred) return;
  node->Pred->Succ = node->Succ;
  node->Succ->Pred = node->Pred;
  node->Succ = nullptr;
  node->Pred = nullptr;
}

ExecNode* RemHead(ExecList* list) {
  if (IsListEmpty(list)) return nullptr;
  ExecNode* node = list->Head;
  Remove(node);
  return node;
}

ExecNode* RemTail(ExecList* list) {
  if (IsListEmpty(list)) return nullptr;
  ExecNode* node = list->TailPred;
  Remove(node);
  return node;
}

int CountNodes(const ExecList* list) {
  if (IsListEmpty(list)) return 0;
  int count = 0;
  for (const ExecNode* node = list->Head; node->Succ; node = node->Succ) ++count;
  return count;
}

ExecNode* GetNthNode(const ExecList* list, int n) {
  if (IsListEmpty(list) || n < 0) return nullptr;
  for (ExecNode* node = list->Head; node->Succ; node = node->Succ) {
    if (n-- == 0) return node;
  }
  return nullptr;
}

int NodeIndex(const ExecList* list, const ExecNode* node) {
  if (IsListEmpty(list) || !node) return -1;
  int index = 0;
  for (const ExecNode* walk = list->Head; walk->Succ; walk = walk->Succ, ++index) {
    if (walk == node) return index;
  }
  return -1;
}

ExecNode* FindName(const ExecList* list, const char* name) {
  if (IsListEmpty(list) || !name) return nullptr;
  for (ExecNode* node = list->Head; node->Succ; node = node->Succ) {
    if (node->Name && std::strcmp(node->Name, name) == 0) return node;
  }
  return nullptr;
}

// --------------------------------------------------------------- tag lists

// Moves item to the next real item of the list (item itself when it is
// one), following the control tags. Answers NULL at the end of the list:
// TAG_DONE, a TAG_MORE without data, a TAG_SKIP run that reaches TAG_DONE,
// or more than kMaxTagMoreLinks links in total on moreLinks.
static TagItem* SettleOnItem(TagItem* item, int& moreLinks) {
  while (item) {
    switch (item->ti_Tag) {
      case TAG_DONE:
        return nullptr;
      case TAG_IGNORE:
        ++item;
        break;
      case TAG_MORE:
        if (++moreLinks > kMaxTagMoreLinks) return nullptr;
        item = reinterpret_cast<TagItem*>(item->ti_Data);
        break;
      case TAG_SKIP: {
        // The count comes from data and is not trusted: the end marker of
        // the array is never passed, whatever it says.
        const KtWord count = item->ti_Data;
        for (KtWord passed = 1; passed <= count; ++passed) {
          if (item[passed].ti_Tag == TAG_DONE) return nullptr;
        }
        item += count + 1;
        break;
      }
      default:
        return item;
    }
  }
  return nullptr;
}

TagItem* FindTagItem(uint32_t tag, const TagItem* list) {
  int moreLinks = 0;
  for (TagItem* item = SettleOnItem(const_cast<TagItem*>(list), moreLinks); item;
       item = SettleOnItem(item + 1, moreLinks)) {
    if (item->ti_Tag == tag) return item;
  }
  return nullptr;
}

KtWord GetTagData(uint32_t tag, KtWord defaultValue, const TagItem* list) {
  const TagItem* item = FindTagItem(tag, list);
  return item ? item->ti_Data : defaultValue;
}

TagItem* NextTagItem(TagItem** cursor) {
  if (!cursor) return nullptr;
  int moreLinks = 0;
  TagItem* item = SettleOnItem(*cursor, moreLinks);
  *cursor = item ? item + 1 : nullptr;
  return item;
}

TagItem* NextTagItem(const TagItem** cursor) { return NextTagItem(const_cast<TagItem**>(cursor)); }

// ------------------------------------------------------------------ memory

void* AllocMem(size_t size, uint32_t flags) {
  const size_t bytes = size ? size : 1;
  return (flags & MEMF_CLEAR) ? std::calloc(1, bytes) : std::malloc(bytes);
}

void FreeMem(void* memory, size_t) { std::free(memory); }

void* AllocVec(size_t size, uint32_t flags) { return AllocMem(size, flags); }

void FreeVec(void* memory) { FreeMem(memory); }

// -------------------------------------------------------- service libraries

namespace {

struct LibraryEntry {
  char name[64];
  void* base;
};

constexpr int kMaxLibraries = 32;
std::mutex libraryMutex;
LibraryEntry libraries[kMaxLibraries];

LibraryEntry* FindLibrary(const char* name) {
  for (LibraryEntry& entry : libraries) {
    if (entry.base && std::strncmp(entry.name, name, sizeof entry.name) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace

void* OpenLibrary(const char* name, uint32_t) {
  if (!name) return kBuiltInLibrary;
  std::lock_guard<std::mutex> hold(libraryMutex);
  const LibraryEntry* entry = FindLibrary(name);
  return entry ? entry->base : kBuiltInLibrary;
}

void CloseLibrary(void*) {}

void RegisterLibrary(const char* name, void* base) {
  if (!name || std::strlen(name) >= sizeof libraries[0].name) return;
  std::lock_guard<std::mutex> hold(libraryMutex);
  if (LibraryEntry* entry = FindLibrary(name)) {
    entry->base = base;
    return;
  }
  if (!base) return;
  for (LibraryEntry& entry : libraries) {
    if (!entry.base) {
      std::strcpy(entry.name, name);
      entry.base = base;
      return;
    }
  }
}
