// Costs of the exec calls every thread of the system runs through: a
// message through a port, a signal round trip between two tasks, Forbid,
// and the shared lock taken without contention.
#include <benchmark/benchmark.h>

#include <atomic>

#include "host/SharedLock.h"
#include "host/exec.h"

namespace {

void BM_PutGetMsg(benchmark::State& state) {
  MsgPort* port = CreateMsgPort();
  Message msg{};
  for (auto _ : state) {
    PutMsg(port, &msg);
    benchmark::DoNotOptimize(GetMsg(port));
  }
  SetSignal(0, 1u << port->SigBit);
  DeleteMsgPort(port);
}
BENCHMARK(BM_PutGetMsg);

constexpr int kEchoBit = 24;
std::atomic<Task*> echoPartner{nullptr};
std::atomic<Task*> echoTask{nullptr};

// Answers every ping until CTRL-C.
void EchoEntry() {
  AllocSignal(kEchoBit);
  echoTask = FindTask(nullptr);
  for (;;) {
    const uint32_t got = Wait((1u << kEchoBit) | SIGBREAKF_CTRL_C);
    if (got & SIGBREAKF_CTRL_C) break;
    Signal(echoPartner.load(), 1u << kEchoBit);
  }
  echoTask = nullptr;
}

void BM_SignalWaitRoundTrip(benchmark::State& state) {
  AllocSignal(kEchoBit);
  echoPartner = FindTask(nullptr);
  CreateNewProcTags(NP_Entry, EchoEntry, NP_Name, "echo", TAG_DONE);
  while (!echoTask.load()) Delay(1);
  for (auto _ : state) {
    Signal(echoTask.load(), 1u << kEchoBit);
    Wait(1u << kEchoBit);
  }
  Signal(echoTask.load(), SIGBREAKF_CTRL_C);
  while (echoTask.load()) Delay(1);
  FreeSignal(kEchoBit);
}
BENCHMARK(BM_SignalWaitRoundTrip)->UseRealTime();

void BM_ForbidPermit(benchmark::State& state) {
  for (auto _ : state) {
    Forbid();
    Permit();
  }
}
BENCHMARK(BM_ForbidPermit);

void BM_SharedLockRead(benchmark::State& state) {
  SharedLock* lock = CreateSharedLock();
  for (auto _ : state) {
    ObtainLockShared(lock);
    ReleaseLockShared(lock);
  }
  DeleteSharedLock(lock);
}
BENCHMARK(BM_SharedLockRead);

// The image write lock: shared, then exclusive, released in that order.
void BM_SharedLockWrite(benchmark::State& state) {
  SharedLock* lock = CreateSharedLock();
  for (auto _ : state) {
    ObtainLockShared(lock);
    ObtainLockExclusive(lock);
    ReleaseLockShared(lock);
    ReleaseLockExclusive(lock);
  }
  DeleteSharedLock(lock);
}
BENCHMARK(BM_SharedLockWrite);

}  // namespace

int main(int argc, char** argv) {
  InitExec();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
