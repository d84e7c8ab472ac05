/*
 * Keeps the list of registered classes, makes and disposes objects of those classes, and sends
 * method calls to an object's dispatcher. A class enters the list through InitClass, which finds
 * its superclass there by name, so base classes must come first. Objects are then made by class
 * name, and their creation tags run as method calls. Method calls and disposals both consult the
 * LiveObjects registry, which turns away pointers to freed objects and counts the calls in
 * progress. Disposal runs in the caller or on a thread of its own, and such threads are counted so
 * that closing the library can wait for them.
 */
#include "kt/core/Object.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "host/exec.h"
#include "kt/core/KtBase.h"
#include "kt/core/LiveObjects.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"

namespace {

// A single row with method ID 0, the end mark. A class without methods gets this table, so table
// walks stop at once.
const MethodDesc kEmptyMethodTable[] = {{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0}};

// Recursive, so a thread that holds the list through LockClassList can still call FindClass,
// AddClass or RemoveClass.
std::recursive_mutex& ClassListLock()
{
    static std::recursive_mutex lock;
    return lock;
}

KtClass* classHead = nullptr;
KtClass* classTail = nullptr;

// Compares addresses, not names, and needs the class list lock held.
bool IsLinked(const KtClass* cls)
{
    for (const KtClass* walk = classHead; walk; walk = walk->succ)
        if (walk == cls)
            return true;
    return false;
}

// The guarded call every path into a dispatcher makes.
KtWord CallDispatcher(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    // Enter proves the object live before obj->cls is read, and raises its call depth. The serial
    // goes back to Leave because the method may dispose the object: if that life is over, even
    // with a new object at the same address, Leave changes nothing.
    const LiveObjects::Serial serial = LiveObjects::Enter(obj);
    if (serial == 0) {
        ShowWarning("DoMethod on freed object!");
        return 0;
    }
    const KtWord result = obj->cls->dispatch(obj, methodID, args);
    LiveObjects::Leave(obj, serial);
    return result;
}

// Disposes that life of the object; the class is read before the
// destructor releases the instance.
KtWord DisposeLife(KtObject* obj, LiveObjects::Serial serial)
{
    // Only the first caller gets past this mark, so the destructor runs once per life. A non-zero
    // serial also turns down a different object that has since taken the address.
    if (!LiveObjects::BeginDisposal(obj, serial)) {
        ShowWarning("Tried to Dispose object twice!");
        return 0;
    }
    KtClass* cls = obj->cls;
    const KtWord result = cls->destruct(obj);
    // Takes back the count added by Construct; the one added by NewInstance is taken back in
    // FreeInstance.
    cls->instanceCount.fetch_sub(1, std::memory_order_relaxed);
    return result;
}

// Names one life of an object, not just its address. The disposal thread receives it through
// ExitData and deletes it.
struct AsyncDisposal {
    KtObject* obj;
    LiveObjects::Serial serial;
};

void AsyncDisposeEntry()
{
    Task* self = FindTask(nullptr);
    auto* job = self ? KtWordPointer<AsyncDisposal>(self->ExitData) : nullptr;
    if (!job)
        return;
    Delay(10);
    // Polls until no call is running in the object. The depth is -1 once that life has ended
    // elsewhere, which also ends the loop; DisposeLife then only warns.
    while (LiveObjects::CallDepth(job->obj, job->serial) > 0)
        Delay(10);
    DisposeLife(job->obj, job->serial);
    delete job;
    // Comes after the disposal because CloseKtLibrary removes the interface classes once the count
    // reaches zero.
    LowerLiveThreads();
}

// The disposals running in the background. Never destroyed: a disposal
// thread may still be leaving while the process exits.
struct BackgroundDisposals {
    std::mutex lock;
    std::condition_variable ended;
    // Guarded by lock; counts disposals from the request to their end, including threads that have
    // not begun to run.
    int running = 0;
};

BackgroundDisposals& Background()
{
    static auto* disposals = new BackgroundDisposals;
    return *disposals;
}

thread_local bool disposingInBackground = false;

// A background disposal counted in by DisposeObjectInBackground is over
// (or never began): whoever waits for the disposals hears of it.
void EndBackgroundDisposal()
{
    // Lowered before running falls, so once FinishBackgroundDisposals returns, the disposals it
    // waited for are out of the live thread count too.
    LowerLiveThreads();
    BackgroundDisposals& disposals = Background();
    std::lock_guard guard(disposals.lock);
    --disposals.running;
    disposals.ended.notify_all();
}

void BackgroundDisposeEntry()
{
    Task* self = FindTask(nullptr);
    auto* obj = self ? KtWordPointer<KtObject>(self->ExitData) : nullptr;
    if (obj) {
        disposingInBackground = true;
        DisposeObject(obj);
        disposingInBackground = false;
    }
    EndBackgroundDisposal();
}

}  // namespace

// ---- Classes ---------------------------------------------------------------

void LockClassList() { ClassListLock().lock(); }
void UnlockClassList() { ClassListLock().unlock(); }
// Takes no lock: hold LockClassList for the whole walk along succ.
KtClass* FirstClass() { return classHead; }

// Classes are appended at the tail, so of two with the same name the one registered first is
// found.
KtClass* FindClass(const char* name)
{
    if (!name)
        return nullptr;
    std::lock_guard lock(ClassListLock());
    for (KtClass* cls = classHead; cls; cls = cls->succ)
        if (cls->name && std::strcmp(cls->name, name) == 0)
            return cls;
    return nullptr;
}

uint32_t AddClass(KtClass* cls)
{
    if (!cls)
        return 0;
    std::lock_guard lock(ClassListLock());
    // Linking a class a second time would corrupt the list, so a repeat just reports success.
    if (IsLinked(cls))
        return 1;
    cls->succ = nullptr;
    cls->pred = classTail;
    if (classTail)
        classTail->succ = cls;
    else
        classHead = cls;
    classTail = cls;
    return 1;
}

uint32_t RemoveClass(KtClass* cls)
{
    if (!cls)
        return 0;
    std::lock_guard lock(ClassListLock());
    if (!IsLinked(cls))
        return 1;
    if (cls->pred)
        cls->pred->succ = cls->succ;
    else
        classHead = cls->succ;
    if (cls->succ)
        cls->succ->pred = cls->pred;
    else
        classTail = cls->pred;
    cls->succ = cls->pred = nullptr;
    return 1;
}

uint32_t InitClass(KtClass* cls, const KtClassSpec& spec)
{
    if (!cls || !spec.name || !spec.construct || !spec.destruct || !spec.dispatch)
        return 0;
    cls->name = spec.name;
    cls->idText = spec.idText;
    cls->classWord = spec.classWord;
    cls->version = 2;
    // The superclass is resolved now and not looked up again; a name that is not registered yet
    // leaves it NULL.
    cls->superclass = spec.superName ? FindClass(spec.superName) : nullptr;
    cls->construct = spec.construct;
    cls->destruct = spec.destruct;
    cls->dispatch = spec.dispatch;
    cls->methods = spec.methods ? spec.methods : kEmptyMethodTable;
    cls->reserved = 0;
    cls->instanceSize = spec.instanceSize;
    cls->classNumber = spec.classNumber;
    cls->registered = AddClass(cls);
    return cls->registered;
}

void FreeClass(KtClass* cls)
{
    if (cls && cls->registered) {
        RemoveClass(cls);
        cls->registered = 0;
    }
}

// Searches the class itself before its superclasses, so a subclass row hides an inherited one with
// the same ID. ID 0 ends a table and can never be found.
const MethodDesc* FindMethodEntry(const KtClass* cls, uint32_t methodID)
{
    for (; cls; cls = cls->superclass)
        for (const MethodDesc* row = cls->methods; row && row->methodID; ++row)
            if (row->methodID == methodID)
                return row;
    return nullptr;
}

// Skips the first three characters of both names, so Kt_Lock and Ab_Lock find the same row.
// Shorter names are refused because the comparison would start beyond their end.
const MethodDesc* FindMethodByName(const char* name)
{
    if (!name || std::strlen(name) < 3)
        return nullptr;
    std::lock_guard lock(ClassListLock());
    for (const KtClass* cls = classHead; cls; cls = cls->succ)
        for (const MethodDesc* row = cls->methods; row && row->methodID; ++row)
            if (row->name && std::strlen(row->name) >= 3 && std::strcmp(row->name + 3, name + 3) == 0)
                return row;
    return nullptr;
}

void PrintMethodName(uint32_t methodID)
{
    std::lock_guard lock(ClassListLock());
    for (const KtClass* cls = classHead; cls; cls = cls->succ) {
        // The upper 16 bits of an ID select the class: 0x47001e belongs to class word 0x470000,
        // and without a matching row it prints as method 30. Only the first class with that word
        // is searched.
        if (cls->classWord != (methodID & 0xffff0000u))
            continue;
        for (const MethodDesc* row = cls->methods; row && row->methodID; ++row) {
            if (row->methodID == methodID) {
                std::printf("Method=%s, (Class=%s)\n", row->name, cls->name);
                return;
            }
        }
        std::printf("Method=%ld (Class=%s)\n", static_cast<long>(methodID & 0xffff), cls->name);
        return;
    }
    std::printf("Method=%ld (Class=%s)\n", static_cast<long>(methodID & 0xffff), "?");
}

// ---- Instances -------------------------------------------------------------

KtObject* NewInstance(KtClass* cls)
{
    if (!cls)
        return nullptr;
    const std::size_t size = cls->instanceSize > sizeof(KtObject) ? cls->instanceSize : sizeof(KtObject);
    // Zeroed memory matters beyond the KtObject header, where the class's own instance data starts
    // as all zero bytes.
    void* memory = std::calloc(1, size);
    if (!memory)
        return nullptr;
    auto* obj = new (memory) KtObject{};
    obj->cls = cls;
    obj->self = reinterpret_cast<KtWord>(obj);
    cls->instanceCount.fetch_add(1, std::memory_order_relaxed);
    // Registered last: from here on other threads can enter the object, so its header must be
    // complete.
    LiveObjects::Add(obj);
    return obj;
}

void FreeInstance(KtObject* obj)
{
    // Only a live instance is released, so a second free is harmless.
    if (!obj || !LiveObjects::Forget(obj))
        return;
    // Needs obj->cls, so it has to precede the release. After Forget no new call can enter the
    // object.
    obj->cls->instanceCount.fetch_sub(1, std::memory_order_relaxed);
    obj->self = KtDisposedMark;
    obj->~KtObject();
    std::free(obj);
}

bool IsLiveObject(const KtObject* obj)
{
    return obj && LiveObjects::SerialOf(obj) != 0;
}

static KtObject* Construct(KtClass* cls, KtWord arg)
{
    KtObject* obj = cls->construct(cls, arg);
    if (!obj)
        return nullptr;
    // An object is a chain of parts, one per class. The super link leads inwards; this back link
    // lets OutermostObject climb from an inner part to the whole.
    if (obj->super)
        obj->super->outer = obj;
    cls->instanceCount.fetch_add(1, std::memory_order_relaxed);
    return obj;
}

KtObject* NewInstanceByName(const char* className, KtWord arg)
{
    KtClass* cls = FindClass(className);
    return cls ? Construct(cls, arg) : nullptr;
}

// ---- Objects ---------------------------------------------------------------

KtObject* NewObjectA(const char* className, const TagItem* tagList)
{
    KtClass* cls = FindClass(className);
    if (!cls)
        return nullptr;
    KtObject* obj = Construct(cls, 0);
    if (!obj)
        return nullptr;
    // A creation tag is a method call whose one argument is the tag's data.
    const TagItem* cursor = tagList;
    // Tags run in list order and their results are dropped. What follows ti_Data is the next tag
    // item, so a method used as a tag may read one argument only.
    while (const TagItem* item = NextTagItem(&cursor))
        CallDispatcher(obj, item->ti_Tag, &item->ti_Data);
    return obj;
}

KtObject* NewChildObjectA(KtObject* parent, const char* className, const TagItem* tagList)
{
    KtObject* obj = NewObjectA(className, tagList);
    if (parent && obj)
        DoMethod(parent, Kt_AddTail, obj);
    return obj;
}

KtWord DoMethodA(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    return obj ? CallDispatcher(obj, methodID, args) : 0;
}

void DoMethodOnChildrenA(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    // The successor is asked for after the method has run on a member, so a method that disposes
    // the member would leave a dead pointer to continue from.
    for (KtObject* member = KtWordObject(DoMethod(obj, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(obj, Kt_GetNextGroupObject, member)))
        DoMethodA(member, methodID, args);
}

KtWord PushObjectMessageA(KtObject* obj, const KtWord* args)
{
    return DoMethodA(obj, Kt_PostMethod, args);
}

KtWord DisposeObject(KtObject* obj)
{
    return obj ? DisposeLife(obj, 0) : 0;
}

KtWord DisposeObjectAsync(KtObject* obj)
{
    if (!obj)
        return 0;
    // Taking the serial now ties the disposal of a live object to this life, even if its address
    // is reused before the thread acts.
    auto* job = new (std::nothrow) AsyncDisposal{obj, LiveObjects::SerialOf(obj)};
    if (!job)
        return 0;
    // Raised before the thread exists, so a closing library cannot see zero in between.
    RaiseLiveThreads();
    Task* task = CreateNewProcTags(NP_Entry, AsyncDisposeEntry, NP_Name, "Kt_AsyncDisposeObject Thread",
                                   NP_StackSize, 0x4000, NP_ExitData, job, TAG_DONE);
    if (!task) {
        delete job;
        LowerLiveThreads();
        return 0;
    }
    return 1;
}

// Unlike DisposeObjectAsync, does not wait for calls in progress on the object. 1 means the thread
// was started, not that the object is gone; on 0 the object has not been disposed.
KtWord DisposeObjectInBackground(KtObject* obj)
{
    if (!obj)
        return 0;
    BackgroundDisposals& disposals = Background();
    {
        std::lock_guard guard(disposals.lock);
        ++disposals.running;
    }
    RaiseLiveThreads();
    Task* task = CreateNewProcTags(NP_Entry, BackgroundDisposeEntry, NP_Name, "Kt Background Disposal",
                                   NP_StackSize, 0x8000, NP_ExitData, ToKtWord(obj), TAG_DONE);
    if (task)
        return 1;
    EndBackgroundDisposal();
    return 0;
}

void FinishBackgroundDisposals()
{
    // A disposal that ends up here itself would wait for ever.
    if (disposingInBackground)
        return;
    BackgroundDisposals& disposals = Background();
    std::unique_lock guard(disposals.lock);
    // Returns at once when nothing is running, and also waits for disposals that are added during
    // the wait.
    disposals.ended.wait(guard, [&] { return disposals.running == 0; });
}

// An answer of 0 means no lock was taken, so UnlockObject must not follow it.
KtWord LockObject(KtObject* obj) { return DoMethod(obj, Kt_Lock); }
KtWord UnlockObject(KtObject* obj) { return DoMethod(obj, Kt_Unlock); }

RenderInfo* ObtainRenderInfo(KtObject* obj)
{
    return KtWordPointer<RenderInfo>(DoMethod(obj, Kt_GetRenderInfo));
}

void ReleaseRenderInfo(RenderInfo*) {}

// ---- Utilities -------------------------------------------------------------

KtObject* OutermostObject(KtObject* obj)
{
    while (obj && obj->outer)
        obj = obj->outer;
    return obj;
}

KtObject* GetParentObject(KtObject* obj)
{
    // A window's own thread looks for its screen while another thread may
    // take the window out of it: the link is one word, read atomically.
    auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    return box ? std::atomic_ref<KtObject*>(box->parent).load(std::memory_order_acquire) : nullptr;
}

uint32_t GetClassID(KtObject* obj)
{
    return IsLiveObject(obj) ? obj->cls->classWord : 0;
}

KtObject* FindAncestorOfClass(KtObject* obj, uint32_t classWord)
{
    for (KtObject* current = obj; current;) {
        // Parent links are followed between whole objects, so each step climbs to the outermost
        // part first. The search starts at the parent; obj itself is never the answer.
        KtObject* parent = OutermostObject(GetParentObject(OutermostObject(current)));
        if (!parent)
            return nullptr;
        // Checks the parent's inner parts too, so an object of a subclass matches. The whole
        // parent is returned, not the matching part.
        for (KtObject* link = parent; link; link = link->super)
            if (link->cls->classWord == classWord)
                return parent;
        current = parent;
    }
    return nullptr;
}

uint32_t ObjectHitTest(KtObject* obj, int32_t x, int32_t y)
{
    if (!obj || DoMethod(obj, Kt_IsHidden) != 0)
        return 0;
    const auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    if (!box)
        return 0;
    // Widened to 64 bits so that left + width cannot overflow. The right and bottom edges are
    // outside: left 10 and width 5 cover x from 10 to 14.
    const int64_t left = box->left, top = box->top;
    return x >= left && x < left + box->width && y >= top && y < top + box->height;
}

KtWord RelayoutObject(KtObject* obj)
{
    const auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    if (!box)
        return 0;
    // Copied before the calls below, since the layout methods may change the box they came from.
    const int32_t left = box->left, top = box->top, width = box->width, height = box->height;
    Region* clip = box->clipRegion;
    DoMethod(obj, Kt_AskMinMax);
    DoMethod(obj, Kt_Layout, left, top, width, height);
    if (clip)
        DoMethod(obj, Kt_SetClipRegion, clip);
    return DoMethod(obj, Kt_DrawObject);
}
