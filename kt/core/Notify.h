// Notifications: an object announces that one of its attributes changed,
// and every record registered on that attribute, in the order added, sends
// a method built from its template to a target object or calls a hook.
//
//   AddNotify(slider, Kt_SetValue, Kt_EveryTime, label, 2, Kt_SetValue, Kt_TriggerValue);
//   AddNotify(window, Kt_CloseWindow, Kt_EveryTime, button, 3, Kt_WriteLong, &flag, 0);
//   FireNotify(slider, Kt_SetValue, newValue);
#pragma once

#include <cstdint>

#include "kt/core/Object.h"

inline constexpr uint32_t Kt_Notify = 0x100aa;
inline constexpr uint32_t Kt_NotifyHook = 0x100ab;
inline constexpr uint32_t Kt_RemoveNotify = 0x100b4;
inline constexpr uint32_t Kt_TriggerNotify = 0x100be;

// The trigger value every caller stores; it is kept and never compared.
inline constexpr uint32_t Kt_EveryTime = 0x100c2;

// Template placeholders, replaced when the record fires.
inline constexpr uint32_t Kt_TriggerArg = 0x100c0;    // the trigger word at the same position
inline constexpr uint32_t Kt_TriggerValue = 0x100c1;  // the value
inline constexpr uint32_t Kt_TriggerExtra = 0x100c3;  // the word after the value

// Special targets, resolved each time the record fires.
inline constexpr uint32_t Kt_TargetValue = 0x11500;          // the value, an object
inline constexpr uint32_t Kt_TargetActiveImage = 0x130460;   // the application's active image
inline constexpr uint32_t Kt_TargetCurrentLayer = 0x1013cc;  // its current layer
inline constexpr uint32_t Kt_TargetInnerLayer = 0x101404;    // that layer's own current layer, or it

// Words a trigger carries after the attribute (value, extra, ...): a
// Kt_TriggerArg at a later position is replaced by 0.
inline constexpr uint32_t KtTriggerWords = 8;

// hook(userData, source, attribute, pointer to the value word); the extra
// words follow the value.
using NotifyHook = void (*)(KtWord userData, KtObject* source, uint32_t attribute, const KtWord* value);

struct NotifyRecord;

// The image engine resolves the image targets: given Kt_TargetActiveImage,
// Kt_TargetCurrentLayer or Kt_TargetInnerLayer it answers the object or
// NULL. Without a resolver they resolve to NULL.
using NotifyTargetResolver = KtObject* (*)(uint32_t specialTarget);
void SetNotifyTargetResolver(NotifyTargetResolver resolver);
// What a notification aimed at one of those targets would reach now: for
// hooks that send on as such a notification does, without taking the
// document list's semaphore under the notifying object's lock.
KtObject* ResolveNotifyTarget(uint32_t specialTarget);

// AddNotify(obj, attribute, triggerValue, target, count, method, arg, ...):
// the record (the handle for RemoveNotify) or NULL. `count` words, the
// method first, make the template; a count above the words given is cut
// to them.
template <typename Target, typename... Args>
NotifyRecord* AddNotify(KtObject* obj, uint32_t attribute, uint32_t triggerValue, Target target,
                        uint32_t count, uint32_t methodID, Args... args)
{
    constexpr uint32_t given = 1 + sizeof...(Args);
    const KtWords<uint32_t, uint32_t, KtWord, uint32_t, uint32_t, Args...> words(
        attribute, triggerValue, ToKtWord(target), count < given ? count : given, methodID, args...);
    return KtWordPointer<NotifyRecord>(DoMethodA(obj, Kt_Notify, words.data()));
}

NotifyRecord* AddNotifyHook(KtObject* obj, uint32_t attribute, uint32_t triggerValue, NotifyHook hook,
                            KtWord userData);

// FireNotify(obj, attribute, value, extra, ...): fires every record of the
// attribute on obj.
template <typename Value, typename... Extras>
void FireNotify(KtObject* obj, uint32_t attribute, Value value, Extras... extras)
{
    static_assert(1 + sizeof...(Extras) <= KtTriggerWords, "a trigger carries at most KtTriggerWords words");
    const KtWords<KtObject*, uint32_t, Value, Extras...> words(obj, attribute, value, extras...);
    DoMethodA(obj, Kt_TriggerNotify, words.data());
}

// Detaches and releases the record; NULL and records already removed do
// nothing.
void RemoveNotify(NotifyRecord* record);

// ---- Root's side (called by Root's dispatcher and destructor) -------------

struct NotifyState;
KtWord NotifyAdd(KtObject* root, const KtWord* args);
KtWord NotifyAddHook(KtObject* root, const KtWord* args);
KtWord NotifyRemove(KtObject* root, const KtWord* args);
KtWord NotifyTrigger(KtObject* root, const KtWord* args);
// Kt_Lock and Kt_Unlock: the state's recursive lock, made on first need.
KtWord NotifyLock(KtObject* root);
KtWord NotifyUnlock(KtObject* root);
// Detaches every record of the object and every record aimed at it, then
// frees the state.
void NotifyDisposeState(KtObject* root);
