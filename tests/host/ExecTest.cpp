/*
 * Checks tasks, signals, semaphores and delays as one process sees them. The signal tables run
 * inside a task, because the signal calls act on the task of the calling thread and refuse a
 * thread that has none. Tests that wait for a task to end either join it or poll with Delay(1) up
 * to a deadline, so that a task that stays shows as a failed check. The number of live tasks and
 * the entry counter are shared between tests, which therefore compare with an earlier count or
 * reset the counter first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "host/exec.h"
#include "tests/support/TestTask.h"

namespace {

using Clock = std::chrono::steady_clock;

// The unsigned 1 keeps Bit(31) a defined shift.
constexpr uint32_t Bit(int n) { return 1u << n; }

// ----------------------------------------------------------------- signals

struct WaitCase {
  const char* name;
  uint32_t pending;  // set with SetSignal before the wait
  // Either 0 or sharing a bit with `pending`; otherwise Wait would have nothing to return for and
  // the case would block.
  uint32_t waitFor;
  // Includes pending bits that were not asked for. In the first case bits 12 and 16 are pending
  // and only 12 is wanted: Wait answers both but clears 12 alone, so a caller must act on bit 16
  // or find it again later.
  uint32_t answered;  // what Wait answers
  uint32_t left;      // what stays pending
};

void PrintTo(const WaitCase& waitCase, std::ostream* out) { *out << waitCase.name; }

class WaitTable : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitTable, AnswersEveryPendingBitAndClearsOnlyTheWanted) {
  const WaitCase waitCase = GetParam();
  ASSERT_TRUE(RunInTask([&] {
    // The full mask replaces the whole set, so each case starts from exactly these bits.
    SetSignal(waitCase.pending, ~0u);
    EXPECT_EQ(Wait(waitCase.waitFor), waitCase.answered);
    // With an empty mask SetSignal changes nothing and just answers the current set, which makes
    // it a way to look without waiting.
    EXPECT_EQ(SetSignal(0, 0), waitCase.left);
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Exec, WaitTable,
    testing::Values(
        WaitCase{"CtrlCWithAPortBit", Bit(12) | Bit(16), SIGBREAKF_CTRL_C, Bit(12) | Bit(16), Bit(16)},
        WaitCase{"SeveralWanted", Bit(12) | Bit(15) | Bit(20), SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F,
                 Bit(12) | Bit(15) | Bit(20), Bit(20)},
        WaitCase{"OneOfTwoWanted", Bit(17), Bit(17) | Bit(18), Bit(17), 0},
        WaitCase{"NothingWantedAnswersAtOnce", Bit(16) | Bit(31), 0, Bit(16) | Bit(31), Bit(16) | Bit(31)},
        WaitCase{"NothingPendingNothingWanted", 0, 0, 0, 0}),
    [](const testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

struct SetSignalCase {
  const char* name;
  uint32_t before;
  uint32_t newSet;
  uint32_t mask;
  // Equals (before & ~mask) | (newSet & mask). With before = bit 16, newSet = bits 12 and 17 and
  // mask = bit 12, bit 17 is ignored and bits 12 and 16 remain.
  uint32_t after;
};

void PrintTo(const SetSignalCase& setCase, std::ostream* out) { *out << setCase.name; }

class SetSignalTable : public testing::TestWithParam<SetSignalCase> {};

TEST_P(SetSignalTable, AnswersTheOldSetAndChangesOnlyMaskedBits) {
  const SetSignalCase setCase = GetParam();
  ASSERT_TRUE(RunInTask([&] {
    SetSignal(setCase.before, ~0u);
    EXPECT_EQ(SetSignal(setCase.newSet, setCase.mask), setCase.before);
    EXPECT_EQ(SetSignal(0, 0), setCase.after);
  }));
}

INSTANTIATE_TEST_SUITE_P(
    Exec, SetSignalTable,
    testing::Values(
        SetSignalCase{"PollChangesNothing", Bit(12) | Bit(16), 0, 0, Bit(12) | Bit(16)},
        SetSignalCase{"PollIgnoresNewSetWithoutMask", Bit(16), Bit(12), 0, Bit(16)},
        SetSignalCase{"ClearCtrlC", Bit(12) | Bit(16), 0, SIGBREAKF_CTRL_C, Bit(16)},
        SetSignalCase{"RaiseCtrlF", Bit(16), SIGBREAKF_CTRL_F, SIGBREAKF_CTRL_F, Bit(15) | Bit(16)},
        SetSignalCase{"BitsOutsideTheMaskStay", Bit(16), Bit(12) | Bit(17), Bit(12), Bit(12) | Bit(16)},
        SetSignalCase{"ReplaceAll", Bit(16) | Bit(20), Bit(21), ~0u, Bit(21)}),
    [](const testing::TestParamInfo<SetSignalCase>& info) { return std::string(info.param.name); });

TEST(ExecSignalTest, AllocationHandsOutTheHighBitsLowestFirst) {
  ASSERT_TRUE(RunInTask([] {
    Task* me = FindTask(nullptr);
    ASSERT_NE(me, nullptr);
    MsgPort* port = me->Port.load();
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->SigBit, 16) << "the own port takes the first free bit";
    // Bit 16 already belongs to the task's port, so 15 of the 16 high bits are left, and the next
    // request has to fail.
    for (int expected = 17; expected <= 31; ++expected) EXPECT_EQ(AllocSignal(-1), expected);
    testing::internal::CaptureStdout();
    EXPECT_EQ(AllocSignal(-1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\n***** No signals left!\n");

    // A freed bit keeps its pending signal until it is handed out again.
    Signal(me, Bit(20));
    FreeSignal(20);
    EXPECT_EQ(SetSignal(0, 0) & Bit(20), Bit(20));
    // Handing the bit out clears what was pending on it, so the new owner doesn't wake for a
    // signal meant for the previous one.
    EXPECT_EQ(AllocSignal(-1), 20);
    EXPECT_EQ(SetSignal(0, 0) & Bit(20), 0u);

    // A low bit is not given out for -1, as the failure above shows, but can be asked for by
    // number, once until it is freed.
    EXPECT_EQ(AllocSignal(12), 12);
    EXPECT_EQ(AllocSignal(12), -1);
    FreeSignal(12);
    EXPECT_EQ(AllocSignal(12), 12);
    EXPECT_EQ(AllocSignal(32), -1);
    EXPECT_EQ(AllocSignal(-2), -1);
    // Numbers outside 0 to 31 must be tolerated; no answer is checked here.
    FreeSignal(40);
    FreeSignal(-1);
  }));
}

TEST(ExecSignalTest, SignalToATaskThatDoesNotWaitIsKeptForItsNextWait) {
  // Set only after the signal was sent, so the receiver is sure to begin its Wait with the bit
  // already pending. The limit of 50 ms then shows that Wait doesn't sleep first.
  std::atomic<bool> signalled{false};
  TestTask receiver([&] {
    while (!signalled.load()) Delay(1);
    const auto start = Clock::now();
    EXPECT_EQ(Wait(SIGBREAKF_CTRL_F), SIGBREAKF_CTRL_F);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(50));
  });
  Task* task = receiver.task();
  ASSERT_NE(task, nullptr);
  Signal(task, SIGBREAKF_CTRL_F);
  signalled = true;
  EXPECT_TRUE(receiver.join());
}

TEST(ExecSignalTest, PingPongLosesNoWakeUp) {
  constexpr int kRounds = 10000;
  constexpr int kBit = 20;
  // Each task idles until the pointer to its partner is set, which happens only once both tasks
  // are known to exist.
  std::atomic<Task*> partnerOfServe{nullptr};
  std::atomic<Task*> partnerOfReturn{nullptr};
  std::atomic<int> served{0}, returned{0};
  TestTask serve(
      [&] {
        AllocSignal(kBit);
        while (!partnerOfServe.load()) Delay(1);
        for (int round = 0; round < kRounds; ++round) {
          // The two tasks strictly alternate: this one signals and then waits, the other waits and
          // then signals. At most one signal is under way, so none can be covered up by a later
          // one, and each side must count exactly kRounds.
          Signal(partnerOfServe.load(), Bit(kBit));
          Wait(Bit(kBit));
          ++served;
        }
      },
      "serve");
  TestTask answer(
      [&] {
        AllocSignal(kBit);
        while (!partnerOfReturn.load()) Delay(1);
        for (int round = 0; round < kRounds; ++round) {
          Wait(Bit(kBit));
          ++returned;
          Signal(partnerOfReturn.load(), Bit(kBit));
        }
      },
      "answer");
  Task* serveTask = serve.task();
  Task* answerTask = answer.task();
  ASSERT_NE(serveTask, nullptr);
  ASSERT_NE(answerTask, nullptr);
  partnerOfReturn = serveTask;
  partnerOfServe = answerTask;
  // A lost wake-up stops the rounds for good; a loaded machine only slows
  // them (every wait looks again each 10 ms). Give up once no round has
  // been done for a long while, however long the whole takes.
  int seen = -1;
  auto lastProgress = std::chrono::steady_clock::now();
  while (!serve.join(std::chrono::seconds(1))) {
    int now = served.load() + returned.load();
    // `seen` starts at -1, which no sum of the counters can equal, so the first pass always starts
    // the clock of 20 seconds afresh.
    if (now != seen) {
      seen = now;
      lastProgress = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(20)) {
      break;
    }
  }
  // After giving up, this join is where the stalled task turns into a failure.
  EXPECT_TRUE(serve.join(std::chrono::seconds(1)));
  EXPECT_TRUE(answer.join(std::chrono::seconds(20)));
  EXPECT_EQ(served.load(), kRounds);
  EXPECT_EQ(returned.load(), kRounds);
}

TEST(ExecSignalTest, ThreadsWithoutATaskGetTheDocumentedAnswers) {
  std::thread stranger([] {
    testing::internal::CaptureStdout();
    EXPECT_EQ(FindTask(nullptr), nullptr);
    const std::string text = testing::internal::GetCapturedStdout();
    // rfind with position 0 tests only the beginning of the text; what follows the bracket is left
    // open.
    EXPECT_EQ(text.rfind("\n\n*** This Task not found!!! (", 0), 0u) << text;
    EXPECT_EQ(AllocSignal(-1), -1);
    EXPECT_EQ(Wait(Bit(16)), 0u);
    EXPECT_EQ(SetSignal(0, 0), 0u);
    EXPECT_EQ(CreateMsgPort(), nullptr);
  });
  stranger.join();
}

TEST(ExecSignalTest, SignalToAnEndedTaskIsDropped) {
  Task* ended = nullptr;
  {
    TestTask shortLived([] {});
    ended = shortLived.task();
    ASSERT_TRUE(shortLived.join());
  }
  // The body being finished doesn't mean the task has left the list yet, so this waits until its
  // name is no longer found.
  const auto limit = Clock::now() + std::chrono::seconds(20);
  while (FindTask("test task") && Clock::now() < limit) Delay(1);
  // The record is gone; under the address sanitizer any write to it fails.
  Signal(ended, SIGBREAKF_CTRL_C);
  Signal(nullptr, SIGBREAKF_CTRL_C);
}

// ------------------------------------------------------------------- tasks

std::atomic<int> quickEntries{0};
void QuickEntry() { quickEntries.fetch_add(1); }

TEST(ExecTaskTest, ThousandTasksThatReturnAtOnceAllEnd) {
  constexpr int kTasks = 1000;
  // Tasks of earlier tests may still be on their way out.
  const auto settle = Clock::now() + std::chrono::seconds(20);
  while (CountLiveTasks() > 0 && Clock::now() < settle) Delay(1);
  const int before = CountLiveTasks();
  // Other tests use the same entry function, so the counter starts from 0 here.
  quickEntries = 0;
  int created = 0;
  for (int i = 0; i < kTasks; ++i) {
    if (CreateNewProcTags(NP_Entry, QuickEntry, NP_Name, "quick", NP_StackSize, 0x4000, TAG_DONE)) ++created;
  }
  EXPECT_EQ(created, kTasks);
  // Both conditions are needed: a task raises the counter while it is still alive, so the full
  // count alone doesn't show that the tasks are gone.
  const auto limit = Clock::now() + std::chrono::seconds(30);
  while ((CountLiveTasks() > before || quickEntries.load() < created) && Clock::now() < limit) Delay(1);
  EXPECT_EQ(quickEntries.load(), created);
  EXPECT_EQ(CountLiveTasks(), before);
  EXPECT_EQ(FindTask("quick"), nullptr);
}

std::atomic<KtWord> receivedArgument{0};
// Holds the task alive while the test looks it up by name; without it the task could end before
// FindTask is called.
std::atomic<bool> argumentTaskMayEnd{false};
// Has room for the longest stored name, 255 characters and the terminator.
char receivedName[300];
void ArgumentEntry() {
  Task* me = FindTask(nullptr);
  std::strcpy(receivedName, me->Node.Name);
  // Must come after the copy of the name. The test polls this atomic and reads `receivedName` once
  // it is non-zero, so the store is what makes the name visible to it.
  receivedArgument = me->ExitData;
  while (!argumentTaskMayEnd.load()) Delay(1);
}

TEST(ExecTaskTest, NameAndArgumentReachTheTask) {
  struct NameCase {
    std::string given;
    bool named;
    std::string stored;
  };
  const std::string longName(300, 'n');
  // The name of 300 characters must come back as its first 255, and the lookup has to use that
  // shortened form.
  const NameCase cases[] = {
      {"Worker", true, "Worker"},
      {longName, true, longName.substr(0, 255)},
      {"", false, ""},
  };
  int argument = 0;
  for (const NameCase& nameCase : cases) {
    // Both are reset before the task is created; a value left from the previous round would end
    // the polling at once or let the task go too early.
    receivedArgument = 0;
    argumentTaskMayEnd = false;
    Task* task = nameCase.named
                     ? CreateNewProcTags(NP_Entry, ArgumentEntry, NP_Name, nameCase.given.c_str(),
                                         NP_ExitData, &argument, TAG_DONE)
                     : CreateNewProcTags(NP_Entry, ArgumentEntry, NP_ExitData, &argument, TAG_DONE);
    ASSERT_NE(task, nullptr);
    const auto limit = Clock::now() + std::chrono::seconds(20);
    while (!receivedArgument.load() && Clock::now() < limit) Delay(1);
    EXPECT_EQ(receivedArgument.load(), reinterpret_cast<KtWord>(&argument));
    EXPECT_EQ(std::string(receivedName), nameCase.stored);
    EXPECT_EQ(FindTask(nameCase.stored.c_str()), task);
    argumentTaskMayEnd = true;
    while (FindTask(nameCase.stored.c_str()) && Clock::now() < limit) Delay(1);
  }
}

// Without the privilege for real-time scheduling the request is dropped;
// with it the thread runs round-robin. Either way it runs.
TEST(ExecTaskTest, RealTimePriorityRequestStillStartsTheTask) {
  quickEntries = 0;
  ASSERT_NE(CreateNewProcTags(NP_Entry, QuickEntry, NP_Priority, 5, NP_Name, "urgent", TAG_DONE), nullptr);
  const auto limit = Clock::now() + std::chrono::seconds(20);
  while (quickEntries.load() == 0 && Clock::now() < limit) Delay(1);
  EXPECT_EQ(quickEntries.load(), 1);
}

// Neither a tag list without NP_Entry nor a null list may leave a task behind, which the unchanged
// count confirms.
TEST(ExecTaskTest, NoEntryNoTask) {
  const int before = CountLiveTasks();
  EXPECT_EQ(CreateNewProcTags(NP_Name, "no entry", TAG_DONE), nullptr);
  EXPECT_EQ(CreateNewProc(nullptr), nullptr);
  EXPECT_EQ(CountLiveTasks(), before);
}

TEST(ExecTaskTest, MainTaskIsFoundByNameAndHasNoPort) {
  Task* main = InitExec();
  ASSERT_NE(main, nullptr);
  // A repeated call answers the existing task and does not create a second one.
  EXPECT_EQ(InitExec(), main);
  EXPECT_EQ(FindTask(nullptr), main);
  EXPECT_EQ(FindTask("init_exec() thread"), main);
  EXPECT_EQ(main->Port.load(), nullptr);
  EXPECT_EQ(FindTask("no such task"), nullptr);
}

// -------------------------------------------------------------- semaphores

TEST(ExecSemaphoreTest, HolderMayReenterAndMustReleaseAsOften) {
  SignalSemaphore sem{};
  InitSemaphore(&sem);
  ASSERT_NE(sem.Mutex, nullptr);
  ObtainSemaphore(&sem);
  ObtainSemaphore(&sem);
  // An attempt by the holder succeeds and counts like an obtain, so three releases are due.
  EXPECT_EQ(AttemptSemaphore(&sem), 1);
  EXPECT_EQ(sem.QueueCount.load(), 3);
  // The attempt has to come from another thread, since the holder itself would always get in.
  // After two of three releases it is refused, after the third it succeeds, and the thread that
  // got the semaphore also gives it back.
  auto otherGets = [&] {
    int got = -1;
    std::thread other([&] {
      got = AttemptSemaphore(&sem);
      if (got) ReleaseSemaphore(&sem);
    });
    other.join();
    return got;
  };
  ReleaseSemaphore(&sem);
  ReleaseSemaphore(&sem);
  EXPECT_EQ(otherGets(), 0);
  ReleaseSemaphore(&sem);
  EXPECT_EQ(sem.QueueCount.load(), 0);
  EXPECT_EQ(otherGets(), 1);
  FreeSemaphoreMutex(&sem);
  EXPECT_EQ(sem.Mutex, nullptr);
  // The first call left a null mutex, and freeing again must accept that.
  FreeSemaphoreMutex(&sem);
}

TEST(ExecSemaphoreTest, ContendedCountStaysExact) {
  SignalSemaphore sem{};
  InitSemaphore(&sem);
  // A plain variable on purpose: only the semaphore guards it, so two holders at once could lose
  // additions and miss 3 * 20000 = 60000.
  long counter = 0;
  auto add = [&] {
    for (int i = 0; i < 20000; ++i) {
      ObtainSemaphore(&sem);
      ++counter;
      ReleaseSemaphore(&sem);
    }
  };
  std::thread a(add), b(add), c(add);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(counter, 60000);
  EXPECT_EQ(sem.QueueCount.load(), 0);
  FreeSemaphoreMutex(&sem);
}

TEST(ExecSemaphoreTest, SemaphoreWithoutMutexReportsInsteadOfCrashing) {
  // Never passed to InitSemaphore, so its Mutex is null. Each of the four calls below, the one
  // with a null semaphore included, prints the message once, and the attempt answers 0.
  SignalSemaphore sem{};
  testing::internal::CaptureStdout();
  ObtainSemaphore(&sem);
  ReleaseSemaphore(&sem);
  EXPECT_EQ(AttemptSemaphore(&sem), 0);
  ObtainSemaphore(nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n****Mutex Error\n\n****Mutex Error\n\n****Mutex Error\n\n****Mutex Error\n");
}

TEST(ExecSemaphoreTest, ForbidNests) {
  Forbid();
  Forbid();
  // Looking up a task and signalling it must work on the thread that holds Forbid, without
  // blocking on itself.
  Signal(FindTask(nullptr), 0);
  Permit();
  Permit();
  std::atomic<bool> entered{false};
  // A second thread can enter only when each Forbid above has been matched by a Permit; one left
  // over would keep it waiting and the join would not return.
  std::thread other([&] {
    Forbid();
    entered = true;
    Permit();
  });
  other.join();
  EXPECT_TRUE(entered.load());
}

// -------------------------------------------------------------------- time

class DelayTable : public testing::TestWithParam<std::pair<int, int>> {};

// 60 ticks are one whole second for the first 50 and 10 ms for each of the other 10, 1100 ms
// together, while 49 ticks sleep only 490 ms. Zero and negative ticks don't sleep.
TEST_P(DelayTable, SleepsFiftiethsAsWholeSecondsPlusTenMillisecondSteps) {
  const auto [ticks, milliseconds] = GetParam();
  const auto start = Clock::now();
  Delay(ticks);
  const auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  EXPECT_GE(slept, milliseconds);
  // The margin allows for a busy machine yet still tells the step sizes apart: 49 real fiftieths
  // would take 980 ms, beyond the 740 allowed.
  EXPECT_LT(slept, milliseconds + 250);
}

INSTANTIATE_TEST_SUITE_P(Exec, DelayTable,
                         testing::Values(std::pair{0, 0}, std::pair{-5, 0}, std::pair{1, 10},
                                         std::pair{5, 50}, std::pair{49, 490}, std::pair{50, 1000},
                                         std::pair{60, 1100}));

}  // namespace
