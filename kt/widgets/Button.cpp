/*
 * Turns mouse events and selection calls into a selected state, a change of frame and
 * notifications. Input handling decides when a press begins, leaves, returns or ends, and passes
 * the actual change to Select and Deselect, which the selection methods use as well. Both swap the
 * atomic flag first, so a repeated request does nothing and announces nothing. The armed flag ties
 * the two halves together: it follows a held press and keeps Deselect silent when the pointer
 * merely leaves the button.
 */
#include "kt/widgets/Button.h"

#include <atomic>

#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Window.h"

namespace {

KtClass buttonClass;

struct ButtonData {
    KtObject header;
    // Set from any thread through Kt_SetSelected, read by the window's thread.
    std::atomic<uint8_t> selected;
    // Set while a press that began inside is being held, so moves and the release belong to this
    // button even when the pointer is outside it.
    uint8_t armed;
    uint8_t immediate;
    uint8_t noVisual;
    uint8_t toggle;
    uint8_t buttonFrame;
    // The frame style Deselect puts in place when buttonFrame is set; Select puts buttonFrame
    // itself.
    uint8_t pressedFrame;
};

ButtonData* AsButton(KtObject* obj)
{
    return reinterpret_cast<ButtonData*>(obj);
}

void Redraw(KtObject* obj)
{
    DoMethod(OutermostObject(obj), Kt_DrawObject);
}

KtWord Select(KtObject* obj)
{
    ButtonData* b = AsButton(obj);
    // The disabled test comes first so that a refused selection leaves the flag untouched. The
    // exchange lets only one of several threads carry out the change from 0 to 1.
    if (DoMethod(obj, Kt_IsDisabled) != 0 || b->selected.exchange(1) != 0)
        return 0;
    if (!b->noVisual) {
        if (b->buttonFrame == 0)
            DoMethod(obj->super, Kt_Select);
        else
            DoMethod(obj->super, Kt_SetFrameStyle, b->buttonFrame);
        Redraw(obj);
    }
    KtObject* outer = OutermostObject(obj);
    // Immediate and toggle buttons report Kt_Pressed on selection; a plain button reports it from
    // Deselect, when the click is complete.
    if (b->immediate || b->toggle)
        FireNotify(outer, Kt_Pressed, 0);
    FireNotify(outer, Kt_Select, 1);
    return ToKtWord(outer);
}

KtWord Deselect(KtObject* obj)
{
    ButtonData* b = AsButton(obj);
    if (b->selected.exchange(0) == 0)
        return 0;
    if (b->buttonFrame)
        DoMethod(obj->super, Kt_SetFrameStyle, b->pressedFrame);
    KtObject* outer = OutermostObject(obj);
    // A plain button announces only once it is no longer armed, that is on a release inside or a
    // call from the program. An immediate button has already reported its press in Select, while a
    // toggle reports both changes.
    if ((!b->armed && !b->immediate) || b->toggle) {
        FireNotify(outer, Kt_Deselect, 0);
        FireNotify(outer, Kt_Pressed, 0);
    }
    if (!b->noVisual) {
        DoMethod(obj->super, Kt_Deselect);
        Redraw(obj);
    }
    return ToKtWord(outer);
}

void Flip(KtObject* obj)
{
    if (AsButton(obj)->selected)
        Deselect(obj);
    else
        Select(obj);
}

// Returns nonzero when the event was used. A plain click runs as press inside, Select, armed set,
// then release inside, armed cleared, Deselect, which fires Kt_Deselect and Kt_Pressed.
KtWord HandleInput(KtObject* obj, const KtEvent* event)
{
    ButtonData* b = AsButton(obj);
    if (!event)
        return 0;
    const bool inside = ObjectHitTest(OutermostObject(obj), event->PointerX, event->PointerY) != 0;
    if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN) {
        if (!inside)
            return 0;
        if (!b->toggle) {
            Select(obj);
            // Armed even if Select refused because the button is disabled; the release then finds
            // selected at 0 and fires nothing.
            b->armed = 1;
        } else if (b->immediate) {
            // The change is complete on the press, so the button is not armed and the release is
            // left unused.
            Flip(obj);
        } else {
            b->armed = 1;
        }
        return 1;
    }
    if (event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTUP) {
        const bool wasArmed = b->armed;
        if (b->toggle && !b->immediate && wasArmed && inside)
            Flip(obj);
        // Cleared before Deselect below, because Deselect keeps quiet for an armed button and the
        // finished click would go unannounced.
        b->armed = 0;
        // A button with its own buttonFrame, such as a tab, stays selected after the release until
        // Kt_Deselect or Kt_SetSelected changes it.
        if (wasArmed && b->selected && !b->toggle && b->buttonFrame == 0) {
            // A release outside was already deselected by the last move;
            // one that was never followed by a move is caught here.
            if (inside)
                Deselect(obj);
            else {
                // Armed again just for this call, so that the button is deselected without being
                // reported as pressed.
                b->armed = 1;
                Deselect(obj);
                b->armed = 0;
            }
        }
        return wasArmed;
    }
    if (event->Class == IDCMP_MOUSEMOVE && b->armed) {
        // Leaving deselects silently because armed is still set, and coming back selects again, so
        // the user can cancel a click by releasing outside.
        if (!inside && b->selected && b->buttonFrame == 0)
            Deselect(obj);
        else if (inside && !b->selected && !b->noVisual)
            Select(obj);
        return 1;
    }
    return 0;
}

KtObject* ButtonNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Group", Kt_SetFrameStyle, KtFrameButton, Kt_SetActiveFrameStyle, KtFramePressed,
                           TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord ButtonDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ButtonDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ButtonData* b = AsButton(obj);
    switch (methodID) {
    case Kt_HandleIDCMP:
        return HandleInput(obj, KtWordPointer<const KtEvent>(args[0]));
    case Kt_Select:
        return Select(obj);
    case Kt_Deselect:
        return Deselect(obj);
    case Kt_SetNoVisual:
        b->noVisual = static_cast<uint8_t>(args[0]);
        DoMethod(obj->super, Kt_SetFrameStyle, KtFramePlain);
        DoMethod(obj->super, Kt_SetActiveFrameStyle, KtFrameHighlight);
        return 0;
    case Kt_SetToggle:
        b->toggle = static_cast<uint8_t>(args[0]);
        // Makes a toggle change on the press. Kt_SetImmediate sent after this call overrides it.
        b->immediate = 1;
        return 0;
    case Kt_SetImmediate:
        b->immediate = static_cast<uint8_t>(args[0]);
        return 0;
    case Kt_SetButtonFrame: {
        b->buttonFrame = static_cast<uint8_t>(args[0]);
        // A front tab is paired with its behind style: selected shows the front, deselected the
        // behind. A style not listed leaves pressedFrame as it was.
        if (b->buttonFrame == KtFrameTabFront)
            b->pressedFrame = KtFrameTabBehind;
        else if (b->buttonFrame == KtFrameSideTabFront)
            b->pressedFrame = KtFrameSideTabBehind;
        else if (b->buttonFrame == 16)
            b->pressedFrame = 17;
        DoMethod(obj->super, Kt_SetFrameStyle, b->buttonFrame);
        DoMethod(obj->super, Kt_SetActiveFrameStyle, b->pressedFrame);
        return 0;
    }
    case Kt_SetSelected:
        // Goes through the same functions as the mouse, so the change is drawn and announced, and
        // setting the state it already has does nothing.
        return args[0] ? Select(obj) : Deselect(obj);
    case Kt_GetSelected:
        return b->selected.load();
    case Kt_SetFrameStyle:
        DoMethodA(obj->super, methodID, args);
        if (static_cast<uint8_t>(args[0]) == KtFramePlain)
            DoMethod(obj->super, Kt_SetActiveFrameStyle, KtFrameHighlight);
        return 0;
    case Kt_DragOver:
        // Dragging over an unselected tab selects it, so that its page can come forward during the
        // drag. The event still goes on to the Group afterwards.
        if (b->buttonFrame && !b->selected &&
            ObjectHitTest(OutermostObject(obj), static_cast<int32_t>(args[1]), static_cast<int32_t>(args[2])))
            Select(obj);
        return DoMethodA(obj->super, methodID, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

const MethodDesc kButtonMethods[] = {
    {Kt_SetToggle, "Kt_SetToggle", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetImmediate, "Kt_SetImmediate", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetNoVisual, "Kt_SetNoVisual", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {Kt_SetButtonFrame, "Kt_SetButtonFrame", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

uint32_t InitButtonClass()
{
    return InitClass(&buttonClass, KtClassSpec{"Button", "Button class", ButtonClassWord, "Group", ButtonNew,
                                               ButtonDispose, ButtonDispatch, kButtonMethods, sizeof(ButtonData),
                                               200});
}

void FreeButtonClass()
{
    FreeClass(&buttonClass);
}
