/*
 * Checks a lock that many tasks may hold for reading and one task for writing, with nesting and
 * upgrading from read to write. The tests start helper tasks, wait until the lock's own queues
 * show them as waiting, then release a hold and look at who gets in. Inspect provides those
 * snapshots and Eventually polls them, so the order of events does not hang on fixed delays. Tests
 * that use a lock normally end with ExpectFree, which proves that counts, owner and queues are
 * back to idle. A stress run with mixed readers and writers closes the set.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "host/SharedLock.h"
#include "host/exec.h"
#include "tests/support/TestTask.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A copy of the lock's counters, in which waiting tasks are included: a queued reader is already
// in `readers` and a queued writer in `exclusive`. Only `owner` tells who really has exclusive
// access.
struct LockState {
  int readers;
  uint32_t exclusive;
  int recursion;
  Task* owner;
  int writersWaiting;
  int readersWaiting;
};

// Reads the fields under the lock's inner semaphore so that they belong to the same moment. The
// copy can be out of date as soon as the semaphore is released, so a test may rely only on states
// that cannot change by themselves.
LockState Inspect(SharedLock* lock) {
  ObtainSemaphore(&lock->Semaphore);
  const LockState state{lock->ReaderCount, lock->ExclusiveCount,           lock->Recursion,
                        lock->Owner,       CountNodes(&lock->WriterWaits), CountNodes(&lock->ReaderWaits)};
  ReleaseSemaphore(&lock->Semaphore);
  return state;
}

// Checks the condition before the clock, so one that already holds succeeds whatever the limit. A
// timeout gives false, which turns a hang into a failed assertion.
bool Eventually(const std::function<bool()>& condition, milliseconds limit = milliseconds(20000)) {
  const auto end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() > end) return false;
    Delay(1);
  }
  return true;
}

void ExpectFree(SharedLock* lock) {
  const LockState state = Inspect(lock);
  EXPECT_EQ(state.readers, 0);
  EXPECT_EQ(state.exclusive, 0u);
  EXPECT_EQ(state.recursion, 0);
  EXPECT_EQ(state.owner, nullptr);
  // Read outside the semaphore, unlike the snapshot, so call this when no other task is using the
  // lock any more.
  EXPECT_TRUE(IsListEmpty(&lock->Readers));
  EXPECT_EQ(state.writersWaiting, 0);
  EXPECT_EQ(state.readersWaiting, 0);
}

// Gives each test a fresh lock. me_ is the task of the test body, for comparison with the lock's
// owner.
class SharedLockTest : public testing::Test {
 protected:
  void SetUp() override {
    lock_ = CreateSharedLock();
    ASSERT_NE(lock_, nullptr);
    me_ = FindTask(nullptr);
    ASSERT_NE(me_, nullptr);
  }
  void TearDown() override { DeleteSharedLock(lock_); }
  SharedLock* lock_ = nullptr;
  Task* me_ = nullptr;
};

TEST_F(SharedLockTest, OneTaskNestsAndLeavesTheLockFree) {
  ExpectFree(lock_);
  ASSERT_EQ(ObtainLockShared(lock_), 1);
  EXPECT_EQ(Inspect(lock_).readers, 1);
  // The only reader is the caller itself, so the upgrade goes through without waiting.
  ASSERT_EQ(ObtainLockExclusive(lock_), 1);
  LockState state = Inspect(lock_);
  EXPECT_EQ(state.owner, me_);
  EXPECT_EQ(state.exclusive, 1u);
  EXPECT_EQ(state.recursion, 0);
  ASSERT_EQ(ObtainLockExclusive(lock_), 1);
  state = Inspect(lock_);
  EXPECT_EQ(state.exclusive, 2u);
  // `exclusive` counts the holds and `recursion` those beyond the first: two nested holds give 2
  // and 1.
  EXPECT_EQ(state.recursion, 1);
  // The owner may also read again without waiting.
  ASSERT_EQ(ObtainLockShared(lock_), 1);
  ReleaseLockShared(lock_);
  ReleaseLockExclusive(lock_);
  state = Inspect(lock_);
  EXPECT_EQ(state.owner, me_);
  EXPECT_EQ(state.exclusive, 1u);
  // The last exclusive release clears the owner, but the read taken at the start is still held
  // until the release below.
  ReleaseLockExclusive(lock_);
  EXPECT_EQ(Inspect(lock_).owner, nullptr);
  ReleaseLockShared(lock_);
  ExpectFree(lock_);
}

TEST_F(SharedLockTest, ReaderWaitsForTheLastExclusiveRelease) {
  ASSERT_EQ(ObtainLockExclusive(lock_), 1);
  ASSERT_EQ(ObtainLockExclusive(lock_), 1);
  std::atomic<bool> reading{false};
  std::atomic<Clock::rep> readAt{0};
  TestTask reader([&] {
    EXPECT_EQ(ObtainLockShared(lock_), 1);
    readAt = Clock::now().time_since_epoch().count();
    reading = true;
    ReleaseLockShared(lock_);
  });
  // Waits until the reader is really queued; otherwise the releases could come first and the test
  // would not cover the wake-up.
  ASSERT_TRUE(Eventually([&] { return Inspect(lock_).readersWaiting == 1; }));
  EXPECT_EQ(Inspect(lock_).readers, 1) << "a waiting reader counts as a reader";
  ReleaseLockExclusive(lock_);
  // Time for a wrongly woken reader to show itself, since one of the two exclusive holds is still
  // there.
  Delay(3);
  EXPECT_FALSE(reading.load()) << "still owned after the inner release";
  // Taken before the release, so the measured time covers the whole hand-over. Under 100 ms means
  // the reader was woken and did not sit out a long wait.
  const auto released = Clock::now();
  ReleaseLockExclusive(lock_);
  ASSERT_TRUE(reader.join());
  EXPECT_LT(Clock::rep(readAt.load()) - released.time_since_epoch().count(),
            std::chrono::duration_cast<Clock::duration>(milliseconds(100)).count());
  ExpectFree(lock_);
}

TEST_F(SharedLockTest, ReleaseOfTheLastReaderLetsTheWriterIn) {
  ASSERT_EQ(ObtainLockShared(lock_), 1);
  std::atomic<bool> owning{false};
  std::atomic<bool> mayRelease{false};
  TestTask writer([&] {
    EXPECT_EQ(ObtainLockExclusive(lock_), 1);
    EXPECT_EQ(Inspect(lock_).owner, FindTask(nullptr));
    owning = true;
    while (!mayRelease.load()) Delay(1);
    ReleaseLockExclusive(lock_);
  });
  ASSERT_TRUE(Eventually([&] { return Inspect(lock_).writersWaiting == 1; }));
  // The count is 1 although no one owns the lock yet, so it cannot be used to tell whether a
  // writer is active.
  EXPECT_EQ(Inspect(lock_).exclusive, 1u) << "a waiting writer raises the exclusive count";
  EXPECT_FALSE(owning.load());
  ReleaseLockShared(lock_);
  ASSERT_TRUE(Eventually([&] { return owning.load(); }));
  EXPECT_EQ(Inspect(lock_).owner, writer.task());
  mayRelease = true;
  ASSERT_TRUE(writer.join());
  ExpectFree(lock_);
}

TEST_F(SharedLockTest, OutermostExclusiveReleaseHandsOverToTheWaitingWriter) {
  ASSERT_EQ(ObtainLockExclusive(lock_), 1);
  ASSERT_EQ(ObtainLockExclusive(lock_), 1);
  std::atomic<bool> owning{false};
  TestTask writer([&] {
    EXPECT_EQ(ObtainLockExclusive(lock_), 1);
    owning = true;
    ReleaseLockExclusive(lock_);
  });
  ASSERT_TRUE(Eventually([&] { return Inspect(lock_).writersWaiting == 1; }));
  // Two nested holds of this task plus the one waiting writer.
  EXPECT_EQ(Inspect(lock_).exclusive, 3u);
  ReleaseLockExclusive(lock_);
  // The inner release must not hand the lock over; the pause gives a mistaken hand-over time to
  // show.
  Delay(3);
  EXPECT_FALSE(owning.load());
  EXPECT_EQ(Inspect(lock_).owner, me_);
  ReleaseLockExclusive(lock_);
  ASSERT_TRUE(writer.join());
  EXPECT_TRUE(owning.load());
  ExpectFree(lock_);
}

// An upgrade waits for the reads of other tasks only; waiting for its own two would never end, and
// the 5 second limit would report it. The reads stay counted during ownership and may be given
// back before the exclusive hold.
TEST_F(SharedLockTest, UpgradeDoesNotWaitForItsOwnReads) {
  ASSERT_TRUE(RunInTask(
      [this] {
        ASSERT_EQ(ObtainLockShared(lock_), 1);
        ASSERT_EQ(ObtainLockShared(lock_), 1);
        ASSERT_EQ(ObtainLockExclusive(lock_), 1);
        EXPECT_EQ(Inspect(lock_).owner, FindTask(nullptr));
        EXPECT_EQ(Inspect(lock_).readers, 2);
        ReleaseLockShared(lock_);
        ReleaseLockShared(lock_);
        ReleaseLockExclusive(lock_);
      },
      milliseconds(5000)));
  ExpectFree(lock_);
}

// A waiting writer does not shut out new readers while the lock is held for reading. The price is
// that the writer must also outwait readers that came after it, here the second one.
TEST_F(SharedLockTest, ReaderGetsInWhileAWriterWaitsAndTheWriterWaitsForItToo) {
  ASSERT_EQ(ObtainLockShared(lock_), 1);
  std::atomic<bool> owning{false};
  TestTask writer([&] {
    EXPECT_EQ(ObtainLockExclusive(lock_), 1);
    owning = true;
    ReleaseLockExclusive(lock_);
  });
  ASSERT_TRUE(Eventually([&] { return Inspect(lock_).writersWaiting == 1; }));
  std::atomic<bool> readerIn{false}, readerMayLeave{false};
  TestTask reader([&] {
    const auto start = Clock::now();
    EXPECT_EQ(ObtainLockShared(lock_), 1);
    // The first read hold is still there and the writer still queued, so getting in quickly shows
    // that the reader did not line up behind the writer.
    EXPECT_LT(Clock::now() - start, milliseconds(100));
    readerIn = true;
    while (!readerMayLeave.load()) Delay(1);
    ReleaseLockShared(lock_);
  });
  ASSERT_TRUE(Eventually([&] { return readerIn.load(); }));
  ReleaseLockShared(lock_);
  Delay(3);
  EXPECT_FALSE(owning.load()) << "the second reader still holds the lock";
  readerMayLeave = true;
  ASSERT_TRUE(reader.join());
  ASSERT_TRUE(writer.join());
  EXPECT_TRUE(owning.load());
  ExpectFree(lock_);
}

// Two readers that both want to upgrade would block each other for good if each waited for the
// other's read to go. One has to be let in while the other is itself waiting. The rounds repeat
// this with varying timing.
TEST_F(SharedLockTest, TwoUpgradingReadersBothFinish) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> reading{0};
    std::atomic<int> owners{0};
    std::atomic<int> overlaps{0};
    auto upgrader = [&] {
      ASSERT_EQ(ObtainLockShared(lock_), 1);
      // Neither task goes on to upgrade until both hold a read, which forces the conflict in each
      // round.
      ++reading;
      while (reading.load() < 2) Delay(1);
      ASSERT_EQ(ObtainLockExclusive(lock_), 1);
      // A count other than 1 means that both tasks were owners at once. The count goes down before
      // the release, so the next owner never meets a leftover.
      if (++owners != 1) ++overlaps;
      if (Inspect(lock_).owner != FindTask(nullptr)) ++overlaps;
      --owners;
      ReleaseLockShared(lock_);
      ReleaseLockExclusive(lock_);
    };
    TestTask first(upgrader, "first upgrader");
    TestTask second(upgrader, "second upgrader");
    ASSERT_TRUE(first.join(milliseconds(10000))) << "round " << round;
    ASSERT_TRUE(second.join(milliseconds(10000))) << "round " << round;
    EXPECT_EQ(overlaps.load(), 0);
    ExpectFree(lock_);
  }
}

// When the main read goes, the upgrader's own read is the only one left. It blocks the plain
// writer but not the upgrader, so the upgrader must go first and the writer second.
TEST_F(SharedLockTest, PlainWriterWaitsBehindAnUpgraderThatHoldsReads) {
  ASSERT_EQ(ObtainLockShared(lock_), 1);
  std::atomic<int> order{0};
  std::atomic<int> upgraderTurn{0}, writerTurn{0};
  TestTask upgrader([&] {
    ObtainLockShared(lock_);
    ObtainLockExclusive(lock_);
    upgraderTurn = ++order;
    ReleaseLockShared(lock_);
    ReleaseLockExclusive(lock_);
  });
  // The upgrader has to be queued before the writer starts, so that the order of waiting is fixed.
  ASSERT_TRUE(Eventually([&] { return Inspect(lock_).writersWaiting == 1; }));
  TestTask writer([&] {
    ObtainLockExclusive(lock_);
    writerTurn = ++order;
    ReleaseLockExclusive(lock_);
  });
  ASSERT_TRUE(Eventually([&] { return Inspect(lock_).writersWaiting == 2; }));
  ReleaseLockShared(lock_);
  ASSERT_TRUE(upgrader.join());
  ASSERT_TRUE(writer.join());
  EXPECT_EQ(upgraderTurn.load(), 1) << "the writer must not take the lock from under the upgrader's reads";
  EXPECT_EQ(writerTurn.load(), 2);
  ExpectFree(lock_);
}

TEST_F(SharedLockTest, WriterWithoutAFreeSignalBitStillGetsTheLock) {
  ASSERT_EQ(ObtainLockShared(lock_), 1);
  std::atomic<bool> owning{false};
  TestTask writer([&] {
    // Uses up this task's signal bits, so the lock cannot get a fresh one to wake it with and
    // needs another way to wait.
    for (int bit = 17; bit <= kLastFreeSignal; ++bit) AllocSignal(bit);
    // Keeps whatever is printed about missing signals out of the test output.
    testing::internal::CaptureStdout();
    EXPECT_EQ(ObtainLockExclusive(lock_), 1);
    testing::internal::GetCapturedStdout();
    owning = true;
    ReleaseLockExclusive(lock_);
  });
  ASSERT_TRUE(Eventually([&] { return Inspect(lock_).writersWaiting == 1; }));
  ReleaseLockShared(lock_);
  ASSERT_TRUE(writer.join());
  EXPECT_TRUE(owning.load());
  ExpectFree(lock_);
}

TEST_F(SharedLockTest, ReleasesByTasksThatHoldNothingChangeNothing) {
  ASSERT_EQ(ObtainLockShared(lock_), 1);
  ASSERT_EQ(ObtainLockExclusive(lock_), 1);
  // The helper task has no holds, so its releases must leave the counts of the real holder alone.
  ASSERT_TRUE(RunInTask([&] {
    ReleaseLockExclusive(lock_);
    ReleaseLockShared(lock_);
  }));
  const LockState state = Inspect(lock_);
  EXPECT_EQ(state.owner, me_);
  EXPECT_EQ(state.exclusive, 1u);
  EXPECT_EQ(state.readers, 1);
  ReleaseLockExclusive(lock_);
  // One release more than was obtained. The count is unsigned, so taking 1 from 0 would give a
  // huge number and the lock would look held for ever.
  ReleaseLockExclusive(lock_);
  EXPECT_EQ(Inspect(lock_).exclusive, 0u) << "a surplus release must not wrap the count";
  ReleaseLockShared(lock_);
  ExpectFree(lock_);
}

TEST(SharedLockEdgeTest, NullLockAndThreadsWithoutATask) {
  EXPECT_EQ(ObtainLockShared(nullptr), 0);
  EXPECT_EQ(ObtainLockExclusive(nullptr), 0);
  ReleaseLockShared(nullptr);
  ReleaseLockExclusive(nullptr);
  DeleteSharedLock(nullptr);
  SharedLock* lock = CreateSharedLock();
  ASSERT_NE(lock, nullptr);
  // A bare thread has no task the lock could record as holder, so both calls must answer 0 and
  // leave the lock unchanged.
  std::thread stranger([lock] {
    testing::internal::CaptureStdout();
    EXPECT_EQ(ObtainLockShared(lock), 0);
    EXPECT_EQ(ObtainLockExclusive(lock), 0);
    testing::internal::GetCapturedStdout();
  });
  stranger.join();
  ExpectFree(lock);
  DeleteSharedLock(lock);
}

TEST(SharedLockEdgeTest, DeletingALockWithHoldsLeftFreesTheirNodes) {
  // A disposer takes its final holds and deletes the lock without releasing.
  SharedLock* lock = CreateSharedLock();
  ASSERT_NE(lock, nullptr);
  ASSERT_EQ(ObtainLockShared(lock), 1);
  // The caller's own read does not stand in the way, so this returns at once and the lock is
  // deleted with one hold of each kind.
  ASSERT_EQ(ObtainLockExclusive(lock), 1);
  DeleteSharedLock(lock);
}

// Readers and writers count themselves while inside, and any forbidden overlap raises
// `violations`. `guarded` is deliberately a plain long: if two writers ever ran together,
// increments could get lost and the final 4 * 150 = 600 would not come out.
TEST(SharedLockStressTest, EightReadersFourWritersKeepTheRules) {
  SharedLock* lock = CreateSharedLock();
  ASSERT_NE(lock, nullptr);
  constexpr int kReaders = 8;
  constexpr int kWriters = 4;
  constexpr int kReads = 600;
  constexpr int kWrites = 150;
  std::atomic<int> activeReaders{0}, activeWriters{0}, violations{0};
  long guarded = 0;  // changed only under exclusive access, read under shared
  std::atomic<long> readSum{0};

  std::vector<std::unique_ptr<TestTask>> tasks;
  for (int reader = 0; reader < kReaders; ++reader) {
    tasks.push_back(std::make_unique<TestTask>(
        [&] {
          for (int i = 0; i < kReads; ++i) {
            ObtainLockShared(lock);
            ++activeReaders;
            // Looked at after this reader has counted itself, so an overlap can be noticed from
            // either side.
            if (activeWriters.load() != 0) ++violations;
            readSum += guarded;
            --activeReaders;
            ReleaseLockShared(lock);
          }
        },
        "reader"));
  }
  for (int writer = 0; writer < kWriters; ++writer) {
    // Writers 0 and 2 take a read first and upgrade; 1 and 3 ask for exclusive access directly.
    const bool upgrades = writer % 2 == 0;
    tasks.push_back(std::make_unique<TestTask>(
        [&, upgrades] {
          for (int i = 0; i < kWrites; ++i) {
            if (upgrades) ObtainLockShared(lock);
            ObtainLockExclusive(lock);
            // Every third pass nests a second exclusive hold, so releases that must not free the
            // lock are mixed in.
            if (i % 3 == 0) ObtainLockExclusive(lock);
            if (++activeWriters != 1 || activeReaders.load() != 0) ++violations;
            ++guarded;
            // Must come before the releases, or the next writer could enter while this one is
            // still counted and report a false violation.
            --activeWriters;
            if (i % 3 == 0) ReleaseLockExclusive(lock);
            // The read is given back while exclusive access is still held; the last exclusive
            // release then lets the others in.
            if (upgrades) ReleaseLockShared(lock);
            ReleaseLockExclusive(lock);
          }
        },
        "writer"));
  }
  // All tasks have to be finished before `guarded` is read without the lock and the lock is
  // deleted.
  for (auto& task : tasks) EXPECT_TRUE(task->join(std::chrono::seconds(60)));
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(guarded, long{kWriters} * kWrites);
  ExpectFree(lock);
  DeleteSharedLock(lock);
}

}  // namespace
