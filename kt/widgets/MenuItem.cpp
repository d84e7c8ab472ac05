#include "kt/widgets/Menus.h"

#include "kt/core/Root.h"
#include "kt/widgets/BitMap.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/VectorImage.h"

namespace {

KtClass menuItemClass;

constexpr int32_t kIconColumn = 22;
constexpr int32_t kIconInset = 3;
constexpr int32_t kIconWidth = 16;
constexpr int32_t kIconHeight = 13;
constexpr int32_t kTrailingSpace = 23;

struct MenuItemData {
    KtObject header;
    KtObject* icon;       // BitMap, or NULL
    KtObject* text;
    KtObject* arrow;      // sub-menu only
    KtObject* leading;    // the icon column's first space
    uint8_t subMenu;      // the tree is a PopUp
    uint8_t highlighted;
};

MenuItemData* AsItem(KtObject* obj)
{
    return reinterpret_cast<MenuItemData*>(obj);
}

KtObject* Add(KtObject* tree, KtObject* member)
{
    DoMethod(tree, Kt_AddTail, member);
    return member;
}

KtObject* MakeText(const char* label)
{
    return NewObject("Text", Kt_SetLabel, label, Kt_SetWeight, 0, Kt_SetTextStyle, 1, TAG_DONE);
}

// The plain tree: a horizontal button of the icon column, the text, a gap
// that takes the spare width and a trailing space.
KtObject* BuildPlainTree(MenuItemData* m)
{
    KtObject* tree = NewObject("Button", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetFrameStyle, KtFramePlainToo,
                               Kt_SetActiveFrameStyle, KtFrameButton, TAG_DONE);
    if (!tree)
        return nullptr;
    m->leading = Add(tree, NewObject("Space", Kt_SetFixedWidth, kIconColumn, TAG_DONE));
    m->text = Add(tree, MakeText(""));
    Add(tree, NewObject("Space", Kt_SetFixedHeight, 1, TAG_DONE));
    Add(tree, NewObject("Space", Kt_SetFixedWidth, kTrailingSpace, TAG_DONE));
    return tree;
}

// The sub-menu tree: a pop-up that opens to the right of the item, with an
// arrow where the plain item has its trailing space; members added to it
// go into its vertical content.
KtObject* BuildSubMenuTree(MenuItemData* m, const char* label)
{
    KtObject* tree = NewObject("PopUp", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetFrameStyle, KtFramePlainToo,
                               Kt_SetActiveFrameStyle, KtFrameButton, Kt_SetPopUpPos, KtPopUpRightOfButton,
                               TAG_DONE);
    if (!tree)
        return nullptr;
    m->leading = Add(tree, NewObject("Space", Kt_SetFixedWidth, kIconColumn, Kt_SetFixedHeight, kIconHeight, TAG_DONE));
    m->text = Add(tree, MakeText(label));
    Add(tree, NewObject("Space", Kt_SetFixedHeight, 1, TAG_DONE));
    Add(tree, NewObject("Space", Kt_SetSpaceSize, 12, TAG_DONE));
    m->arrow = Add(tree, NewObject("VectorImage", Kt_SetGlyph, Kt_GlyphRight, Kt_SetFixedWidth, 8, Kt_SetFixedHeight,
                                   10, TAG_DONE));
    Add(tree, NewObject("Space", Kt_SetSpaceSize, 2, TAG_DONE));
    DoMethod(tree, Kt_SetPopObject, 1);
    DoMethod(tree, Kt_SetLayoutMode, KtLayoutVertical);
    DoMethod(tree, Kt_SetFrameStyle, KtFrameRaised);
    return tree;
}

// The item's own state lives in the Root of its tree; a new tree takes it
// over so that the command (user data), help, name and disabled state
// survive the change.
void CarryRootState(KtObject* from, KtObject* to)
{
    DoMethod(to, Kt_SetUserData, DoMethod(from, Kt_GetUserData));
    DoMethod(to, Kt_SetHelpText, DoMethod(from, Kt_GetHelpText));
    if (const KtWord name = DoMethod(from, Kt_GetObjectName))
        DoMethod(to, Kt_SetObjectName, name);
    for (auto disabled = static_cast<int32_t>(DoMethod(from, Kt_IsDisabled)); disabled > 0; --disabled)
        DoMethod(to, Kt_DisableObject);
    if (RenderInfo* ri = ObtainRenderInfo(from))
        DoMethod(to, Kt_SetRenderInfo, ri);
}

// The plain button becomes a sub-menu pop-up in the same place among its
// siblings. An item not yet in a container (a tree still being built) is
// simply rebuilt.
bool MakeSubMenu(KtObject* obj, MenuItemData* m)
{
    const char* label = KtWordPointer<const char>(DoMethod(m->text, Kt_GetLabel));
    KtObject* old = obj->super;
    KtObject* parent = GetParentObject(obj);
    KtObject* previous = parent ? KtWordObject(DoMethod(parent, Kt_GetPrevGroupObject, obj)) : nullptr;
    MenuItemData built{};
    KtObject* tree = BuildSubMenuTree(&built, label ? label : "");
    if (!tree)
        return false;
    if (parent)
        DoMethod(parent, Kt_Remove, obj);
    CarryRootState(old, tree);
    obj->super = tree;
    tree->outer = obj;
    old->outer = nullptr;
    m->text = built.text;
    m->arrow = built.arrow;
    m->leading = built.leading;
    m->icon = nullptr;
    m->subMenu = 1;
    m->highlighted = 0;
    DisposeObject(old);
    if (parent)
        DoMethod(parent, Kt_InsertMember, obj, previous);
    return true;
}

KtWord SetImageName(KtObject* obj, MenuItemData* m, const KtWord* args)
{
    if (!m->icon) {
        KtObject* icon = NewObject("BitMap", Kt_SetFixedWidth, kIconWidth, Kt_SetFixedHeight, kIconHeight, TAG_DONE);
        KtObject* gap = NewObject("Space", Kt_SetFixedWidth, kIconColumn - kIconInset - kIconWidth, TAG_DONE);
        if (!icon || !gap) {
            DisposeObject(icon);
            DisposeObject(gap);
            return 0;
        }
        // A sub-menu tree passes member calls to its content while its
        // pop-object mode is on; the icon belongs to the item's own row.
        if (m->subMenu)
            DoMethod(obj->super, Kt_SetPopObject, 0);
        DoMethod(m->leading, Kt_SetFixedWidth, kIconInset);
        DoMethod(obj->super, Kt_InsertMember, icon, m->leading);
        DoMethod(obj->super, Kt_InsertMember, gap, icon);
        if (m->subMenu)
            DoMethod(obj->super, Kt_SetPopObject, 1);
        m->icon = icon;
    }
    return DoMethodA(m->icon, Kt_SetImageFile, args);
}

void Highlight(KtObject* obj, MenuItemData* m, bool on)
{
    if (m->highlighted == on)
        return;
    m->highlighted = on;
    // The button's group shows its active frame; the button itself is
    // left alone, so a highlight is not taken for a press.
    DoMethod(obj->super->super, on ? Kt_Select : Kt_Deselect);
    DoMethod(OutermostObject(obj), Kt_DrawObject);
}

// One item of a list is highlighted, or has its sub-menu open, at a time:
// the pop-up window deselects at the last pointer position, which misses
// an item when the pointer comes back from a sub-menu.
void DeselectSiblings(KtObject* obj)
{
    KtObject* self = OutermostObject(obj);
    KtObject* parent = GetParentObject(obj);
    if (!parent)
        return;
    for (KtObject* member = KtWordObject(DoMethod(parent, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(parent, Kt_GetNextGroupObject, member)))
        if (member != self && GetClassID(member) == MenuItemClassWord)
            DoMethod(member, Kt_Deselect);
}

KtWord SelectAt(KtObject* obj, MenuItemData* m, uint32_t methodID, const KtWord* args)
{
    if (!ObjectHitTest(obj, static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1])))
        return 0;
    if (methodID == Kt_DeselectAt) {
        DoMethod(obj, Kt_Deselect);
        return ToKtWord(OutermostObject(obj));
    }
    if (DoMethod(obj, Kt_IsDisabled) != 0)
        return 0;
    DeselectSiblings(obj);
    if (m->subMenu)
        return DoMethodA(obj->super, methodID, args);
    Highlight(obj, m, true);
    return ToKtWord(OutermostObject(obj));
}

// A sub-menu writes the items of its list; the parts of the item's own
// row are made by the constructor and are not written.
KtWord SaveContents(KtObject* obj, MenuItemData* m, const KtWord* args)
{
    if (!m->subMenu)
        return 1;
    DoMethodOnChildrenA(obj->super, Kt_SaveObject, args);
    return 1;
}

KtObject* MenuItemNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = BuildPlainTree(AsItem(obj));
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord MenuItemDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord MenuItemDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    MenuItemData* m = AsItem(obj);
    switch (methodID) {
    case Kt_SetMenuItemImageName:
        return SetImageName(obj, m, args);
    case Kt_GetMenuItemImageName:
        return m->icon ? DoMethod(m->icon, Kt_GetImageFile) : 0;
    case Kt_SetMenuItemText:
        return DoMethodA(m->text, Kt_SetLabel, args);
    case Kt_GetMenuItemText:
        return DoMethod(m->text, Kt_GetLabel);
    case Kt_AddHead:
    case Kt_AddTail:
    case Kt_AddMenuItemChild:
    case Kt_AddMenuItemChildToo:
        if (!args[0] || (!m->subMenu && !MakeSubMenu(obj, m)))
            return 0;
        return DoMethodA(obj->super, methodID == Kt_AddHead ? Kt_AddHead : Kt_AddTail, args);
    case Kt_SelectAt:
    case Kt_DeselectAt:
        return SelectAt(obj, m, methodID, args);
    case Kt_Select:
        if (m->subMenu)
            return DoMethodA(obj->super, methodID, args);
        Highlight(obj, m, true);
        return ToKtWord(OutermostObject(obj));
    case Kt_Deselect:
        if (m->subMenu)
            return DoMethodA(obj->super, methodID, args);
        Highlight(obj, m, false);
        return ToKtWord(OutermostObject(obj));
    case Kt_SaveContents:
        return SaveContents(obj, m, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

const MethodDesc kMenuItemMethods[] = {
    {Kt_SetMenuItemImageName, "Kt_SetMenuItemImageName", KtMethodKindSet, Kt_GetMenuItemImageName, "%s", 0,
     nullptr, 0, 0},
    {Kt_GetMenuItemImageName, "Kt_GetMenuItemImageName", KtMethodKindGet, Kt_SetMenuItemImageName, nullptr, 0,
     "%s", 0, 0},
    {Kt_SetMenuItemText, "Kt_SetMenuItemText", KtMethodKindSet, Kt_GetMenuItemText, "%s", 0, nullptr, 0, 0},
    {Kt_GetMenuItemText, "Kt_GetMenuItemText", KtMethodKindGet, Kt_SetMenuItemText, nullptr, 0, "%s", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

uint32_t InitMenuItemClass()
{
    return InitClass(&menuItemClass, KtClassSpec{"MenuItem", "MenuItem class", MenuItemClassWord, "PopUp",
                                                 MenuItemNew, MenuItemDispose, MenuItemDispatch, kMenuItemMethods,
                                                 sizeof(MenuItemData), 0});
}

void FreeMenuItemClass()
{
    FreeClass(&menuItemClass);
}
