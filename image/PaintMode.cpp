// PaintMode: the layer colour wherever the layer covers. The compositor
// paints plain "Paint" layers itself; this class serves the cases where it
// goes through the mode (opacity, channel levels, alpha images).
#include <cstring>

#include "image/ImageInstance.h"
#include "image/RootMode.h"

namespace {

KtClass paintModeClass;

KtObject* ConstructPaintMode(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    // The superclass object is created by hand and answers whatever this class does not handle;
    // without it the instance is given back and construction fails.
    obj->super = NewObject("RootMode", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord DestructPaintMode(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// Fills the whole span with the layer colour without looking at coverage. A missing layer or an
// empty column range answers 0, meaning nothing was written.
KtWord ProcessPaint(const ModeProcessMsg* msg)
{
    const ModeRect* target = msg->target;
    const ImageInstance* layer = target->layer;
    if (!layer || target->x2 < target->x1)
        return 0;
    // Bounds are inclusive, so x1 = 10 and x2 = 14 make 5 bytes per row. Output rows start at
    // index 0, hence the subtraction of y1 below; each row's first byte belongs to x1.
    const size_t n = size_t(target->x2 - target->x1 + 1);
    for (int32_t y = target->y1; y <= target->y2; y++) {
        std::memset(msg->data.R[y - target->y1], layer->colour[0], n);
        std::memset(msg->data.G[y - target->y1], layer->colour[1], n);
        std::memset(msg->data.B[y - target->y1], layer->colour[2], n);
    }
    return 1;
}

KtWord DispatchPaintMode(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_ProcessModeRect)
        return ProcessPaint(reinterpret_cast<const ModeProcessMsg*>(args[0]));
    return DoMethodA(obj->super, methodID, args);
}

} // namespace

uint32_t InitPaintModeClass()
{
    if (paintModeClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "PaintMode";
    spec.idText = "PaintMode 1.0";
    spec.classWord = PaintModeClassWord;
    spec.superName = "RootMode";
    spec.construct = ConstructPaintMode;
    spec.destruct = DestructPaintMode;
    spec.dispatch = DispatchPaintMode;
    // The class adds no fields of its own, so the bare object header is the whole instance.
    spec.instanceSize = sizeof(KtObject);
    spec.classNumber = 1;
    return InitClass(&paintModeClass, spec);
}

void FreePaintModeClass()
{
    FreeClass(&paintModeClass);
}
