/*
 * Provides the menu bar as a thin wrapper around a horizontal Group, to which the dispatcher
 * forwards every method unchanged.
 */
#include "kt/widgets/Menus.h"

#include "kt/core/Root.h"
#include "kt/widgets/Group.h"

namespace {

KtClass menuBarClass;

// The bar is only a row: its Menus keep the open one and the drag among
// themselves.
KtObject* MenuBarNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    // The dispatcher uses obj->super without a check, so a bar must not exist without its Group.
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord MenuBarDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord MenuBarDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

uint32_t InitMenuBarClass()
{
    // The instance is a bare KtObject; added fields would need a struct that begins with that
    // header, and its size here.
    return InitClass(&menuBarClass, KtClassSpec{"MenuBar", "MenuBar class", MenuBarClassWord, "PopUp", MenuBarNew,
                                                MenuBarDispose, MenuBarDispatch, nullptr, sizeof(KtObject), 0});
}

void FreeMenuBarClass()
{
    FreeClass(&menuBarClass);
}
