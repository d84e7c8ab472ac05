/*
 * Runs tasks on detached threads and gives them signal bits to wake one another, recursive
 * semaphores and a sleep. A new record enters the live set before its thread starts; the thread
 * then links itself into the task list, makes its port, runs its entry function and retires its
 * own record. Signal checks the live set under the same Forbid that guards the signal words, while
 * Wait drops Forbid before sleeping on State. The task list has its own mutex, and the functions
 * here take neither lock while holding the other.
 */
#include "host/exec.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <unordered_set>

#include "host/ExecInternal.h"

namespace {

pthread_mutex_t forbidMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

// Constant-initialised, so Forbid and the task list work even for code that
// runs before InitExec; TaskReady is made empty on first use.
constinit ExecBase execRecord{
    {nullptr, nullptr, nullptr, 0},
    PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP,
    {&forbidMutex,
     {nullptr, nullptr, 0, 0, nullptr},
     0,
     {nullptr, nullptr, nullptr, 0},
     {nullptr, nullptr, 0, 0, nullptr},
     nullptr,
     0},
};

// Set by InitExec or ProcessEntry for the thread that runs them and null in other threads, which
// is how FindTask(nullptr) recognises a thread without a Task.
thread_local Task* currentTask = nullptr;
std::atomic<Task*> mainTask{nullptr};
std::atomic<int> liveTaskCount{0};

// Every Task whose record may be used, guarded by Forbid. Signal consults
// it, so a signal sent to a task that has already ended is dropped instead
// of writing into freed memory. Never destroyed: detached threads may still
// be finishing while the process exits.
std::unordered_set<Task*>& LiveTasks() {
  static auto* live = new std::unordered_set<Task*>();
  return *live;
}

bool IsLive(Task* task) { return LiveTasks().count(task) != 0; }

void LockTaskListRaw() {
  pthread_mutex_lock(&SysBase->TaskListMutex);
  // The record starts with a null Head. Testing it under the mutex means that one thread makes the
  // list empty, before anyone can walk it or add to it.
  if (!SysBase->TaskReady.Head) NewList(&SysBase->TaskReady);
}

// The name is copied into the record, so the caller's string need not outlive the call. A null
// name becomes "", and longer names are cut to 255 characters.
void CopyName(Task* task, const char* name) {
  std::strncpy(task->NameBuffer, name ? name : "", sizeof task->NameBuffer - 1);
  task->NameBuffer[sizeof task->NameBuffer - 1] = '\0';
  task->Node.Name = task->NameBuffer;
  task->Node.Type = NT_TASK;
}

// Drops the record from the live set, then from the task list, and frees
// it. After the live set no longer holds it nobody can signal it.
void RetireTask(Task* task) {
  Forbid();
  LiveTasks().erase(task);
  Permit();
  LockTaskList();
  Remove(&task->Node);
  UnlockTaskList();
  Task* expected = task;
  // Clears mainTask only if this is the main record. Otherwise a later InitExec would answer a
  // pointer to freed memory.
  mainTask.compare_exchange_strong(expected, nullptr);
  if (task == currentTask) currentTask = nullptr;
  delete task;
}

void* ProcessEntry(void* argument) {
  Task* task = static_cast<Task*>(argument);
  task->ThreadId = pthread_self();
  task->DetachedThreadId = task->ThreadId;
  currentTask = task;
  LockTaskList();
  AddHead(&SysBase->TaskReady, &task->Node);
  UnlockTaskList();
  MsgPort* port = CreateMsgPort();
  if (port) task->ProcessPort = *port;
  // The release store publishes the finished port: a thread that reads the pointer with acquire
  // order also sees the port's contents.
  task->Port.store(port, std::memory_order_release);

  task->Entry();

  // Port is cleared before the port is deleted, so a later load finds null and not a dead pointer.
  // ProcessPort keeps its old copy.
  task->Port.store(nullptr, std::memory_order_release);
  DeleteMsgPort(port);
  RetireTask(task);
  // Counted down after the record is freed, so a count of 0 means that no started task still needs
  // its record.
  liveTaskCount.fetch_sub(1, std::memory_order_acq_rel);
  return nullptr;
}

void MutexError() {
  std::fputs("\n****Mutex Error\n", stdout);
  std::fflush(stdout);
}

}  // namespace

ExecBase* SysBase = &execRecord;

// ------------------------------------------------------------------- tasks

Task* InitExec() {
  // Its own mutex, so that neither Forbid nor the task-list mutex is ever
  // taken inside the other here.
  static std::mutex initMutex;
  std::lock_guard<std::mutex> hold(initMutex);
  // A later call from another thread gets the first record, but that thread's currentTask stays
  // unset, so FindTask(nullptr) still fails there.
  if (Task* existing = mainTask.load()) return existing;
  Task* task = new (std::nothrow) Task{};
  if (!task) return nullptr;
  CopyName(task, "init_exec() thread");
  task->ThreadId = pthread_self();
  task->DetachedThreadId = task->ThreadId;
  task->State.store(TS_RUNNING);
  Forbid();
  LiveTasks().insert(task);
  Permit();
  LockTaskList();
  AddHead(&SysBase->TaskReady, &task->Node);
  UnlockTaskList();
  currentTask = task;
  mainTask = task;
  return task;
}

void ExitExec() {}

Task* CreateNewProc(const TagItem* tags) {
  const auto entry = reinterpret_cast<TaskEntry>(GetTagData(NP_Entry, 0, tags));
  if (!entry) return nullptr;
  const auto* name = reinterpret_cast<const char*>(GetTagData(NP_Name, 0, tags));
  const auto priority = static_cast<int32_t>(GetTagData(NP_Priority, 0, tags));

  Task* task = new (std::nothrow) Task{};
  if (!task) return nullptr;
  CopyName(task, name);
  task->ExitData = GetTagData(NP_ExitData, 0, tags);
  task->Entry = entry;
  Forbid();
  // The record goes live before its thread exists, so a signal sent right after creation is kept
  // in SigRecvd until the task waits for it.
  LiveTasks().insert(task);
  Permit();
  liveTaskCount.fetch_add(1, std::memory_order_acq_rel);

  // Detaching and scheduling go into the attributes: once the thread runs,
  // its record may already be gone, so nothing is written after creation.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  int failed = EAGAIN;
  if (priority != 0) {
    pthread_attr_t realTime;
    pthread_attr_init(&realTime);
    pthread_attr_setdetachstate(&realTime, PTHREAD_CREATE_DETACHED);
    // Without explicit scheduling the new thread would inherit its creator's policy and ignore the
    // two settings below.
    pthread_attr_setinheritsched(&realTime, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&realTime, SCHED_RR);
    sched_param parameter{};
    const int lowest = sched_get_priority_min(SCHED_RR);
    const int highest = sched_get_priority_max(SCHED_RR);
    // With the Linux range of 1 to 99, a priority of 5 gives 6, -3 is raised to 1 and 200 is cut
    // to 99.
    parameter.sched_priority = std::min(std::max(lowest + priority, lowest), highest);
    pthread_attr_setschedparam(&realTime, &parameter);
    failed = pthread_create(&thread, &realTime, ProcessEntry, task);
    pthread_attr_destroy(&realTime);
  }
  // Without the privilege for real-time scheduling the request is dropped.
  if (priority == 0 || failed != 0) failed = pthread_create(&thread, &attributes, ProcessEntry, task);
  pthread_attr_destroy(&attributes);
  // The thread never ran, so the record is not in TaskReady. It is therefore deleted directly;
  // RetireTask would try to unlink a node that was never linked.
  if (failed != 0) {
    liveTaskCount.fetch_sub(1, std::memory_order_acq_rel);
    Forbid();
    LiveTasks().erase(task);
    Permit();
    delete task;
    return nullptr;
  }
  return task;
}

Task* FindTask(const char* name) {
  if (!name) {
    if (currentTask) return currentTask;
    std::printf("\n\n*** This Task not found!!! (%ld)\n", static_cast<long>(pthread_self()));
    std::fflush(stdout);
    return nullptr;
  }
  LockTaskList();
  // The cast relies on Node being the first member of Task, so both pointers have the same address
  // and a null result stays null.
  Task* found = reinterpret_cast<Task*>(FindName(&SysBase->TaskReady, name));
  UnlockTaskList();
  return found;
}

void LockTaskList() { LockTaskListRaw(); }

void UnlockTaskList() { pthread_mutex_unlock(&SysBase->TaskListMutex); }

void DeleteTaskRecord(Task* task) {
  if (task) RetireTask(task);
}

int CountLiveTasks() { return liveTaskCount.load(std::memory_order_acquire); }

// ----------------------------------------------------------------- signals

int AllocSignal(int signalNumber) {
  Task* me = FindTask(nullptr);
  if (!me) return -1;
  int answer = -1;
  // Forbid covers the step from reading SigAlloc to storing it, so a concurrent FreeTaskSignal
  // cannot be overwritten with the old value. With bits 16 and 17 taken, a request for -1 answers
  // 18.
  Forbid();
  const uint32_t allocated = me->SigAlloc.load();
  if (signalNumber == -1) {
    for (int bit = kFirstFreeSignal; bit <= kLastFreeSignal; ++bit) {
      const uint32_t mask = 1u << bit;
      if (!(allocated & mask)) {
        me->SigAlloc.store(allocated | mask);
        // Freeing a signal leaves its received bit pending, so the bit is cleared here lest the
        // new user wake for an old event. A request for a given number keeps a pending bit.
        me->SigRecvd.fetch_and(~mask);
        answer = bit;
        break;
      }
    }
  } else if (signalNumber >= 0 && signalNumber <= 31) {
    const uint32_t mask = 1u << signalNumber;
    if (!(allocated & mask)) {
      me->SigAlloc.store(allocated | mask);
      answer = signalNumber;
    }
  }
  Permit();
  if (answer < 0 && signalNumber == -1) {
    std::fputs("\n\n***** No signals left!\n", stdout);
    std::fflush(stdout);
  }
  return answer;
}

void FreeTaskSignal(Task* task, int signalNumber) {
  if (!task || signalNumber < 0 || signalNumber > 31) return;
  Forbid();
  if (IsLive(task)) task->SigAlloc.fetch_and(~(1u << signalNumber));
  Permit();
}

void FreeSignal(int signalNumber) {
  if (signalNumber < 0 || signalNumber > 31) return;
  if (Task* me = FindTask(nullptr)) FreeTaskSignal(me, signalNumber);
}

void Signal(Task* task, uint32_t set) {
  if (!task) return;
  Forbid();
  if (IsLive(task)) {
    // fetch_or answers the bits from before the call, so set is ORed in again to get the present
    // value. If the task is not waiting, SigWait is 0: the bits are only recorded, and a later
    // Wait for one of them returns without sleeping.
    const uint32_t received = task->SigRecvd.fetch_or(set) | set;
    if (received & task->SigWait.load()) {
      task->State.store(TS_SIGNALLED);
      task->State.notify_all();
    }
  }
  Permit();
}

uint32_t Wait(uint32_t set) {
  Task* me = FindTask(nullptr);
  if (!me) return 0;
  Forbid();
  if (set == 0) {
    // Nothing could ever end this wait: answer what is pending.
    const uint32_t pending = me->SigRecvd.load();
    Permit();
    return pending;
  }
  // Publishing SigWait and testing SigRecvd happen in one Forbid section. A sender therefore comes
  // either before it, and its bit is seen by the test, or after it, and finds SigWait set; no
  // wake-up falls between.
  me->SigWait.store(set);
  if (!(me->SigRecvd.load() & set)) {
    me->State.store(TS_WAITING);
    Permit();
    // Signal changes State under Forbid and wakes this thread; a change
    // that lands before the sleep makes wait() return at once.
    while (me->State.load() == TS_WAITING) me->State.wait(TS_WAITING);
    Forbid();
    me->State.store(TS_RUNNING);
  }
  const uint32_t result = me->SigRecvd.load();
  me->SigWait.store(0);
  // Only the awaited bits are consumed: with 0x11000 pending, Wait(0x1000) answers 0x11000 and
  // leaves 0x10000 for a later call.
  me->SigRecvd.store(result & ~set);
  Permit();
  return result;
}

uint32_t SetSignal(uint32_t newSet, uint32_t mask) {
  Task* me = FindTask(nullptr);
  if (!me) return 0;
  Forbid();
  const uint32_t old = me->SigRecvd.load();
  // With old bits 0x5000, newSet 0x2000 and mask 0x3000, the result is 0x2000 | 0x4000 = 0x6000.
  if (mask) me->SigRecvd.store((newSet & mask) | (old & ~mask));
  Permit();
  return old;
}

// ------------------------------------------------------------- semaphores

void Forbid() { ObtainSemaphore(&SysBase->ForbidSemaphore); }

void Permit() { ReleaseSemaphore(&SysBase->ForbidSemaphore); }

void InitSemaphore(SignalSemaphore* sem) {
  if (!sem) return;
  // Mutex stays null until the mutex is fully initialised, so each failure path leaves a semaphore
  // that the other calls recognise as unusable.
  sem->Mutex = nullptr;
  sem->NestCount = 0;
  sem->Owner = nullptr;
  sem->QueueCount.store(0);
  NewList(&sem->WaitQueue);
  auto* mutex = new (std::nothrow) pthread_mutex_t;
  pthread_mutexattr_t attributes;
  if (!mutex || pthread_mutexattr_init(&attributes) != 0) {
    delete mutex;
    std::fputs("\n\n** Couldnt allocate Semaphore\n", stdout);
    std::fflush(stdout);
    return;
  }
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  const int failed = pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  if (failed) {
    delete mutex;
    std::fputs("\n\n** Couldnt allocate Semaphore\n", stdout);
    std::fflush(stdout);
    return;
  }
  sem->Mutex = mutex;
}

void ObtainSemaphore(SignalSemaphore* sem) {
  if (!sem || !sem->Mutex || pthread_mutex_lock(sem->Mutex) != 0) {
    MutexError();
    return;
  }
  sem->QueueCount.fetch_add(1, std::memory_order_relaxed);
}

void ReleaseSemaphore(SignalSemaphore* sem) {
  if (!sem || !sem->Mutex) {
    MutexError();
    return;
  }
  // Counted down before unlocking, because afterwards another thread may hold the mutex or free
  // the record. A refused unlock puts the count back.
  sem->QueueCount.fetch_sub(1, std::memory_order_relaxed);
  if (pthread_mutex_unlock(sem->Mutex) != 0) {
    sem->QueueCount.fetch_add(1, std::memory_order_relaxed);
    MutexError();
  }
}

int AttemptSemaphore(SignalSemaphore* sem) {
  if (!sem || !sem->Mutex) {
    MutexError();
    return 0;
  }
  // The mutex is recursive, so this also succeeds when the calling thread already holds it; that
  // nested hold needs its own release.
  if (pthread_mutex_trylock(sem->Mutex) != 0) return 0;
  sem->QueueCount.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

void FreeSemaphoreMutex(SignalSemaphore* sem) {
  if (!sem || !sem->Mutex) return;
  pthread_mutex_destroy(sem->Mutex);
  delete sem->Mutex;
  sem->Mutex = nullptr;
}

// -------------------------------------------------------------------- time

void Delay(int32_t ticks) {
  if (ticks <= 0) return;
  timespec remaining{ticks / 50, static_cast<long>(ticks % 50) * 10'000'000L};
  // nanosleep writes the unslept time back into remaining, so a sleep interrupted by a POSIX
  // signal goes on with the rest instead of starting over.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
