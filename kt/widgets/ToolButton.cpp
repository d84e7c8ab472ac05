/*
 * A button that shows one picture per state and steps through the states as it is clicked. The
 * object wraps a frame group, and inside it a paged group holds the pictures; page 0 is the idle
 * one. Mouse events and method calls meet in Select, SetToolState and Deselect, which update the
 * state, page and frame, redraw, and then fire the notifications.
 */
#include "kt/widgets/ToolButton.h"

#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Window.h"

namespace {

KtClass toolButtonClass;

struct ToolButtonData {
    KtObject header;
    int32_t state;      // 0 idle, 1 .. pages - 1 selected
    KtObject* pages;    // one member per state picture, inside the frame group
};

ToolButtonData* DataOf(KtObject* obj)
{
    return reinterpret_cast<ToolButtonData*>(obj);
}

void Redraw(KtObject* obj)
{
    DoMethod(OutermostObject(obj), Kt_DrawObject);
}

// With three pictures the selected states are 1 and 2; a click at 2 asks for 3, which wraps to 1.
// Only Deselect returns the state to 0.
KtWord SetToolState(KtObject* obj, ToolButtonData* data, int32_t state)
{
    const int32_t pictures = static_cast<int32_t>(DoMethod(data->pages, Kt_CountMembers));
    // Past the last picture the states start again at 1; a state below 1
    // would stand for idle while the button is selected.
    if (state < 1 || state >= pictures)
        state = 1;
    data->state = state;
    // With fewer than two pictures state 1 has no page of its own, so page 0 stays on show.
    DoMethod(data->pages, Kt_SetPage, state < pictures ? state : 0);
    DoMethod(data->pages, Kt_Select);
    Redraw(obj);
    // Fired last, so hooks find the new state already stored and the redraw requested.
    FireNotify(obj->super, Kt_Select, state);
    FireNotify(obj->super, Kt_SetToolState, state);
    return static_cast<KtWord>(state);
}

// Acts only on an idle button. A selected one returns 0 and keeps its state, so repeated calls do
// not step it on.
KtWord Select(KtObject* obj, ToolButtonData* data)
{
    if (data->state != 0)
        return 0;
    DoMethod(obj->super, Kt_SetFrameStyle, KtFramePressed);
    SetToolState(obj, data, 1);
    return ToKtWord(OutermostObject(obj));
}

KtWord Deselect(KtObject* obj, ToolButtonData* data)
{
    if (data->state == 0)
        return 0;
    // Cleared before the drawing and the notifications, so a hook that asks for the state gets 0.
    data->state = 0;
    DoMethod(data->pages, Kt_SetPage, 0);
    DoMethod(obj->super, Kt_SetFrameStyle, KtFrameButton);
    DoMethod(obj->super, Kt_Deselect);
    Redraw(obj);
    FireNotify(obj->super, Kt_Deselect, 0);
    FireNotify(obj->super, Kt_SetToolState, 0);
    return ToKtWord(OutermostObject(obj));
}

// Tests the outer frame group, so a press on the frame counts as well as one on the picture.
bool Inside(KtObject* obj, int32_t x, int32_t y)
{
    return ObjectHitTest(obj->super, x, y) != 0;
}

KtObject* ToolButtonNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ToolButtonData* data = DataOf(obj);
    obj->super = BuildObjectTreeLinkedTags(0,
        TB_VGroup, Kt_SetFrameStyle, KtFrameButton,
            TB_VGroup, Kt_SetLayoutMode, KtLayoutPages, TB_Store, &data->pages, TB_End,
        TB_End);
    if (!obj->super || !data->pages) {
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord ToolButtonDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ToolButtonDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ToolButtonData* data = DataOf(obj);
    switch (methodID) {
    case Kt_HandleIDCMP: {
        const KtEvent* event = KtWordPointer<const KtEvent>(args[0]);
        if (event && event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN &&
            Inside(obj, event->PointerX, event->PointerY)) {
            // The first press selects; further presses step through the states and never deselect.
            if (data->state == 0)
                Select(obj, data);
            else
                SetToolState(obj, data, data->state + 1);
        }
        return 0;
    }
    case Kt_Select:
        return Select(obj, data);
    case Kt_Deselect:
        return Deselect(obj, data);
    case Kt_SelectAt:
        return Inside(obj, static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1])) ? Select(obj, data) : 0;
    case Kt_DeselectAt:
        return Inside(obj, static_cast<int32_t>(args[0]), static_cast<int32_t>(args[1])) ? Deselect(obj, data)
                                                                                          : 0;
    case Kt_SetToolState:
        return SetToolState(obj, data, static_cast<int32_t>(args[0]));
    case Kt_GetToolState:
        return static_cast<KtWord>(data->state);
    // Added members become pictures in the paged group, not children of the frame. The first page
    // is then put on show again.
    case Kt_AddTail: {
        const KtWord result = DoMethodA(data->pages, methodID, args);
        DoMethod(data->pages, Kt_SetPage, 0);
        return result;
    }
    default:
        // The upper 16 bits of a method ID name its class, as 0x4000a belongs to class word
        // 0x40000. List methods go to the pictures, so callers never meet the inner group as a
        // member.
        if ((methodID >> 16) == (LinkedListClassWord >> 16))
            return DoMethodA(data->pages, methodID, args);
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitToolButtonClass()
{
    return InitClass(&toolButtonClass, KtClassSpec{"ToolButton", "Picture button with states", ToolButtonClassWord,
                                                   "Group", ToolButtonNew, ToolButtonDispose, ToolButtonDispatch,
                                                   nullptr, sizeof(ToolButtonData), 528});
}

void FreeToolButtonClass()
{
    FreeClass(&toolButtonClass);
}
