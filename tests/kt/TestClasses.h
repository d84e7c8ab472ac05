// Small classes for the object-core tests, built the way every class of the
// program is: an instance of their own, a super-object made by name, and a
// dispatcher that passes on every ID it does not handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"

// A class that answers one ID of its own with a fixed word and delegates
// the rest to an object of the class `superName`.
struct ChainClass {
  KtClass cls;
  const char* name;
  const char* superName;
  uint32_t classWord;
  uint32_t ownID;
  KtWord answer;
  std::atomic<int> destructed{0};
};

// Registers the class; false when registration failed.
bool RegisterChainClass(ChainClass& chain);

// Container: keeps members for Kt_AddTail and answers the member walk;
// every ID it receives is recorded, with its first four words.
struct ReceivedCall {
  uint32_t methodID;
  KtWord words[4];
};
uint32_t InitContainerClass();
void FreeContainerClass();
std::vector<ReceivedCall> TakeReceived(KtObject* container);

// Listener: counts, logs and acts on the methods it receives.
inline constexpr uint32_t Listener_Log = 0x7010001;       // (word, word, word): appended to the log
inline constexpr uint32_t Listener_Count = 0x7010002;     // counter + 1
inline constexpr uint32_t Listener_SetValue = 0x7010003;  // (value): stores it, announces it
inline constexpr uint32_t Listener_Block = 0x7010004;     // waits until released
inline constexpr uint32_t Listener_Act = 0x7010005;       // calls the object's action
inline constexpr uint32_t Listener_Value = 0x7010006;     // the stored value
inline constexpr uint32_t Listener_DisposeSelf = 0x7010007;  // DisposeObjectAsync(self), waits a moment; 1 when still live

using ListenerAction = void (*)(KtObject* self, void* context);

struct ListenerFields {
  int tag;
  std::atomic<int64_t> count;
  std::atomic<KtWord> value;
  std::atomic<int> setCalls;
  std::atomic<bool> blocked;
  std::atomic<bool> release;
  ListenerAction action;
  void* context;
};

struct LogEntry {
  int tag;
  KtWord words[3];
};

uint32_t InitListenerClass();
void FreeListenerClass();
// A Listener with the tag that its log entries carry.
KtObject* NewListener(int tag);
ListenerFields& Fields(KtObject* listener);
std::vector<LogEntry> TakeLog();
// Destructor runs of Listener objects since start.
int ListenerDisposals();
