#include "kt/core/Notify.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "kt/core/RootData.h"

// A record stays in its source's list until it is removed or its source is
// disposed. When its target is disposed first, the record is merely cut off
// from it (its target becomes NULL, so it calls nothing) and stays a valid
// handle for RemoveNotify.

struct NotifyBackRef {
    NotifyBackRef* succ;
    NotifyBackRef* pred;
    NotifyRecord* record;
};

struct NotifyRecord {
    NotifyRecord* succ;
    NotifyRecord* pred;
    KtWord self;
    KtObject* source;                 // the Root part the record is registered on
    std::atomic<KtWord> target;       // object, special target or hook
    uint32_t attribute;
    uint32_t reserved;
    uint32_t triggerValue;            // kept, never compared
    uint32_t count;                   // template words; Kt_NotifyHook in a hook record
    NotifyState* targetState;         // where the back-reference is kept, or NULL
    NotifyBackRef backRef;
    uint64_t sequence;                // order of adding within the source
    int32_t pins;                     // firings that still look at the record
    bool linked;                      // in the source's list
    KtWord words[1];                  // the template (in a hook record: the user data)

    bool IsHook() const { return count == Kt_NotifyHook; }
};

struct NotifyState {
    std::recursive_mutex lock;
    NotifyRecord* head = nullptr;
    NotifyRecord* tail = nullptr;
    uint64_t nextSequence = 1;
    NotifyBackRef* backRefs = nullptr;  // records of other objects aimed here; under LinkLock
    int32_t triggers = 0;               // firings in progress; the last one frees a disposed state
    bool disposed = false;
};

namespace {

std::atomic<NotifyTargetResolver> targetResolver{nullptr};

// Guards every back-reference list and the set of live records. It is the
// innermost lock of the notification code: nothing is called and no other
// lock is taken while it is held.
std::mutex& LinkLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_set<const NotifyRecord*>& LiveRecords()
{
    static std::unordered_set<const NotifyRecord*> records;
    return records;
}

// The records this thread is calling out of, innermost last: a trigger
// re-entered from inside one of them is a nested trigger of that object.
struct DispatchFrame {
    NotifyState* state;
    NotifyRecord* record;
};
thread_local std::vector<DispatchFrame> dispatchFrames;

// The index of the innermost frame of the state, or -1. An index, because
// calls made from a frame may grow the vector and move its elements.
std::ptrdiff_t FrameOf(NotifyState* state)
{
    for (std::ptrdiff_t index = std::ssize(dispatchFrames) - 1; index >= 0; --index)
        if (dispatchFrames[index].state == state)
            return index;
    return -1;
}

bool IsSpecialTarget(KtWord target)
{
    return target == Kt_TargetValue || target == Kt_TargetActiveImage || target == Kt_TargetCurrentLayer ||
           target == Kt_TargetInnerLayer;
}

NotifyState* StateOf(KtObject* root)
{
    return std::atomic_ref<NotifyState*>(AsRoot(root)->notify).load(std::memory_order_acquire);
}

NotifyState* MakeState(KtObject* root)
{
    std::atomic_ref<NotifyState*> slot(AsRoot(root)->notify);
    NotifyState* state = slot.load(std::memory_order_acquire);
    if (state)
        return state;
    auto* made = new (std::nothrow) NotifyState;
    if (!made)
        return nullptr;
    if (slot.compare_exchange_strong(state, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return state;
}

NotifyRecord* NewRecord(KtObject* root, uint32_t attribute, uint32_t triggerValue, KtWord target, uint32_t count,
                        const KtWord* words, uint32_t wordCount)
{
    const std::size_t bytes = sizeof(NotifyRecord) + (wordCount > 1 ? wordCount - 1 : 0) * sizeof(KtWord);
    void* memory = std::calloc(1, bytes);
    if (!memory)
        return nullptr;
    auto* record = new (memory) NotifyRecord{};
    record->self = reinterpret_cast<KtWord>(record);
    record->source = root;
    record->target.store(target, std::memory_order_relaxed);
    record->attribute = attribute;
    record->triggerValue = triggerValue;
    record->count = count;
    std::memcpy(record->words, words, wordCount * sizeof(KtWord));
    return record;
}

void ReleaseRecord(NotifyRecord* record)
{
    record->self = 0;
    record->~NotifyRecord();
    std::free(record);
}

void LinkRecord(NotifyState* state, NotifyRecord* record)
{
    record->sequence = state->nextSequence++;
    record->succ = nullptr;
    record->pred = state->tail;
    if (state->tail)
        state->tail->succ = record;
    else
        state->head = record;
    state->tail = record;
    record->linked = true;
}

void UnlinkRecord(NotifyState* state, NotifyRecord* record)
{
    if (!record->linked)
        return;
    if (record->pred)
        record->pred->succ = record->succ;
    else
        state->head = record->succ;
    if (record->succ)
        record->succ->pred = record->pred;
    else
        state->tail = record->pred;
    record->succ = record->pred = nullptr;
    record->linked = false;
}

// Call with LinkLock held.
void UnlinkBackRef(NotifyRecord* record)
{
    NotifyState* targetState = record->targetState;
    if (!targetState)
        return;
    NotifyBackRef& ref = record->backRef;
    if (ref.pred)
        ref.pred->succ = ref.succ;
    else
        targetState->backRefs = ref.succ;
    if (ref.succ)
        ref.succ->pred = ref.pred;
    ref.succ = ref.pred = nullptr;
    record->targetState = nullptr;
}

// Unlinks the record from everything and releases it, or leaves the release
// to the last firing that still looks at it. Call with the source's lock held.
void DropRecord(NotifyState* state, NotifyRecord* record)
{
    UnlinkRecord(state, record);
    {
        std::lock_guard links(LinkLock());
        LiveRecords().erase(record);
        UnlinkBackRef(record);
    }
    if (record->pins == 0)
        ReleaseRecord(record);
}

KtObject* ResolveTarget(KtWord target, const KtWord* value)
{
    if (target == Kt_TargetValue)
        return KtWordObject(*value);
    if (target == Kt_TargetActiveImage || target == Kt_TargetCurrentLayer || target == Kt_TargetInnerLayer) {
        const NotifyTargetResolver resolver = targetResolver.load();
        return resolver ? resolver(static_cast<uint32_t>(target)) : nullptr;
    }
    return KtWordObject(target);
}

// The record's method with its placeholders filled from the trigger words
// (args: source, attribute, value, extra, ...), then zero padding.
struct WorkingCopy {
    static constexpr uint32_t kInline = 16;
    KtWord inlineWords[kInline + KtArgumentPadding];
    std::vector<KtWord> heapWords;
    KtWord* words;

    WorkingCopy(const NotifyRecord* record, const KtWord* args)
    {
        const uint32_t size = record->count + KtArgumentPadding;
        if (record->count <= kInline) {
            std::memset(inlineWords, 0, sizeof inlineWords);
            words = inlineWords;
        } else {
            heapWords.assign(size, 0);
            words = heapWords.data();
        }
        words[0] = record->words[0];
        for (uint32_t position = 1; position < record->count; ++position) {
            const KtWord word = record->words[position];
            if (word == Kt_TriggerArg)
                words[position] = position <= KtTriggerWords ? args[1 + position] : 0;
            else if (word == Kt_TriggerValue)
                words[position] = args[2];
            else if (word == Kt_TriggerExtra)
                words[position] = args[3];
            else
                words[position] = word;
        }
    }
    uint32_t method() const { return static_cast<uint32_t>(words[0]); }
    const KtWord* arguments() const { return words + 1; }
};

// The record to look at after `record`: its successor while it is still
// listed, else the first record added after it.
NotifyRecord* NextRecord(NotifyState* state, NotifyRecord* record)
{
    if (record->linked)
        return record->succ;
    NotifyRecord* next = state->head;
    while (next && next->sequence <= record->sequence)
        next = next->succ;
    return next;
}

void Unpin(NotifyRecord* record)
{
    if (--record->pins == 0 && !record->linked)
        ReleaseRecord(record);
}

}  // namespace

void SetNotifyTargetResolver(NotifyTargetResolver resolver)
{
    targetResolver.store(resolver);
}

KtObject* ResolveNotifyTarget(uint32_t specialTarget)
{
    if (specialTarget != Kt_TargetActiveImage && specialTarget != Kt_TargetCurrentLayer &&
        specialTarget != Kt_TargetInnerLayer)
        return nullptr;
    return ResolveTarget(specialTarget, nullptr);
}

NotifyRecord* AddNotifyHook(KtObject* obj, uint32_t attribute, uint32_t triggerValue, NotifyHook hook,
                            KtWord userData)
{
    return KtWordPointer<NotifyRecord>(DoMethod(obj, Kt_NotifyHook, attribute, triggerValue, hook, userData));
}

void RemoveNotify(NotifyRecord* record)
{
    if (!record)
        return;
    KtObject* source;
    {
        std::lock_guard links(LinkLock());
        if (!LiveRecords().count(record))
            return;
        source = record->source;
    }
    DoMethod(source, Kt_RemoveNotify, record);
}

KtWord NotifyAdd(KtObject* root, const KtWord* args)
{
    const uint32_t attribute = static_cast<uint32_t>(args[0]);
    const uint32_t triggerValue = static_cast<uint32_t>(args[1]);
    const KtWord target = args[2];
    const uint32_t count = static_cast<uint32_t>(args[3]);
    if (count == 0 || count == Kt_NotifyHook)
        return 0;
    NotifyState* state = MakeState(root);
    if (!state)
        return 0;

    // A fixed target keeps a back-reference, so that its disposal can cut
    // the record off.
    NotifyState* targetState = nullptr;
    if (target && !IsSpecialTarget(target) && IsLiveObject(KtWordObject(target))) {
        KtObject* targetRoot = RootPart(KtWordObject(target));
        if (targetRoot && !(targetState = MakeState(targetRoot)))
            return 0;
    }

    NotifyRecord* record = NewRecord(root, attribute, triggerValue, target, count, args + 4, count);
    if (!record)
        return 0;
    std::lock_guard lock(state->lock);
    LinkRecord(state, record);
    std::lock_guard links(LinkLock());
    LiveRecords().insert(record);
    if (targetState) {
        record->targetState = targetState;
        record->backRef.record = record;
        record->backRef.succ = targetState->backRefs;
        if (targetState->backRefs)
            targetState->backRefs->pred = &record->backRef;
        targetState->backRefs = &record->backRef;
    }
    return ToKtWord(record);
}

KtWord NotifyAddHook(KtObject* root, const KtWord* args)
{
    NotifyState* state = MakeState(root);
    if (!state || !args[2])
        return 0;
    NotifyRecord* record = NewRecord(root, static_cast<uint32_t>(args[0]), static_cast<uint32_t>(args[1]), args[2],
                                     Kt_NotifyHook, args + 3, 1);
    if (!record)
        return 0;
    std::lock_guard lock(state->lock);
    LinkRecord(state, record);
    std::lock_guard links(LinkLock());
    LiveRecords().insert(record);
    return ToKtWord(record);
}

KtWord NotifyRemove(KtObject* root, const KtWord* args)
{
    NotifyState* state = StateOf(root);
    if (!state)
        return 0;
    auto* record = KtWordPointer<NotifyRecord>(args[0]);
    std::lock_guard lock(state->lock);
    {
        std::lock_guard links(LinkLock());
        if (!LiveRecords().count(record) || record->source != root)
            return 0;
    }
    DropRecord(state, record);
    return 1;
}

KtWord NotifyTrigger(KtObject* root, const KtWord* args)
{
    NotifyState* state = StateOf(root);
    if (!state)
        return 0;
    KtObject* source = KtWordObject(args[0]);
    const uint32_t attribute = static_cast<uint32_t>(args[1]);
    const KtWord* value = &args[2];

    std::unique_lock lock(state->lock);
    ++state->triggers;
    const std::ptrdiff_t outerFrame = FrameOf(state);
    NotifyRecord* record = state->head;
    while (record) {
        ++record->pins;
        if (record->attribute == attribute) {
            if (record->IsHook()) {
                reinterpret_cast<NotifyHook>(record->target.load())(record->words[0], source, attribute, value);
            } else if (const KtWord target = record->target.load(std::memory_order_acquire)) {
                const WorkingCopy call(record, args);
                KtObject* resolved = ResolveTarget(target, value);
                if (outerFrame < 0) {
                    dispatchFrames.push_back({state, record});
                    lock.unlock();
                    DoMethodA(resolved, call.method(), call.arguments());
                    lock.lock();
                    dispatchFrames.pop_back();
                } else if (target != dispatchFrames[outerFrame].record->target.load(std::memory_order_acquire)) {
                    // Two objects bound both ways stop here: the record
                    // aimed where the outer call went is passed over.
                    NotifyRecord* outerRecord = dispatchFrames[outerFrame].record;
                    dispatchFrames[outerFrame].record = record;
                    DoMethodA(resolved, call.method(), call.arguments());
                    dispatchFrames[outerFrame].record = outerRecord;
                }
            }
        }
        NotifyRecord* next = NextRecord(state, record);
        Unpin(record);
        record = next;
    }
    // A notification call may have disposed the source itself.
    const bool release = --state->triggers == 0 && state->disposed;
    lock.unlock();
    if (release)
        delete state;
    return 0;
}

KtWord NotifyLock(KtObject* root)
{
    NotifyState* state = MakeState(root);
    if (!state)
        return 0;
    state->lock.lock();
    return 1;
}

KtWord NotifyUnlock(KtObject* root)
{
    if (NotifyState* state = StateOf(root))
        state->lock.unlock();
    return 1;
}

void NotifyDisposeState(KtObject* root)
{
    NotifyState* state = StateOf(root);
    if (!state)
        return;
    bool release;
    {
        std::lock_guard lock(state->lock);
        while (NotifyRecord* record = state->head)
            DropRecord(state, record);
        std::lock_guard links(LinkLock());
        while (NotifyBackRef* ref = state->backRefs) {
            state->backRefs = ref->succ;
            ref->succ = ref->pred = nullptr;
            ref->record->targetState = nullptr;
            ref->record->target.store(0, std::memory_order_release);
        }
        state->disposed = true;
        release = state->triggers == 0;
    }
    std::atomic_ref<NotifyState*>(AsRoot(root)->notify).store(nullptr, std::memory_order_release);
    if (release)
        delete state;
}
