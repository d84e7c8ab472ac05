// The exec core: tasks carried by detached POSIX threads, 32-bit signal sets,
// the one global Forbid lock, recursive semaphores and Delay.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "host/lists.h"
#include "host/ports.h"
#include "host/words.h"

// ----------------------------------------------------------------- signals

enum : uint32_t {
  SIGBREAKB_CTRL_C = 12,
  SIGBREAKB_CTRL_D = 13,
  SIGBREAKB_CTRL_E = 14,
  SIGBREAKB_CTRL_F = 15,
  SIGBREAKF_CTRL_C = 1u << 12,  // stop request
  SIGBREAKF_CTRL_D = 1u << 13,
  SIGBREAKF_CTRL_E = 1u << 14,
  SIGBREAKF_CTRL_F = 1u << 15,  // redo the job
};

// The bits AllocSignal(-1) hands out, lowest free first.
constexpr int kFirstFreeSignal = 16;
constexpr int kLastFreeSignal = 31;

// ------------------------------------------------------------- semaphores

// A recursive mutex behind a record that lockable records begin with. The
// queue count (obtains minus releases) is changed only while the mutex is
// held. There is no owner test and no shared mode.
struct SignalSemaphore {
  pthread_mutex_t* Mutex;  // allocated by InitSemaphore; NULL when that failed
  ExecNode Link;
  int16_t NestCount;
  ExecList WaitQueue;
  ExecNode MultipleLink;
  struct Task* Owner;
  std::atomic<int32_t> QueueCount;
};

// Allocates a recursive mutex for sem. When that fails "\n\n** Couldnt
// allocate Semaphore\n" is printed and the semaphore stays without a mutex;
// obtaining it then reports "\n****Mutex Error\n" and returns.
void InitSemaphore(SignalSemaphore* sem);
// Lock and unlock; the same thread may obtain it again any number of times
// and releases it as often. A NULL semaphore or one without a mutex prints
// "\n****Mutex Error\n" and returns.
void ObtainSemaphore(SignalSemaphore* sem);
void ReleaseSemaphore(SignalSemaphore* sem);
// Takes the semaphore only when no other thread holds it: 1 when taken (the
// caller releases it), else 0 without waiting.
int AttemptSemaphore(SignalSemaphore* sem);
// Destroys and frees the mutex; the semaphore must not be held. NULL or no
// mutex: nothing.
void FreeSemaphoreMutex(SignalSemaphore* sem);

// ------------------------------------------------------------------- tasks

enum : uint8_t {
  TS_CREATED = 0,
  TS_RUNNING = 2,
  TS_SIGNALLED = 3,  // a wanted bit arrived while waiting
  TS_WAITING = 4,
};

using TaskEntry = void (*)();

// One record per thread. It belongs to its thread: written by the creator
// only before the thread may run, afterwards only by the thread itself (and
// the signal words under Forbid), and freed by the thread when its entry
// returns. A pointer from CreateNewProcTags is valid only while the thread
// runs.
struct Task {
  ExecNode Node;                   // Name points at NameBuffer
  std::atomic<uint8_t> State;      // TS_*
  std::atomic<uint32_t> SigAlloc;  // allocated bits
  std::atomic<uint32_t> SigWait;   // bits waited for, 0 when not waiting
  std::atomic<uint32_t> SigRecvd;  // received and not yet consumed
  MsgPort ProcessPort;             // copy of Port as it was at the start
  KtWord ExitData;                 // the thread's argument (NP_ExitData)
  pthread_t ThreadId;
  pthread_t DetachedThreadId;
  TaskEntry Entry;
  std::atomic<MsgPort*> Port;  // own port, made at start; NULL before, after or when that failed
  char NameBuffer[256];
};

// The exec record; the fields in use are the task list, its mutex and the
// Forbid semaphore.
struct ExecBase {
  ExecList TaskReady;               // every live Task, newest first
  pthread_mutex_t TaskListMutex;    // recursive; guards TaskReady only
  SignalSemaphore ForbidSemaphore;  // the lock behind Forbid/Permit
};

extern ExecBase* SysBase;

// Makes the Task "init_exec() thread" for the calling thread (the first
// call only; later calls answer the same record) and answers it; NULL when
// memory runs out. The main task has no port of its own.
Task* InitExec();
// Does nothing.
void ExitExec();

// CreateNewProc tags.
enum : uint32_t {
  NP_Entry = 0x800003eb,      // TaskEntry, called with no arguments
  NP_StackSize = 0x800003f3,  // accepted and ignored: threads get the default stack
  NP_Name = 0x800003f4,       // copied, cut to 255 characters; default ""
  NP_Priority = 0x800003f5,   // nonzero: round-robin real-time priority, min + value
  NP_ExitData = 0x80000401,   // stored in ExitData
};

// Starts a detached thread that runs the NP_Entry function and answers its
// Task; NULL (nothing left allocated) without an entry, when memory runs out
// or when no thread can be made. A real-time priority the system refuses is
// dropped and the thread runs with default scheduling.
Task* CreateNewProc(const TagItem* tags);
template <typename... Args>
Task* CreateNewProcTags(Args... args) {
  const InlineTagList<sizeof...(Args)> list(args...);
  return CreateNewProc(list.get());
}

// NULL: the calling thread's Task ("\n\n*** This Task not found!!! (%ld)\n"
// and NULL for a thread without one). A name: the first Task in TaskReady
// with exactly that name, or NULL.
Task* FindTask(const char* name);
// Take and drop the recursive task-list mutex.
void LockTaskList();
void UnlockTaskList();
// Unlinks a Task under the task-list mutex and frees it. Only for a record
// whose thread is not running.
void DeleteTaskRecord(Task* task);
// Number of tasks started with CreateNewProc whose entry has not yet
// returned (records not yet freed).
int CountLiveTasks();

// Bit n (or, for -1, the lowest free of 16..31 with its received bit
// cleared) is allocated in the calling task; answers it, or -1 when taken
// ("\n\n***** No signals left!\n" for -1), out of range or without a Task.
int AllocSignal(int signalNumber);
// Clears bit n in SigAlloc; a received bit stays pending. Out of range: nothing.
void FreeSignal(int signalNumber);
// Under Forbid, ORs set into the task's received bits and wakes it when it
// waits for one of them. A task that has ended or NULL: nothing.
void Signal(Task* task, uint32_t set);
// Sleeps until a bit of set is pending, answers every pending bit as it was
// when the wait ended and clears the bits of set. Wait(0) answers the
// pending bits at once without clearing any; 0 for a thread without a Task.
// The caller must not hold Forbid: a sender could never deliver the wake-up.
uint32_t Wait(uint32_t set);
// Answers the old received bits; with a nonzero mask the bits of mask take
// their values from newSet and the others stay. SetSignal(0, 0) polls without changing anything.
uint32_t SetSignal(uint32_t newSet, uint32_t mask);

// The one recursive lock of the process; it guards every task's signal
// words, every port's queue and the display layer's window state.
void Forbid();
void Permit();

// Sleeps ticks / 50 seconds plus (ticks mod 50) x 10 ms; nothing for 0 or
// less.
void Delay(int32_t ticks);
