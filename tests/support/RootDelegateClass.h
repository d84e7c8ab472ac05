// A small class for tests: each object is a bare instance on a Root
// delegate; the class answers its own methods through its dispatcher and
// hands the rest on to the Root. Registered once under its name.
#pragma once

#include <cstdint>

#include "kt/core/Object.h"

namespace root_delegate_class {

inline KtObject* Construct(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (obj)
        obj->super = NewObject("Root", TAG_DONE);
    return obj;
}

inline KtWord Destruct(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

}  // namespace root_delegate_class

// True once the class is registered (now or before).
inline bool RegisterRootDelegateClass(KtClass* cls, const char* name, uint32_t classWord, KtDispatcher dispatch)
{
    if (cls->registered)
        return true;
    KtClassSpec spec{};
    spec.name = name;
    spec.idText = name;
    spec.classWord = classWord;
    spec.superName = "Root";
    spec.construct = root_delegate_class::Construct;
    spec.destruct = root_delegate_class::Destruct;
    spec.dispatch = dispatch;
    spec.instanceSize = sizeof(KtObject);
    return InitClass(cls, spec) != 0;
}
