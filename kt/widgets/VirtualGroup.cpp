/*
 * Shows a large group through a smaller framed view with a scroller on two sides. VirtualNew
 * builds a tree of ordinary groups, makes its root the delegate and wires notifications: scrollers
 * report their position to this object, and the content reports its virtual and visible size to
 * the scrollers. The dispatcher sends list and virtual size methods to `content`, frame changes to
 * `view` and what it does not handle to the root. Layout and Kt_AskMinMax share the hidden state
 * of two spaces that centre narrow content.
 */
#include "kt/widgets/VirtualGroup.h"

#include <algorithm>

#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Scroller.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Window.h"

namespace {

KtClass virtualGroupClass;

// Used twice: as the size of the corner space beside the horizontal scroller and as the width
// Layout sets aside for the vertical one. The two must agree.
constexpr int32_t kScrollerRoom = 15;

// `header` has to stay first for the cast in AsVirtual. The parts hang in the tree below the
// delegate, so these pointers do not own them.
struct VirtualGroupData {
    KtObject header;
    KtObject* content;
    KtObject* vertical;
    KtObject* horizontal;
    KtObject* leftSpace;
    KtObject* rightSpace;
    KtObject* view;
    KtObject* topRow;
    KtObject* bottomRow;
    // Optional object at the head of the bottom row, before the horizontal scroller; null when
    // there is none.
    KtObject* rowObject;
    KtObject* lastSelected;
    // The hidden flags mirror what was last sent to the parts, so Kt_Hide and Kt_Show go out on a
    // change and are not repeated.
    uint8_t spacesHidden;
    uint8_t verticalHidden;
    uint8_t horizontalHidden;
};

VirtualGroupData* AsVirtual(KtObject* obj)
{
    return reinterpret_cast<VirtualGroupData*>(obj);
}

// The total of 1000 and visible part of 50 are starting values; the notifications set up in
// VirtualNew replace them with the content's real sizes.
KtObject* NewScroller(uint32_t orientation)
{
    KtObject* scroller = NewObject("Scroller", Kt_SetScrollerTotal, 1000, Kt_SetScrollerVisible, 50,
                                   Kt_SetScrollerTop, 0, TAG_DONE);
    if (scroller)
        DoMethod(scroller, Kt_SetLayoutMode, orientation);
    return scroller;
}

// The position is read back from the scroller before the content moves, so the content follows
// what the scroller holds and not the raw request.
void Scroll(KtObject* obj, VirtualGroupData* v, uint32_t methodID, KtWord value)
{
    FireNotify(obj, methodID, value);
    KtObject* scroller = methodID == Kt_SetScrollX ? v->horizontal : v->vertical;
    DoMethod(scroller, Kt_SetScrollerTop, value);
    DoMethod(v->content, methodID, DoMethod(scroller, Kt_GetScrollerTop));
}

void ShowOrHide(KtObject* part, uint8_t* hidden, bool hide)
{
    if (hide == static_cast<bool>(*hidden))
        return;
    *hidden = hide;
    DoMethod(part, hide ? Kt_Hide : Kt_Show);
}

KtObject* VirtualNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    VirtualGroupData* v = AsVirtual(obj);
    KtObject* root = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle, KtFramePlain, TAG_DONE);
    v->topRow = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    v->view = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetFrameStyle,
                        KtFrameRaised | KtFrameNoFill, TAG_DONE);
    v->leftSpace = NewObject("Space", Kt_SetFixedWidth, 0, Kt_SetFixedHeight, 0, TAG_DONE);
    v->content = NewObject("Group", Kt_SetLayoutMode, KtLayoutVirtual | KtLayoutVertical, TAG_DONE);
    v->rightSpace = NewObject("Space", Kt_SetFixedWidth, 0, Kt_SetFixedHeight, 0, TAG_DONE);
    v->vertical = NewScroller(KtScrollerVertical);
    v->bottomRow = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetFrameStyle, KtFramePlain, TAG_DONE);
    v->horizontal = NewScroller(KtScrollerHorizontal);
    KtObject* corner = NewObject("Space", Kt_SetSpaceSize, kScrollerRoom, TAG_DONE);
    // Nothing is linked together until this check has passed, so on failure the parts can be
    // disposed of one by one without freeing one twice.
    KtObject* parts[] = {root, v->topRow, v->view, v->leftSpace, v->content, v->rightSpace,
                         v->vertical, v->bottomRow, v->horizontal, corner};
    for (KtObject* part : parts) {
        if (!part) {
            for (KtObject* made : parts)
                DisposeObject(made);
            FreeInstance(obj);
            return nullptr;
        }
    }
    // The order of these calls is the order on screen: the content sits between its two spaces,
    // and the vertical scroller follows the view.
    DoMethod(v->view, Kt_AddTail, v->leftSpace);
    DoMethod(v->view, Kt_AddTail, v->content);
    DoMethod(v->view, Kt_AddTail, v->rightSpace);
    DoMethod(v->topRow, Kt_AddTail, v->view);
    DoMethod(v->topRow, Kt_AddTail, v->vertical);
    DoMethod(v->bottomRow, Kt_AddTail, v->horizontal);
    DoMethod(v->bottomRow, Kt_AddTail, corner);
    DoMethod(root, Kt_AddTail, v->topRow);
    DoMethod(root, Kt_AddTail, v->bottomRow);
    obj->super = root;

    // The first two links bring scroller movement to Scroll through the dispatcher; the other four
    // keep totals and visible sizes of the scrollers in step with the content.
    AddNotify(v->horizontal, Kt_SetScrollerTop, Kt_EveryTime, obj, 2, Kt_SetScrollX, Kt_TriggerValue);
    AddNotify(v->vertical, Kt_SetScrollerTop, Kt_EveryTime, obj, 2, Kt_SetScrollY, Kt_TriggerValue);
    AddNotify(v->content, Kt_SetVirtualWidth, Kt_EveryTime, v->horizontal, 2, Kt_SetScrollerTotal, Kt_TriggerValue);
    AddNotify(v->content, Kt_SetVirtualHeight, Kt_EveryTime, v->vertical, 2, Kt_SetScrollerTotal, Kt_TriggerValue);
    AddNotify(v->content, Kt_VisibleWidth, Kt_EveryTime, v->horizontal, 2, Kt_SetScrollerVisible, Kt_TriggerValue);
    AddNotify(v->content, Kt_VisibleHeight, Kt_EveryTime, v->vertical, 2, Kt_SetScrollerVisible, Kt_TriggerValue);
    return obj;
}

KtWord VirtualDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// Centres content that cannot grow to the full width. With args[2] 400 and a frame width of 2 the
// room is 400 - 4 - 15 = 381; a maximum content width of 281 then gives 50 on either side. Wider
// content hides both spaces.
KtWord Layout(KtObject* obj, VirtualGroupData* v, const KtWord* args)
{
    if (RenderInfo* ri = LockRender(obj)) {
        const int32_t room = static_cast<int32_t>(args[2]) - 2 * static_cast<int32_t>(ri->frameWidth) - kScrollerRoom;
        const auto* content = KtWordPointer<LayoutBox>(DoMethod(v->content, Kt_GetBox));
        const bool centre = content && content->maxWidth < room;
        const int32_t side = centre ? (room - content->maxWidth) / 2 : 1;
        DoMethod(v->leftSpace, Kt_SetFixedWidth, side);
        DoMethod(v->rightSpace, Kt_SetFixedWidth, side);
        // Both spaces share one flag, and ShowOrHide updates the flag it is given. Passing it a
        // fresh copy makes the second call act too instead of returning early.
        uint8_t hidden = v->spacesHidden;
        ShowOrHide(v->leftSpace, &hidden, !centre);
        hidden = v->spacesHidden;
        ShowOrHide(v->rightSpace, &hidden, !centre);
        v->spacesHidden = !centre;
        // The sizes are asked for again because the spaces have changed. This goes to the delegate
        // directly: the object's own Kt_AskMinMax would hide the spaces again.
        DoMethod(obj->super, Kt_AskMinMax);
        UnlockRender(obj);
    }
    return DoMethodA(obj->super, Kt_Layout, args);
}

// Tracks one selected member: a press on a different one deselects the one before. The event still
// goes on to the delegate afterwards, whether or not it hit something.
KtWord HandleInput(KtObject* obj, VirtualGroupData* v, const KtWord* args)
{
    const auto* event = KtWordPointer<const KtEvent>(args[0]);
    if (event && event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN &&
        ObjectHitTest(v->content, event->PointerX, event->PointerY)) {
        auto* hit = KtWordObject(DoMethod(v->content, Kt_SelectAt, event->PointerX, event->PointerY));
        if (hit && hit != v->lastSelected) {
            DoMethod(v->lastSelected, Kt_Deselect);
            v->lastSelected = hit;
        }
    }
    return DoMethodA(obj->super, Kt_HandleIDCMP, args);
}

KtWord VirtualDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    VirtualGroupData* v = AsVirtual(obj);
    // The upper half of a method number names its class, so the linked list methods reach the
    // content and members land there rather than in the outer frame.
    if ((methodID >> 16) == (LinkedListClassWord >> 16))
        return DoMethodA(v->content, methodID, args);
    switch (methodID) {
    case Kt_SetScrollX:
    case Kt_SetScrollY:
        Scroll(obj, v, methodID, args[0]);
        return 0;
    case Kt_GetScrollX:
    case Kt_GetScrollY:
    case Kt_SetVirtualWidth:
    case Kt_GetVirtualWidth:
    case Kt_SetVirtualHeight:
    case Kt_GetVirtualHeight:
    case Kt_VisibleWidth:
    case Kt_VisibleHeight:
    case Kt_HoldLayout:
    case Kt_ReleaseLayout:
    case Kt_CountMembers:
        return DoMethodA(v->content, methodID, args);
    case Kt_GetGroupWidth:
        return DoMethod(v->horizontal, Kt_GetScrollerVisible);
    case Kt_GetGroupHeight:
        return DoMethod(v->vertical, Kt_GetScrollerVisible);
    // A scroller is hidden when the content's box is exactly as large as its virtual size, since
    // there is nothing to scroll on that axis.
    case Kt_UpdateScrollers: {
        const auto* box = KtWordPointer<LayoutBox>(DoMethod(v->content, Kt_GetBox));
        if (!box)
            return 0;
        const auto virtualW = static_cast<int32_t>(DoMethod(v->content, Kt_GetVirtualWidth));
        const auto virtualH = static_cast<int32_t>(DoMethod(v->content, Kt_GetVirtualHeight));
        ShowOrHide(v->horizontal, &v->horizontalHidden, box->width == virtualW);
        ShowOrHide(v->vertical, &v->verticalHidden, box->height == virtualH);
        return 0;
    }
    case Kt_SetFrameStyle:
        return DoMethodA(v->view, methodID, args);
    case Kt_SaveContents:
        DoMethodA(v->content, methodID, args);
        return 1;
    // The previous row object is taken out of the row but not disposed of, so it stays with the
    // caller. Passing 0 just empties the place.
    case Kt_SetScrollerRowObject: {
        if (v->rowObject)
            DoMethod(v->bottomRow, Kt_Remove, v->rowObject);
        v->rowObject = KtWordObject(args[0]);
        if (v->rowObject)
            DoMethod(v->bottomRow, Kt_AddHead, v->rowObject);
        return 0;
    }
    case Kt_GetScrollerRowObject:
        return ToKtWord(v->rowObject);
    // The centring spaces must not count towards the minimum width, so they are hidden before
    // measuring; Layout shows them again when there is room to fill.
    case Kt_AskMinMax:
        if (!v->spacesHidden) {
            v->spacesHidden = 1;
            DoMethod(v->leftSpace, Kt_Hide);
            DoMethod(v->rightSpace, Kt_Hide);
        }
        return DoMethodA(obj->super, methodID, args);
    case Kt_Layout:
        return Layout(obj, v, args);
    case Kt_HandleIDCMP:
        return HandleInput(obj, v, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitVirtualGroupClass()
{
    return InitClass(&virtualGroupClass,
                     KtClassSpec{"VirtualGroup", "VirtualGroup class", VirtualGroupClassWord, "Group", VirtualNew,
                                 VirtualDispose, VirtualDispatch, nullptr, sizeof(VirtualGroupData), 0});
}

void FreeVirtualGroupClass()
{
    FreeClass(&virtualGroupClass);
}
