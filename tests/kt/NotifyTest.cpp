// Notification records: templates, order, targets, removal and threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "tests/kt/TestClasses.h"
#include "tests/support/RequesterRecorder.h"

namespace {

// Exercises records that tie an attribute of a source object to a method call on a target.
// AddNotify stores the call, FireNotify runs the source's matching records in the order they were
// added, and RemoveNotify or the disposal of either object takes them out of play. Listeners
// either log their tag and argument words or count calls in atomic fields; the threaded tests use
// the counters. Reading the log also empties it, so each check sees only what happened since the
// one before.
constexpr uint32_t kAttribute = 0x7010100;
constexpr uint32_t kOtherAttribute = 0x7010101;

// Opens the library, then the listener class, then creates the objects, and undoes this in
// reverse. The source has tag 0 and listeners_[i] has tag i + 1, so a 3 in an expected list means
// listeners_[2].
class Notifications : public testing::Test {
 protected:
  void SetUp() override {
    OpenKtLibrary();
    ASSERT_TRUE(InitListenerClass());
    GetKtBase()->warnings = 1;
    source_ = NewListener(0);
    for (int i = 0; i < 3; ++i) listeners_[i] = NewListener(i + 1);
    // Drops whatever is in the log at this point, so that a test starts with an empty one.
    TakeLog();
  }
  void TearDown() override {
    // Tests may dispose these objects themselves and leave the pointers set, so each is checked
    // before it is disposed here.
    for (KtObject* obj : listeners_)
      if (IsLiveObject(obj)) DisposeObject(obj);
    if (IsLiveObject(source_)) DisposeObject(source_);
    // The resolver is not tied to an object and would outlast the test that set it, along with the
    // static pointers it reads.
    SetNotifyTargetResolver(nullptr);
    GetKtBase()->warnings = 0;
    // Comes after the disposals, since the objects are instances of this class.
    FreeListenerClass();
    CloseKtLibrary();
  }
  // A record on the source that logs (tag, a, b, c) at the listener.
  NotifyRecord* LogOn(uint32_t attribute, int listener, KtWord a = 0, KtWord b = 0, KtWord c = 0) {
    // The 4 counts the words that follow it: the method and its three arguments.
    return AddNotify(source_, attribute, Kt_EveryTime, listeners_[listener], 4, Listener_Log, a, b, c);
  }
  // Takes the log as it reads it, so a second call without a firing in between gives an empty
  // list.
  std::vector<int> Tags() {
    std::vector<int> tags;
    for (const LogEntry& entry : TakeLog()) tags.push_back(entry.tag);
    return tags;
  }

  KtObject* source_ = nullptr;
  KtObject* listeners_[3] = {};
  RequesterRecorder requesters_;
};

// The first two records carry trigger values 1 and 2, yet a firing with 5 calls both: the value
// does not filter. Only the attribute does, so the record on the other attribute stays silent
// until that one is fired.
TEST_F(Notifications, RecordsFireInTheOrderAddedOnEveryChange) {
  AddNotify(source_, kAttribute, 1, listeners_[2], 4, Listener_Log, 0, 0, 0);  // trigger values differ
  AddNotify(source_, kAttribute, 2, listeners_[0], 4, Listener_Log, 0, 0, 0);
  LogOn(kOtherAttribute, 1);
  AddNotify(source_, kAttribute, Kt_EveryTime, listeners_[1], 4, Listener_Log, 0, 0, 0);

  FireNotify(source_, kAttribute, 5);
  EXPECT_EQ(Tags(), (std::vector<int>{3, 1, 2}));
  FireNotify(source_, kAttribute, 5);  // the same value again fires again
  EXPECT_EQ(Tags(), (std::vector<int>{3, 1, 2}));
  FireNotify(source_, kOtherAttribute, 1);
  EXPECT_EQ(Tags(), (std::vector<int>{2}));
  FireNotify(source_, 0x7010199u, 1);  // an attribute nobody listens to
  EXPECT_TRUE(Tags().empty());
  EXPECT_EQ(requesters_.count(), 0u);
}

// Placeholders in a record are replaced by the words of the firing when the call is made; other
// words pass through unchanged. For the second case, extra, 8, value becomes 0x2222, 8, 0x1111.
TEST_F(Notifications, PlaceholdersCarryTriggerValueExtraAndArguments) {
  struct Case {
    KtWord a, b, c;
    KtWord expected[3];
  };
  // Three different values, so that a word taken from the wrong place shows up.
  const KtWord value = 0x1111, extra = 0x2222, third = 0x3333;
  const Case cases[] = {
      {Kt_TriggerValue, Kt_TriggerExtra, 9, {value, extra, 9}},
      {Kt_TriggerExtra, 8, Kt_TriggerValue, {extra, 8, value}},
      // Kt_TriggerArg takes the trigger word at its own position.
      {Kt_TriggerArg, Kt_TriggerArg, Kt_TriggerArg, {value, extra, third}},
      {1, 2, 3, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    NotifyRecord* record = LogOn(kAttribute, 0, c.a, c.b, c.c);
    FireNotify(source_, kAttribute, value, extra, third);
    const auto log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(log[0].words[i], c.expected[i]) << std::hex << c.a << " word " << i;
    // Removed after each case; otherwise the next firing would run this record too and the log
    // would hold more than one entry.
    RemoveNotify(record);
  }
}

TEST_F(Notifications, TemplatesOfTheUsualIdioms) {
  uint32_t flag = 1;
  AddNotify(source_, kAttribute, Kt_EveryTime, listeners_[0], 2, Kt_SetUserData, Kt_TriggerValue);
  // The record keeps the address of a local variable, so it may fire only while flag is in scope.
  // The flag starts at 1 so that writing 0 is visible.
  AddNotify(source_, kAttribute, Kt_EveryTime, listeners_[1], 3, Kt_WriteLong, &flag, 0);
  // A button that sets its own user data when pressed.
  AddNotify(source_, kAttribute, Kt_EveryTime, source_, 2, Kt_SetUserData, 1);
  FireNotify(source_, kAttribute, 77);
  EXPECT_EQ(DoMethod(listeners_[0], Kt_GetUserData), 77u);
  EXPECT_EQ(flag, 0u);
  EXPECT_EQ(DoMethod(source_, Kt_GetUserData), 1u);
  // The source is both owner and target of one record, so disposal has to release that record once
  // from both sides.
  DisposeObject(source_);  // its records aim at itself
  EXPECT_EQ(requesters_.count(), 0u);
}

// A record can name a role instead of an object. The value target is the object passed as the
// trigger value, while the other two ask the resolver at each firing, so they follow later changes
// without being added again.
TEST_F(Notifications, SpecialTargetsAreResolvedWhenTheRecordFires) {
  // Static because a lambda without captures can still read static locals. They are reset below
  // since they keep their values if the test runs again in the same process.
  static KtObject* activeImage = nullptr;
  static KtObject* currentLayer = nullptr;
  activeImage = nullptr;
  currentLayer = nullptr;
  AddNotify(source_, kAttribute, Kt_EveryTime, Kt_TargetValue, 4, Listener_Log, 1, 0, 0);
  AddNotify(source_, kAttribute, Kt_EveryTime, Kt_TargetActiveImage, 4, Listener_Log, 2, 0, 0);
  AddNotify(source_, kAttribute, Kt_EveryTime, Kt_TargetCurrentLayer, 4, Listener_Log, 3, 0, 0);

  // No resolver, no active image: only the value target is called.
  FireNotify(source_, kAttribute, listeners_[2]);
  EXPECT_EQ(Tags(), (std::vector<int>{3}));

  SetNotifyTargetResolver([](uint32_t special) -> KtObject* {
    return special == Kt_TargetActiveImage ? activeImage : special == Kt_TargetCurrentLayer ? currentLayer : nullptr;
  });
  FireNotify(source_, kAttribute, listeners_[0]);
  EXPECT_EQ(Tags(), (std::vector<int>{1}));  // the resolver answers NULL yet

  // The value target gives tag 1, the active image tag 2 and the current layer tag 3, in the order
  // the records were added.
  activeImage = listeners_[1];
  currentLayer = listeners_[2];
  FireNotify(source_, kAttribute, listeners_[0]);
  EXPECT_EQ(Tags(), (std::vector<int>{1, 2, 3}));

  currentLayer = listeners_[0];  // the layer changed after the records were added
  // A null value leaves the value target with nobody to call. The image still resolves to tag 2
  // and the layer now to tag 1, hence 2 before 1.
  FireNotify(source_, kAttribute, nullptr);
  EXPECT_EQ(Tags(), (std::vector<int>{2, 1}));
  EXPECT_EQ(requesters_.count(), 0u);
}

TEST_F(Notifications, HooksGetUserDataSourceAttributeAndTheValueWords) {
  struct Seen {
    KtWord userData;
    KtObject* source;
    uint32_t attribute;
    KtWord value, extra;
  };
  static std::vector<Seen> seen;
  seen.clear();
  // Runs as a plain function in place of a method call and copies the words it needs while it is
  // being called. Its lambda has no captures, so seen is static and cleared at the start.
  NotifyHook hook = [](KtWord userData, KtObject* source, uint32_t attribute, const KtWord* value) {
    seen.push_back({userData, source, attribute, value[0], value[1]});
  };
  NotifyRecord* record = AddNotifyHook(source_, kAttribute, Kt_EveryTime, hook, 0xabc);
  ASSERT_NE(record, nullptr);
  // An ordinary record on the same attribute shows that hooks and method calls can stand side by
  // side. The hook's handle goes to the same RemoveNotify, after which seen stops growing.
  LogOn(kAttribute, 0);
  FireNotify(source_, kAttribute, 5, 6);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].userData, 0xabcu);
  EXPECT_EQ(seen[0].source, source_);
  EXPECT_EQ(seen[0].attribute, kAttribute);
  EXPECT_EQ(seen[0].value, 5u);
  EXPECT_EQ(seen[0].extra, 6u);
  EXPECT_EQ(Tags(), (std::vector<int>{1}));
  RemoveNotify(record);
  FireNotify(source_, kAttribute, 5, 6);
  EXPECT_EQ(seen.size(), 1u);
}

// The first of three records removes either its neighbour or itself in the middle of a firing. A
// removed neighbour is skipped in that same firing, giving 1 and 3; a record that removes itself
// finishes its call and the rest still run.
TEST_F(Notifications, RemovingRecordsWhileFiring) {
  struct Context {
    NotifyRecord* victim;
  };
  // Case: which record the first record's call removes, and who fires.
  struct Case {
    const char* what;
    int removed;  // index of the record to remove: 0 itself, 1 the next
    std::vector<int> firstFiring;
    std::vector<int> secondFiring;
  };
  const Case cases[] = {
      {"the next record", 1, {1, 3}, {1, 3}},
      {"itself", 0, {1, 2, 3}, {2, 3}},
  };
  for (const Case& c : cases) {
    Context context{};
    NotifyRecord* records[3];
    records[0] = AddNotify(source_, kAttribute, Kt_EveryTime, listeners_[0], 1, Listener_Act);
    records[1] = LogOn(kAttribute, 1);
    records[2] = LogOn(kAttribute, 2);
    NotifyRecord* logFirst = LogOn(kOtherAttribute, 0);  // the acting listener logs through this one
    context.victim = records[c.removed];
    Fields(listeners_[0]).context = &context;
    Fields(listeners_[0]).action = [](KtObject* self, void* data) {
      auto* ctx = static_cast<Context*>(data);
      // Logged before the removal, so tag 1 shows that the call was made even when the record
      // removes itself.
      DoMethod(self, Listener_Log, 0, 0, 0);
      RemoveNotify(ctx->victim);
      // When the neighbour was removed, this action runs again in the second firing; it then
      // passes a null, which RemoveNotify ignores.
      ctx->victim = nullptr;
    };
    FireNotify(source_, kAttribute, 1);
    EXPECT_EQ(Tags(), c.firstFiring) << c.what;
    FireNotify(source_, kAttribute, 1);
    EXPECT_EQ(Tags(), c.secondFiring) << c.what;
    // One of the three is already gone; RemoveNotify does nothing for it.
    for (NotifyRecord* record : records) RemoveNotify(record);
    RemoveNotify(logFirst);
  }
}

// The removed record has already run and lies before the current one, so the position in the list
// must not slip. The first firing gives 3, then 2 from the record after the removal.
TEST_F(Notifications, AnEarlierRecordRemovedWhileFiringDoesNotStopTheRest) {
  struct Context {
    NotifyRecord* victim;
  };
  Context context{};
  context.victim = LogOn(kAttribute, 2);
  AddNotify(source_, kAttribute, Kt_EveryTime, listeners_[0], 1, Listener_Act);
  LogOn(kAttribute, 1);
  Fields(listeners_[0]).context = &context;
  Fields(listeners_[0]).action = [](KtObject*, void* data) {
    // The victim is not cleared, so the second firing removes it again, which has no effect.
    RemoveNotify(static_cast<Context*>(data)->victim);
  };
  FireNotify(source_, kAttribute, 1);
  EXPECT_EQ(Tags(), (std::vector<int>{3, 2}));
  FireNotify(source_, kAttribute, 1);
  EXPECT_EQ(Tags(), (std::vector<int>{2}));
}

// Setting A calls B, and B sets A back. This second call to A must not reach B again, so A counts
// two calls and B one, and the loop ends there.
TEST_F(Notifications, TwoObjectsBoundBothWaysStopAfterOneRound) {
  KtObject* a = listeners_[0];
  KtObject* b = listeners_[1];
  KtObject* watcher = listeners_[2];
  AddNotify(a, Listener_SetValue, Kt_EveryTime, b, 2, Listener_SetValue, Kt_TriggerValue);
  AddNotify(b, Listener_SetValue, Kt_EveryTime, a, 2, Listener_SetValue, Kt_TriggerValue);
  // The watcher needs at least one call; the check leaves open whether the inner round calls it as
  // well.
  AddNotify(a, Listener_SetValue, Kt_EveryTime, watcher, 1, Listener_Count);

  DoMethod(a, Listener_SetValue, 42);
  EXPECT_EQ(Fields(b).setCalls.load(), 1);
  EXPECT_EQ(Fields(b).value.load(), 42u);
  EXPECT_EQ(Fields(a).setCalls.load(), 2);  // the caller's call and B's answer
  EXPECT_GE(Fields(watcher).count.load(), 1);
}

// A's first record comes back to A through B. That must not keep A's second record from reaching
// C, whose own record then calls D.
TEST_F(Notifications, ANestedTriggerMayCallObjectsThatFireInTurn) {
  KtObject* a = listeners_[0];
  KtObject* b = listeners_[1];
  KtObject* c = listeners_[2];
  // The source serves as a fourth listener here.
  KtObject* d = source_;
  AddNotify(a, Listener_SetValue, Kt_EveryTime, b, 2, Listener_SetValue, Kt_TriggerValue);
  AddNotify(a, Listener_SetValue, Kt_EveryTime, c, 2, Listener_SetValue, Kt_TriggerValue);
  AddNotify(b, Listener_SetValue, Kt_EveryTime, a, 2, Listener_SetValue, Kt_TriggerValue);
  AddNotify(c, Listener_SetValue, Kt_EveryTime, d, 1, Listener_Count);

  DoMethod(a, Listener_SetValue, 9);
  EXPECT_EQ(Fields(b).setCalls.load(), 1);
  EXPECT_EQ(Fields(c).value.load(), 9u);
  EXPECT_GE(Fields(d).count.load(), 1);
}

// One thread keeps firing while this one adds and removes 2000 records on the same attribute. The
// temporary records aim at another listener, so only the standing record moves the counter.
TEST_F(Notifications, RecordsAddedAndRemovedWhileAnotherThreadFires) {
  KtObject* counter = listeners_[0];
  AddNotify(source_, kAttribute, Kt_EveryTime, counter, 1, Listener_Count);
  std::atomic<bool> done{false};
  std::thread firer([&] {
    while (!done) FireNotify(source_, kAttribute, 1);
  });
  for (int i = 0; i < 2000; ++i) {
    NotifyRecord* record = AddNotify(source_, kAttribute, Kt_EveryTime, listeners_[1], 1, Listener_Count);
    ASSERT_NE(record, nullptr);
    RemoveNotify(record);
  }
  done = true;
  // The count is read only after the thread has ended. One more firing must then add exactly 1,
  // which shows that the standing record is still in the list and called once.
  firer.join();
  const int64_t before = Fields(counter).count.load();
  FireNotify(source_, kAttribute, 1);
  EXPECT_EQ(Fields(counter).count.load(), before + 1);
}

// A handle may be passed in again after its record was removed. The method form reports this by
// returning 0.
TEST_F(Notifications, RemoveNotifyOfNullOrARemovedRecordDoesNothing) {
  NotifyRecord* record = LogOn(kAttribute, 0);
  RemoveNotify(nullptr);
  RemoveNotify(record);
  RemoveNotify(record);
  FireNotify(source_, kAttribute, 1);
  EXPECT_TRUE(Tags().empty());
  EXPECT_EQ(DoMethod(source_, Kt_RemoveNotify, record), 0u);
  EXPECT_EQ(requesters_.count(), 0u);
}

// A record whose target is disposed is no longer called, but its handle can still be passed to
// RemoveNotify. The other listener's record keeps working.
TEST_F(Notifications, DisposingATargetCutsItsRecordsOff) {
  NotifyRecord* toDisposed = LogOn(kAttribute, 0);
  LogOn(kAttribute, 1);
  DisposeObject(listeners_[0]);
  FireNotify(source_, kAttribute, 1);
  EXPECT_EQ(Tags(), (std::vector<int>{2}));
  EXPECT_EQ(requesters_.count(), 0u);  // nothing was sent to the disposed target
  RemoveNotify(toDisposed);            // still a valid handle
  EXPECT_EQ(requesters_.count(), 0u);
}

// The two objects have records aimed at each other, so disposing the source must drop its own
// records and also cut off the listener's record that points at it. Firing and disposing the
// listener afterwards would otherwise reach the disposed source.
TEST_F(Notifications, DisposingASourceReleasesItsRecordsAndTheirBackReferences) {
  NotifyRecord* record = LogOn(kAttribute, 0);
  AddNotify(listeners_[0], kAttribute, Kt_EveryTime, source_, 1, Listener_Count);  // aimed at the source
  DisposeObject(source_);
  RemoveNotify(record);  // its source is gone: nothing happens
  FireNotify(listeners_[0], kAttribute, 1);
  EXPECT_EQ(requesters_.count(), 0u);
  DisposeObject(listeners_[0]);  // no back-reference of the source's records is left in it
}

// The first record's call disposes the source in the middle of the firing. The second record
// belonged to it and must not run, so the log stays empty.
TEST_F(Notifications, ACallThatDisposesTheSourceEndsTheFiring) {
  AddNotify(source_, kAttribute, Kt_EveryTime, listeners_[0], 1, Listener_Act);
  LogOn(kAttribute, 1);
  static KtObject* toDispose = nullptr;
  toDispose = source_;
  Fields(listeners_[0]).action = [](KtObject*, void*) { DisposeObject(toDispose); };
  FireNotify(source_, kAttribute, 1);
  EXPECT_FALSE(IsLiveObject(source_));
  EXPECT_TRUE(Tags().empty());
}

// Two threads firing the same attribute must not skip each other's calls, although a loop within
// one thread is cut short. With 10000 firings each, the counter has to reach exactly 20000.
TEST_F(Notifications, TwoThreadsFiringOnOneAttributeLoseNothing) {
  KtObject* counter = listeners_[0];
  AddNotify(source_, kAttribute, Kt_EveryTime, counter, 1, Listener_Count);
  constexpr int kFires = 10000;
  auto fire = [this] {
    for (int i = 0; i < kFires; ++i) FireNotify(source_, kAttribute, i);
  };
  std::thread first(fire), second(fire);
  first.join();
  second.join();
  EXPECT_EQ(Fields(counter).count.load(), 2 * kFires);
}

// The lock taken on an object also holds back firings from other threads. The same thread may take
// it twice and still add a record, but has to release it as many times before the other thread
// gets through.
TEST_F(Notifications, KtLockIsTheRecursiveNotificationLock) {
  EXPECT_EQ(LockObject(source_), 1u);
  EXPECT_EQ(LockObject(source_), 1u);
  std::atomic<bool> fired{false};
  AddNotify(source_, kAttribute, Kt_EveryTime, listeners_[0], 1, Listener_Count);
  std::thread other([&] {
    FireNotify(source_, kAttribute, 1);
    fired = true;
  });
  // Gives the other thread time to get through if the lock did not hold it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fired.load());  // held by this thread
  UnlockObject(source_);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // One of the two locks is still held, so the other thread must still be waiting.
  EXPECT_FALSE(fired.load());
  UnlockObject(source_);
  // Waits for the delayed firing to finish, so the count read next is final: the firing was held
  // back, not lost.
  other.join();
  EXPECT_EQ(Fields(listeners_[0]).count.load(), 1);
}

}  // namespace
