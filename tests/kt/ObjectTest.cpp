// Classes, creation, dispatch by delegation and disposal.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "host/exec.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "tests/kt/TestClasses.h"
#include "tests/support/RequesterRecorder.h"

namespace {

constexpr uint32_t kParentID = 0x7100001;
constexpr uint32_t kChildID = 0x7200001;
constexpr uint32_t kSiblingID = 0x7200001;  // the same ID, answered by another class
// The high half is the class part and the low half the method number: 0x7770005 splits into 0x777
// and 5, which Root reports below as class 1911, number 5.
constexpr uint32_t kNobodysID = 0x7770005;

class ObjectCore : public testing::Test {
 protected:
  // A class is registered after the superclass it names, so TestParent is there when TestChild
  // refers to it. TearDown goes the opposite way, so that no class is freed while a subclass of it
  // still stands.
  void SetUp() override {
    OpenKtLibrary();
    ASSERT_TRUE(RegisterChainClass(parent_));
    ASSERT_TRUE(RegisterChainClass(child_));
    ASSERT_TRUE(RegisterChainClass(sibling_));
    ASSERT_TRUE(InitListenerClass());
    ASSERT_TRUE(InitContainerClass());
    // With warnings at 0 a bad call still answers 0 but shows no requester, so tests that count
    // requesters need this set.
    GetKtBase()->warnings = 1;
  }
  void TearDown() override {
    GetKtBase()->warnings = 0;
    FreeContainerClass();
    FreeListenerClass();
    FreeClass(&sibling_.cls);
    FreeClass(&child_.cls);
    FreeClass(&parent_.cls);
    CloseKtLibrary();
  }

  // Child -> Parent -> Root, and Sibling -> Root with the child's class word.
  ChainClass parent_{{}, "TestParent", "Root", 0x7100000, kParentID, 'P'};
  // The letter is the answer to the class's own ID, so a returned 'C', 'P' or 'S' tells which
  // class handled a call.
  ChainClass child_{{}, "TestChild", "TestParent", 0x7200000, kChildID, 'C'};
  ChainClass sibling_{{}, "TestSibling", "Root", 0x7200000, kSiblingID, 'S'};
  // Built before SetUp and destroyed after TearDown, so it outlives the library calls of a test.
  RequesterRecorder requesters_;
};

// Dispatch must follow the object's chain and not the ID alone: 0x7200001 gives 'C' on the child
// but 'S' on the sibling, although both classes share the class word 0x7200000.
TEST_F(ObjectCore, ThreeLevelChainAnswersEachLevelsIDs) {
  KtObject* child = NewObject("TestChild", Kt_SetUserData, 99, TAG_DONE);
  KtObject* sibling = NewObject("TestSibling", TAG_DONE);
  ASSERT_NE(child, nullptr);
  ASSERT_NE(sibling, nullptr);

  struct Case {
    KtObject* obj;
    uint32_t methodID;
    KtWord expected;
  };
  const Case cases[] = {
      {child, kChildID, 'C'},          // its own
      {child, kParentID, 'P'},         // its parent's
      {child, Kt_GetUserData, 99},     // Root's, set by a creation tag
      {sibling, kSiblingID, 'S'},      // same class ID, its own answer
      {sibling, kParentID, 0},         // not in its chain: reaches Root
  };
  for (const Case& c : cases) {
    // Cleared in each round, so the count checked after the loop belongs to the last case alone.
    requesters_.clear();
    EXPECT_EQ(DoMethod(c.obj, c.methodID), c.expected) << std::hex << c.methodID;
  }
  EXPECT_EQ(requesters_.count(), 1u);  // the sibling's unknown ID

  EXPECT_EQ(GetClassID(child), 0x7200000u);
  EXPECT_EQ(GetClassID(nullptr), 0u);
  // From the child, two steps along super end at its Root part. Following outer from there must
  // lead back to the object the caller holds.
  EXPECT_EQ(OutermostObject(child->super->super), child);
  EXPECT_EQ(child->super->outer, child);
  EXPECT_EQ(KtWordObject(DoMethod(child, Kt_Select)), child);
  EXPECT_EQ(child_.cls.instanceCount.load(), 2);  // counted by NewInstance and NewObjectA
  DisposeObject(child);
  DisposeObject(sibling);
  EXPECT_EQ(child_.cls.instanceCount.load(), 0);
  EXPECT_EQ(parent_.cls.instanceCount.load(), 0);
  // Root takes part in both chains, so its count reaches zero only when the child and the sibling
  // have both given up their Root parts.
  EXPECT_EQ(RootClass()->instanceCount.load(), 0);
}

TEST_F(ObjectCore, UnhandledIDReachesRootAndShowsTheInternalError) {
  KtObject* child = NewObject("TestChild", TAG_DONE);
  EXPECT_EQ(DoMethod(child, kNobodysID, 1, 2), 0u);
  const auto shown = requesters_.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Kt.library Internal Error");
  EXPECT_EQ(shown[0].text,
            "(Press OK to continue, not Cancel)\nMessage: Unknown Method Class 1911 Number 5  at Root Level\n");

  // Switching warnings off silences the requester but not the answer: the call still gives 0 and
  // the count stays at the 1 from before.
  GetKtBase()->warnings = 0;
  EXPECT_EQ(DoMethod(child, kNobodysID), 0u);
  EXPECT_EQ(requesters_.count(), 1u);
  DisposeObject(child);
}

// The tag list is walked as a series of calls. The 7 is set, TAG_SKIP with 1 passes over the
// single item that would set 8, the unknown ID costs one requester without stopping creation, and
// TAG_MORE moves on to the tail, whose TAG_DONE ends the walk. That is why the first array has no
// TAG_DONE.
TEST_F(ObjectCore, CreationTagsAreMethodCallsThroughMoreAndSkip) {
  const TagItem tail[] = {{Kt_SetHelpText, ToKtWord("help")}, {TAG_DONE, 0}};
  const TagItem tags[] = {{Kt_SetUserData, 7},
                          {TAG_SKIP, 1},
                          {Kt_SetUserData, 8},  // skipped
                          {kNobodysID, 3},      // reaches Root, ignored
                          {TAG_MORE, ToKtWord(tail)}};
  KtObject* obj = NewObjectA("TestChild", tags);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(DoMethod(obj, Kt_GetUserData), 7u);
  EXPECT_STREQ(KtWordPointer<const char>(DoMethod(obj, Kt_GetHelpText)), "help");
  EXPECT_EQ(requesters_.count(), 1u);
  DisposeObject(obj);
}

TEST_F(ObjectCore, UnregisteredClassGivesNullAndAddsNoChild) {
  EXPECT_EQ(NewObject("NoSuchClass", TAG_DONE), nullptr);
  EXPECT_EQ(NewObject("testchild", TAG_DONE), nullptr);  // names compare exactly
  KtObject* parent = NewObject("Container", TAG_DONE);
  // Drops the calls logged while the container was created, so that anything found afterwards
  // comes from the failed NewChildObject. The group query follows that check because it is a call
  // on the container too.
  TakeReceived(parent);
  EXPECT_EQ(NewChildObject(parent, "NoSuchClass", TAG_DONE), nullptr);
  EXPECT_TRUE(TakeReceived(parent).empty());
  EXPECT_EQ(DoMethod(parent, Kt_GetFirstGroupObject), 0u);
  DisposeObject(parent);
}

TEST_F(ObjectCore, ChildrenAreAddedAtTheTailAndReachedInOrder) {
  KtObject* parent = NewObject("Container", TAG_DONE);
  KtObject* children[3];
  for (int i = 0; i < 3; ++i) {
    children[i] = NewChildObject(parent, "Listener", TAG_DONE);
    ASSERT_NE(children[i], nullptr);
    // Numbers the children in creation order, so the log shows both who was called and in which
    // order.
    Fields(children[i]).tag = i + 1;
  }
  TakeLog();
  DoMethodOnChildren(parent, Listener_Log, 10, 20);
  const auto log = TakeLog();
  ASSERT_EQ(log.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].tag, i + 1);
    EXPECT_EQ(log[i].words[0], 10u);
    EXPECT_EQ(log[i].words[1], 20u);
    // Two arguments were passed, and the third recorded word is expected to be zero.
    EXPECT_EQ(log[i].words[2], 0u);
  }
  DoMethodOnChildren(nullptr, Listener_Log);  // nothing to walk
  EXPECT_TRUE(TakeLog().empty());
  DisposeObject(parent);  // disposes the members too
  // The children are freed by now. Their addresses may be given to IsLiveObject but their fields
  // must not be read.
  for (KtObject* child : children) EXPECT_FALSE(IsLiveObject(child));
}

TEST_F(ObjectCore, RelayoutAsksLaysOutRestoresTheClipAndDraws) {
  KtObject* obj = NewObject("Container", TAG_DONE);
  // The pointer leads to the object's own box, not to a copy, so the values written here are what
  // RelayoutObject works with.
  auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
  box->left = 3;
  box->top = 4;
  box->width = 50;
  box->height = 60;
  box->maxWidth = box->maxHeight = 100;
  // A made-up address that is only passed along and compared. The test relies on nothing in the
  // relayout reading through it.
  Region* clip = reinterpret_cast<Region*>(0x4000);
  box->clipRegion = clip;
  // Removes the test's own Kt_GetBox call from the log, so the five calls counted below are those
  // of RelayoutObject.
  TakeReceived(obj);
  RelayoutObject(obj);
  const auto calls = TakeReceived(obj);
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0].methodID, Kt_GetBox);
  EXPECT_EQ(calls[1].methodID, Kt_AskMinMax);
  EXPECT_EQ(calls[2].methodID, Kt_Layout);
  // Kt_Layout receives left, top, width and height in that order, taken from the box as it stood
  // before the call.
  EXPECT_EQ((std::vector<KtWord>(calls[2].words, calls[2].words + 4)), (std::vector<KtWord>{3, 4, 50, 60}));
  EXPECT_EQ(calls[3].methodID, Kt_SetClipRegion);
  EXPECT_EQ(calls[3].words[0], ToKtWord(clip));
  EXPECT_EQ(calls[4].methodID, Kt_DrawObject);
  EXPECT_EQ(box->width, 50);
  EXPECT_EQ(requesters_.count(), 0u);
  DisposeObject(obj);
  EXPECT_EQ(RelayoutObject(nullptr), 0u);
}

// The writer installed below captures nothing, so it hands its arguments back through these two
// variables.
KtObject* savedObject = nullptr;
WriteContext* savedContext = nullptr;

TEST_F(ObjectCore, SaveObjectWritesTheOutermostObjectThroughTheTextWriter) {
  KtObject* obj = NewObject("TestChild", TAG_DONE);
  auto* context = reinterpret_cast<WriteContext*>(0x77);
  EXPECT_EQ(DoMethod(obj, Kt_SaveObject, context), 0u);  // no writer installed
  SetSaveObjectFunction([](KtObject* o, WriteContext* c) -> KtWord {
    savedObject = o;
    savedContext = c;
    return 5;
  });
  // The call goes to the Root part, yet the writer must receive the whole object, since saving
  // from an inner part would lose the outer classes. The 5 shows that the writer's answer is
  // passed through unchanged.
  EXPECT_EQ(DoMethod(RootPart(obj), Kt_SaveObject, context), 5u);
  EXPECT_EQ(savedObject, obj);
  EXPECT_EQ(savedContext, context);
  // The first check of this test needs a state without a writer, so the test leaves none behind.
  SetSaveObjectFunction(nullptr);
  DisposeObject(obj);
}

// Each step removes one reason for a missing font: first there is no RastPort, then a RastPort
// without a font, and last no RenderInfo at all. The answer is 0 each time.
TEST_F(ObjectCore, FontCellWidthWithoutAFontIsZero) {
  RenderInfo info{};
  EXPECT_EQ(FontCellWidth(&info), 0u);
  RastPort rastPort;
  info.rastPort = &rastPort;
  EXPECT_EQ(FontCellWidth(&info), 0u);
  EXPECT_EQ(FontCellWidth(nullptr), 0u);
}

TEST_F(ObjectCore, NewInstanceByNameMakesAnObjectWithoutTags) {
  KtObject* obj = NewInstanceByName("TestChild", 0);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->super->outer, obj);
  EXPECT_EQ(DoMethod(obj, kParentID), 'P');
  EXPECT_EQ(NewInstanceByName("NoSuchClass", 0), nullptr);
  DisposeObject(obj);
  // An object made by this route must bring the count back to zero on disposal, just as one made
  // by NewObject does.
  EXPECT_EQ(child_.cls.instanceCount.load(), 0);
}

TEST_F(ObjectCore, PrintMethodNameNamesTheRowOrTheNumber) {
  struct Case {
    uint32_t methodID;
    const char* printed;
  };
  const Case cases[] = {
      {Kt_GetObjectName, "Method=Kt_GetObjectName, (Class=Root)\n"},
      {Kt_SetLabel, "Method=40 (Class=Root)\n"},
  };
  for (const Case& c : cases) {
    // Capture is started and collected once per case, because googletest allows one stdout capture
    // at a time.
    testing::internal::CaptureStdout();
    PrintMethodName(c.methodID);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
  }
}

// A stale pointer is still accepted by DoMethod and DisposeObject, which answer 0 and do not run
// the class code again. The destructor count, taken before the first disposal, must therefore rise
// by exactly one over the whole test.
TEST_F(ObjectCore, CallsOnDisposedObjectsAnswerZeroAndWarn) {
  KtObject* obj = NewObject("TestChild", TAG_DONE);
  const int before = child_.destructed.load();
  EXPECT_EQ(DisposeObject(obj), 1u);
  EXPECT_EQ(child_.destructed.load(), before + 1);
  EXPECT_FALSE(IsLiveObject(obj));

  struct Case {
    const char* what;
    KtWord (*call)(KtObject*);
    const char* warning;
  };
  const Case cases[] = {
      {"method", [](KtObject* o) { return DoMethod(o, kChildID); }, "DoMethod on freed object!"},
      {"method again", [](KtObject* o) { return DoMethod(o, Kt_GetUserData); }, "DoMethod on freed object!"},
      {"second disposal", [](KtObject* o) { return DisposeObject(o); }, "Tried to Dispose object twice!"},
  };
  for (const Case& c : cases) {
    requesters_.clear();
    EXPECT_EQ(c.call(obj), 0u) << c.what;
    const auto shown = requesters_.shown();
    ASSERT_EQ(shown.size(), 1u) << c.what;
    EXPECT_EQ(shown[0].title, "Warning");
    EXPECT_EQ(shown[0].text, c.warning);
  }
  EXPECT_EQ(child_.destructed.load(), before + 1);

  requesters_.clear();
  GetKtBase()->warnings = 0;
  EXPECT_EQ(DoMethod(obj, kChildID), 0u);
  EXPECT_EQ(DisposeObject(obj), 0u);
  EXPECT_EQ(requesters_.count(), 0u);
  EXPECT_EQ(DisposeObject(nullptr), 0u);
  EXPECT_EQ(DoMethod(nullptr, kChildID), 0u);
}

// In each round one thread disposes the object and the other is told that it came too late, so 200
// rounds give 200 destructor runs and 200 warnings, whichever thread wins.
TEST_F(ObjectCore, TwoThreadsDisposingOneObjectRunItsDestructorOnce) {
  const int before = child_.destructed.load();
  constexpr int kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    KtObject* obj = NewObject("TestChild", TAG_DONE);
    std::atomic<bool> go{false};
    auto dispose = [&] {
      while (!go) std::this_thread::yield();
      DisposeObject(obj);
    };
    std::thread first(dispose), second(dispose);
    go = true;
    // Both threads hold obj and go by reference, so they must be finished before the round ends
    // and these variables go away.
    first.join();
    second.join();
  }
  EXPECT_EQ(child_.destructed.load(), before + kRounds);
  const auto shown = requesters_.shown();
  ASSERT_EQ(shown.size(), static_cast<size_t>(kRounds));
  for (const auto& requester : shown) EXPECT_EQ(requester.text, "Tried to Dispose object twice!");
  EXPECT_EQ(RootClass()->instanceCount.load(), 0);
}

// Kt_Dispose sent to the innermost part must free the outer parts too, without a requester,
// because this is a first disposal and not a repeated one.
TEST_F(ObjectCore, KtDisposeOnTheRootPartDisposesTheWholeChain) {
  KtObject* obj = NewObject("TestChild", TAG_DONE);
  KtObject* rootPart = RootPart(obj);
  ASSERT_NE(rootPart, nullptr);
  EXPECT_EQ(DoMethod(rootPart, Kt_Dispose), 1u);
  EXPECT_FALSE(IsLiveObject(obj));
  EXPECT_FALSE(IsLiveObject(rootPart));
  EXPECT_EQ(RootClass()->instanceCount.load(), 0);
  EXPECT_EQ(requesters_.count(), 0u);
}

// Tests the condition before looking at the clock, so a condition that already holds returns at
// once, even with a limit of zero. The steady clock keeps changes of the system time from
// stretching or cutting the wait.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TEST_F(ObjectCore, DeferredDisposalWaitsForARunningCall) {
  KtObject* obj = NewListener(1);
  const int before = ListenerDisposals();
  std::thread caller([obj] { DoMethod(obj, Listener_Block); });
  // Disposal may be requested only once the other thread is known to be inside the method,
  // otherwise there would be no running call to wait for.
  ASSERT_TRUE(WaitFor([obj] { return Fields(obj).blocked.load(); }));

  EXPECT_EQ(DisposeObjectAsync(obj), 1u);
  EXPECT_EQ(GetKtBase()->liveThreads.load(), 1);
  // Gives the disposal thread ample time to go wrong. After 400 ms it must still exist and the
  // object must still be alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_NE(FindTask("Kt_AsyncDisposeObject Thread"), nullptr);
  EXPECT_EQ(ListenerDisposals(), before);  // still inside its method
  EXPECT_TRUE(IsLiveObject(obj));

  // Lets the blocked method return. This has to come before the join, which would otherwise wait
  // forever.
  Fields(obj).release = true;
  caller.join();
  EXPECT_TRUE(WaitFor([&] { return ListenerDisposals() == before + 1; }));
  // The disposal count can rise before the thread has ended, so its end is awaited separately,
  // ahead of TearDown closing the library.
  EXPECT_TRUE(WaitFor([] { return GetKtBase()->liveThreads.load() == 0; }));
  EXPECT_FALSE(IsLiveObject(obj));
  EXPECT_EQ(requesters_.count(), 0u);
}

TEST_F(ObjectCore, AnObjectDisposesItselfFromItsOwnMethod) {
  KtObject* obj = NewListener(1);
  const int before = ListenerDisposals();
  // The method runs to its end on a live object.
  EXPECT_EQ(DoMethod(obj, Listener_DisposeSelf), 1u);
  EXPECT_TRUE(WaitFor([&] { return ListenerDisposals() == before + 1; }));
  EXPECT_TRUE(WaitFor([] { return GetKtBase()->liveThreads.load() == 0; }));
}

// Either disposal may come first. Whichever is second shows the warning, so the count is one in
// both orders, and it is read after the background thread has ended.
TEST_F(ObjectCore, DeferredDisposalOfAnObjectDisposedMeanwhileWarnsOnce) {
  KtObject* obj = NewListener(1);
  EXPECT_EQ(DisposeObjectAsync(obj), 1u);
  DisposeObject(obj);
  EXPECT_TRUE(WaitFor([] { return GetKtBase()->liveThreads.load() == 0; }));
  const auto shown = requesters_.shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Tried to Dispose object twice!");
  EXPECT_EQ(DisposeObjectAsync(nullptr), 0u);
}

// The walk starts at the parent, so the button is passed over although it has class word 0x7200000
// itself. It goes on to the group, whose chain lacks that word, and stops at the window. The Root
// word matches any chain, so it gives the nearest ancestor, the group.
TEST_F(ObjectCore, FindAncestorOfClassWalksTheBoxParents) {
  KtObject* window = NewObject("TestSibling", TAG_DONE);   // class word 0x7200000
  KtObject* group = NewObject("TestParent", TAG_DONE);     // class word 0x7100000
  KtObject* button = NewObject("TestChild", TAG_DONE);     // its chain holds 0x7100000 too
  auto box = [](KtObject* o) { return KtWordPointer<LayoutBox>(DoMethod(o, Kt_GetBox)); };
  box(group)->parent = RootPart(window);  // parents may record any part of an object
  box(button)->parent = group;

  EXPECT_EQ(FindAncestorOfClass(window, 0x7200000), nullptr);  // top level
  EXPECT_EQ(FindAncestorOfClass(button, 0x7200000), window);
  EXPECT_EQ(FindAncestorOfClass(button, 0x7100000), group);    // never the object itself
  EXPECT_EQ(FindAncestorOfClass(button, RootClassWord), group);
  EXPECT_EQ(FindAncestorOfClass(button, 0x7300000), nullptr);
  EXPECT_EQ(GetParentObject(button), group);
  EXPECT_EQ(GetParentObject(nullptr), nullptr);
  for (KtObject* o : {button, group, window}) DisposeObject(o);
}

// The right and bottom edges are outside the box: left 10 and width 5 cover x from 10 to 14, top
// 20 and height 4 cover y from 20 to 23. Hence 14,23 hits while 15,20 and 10,24 miss.
TEST_F(ObjectCore, HitTestUsesTheBoxAndTheHideCount) {
  KtObject* obj = NewObject("TestChild", TAG_DONE);
  auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
  box->left = 10;
  box->top = 20;
  box->width = 5;
  box->height = 4;
  struct Case {
    int32_t x, y;
    uint32_t hit;
  };
  const Case cases[] = {{10, 20, 1}, {14, 23, 1}, {15, 20, 0}, {10, 24, 0}, {9, 21, 0}, {12, 19, 0}};
  for (const Case& c : cases) EXPECT_EQ(ObjectHitTest(obj, c.x, c.y), c.hit) << c.x << "," << c.y;
  DoMethod(obj, Kt_Hide);
  // The point 12,21 lies inside the box, so the miss comes from the hiding.
  EXPECT_EQ(ObjectHitTest(obj, 12, 21), 0u);
  EXPECT_EQ(ObjectHitTest(nullptr, 12, 21), 0u);
  DisposeObject(obj);
}

TEST_F(ObjectCore, MethodTablesAreSearchedUpTheSuperclassChain) {
  // The test classes have empty tables; Root's rows are found through them.
  const MethodDesc* row = FindMethodEntry(&child_.cls, Kt_SetObjectName);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->argumentFormat, "%s");
  // The child class does answer this ID when called, but a lookup sees table rows and not what a
  // dispatcher handles.
  EXPECT_EQ(FindMethodEntry(&child_.cls, kChildID), nullptr);
  row = FindMethodEntry(RootClass(), Kt_GetObjectName);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->name, "Kt_GetObjectName");
  EXPECT_EQ(row->kind, KtMethodKindGet);
  EXPECT_EQ(row->pairedID, Kt_SetObjectName);

  // The first three characters of a name do not count.
  row = FindMethodByName("Xy_DisableObject");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->methodID, Kt_DisableObject);
  EXPECT_EQ(FindMethodByName("Kt_NoSuchMethod"), nullptr);
  // Shorter than the ignored prefix, so no name is left to compare.
  EXPECT_EQ(FindMethodByName("Kt"), nullptr);
  EXPECT_EQ(FindClass("TestChild")->superclass, &parent_.cls);
}

}  // namespace
