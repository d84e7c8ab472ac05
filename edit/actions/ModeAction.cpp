// A layer's paint-mode change. Undo switches back by re-doing the layer's
// previous mode step still in the history, or, for the layer's first
// change, to the mode it had before.
#include "edit/actions/ImageActions.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "kt/core/MemberIDs.h"
#include "image/PixelRoutines.h"
#include "kt/core/Object.h"

namespace {

KtClass modeActionClass;

struct ModeInstance {
    KtObject header;
    ImageInstance* layer;
    char oldName[128];
    char newName[128];
};

KtWord Undo(ModeInstance* action)
{
    ImageInstance* layer = action->layer;
    if (!layer)
        return 1;
    ImageInstance* document = LayerDocument(layer);
    KtObject* history = document ? document->history : nullptr;
    for (KtObject* entry = history ? KtWordObject(DoMethod(history, Kt_GetFirstGroupObject)) : nullptr; entry;
         entry = KtWordObject(DoMethod(history, Kt_GetNextGroupObject, entry))) {
        if (entry == &action->header || GetClassID(entry) != ModeActionClassWord ||
            KtWordPointer<ImageInstance>(DoMethod(entry, Kt_GetActionLayer)) != layer)
            continue;
        DoMethod(entry, Kt_RedoAction);
        RenderLayerParent(layer);
        return 1;
    }
    // The layer's first recorded change: back to the mode it had before.
    if (action->oldName[0] && SwitchLayerMode(layer, action->oldName)) {
        CommitLayerSettings(layer);
        RenderLayerParent(layer);
    }
    return 1;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* action = reinterpret_cast<ModeInstance*>(obj);
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(69));
    case Kt_SetActionLayer:
        action->layer = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_SetLayerMode:
        CopyActionName(action->newName, KtWordPointer<const char>(args[0]));
        // A run of changes merged into this step keeps the mode from before the run.
        if (action->layer && !action->oldName[0])
            CopyActionName(action->oldName, action->layer->modeName);
        return 0;
    case Kt_GetLayerMode:
        return KtWord(action->newName);
    case Kt_DoAction:
    case Kt_DoActionQuiet:
        if (action->layer)
            SwitchLayerMode(action->layer, action->newName);
        return 1;
    case Kt_RedoAction:
        if (action->layer && SwitchLayerMode(action->layer, action->newName))
            CommitLayerSettings(action->layer);
        return 1;
    case Kt_UndoAction:
        return Undo(action);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

const MethodDesc modeMethods[] = {
    MethodDesc{Kt_SetLayerMode, "Kt_SetLayerMode", KtMethodKindSet, 0, "%s", 0, nullptr, 0, 0},
    MethodDesc{Kt_GetLayerMode, "Kt_GetLayerMode", KtMethodKindGet, Kt_SetLayerMode, nullptr, 0, "%s", 0, 0},
    MethodDesc{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

// The entry shows the new mode name from its field, so it follows it.
void Init(KtObject* obj)
{
    AddActionLabel(obj, reinterpret_cast<ModeInstance*>(obj)->newName);
}

} // namespace

uint32_t InitModeActionClass()
{
    return InitImageActionClass(&modeActionClass,
                                ImageActionSpec{"ModeAction", ModeActionClassWord, "Data/Images/ToolBar/Mode",
                                                ActionPlain, Dispatch, nullptr, modeMethods, sizeof(ModeInstance), Init,
                                                "Mode: "});
}
