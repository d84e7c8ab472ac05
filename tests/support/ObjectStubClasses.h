// Small stand-in classes for the tree builder and text object file tests
// and fuzz targets: containers with the member protocol, a class with one
// attribute of each value format, and a log of the two "Sample" methods
// that only take arguments. Each registers under its name only when no
// class of that name exists yet.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"

namespace stub_classes {

inline constexpr uint32_t kAddHead = 0x47000a;
inline constexpr uint32_t kRemove = 0x470046;
inline constexpr uint32_t kSetLayoutMode = 0x201f4;
inline constexpr uint32_t kGetLayoutMode = 0x201fe;

// Attributes of the "Sample" class, with one row of each format and a
// method row that a file must not be able to call.
inline constexpr uint32_t kSetSampleText = 0x7700000a;
inline constexpr uint32_t kGetSampleText = 0x77000014;
inline constexpr uint32_t kSetSampleNumber = 0x7700001e;
inline constexpr uint32_t kGetSampleNumber = 0x77000028;
inline constexpr uint32_t kSetSampleMask = 0x77000032;
inline constexpr uint32_t kGetSampleMask = 0x7700003c;
inline constexpr uint32_t kSampleAction = 0x77000046;
inline constexpr uint32_t kSetSamplePair = 0x77000050;

struct Call {
    uint32_t methodID;
    KtWord first;
    KtWord second;
};

struct StubState {
    std::vector<KtObject*> members;
    KtWord layoutMode = 0;
    KtWord text = 0;
    KtWord number = 0;
    KtWord mask = 0;
    std::vector<Call> calls;
};

struct Registry {
    std::mutex lock;
    std::map<const KtObject*, StubState> states;
};

inline Registry& Objects()
{
    static Registry registry;
    return registry;
}

template <typename F>
auto WithState(const KtObject* obj, F&& f)
{
    Registry& r = Objects();
    std::lock_guard<std::mutex> guard(r.lock);
    return f(r.states[obj]);
}

// Each stand-in delegates what it does not answer (labels, user data,
// saving) to a Root, as every class of the program does.
inline KtObject* Construct(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    // Without a registered Root (the fuzz targets remove it, so that every
    // object a text makes is a stand-in) a stand-in answers 0 instead.
    obj->super = FindClass("Root") ? NewObject("Root", TAG_DONE) : nullptr;
    if (FindClass("Root") && !obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    WithState(obj, [](StubState&) { return 0; });
    return obj;
}

inline KtWord Destruct(KtObject* obj)
{
    std::vector<KtObject*> members;
    {
        Registry& r = Objects();
        std::lock_guard<std::mutex> guard(r.lock);
        members = std::move(r.states[obj].members);
        r.states.erase(obj);
    }
    for (KtObject* member : members)
        DisposeObject(member);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

inline KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    switch (methodID) {
    case Kt_SaveContents: {
        auto members = WithState(obj, [](StubState& s) { return s.members; });
        for (KtObject* member : members)
            DoMethod(member, Kt_SaveObject, args[0]);
        return 1;
    }
    case Kt_AddTail:
        return WithState(obj, [&](StubState& s) {
            s.members.push_back(KtWordObject(args[0]));
            return KtWord(1);
        });
    case kAddHead:
        return WithState(obj, [&](StubState& s) {
            s.members.insert(s.members.begin(), KtWordObject(args[0]));
            return KtWord(1);
        });
    case Kt_GetFirstGroupObject:
        return WithState(obj, [](StubState& s) { return s.members.empty() ? KtWord(0) : ToKtWord(s.members[0]); });
    case Kt_GetNextGroupObject:
        return WithState(obj, [&](StubState& s) {
            for (size_t i = 0; i + 1 < s.members.size(); i++)
                if (ToKtWord(s.members[i]) == args[0])
                    return ToKtWord(s.members[i + 1]);
            return KtWord(0);
        });
    case kSetLayoutMode:
        return WithState(obj, [&](StubState& s) { return s.layoutMode = args[0], KtWord(0); });
    case kGetLayoutMode:
        return WithState(obj, [](StubState& s) { return s.layoutMode; });
    case kSetSampleText:
        return WithState(obj, [&](StubState& s) { return s.text = args[0], KtWord(0); });
    case kGetSampleText:
        return WithState(obj, [](StubState& s) { return s.text; });
    case kSetSampleNumber:
        return WithState(obj, [&](StubState& s) { return s.number = args[0], KtWord(0); });
    case kGetSampleNumber:
        return WithState(obj, [](StubState& s) { return s.number; });
    case kSetSampleMask:
        return WithState(obj, [&](StubState& s) { return s.mask = args[0], KtWord(0); });
    case kGetSampleMask:
        return WithState(obj, [](StubState& s) { return s.mask; });
    case kSetSamplePair:
    case kSampleAction:
        return WithState(obj, [&](StubState& s) {
            s.calls.push_back({methodID, args[0], args[1]});
            return KtWord(0);
        });
    default:
        return obj->super ? DoMethodA(obj->super, methodID, args) : 0;
    }
}

inline const MethodDesc kLabelRows[] = {
    {Kt_SetLabel, "Kt_SetLabel", KtMethodKindSet, Kt_GetLabel, "%s", 0, nullptr, 0, 0},
    {Kt_GetLabel, "Kt_GetLabel", KtMethodKindGet, Kt_SetLabel, nullptr, 0, "%s", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

inline const MethodDesc kGroupRows[] = {
    {Kt_AddTail, "Kt_AddTail", KtMethodKindMethod, 0, "%lx", 0, nullptr, 0, 0},
    {Kt_GetFirstGroupObject, "Kt_GetFirstGroupObject", KtMethodKindMethod, 0, nullptr, 0, "%lx", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

inline const MethodDesc kSampleRows[] = {
    {kSetSampleText, "Kt_SetSampleText", KtMethodKindSet, kGetSampleText, "%s", 0, nullptr, 0, 0},
    {kGetSampleText, "Kt_GetSampleText", KtMethodKindGet, kSetSampleText, nullptr, 0, "%s", 0, 0},
    {kSetSampleNumber, "Kt_SetSampleNumber", KtMethodKindSet, kGetSampleNumber, "%ld", 0, nullptr, 0, 0},
    {kGetSampleNumber, "Kt_GetSampleNumber", KtMethodKindGet, kSetSampleNumber, nullptr, 0, "%ld", 0, 0},
    {kSetSampleMask, "Kt_SetSampleMask", KtMethodKindSet, kGetSampleMask, "%lx", 0, nullptr, 0, 0},
    {kGetSampleMask, "Kt_GetSampleMask", KtMethodKindGet, kSetSampleMask, nullptr, 0, "%lx", 0, 0},
    {kSampleAction, "Kt_SampleAction", KtMethodKindMethod, 0, "%ld", 0, nullptr, 0, 0},
    {kSetSamplePair, "Kt_SetSamplePair", KtMethodKindSet, 0, "%ld %s", 0, nullptr, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

// Registers the stand-ins for the classes the builder and reader make by
// name, plus "Sample"; removes what it registered on destruction.
class StubClasses {
public:
    StubClasses()
    {
        Add("Group", 0x20000, kGroupRows);
        Add("Text", 0x40000, kLabelRows);
        Add("Space", 0xe0000, nullptr);
        Add("StringEdit", 0x1e0000, nullptr);
        Add("BitMap", 0x80000, nullptr);
        Add("Button", 0x30000, nullptr);
        Add("Sample", 0x77000000, kSampleRows);
    }
    ~StubClasses()
    {
        for (auto& cls : classes_)
            FreeClass(cls.get());
    }
    StubClasses(const StubClasses&) = delete;
    StubClasses& operator=(const StubClasses&) = delete;

private:
    void Add(const char* name, uint32_t classWord, const MethodDesc* rows)
    {
        if (FindClass(name))
            return;
        auto cls = std::make_unique<KtClass>();
        KtClassSpec spec{name, name, classWord, nullptr, Construct, Destruct, Dispatch, rows,
                         uint32_t(sizeof(KtObject)), 1};
        if (InitClass(cls.get(), spec) == 1)
            classes_.push_back(std::move(cls));
    }
    std::vector<std::unique_ptr<KtClass>> classes_;
};

// Disposes every stand-in object that no other one holds as a member.
inline void DisposeAllStubObjects()
{
    std::vector<KtObject*> roots;
    {
        Registry& r = Objects();
        std::lock_guard<std::mutex> guard(r.lock);
        std::set<const KtObject*> held;
        for (const auto& [obj, state] : r.states)
            held.insert(state.members.begin(), state.members.end());
        for (const auto& [obj, state] : r.states)
            if (!held.count(obj))
                roots.push_back(const_cast<KtObject*>(obj));
    }
    for (KtObject* obj : roots)
        DisposeObject(obj);
}

inline StubState StateOf(const KtObject* obj)
{
    return WithState(obj, [](StubState& s) { return s; });
}

// The members of a container, asked through the member protocol.
inline std::vector<KtObject*> Members(KtObject* obj)
{
    std::vector<KtObject*> members;
    for (KtObject* m = KtWordObject(DoMethod(obj, Kt_GetFirstGroupObject)); m;
         m = KtWordObject(DoMethod(obj, Kt_GetNextGroupObject, m)))
        members.push_back(m);
    return members;
}

inline std::string LabelOf(KtObject* obj)
{
    const char* label = KtWordPointer<const char>(DoMethod(obj, Kt_GetLabel));
    return label ? label : "<null>";
}

inline std::string ClassOf(const KtObject* obj)
{
    return obj && obj->cls ? obj->cls->name : "<null>";
}

}  // namespace stub_classes
