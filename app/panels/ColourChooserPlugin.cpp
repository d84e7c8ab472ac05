#include "app/panels/ColourChooserPlugin.h"

#include "app/panels/RootPlugin.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/PixelRoutines.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/ColourEdit.h"
#include "kt/widgets/Group.h"

namespace {

using namespace catalogue;

KtClass colourClass;

struct ColourInstance {
    KtObject header;
    KtObject* edit;
    NotifyRecord* fromHub;
    NotifyRecord* targetHook;
};

ColourInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<ColourInstance*>(obj);
}

// The new paint target's pending colour goes into the editor, and through
// the binding into the global colour, which is not handed back to the
// target: it is the target's own, and the hand-back would reach whichever
// target is chosen by the time it arrives.
void TargetHook(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    ColourInstance* c = Instance(KtWordObject(userData));
    ImageInstance* target = KtWordPointer<ImageInstance>(value[0]);
    ImageLibBase* base = GetImageLibBase();
    if (!target || !base)
        return;
    // The colour steps write it under the document's lock, which comes
    // before the hub's notification lock this may run under: it is read
    // under the colours' own lock instead.
    const uint32_t colour = PendingColourOf(target);
    const GlobalColourFromTarget fromTarget;
    DoMethod(c->edit, Kt_SetEditRGB, colour);
}

KtObject* ConstructColour(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ColourInstance* c = Instance(obj);
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kColour), Kt_SetPluginTabIcon,
                           ColourTabIcon, TAG_DONE);
    KtObject* column = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE) : nullptr;
    c->edit = column ? NewObject("ColourEdit", TAG_DONE) : nullptr;
    if (!c->edit || !DoMethod(column, Kt_AddTail, c->edit) || !DoMethod(obj->super, Kt_AddTail, column)) {
        if (c->edit && !GetParentObject(c->edit))
            DisposeObject(c->edit);
        DisposeObject(column);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    ImageLibBase* base = GetImageLibBase();
    if (KtObject* hub = base ? base->globalImage : nullptr) {
        const uint32_t colour = uint32_t(DoMethod(hub, Kt_GetGlobalColourRGB));
        DoMethod(c->edit, Kt_SetEditRGB, colour);
        AddNotify(c->edit, Kt_SetEditRGB, Kt_EveryTime, hub, 2, Kt_SetGlobalColourRGB, Kt_TriggerValue);
        c->fromHub = AddNotify(hub, Kt_SetGlobalColourRGB, Kt_EveryTime, c->edit, 2, Kt_SetEditRGB, Kt_TriggerValue);
        c->targetHook = AddNotifyHook(hub, Kt_PaintTargetChanged, Kt_EveryTime, TargetHook, ToKtWord(obj));
    }
    return obj;
}

KtWord DestructColour(KtObject* obj)
{
    ColourInstance* c = Instance(obj);
    RemoveNotify(c->fromHub);
    RemoveNotify(c->targetHook);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchColour(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_SaveContents)
        return 1;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

KtObject* GetColourChooserEdit(KtObject* panel)
{
    if (!panel || panel->cls != &colourClass)
        return nullptr;
    return Instance(panel)->edit;
}

uint32_t InitColourChooserPluginClass()
{
    if (colourClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "ColourChooserPlugin";
    spec.idText = "ColourChooserPlugin 1.0";
    spec.classWord = ColourChooserPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructColour;
    spec.destruct = DestructColour;
    spec.dispatch = DispatchColour;
    spec.instanceSize = sizeof(ColourInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&colourClass, spec);
}

void FreeColourChooserPluginClass()
{
    FreeClass(&colourClass);
}
