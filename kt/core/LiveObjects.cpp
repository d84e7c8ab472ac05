#include "kt/core/LiveObjects.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "kt/core/Object.h"

namespace LiveObjects {
namespace {

struct Entry {
    Serial serial;
    bool disposing;
};

// Lookups, which every method call makes, share the lock; only making,
// freeing and disposing take it alone.
std::shared_mutex& RegistryLock()
{
    static std::shared_mutex lock;
    return lock;
}

std::unordered_map<const KtObject*, Entry>& Registry()
{
    static std::unordered_map<const KtObject*, Entry> registry;
    return registry;
}

std::atomic<Serial> nextSerial{1};

}  // namespace

void Add(KtObject* obj)
{
    const Serial serial = nextSerial.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock lock(RegistryLock());
    Registry()[obj] = Entry{serial, false};
}

bool Forget(KtObject* obj)
{
    std::unique_lock lock(RegistryLock());
    return Registry().erase(obj) != 0;
}

Serial SerialOf(const KtObject* obj)
{
    std::shared_lock lock(RegistryLock());
    const auto found = Registry().find(obj);
    return found == Registry().end() ? 0 : found->second.serial;
}

Serial Enter(KtObject* obj)
{
    std::shared_lock lock(RegistryLock());
    const auto found = Registry().find(obj);
    if (found == Registry().end())
        return 0;
    // The memory cannot be released while the lock is shared: Forget needs
    // it alone, and the release follows Forget.
    obj->callDepth.fetch_add(1, std::memory_order_acq_rel);
    return found->second.serial;
}

void Leave(KtObject* obj, Serial serial)
{
    std::shared_lock lock(RegistryLock());
    const auto found = Registry().find(obj);
    if (found != Registry().end() && found->second.serial == serial)
        obj->callDepth.fetch_sub(1, std::memory_order_acq_rel);
}

int32_t CallDepth(const KtObject* obj, Serial serial)
{
    std::shared_lock lock(RegistryLock());
    const auto found = Registry().find(obj);
    if (found == Registry().end() || found->second.serial != serial)
        return -1;
    return obj->callDepth.load(std::memory_order_acquire);
}

bool BeginDisposal(KtObject* obj, Serial serial)
{
    std::unique_lock lock(RegistryLock());
    const auto found = Registry().find(obj);
    if (found == Registry().end() || found->second.disposing)
        return false;
    if (serial != 0 && found->second.serial != serial)
        return false;
    found->second.disposing = true;
    return true;
}

}  // namespace LiveObjects
