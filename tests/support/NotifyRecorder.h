// Records the values an object announces on one attribute, from whichever
// thread announces them, and waits for a count of them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kt/core/Notify.h"
#include "kt/core/Object.h"

class NotifyRecorder {
public:
    NotifyRecorder(KtObject* obj, uint32_t attribute)
        : record_(AddNotifyHook(obj, attribute, Kt_EveryTime, &NotifyRecorder::Hook, ToKtWord(this)))
    {
    }
    ~NotifyRecorder() { RemoveNotify(record_); }
    NotifyRecorder(const NotifyRecorder&) = delete;
    NotifyRecorder& operator=(const NotifyRecorder&) = delete;

    // The announced values as signed numbers.
    std::vector<int32_t> Values() const
    {
        std::lock_guard lock(mutex_);
        std::vector<int32_t> values;
        for (KtWord word : words_)
            values.push_back(static_cast<int32_t>(word));
        return values;
    }
    std::vector<KtWord> Words() const
    {
        std::lock_guard lock(mutex_);
        return words_;
    }
    void Clear()
    {
        std::lock_guard lock(mutex_);
        words_.clear();
    }
    // True once at least `count` values came within the limit.
    bool WaitFor(size_t count, int limitMs = 3000)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return words_.size() >= count; });
    }

private:
    static void Hook(KtWord userData, KtObject*, uint32_t, const KtWord* value)
    {
        auto* self = KtWordPointer<NotifyRecorder>(userData);
        std::lock_guard lock(self->mutex_);
        self->words_.push_back(*value);
        self->changed_.notify_all();
    }

    NotifyRecord* record_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<KtWord> words_;
};
