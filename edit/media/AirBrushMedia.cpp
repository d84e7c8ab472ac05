#include "edit/media/AirBrushMedia.h"

#include "edit/media/RootMedia.h"
#include "kt/core/Object.h"

namespace {

KtClass airBrushClass;

// An air brush is a RootMedia with an outer object: that is what makes the
// RootMedia scatter its dabs. Every method goes to it.
KtObject* ConstructAirBrush(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("RootMedia", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord DestructAirBrush(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchAirBrush(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    return DoMethodA(obj->super, methodID, args);
}

} // namespace

uint32_t InitAirBrushMediaClass()
{
    if (airBrushClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "AirBrushMedia";
    spec.idText = "AirBrushMedia 2.0";
    spec.classWord = AirBrushMediaClassWord;
    spec.superName = "RootMedia";
    spec.construct = ConstructAirBrush;
    spec.destruct = DestructAirBrush;
    spec.dispatch = DispatchAirBrush;
    spec.instanceSize = sizeof(KtObject);
    spec.classNumber = 0x11;
    return InitClass(&airBrushClass, spec);
}

void FreeAirBrushMediaClass()
{
    FreeClass(&airBrushClass);
}
