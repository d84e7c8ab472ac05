/*
 * Provides the base object that the tools delegate to, and the helpers they share for reading
 * events, drawing bands and making actions. A tool made by ConstructTool holds a root tool as its
 * super, which in turn holds a group or plain root; messages a class does not handle pass down
 * this chain. Selecting a tool deselects the previous one through the shared currentTool pointer
 * and activates the new one, which brings its options panel into view. On disposal the chain is
 * taken down from the inside out, and the shared pointers to the tool are cleared.
 */
#include "edit/tools/RootTool.h"
#include "edit/tools/ToolPictures.h"
#include "edit/tools/CurveTool.h"
#include "edit/tools/DrawTool.h"
#include "edit/tools/EllipseTool.h"
#include "edit/tools/LineTool.h"
#include "edit/tools/PolygonTool.h"
#include "edit/tools/RectangleTool.h"

#include <algorithm>
#include <cstdlib>

#include "edit/actions/PointAction.h"
#include "host/graphics.h"
#include "host/intuition.h"
#include "image/ActionProtocol.h"
#include "image/HubMethods.h"
#include "image/ImageCoordinates.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/RootMode.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Window.h"

namespace {

inline constexpr uint32_t Kt_SetLayoutMode = 0x201f4;
inline constexpr uint32_t Kt_Remove = Kt_RemoveMember;

KtClass rootToolClass;

struct RootToolInstance {
    KtObject header;
    KtObject* optionsPanel;
    // Counts downwards: 0 is idle and -2 means two activations are outstanding. It moves only
    // while the tool has an options panel.
    int16_t activationCount;
    int32_t active;
    int32_t kind;
    // Borrowed: the button is a member of the group below and goes with it.
    KtObject* button;           // the tool button once the tool bar gives it one
    int32_t buttonState;        // kept here while there is no button
};

RootToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<RootToolInstance*>(obj);
}

ImageLibBase* Base()
{
    return GetImageLibBase();
}

// Only the first activation adds the panel to its holder, while each one brings the options window
// forward. Two activations take the count from 0 to -1 to -2, so two deactivations are needed
// before the panel leaves.
KtWord Activated(RootToolInstance* tool)
{
    if (!tool->optionsPanel)
        return KtWord(intptr_t(tool->activationCount));
    const int16_t before = tool->activationCount--;
    ImageLibBase* base = Base();
    if (before == 0 && base && base->toolOptionsHolder)
        DoMethod(base->toolOptionsHolder, Kt_AddHead, tool->optionsPanel);
    if (base && base->toolOptionsPanel)
        DoMethod(base->toolOptionsPanel, Kt_BringPluginToFront);
    return KtWord(intptr_t(tool->activationCount));
}

KtWord Deactivated(RootToolInstance* tool)
{
    if (!tool->optionsPanel)
        return KtWord(intptr_t(tool->activationCount));
    // The panel is removed only when the count comes back to exactly 0, so other activations keep
    // it in place.
    if (++tool->activationCount == 0) {
        if (KtObject* holder = GetParentObject(tool->optionsPanel))
            DoMethod(holder, Kt_Remove, tool->optionsPanel);
    }
    return KtWord(intptr_t(tool->activationCount));
}

KtWord Select(RootToolInstance* tool, const KtWord* args)
{
    KtObject* self = &tool->header;
    if (!tool->active) {
        // Set before any message goes out, so a Kt_Select that comes back here during the exchange
        // does not run the block again.
        tool->active = 1;
        KtObject* outermost = OutermostObject(self);
        ImageLibBase* base = Base();
        if (base) {
            KtObject* current = base->currentTool.load();
            if (current != outermost) {
                // The old tool is deselected before the pointer changes, so its panel can leave
                // before the new tool's panel is added.
                if (current)
                    DoMethod(current, Kt_Deselect);
                base->currentTool.store(outermost);
            }
        }
        // Sent to the outermost object rather than handled here, so that the tool classes wrapped
        // round this one see it first. Unhandled, it comes back down to Activated.
        DoMethod(outermost, Kt_ToolActivated);
    }
    return DoMethodA(tool->header.super, Kt_Select, args);
}

KtWord Deselect(RootToolInstance* tool, const KtWord* args)
{
    if (tool->active) {
        tool->active = 0;
        DoMethod(OutermostObject(&tool->header), Kt_ToolDeactivated);
    }
    return DoMethodA(tool->header.super, Kt_Deselect, args);
}

KtObject* ConstructRootTool(KtClass* cls, KtWord)
{
    RootToolInstance* tool = Instance(NewInstance(cls));
    if (!tool)
        return nullptr;
    // The tool's button sits in a horizontal group; without the group class
    // (headless use) the tool still works on a plain Root.
    tool->header.super = FindClass("Group") ? NewObject("Group", Kt_SetLayoutMode, 2, TAG_DONE)
                                            : NewObject("Root", TAG_DONE);
    // The instance has no super object yet, so it is freed directly instead of going through the
    // destructor.
    if (!tool->header.super) {
        FreeInstance(&tool->header);
        return nullptr;
    }
    tool->buttonState = 1;
    return &tool->header;
}

KtWord DestructRootTool(KtObject* obj)
{
    // The outer tool is half disposed already: end the activation here.
    // Activations by its selected actions may still be outstanding; the
    // panel leaves its holder all the same, as its owner disposes it next.
    RootToolInstance* tool = Instance(obj);
    Deactivated(tool);
    if (tool->optionsPanel)
        if (KtObject* holder = GetParentObject(tool->optionsPanel))
            DoMethod(holder, Kt_Remove, tool->optionsPanel);
    ImageLibBase* base = Base();
    // Without this, the next Select would send Kt_Deselect to a disposed tool.
    if (base && base->currentTool.load() == OutermostObject(obj))
        base->currentTool.store(nullptr);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchRootTool(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    RootToolInstance* tool = Instance(obj);
    switch (methodID) {
    case Kt_ToolQuery:
        return 0;
    case Kt_SetToolOptions:
        tool->optionsPanel = KtWordObject(args[0]);
        return 0;
    case Kt_ToolActivated:
        return Activated(tool);
    case Kt_ToolDeactivated:
        return Deactivated(tool);
    case Kt_SetToolKind:
        tool->kind = int32_t(intptr_t(args[0]));
        return KtWord(intptr_t(tool->kind));
    case Kt_GetToolKind:
        return KtWord(intptr_t(tool->kind));
    case Kt_SetToolState:
        // Once there is a button it holds the state, and buttonState is no longer read or written.
        // Until then a state is limited to 1 or 2, so 0 is stored as 1 and 5 as 2.
        if (tool->button)
            return DoMethodA(tool->button, methodID, args);
        tool->buttonState = std::clamp(int32_t(intptr_t(args[0])), 1, 2);
        return KtWord(tool->buttonState);
    case Kt_GetToolState:
        if (tool->button)
            return DoMethodA(tool->button, methodID, args);
        return KtWord(tool->buttonState);
    case Kt_Select:
        return Select(tool, args);
    case Kt_Deselect:
        return Deselect(tool, args);
    case Kt_AddTail:
    case Kt_AddHead:
        // The first member with this class ID becomes the tool button, and later ones do not
        // replace it. The member is passed on to the group in either case.
        if (!tool->button && args[0] && GetClassID(KtWordObject(args[0])) == 0x490000)
            tool->button = KtWordObject(args[0]);
        return DoMethodA(tool->header.super, methodID, args);
    default:
        return DoMethodA(tool->header.super, methodID, args);
    }
}

// Turns a layer distance into view pixels by converting both ends and subtracting, so the view's
// offset drops out. If the view were twice the layer plus 10, start 5 and distance -3 would give
// |14 - 20| = 6.
int32_t LayerToViewMagnitude(ImageInstance* layer, int32_t fromX, int32_t d, bool vertical)
{
    if (vertical)
        return std::abs(LayerToViewY(layer, fromX + d) - LayerToViewY(layer, fromX));
    return std::abs(LayerToViewX(layer, fromX + d) - LayerToViewX(layer, fromX));
}

} // namespace

uint32_t InitRootToolClass()
{
    // Makes repeated calls harmless: a class already registered reports success at once.
    if (rootToolClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "RootTool";
    spec.idText = "RootTool 2.0";
    spec.classWord = RootToolClassWord;
    spec.superName = "Group";
    spec.construct = ConstructRootTool;
    spec.destruct = DestructRootTool;
    spec.dispatch = DispatchRootTool;
    spec.instanceSize = sizeof(RootToolInstance);
    spec.classNumber = 0x1771;
    return InitClass(&rootToolClass, spec);
}

void FreeRootToolClass()
{
    FreeClass(&rootToolClass);
}

// ---- What the drawing tools share -------------------------------------------

bool ReadToolInput(const KtWord* args, ToolInput* input)
{
    // The output is written only after all the checks have passed; on false the caller's structure
    // is untouched and must not be used.
    const auto* toolEvent = KtWordPointer<const ToolEvent>(args[0]);
    if (!toolEvent || !toolEvent->document || !toolEvent->event)
        return false;
    ImageInstance* document = toolEvent->document;
    ImageInstance* layer = document->currentLayer;
    if (!layer)
        return false;
    KtEvent* event = toolEvent->event;
    *input = {};
    input->document = document;
    input->layer = layer;
    input->view = document->currentView;
    input->event = event;
    input->eventClass = event->Class;
    input->code = event->Code;
    input->shift = (event->Qualifier & 0x3) != 0;
    // Layer pixels, unlike the window pixels in the event itself. They can lie outside the layer,
    // as insideView is tested separately and does not limit them.
    input->x = ViewToLayerX(layer, event->MouseX);
    input->y = ViewToLayerY(layer, event->MouseY);
    input->insideView = input->view && ObjectHitTest(input->view, event->MouseX, event->MouseY);
    const bool button = event->Class == IDCMP_MOUSEBUTTONS;
    input->isPress = button && (event->Code == SELECTDOWN || event->Code == MENUDOWN);
    input->isRelease = button && (event->Code == SELECTUP || event->Code == MENUUP);
    return true;
}

// Names the button that starts a drawing: 1 for select, 2 for menu, 0 if the event is no press.
// Tools keep the number to tell their own button from the other one later.
int32_t PressState(const ToolInput& input)
{
    if (!input.isPress)
        return 0;
    return input.code == SELECTDOWN ? 1 : 2;
}

bool OtherButtonPressed(const ToolInput& input, int32_t state)
{
    return (state == 1 && input.isPress && input.code == MENUDOWN) ||
           (state == 2 && input.isPress && input.code == SELECTDOWN);
}

// The action records the outermost object as its tool, so messages to that tool start at the top
// of the chain and not at the root part.
KtObject* NewToolAction(KtObject* tool, int32_t qualifier, uint32_t flags)
{
    return NewObject("RootAction", Kt_SetActionTool, OutermostObject(tool), Kt_SetActionQualifier,
                     qualifier, Kt_SetActionFlags, flags, TAG_DONE);
}

void AddToolPoint(KtObject* action, int32_t x, int32_t y, uint32_t pressure)
{
    // Lets callers pass on the result of NewToolAction without testing it first.
    if (!action)
        return;
    const TagItem tags[] = {{Kt_SetActionX, KtWord(intptr_t(x))},
                            {Kt_SetActionY, KtWord(intptr_t(y))},
                            {Kt_SetActionPressure, KtWord(pressure)},
                            {TAG_DONE, 0}};
    DoMethod(action, Kt_AddActionPoint, tags);
}

// Only notifies listeners on the global image; nothing is stored here, and without that image the
// call does nothing.
void FireRelativeCoords(int32_t on)
{
    ImageLibBase* base = Base();
    if (base && base->globalImage)
        FireNotify(base->globalImage, Kt_SetRelativeCoords, on);
}

int32_t ToolButtonState(KtObject* tool)
{
    // An idle button (state 0) stands for its first selected state.
    const int32_t state = int32_t(intptr_t(DoMethod(tool, Kt_GetToolState)));
    return state < 1 ? 1 : state;
}

// Draws by complementing pixels, so the same band drawn a second time removes the first. That
// works only if both calls convert the same layer coordinates through an unchanged view.
void DrawBand(const ToolInput& input, const Band& band)
{
    if (!input.view)
        return;
    // Once this succeeds, the code must reach UnlockRender at the end. The cases below therefore
    // leave with break and not with return.
    RenderInfo* info = LockRender(input.view);
    if (!info)
        return;
    RastPort* rp = info->rastPort;
    if (rp && info->window) {
        ImageInstance* layer = input.layer;
        // The rast port is shared with other drawing, so its mode is put back afterwards.
        const uint8_t mode = GetDrMd(rp);
        SetDrMd(rp, COMPLEMENT);
        const int x0 = LayerToViewX(layer, band.x0), y0 = LayerToViewY(layer, band.y0);
        const int x1 = LayerToViewX(layer, band.x1), y1 = LayerToViewY(layer, band.y1);
        switch (band.shape) {
        case BandShape::Line:
            Move(rp, x0, y0);
            Draw(rp, x1, y1);
            break;
        case BandShape::Pixel:
            WritePixel(rp, x0, y0);
            break;
        case BandShape::ClampedSegment: {
            LayoutBox* box = KtWordPointer<LayoutBox>(DoMethod(input.view, Kt_GetBox));
            // An empty box would give std::clamp an upper limit below the lower one, which is
            // undefined.
            if (!box || box->width <= 0 || box->height <= 0)
                break;
            // Each end is pulled into the box by itself. With left 10 and width 100 the allowed
            // range is 10 to 109, so an end at 150 is drawn at 109 and the line changes its slope.
            auto clampX = [box](int x) { return std::clamp(x, box->left, box->left + box->width - 1); };
            auto clampY = [box](int y) { return std::clamp(y, box->top, box->top + box->height - 1); };
            Move(rp, clampX(x0), clampY(y0));
            Draw(rp, clampX(x1), clampY(y1));
            WritePixel(rp, clampX(x1), clampY(y1));
            break;
        }
        case BandShape::Rectangle: {
            // Four strips that share no pixel, so complementing them twice
            // gives the window back exactly.
            const int left = std::min(x0, x1), right = std::max(x0, x1);
            const int top = std::min(y0, y1), bottom = std::max(y0, y1);
            RectFill(rp, left, top, right, top);
            // Thin rectangles need fewer strips: one row high takes only the top strip, two rows
            // take top and bottom, and the sides appear from three rows on. One column wide, the
            // right side is left out because the left one already covers it.
            if (bottom > top)
                RectFill(rp, left, bottom, right, bottom);
            if (bottom - top > 1) {
                RectFill(rp, left, top + 1, left, bottom - 1);
                if (right > left)
                    RectFill(rp, right, top + 1, right, bottom - 1);
            }
            break;
        }
        case BandShape::Ellipse:
            // Here x1 and y1 are the radii in layer pixels, not a second point, so they are
            // converted as distances from the centre.
            DrawEllipse(rp, x0, y0, LayerToViewMagnitude(layer, band.x0, band.x1, false),
                        LayerToViewMagnitude(layer, band.y0, band.y1, true));
            break;
        case BandShape::Curve:
            DrawQuadCurve(rp, x0, y0, x1, y1, LayerToViewX(layer, band.x2),
                          LayerToViewY(layer, band.y2), 20);
            break;
        }
        SetDrMd(rp, mode);
    }
    UnlockRender(input.view);
}

// ---- Tool classes -------------------------------------------------------------

KtObject* ConstructTool(KtClass* cls, int32_t kind)
{
    KtObject* tool = NewInstance(cls);
    if (!tool)
        return nullptr;
    // A kind of 0 is not sent, which leaves the root tool's kind as it was created.
    tool->super = kind ? NewObject("RootTool", Kt_SetToolKind, kind, TAG_DONE)
                       : NewObject("RootTool", TAG_DONE);
    if (!tool->super) {
        FreeInstance(tool);
        return nullptr;
    }
    // Comes after the super object is in place, because adding the button relies on the root tool
    // below.
    AddToolButton(tool, cls->name);
    return tool;
}

KtWord DestructTool(KtObject* tool)
{
    // Cleared before anything is freed, so the shared base does not keep a pointer to a disposed
    // tool.
    if (ImageLibBase* base = Base(); base && base->drawTool == tool)
        base->drawTool = nullptr;
    // The super object goes first: the root tool's destructor still asks for its outermost object,
    // which is this instance, so freeing this one earlier would pull it away.
    DisposeObject(tool->super);
    FreeInstance(tool);
    return 1;
}

// Registers a class that delegates to RootTool. The instance size must cover the whole structure,
// whose first member is the KtObject header. A class with more to dispose replaces destruct after
// this call and must itself call DestructTool.
uint32_t InitToolClass(KtClass* cls, const char* name, uint32_t classWord, uint32_t instanceSize,
                       KtConstructor construct, KtDispatcher dispatch, uint16_t classNumber)
{
    if (cls->registered)
        return 1;
    KtClassSpec spec{};
    spec.name = name;
    spec.idText = name;
    spec.classWord = classWord;
    spec.superName = "RootTool";
    spec.construct = construct;
    spec.destruct = DestructTool;
    spec.dispatch = dispatch;
    spec.instanceSize = instanceSize;
    spec.classNumber = classNumber;
    return InitClass(cls, spec);
}

uint32_t InitDrawingToolClasses()
{
    // A bitwise and, not a logical one, so a failure does not keep the remaining classes from
    // being initialised. A single 0 makes the whole result 0.
    return InitRootToolClass() & InitDrawToolClass() & InitLineToolClass() & InitCurveToolClass() &
           InitRectangleToolClass() & InitEllipseToolClass() & InitPolygonToolClass();
}
