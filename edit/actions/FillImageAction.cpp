// Fill (any value but 0) or clear (0) of a layer's coverage. Undo rebuilds
// the layer from its recorded steps.
#include "edit/actions/ImageActions.h"
#include "image/History.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/PixelRoutines.h"
#include "kt/core/Object.h"

namespace {

KtClass fillActionClass;

struct FillInstance {
    KtObject header;
    ImageInstance* layer;
    // Signed here, though Do passes it on through uint32_t, so that -1 reaches Kt_FillImage as
    // 0xFFFFFFFF and is not sign-extended where KtWord is 64 bits wide.
    int32_t value;
};

KtWord Do(FillInstance* action)
{
    ImageInstance* layer = action->layer;
    // Without a layer or built buffers the step still answers 1: it counts as done, and only the
    // painting is left out.
    if (!layer || layer->bufferState.load() != ImageBuffersBuilt)
        return 1;
    if (action->value != 0) {
        FillRowExtents(layer);
        DoMethod(ImageObject(layer), Kt_FillImage, KtWord(uint32_t(action->value)));
        return 1;
    }
    ClearRowExtents(layer);
    ImageInstance* document = LayerDocument(layer);
    if (document && document->bufferState.load() == ImageBuffersBuilt) {
        // The corners are inclusive, so a document of 100 x 50 is restored from (0, 0) to (99,
        // 49).
        const int32_t x2 = document->width - 1, y2 = document->height - 1;
        RestoreFromCommitted(document, 0, 0, x2, y2, 0, 0);
        if (document->directPaint.load() != 0) {
            // Painted straight into the picture: the committed picture is
            // all that is left, and the compositor may work again.
            RestoreFromCommitted(document, 0, 0, x2, y2, 0, 0);
            NotifyImageChanged(document);
            // Cleared only after the restored picture has been announced; the return then leaves
            // out Kt_ClearImage.
            document->directPaint.store(0);
            return 1;
        }
    }
    DoMethod(ImageObject(layer), Kt_ClearImage);
    return 1;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* action = reinterpret_cast<FillInstance*>(obj);
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(124));
    case Kt_SetActionLayer:
        // Kept here for Do and undo, and passed on so that the delegate learns the layer too.
        action->layer = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_SetFillImageActionValue:
        action->value = int32_t(intptr_t(args[0]));
        return args[0];
    case Kt_GetFillImageActionValue:
        return KtWord(intptr_t(action->value));
    case Kt_DoAction:
    case Kt_DoActionQuiet:
    case Kt_RedoAction:
        return Do(action);
    case Kt_UndoAction:
        if (action->layer) {
            // The extents are emptied before the replay, so it does not start from the full ones a
            // fill has set.
            ClearRowExtents(action->layer);
            ReplayImage(action->layer);
        }
        return 1;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// No count goes with the table, so the entry with ID 0 has to stay last.
const MethodDesc fillMethods[] = {
    MethodDesc{Kt_SetFillImageActionValue, "Kt_SetFillImageActionValue", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    MethodDesc{Kt_GetFillImageActionValue, "Kt_GetFillImageActionValue", KtMethodKindGet,
               Kt_SetFillImageActionValue, nullptr, 0, "%ld", 0, 0},
    MethodDesc{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

} // namespace

uint32_t InitFillImageActionClass()
{
    // There is no destructor of its own because the step only points at the layer; disposing the
    // step leaves the layer alone.
    return InitImageActionClass(&fillActionClass,
                                ImageActionSpec{"FillImageAction", FillImageActionClassWord, "Data/Images/ToolBar/FillImage",
                                                ActionPlain, Dispatch, nullptr, fillMethods, sizeof(FillInstance)});
}
