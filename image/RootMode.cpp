#include "image/RootMode.h"

#include <mutex>

#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/PixelRoutines.h"
#include "kt/core/LiveObjects.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"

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

// The holder's window lays it out, draws it and hit-tests it on its own
// thread: every change of the holder (and of the panel around it) is made
// there, in the order the modes decide them, which they do under this lock.
// Only a window without a thread (none open yet) is changed at once.
std::mutex holderChanges;

// How long the end of the editor waits for the holder's window: 5 s.
constexpr int kFinishTicks = 250;

// Posts a method beside the holder, on its window's thread; false when that
// window has no thread. Called under holderChanges.
bool PostBesideHolder(KtObject* holder, KtObject* target, uint32_t methodID, KtObject* argument = nullptr)
{
    return holder && (argument ? PostMethodVia(holder, target, methodID, argument, 0)
                               : PostMethodVia(holder, target, methodID, 0)) != 0;
}

// Puts the mode's panel into the holder or takes it out, as `show` says,
// unless it is so already (counting what is queued).
void ShowOptionsPanel(RootModeInstance* mode, bool show)
{
    KtObject* holder = Holder();
    std::unique_lock order(holderChanges);
    KtObject* panel = mode->optionsPanel;
    if (!panel || (mode->shown != 0) == show || (show && mode->superseded))
        return;
    mode->shown = show ? 1 : 0;
    const uint32_t change = show ? Kt_AddHead : Kt_RemoveMember;
    if (!holder || PostBesideHolder(holder, holder, change, panel))
        return;
    order.unlock();
    DoMethod(holder, change, panel);
}

// Takes the mode's panel out of the holder and disposes it, after whatever
// is queued for it on the holder's thread; the mode has no panel after it.
void DisposeOptionsPanel(RootModeInstance* mode)
{
    KtObject* holder = Holder();
    std::unique_lock order(holderChanges);
    KtObject* panel = mode->optionsPanel;
    const bool shown = mode->shown != 0;
    mode->optionsPanel = nullptr;
    mode->shown = 0;
    if (!panel)
        return;
    // Posted, it goes after every change queued with it: none finds it gone.
    const bool posted = shown ? PostBesideHolder(holder, holder, Kt_RemoveMember, panel) &&
                                    PostBesideHolder(holder, panel, Kt_Dispose)
                              : PostBesideHolder(holder, panel, Kt_Dispose);
    if (posted)
        return;
    order.unlock();
    if (shown)
        if (KtObject* parent = GetParentObject(panel))
            DoMethod(parent, Kt_RemoveMember, panel);
    DisposeObject(panel);
}

// The mode options' page comes to the front of its container.
void BringOptionsToFront()
{
    ImageLibBase* base = Base();
    KtObject* page = base ? base->modeOptionsPanel : nullptr;
    if (!page)
        return;
    std::unique_lock order(holderChanges);
    if (PostBesideHolder(base->modeOptionsHolder, page, Kt_BringPluginToFront))
        return;
    order.unlock();
    DoMethod(page, Kt_BringPluginToFront);
}

RootModeInstance* RootModePart(KtObject* obj)
{
    for (KtObject* part = obj; part; part = part->super)
        if (part->cls == &rootModeClass)
            return Mode(part);
    return nullptr;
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
    DisposeOptionsPanel(mode);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord SetCurrentLayer(RootModeInstance* mode, ImageInstance* current)
{
    ShowOptionsPanel(mode, current == mode->layer);
    return 1;
}

KtWord SetOptionsPanel(KtObject* obj, KtObject* panel)
{
    RootModeInstance* mode = Mode(obj);
    DisposeOptionsPanel(mode);
    RemoveNotify(mode->hubNotify);
    mode->hubNotify = nullptr;
    if (!panel)
        return 0;
    // Three times: the panel's title bar stays hidden with a hide count of 3.
    for (int i = 0; i < 3; i++)
        DoMethod(panel, Kt_HidePluginContents);
    DoMethod(panel, Kt_SetFrameStyle, 0);
    {
        std::lock_guard order(holderChanges);
        mode->optionsPanel = panel;
    }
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
        if (mode->optionsPanel)
            BringOptionsToFront();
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

void SupersedeMode(KtObject* mode)
{
    RootModeInstance* root = RootModePart(mode);
    if (!root)
        return;
    {
        std::lock_guard order(holderChanges);
        root->superseded = 1;
    }
    ShowOptionsPanel(root, false);
}

void FinishModeOptionsChanges()
{
    KtObject* holder = Holder();
    KtObject* marker = holder ? NewObject("Root", TAG_DONE) : nullptr;
    if (!marker)
        return;
    const LiveObjects::Serial serial = LiveObjects::SerialOf(marker);
    bool posted;
    {
        std::lock_guard order(holderChanges);
        posted = PostBesideHolder(holder, marker, Kt_Dispose);
    }
    if (!posted) {
        DisposeObject(marker);
        return;
    }
    // The marker goes once everything queued before it has been done.
    for (int tick = 0; tick < kFinishTicks && LiveObjects::CallDepth(marker, serial) >= 0; ++tick)
        Delay(1);
}
