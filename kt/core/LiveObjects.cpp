#include "kt/core/LiveObjects.h"

#include <atomic>
#include <cstddef>
#include <mutex>
#include <unordered_map>

#include "kt/core/Object.h"

namespace LiveObjects {
namespace {

struct Entry {
    Serial serial;
    bool disposing;
};

// Every method call looks its object up twice (on the way in and out), so
// the set is split into shards: threads that call different objects do not
// meet on one lock or cache line.
struct alignas(64) Shard {
    std::mutex lock;
    std::unordered_map<const KtObject*, Entry> entries;
};

constexpr std::size_t kShards = 64;

Shard& ShardOf(const KtObject* obj)
{
    static Shard shards[kShards];
    const auto bits = reinterpret_cast<std::uintptr_t>(obj) >> 4;
    return shards[(bits * 0x9E3779B97F4A7C15ull) >> 58];
}

std::atomic<Serial> nextSerial{1};

}  // namespace

void Add(KtObject* obj)
{
    const Serial serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
    Shard& shard = ShardOf(obj);
    std::lock_guard lock(shard.lock);
    shard.entries[obj] = Entry{serial, false};
}

bool Forget(KtObject* obj)
{
    Shard& shard = ShardOf(obj);
    std::lock_guard lock(shard.lock);
    return shard.entries.erase(obj) != 0;
}

Serial SerialOf(const KtObject* obj)
{
    Shard& shard = ShardOf(obj);
    std::lock_guard lock(shard.lock);
    const auto found = shard.entries.find(obj);
    return found == shard.entries.end() ? 0 : found->second.serial;
}

Serial Enter(KtObject* obj)
{
    Shard& shard = ShardOf(obj);
    std::lock_guard lock(shard.lock);
    const auto found = shard.entries.find(obj);
    if (found == shard.entries.end())
        return 0;
    // The memory cannot be released while the shard is locked: the release
    // follows Forget, which takes the same lock.
    obj->callDepth.fetch_add(1, std::memory_order_acq_rel);
    return found->second.serial;
}

void Leave(KtObject* obj, Serial serial)
{
    Shard& shard = ShardOf(obj);
    std::lock_guard lock(shard.lock);
    const auto found = shard.entries.find(obj);
    if (found != shard.entries.end() && found->second.serial == serial)
        obj->callDepth.fetch_sub(1, std::memory_order_acq_rel);
}

int32_t CallDepth(const KtObject* obj, Serial serial)
{
    Shard& shard = ShardOf(obj);
    std::lock_guard lock(shard.lock);
    const auto found = shard.entries.find(obj);
    if (found == shard.entries.end() || found->second.serial != serial)
        return -1;
    return obj->callDepth.load(std::memory_order_acquire);
}

bool BeginDisposal(KtObject* obj, Serial serial)
{
    Shard& shard = ShardOf(obj);
    std::lock_guard lock(shard.lock);
    const auto found = shard.entries.find(obj);
    if (found == shard.entries.end() || found->second.disposing)
        return false;
    if (serial != 0 && found->second.serial != serial)
        return false;
    found->second.disposing = true;
    return true;
}

}  // namespace LiveObjects
