/*
 * Wraps a RootPlugin object around an empty vertical group that is filled from outside.
 * Construction publishes the group and the panel in the application record; destruction first
 * empties the group, then withdraws both pointers, and disposes the RootPlugin part last. Method
 * calls go on to that part, except the save request, which is answered here.
 */
#include "app/panels/ToolOptionsPlugin.h"

#include "app/panels/RootPlugin.h"
#include "image/ImageLibBase.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"

namespace {

using namespace catalogue;

KtClass toolOptionsClass;

constexpr uint32_t kHolderAlignment = 4;
const char kToolTabText[] = "Tool";

struct ToolOptionsInstance {
    // Must stay the first member: Instance() casts the object pointer straight to this struct.
    KtObject header;
    KtObject* holder;
};

ToolOptionsInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<ToolOptionsInstance*>(obj);
}

KtObject* ConstructToolOptions(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ToolOptionsInstance* t = Instance(obj);
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kToolOptions), Kt_SetPluginTabText,
                           kToolTabText, Kt_SetPluginTabIcon, ToolOptionsTabIcon, TAG_DONE);
    t->holder = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetAlignment,
                                       kHolderAlignment, Kt_SetGroupFlags, KtGroupFill, TAG_DONE)
                           : nullptr;
    KtObject* space = t->holder ? NewObject("Space", Kt_SetFixedHeight, 1, TAG_DONE) : nullptr;
    // Until the group has been added, nothing else owns it, so each part is disposed separately
    // here.
    if (!space || !DoMethod(obj->super, Kt_AddTail, t->holder)) {
        DisposeObject(space);
        DisposeObject(t->holder);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    // A refused spacer is dropped and the panel is still made.
    if (!DoMethod(obj->super, Kt_AddTail, space))
        DisposeObject(space);
    if (ImageLibBase* base = GetImageLibBase()) {
        base->toolOptionsHolder = t->holder;
        base->toolOptionsPanel = obj;
    }
    return obj;
}

KtWord DestructToolOptions(KtObject* obj)
{
    ToolOptionsInstance* t = Instance(obj);
    // The options panels on show belong to their tools, which dispose them.
    while (KtObject* shown = KtWordObject(DoMethod(t->holder, Kt_GetFirstGroupObject)))
        if (!DoMethod(t->holder, Kt_Remove, shown))
            break;
    if (ImageLibBase* base = GetImageLibBase()) {
        // Each pointer is cleared only while it still names this panel's objects, so a second
        // panel that has registered itself since keeps its entries.
        if (base->toolOptionsHolder == t->holder)
            base->toolOptionsHolder = nullptr;
        if (base->toolOptionsPanel == obj)
            base->toolOptionsPanel = nullptr;
    }
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchToolOptions(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_SaveContents)
        return 1;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

KtObject* GetToolOptionsHolder(KtObject* panel)
{
    // The class is compared exactly, without a walk along super, so an object that merely
    // delegates to this class gives NULL.
    if (!panel || panel->cls != &toolOptionsClass)
        return nullptr;
    return Instance(panel)->holder;
}

uint32_t InitToolOptionsPluginClass()
{
    // A repeated call reports success without registering the class twice.
    if (toolOptionsClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "ToolOptionsPlugin";
    spec.idText = "ToolOptionsPlugin 1.0";
    spec.classWord = ToolOptionsPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructToolOptions;
    spec.destruct = DestructToolOptions;
    spec.dispatch = DispatchToolOptions;
    spec.instanceSize = sizeof(ToolOptionsInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&toolOptionsClass, spec);
}

void FreeToolOptionsPluginClass()
{
    FreeClass(&toolOptionsClass);
}
