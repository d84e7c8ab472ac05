/*
 * Creates and disposes of value gadget instances, each paired with a Root delegate; a failed
 * delegate releases the instance again.
 */
#include "kt/widgets/ValueAttributes.h"

KtObject* NewValueGadget(KtClass* cls)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord DisposeValueGadget(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}
