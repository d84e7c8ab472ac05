/*
 * Lets the user draw a rectangle over a document's view and adjust it with the mouse or by typing
 * numbers before the crop is carried out. The first drag only moves a complement-mode band; its
 * release puts an undone step in the document's history and starts editing. From then on mouse
 * events and the panel's hooks both change the corners, and WriteCorners copies them into the
 * step's points. The history may lose the step meanwhile, so PendingStepThere is asked before
 * editing goes on. Apply runs a step and leaves it in the history, while Cancel or deselecting the
 * tool removes the pending one.
 */
#include "edit/tools/CropTool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "edit/tools/RootTool.h"
#include "host/graphics.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/ImageCoordinates.h"
#include "image/ImageInstance.h"
#include "image/ImageLock.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Window.h"

namespace {

KtClass cropToolClass;

// Where a press while editing took hold of the rectangle.
enum : int32_t { GrabNothing = -2, GrabWhole = -1 };

struct CropToolInstance {
    // Instance casts the object pointer to this struct, so the header has to stay first.
    KtObject header;
    CropToolParts parts;
    // The pending crop: its step, the document it waits in and the view the
    // rectangle is shown on.
    KtObject* action;
    // Set together with view at the first press and kept after editing ends; the band is converted
    // to view coordinates through it.
    ImageInstance* document;
    KtObject* view;
    // WriteCorners fills the step's points in this order. Dragging a corner past its opposite does
    // not reorder them, so corner 0 need not remain the top-left one.
    int32_t corners[4][2];      // top-left, top-right, bottom-right, bottom-left
    // During the first drag w and h can be negative; RectangleFromCorners refills all four with
    // the smaller edges and absolute sizes.
    int32_t x, y, w, h;         // document pixels
    // Serves two phases: with editing 0 the rectangle is being drawn, with editing 1 it is being
    // moved or resized.
    int32_t dragging;
    int32_t editing;
    int32_t grabbed;            // a corner, GrabWhole or GrabNothing
    int32_t lastX, lastY;
    // Drawing the band a second time erases it, so this records which of the two the next drawing
    // would do.
    bool bandShown;
    // A separate copy, because the corners have already changed by the time the old band is
    // erased.
    int32_t band[4];            // the rectangle the band shows: x1, y1, x2, y2
    // Non-zero while ShowFields writes the fields. It is atomic because the panel's hooks run on
    // the window thread, and a count so that overlapping writers do not clear one another's mark.
    std::atomic<int32_t> updatingFields;
};

CropToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<CropToolInstance*>(obj);
}

// The rectangle in complement mode as four strips that share no pixel, so
// drawing it again gives the window back exactly.
void ComplementRectangle(CropToolInstance* tool, const int32_t rect[4])
{
    if (!tool->view || !IsLiveObject(tool->view) || !tool->document)
        return;
    RenderInfo* info = LockRender(tool->view);
    if (!info)
        return;
    if (RastPort* rp = info->rastPort; rp && info->window) {
        // The previous mode is put back below, so that later drawing through this RastPort is not
        // left in complement mode.
        const uint8_t mode = GetDrMd(rp);
        SetDrMd(rp, COMPLEMENT);
        const int x0 = ImageToViewX(tool->document, rect[0]), y0 = ImageToViewY(tool->document, rect[1]);
        const int x1 = ImageToViewX(tool->document, rect[2]), y1 = ImageToViewY(tool->document, rect[3]);
        // The corners may have crossed, or w or h may be negative, and RectFill needs its smaller
        // edge first, so the edges are sorted.
        const int left = std::min(x0, x1), right = std::max(x0, x1);
        const int top = std::min(y0, y1), bottom = std::max(y0, y1);
        RectFill(rp, left, top, right, top);
        if (bottom > top)
            RectFill(rp, left, bottom, right, bottom);
        // The sides leave out the rows already filled: with top 10 and bottom 15 they run from 11
        // to 14. Overlapping strips would complement the shared pixels twice and leave holes at
        // the corners. A band of one or two rows has no side strips.
        if (bottom - top > 1) {
            RectFill(rp, left, top + 1, left, bottom - 1);
            if (right > left)
                RectFill(rp, right, top + 1, right, bottom - 1);
        }
        SetDrMd(rp, mode);
    }
    UnlockRender(tool->view);
}

void RemoveBand(CropToolInstance* tool)
{
    // Without this test, a call with no band on the view would draw one instead of erasing it.
    if (tool->bandShown)
        ComplementRectangle(tool, tool->band);
    tool->bandShown = false;
}

void ShowBand(CropToolInstance* tool, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The old band has to go first, while the array still holds its coordinates.
    RemoveBand(tool);
    tool->band[0] = x1;
    tool->band[1] = y1;
    tool->band[2] = x2;
    tool->band[3] = y2;
    ComplementRectangle(tool, tool->band);
    tool->bandShown = true;
}

void ShowCornersBand(CropToolInstance* tool)
{
    // Corners 0 and 2 are opposite, so they give the whole rectangle.
    ShowBand(tool, tool->corners[0][0], tool->corners[0][1], tool->corners[2][0], tool->corners[2][1]);
}

// The count is raised around the writes so that PanelHook does not take them for typed values. A
// field that already shows its number is not set again.
void ShowFields(CropToolInstance* tool, int32_t x, int32_t y, int32_t w, int32_t h)
{
    tool->updatingFields.fetch_add(1);
    const int32_t values[4] = {x, y, w, h};
    for (int i = 0; i < 4; i++)
        if (tool->parts.fields[i] && int32_t(intptr_t(DoMethod(tool->parts.fields[i], Kt_GetNumber))) != values[i])
            DoMethod(tool->parts.fields[i], Kt_SetNumber, values[i]);
    tool->updatingFields.fetch_sub(1);
}

// The rectangle from the corners, as the fields show it.
void RectangleFromCorners(CropToolInstance* tool)
{
    // Works for crossed corners too: corner 0 at (40, 60) and corner 2 at (10, 20) give x = 10, y
    // = 20, w = 30, h = 40.
    const int32_t(&c)[4][2] = tool->corners;
    tool->x = std::min(c[0][0], c[2][0]);
    tool->y = std::min(c[0][1], c[2][1]);
    tool->w = std::abs(c[2][0] - c[0][0]);
    tool->h = std::abs(c[2][1] - c[0][1]);
    ShowFields(tool, tool->x, tool->y, tool->w, tool->h);
}

void SetCorners(CropToolInstance* tool, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // For x = 10, y = 20, w = 30, h = 40 the corners are (10, 20), (40, 20), (40, 60) and (10,
    // 60).
    const int32_t c[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    std::copy(&c[0][0], &c[0][0] + 8, &tool->corners[0][0]);
}

// The step's points follow the corners.
void WriteCorners(CropToolInstance* tool)
{
    if (!tool->action || !IsLiveObject(tool->action))
        return;
    KtObject* points = KtWordObject(DoMethod(tool->action, Kt_GetActionPoints));
    // Points and corners are paired by position, stopping after four or when the points run out.
    int n = 0;
    for (KtObject* p = points ? KtWordObject(DoMethod(points, Kt_GetFirstGroupObject)) : nullptr; p && n < 4;
         p = KtWordObject(DoMethod(points, Kt_GetNextGroupObject, p)), n++) {
        DoMethod(p, Kt_SetActionX, tool->corners[n][0]);
        DoMethod(p, Kt_SetActionY, tool->corners[n][1]);
    }
    DoMethod(tool->action, Kt_CalcActionBounds);
}

// Returns a step that is in no history yet, or null; the caller has to add it to one or dispose
// it.
KtObject* NewCropStep(CropToolInstance* tool)
{
    KtObject* action = NewObject("CropAction", Kt_SetActionTool, OutermostObject(&tool->header), TAG_DONE);
    if (!action)
        return nullptr;
    for (const auto& corner : tool->corners) {
        const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(corner[0]))},
                                {Kt_SetActionY, KtWord(intptr_t(corner[1]))},
                                {TAG_DONE, 0}};
        DoMethod(action, Kt_AddActionPoint, tags);
    }
    return action;
}

void SetKind(CropToolInstance* tool, int32_t kind)
{
    DoMethod(tool->header.super, Kt_SetToolKind, kind);
}

// The pending step is still the one this tool made and waits undone in
// its document's history.
bool PendingStepThere(CropToolInstance* tool)
{
    if (!tool->action || !tool->document || !IsLiveObject(tool->action) ||
        !IsLiveObject(ImageObject(tool->document)))
        return false;
    // A live step may still have left the history or been done, so its pointer is looked up in the
    // list and its qualifier has to be 0.
    KtObject* history = GetImageHistory(tool->document);
    for (KtObject* entry = history ? KtWordObject(DoMethod(history, Kt_GetFirstGroupObject)) : nullptr; entry;
         entry = KtWordObject(DoMethod(history, Kt_GetNextGroupObject, entry)))
        if (entry == tool->action)
            return DoMethod(entry, Kt_GetActionQualifier) == 0;
    return false;
}

// Forgets the step without touching the history, so a caller that still needs the action has to
// take its pointer first. The document and view are kept.
void LeaveEditing(CropToolInstance* tool)
{
    tool->editing = 0;
    tool->dragging = 0;
    tool->grabbed = GrabNothing;
    tool->action = nullptr;
    SetKind(tool, ToolKindCrosshair);
}

// Takes the pending step out of its history and disposes it. Only the
// document the tool made it in is locked, so a cancel from inside another
// tool's selection never takes the document list's semaphore under an
// image lock.
void Cancel(CropToolInstance* tool)
{
    RemoveBand(tool);
    ImageInstance* document = tool->document;
    // If the document is gone or cannot be locked, the history is left alone and only the tool's
    // state is reset.
    if (document && IsLiveObject(ImageObject(document)) && LockImage(document, ImageLockRead)) {
        if (PendingStepThere(tool)) {
            KtObject* history = GetImageHistory(document);
            // Selection and active item are cleared before the drop, so the history does not go on
            // naming a step that has left it.
            DoMethod(tool->action, Kt_Deselect);
            if (KtWordObject(DoMethod(history, Kt_GetActiveItem)) == tool->action)
                DoMethod(history, Kt_SetActiveItem, 0);
            DropImageAction(document, tool->action);
        }
        UnlockImage(document, ImageLockRead);
    }
    LeaveEditing(tool);
}

// Applies the rectangle of the fields: the pending step (or a new one when
// it is gone) is done and stays in the history; a step the document
// refuses is taken out again.
void Apply(CropToolInstance* tool, ImageInstance* document)
{
    // The numbers come from the fields, so a crop can also be typed and applied with no rectangle
    // pending.
    int32_t values[4];
    for (int i = 0; i < 4; i++)
        values[i] = int32_t(intptr_t(DoMethod(tool->parts.fields[i], Kt_GetNumber)));
    RemoveBand(tool);
    SetCorners(tool, values[0], values[1], values[2], values[3]);
    KtObject* action = PendingStepThere(tool) && tool->document == document ? tool->action : nullptr;
    LeaveEditing(tool);
    if (action) {
        WriteCorners(tool);
    } else {
        action = NewCropStep(tool);
        if (!action)
            return;
        if (!AddImageAction(document, action)) {
            // A step the history did not take still belongs to this tool.
            DisposeObject(action);
            return;
        }
    }
    DoMethod(action, Kt_Deselect);
    // PendingStepThere knows a waiting step by qualifier 0, so from here on this one no longer
    // counts as pending.
    DoMethod(action, Kt_SetActionQualifier, 1);
    if (!DoMethod(action, Kt_DoAction))
        DropImageAction(document, action);
}

// X, Y, W and H typed in the fields move or size the pending rectangle;
// Apply and Cancel end it. They run on the panel's window thread.
void PanelHook(KtWord data, KtObject* source, uint32_t attribute, const KtWord*)
{
    CropToolInstance* tool = KtWordPointer<CropToolInstance>(data);
    if (tool->updatingFields.load() != 0)
        return;
    // Cancel comes before the active document is locked, because it locks the step's own document,
    // which may be a different one.
    if (attribute == Kt_Pressed && source == tool->parts.cancel) {
        Cancel(tool);
        return;
    }
    ImageInstance* document = LockActiveImage(ImageLockRead);
    if (!document)
        return;
    if (attribute == Kt_Pressed && source == tool->parts.apply) {
        Apply(tool, document);
    } else if (attribute == Kt_SetNumber && tool->editing && !tool->dragging && tool->document == document &&
               PendingStepThere(tool)) {
        // Typing counts only while no drag is under way, so the mouse and the fields do not both
        // move the corners.
        int32_t values[4];
        for (int i = 0; i < 4; i++)
            values[i] = int32_t(intptr_t(DoMethod(tool->parts.fields[i], Kt_GetNumber)));
        // Unchanged numbers are passed over, which spares the step and the band a pointless
        // update.
        if (values[0] != tool->x || values[1] != tool->y || values[2] != tool->w || values[3] != tool->h) {
            tool->x = values[0];
            tool->y = values[1];
            tool->w = values[2];
            tool->h = values[3];
            SetCorners(tool, tool->x, tool->y, tool->w, tool->h);
            WriteCorners(tool);
            ShowCornersBand(tool);
        }
    }
    // Apply's early returns lead here as well, so the lock taken above is given back.
    UnlockImage(document, ImageLockRead);
}

// When a corner moves, its neighbours follow so that the four stay a
// rectangle.
void KeepRectangle(int32_t (&c)[4][2], int32_t corner)
{
    // Both tables are indexed by the moved corner. If corner 2 goes from (40, 60) to (45, 66),
    // corner 3 takes y = 66 and corner 1 takes x = 45, while the opposite corner 0 stays.
    const int32_t sharesY[4] = {1, 0, 3, 2};
    const int32_t sharesX[4] = {3, 2, 1, 0};
    c[sharesY[corner]][1] = c[corner][1];
    c[sharesX[corner]][0] = c[corner][0];
}

void HandleEditing(CropToolInstance* tool, const ToolInput& input, int32_t px, int32_t py)
{
    if (input.isPress && input.code == SELECTDOWN && input.insideView) {
        tool->grabbed = GrabWhole;
        // The reach is 2 document pixels on each axis: for a corner at (40, 60) a press at (42,
        // 58) takes it, one at (43, 60) does not. In a tiny rectangle several corners may qualify,
        // and the lowest index wins.
        for (int32_t i = 0; i < 4; i++)
            if (std::abs(tool->corners[i][0] - px) <= 2 && std::abs(tool->corners[i][1] - py) <= 2) {
                tool->grabbed = i;
                break;
            }
        tool->dragging = 1;
        tool->lastX = px;
        tool->lastY = py;
        return;
    }
    if (!tool->dragging)
        return;
    const bool release = input.isRelease;
    if (input.eventClass != IDCMP_MOUSEMOVE && !release)
        return;
    // This is the movement since the previous event, not since the press, because lastX and lastY
    // advance with each event.
    const int32_t dx = px - tool->lastX, dy = py - tool->lastY;
    if (tool->grabbed >= 0) {
        tool->corners[tool->grabbed][0] += dx;
        tool->corners[tool->grabbed][1] += dy;
        KeepRectangle(tool->corners, tool->grabbed);
    } else {
        for (auto& corner : tool->corners) {
            corner[0] += dx;
            corner[1] += dy;
        }
    }
    tool->lastX = px;
    tool->lastY = py;
    WriteCorners(tool);
    ShowCornersBand(tool);
    RectangleFromCorners(tool);
    // The release's own movement has been applied above, so the rectangle ends where the button
    // was let go.
    if (release) {
        tool->dragging = 0;
        tool->grabbed = GrabNothing;
    }
}

KtWord HandleEvent(CropToolInstance* tool, const KtWord* args)
{
    ToolInput input;
    if (!ReadToolInput(args, &input))
        return 0;
    const int32_t px = ViewToImageX(input.document, input.event->MouseX);
    const int32_t py = ViewToImageY(input.document, input.event->MouseY);
    if (tool->editing) {
        if (PendingStepThere(tool) && tool->document == input.document) {
            HandleEditing(tool, input, px, py);
            return 0;
        }
        // The step went (undone, or another document): start afresh.
        RemoveBand(tool);
        // This clears dragging, so if the event is a press, the same event goes on to start a new
        // rectangle. The old band had to be erased before that press replaces the document and
        // view it was drawn with.
        LeaveEditing(tool);
    }
    if (!tool->dragging) {
        if (input.isPress && input.code == SELECTDOWN && input.insideView) {
            tool->dragging = 1;
            tool->document = input.document;
            tool->view = input.view;
            tool->x = px;
            tool->y = py;
            tool->w = tool->h = 1;
            ShowBand(tool, tool->x, tool->y, tool->x + tool->w, tool->y + tool->h);
        }
        return 0;
    }
    if (input.eventClass == IDCMP_MOUSEMOVE || input.isRelease) {
        // The end pixel is counted in: a press at 10 and a release at 14 give w = 5, and a click
        // without movement gives 1.
        tool->w = px - tool->x + 1;
        tool->h = py - tool->y + 1;
    }
    if (input.eventClass == IDCMP_MOUSEMOVE) {
        ShowBand(tool, tool->x, tool->y, tool->x + tool->w, tool->y + tool->h);
        ShowFields(tool, tool->x, tool->y, tool->w, tool->h);
        return 0;
    }
    if (!input.isRelease)
        return 0;
    RemoveBand(tool);
    tool->dragging = 0;
    // Names the same two edges from the other side: x = 10 with w = -4 becomes x = 6 with w = 4.
    if (tool->w < 0) {
        tool->x += tool->w;
        tool->w = -tool->w;
    }
    if (tool->h < 0) {
        tool->y += tool->h;
        tool->h = -tool->h;
    }
    // A rectangle without width or height crops nothing.
    if (tool->w == 0 || tool->h == 0)
        return 0;
    SetCorners(tool, tool->x, tool->y, tool->w, tool->h);
    KtObject* action = NewCropStep(tool);
    if (!action)
        return 0;
    if (!AddImageAction(input.document, action)) {
        DisposeObject(action);
        return 0;
    }
    // Stored only once the history has taken the step; PendingStepThere would reject it before
    // that.
    tool->action = action;
    tool->editing = 1;
    SetKind(tool, ToolKindMove);
    DoMethod(action, Kt_Select);
    ShowCornersBand(tool);
    // Brings the fields up to the final rectangle, as the release may have changed it since the
    // last mouse move.
    RectangleFromCorners(tool);
    return 0;
}

KtObject* BuildPanel(CropToolInstance* tool)
{
    CropToolParts& p = tool->parts;
    p.panel = BuildObjectTreeTags(0,
        TB_VGroup,
            TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, CatalogueString(catalogue::kCrop),
                TB_Text, CatalogueString(catalogue::kX),
                TB_NumberEdit, Kt_SetUserData, 0, Kt_SetNumber, 0, TB_Store, &p.fields[0], TB_End,
                TB_Text, CatalogueString(catalogue::kY),
                TB_NumberEdit, Kt_SetUserData, 1, Kt_SetNumber, 0, TB_Store, &p.fields[1], TB_End,
                TB_Text, CatalogueString(catalogue::kWidth),
                TB_NumberEdit, Kt_SetUserData, 2, TB_Store, &p.fields[2], TB_End,
                TB_Text, CatalogueString(catalogue::kHeight),
                TB_NumberEdit, Kt_SetUserData, 3, TB_Store, &p.fields[3], TB_End,
                TB_Child, "Button", TB_Store, &p.apply, Kt_SetUserData, 4,
                    TB_Text, CatalogueString(catalogue::kCrop), TB_End,
                TB_Child, "Button", TB_Store, &p.cancel, Kt_SetUserData, 5,
                    TB_Text, CatalogueString(catalogue::kCancel), TB_End,
            TB_End,
        TB_End,
        TB_Done);
    if (!p.panel)
        return nullptr;
    // The hooks are attached after the tree is built, so the numbers set while building do not
    // reach PanelHook. They carry the tool's address, and PanelHook tells the buttons apart by
    // object, not by user data.
    for (KtObject* field : p.fields)
        if (field)
            AddNotifyHook(field, Kt_SetNumber, Kt_EveryTime, PanelHook, ToKtWord(tool));
    for (KtObject* button : {p.apply, p.cancel})
        if (button)
            AddNotifyHook(button, Kt_Pressed, Kt_EveryTime, PanelHook, ToKtWord(tool));
    return p.panel;
}

KtObject* Construct(KtClass* cls, KtWord)
{
    KtObject* obj = ConstructTool(cls, ToolKindCrosshair);
    if (!obj)
        return nullptr;
    CropToolInstance* tool = Instance(obj);
    // Zero would mean corner 0, so this field needs a start value of its own.
    tool->grabbed = GrabNothing;
    // Headless, without the widget classes, the tool works without a panel.
    if (FindClass("StringEdit") && FindClass("Button"))
        if (KtObject* panel = BuildPanel(tool))
            DoMethod(obj->super, Kt_SetToolOptions, panel);
    return obj;
}

KtWord Destruct(KtObject* obj)
{
    CropToolInstance* tool = Instance(obj);
    RemoveBand(tool);
    // The tool-options panel may still hold the panel; the delegate's end of
    // its activation takes it out.
    KtObject* panel = tool->parts.panel;
    // The panel pointer was copied out beforehand, so the instance is not read once DestructTool
    // has run.
    const KtWord done = DestructTool(obj);
    DisposeObject(panel);
    return done;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    CropToolInstance* tool = Instance(obj);
    switch (methodID) {
    case Kt_ToolQuery:
        return 0;
    case Kt_HandleToolEvent:
        return HandleEvent(tool, args);
    case Kt_Deselect:
        // Covers an unfinished first drag as well as a pending step: the first has only a band to
        // remove, the second also a step in the history.
        if (tool->editing || tool->dragging)
            Cancel(tool);
        return DoMethodA(obj->super, methodID, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

bool GetCropToolParts(KtObject* tool, CropToolParts* parts)
{
    KtObject* obj = OutermostObject(tool);
    // Starts at the outermost object and follows the super links, so an object wrapped in others
    // is still found; reaching the end of the chain means there is no crop tool in it.
    for (; obj && obj->cls != &cropToolClass; obj = obj->super) {
    }
    if (!obj || !parts)
        return false;
    *parts = Instance(obj)->parts;
    return true;
}

uint32_t InitCropToolClass()
{
    // A repeated call reports success without registering the class a second time.
    if (cropToolClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "CropTool";
    spec.idText = "CropTool";
    spec.classWord = CropToolClassWord;
    spec.superName = "RootTool";
    spec.construct = Construct;
    spec.destruct = Destruct;
    spec.dispatch = Dispatch;
    spec.instanceSize = sizeof(CropToolInstance);
    spec.classNumber = 0x177d;
    return InitClass(&cropToolClass, spec);
}

void FreeCropToolClass()
{
    FreeClass(&cropToolClass);
}
