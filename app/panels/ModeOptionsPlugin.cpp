/*
 * Builds a titled panel around one empty vertical group and publishes both in the application
 * record, through which a mode's options panel gets in. The RootPlugin held as super does the
 * panel's work: apart from saving, methods are passed straight to it. Teardown runs in a fixed
 * order: the guest panel leaves the holder, the record is cleared, and only then is the tree
 * disposed.
 */
#include "app/panels/ModeOptionsPlugin.h"

#include "app/panels/RootPlugin.h"
#include "image/ImageLibBase.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"

namespace {

using namespace catalogue;

KtClass modeOptionsClass;

// The holder's alignment word and its fill flag (KtGroupFill): a mode's
// panel takes the whole width of the holder.
constexpr uint32_t kHolderAlignment = 4;

struct ModeOptionsInstance {
    // Must stay the first member: Instance casts the object's pointer straight to this struct.
    KtObject header;
    // Belongs to the super's tree once added, so after construction it is not disposed by itself.
    KtObject* holder;
};

ModeOptionsInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<ModeOptionsInstance*>(obj);
}

KtObject* ConstructModeOptions(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ModeOptionsInstance* m = Instance(obj);
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kModeOptions), Kt_SetPluginTabText,
                           CatalogueString(kMode), Kt_SetPluginTabIcon, ModeOptionsTabIcon, TAG_DONE);
    // Without a super the holder stays null, so the one test below catches either failure.
    m->holder = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetAlignment,
                                       kHolderAlignment, Kt_SetGroupFlags, KtGroupFill, TAG_DONE)
                           : nullptr;
    if (!m->holder || !DoMethod(obj->super, Kt_AddTail, m->holder)) {
        DisposeObject(m->holder);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    // Published only once nothing can fail any more, so the record does not point at a half-built
    // panel.
    if (ImageLibBase* base = GetImageLibBase()) {
        base->modeOptionsHolder = m->holder;
        base->modeOptionsPanel = obj;
    }
    return obj;
}

KtWord DestructModeOptions(KtObject* obj)
{
    ModeOptionsInstance* m = Instance(obj);
    // The panel on show belongs to its mode, which disposes it.
    if (KtObject* shown = KtWordObject(DoMethod(m->holder, Kt_GetFirstGroupObject)))
        DoMethod(m->holder, Kt_Remove, shown);
    // The record forgets both together: a mode must not bring forward a
    // panel that is gone.
    if (ImageLibBase* base = GetImageLibBase(); base && base->modeOptionsHolder == m->holder) {
        // If a later panel has put its own holder in the record, the comparison fails and that
        // panel's entries stay.
        base->modeOptionsHolder = nullptr;
        base->modeOptionsPanel = nullptr;
    }
    // The holder goes with the super, which is why the steps that use it come first.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchModeOptions(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    // Answered here and not passed on, so the super does not see the save request.
    if (methodID == Kt_SaveContents)
        return 1;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

KtObject* GetModeOptionsHolder(KtObject* panel)
{
    // The class is checked before the cast, since another class's instance has no holder at that
    // place.
    if (!panel || GetClassID(panel) != ModeOptionsPluginClassWord)
        return nullptr;
    return Instance(panel)->holder;
}

uint32_t InitModeOptionsPluginClass()
{
    // A repeated call reports success without registering the class again.
    if (modeOptionsClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "ModeOptionsPlugin";
    spec.idText = "ModeOptionsPlugin 1.0";
    spec.classWord = ModeOptionsPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructModeOptions;
    spec.destruct = DestructModeOptions;
    spec.dispatch = DispatchModeOptions;
    spec.instanceSize = sizeof(ModeOptionsInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&modeOptionsClass, spec);
}

void FreeModeOptionsPluginClass()
{
    FreeClass(&modeOptionsClass);
}
