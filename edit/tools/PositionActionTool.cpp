// PositionActionTool: drags the selected history entry, or the point of it
// within 2 pixels of the press, and hands keys and ticks to the entry. The
// crop and text tools hold one each; it has no place of its own on the
// tool bar.
#include <cstdlib>

#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"
#include "edit/tools/ToolOptions.h"
#include "image/ImageLock.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/Notify.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Window.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/ImageInstance.h"
#include "kt/core/MemberIDs.h"
#include "kt/widgets/ListTree.h"

namespace {

KtClass positionActionToolClass;

// One drag runs from Press through Move to Release and keeps its state here. The action and the
// grabbed point are borrowed from the image's history, so the tool does not dispose them and
// checks that the action is still live before using it.
struct PositionActionToolInstance {
    KtObject header;
    KtObject* action;           // the entry being dragged
    KtObject* grabbed;          // its grabbed point, or NULL
    int32_t dragging;
    int32_t pressX, pressY;     // layer pixels
    // PositionActionHideOutline keeps the outline hidden during the drag, and PositionActionReplay
    // replays the image at release. With both set, the image is replayed on each move as well.
    uint32_t flags;
    int32_t grabbedX, grabbedY; // at the press
    // Pointer at the press or the latest move. Move works with the difference from here, so it
    // must be updated after each step or the same distance would be applied twice.
    int32_t lastX, lastY;
    KtObject* optionsPanel;
    KtObject* xField;
    KtObject* yField;
    KtObject* outlineBox;
    int32_t showing;            // set while the tool writes its fields
};

PositionActionToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<PositionActionToolInstance*>(obj);
}

int32_t Get(KtObject* obj, uint32_t method)
{
    return int32_t(intptr_t(DoMethod(obj, method)));
}

KtWord Int(int32_t v)
{
    return KtWord(intptr_t(v));
}

// Gives null both when the document has no history and when the history has no active item;
// callers treat the two alike.
KtObject* ActiveEntry(ImageInstance* document)
{
    KtObject* history = GetImageHistory(document);
    return history ? KtWordObject(DoMethod(history, Kt_GetActiveItem)) : nullptr;
}

// Actions whose first four points are the corners of a rectangle stay
// rectangles when one corner moves.
void KeepRectangle(KtObject* action, KtObject* grabbed)
{
    // Other kinds of action keep their points independent, so dragging one of them leaves its
    // neighbours alone.
    if (!(uint32_t(DoMethod(action, Kt_GetActionFlags)) & ActionText))
        return;
    KtObject* points = KtWordObject(DoMethod(action, Kt_GetActionPoints));
    KtObject* corner[4] = {};
    int n = 0;
    for (KtObject* p = points ? KtWordObject(DoMethod(points, Kt_GetFirstGroupObject)) : nullptr; p && n < 4;
         p = KtWordObject(DoMethod(points, Kt_GetNextGroupObject, p)))
        corner[n++] = p;
    if (n < 4)
        return;
    int which = 0;
    while (which < 4 && corner[which] != grabbed)
        which++;
    // The grabbed point may lie beyond the first four, in which case no corner has to follow it.
    if (which == 4)
        return;
    // The corner that shares the grabbed one's Y, then the one that shares its X.
    static const int sameY[4] = {1, 0, 3, 2};
    // The tables rely on the corners running round the rectangle. With (0,0), (10,0), (10,5),
    // (0,5), moving corner 2 to (12,8) gives corner 3 the Y 8 and corner 1 the X 12: (0,0),
    // (12,0), (12,8), (0,8).
    static const int sameX[4] = {3, 2, 1, 0};
    const KtWord x = DoMethod(grabbed, Kt_GetActionX), y = DoMethod(grabbed, Kt_GetActionY);
    DoMethod(corner[sameY[which]], Kt_SetActionY, y);
    DoMethod(corner[sameX[which]], Kt_SetActionX, x);
}

// Tests a square of 2 layer pixels to each side, not a circle: an offset of (2,2) still hits and
// (3,0) misses. Where points lie close together the first in the group's order wins. Null makes
// the caller drag the whole entry.
KtObject* GrabPoint(KtObject* action, int32_t x, int32_t y)
{
    KtObject* points = KtWordObject(DoMethod(action, Kt_GetActionPoints));
    for (KtObject* p = points ? KtWordObject(DoMethod(points, Kt_GetFirstGroupObject)) : nullptr; p;
         p = KtWordObject(DoMethod(points, Kt_GetNextGroupObject, p)))
        if (std::abs(Get(p, Kt_GetActionX) - x) <= 2 && std::abs(Get(p, Kt_GetActionY) - y) <= 2)
            return p;
    return nullptr;
}

void ShowFields(PositionActionToolInstance* tool, KtObject* item)
{
    if (!item)
        return;
    // Setting a number triggers FieldHook, which would write the value back into the active entry.
    // The hook returns while this count is above zero; a count rather than a flag lets calls nest.
    tool->showing++;
    if (tool->xField)
        DoMethod(tool->xField, Kt_SetNumber, DoMethod(item, Kt_GetActionX));
    if (tool->yField)
        DoMethod(tool->yField, Kt_SetNumber, DoMethod(item, Kt_GetActionY));
    tool->showing--;
}

void Press(PositionActionToolInstance* tool, const ToolInput& input)
{
    // The check box decides the hide flag at each press, overriding what
    // Kt_SetPositionActionToolFlags set for that bit. Without a panel the flags stand as they were
    // set.
    if (tool->outlineBox) {
        if (DoMethod(tool->outlineBox, Kt_GetChecked))
            tool->flags |= PositionActionHideOutline;
        else
            tool->flags &= ~PositionActionHideOutline;
    }
    tool->pressX = tool->lastX = input.x;
    tool->pressY = tool->lastY = input.y;
    tool->action = ActiveEntry(input.document);
    tool->grabbed = tool->action ? GrabPoint(tool->action, input.x, input.y) : nullptr;
    if (tool->grabbed) {
        tool->grabbedX = Get(tool->grabbed, Kt_GetActionX);
        tool->grabbedY = Get(tool->grabbed, Kt_GetActionY);
    } else if (tool->action) {
        tool->grabbedX = Get(tool->action, Kt_GetActionX);
        tool->grabbedY = Get(tool->action, Kt_GetActionY);
    }
    // In this mode the outline is hidden once for the whole drag, and Release shows it again.
    if (tool->action && (tool->flags & PositionActionHideOutline))
        DoMethod(tool->action, Kt_HideAction);
    // Set even when there is no active entry; Move and Release then find no action and return
    // early.
    tool->dragging = 1;
}

void Move(PositionActionToolInstance* tool, const ToolInput& input)
{
    KtObject* action = tool->action;
    // The entry can be disposed while the button is still down, so the pointer is tested before
    // any message goes to it.
    if (!action || !IsLiveObject(action))
        return;
    const bool follow = !(tool->flags & PositionActionHideOutline);
    // The outline is taken away at the old place before anything moves and shown again at the new
    // one. Moving first would make the hide work from coordinates that were not the ones drawn.
    if (follow)
        DoMethod(action, Kt_HideAction);
    const int32_t dx = input.x - tool->lastX, dy = input.y - tool->lastY;
    if (tool->grabbed) {
        DoMethod(tool->grabbed, Kt_MoveAction, Int(dx), Int(dy));
        KeepRectangle(action, tool->grabbed);
        // The bounds are recalculated only after KeepRectangle, since that may have moved two more
        // corners.
        DoMethod(action, Kt_CalcActionBounds);
    } else {
        DoMethod(action, Kt_MoveAction, Int(dx), Int(dy));
    }
    if (follow)
        DoMethod(action, Kt_ShowAction);
    ShowFields(tool, tool->grabbed ? tool->grabbed : action);
    if ((tool->flags & PositionActionHideOutline) && (tool->flags & PositionActionReplay))
        ReplayImage(input.layer);
    tool->lastX = input.x;
    tool->lastY = input.y;
}

void Release(PositionActionToolInstance* tool, const ToolInput& input)
{
    // Cleared before the early return, so a drag ends even if its entry is gone.
    tool->dragging = 0;
    KtObject* action = tool->action;
    if (!action || !IsLiveObject(action))
        return;
    if (tool->grabbed) {
        if (!(tool->flags & PositionActionHideOutline))
            DoMethod(action, Kt_HideAction);
        // Placed from the press, not from the last move. A point at X 100 pressed at 101 and
        // released at 131 lands on 130, so the small offset of the pointer from the point is kept
        // and earlier moves do not matter.
        DoMethod(tool->grabbed, Kt_SetActionX, Int(tool->grabbedX + input.x - tool->pressX));
        DoMethod(tool->grabbed, Kt_SetActionY, Int(tool->grabbedY + input.y - tool->pressY));
        KeepRectangle(action, tool->grabbed);
        DoMethod(action, Kt_CalcActionBounds);
        if (tool->flags & PositionActionReplay)
            ReplayImage(input.layer);
        // Shown after the replay, so that the outline goes on top of the replayed image.
        DoMethod(action, Kt_ShowAction);
        return;
    }
    // Only the distance since the last move is left to apply. Pressed at 10, moved to 25 and
    // released at 27, the entry has already moved by 15 and now moves by 2.
    DoMethod(action, Kt_MoveAction, Int(input.x - tool->lastX), Int(input.y - tool->lastY));
    DoMethod(action, Kt_CalcActionBounds);
    if (tool->flags & PositionActionReplay)
        ReplayImage(input.layer);
    if (tool->flags & PositionActionHideOutline)
        DoMethod(action, Kt_ShowAction);
    ShowFields(tool, action);
}

KtWord HandleToolEvent(PositionActionToolInstance* tool, const KtWord* args)
{
    const auto* toolEvent = KtWordPointer<const ToolEvent>(args[0]);
    if (!toolEvent || !toolEvent->document || !toolEvent->event)
        return 0;
    const uint32_t eventClass = toolEvent->event->Class;
    // Keys and ticks go to the entry before ReadToolInput is called, so they reach it even when
    // the document has no current layer. The entry's own result is returned.
    if (eventClass == IDCMP_RAWKEY || eventClass == IDCMP_VANILLAKEY || eventClass == IDCMP_INTUITICKS) {
        KtObject* entry = ActiveEntry(toolEvent->document);
        return entry ? DoMethod(entry, Kt_HandleActionInput, args[0]) : 0;
    }
    ToolInput input;
    if (!ReadToolInput(args, &input))
        return 0;
    if (input.eventClass == IDCMP_MOUSEBUTTONS) {
        if (input.code == SELECTDOWN && input.insideView)
            Press(tool, input);
        else if (input.code == SELECTUP && tool->dragging)
            Release(tool, input);
        return 0;
    }
    if (input.eventClass == IDCMP_MOUSEMOVE && tool->dragging)
        Move(tool, input);
    return 0;
}

// An edited field places the active document's selected step, while no
// drag is under way.
template <uint32_t setter>
void FieldHook(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    auto* tool = KtWordPointer<PositionActionToolInstance>(userData);
    // A null value means the notification carries no number to apply.
    if (tool->showing || tool->dragging || !value)
        return;
    ImageInstance* active = LockActiveImage(ImageLockRead);
    if (!active)
        return;
    if (KtObject* entry = ActiveEntry(active))
        DoMethod(entry, setter, value[0]);
    UnlockImage(active, ImageLockRead);
}

void BuildPanel(PositionActionToolInstance* tool)
{
    using namespace catalogue;
    KtObject* panel = NewToolPanel(kPosition);
    KtObject* group = NewFramedGroup(kPosition, 1);
    // Either part may have failed, so both are disposed and optionsPanel and the field pointers
    // are not set. The tool still drags without a panel, which is why its fields are tested before
    // use.
    if (!panel || !group) {
        DisposeObject(group);
        DisposeObject(panel);
        return;
    }
    // From here the group goes with the panel, and only the panel is disposed at the end.
    DoMethod(panel, Kt_AddTail, group);
    AddLabel(group, 6);
    tool->xField = AddNumberField(group, 0);
    AddLabel(group, 7);
    tool->yField = AddNumberField(group, 1);
    tool->outlineBox = AddCheckBox(group, kLiveUpdate, false);
    if (tool->xField)
        AddNotifyHook(tool->xField, Kt_SetNumber, Kt_EveryTime, FieldHook<Kt_SetActionX>, ToKtWord(tool));
    if (tool->yField)
        AddNotifyHook(tool->yField, Kt_SetNumber, Kt_EveryTime, FieldHook<Kt_SetActionY>, ToKtWord(tool));
    tool->optionsPanel = panel;
    DoMethod(&tool->header, Kt_SetToolOptions, panel);
}

KtObject* Construct(KtClass* cls, KtWord)
{
    KtObject* obj = ConstructTool(cls, ToolKindMove);
    if (obj) {
        Instance(obj)->flags = PositionActionReplay;
        BuildPanel(Instance(obj));
    }
    return obj;
}

KtWord Destruct(KtObject* obj)
{
    // The delegate takes the panel out of the tool-options panel first.
    KtObject* panel = Instance(obj)->optionsPanel;
    // This frees the instance, so the panel pointer has to be read before it.
    const KtWord done = DestructTool(obj);
    DisposeToolOptions(nullptr, panel);
    return done;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    PositionActionToolInstance* tool = Instance(obj);
    switch (methodID) {
    case Kt_HandleToolEvent:
        return HandleToolEvent(tool, args);
    case Kt_ToolQuery:
        return 0;
    case Kt_SetPositionActionToolFlags:
        // Replaces the whole set of flags: a caller who wants only to add hiding must pass
        // PositionActionReplay too, or replaying stops.
        tool->flags = uint32_t(args[0]);
        return args[0];
    case Kt_GetPositionActionToolFlags:
        return tool->flags;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

uint32_t InitPositionActionToolClass()
{
    const uint32_t ok = InitToolClass(&positionActionToolClass, "PositionActionTool", PositionActionToolClassWord,
                                      sizeof(PositionActionToolInstance), Construct, Dispatch, 0x1779);
    // InitToolClass installs DestructTool as the destructor, so this assignment has to come after
    // it; otherwise the options panel would not be disposed with the tool.
    positionActionToolClass.destruct = Destruct;
    return ok;
}

void FreePositionActionToolClass()
{
    FreeClass(&positionActionToolClass);
}
