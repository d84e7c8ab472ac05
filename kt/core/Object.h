// The object core: classes registered by name, objects made from them and
// driven by 32-bit method IDs, inheritance by delegation to a super-object,
// and disposal at once or on a thread of its own.
//
// Every word that may carry a pointer is a KtWord. A dispatcher receives a
// pointer to its argument words in call order; the variadic forms below
// build that array themselves, with zero words after the last argument so
// that a dispatcher reading an optional argument the caller left out reads 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/lists.h"
#include "host/words.h"

struct KtObject;
struct KtClass;
struct LayoutBox;
struct RenderInfo;

// Words past the last argument of every variadic call, all zero.
inline constexpr std::size_t KtArgumentPadding = 8;

// The self word of an object after its disposal.
inline constexpr KtWord KtDisposedMark = 0xDEADBEEF;

using KtConstructor = KtObject* (*)(KtClass* cls, KtWord arg);
using KtDestructor = KtWord (*)(KtObject* obj);
using KtDispatcher = KtWord (*)(KtObject* obj, uint32_t methodID, const KtWord* args);

// Kinds of a method-description row.
inline constexpr uint32_t KtMethodKindMethod = 1;
inline constexpr uint32_t KtMethodKindSet = 2;
inline constexpr uint32_t KtMethodKindGet = 4;

// One row of a class's method-description table; the table ends with a row
// whose ID is 0. Formats are "%s", "%ld", "%lx" or NULL.
struct MethodDesc {
    uint32_t methodID;
    const char* name;          // "Kt_SetLabel"
    uint32_t kind;             // KtMethodKind*
    uint32_t pairedID;         // a getter's setter, a setter's getter, or 0
    const char* argumentFormat;
    uint32_t reserved1;
    const char* resultFormat;
    uint32_t reserved2;
    uint32_t reserved3;
};

// One static record per class, living from registration to removal.
struct KtClass {
    KtClass* succ;
    KtClass* pred;
    const char* name;
    const char* idText;
    uint32_t classWord;         // class ID in the high half; not unique
    uint32_t version;           // always 2
    uint32_t registered;        // 1 once AddClass succeeded
    KtClass* superclass;        // NULL when the superclass registers later
    std::atomic<int32_t> instanceCount;
    KtConstructor construct;
    KtDestructor destruct;
    KtDispatcher dispatch;
    const MethodDesc* methods;  // never NULL once registered
    uint32_t reserved;
    uint32_t instanceSize;
    uint16_t classNumber;
};

// The header that begins every instance. Instances are zeroed at creation;
// a class's own fields follow the header and must be valid when all zero.
struct KtObject {
    KtObject* super;            // NULL only in Root
    KtClass* cls;
    LayoutBox* box;             // Root only
    std::atomic<RenderInfo*> renderInfo;  // Root only; set on the window's thread, read from any
    KtObject* outer;            // the object that delegates to this one
    KtWord self;                // own address while valid, KtDisposedMark after
    std::atomic<int32_t> callDepth;
};

// ---- Words back to pointers (ToKtWord, the other way, is in host/lists.h) -

template <typename T>
T* KtWordPointer(KtWord word)
{
    return reinterpret_cast<T*>(word);
}

inline KtObject* KtWordObject(KtWord word)
{
    return reinterpret_cast<KtObject*>(word);
}

// ---- Classes ---------------------------------------------------------------

// The registered class of that name (exact comparison), or NULL.
KtClass* FindClass(const char* name);
// Append to or unlink from the class list; both answer 1.
uint32_t AddClass(KtClass* cls);
uint32_t RemoveClass(KtClass* cls);

// Fills a static class record the way every class's init does, registers it
// and sets its registered flag; 1, or 0 when a record field is missing.
struct KtClassSpec {
    const char* name;
    const char* idText;
    uint32_t classWord;
    const char* superName;      // NULL for none
    KtConstructor construct;
    KtDestructor destruct;
    KtDispatcher dispatch;
    const MethodDesc* methods;  // NULL gives the empty table
    uint32_t instanceSize;
    uint16_t classNumber;
};
uint32_t InitClass(KtClass* cls, const KtClassSpec& spec);
// Removes the class when it is registered.
void FreeClass(KtClass* cls);

// The registered classes in registration order; the walk holds the class
// list lock, so the visitor must not wait for another thread.
template <typename Visitor>
void ForEachClass(Visitor&& visit);
void LockClassList();
void UnlockClassList();
KtClass* FirstClass();          // call with the class list locked

// The method-description row with that ID in the class's table or up its
// superclass chain, or NULL.
const MethodDesc* FindMethodEntry(const KtClass* cls, uint32_t methodID);
// The first row of any registered class whose name equals `name` from the
// fourth character on, or NULL.
const MethodDesc* FindMethodByName(const char* name);
// Prints "Method=..., (Class=...)" for the ID.
void PrintMethodName(uint32_t methodID);

// ---- Instances -------------------------------------------------------------

// A zeroed instance of the class's size, class and self word set, live;
// NULL when out of memory.
KtObject* NewInstance(KtClass* cls);
// Marks the instance disposed and releases it.
void FreeInstance(KtObject* obj);
// The class's constructor with `arg`, outer link and count set, no tags.
KtObject* NewInstanceByName(const char* className, KtWord arg);

// 1 while the object has been made and not yet freed.
bool IsLiveObject(const KtObject* obj);

// ---- Objects ---------------------------------------------------------------
//
// Every class is built the same way:
//   constructor: obj = NewInstance(cls); obj->super = NewObject("Super", tags...);
//                no super: FreeInstance(obj), NULL; then the defaults.
//   destructor:  own resources, DisposeObject(obj->super), FreeInstance(obj).
//   dispatcher:  a switch on the ID; every other ID goes on unchanged with
//                DoMethodA(obj->super, methodID, args).
//   init/free:   InitClass(&cls, {...}) in the registration order / FreeClass.
// Instance fields after the header start zeroed; a field that needs a
// constructor gets it by placement new in the class's constructor.

// Each creation tag is sent as a method whose one argument word is the
// tag's data; an ID no class of the chain handles ends at Root.
KtObject* NewObjectA(const char* className, const TagItem* tagList);
KtObject* NewChildObjectA(KtObject* parent, const char* className, const TagItem* tagList);
KtWord DoMethodA(KtObject* obj, uint32_t methodID, const KtWord* args);
void DoMethodOnChildrenA(KtObject* obj, uint32_t methodID, const KtWord* args);
KtWord PushObjectMessageA(KtObject* obj, const KtWord* args);
KtWord DisposeObject(KtObject* obj);
KtWord DisposeObjectAsync(KtObject* obj);
// Disposes an object that nobody uses any more on a thread of its own,
// begun at once, so that the caller need not wait for a large tree to come
// down. FinishBackgroundDisposals returns once every disposal begun so far
// has ended: whatever such a tree still uses (its display, the image
// library of its pictures) waits for it before it goes. 0 when no thread
// could be started: the caller disposes the object itself.
KtWord DisposeObjectInBackground(KtObject* obj);
void FinishBackgroundDisposals();
KtWord LockObject(KtObject* obj);
KtWord UnlockObject(KtObject* obj);
RenderInfo* ObtainRenderInfo(KtObject* obj);
void ReleaseRenderInfo(RenderInfo* renderInfo);

// The words of a variadic call: arguments then KtArgumentPadding zeros.
template <typename... Args>
struct KtWords {
    KtWord words[sizeof...(Args) + KtArgumentPadding];
    explicit KtWords(Args... args) : words{ToKtWord(args)...} {}
    const KtWord* data() const { return words; }
};

template <typename... Args>
KtWord DoMethod(KtObject* obj, uint32_t methodID, Args... args)
{
    const KtWords<Args...> words(args...);
    return DoMethodA(obj, methodID, words.data());
}

template <typename... Args>
void DoMethodOnChildren(KtObject* obj, uint32_t methodID, Args... args)
{
    const KtWords<Args...> words(args...);
    DoMethodOnChildrenA(obj, methodID, words.data());
}

// PushObjectMessage(obj, method, arg, ..., 0): queues the method for the
// thread that owns the object's port. The copy takes the words up to and
// including the first 0 after the method, so the list ends with a 0.
template <typename... Args>
KtWord PushObjectMessage(KtObject* obj, uint32_t methodID, Args... args)
{
    const KtWords<uint32_t, Args...> words(methodID, args...);
    return PushObjectMessageA(obj, words.data());
}

template <typename... Args>
KtObject* NewObject(const char* className, Args... tagsAndData)
{
    const InlineTagList<sizeof...(Args)> tags(tagsAndData...);
    return NewObjectA(className, tags.get());
}

template <typename... Args>
KtObject* NewChildObject(KtObject* parent, const char* className, Args... tagsAndData)
{
    const InlineTagList<sizeof...(Args)> tags(tagsAndData...);
    return NewChildObjectA(parent, className, tags.get());
}

// ---- Utilities -------------------------------------------------------------

KtObject* OutermostObject(KtObject* obj);
KtObject* GetParentObject(KtObject* obj);
uint32_t GetClassID(KtObject* obj);
KtObject* FindAncestorOfClass(KtObject* obj, uint32_t classWord);
uint32_t ObjectHitTest(KtObject* obj, int32_t x, int32_t y);
KtWord RelayoutObject(KtObject* obj);
uint32_t FontCellWidth(RenderInfo* renderInfo);

template <typename Visitor>
void ForEachClass(Visitor&& visit)
{
    LockClassList();
    for (KtClass* cls = FirstClass(); cls; cls = cls->succ)
        visit(cls);
    UnlockClassList();
}
