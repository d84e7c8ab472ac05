#include "kt/widgets/PopUpList.h"

#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/VectorImage.h"
#include "kt/widgets/Window.h"

namespace {

KtClass popUpListClass;

struct PopUpListData {
    KtObject header;
    KtObject* current;       // the entry shown
    KtObject* popUp;
    KtObject* entries;       // pages while closed, a vertical list while lent
    RenderInfo* saved;       // the chooser window's, given back after the list closes
    KtObject* chosen;        // the entry released on while open, until the pop-up closed
    uint8_t closedAfterChoice;
    uint8_t flags;
};

PopUpListData* AsList(KtObject* obj)
{
    return reinterpret_cast<PopUpListData*>(obj);
}

bool IsEntry(PopUpListData* l, KtObject* obj)
{
    return obj && static_cast<int32_t>(DoMethod(l->entries, Kt_IndexOfMember, obj)) <
                      static_cast<int32_t>(DoMethod(l->entries, Kt_CountMembers));
}

// The entry an object released on belongs to: itself or the nearest
// container of it that is an entry.
KtObject* EntryOf(PopUpListData* l, KtObject* obj)
{
    for (int depth = 0; obj && depth < 16; ++depth, obj = GetParentObject(obj))
        if (IsEntry(l, obj))
            return obj;
    return nullptr;
}

// The current entry opens under the pointer, unless the list opens below.
void PlaceList(PopUpListData* l)
{
    l->current = KtWordObject(DoMethod(l->entries, Kt_GetPageObject));
    if (l->flags & KtPopUpListBelow)
        DoMethod(l->popUp, Kt_SetPopUpPos, KtPopUpBelowButton);
    else
        DoMethod(l->popUp, Kt_SetPopUpPos, l->current);
}

void Opening(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    KtObject* obj = KtWordObject(userData);
    PopUpListData* l = AsList(obj);
    auto** slot = KtWordPointer<KtObject*>(*value);
    l->saved = ObtainRenderInfo(obj);
    l->chosen = nullptr;
    DoMethod(l->entries, Kt_SetLayoutMode, KtLayoutVertical);
    DoMethod(l->entries, Kt_SetFrameStyle, KtFrameButton);
    DoMethod(l->entries, Kt_Show);
    DoMethod(l->entries, Kt_SetRenderInfo, l->saved);
    DoMethod(l->entries, Kt_AskMinMax);
    if (slot)
        *slot = l->entries;
    l->closedAfterChoice = 0;
}

void Chosen(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    PopUpListData* l = AsList(KtWordObject(userData));
    l->chosen = EntryOf(l, KtWordObject(*value));
}

// After the pop-up window let go of the entry group: it becomes the
// chooser's page group again, in its place, with the choice shown.
void Closed(KtWord userData, KtObject*, uint32_t, const KtWord*)
{
    KtObject* obj = KtWordObject(userData);
    PopUpListData* l = AsList(obj);
    if (l->closedAfterChoice)
        return;
    KtObject* chosen = l->chosen;
    l->chosen = nullptr;
    if (chosen)
        DoMethod(chosen, Kt_Deselect);
    // The box the chooser's owner gave it, taken before the entry group
    // comes back: taking a member in or out lays the chooser out at its
    // preferred size, which would leave it too narrow to be pressed where
    // it shows.
    const auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    const LayoutBox had = box ? *box : LayoutBox{};
    // Nothing around the chooser is laid out again while the entry group
    // comes back: half way it is still the tall list of the pop-up, and the
    // groups around would grow to take it in. Once it is a page group again
    // the chooser's size is what it was.
    DoMethod(obj->super, Kt_HoldLayout);
    DoMethod(obj->super, Kt_Remove, l->entries);
    DoMethod(obj->super, Kt_AddTail, l->entries);
    DoMethod(l->entries, Kt_SetLayoutMode, KtLayoutPages);
    DoMethod(l->entries, Kt_SetFrameStyle, KtFramePlain);
    DoMethod(l->entries, Kt_SetRenderInfo, l->saved);
    DoMethod(l->entries, Kt_AskMinMax);
    DoMethod(l->entries, Kt_Hide);
    // Showing the page shows the entry; one more Kt_Show of its own would
    // leave its hide count one lower at every choice, until hiding it no
    // longer hides it.
    if (chosen) {
        l->current = chosen;
        DoMethod(l->entries, Kt_SetPageObject, chosen);
    }
    DoMethod(obj->super, Kt_ReleaseLayout, 1);
    // Laid out again in the box it had: asking for sizes resets the
    // box's own size to the preferred one.
    if (box && l->saved) {
        DoMethod(obj->super, Kt_AskMinMax);
        DoMethod(obj->super, Kt_Layout, had.left, had.top, had.width, had.height);
    }
    DoMethod(obj->super, Kt_DrawObject);
    if (chosen) {
        KtObject* outer = OutermostObject(obj);
        FireNotify(outer, Kt_SetPopUpListChoice, chosen);
        FireNotify(outer, Kt_SetPage, static_cast<int32_t>(DoMethod(l->entries, Kt_IndexOfMember, chosen)));
    }
    PlaceList(l);
    l->closedAfterChoice = 1;
}

bool IsEntryCall(uint32_t methodID)
{
    switch (methodID) {
    case Kt_SetPage:
    case Kt_GetPage:
    case Kt_AddHead:
    case Kt_AddTail:
    case Kt_InsertMember:
    case Kt_Remove:
    case Kt_GetFirstGroupObject:
    case Kt_GetLastGroupObject:
    case Kt_GetNextGroupObject:
    case Kt_GetPrevGroupObject:
    case Kt_IndexOfMember:
    case Kt_MemberAtIndex:
    case Kt_CountMembers:
        return true;
    default:
        return false;
    }
}

KtObject* PopUpListNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    PopUpListData* l = AsList(obj);
    KtObject* root = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetFrameStyle, KtFrameButton,
                               TAG_DONE);
    l->popUp = NewObject("PopUp", Kt_SetFrameStyle, KtFramePlain, Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    KtObject* arrow = NewObject("VectorImage", Kt_SetGlyph, Kt_GlyphRight, Kt_SetFixedWidth, 10,
                                Kt_SetFixedHeight, 10, TAG_DONE);
    l->entries = NewObject("Group", Kt_SetLayoutMode, KtLayoutPages, Kt_SetFrameStyle, KtFramePlain, TAG_DONE);
    if (!root || !l->popUp || !arrow || !l->entries) {
        for (KtObject* part : {root, l->popUp, arrow, l->entries})
            DisposeObject(part);
        FreeInstance(obj);
        return nullptr;
    }
    DoMethod(l->popUp, Kt_AddTail, arrow);
    DoMethod(root, Kt_AddTail, l->popUp);
    DoMethod(root, Kt_AddTail, l->entries);
    obj->super = root;
    l->flags = 1;
    l->closedAfterChoice = 1;
    AddNotifyHook(l->popUp, Kt_PopUpOpening, Kt_EveryTime, Opening, ToKtWord(obj));
    AddNotifyHook(l->popUp, Kt_PopUpChosen, Kt_EveryTime, Chosen, ToKtWord(obj));
    AddNotifyHook(l->popUp, Kt_PopUpClosed, Kt_EveryTime, Closed, ToKtWord(obj));
    return obj;
}

KtWord PopUpListDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord PopUpListDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    PopUpListData* l = AsList(obj);
    switch (methodID) {
    case Kt_GetPopUpListChoice:
        return DoMethod(l->entries, Kt_GetPageObject);
    case Kt_SetPopUpListChoice: {
        const KtWord result = DoMethodA(l->entries, Kt_SetPageObject, args);
        PlaceList(l);
        return result;
    }
    case Kt_SetPopUpListFlags:
        l->flags = static_cast<uint8_t>(args[0]);
        PlaceList(l);
        return 0;
    case Kt_HandleIDCMP: {
        const auto* event = KtWordPointer<const KtEvent>(args[0]);
        if (event && event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN &&
            ObjectHitTest(obj, event->PointerX, event->PointerY) &&
            !ObjectHitTest(l->popUp, event->PointerX, event->PointerY))
            DoMethod(l->popUp, Kt_Select);
        return DoMethodA(obj->super, methodID, args);
    }
    default:
        if (IsEntryCall(methodID)) {
            const KtWord result = DoMethodA(l->entries, methodID, args);
            if (methodID != Kt_GetPage)
                PlaceList(l);
            return result;
        }
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitPopUpListClass()
{
    return InitClass(&popUpListClass, KtClassSpec{"PopUpList", "PopUpList class", PopUpListClassWord, "PopUp",
                                                  PopUpListNew, PopUpListDispose, PopUpListDispatch, nullptr,
                                                  sizeof(PopUpListData), 0});
}

void FreePopUpListClass()
{
    FreeClass(&popUpListClass);
}
