// A lock that many tasks may hold shared at once and one task exclusively,
// with nesting for the exclusive holder and an upgrade from shared to
// exclusive. Holders and waiters are identified by their Task, so only tasks
// may use it. The semaphore is held only for bookkeeping, never while a
// caller sleeps.
//
// Upgrades: a task that holds the lock shared and asks for exclusive access
// waits until it is the only reader. While two or more such upgraders wait,
// their shared holds do not hold back each other: the first to find the lock
// free takes it and the others follow in turn, so none waits for another
// forever. An upgrader that had to wait behind another one must assume the
// data changed under its shared hold while it waited.
#pragma once

#include <cstdint>

#include "host/exec.h"
#include "host/lists.h"

struct Task;

// One per shared hold, in the order taken; also the record of a task that
// waits, living in the waiting call's frame.
struct SharedLockNode {
  ExecNode Node;
  Task* Holder;
  int32_t SigBit;      // -1 for none
  int32_t HeldShared;  // waiters only: shared holds of the waiter (an upgrade when > 0)
};

struct SharedLock {
  SignalSemaphore Semaphore;  // guards every other field
  ExecList Readers;           // SharedLockNode per shared hold, waiting readers included
  ExecList WriterWaits;       // tasks waiting for exclusive access, in arrival order
  int32_t ReaderCount;        // nodes in Readers
  uint32_t ExclusiveCount;    // owner's nesting depth plus waiting writers
  int32_t Recursion;          // owner's re-entries (depth minus 1)
  Task* Owner;                // exclusive holder, or NULL
  ExecList ReaderWaits;       // readers waiting for the owner to leave
};

// A free lock; NULL when memory runs out.
SharedLock* CreateSharedLock();
// Frees the semaphore's mutex and the record (NULL: nothing). Nobody may
// hold or wait for the lock.
void DeleteSharedLock(SharedLock* lock);
// 1 once the caller holds the lock shared (it waits while another task owns
// it); 0 for a NULL lock, a thread without a Task, or no memory for the
// reader node.
int ObtainLockShared(SharedLock* lock);
// Drops one shared hold of the caller; a caller without one changes nothing
// but wakes the waiting writers. NULL: nothing.
void ReleaseLockShared(SharedLock* lock);
// 1 once the caller owns the lock (re-entry nests); a caller that holds it
// shared waits only for the other readers. 0 for a NULL lock or a thread
// without a Task.
int ObtainLockExclusive(SharedLock* lock);
// Drops one exclusive hold of the owner; the outermost release frees the
// lock. A release by a task that does not own the lock changes nothing.
// NULL: nothing.
void ReleaseLockExclusive(SharedLock* lock);
