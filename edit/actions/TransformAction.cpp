/*
 * Runs a recorded step that rotates a document and then scales it, either part being optional.
 * Dispatch stores the angle, size and flags from the setters and sends do, quiet do and redo alike
 * to Do. Do takes a snapshot of the document before changing it, so that a failure halfway or a
 * later undo can go back to it. The document has to be set through Kt_SetActionImage before the
 * step can run.
 */
#include "edit/actions/TransformAction.h"

#include <algorithm>

#include "edit/actions/BarrierUndo.h"
#include "edit/actions/ImageActions.h"
#include "image/Compositor.h"
#include "image/History.h"
#include "image/ImageInstance.h"
#include "image/PlaneRows.h"
#include "image/ScaleImage.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/Object.h"

namespace {

KtClass transformActionClass;

struct TransformInstance {
    KtObject header;
    ImageInstance* document;
    int32_t angle;            // whole degrees; 0 = no rotation
    int32_t width, height;    // width 0 = no scaling
    int32_t flags;            // smooth, all layers, no progress
    BarrierUndo undo;
};

TransformInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<TransformInstance*>(obj);
}

int32_t Int(KtWord word)
{
    return int32_t(intptr_t(word));
}

// A failure leaves the document as the snapshot had it and answers 0; a
// size the document cannot take is refused before anything is copied.
KtWord Do(TransformInstance* action)
{
    ImageInstance* document = action->document;
    if (!document)
        return 0;
    // The step has its own snapshot, so the rotation and the scaling are called without the
    // undoable bit.
    const uint32_t flags = uint32_t(action->flags) & ~ScaleFlagUndoable;
    // Width 0 skips the size check as it skips the scaling, so a rotation alone is not refused
    // here.
    if (action->width != 0 &&
        !ImageSizeAllowed(std::max(action->width, 1), std::max(action->height, 1)))
        return 0;
    // Redo comes through here again, so coverage kept by an earlier run is freed before the new
    // snapshot is taken.
    FreeBarrierCoverage(&action->undo);
    if (!TakeBarrierSnapshot(&action->undo, action->header.super, document))
        return 0;
    bool done = true;
    if (action->angle != 0) {
        // The stored angle is in whole degrees and the call takes hundredths: 90 becomes 9000. The
        // product is made in 64 bits and clamped, so that a huge angle cannot overflow.
        done = RotateImageByAngle(document, int32_t(std::clamp<int64_t>(int64_t(action->angle) * 100,
                                                                         INT32_MIN, INT32_MAX)),
                                  flags) != 0;
        if (done)
            DoMethod(ImageObject(document), Kt_RenderCurrentLayer);
    }
    // Scaling acts on the canvas the rotation has left, which may be larger than the one the
    // document had before, so the two parts cannot change places.
    if (done && action->width != 0)
        done = ScaleImage(document, action->width, action->height, flags) != 0;
    if (!done) {
        EndBarrierSnapshot(&action->undo, action->header.super, true);
        return 0;
    }
    KeepBarrierCoverage(&action->undo, document);
    ChargeImageUndoBudget(document);
    return 1;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    TransformInstance* action = Instance(obj);
    KtWord answer = 0;
    // The barrier helper sees each method first. What it handles never reaches the switch, so a
    // case below for the same method would not run.
    if (HandleBarrierMethod(&action->undo, obj->super, methodID, args, &answer))
        return answer;
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(catalogue::kTransform));
    case Kt_DoAction:
    case Kt_DoActionQuiet:
    case Kt_RedoAction:
        return Do(action);
    case Kt_SetActionImage:
        action->document = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_SetActionAngle:
        action->angle = Int(args[0]);
        return 0;
    case Kt_GetActionAngle:
        return 0;
    case Kt_UndoAction:
        return DoMethod(obj->super, Kt_RestoreActionSnapshot);
    case Kt_SetTransformActionFlags:
        action->flags = Int(args[0]) & ~int32_t(ScaleFlagUndoable);
        return args[0];
    case Kt_GetTransformActionFlags:
        return KtWord(intptr_t(action->flags));
    case Kt_SetTransformActionWidth:
        action->width = Int(args[0]);
        return args[0];
    case Kt_GetTransformActionWidth:
        return KtWord(intptr_t(action->width));
    case Kt_SetTransformActionHeight:
        action->height = Int(args[0]);
        return args[0];
    case Kt_GetTransformActionHeight:
        return KtWord(intptr_t(action->height));
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

KtWord Destruct(KtObject* obj)
{
    // The undo record lives inside the instance, so its coverage has to go before the object
    // itself does.
    FreeBarrierCoverage(&Instance(obj)->undo);
    return DestructImageAction(obj);
}

constexpr MethodDesc Set(uint32_t id, const char* name)
{
    return MethodDesc{id, name, KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0};
}
constexpr MethodDesc Get(uint32_t id, const char* name, uint32_t setter)
{
    return MethodDesc{id, name, KtMethodKindGet, setter, nullptr, 0, "%ld", 0, 0};
}

const MethodDesc transformMethods[] = {
    Set(Kt_SetTransformActionFlags, "Kt_SetTransformActionFlags"),
    Get(Kt_GetTransformActionFlags, "Kt_GetTransformActionFlags", Kt_SetTransformActionFlags),
    Set(Kt_SetTransformActionWidth, "Kt_SetTransformActionWidth"),
    Get(Kt_GetTransformActionWidth, "Kt_GetTransformActionWidth", Kt_SetTransformActionWidth),
    Set(Kt_SetTransformActionHeight, "Kt_SetTransformActionHeight"),
    Get(Kt_GetTransformActionHeight, "Kt_GetTransformActionHeight", Kt_SetTransformActionHeight),
    MethodDesc{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

} // namespace

uint32_t InitTransformActionClass()
{
    return InitImageActionClass(&transformActionClass,
                                ImageActionSpec{"TransformAction", TransformActionClassWord,
                                                "Data/Images/ToolBar/Shear", ActionBarrier, Dispatch, Destruct,
                                                transformMethods, sizeof(TransformInstance)});
}
