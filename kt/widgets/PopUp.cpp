/*
 * Shows a borderless window while a button is pressed and takes it down on release. Each object
 * wraps a Button as its super-object and keeps one window and one content group for its whole
 * life. Open asks listeners for an object to show, falls back on its own group, measures and
 * places it, and hangs the window on the owning Window. A selection made in the window comes back
 * as Kt_PopUpChosen, which is announced before Close undoes those steps and announces
 * Kt_PopUpClosed. The open flag pairs the two, so a repeated open or close does nothing.
 */
#include "kt/widgets/PopUp.h"

#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Window.h"

namespace {

KtClass popUpClass;

// How often an open is repeated while the window answers a hide count
// above zero; a wrong count must not turn into an endless loop.
constexpr int kMaxOpenRepeats = 4;

// The header must stay first, because AsPopUp casts between the object and this record.
struct PopUpData {
    KtObject header;
    KtObject* slot;           // lent by a listener of Kt_PopUpOpening, this time only
    KtObject* window;         // the pop-up window, borderless and without a thread
    KtObject* content;        // the content group
    KtObject* shown;          // what the pop-up window holds while open
    KtObject* owner;          // the Window it is attached to while open
    KtObject* centre;         // placed under the pointer, kept apart from the type
    int16_t offsetX, offsetY;
    // A listed position type; KtPopUpAtPointer whenever centre is set.
    uint32_t type;
    uint8_t popObject;
    // Set from early in Open until Close, even when there was nothing to show.
    uint8_t open;
};

PopUpData* AsPopUp(KtObject* obj)
{
    return reinterpret_cast<PopUpData*>(obj);
}

// The types are single values, not flags to combine: 1 and 2 are listed, 3 is not.
bool Listed(uint32_t type)
{
    switch (type) {
    case KtPopUpAtPointer:
    case KtPopUpOverButton:
    case KtPopUpRightOfButton:
    case KtPopUpOverButtonToo:
    case KtPopUpBelowButton:
    case KtPopUpAboveButton:
    case KtPopUpCentredOnPointer:
        return true;
    default:
        return false;
    }
}

// With popObject set, these calls reach the content group, so a caller fills and walks the
// popped-up members through the PopUp itself. Until then they act on the button's face, which is
// why PopUpToolList adds its arrow before setting the flag.
bool IsMemberCall(uint32_t methodID)
{
    switch (methodID) {
    case Kt_SetFrameStyle:
    case Kt_SetLayoutMode:
    case Kt_SetActiveFrameStyle:
    case Kt_AddHead:
    case Kt_AddTail:
    case Kt_InsertMember:
    case Kt_Remove:
    case Kt_GetFirstGroupObject:
    case Kt_GetLastGroupObject:
    case Kt_GetNextGroupObject:
        return true;
    default:
        return false;
    }
}

// The owning window's host window and its object, or NULL while closed.
HostWindow* OwnerHost(KtObject* obj, KtObject** windowObject)
{
    RenderInfo* ri = ObtainRenderInfo(obj);
    if (!ri)
        return nullptr;
    // Both fields are read under one hold of the semaphore, so that they belong together.
    ObtainSemaphore(&ri->renderSemaphore);
    HostWindow* host = ri->window;
    *windowObject = ri->windowObject;
    ReleaseSemaphore(&ri->renderSemaphore);
    return host && *windowObject ? host : nullptr;
}

// Returns the outermost object, or 0 when already open or when the button is in no open window.
KtWord Open(KtObject* obj, PopUpData* p)
{
    KtObject* ownerObject = nullptr;
    HostWindow* host = p->open ? nullptr : OwnerHost(obj, &ownerObject);
    if (!host)
        return 0;
    // Set before the button is selected and listeners are called, so that a select coming back
    // from either finds the pop-up open and does nothing.
    p->open = 1;
    // Goes to the super-object: sent to obj, it would come back through PopUpDispatch.
    DoMethod(obj->super, Kt_Select);
    KtObject* outer = OutermostObject(obj);
    p->slot = nullptr;
    // Listeners get the address of slot and may write an object there, as PopUpList does with its
    // entry group. Clearing it first keeps an earlier loan from being shown again.
    FireNotify(outer, Kt_PopUpOpening, &p->slot);
    KtObject* content = p->slot;
    if (!content && DoMethod(p->content, Kt_GetFirstGroupObject))
        content = p->content;
    if (!content)
        return ToKtWord(outer);  // nothing to show: the button stays pressed until released

    RenderInfo* ri = ObtainRenderInfo(obj);
    // Measuring comes before placing: asking for sizes sets the content's box to its preferred
    // size, and KtPopUpCentredOnPointer needs that width.
    DoMethod(content, Kt_SetRenderInfo, ri);
    DoMethod(content, Kt_AskMinMax);
    const LayoutBox* contentBox = KtWordPointer<LayoutBox>(DoMethod(content, Kt_GetBox));
    const LayoutBox* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    const WindowPointerPosition pointer = WindowPointer(host);
    const PopUpPlace place = PopUpPosition(p->type, pointer.x, pointer.y, box ? box->left : 0,
                                           box ? box->top : 0, box ? box->width : 0, box ? box->height : 0,
                                           contentBox ? contentBox->width : 0);
    // From the window's inner coordinates to the screen's: a place of 70, an offset of 5, a border
    // of 4 and a window at 100 give 179.
    const int32_t x = place.x + p->offsetX + host->BorderLeft + host->LeftEdge;
    const int32_t y = place.y + p->offsetY + host->BorderTop + host->TopEdge;

    // PopUpPosition gives the same corner for above and over the button; only the window mode
    // tells them apart.
    DoMethod(p->window, Kt_SetWindowMode, p->type == KtPopUpAboveButton ? KtWindowPopUpAbove : KtWindowPopUp);
    DoMethod(p->window, Kt_SetWindowW, 0);
    DoMethod(p->window, Kt_SetWindowH, 0);
    DoMethod(p->window, Kt_SetCentreObject, p->centre);
    DoMethod(p->window, Kt_SetWindowX, x);
    DoMethod(p->window, Kt_SetWindowY, y);
    DoMethod(p->window, Kt_AddTail, content);
    DoMethod(ownerObject, Kt_AddTail, p->window);
    // Kept so that Close and PopUpDispose can undo exactly these two additions.
    p->shown = content;
    p->owner = ownerObject;
    // Read as signed, so a negative count ends the loop as zero does. With the repeats there are
    // at most five calls.
    auto remaining = static_cast<intptr_t>(DoMethod(p->window, Kt_OpenWindow));
    for (int repeat = 0; remaining > 0 && repeat < kMaxOpenRepeats; ++repeat)
        remaining = static_cast<intptr_t>(DoMethod(p->window, Kt_OpenWindow));
    return ToKtWord(outer);
}

KtWord Close(KtObject* obj, PopUpData* p)
{
    if (!p->open)
        return 0;
    p->open = 0;
    // Owner and shown stay NULL when Open had nothing to show; the button is still released and
    // the close still announced.
    if (p->owner)
        DoMethod(p->owner, Kt_Remove, p->window);
    DoMethod(p->window, Kt_CloseWindow);
    if (p->shown)
        DoMethod(p->window, Kt_Remove, p->shown);
    p->owner = nullptr;
    p->shown = nullptr;
    DoMethod(obj->super, Kt_Deselect);
    DoMethod(p->content, Kt_Deselect);
    KtObject* outer = OutermostObject(obj);
    // Sent once the content is out of the window, because PopUpList puts its entry group back into
    // the chooser from here. The value is the lent object, or NULL if none was lent.
    FireNotify(outer, Kt_PopUpClosed, p->slot);
    return ToKtWord(outer);
}

// The choice is announced before the close: PopUpList notes it on the first and acts on it on the
// second. Without an object, this only closes.
KtWord Chosen(KtObject* obj, PopUpData* p, KtObject* chosen)
{
    if (chosen)
        FireNotify(OutermostObject(obj), Kt_PopUpChosen, chosen);
    return Close(obj, p);
}

KtWord HandleInput(KtObject* obj, PopUpData* p, const KtWord* args)
{
    const auto* event = KtWordPointer<const KtEvent>(args[0]);
    if (!event || event->Class != IDCMP_MOUSEBUTTONS)
        return 0;
    // A press counts only on the button, but a release anywhere closes.
    if (event->Code == SELECTDOWN && ObjectHitTest(obj, event->PointerX, event->PointerY))
        Open(obj, p);
    else if (event->Code == SELECTUP)
        Close(obj, p);
    return 0;
}

KtObject* PopUpNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    PopUpData* p = AsPopUp(obj);
    obj->super = NewObject("Button", TAG_DONE);
    p->window = NewObject("Window", Kt_SetWindowMode, KtWindowPopUp, TAG_DONE);
    p->content = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
    // One missing part fails the whole object, and the parts that were made are disposed of here.
    if (!obj->super || !p->window || !p->content) {
        DisposeObject(obj->super);
        DisposeObject(p->window);
        DisposeObject(p->content);
        FreeInstance(obj);
        return nullptr;
    }
    DoMethod(p->window, Kt_Start);
    // Turns a selection in the window into a Kt_PopUpChosen call on this object, with the selected
    // object as its argument.
    AddNotify(p->window, Kt_PopUpSelection, Kt_EveryTime, obj, 2, Kt_PopUpChosen, Kt_TriggerValue);
    return obj;
}

// Takes an open pop-up apart without announcing it. The shown object leaves the window first, so
// that it does not go with it: it is either the own group, disposed of separately below, or a
// listener's.
KtWord PopUpDispose(KtObject* obj)
{
    PopUpData* p = AsPopUp(obj);
    if (p->open) {
        if (p->owner)
            DoMethod(p->owner, Kt_Remove, p->window);
        DoMethod(p->window, Kt_CloseWindow);
        if (p->shown)
            DoMethod(p->window, Kt_Remove, p->shown);
    }
    DisposeObject(p->window);
    DisposeObject(p->content);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord PopUpDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    PopUpData* p = AsPopUp(obj);
    switch (methodID) {
    case Kt_Select:
        Open(obj, p);
        return ToKtWord(OutermostObject(obj));
    case Kt_Deselect:
        return Close(obj, p);
    case Kt_SelectAt:
    case Kt_DeselectAt:
        if (!ObjectHitTest(obj, static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1])))
            return 0;
        return methodID == Kt_SelectAt ? (Open(obj, p), ToKtWord(OutermostObject(obj))) : Close(obj, p);
    case Kt_HandleIDCMP:
        return HandleInput(obj, p, args);
    case Kt_AskMinMax:
        // An open content belongs to the pop-up window: taking its
        // RenderInfo away now would strip it while it is shown.
        if (!p->open) {
            // The group has no RenderInfo of its own while closed, so it borrows the button's just
            // for measuring.
            DoMethod(p->content, Kt_SetRenderInfo, ObtainRenderInfo(obj));
            DoMethod(p->content, Kt_AskMinMax);
            DoMethod(p->content, Kt_SetRenderInfo, 0);
        }
        return DoMethodA(obj->super, methodID, args);
    case Kt_SetPopObject:
        p->popObject = static_cast<uint8_t>(args[0]);
        return 0;
    case Kt_SetPopUpPos: {
        // The argument is either a type or an object. Listed types are tried first, so 0 clears
        // the centre and is never tested as an object.
        const auto type = static_cast<uint32_t>(args[0]);
        KtObject* centre = KtWordObject(args[0]);
        // Only a live object can be the centre: a stray number from a
        // text file must not be taken for one.
        if (Listed(type) || !IsLiveObject(centre)) {
            p->type = Listed(type) ? type : KtPopUpAtPointer;
            p->centre = nullptr;
        } else {
            p->type = KtPopUpAtPointer;
            p->centre = centre;
        }
        return 0;
    }
    case Kt_SetWindowOffsetX:
        p->offsetX = static_cast<int16_t>(args[0]);
        return 0;
    case Kt_SetWindowOffsetY:
        p->offsetY = static_cast<int16_t>(args[0]);
        return 0;
    case Kt_PopUpChosen:
        return Chosen(obj, p, KtWordObject(args[0]));
    case Kt_EnableObject:
    case Kt_DisableObject:
        // The group is outside the button's own members, so it has to be told separately.
        DoMethodA(p->content, methodID, args);
        return DoMethodA(obj->super, methodID, args);
    default:
        if (p->popObject && IsMemberCall(methodID))
            return DoMethodA(p->content, methodID, args);
        return DoMethodA(obj->super, methodID, args);
    }
}

const MethodDesc kPopUpMethods[] = {
    {Kt_SetPopUpPos, "Kt_SetPopUpPos", KtMethodKindSet, Kt_GetPopUpPos, "%ld", 0, nullptr, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

PopUpPlace PopUpPosition(uint32_t type, int32_t pointerX, int32_t pointerY, int32_t boxLeft, int32_t boxTop,
                         int32_t boxWidth, int32_t boxHeight, int32_t contentWidth)
{
    switch (type) {
    case KtPopUpOverButton:
    case KtPopUpOverButtonToo:
    case KtPopUpAboveButton:
        return {boxLeft, boxTop};
    case KtPopUpRightOfButton:
        return {boxLeft + boxWidth, boxTop};
    case KtPopUpBelowButton:
        return {boxLeft, boxTop + boxHeight};
    case KtPopUpCentredOnPointer:
        // With the pointer at 100 and content 60 wide, x is 70; a button at top 40 and 20 high
        // gives y 30. The pointer's height plays no part.
        return {pointerX - contentWidth / 2, boxTop - boxHeight / 2};
    default:
        return {pointerX, pointerY};
    }
}

uint32_t InitPopUpClass()
{
    // The superclass named here must be the one PopUpNew creates as the super-object.
    return InitClass(&popUpClass, KtClassSpec{"PopUp", "PopUp class", PopUpClassWord, "Button", PopUpNew,
                                              PopUpDispose, PopUpDispatch, kPopUpMethods, sizeof(PopUpData), 0});
}

void FreePopUpClass()
{
    FreeClass(&popUpClass);
}
