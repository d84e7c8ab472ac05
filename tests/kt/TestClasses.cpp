/*
 * Implements the object classes that the core tests register, create by name and observe. Each
 * instance begins with a KtObject header and owns a super-object; a dispatcher answers its own IDs
 * and hands the rest to that super-object. Results come back through side channels: disposal
 * counters, a per-container record of calls and one log shared by all Listeners. Taking a record
 * or the log also empties it. A class must be registered with its Init or Register function before
 * objects of it are made.
 */
#include "tests/kt/TestClasses.h"

#include <chrono>
#include <new>
#include <thread>

#include "kt/core/MemberIDs.h"

namespace {

struct ChainData {
  KtObject header;
};

// The cast holds because cls is the first member of ChainClass, so both share one address. It is
// valid only for classes registered through RegisterChainClass.
ChainClass* ChainOf(KtClass* cls) { return reinterpret_cast<ChainClass*>(cls); }

KtObject* ChainNew(KtClass* cls, KtWord) {
  KtObject* obj = NewInstance(cls);
  if (!obj) return nullptr;
  obj->super = NewObject(ChainOf(cls)->superName, TAG_DONE);
  if (!obj->super) {
    // Only the bare instance is released. Going through the destructor would raise the count and
    // dispose a super-object that was never made.
    FreeInstance(obj);
    return nullptr;
  }
  return obj;
}

KtWord ChainDispose(KtObject* obj) {
  // Counted first, while the instance that leads to its class still exists.
  ChainOf(obj->cls)->destructed++;
  DisposeObject(obj->super);
  FreeInstance(obj);
  return 1;
}

KtWord ChainDispatch(KtObject* obj, uint32_t methodID, const KtWord* args) {
  const ChainClass* chain = ChainOf(obj->cls);
  if (methodID == chain->ownID) return chain->answer;
  return DoMethodA(obj->super, methodID, args);
}

// ---- Container

struct ContainerFields {
  std::vector<KtObject*> members;
  std::vector<ReceivedCall> received;
};

struct ContainerData {
  KtObject header;
  ContainerFields* fields;
};

KtClass containerClass;

KtObject* ContainerNew(KtClass* cls, KtWord) {
  KtObject* obj = NewInstance(cls);
  if (!obj) return nullptr;
  obj->super = NewObject("Root", TAG_DONE);
  if (!obj->super) {
    FreeInstance(obj);
    return nullptr;
  }
  // Allocated last, so the failure paths above have nothing of it to release.
  reinterpret_cast<ContainerData*>(obj)->fields = new ContainerFields;
  return obj;
}

KtWord ContainerDispose(KtObject* obj) {
  ContainerFields* fields = reinterpret_cast<ContainerData*>(obj)->fields;
  // The container owns what was added to it; a member must not be disposed elsewhere while it is
  // still listed.
  for (KtObject* member : fields->members) DisposeObject(member);
  delete fields;
  DisposeObject(obj->super);
  FreeInstance(obj);
  return 1;
}

KtWord ContainerDispatch(KtObject* obj, uint32_t methodID, const KtWord* args) {
  ContainerFields* fields = reinterpret_cast<ContainerData*>(obj)->fields;
  // Recorded before the switch, so the member walk shows up too. Four words are read whatever the
  // method, so args must always hold at least four.
  fields->received.push_back({methodID, {args[0], args[1], args[2], args[3]}});
  std::vector<KtObject*>& members = fields->members;
  switch (methodID) {
    case Kt_AddTail:
      members.push_back(KtWordObject(args[0]));
      return 1;
    case Kt_GetFirstGroupObject:
      return members.empty() ? 0 : ToKtWord(members.front());
    case Kt_GetNextGroupObject:
      // Written as i + 1 < size because size() - 1 would wrap round for an empty list. The last
      // member and an unknown one both give 0.
      for (size_t i = 0; i + 1 < members.size(); ++i)
        if (members[i] == KtWordObject(args[0])) return ToKtWord(members[i + 1]);
      return 0;
    default:
      return DoMethodA(obj->super, methodID, args);
  }
}

// ---- Listener

struct ListenerData {
  KtObject header;
  ListenerFields fields;
};

KtClass listenerClass;
// Guards logEntries, which Listeners on different threads may append to.
std::mutex logLock;
std::vector<LogEntry> logEntries;
std::atomic<int> listenerDisposals{0};

KtObject* ListenerNew(KtClass* cls, KtWord) {
  KtObject* obj = NewInstance(cls);
  if (!obj) return nullptr;
  // The instance is raw memory, so the atomics have to be constructed in place; all fields start
  // at zero. None of them needs a destructor, which is why ListenerDispose calls none.
  new (&reinterpret_cast<ListenerData*>(obj)->fields) ListenerFields{};
  obj->super = NewObject("Root", TAG_DONE);
  if (!obj->super) {
    FreeInstance(obj);
    return nullptr;
  }
  return obj;
}

KtWord ListenerDispose(KtObject* obj) {
  listenerDisposals++;
  DisposeObject(obj->super);
  FreeInstance(obj);
  return 1;
}

KtWord ListenerDispatch(KtObject* obj, uint32_t methodID, const KtWord* args) {
  ListenerFields& fields = reinterpret_cast<ListenerData*>(obj)->fields;
  switch (methodID) {
    case Listener_Log: {
      std::lock_guard lock(logLock);
      logEntries.push_back({fields.tag, {args[0], args[1], args[2]}});
      return 1;
    }
    case Listener_Count:
      fields.count++;
      return 1;
    case Listener_SetValue:
      fields.value = args[0];
      fields.setCalls++;
      // Fired after the store, so a hook that asks for Listener_Value gets the new value.
      FireNotify(obj, Listener_SetValue, args[0]);
      return 1;
    case Listener_Value:
      return fields.value;
    case Listener_Block:
      // Tells another thread that the call has arrived. The release flag is not reset here, so
      // once set it lets later calls straight through.
      fields.blocked = true;
      while (!fields.release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 1;
    case Listener_Act:
      if (fields.action) fields.action(obj, fields.context);
      return 1;
    case Listener_DisposeSelf:
      DisposeObjectAsync(obj);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return IsLiveObject(obj) ? 1 : 0;
    default:
      return DoMethodA(obj->super, methodID, args);
  }
}

}  // namespace

bool RegisterChainClass(ChainClass& chain) {
  return InitClass(&chain.cls, KtClassSpec{chain.name, "test chain class", chain.classWord, chain.superName,
                                           ChainNew, ChainDispose, ChainDispatch, nullptr, sizeof(ChainData), 1}) ==
         1;
}

uint32_t InitContainerClass() {
  return InitClass(&containerClass, KtClassSpec{"Container", "test container", 0x7020000, "Root", ContainerNew,
                                                ContainerDispose, ContainerDispatch, nullptr, sizeof(ContainerData),
                                                1});
}

void FreeContainerClass() { FreeClass(&containerClass); }

std::vector<ReceivedCall> TakeReceived(KtObject* container) {
  std::vector<ReceivedCall> taken;
  // Swapping hands over the calls since the last take and leaves the record empty.
  taken.swap(reinterpret_cast<ContainerData*>(container)->fields->received);
  return taken;
}

uint32_t InitListenerClass() {
  return InitClass(&listenerClass, KtClassSpec{"Listener", "test listener", 0x7010000, "Root", ListenerNew,
                                               ListenerDispose, ListenerDispatch, nullptr, sizeof(ListenerData), 1});
}

void FreeListenerClass() { FreeClass(&listenerClass); }

KtObject* NewListener(int tag) {
  KtObject* obj = NewObject("Listener", TAG_DONE);
  if (obj) Fields(obj).tag = tag;
  return obj;
}

ListenerFields& Fields(KtObject* listener) { return reinterpret_cast<ListenerData*>(listener)->fields; }

std::vector<LogEntry> TakeLog() {
  std::lock_guard lock(logLock);
  std::vector<LogEntry> taken;
  taken.swap(logEntries);
  return taken;
}

int ListenerDisposals() { return listenerDisposals.load(); }
