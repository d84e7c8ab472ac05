/*
 * Exercises linked lists, tag lists, memory allocation and library lookup. The list tests link
 * stack nodes by hand and turn the chain into a string in both directions, so one comparison shows
 * order and link consistency. The tag tests run a table of lists through both the walking and the
 * searching functions, which must agree on what TAG_IGNORE, TAG_SKIP, TAG_MORE and TAG_DONE do.
 * Tables that chain arrays are patched with real addresses just before use. The remaining tests
 * cover null arguments, chains that loop, zero-size allocations and library names that were not
 * registered.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/lists.h"

namespace {

// A list node with a name. The name is borrowed, not copied, and the lists only link the node, so
// both must outlive their use in a list.
struct NamedNode {
  ExecNode node{};
  explicit NamedNode(const char* name) { node.Name = const_cast<char*>(name); }
};

// The end is a node whose Succ is null, not a null pointer: the header itself serves as the last
// node and must not be counted or read for a name. An empty list therefore gives an empty string.
std::string Walk(const ExecList& list) {
  std::string order;
  for (const ExecNode* node = list.Head; node->Succ; node = node->Succ) order += node->Name;
  return order;
}

// The mirror of Walk: it starts at TailPred and stops where Pred is null, again in the header.
// Comparing both directions catches an operation that fixes only one of the two links.
std::string WalkBackwards(const ExecList& list) {
  std::string order;
  for (const ExecNode* node = list.TailPred; node->Pred; node = node->Pred) order += node->Name;
  return order;
}

TEST(ListsTest, NewListIsEmptyWithSentinelsInTheHeader) {
  ExecList list;
  // Filled with garbage first, so NewList has to set the header fields itself and cannot rely on
  // zeroed memory.
  std::memset(&list, 0x5a, sizeof list);
  NewList(&list);
  EXPECT_EQ(list.Head->Succ, nullptr);
  EXPECT_EQ(list.Tail, nullptr);
  EXPECT_EQ(reinterpret_cast<void*>(list.TailPred), reinterpret_cast<void*>(&list.Head));
  EXPECT_TRUE(IsListEmpty(&list));
  EXPECT_EQ(Walk(list), "");
  EXPECT_EQ(RemHead(&list), nullptr);
  EXPECT_EQ(RemTail(&list), nullptr);
}

TEST(ListsTest, LinkingKeepsBothDirectionsConsistent) {
  ExecList list;
  NewList(&list);
  NamedNode a("a"), b("b"), c("c"), d("d");
  AddTail(&list, &b.node);
  AddHead(&list, &a.node);
  EXPECT_EQ(Walk(list), "ab");
  // Insert places the node behind the given one, so c lands between a and b. With a null
  // predecessor, as for d below, the node becomes the new head.
  Insert(&list, &c.node, &a.node);
  EXPECT_EQ(Walk(list), "acb");
  Insert(&list, &d.node, nullptr);
  EXPECT_EQ(Walk(list), "dacb");
  EXPECT_EQ(WalkBackwards(list), "bcad");
  EXPECT_EQ(CountNodes(&list), 4);
  // Positions count from 0: in "dacb" index 2 is c and index 3 is b. Index 4 equals the node count
  // and is already out of range.
  EXPECT_EQ(GetNthNode(&list, 2), &c.node);
  EXPECT_EQ(GetNthNode(&list, 4), nullptr);
  EXPECT_EQ(GetNthNode(&list, -1), nullptr);
  EXPECT_EQ(NodeIndex(&list, &b.node), 3);
  EXPECT_EQ(FindName(&list, "c"), &c.node);
  EXPECT_EQ(FindName(&list, "x"), nullptr);

  EXPECT_EQ(RemHead(&list), &d.node);
  EXPECT_EQ(RemTail(&list), &b.node);
  EXPECT_EQ(Walk(list), "ac");
  EXPECT_EQ(WalkBackwards(list), "ca");
  // b has been unlinked by RemTail, so its index is -1 rather than an old position.
  EXPECT_EQ(NodeIndex(&list, &b.node), -1);
}

// The header is zeroed and never goes through NewList. It must count as empty, and the first
// AddTail must set up the end markers, or both walks would run into null pointers.
TEST(ListsTest, AddTailOnAnAllZeroHeaderLinksBehindTheHeader) {
  ExecList list{};
  NamedNode a("a"), b("b");
  EXPECT_TRUE(IsListEmpty(&list));
  AddTail(&list, &a.node);
  AddHead(&list, &b.node);
  EXPECT_EQ(Walk(list), "ba");
  EXPECT_EQ(WalkBackwards(list), "ab");
}

// Remove clears both links of the node. That is how a second call can tell that the node is in no
// list; with the old links kept, it would write to former neighbours again.
TEST(ListsTest, SecondRemoveOfANodeChangesNothing) {
  ExecList list;
  NewList(&list);
  NamedNode a("a"), b("b");
  AddTail(&list, &a.node);
  AddTail(&list, &b.node);
  Remove(&a.node);
  EXPECT_EQ(a.node.Succ, nullptr);
  EXPECT_EQ(a.node.Pred, nullptr);
  Remove(&a.node);
  Remove(nullptr);
  EXPECT_EQ(Walk(list), "b");
  EXPECT_EQ(WalkBackwards(list), "b");
  Remove(&b.node);
  EXPECT_TRUE(IsListEmpty(&list));
}

// ------------------------------------------------------------- tag lists

constexpr uint32_t kA = TAG_USER + 1;
// The tags are consecutive because WalkTags turns the distance from kA into a letter: kC - kA is
// 2, which gives 'C'.
constexpr uint32_t kB = TAG_USER + 2;
constexpr uint32_t kC = TAG_USER + 3;
constexpr uint32_t kD = TAG_USER + 4;

// A tag's data is a plain word, so the address of the next array is carried in it as an integer.
KtWord More(const TagItem* next) { return reinterpret_cast<KtWord>(next); }

// The tags NextTagItem answers, in order, as "A1 B2 ..." with the data.
std::string WalkTags(const TagItem* list) {
  std::string walked;
  const TagItem* cursor = list;
  while (const TagItem* item = NextTagItem(&cursor)) {
    if (!walked.empty()) walked += ' ';
    walked += static_cast<char>('A' + (item->ti_Tag - kA));
    walked += std::to_string(item->ti_Data);
  }
  // The walk must also null the cursor at the end, so a further call has nothing to continue from.
  EXPECT_EQ(cursor, nullptr);
  return walked;
}

// One list with its expected walk and one expected search. The address of the second array is not
// known while the table is built, so 0xFFFF holds its place.
struct TagCase {
  const char* name;
  std::vector<TagItem> items;  // the list under test; MORE data patched below
  std::vector<TagItem> more;   // the array a TAG_MORE with data 0xFFFF points at
  std::string walked;          // what the walk answers
  uint32_t searched;           // a tag to look for
  KtWord found;                // its data, or 99 when absent
};

void PrintTo(const TagCase& tagCase, std::ostream* out) { *out << tagCase.name; }

class TagListTable : public testing::TestWithParam<TagCase> {};

TEST_P(TagListTable, SearchAndWalkAgree) {
  // A copy, because the parameter is const and the patched address must point into the `more`
  // vector that lives as long as this test body.
  TagCase tagCase = GetParam();
  for (TagItem& item : tagCase.items) {
    // A TAG_MORE whose data is 0 is left alone; it is the case in which the chain ends at null.
    if (item.ti_Tag == TAG_MORE && item.ti_Data == 0xFFFF) item.ti_Data = More(tagCase.more.data());
  }
  EXPECT_EQ(WalkTags(tagCase.items.data()), tagCase.walked);
  // 99 is the default handed to GetTagData, and no item in the table carries it as data, so
  // getting it back means the tag was not found.
  EXPECT_EQ(GetTagData(tagCase.searched, 99, tagCase.items.data()), tagCase.found);
}

// TAG_SKIP passes itself and as many items as its data says: a skip of 2 in front of kB, kC and kD
// leaves "A1 D4". Skipped items have no effect, not even a TAG_MORE, but TAG_DONE still stops the
// count. So a skip of 5, or of the largest word, ends at the terminator instead of running past
// the array.
INSTANTIATE_TEST_SUITE_P(
    Lists, TagListTable,
    testing::Values(
        TagCase{"plain", {{kA, 1}, {kB, 2}, {TAG_DONE, 0}}, {}, "A1 B2", kB, 2},
        TagCase{"first of two", {{kA, 1}, {kB, 2}, {kA, 3}, {TAG_DONE, 0}}, {}, "A1 B2 A3", kA, 1},
        TagCase{"absent", {{kA, 1}, {TAG_DONE, 0}}, {}, "A1", kC, 99},
        TagCase{"ignore", {{TAG_IGNORE, 7}, {kA, 1}, {TAG_DONE, 0}}, {}, "A1", TAG_IGNORE, 99},
        TagCase{"nothing behind DONE", {{kA, 1}, {TAG_DONE, 0}, {kB, 2}, {TAG_DONE, 0}}, {}, "A1", kB, 99},
        TagCase{"more",
                {{kA, 1}, {TAG_MORE, 0xFFFF}, {kD, 9}, {TAG_DONE, 0}},
                {{kB, 2}, {kC, 3}, {TAG_DONE, 0}},
                "A1 B2 C3",
                kC,
                3},
        TagCase{"nothing behind MORE",
                {{kA, 1}, {TAG_MORE, 0xFFFF}, {kD, 9}, {TAG_DONE, 0}},
                {{TAG_DONE, 0}},
                "A1",
                kD,
                99},
        TagCase{"more to NULL ends", {{kA, 1}, {TAG_MORE, 0}, {kD, 9}, {TAG_DONE, 0}}, {}, "A1", kD, 99},
        TagCase{"skip two",
                {{kA, 1}, {TAG_SKIP, 2}, {kB, 2}, {kC, 3}, {kD, 4}, {TAG_DONE, 0}},
                {},
                "A1 D4",
                kB,
                99},
        TagCase{"skip zero passes only itself", {{TAG_SKIP, 0}, {kB, 2}, {TAG_DONE, 0}}, {}, "B2", kB, 2},
        TagCase{"skip passes a MORE",
                {{TAG_SKIP, 1}, {TAG_MORE, 0xFFFF}, {kC, 3}, {TAG_DONE, 0}},
                {{kB, 2}, {TAG_DONE, 0}},
                "C3",
                kB,
                99},
        TagCase{"skip into DONE",
                {{kA, 1}, {TAG_SKIP, 5}, {kB, 2}, {TAG_DONE, 0}, {kC, 3}, {TAG_DONE, 0}},
                {},
                "A1",
                kC,
                99},
        TagCase{"huge skip", {{kA, 1}, {TAG_SKIP, ~KtWord{0}}, {TAG_DONE, 0}}, {}, "A1", kB, 99},
        TagCase{"skip in the array behind MORE",
                {{TAG_MORE, 0xFFFF}},
                {{TAG_SKIP, 1}, {kA, 1}, {kB, 2}, {TAG_DONE, 0}},
                "B2",
                kA,
                99}),
    [](const testing::TestParamInfo<TagCase>& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "skip two" becomes
      // "skip_two". Case names must still differ after this change. The cast keeps isalnum defined
      // for negative char values.
      std::string name = info.param.name;
      for (char& c : name) {
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(TagListTest, NullListAndNullCursor) {
  EXPECT_EQ(FindTagItem(kA, nullptr), nullptr);
  EXPECT_EQ(GetTagData(kA, 42, nullptr), 42u);
  const TagItem* cursor = nullptr;
  EXPECT_EQ(NextTagItem(&cursor), nullptr);
  EXPECT_EQ(NextTagItem(static_cast<TagItem**>(nullptr)), nullptr);
}

// kA and kB show the two sides: an item ahead of the loop is still found, while a search for an
// absent tag has to give up by itself, because no TAG_DONE is ever reached.
TEST(TagListTest, MoreCyclesEnd) {
  TagItem self[] = {{TAG_MORE, 0}};
  self[0].ti_Data = More(self);
  EXPECT_EQ(FindTagItem(kA, self), nullptr);
  EXPECT_EQ(WalkTags(self), "");

  // Two arrays that lead into each other, with a real item on the way.
  TagItem first[] = {{kA, 1}, {TAG_MORE, 0}};
  TagItem second[] = {{TAG_MORE, 0}};
  first[1].ti_Data = More(second);
  second[0].ti_Data = More(first);
  EXPECT_EQ(FindTagItem(kB, first), nullptr);
  EXPECT_EQ(GetTagData(kA, 0, first), 1u);
}

TEST(TagListTest, InlineListsCarryPointersAndEndWithDone) {
  static const char* const kText = "text";
  // Five words make two tag and data pairs plus a closing TAG_DONE without data, which lands in
  // item 2.
  const InlineTagList<5> list(kA, kText, kB, -1, TAG_DONE);
  EXPECT_EQ(reinterpret_cast<const char*>(GetTagData(kA, 0, list.get())), kText);
  // A negative int widens to a full word, as a signed option should.
  EXPECT_EQ(GetTagData(kB, 0, list.get()), ~KtWord{0});
  EXPECT_EQ(list.get()[2].ti_Tag, TAG_DONE);

  // Without a TAG_DONE among the arguments the list adds its own terminator behind the last pair.
  const InlineTagList<2> withoutDone(kC, 7);
  EXPECT_EQ(withoutDone.get()[1].ti_Tag, TAG_DONE);
  EXPECT_EQ(GetTagData(kC, 0, withoutDone.get()), 7u);
}

// ------------------------------------------------------ memory, libraries

TEST(MemoryTest, ClearFlagZeroes) {
  auto* bytes = static_cast<unsigned char*>(AllocMem(4096, MEMF_CLEAR | MEMF_PUBLIC));
  ASSERT_NE(bytes, nullptr);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(bytes[i], 0) << i;
  FreeMem(bytes, 4096);
  // A zero-size request still gives a non-null pointer that has to be freed, so callers can read
  // null as failure.
  void* empty = AllocVec(0, MEMF_ANY);
  EXPECT_NE(empty, nullptr);
  FreeVec(empty);
  FreeMem(nullptr);
}

// Registered names answer their own record; other names, and a null name, answer the built-in word
// 1. That value is non-null, so a caller's check passes, but it is no address to read from.
TEST(LibraryTest, RegisteredRecordOrBuiltInWord) {
  static int record;
  RegisterLibrary("test.library", &record);
  EXPECT_EQ(OpenLibrary("test.library", 0), &record);
  EXPECT_EQ(OpenLibrary("graphics.library", 39), kBuiltInLibrary);
  EXPECT_EQ(reinterpret_cast<KtWord>(OpenLibrary("dos.library", 40)), 1u);
  EXPECT_EQ(OpenLibrary(nullptr, 0), kBuiltInLibrary);
  CloseLibrary(&record);
  // Registering null withdraws the record, and the name falls back to the built-in answer.
  RegisterLibrary("test.library", nullptr);
  EXPECT_EQ(OpenLibrary("test.library", 0), kBuiltInLibrary);
}

}  // namespace
