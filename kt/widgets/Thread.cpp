#include "kt/widgets/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <new>
#include <thread>

#include "host/exec.h"
#include "kt/core/Root.h"

namespace {

KtClass threadClass;

// The stop request is repeated every 10 ticks; whether the process has
// ended is looked at every millisecond, since a window closing or a
// requester ending waits for its thread, and most threads end at once.
constexpr uint32_t kStopRepeatLooks = 100;

struct ThreadData {
    KtObject header;
    uint32_t stackSize;
    int32_t priority;
    const char* name;
    KtThreadEntry entry;
    Task* running;         // read and written under Forbid
    KtWord userData;       // taken by the starter, read by the process
    // Raised by the process once it has taken its entry and user data; the
    // starter waits for it instead of sleeping a tick.
    std::atomic<uint32_t> up;
};

ThreadData* AsThread(KtObject* obj)
{
    return reinterpret_cast<ThreadData*>(obj);
}

void ProcessEntry()
{
    Task* self = FindTask(nullptr);
    if (!self)
        return;
    auto* t = KtWordPointer<ThreadData>(self->ExitData);
    Forbid();
    const KtThreadEntry entry = t->entry;
    const KtWord userData = t->userData;
    Permit();
    t->up.store(1, std::memory_order_release);
    t->up.notify_all();
    if (entry)
        entry(userData);
    // The stopper looks at `running` under Forbid before it signals, so it
    // never signals this task once the record may be gone.
    Forbid();
    if (t->running == self)
        t->running = nullptr;
    Permit();
}

bool Running(ThreadData* t)
{
    Forbid();
    const bool running = t->running != nullptr;
    Permit();
    return running;
}

void Start(KtObject* obj)
{
    ThreadData* t = AsThread(obj);
    if (Running(t))
        return;
    const KtWord userData = DoMethod(obj, Kt_GetUserData);
    // The record is filled under Forbid before the process can look at it.
    Forbid();
    t->userData = userData;
    t->up.store(0, std::memory_order_relaxed);
    Task* task = CreateNewProcTags(NP_Entry, ProcessEntry, NP_StackSize, t->stackSize, NP_Priority, t->priority,
                                   NP_Name, t->name, NP_ExitData, t, TAG_DONE);
    t->running = task;
    Permit();
    // Returns once the process runs (a created thread always reaches its
    // entry), as soon as it does rather than a whole tick later: every
    // window opening waits here.
    if (task)
        while (t->up.load(std::memory_order_acquire) == 0)
            t->up.wait(0, std::memory_order_acquire);
}

// Asks the process to end with CTRL-C, again every few ticks, and waits
// until its entry has returned.
void Stop(KtObject* obj)
{
    ThreadData* t = AsThread(obj);
    for (uint32_t look = 0;; ++look) {
        Forbid();
        Task* task = t->running;
        if (task && look % kStopRepeatLooks == 0)
            Signal(task, SIGBREAKF_CTRL_C);
        Permit();
        if (!task)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

KtObject* ThreadNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    ThreadData* t = AsThread(obj);
    new (&t->up) std::atomic<uint32_t>(0);
    t->stackSize = 4096;
    t->name = "Kt Thread Object";
    return obj;
}

KtWord ThreadDispose(KtObject* obj)
{
    Stop(obj);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ThreadDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ThreadData* t = AsThread(obj);
    switch (methodID) {
    case Kt_Start:
        Start(obj);
        return 0;
    case Kt_Stop:
        Stop(obj);
        return 0;
    case Kt_SetThreadEntry:
        t->entry = reinterpret_cast<KtThreadEntry>(args[0]);
        return 0;
    case Kt_SetThreadStack:
        t->stackSize = static_cast<uint32_t>(args[0]);
        return 0;
    case Kt_SetThreadName:
        t->name = args[0] ? KtWordPointer<const char>(args[0]) : "Kt Thread Object";
        return 0;
    case Kt_SetThreadPriority:
        t->priority = static_cast<int32_t>(args[0]);
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t ThreadRunning(KtObject* thread)
{
    return thread && thread->cls == &threadClass && Running(AsThread(thread)) ? 1 : 0;
}

uint32_t InitThreadClass()
{
    return InitClass(&threadClass, KtClassSpec{"Thread", "Thread class", ThreadClassWord, "Root", ThreadNew,
                                               ThreadDispose, ThreadDispatch, nullptr, sizeof(ThreadData), 0});
}

void FreeThreadClass()
{
    FreeClass(&threadClass);
}
