#include "host/SharedLock.h"

#include <new>

namespace {

SharedLockNode* AsLockNode(ExecNode* node) { return reinterpret_cast<SharedLockNode*>(node); }

int OwnReaderNodes(const SharedLock* lock, const Task* task) {
  int count = 0;
  for (ExecNode* node = lock->Readers.Head; node->Succ; node = node->Succ) {
    if (AsLockNode(node)->Holder == task) ++count;
  }
  return count;
}

// Shared holds of other tasks that keep a writer out. An upgrade (a writer
// that reads itself) does not wait for the holds of other upgraders that
// wait too: each of them is blocked in its own request, and were they to
// wait for one another none would ever finish.
int BlockingReaders(const SharedLock* lock, const SharedLockNode* waiter) {
  int blocking = lock->ReaderCount - waiter->HeldShared;
  if (waiter->HeldShared > 0) {
    for (ExecNode* node = lock->WriterWaits.Head; node->Succ; node = node->Succ) {
      const SharedLockNode* other = AsLockNode(node);
      if (other != waiter && other->Holder != waiter->Holder) blocking -= other->HeldShared;
    }
  }
  return blocking;
}

void WakeAll(const ExecList* waiters) {
  for (ExecNode* node = waiters->Head; node->Succ; node = node->Succ) {
    const SharedLockNode* waiter = AsLockNode(node);
    if (waiter->SigBit >= 0) Signal(waiter->Holder, 1u << waiter->SigBit);
  }
}

// Sleeps until woken on the waiter's bit; the semaphore is held on entry and
// on return, never while sleeping. Without a bit of its own the waiter polls.
void SleepOutsideLock(SharedLock* lock, const SharedLockNode& waiter, int pollTicks) {
  ReleaseSemaphore(&lock->Semaphore);
  if (waiter.SigBit >= 0) {
    Wait(1u << waiter.SigBit);
  } else {
    Delay(pollTicks);
  }
  ObtainSemaphore(&lock->Semaphore);
}

SharedLockNode MakeWaiter(Task* me, int heldShared) {
  SharedLockNode waiter{};
  waiter.Holder = me;
  waiter.SigBit = AllocSignal(-1);
  waiter.HeldShared = heldShared;
  return waiter;
}

void EndWait(SharedLockNode& waiter) {
  Remove(&waiter.Node);
  if (waiter.SigBit >= 0) FreeSignal(waiter.SigBit);
}

}  // namespace

SharedLock* CreateSharedLock() {
  auto* lock = new (std::nothrow) SharedLock{};
  if (!lock) return nullptr;
  InitSemaphore(&lock->Semaphore);
  if (!lock->Semaphore.Mutex) {
    delete lock;
    return nullptr;
  }
  NewList(&lock->Readers);
  NewList(&lock->WriterWaits);
  NewList(&lock->ReaderWaits);
  return lock;
}

void DeleteSharedLock(SharedLock* lock) {
  if (!lock) return;
  // A disposer takes its last holds on the lock and never releases them;
  // their nodes go with the lock.
  while (ExecNode* node = RemHead(&lock->Readers)) FreeMem(node);
  FreeSemaphoreMutex(&lock->Semaphore);
  delete lock;
}

int ObtainLockShared(SharedLock* lock) {
  if (!lock) return 0;
  Task* me = FindTask(nullptr);
  if (!me) return 0;
  auto* node = static_cast<SharedLockNode*>(AllocMem(sizeof(SharedLockNode), MEMF_CLEAR));
  if (!node) return 0;
  node->Holder = me;
  node->SigBit = -1;

  ObtainSemaphore(&lock->Semaphore);
  AddTail(&lock->Readers, &node->Node);
  ++lock->ReaderCount;
  // Writers that only wait do not hold back new readers; only an owner
  // does. The node already counts as a reader while it waits.
  if (lock->Owner && lock->Owner != me) {
    SharedLockNode waiter = MakeWaiter(me, 0);
    AddTail(&lock->ReaderWaits, &waiter.Node);
    while (lock->Owner && lock->Owner != me) SleepOutsideLock(lock, waiter, 10);
    EndWait(waiter);
  }
  ReleaseSemaphore(&lock->Semaphore);
  return 1;
}

void ReleaseLockShared(SharedLock* lock) {
  if (!lock) return;
  Task* me = FindTask(nullptr);
  ObtainSemaphore(&lock->Semaphore);
  for (ExecNode* node = lock->Readers.Head; node->Succ; node = node->Succ) {
    if (AsLockNode(node)->Holder == me) {
      Remove(node);
      FreeMem(node);
      --lock->ReaderCount;
      break;
    }
  }
  // Every waiting writer re-tests: the first one in the queue may still be
  // held back by readers while a later upgrader could now go ahead.
  if (lock->ExclusiveCount != 0) WakeAll(&lock->WriterWaits);
  ReleaseSemaphore(&lock->Semaphore);
}

int ObtainLockExclusive(SharedLock* lock) {
  if (!lock) return 0;
  Task* me = FindTask(nullptr);
  if (!me) return 0;
  ObtainSemaphore(&lock->Semaphore);
  ++lock->ExclusiveCount;
  if (lock->Owner == me) {
    ++lock->Recursion;
    ReleaseSemaphore(&lock->Semaphore);
    return 1;
  }
  SharedLockNode probe{};
  probe.Holder = me;
  probe.HeldShared = OwnReaderNodes(lock, me);
  auto mustWait = [lock](const SharedLockNode& waiter) {
    return BlockingReaders(lock, &waiter) > 0 || lock->Owner != nullptr;
  };
  if (mustWait(probe)) {
    SharedLockNode waiter = MakeWaiter(me, probe.HeldShared);
    AddTail(&lock->WriterWaits, &waiter.Node);
    while (mustWait(waiter)) SleepOutsideLock(lock, waiter, 1);
    EndWait(waiter);
  }
  lock->Owner = me;
  lock->Recursion = 0;
  ReleaseSemaphore(&lock->Semaphore);
  return 1;
}

void ReleaseLockExclusive(SharedLock* lock) {
  if (!lock) return;
  Task* me = FindTask(nullptr);
  ObtainSemaphore(&lock->Semaphore);
  // Only the owner may release: anyone else would hand the lock away from
  // under it, and the count would wrap.
  if (!me || lock->Owner != me || lock->ExclusiveCount == 0) {
    ReleaseSemaphore(&lock->Semaphore);
    return;
  }
  const uint32_t before = lock->ExclusiveCount--;
  if (lock->Recursion > 0) {
    --lock->Recursion;
  } else {
    lock->Owner = nullptr;
    WakeAll(&lock->ReaderWaits);
  }
  if (before > 1) WakeAll(&lock->WriterWaits);
  ReleaseSemaphore(&lock->Semaphore);
}
