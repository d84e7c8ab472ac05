// PositionTool: dragging over the view moves the current layer, its source
// picture, its alpha picture, or source and alpha together; live, or only
// when the button is released.
#include <algorithm>

#include <cstdio>
#include <utility>

#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"
#include "edit/tools/ToolOptions.h"
#include "image/ImageLock.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/MutualExclude.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Window.h"
#include "host/intuition.h"
#include "image/Image.h"
#include "image/ImageCoordinates.h"
#include "image/ImageInstance.h"

namespace {

KtClass positionToolClass;

// The values are also the row numbers of the selector in BuildPanel, and PanelChanged stores the
// chosen row directly as the target. Rows and values must stay in the same order.
enum Target : int32_t { TargetLayer = 0, TargetSource = 1, TargetAlpha = 2, TargetSourceAndAlpha = 3 };

// A drag keeps the press point and the target's position at that moment, and each new position is
// worked out from these two. The panel pointers stay unset if the panel could not be built, so
// they are tested before use.
struct PositionToolInstance {
    KtObject header;
    int32_t dragging;
    int32_t pressX, pressY;      // window pixels
    int32_t targetX, targetY;    // the target's position at the press
    // Nonzero moves the target during the drag, zero only at the release. It is refreshed from the
    // check box at each button event.
    int32_t live;
    int32_t target;
    KtObject* optionsPanel;
    KtObject* xField;
    KtObject* yField;
    KtObject* liveBox;
    KtObject* resetButton;
    KtObject* selector;
    char bothRow[64];          // the fourth target's text
    int32_t showing;           // set while the tool writes its fields
};

PositionToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<PositionToolInstance*>(obj);
}

// Returns a reference into the layer, not a copy, so it shows later changes to the rectangle.
// Source and alpha together are represented by the source rectangle.
const ImageRect16& TargetRect(ImageInstance* layer, int32_t target)
{
    switch (target) {
    case TargetSource:
    case TargetSourceAndAlpha:
        return layer->sourceRect;
    case TargetAlpha:
        return layer->alphaRect;
    default:
        return layer->layerRect;
    }
}

KtWord Int(int32_t v)
{
    return KtWord(intptr_t(v));
}

// Positions are 16-bit: a drag far outside stops at the edge of the range.
int32_t Position(int64_t v)
{
    // A value of 40000 becomes 32767 and -40000 becomes -32768, where a plain narrowing to 16 bits
    // would wrap to the other side.
    return int32_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

void ShowPosition(PositionToolInstance* tool, ImageInstance* layer)
{
    if (!layer)
        return;
    const ImageRect16& rect = TargetRect(layer, tool->target);
    // Kt_SetNumber triggers the panel hooks. PanelChanged returns while this count is above zero,
    // so showing a position does not set it again.
    tool->showing++;
    for (auto [field, value] : {std::pair{tool->xField, rect.x}, std::pair{tool->yField, rect.y}})
        if (field && int32_t(intptr_t(DoMethod(field, Kt_GetNumber))) != value)
            DoMethod(field, Kt_SetNumber, Int(value));
    tool->showing--;
}

// The common way in for drags, number fields and the reset button. It changes only the position,
// passing the present width and height along, and then brings the fields up to date.
void SetPosition(PositionToolInstance* tool, ImageInstance* layer, int32_t target, int32_t x, int32_t y)
{
    if (!layer)
        return;
    const ImageRect16& rect = TargetRect(layer, target);
    // Spares the layer a message when the pointer has not moved by a whole layer pixel. For source
    // and alpha together, the source position alone is compared.
    if (rect.x == x && rect.y == y)
        return;
    KtObject* obj = ImageObject(layer);
    switch (target) {
    case TargetLayer:
        DoMethod(obj, Kt_SetLayerRect, Int(x), Int(y), Int(rect.width), Int(rect.height));
        break;
    case TargetSource:
        DoMethod(obj, Kt_SetSourceImageRect, Int(x), Int(y), Int(rect.width), Int(rect.height));
        break;
    case TargetAlpha:
        DoMethod(obj, Kt_SetAlphaImageRect, Int(x), Int(y), Int(rect.width), Int(rect.height));
        break;
    // Both pictures receive the same x and y, so a distance that lay between them before is not
    // kept.
    case TargetSourceAndAlpha: {
        // Each picture keeps its own size.
        const ImageRect16 alpha = layer->alphaRect;
        DoMethod(obj, Kt_SetSourceImageRect, Int(x), Int(y), Int(rect.width), Int(rect.height));
        DoMethod(obj, Kt_SetAlphaImageRect, Int(x), Int(y), Int(alpha.width), Int(alpha.height));
        break;
    }
    default:
        break;
    }
    ShowPosition(tool, layer);
}

// Needs the press values that HandleToolEvent stored. The distance is always measured from the
// press, so repeated calls do not add up rounding errors.
void MoveTo(PositionToolInstance* tool, const ToolInput& input)
{
    ImageInstance* layer = input.layer;
    // Both window points are converted with the layer's present mapping and subtracted, so any
    // offset in that mapping cancels out. The 64-bit sum cannot overflow before Position limits
    // it. A target at 32760 dragged by 20 stops at 32767, and pulling back to 5 gives 32765, not
    // 32752.
    const int64_t x = int64_t(tool->targetX) + ViewToLayerX(layer, input.event->MouseX) - ViewToLayerX(layer, tool->pressX);
    const int64_t y = int64_t(tool->targetY) + ViewToLayerY(layer, input.event->MouseY) - ViewToLayerY(layer, tool->pressY);
    SetPosition(tool, layer, tool->target, Position(x), Position(y));
}

KtWord HandleToolEvent(PositionToolInstance* tool, const KtWord* args)
{
    ToolInput input;
    if (!ReadToolInput(args, &input))
        return 0;
    if (input.eventClass == IDCMP_MOUSEBUTTONS) {
        // Without a panel, live keeps the 1 that Construct gave it.
        if (tool->liveBox)
            tool->live = DoMethod(tool->liveBox, Kt_GetChecked) != 0;
        if (input.code == SELECTDOWN && input.insideView) {
            tool->pressX = input.event->MouseX;
            tool->pressY = input.event->MouseY;
            const ImageRect16& rect = TargetRect(input.layer, tool->target);
            tool->targetX = rect.x;
            tool->targetY = rect.y;
            tool->dragging = 1;
        } else if (input.code == SELECTUP && tool->dragging) {
            tool->dragging = 0;
            // Runs for live drags too, because the release may lie beyond the last mouse move. For
            // a drag that is not live it is the only change.
            MoveTo(tool, input);
        }
        return 0;
    }
    if (input.eventClass == IDCMP_MOUSEMOVE && tool->dragging && tool->live)
        MoveTo(tool, input);
    return 0;
}

// The panel's hooks: they act on the active document's current layer under
// its read lock, and do nothing while the tool itself writes the fields.
enum PanelHook : KtWord { HookX = 0, HookY = 1, HookReset = 2, HookTarget = 3 };

void PanelChanged(PositionToolInstance* tool, KtWord which, const KtWord* value)
{
    if (tool->showing)
        return;
    ImageInstance* active = LockActiveImage(ImageLockRead);
    if (!active)
        return;
    ImageInstance* layer = active->currentLayer;
    if (layer) {
        const ImageRect16& rect = TargetRect(layer, tool->target);
        // Read as a wide number first and then limited to 16 bits, for coordinates and for the
        // target row alike. Reset does not use it, so a null value does no harm there.
        const int32_t number = value ? Position(int64_t(intptr_t(value[0]))) : 0;
        switch (which) {
        case HookX:
            // One coordinate comes from the field and the other from the layer, so editing X
            // leaves Y as it is.
            SetPosition(tool, layer, tool->target, number, rect.y);
            break;
        case HookY:
            SetPosition(tool, layer, tool->target, rect.x, number);
            break;
        case HookReset:
            SetPosition(tool, layer, tool->target, 0, 0);
            break;
        case HookTarget:
            // A row outside the list is ignored, since the target later selects the rectangle to
            // change.
            if (number >= TargetLayer && number <= TargetSourceAndAlpha) {
                tool->target = number;
                ShowPosition(tool, layer);
            }
            break;
        default:
            break;
        }
    }
    // The single way out after the lock succeeded; a return added inside the switch would leave
    // the image locked.
    UnlockImage(active, ImageLockRead);
}

// The notification hands over only the tool pointer, so each control gets its own instance of this
// function with its number built in.
template <KtWord which>
void Hook(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    PanelChanged(KtWordPointer<PositionToolInstance>(userData), which, value);
}

void BuildPanel(PositionToolInstance* tool)
{
    using namespace catalogue;
    KtObject* panel = NewToolPanel(kPosition);
    KtObject* targets = NewFramedGroup(kPosition, 3);
    KtObject* coordinates = NewFramedGroup(kCoordinates, 1);
    // The selector's class may not be registered. Then no panel is made at all, and the tool goes
    // on moving its initial target.
    if (!panel || !targets || !coordinates || !FindClass("MutualExclude")) {
        DisposeObject(targets);
        DisposeObject(coordinates);
        DisposeObject(panel);
        return;
    }
    DoMethod(panel, Kt_AddTail, targets);
    DoMethod(panel, Kt_AddTail, coordinates);
    tool->selector = NewObject("MutualExclude", TAG_DONE);
    if (tool->selector && DoMethod(targets, Kt_AddTail, tool->selector)) {
        // Kept in the instance, so the row's text lives as long as the tool and does not depend on
        // this function's stack. Longer text is cut at 63 characters.
        std::snprintf(tool->bothRow, sizeof tool->bothRow, "%s+%s", CatalogueString(5), CatalogueString(4));
        for (const char* row : {CatalogueString(1), CatalogueString(5), CatalogueString(4),
                                static_cast<const char*>(tool->bothRow)})
            if (KtObject* text = NewObject("Text", Kt_SetLabel, row, TAG_DONE))
                DoMethod(tool->selector, Kt_AddTail, text);
        // Set before the hooks are attached, so choosing the first row here does not run
        // PanelChanged. The same holds for anything the fields are given while the panel is built.
        DoMethod(tool->selector, Kt_SetRadioIndex, 0);
    }
    AddLabel(coordinates, 6);
    tool->xField = AddNumberField(coordinates, 0);
    AddLabel(coordinates, 7);
    tool->yField = AddNumberField(coordinates, 1);
    AddSpace(coordinates, 3);
    tool->resetButton = AddTextButton(coordinates, kReset, 2);
    tool->liveBox = AddCheckBox(coordinates, kLiveUpdate, true);
    const KtWord self = ToKtWord(tool);
    if (tool->xField)
        AddNotifyHook(tool->xField, Kt_SetNumber, Kt_EveryTime, Hook<HookX>, self);
    if (tool->yField)
        AddNotifyHook(tool->yField, Kt_SetNumber, Kt_EveryTime, Hook<HookY>, self);
    if (tool->resetButton)
        AddNotifyHook(tool->resetButton, Kt_Pressed, Kt_EveryTime, Hook<HookReset>, self);
    if (tool->selector)
        AddNotifyHook(tool->selector, Kt_SetRadioIndex, Kt_EveryTime, Hook<HookTarget>, self);
    tool->optionsPanel = panel;
    DoMethod(&tool->header, Kt_SetToolOptions, panel);
}

KtObject* Construct(KtClass* cls, KtWord)
{
    KtObject* obj = ConstructTool(cls, ToolKindMove);
    if (obj) {
        Instance(obj)->live = 1;
        BuildPanel(Instance(obj));
    }
    return obj;
}

KtWord Destruct(KtObject* obj)
{
    // The delegate takes the panel out of the tool-options panel first.
    KtObject* panel = Instance(obj)->optionsPanel;
    // This frees the instance, so the panel pointer has to be taken out before it.
    const KtWord done = DestructTool(obj);
    DisposeToolOptions(nullptr, panel);
    return done;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_HandleToolEvent)
        return HandleToolEvent(Instance(obj), args);
    if (methodID == Kt_ToolQuery)
        return 0;
    return DoMethodA(obj->super, methodID, args);
}

} // namespace

PositionToolParts GetPositionToolParts(KtObject* tool)
{
    // The given object may be wrapped by others, so the chain of super objects is followed until
    // one of this class turns up. If there is none, all the parts are null; the pointers returned
    // remain the tool's.
    for (KtObject* link = tool; link; link = link->super)
        if (link->cls == &positionToolClass) {
            PositionToolInstance* instance = Instance(link);
            return {instance->optionsPanel, instance->xField, instance->yField, instance->liveBox,
                    instance->resetButton, instance->selector};
        }
    return {};
}

uint32_t InitPositionToolClass()
{
    const uint32_t ok = InitToolClass(&positionToolClass, "PositionTool", PositionToolClassWord,
                                      sizeof(PositionToolInstance), Construct, Dispatch, 0x1773);
    // Has to follow InitToolClass, which puts DestructTool here; that one knows nothing of the
    // options panel.
    positionToolClass.destruct = Destruct;
    return ok;
}

void FreePositionToolClass()
{
    FreeClass(&positionToolClass);
}
