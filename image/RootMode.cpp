#include "image/RootMode.h"

#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/PixelRoutines.h"
#include "kt/core/Notify.h"

namespace {

KtClass rootModeClass;

RootModeInstance* Mode(KtObject* obj)
{
    return reinterpret_cast<RootModeInstance*>(obj);
}

ImageLibBase* Base()
{
    return GetImageLibBase();
}

KtObject* Holder()
{
    ImageLibBase* base = Base();
    return base ? base->modeOptionsHolder : nullptr;
}

KtObject* ConstructRootMode(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    // The delegate is the vertical group the options panel would sit in;
    // where no Group class is registered a Root ends the chain instead.
    obj->super = NewObject("Group", TAG_DONE);
    if (!obj->super)
        obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord DestructRootMode(KtObject* obj)
{
    RootModeInstance* mode = Mode(obj);
    RemoveNotify(mode->hubNotify);
    mode->hubNotify = nullptr;
    if (mode->optionsPanel) {
        if (mode->shown)
            if (KtObject* parent = GetParentObject(mode->optionsPanel))
                DoMethod(parent, Kt_RemoveMember, mode->optionsPanel);
        DisposeObject(mode->optionsPanel);
    }
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord SetCurrentLayer(RootModeInstance* mode, ImageInstance* current)
{
    if (!mode->optionsPanel)
        return 1;
    KtObject* holder = Holder();
    if (current == mode->layer && !mode->shown) {
        if (holder)
            DoMethod(holder, Kt_AddHead, mode->optionsPanel);
        mode->shown = 1;
    } else if (current != mode->layer && mode->shown) {
        if (holder)
            DoMethod(holder, Kt_RemoveMember, mode->optionsPanel);
        mode->shown = 0;
    }
    return 1;
}

KtWord SetOptionsPanel(KtObject* obj, KtObject* panel)
{
    RootModeInstance* mode = Mode(obj);
    DisposeObject(mode->optionsPanel);
    RemoveNotify(mode->hubNotify);
    mode->hubNotify = nullptr;
    mode->optionsPanel = panel;
    if (!panel)
        return 0;
    // Three times: the panel's title bar stays hidden with a hide count of 3.
    for (int i = 0; i < 3; i++)
        DoMethod(panel, Kt_HidePluginContents);
    DoMethod(panel, Kt_SetFrameStyle, 0);
    if (ImageLibBase* base = Base())
        if (base->globalImage)
            mode->hubNotify = AddNotify(base->globalImage, Kt_SetCurrentLayer, Kt_EveryTime, obj, 3,
                                        Kt_SetCurrentLayer, Kt_TriggerArg, 0);
    return 0;
}

KtWord DispatchRootMode(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    RootModeInstance* mode = Mode(obj);
    switch (methodID) {
    case Kt_ProcessModeRect:
        return 0;
    case Kt_GetModeFlags:
        return mode->modeFlags;
    case Kt_SetModeFlags:
        mode->modeFlags = uint32_t(args[0]);
        return 0;
    case Kt_SetModeLayer: {
        mode->layer = reinterpret_cast<ImageInstance*>(args[0]);
        DoMethod(OutermostObject(obj), Kt_SetCurrentLayer, mode->layer);
        ImageLibBase* base = Base();
        if (mode->optionsPanel && base && base->modeOptionsPanel)
            DoMethod(base->modeOptionsPanel, Kt_BringPluginToFront);
        return 0;
    }
    case Kt_GetModeLayer:
        return KtWord(mode->layer);
    case Kt_SetModeOptionsPanel:
        return SetOptionsPanel(obj, KtWordObject(args[0]));
    case Kt_GetModeOptionsPanel:
        return KtWord(mode->optionsPanel);
    case Kt_ModeSettingsChanged:
        if (mode->layer && mode->layer->parent)
            PushObjectMessage(ImageObject(mode->layer->parent), Kt_RenderCurrentLayer, 0);
        return 1;
    case Kt_SetCurrentLayer:
        return SetCurrentLayer(mode, reinterpret_cast<ImageInstance*>(args[0]));
    case Kt_SourceImageChanged: {
        uint32_t reason = uint32_t(args[0]);
        ImageInstance* layer = mode->layer;
        if (layer && reason <= ImageChangedSize) {
            int32_t sx = layer->sourceRect.x, sy = layer->sourceRect.y;
            auto at = [&](int i) { return int32_t(intptr_t(args[i])); };
            FireImageChanged(layer, ImageChangedRect, at(2) + sx, at(3) + sy, at(4) + sx,
                             at(5) + sy);
        }
        return 0;
    }
    case Kt_SetLayerSourceImage:
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

uint32_t InitRootModeClass()
{
    if (rootModeClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "RootMode";
    spec.idText = "RootMode 1.0";
    spec.classWord = RootModeClassWord;
    spec.superName = "Root";
    spec.construct = ConstructRootMode;
    spec.destruct = DestructRootMode;
    spec.dispatch = DispatchRootMode;
    spec.instanceSize = sizeof(RootModeInstance);
    spec.classNumber = 1;
    return InitClass(&rootModeClass, spec);
}

void FreeRootModeClass()
{
    FreeClass(&rootModeClass);
}

ImageInstance* ModeLayer(KtObject* mode)
{
    return reinterpret_cast<ImageInstance*>(DoMethod(mode, Kt_GetModeLayer));
}
