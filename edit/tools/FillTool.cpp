// FillTool: one press on the view makes one flood fill of the current layer
// from the pressed pixel (document pixels), adding with the left button and
// taking away with the right.
#include "edit/actions/ImageActions.h"
#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"
#include "kt/widgets/Window.h"
#include "edit/tools/ToolOptions.h"
#include "host/intuition.h"
#include "image/History.h"
#include "image/ImageCoordinates.h"
#include "kt/core/CatalogueStrings.h"

namespace {

KtClass fillToolClass;

// The panel and sliders are set up in Construct; tolerance and softness hold what the next press
// gives its action.
struct FillToolInstance {
    KtObject header;
    KtObject* optionsPanel;
    KtObject* toleranceSlider;
    KtObject* softnessSlider;
    int32_t state;
    int32_t tolerance;
    int32_t softness;
};

FillToolInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<FillToolInstance*>(obj);
}

KtWord HandleToolEvent(FillToolInstance* tool, const KtWord* args)
{
    ToolInput input;
    if (!ReadToolInput(args, &input) || input.eventClass != IDCMP_MOUSEBUTTONS)
        return 0;
    // The fill was done at the press, so a release just returns the tool to idle.
    if (input.isRelease) {
        tool->state = 0;
        return 0;
    }
    if (!input.isPress || !input.insideView)
        return 0;
    tool->state = PressState(input);
    KtObject* action = NewObject("FloodFillAction", Kt_SetActionQualifier, tool->state, Kt_SetActionTool,
                                 OutermostObject(&tool->header), Kt_SetFloodFillSoftness, tool->softness,
                                 Kt_SetFloodFillTolerance, tool->tolerance, TAG_DONE);
    if (!action)
        return 0;
    // The seed point is converted from the event's own mouse position, as the fill starts from an
    // image pixel rather than a view position.
    AddToolPoint(action, ViewToImageX(input.document, input.event->MouseX),
                 ViewToImageY(input.document, input.event->MouseY), 0);
    if (AttachActionToImage(input.layer, action))
        DoMethod(action, Kt_DoAction);
    else
        DisposeObject(action);
    return 0;
}

KtObject* Construct(KtClass* cls, KtWord)
{
    KtObject* obj = ConstructTool(cls, ToolKindArrow);
    if (!obj)
        return nullptr;
    FillToolInstance* tool = Instance(obj);
    // These values repeat the 25 and 30 in the slider rows below; change both together, or the
    // panel and the tool no longer start from the same numbers.
    tool->tolerance = 25;
    tool->softness = 30;
    using namespace catalogue;
    const ToolSlider sliders[] = {
        {kTolerance, 1, 255, 25, Kt_SetFloodFillTolerance, &tool->toleranceSlider},
        {kSoftness, 1, 100, 30, Kt_SetFloodFillSoftness, &tool->softnessSlider},
    };
    // The last argument is the number of slider rows and must follow the array.
    tool->optionsPanel = BuildSliderOptions(obj, kFill, sliders, 2);
    // Without a panel the tool is still returned and fills with the default values.
    if (tool->optionsPanel)
        DoMethod(obj, Kt_SetToolOptions, tool->optionsPanel);
    return obj;
}

KtWord Destruct(KtObject* obj)
{
    // The delegate takes the panel out of the tool-options panel first.
    KtObject* panel = Instance(obj)->optionsPanel;
    // The panel pointer is copied out first because the instance must not be read once
    // DestructTool has run.
    const KtWord done = DestructTool(obj);
    DisposeToolOptions(nullptr, panel);
    return done;
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    FillToolInstance* tool = Instance(obj);
    switch (methodID) {
    case Kt_HandleToolEvent:
        return HandleToolEvent(tool, args);
    case Kt_ToolQuery:
        return 0;
    // The setters return the argument they were given. A new value takes effect at the next press,
    // since HandleToolEvent reads the field when it makes the action.
    case Kt_SetFloodFillTolerance:
        tool->tolerance = int32_t(intptr_t(args[0]));
        return args[0];
    case Kt_GetFloodFillTolerance:
        return KtWord(intptr_t(tool->tolerance));
    case Kt_SetFloodFillSoftness:
        tool->softness = int32_t(intptr_t(args[0]));
        return args[0];
    case Kt_GetFloodFillSoftness:
        return KtWord(intptr_t(tool->softness));
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

uint32_t InitFillToolClass()
{
    const uint32_t ok = InitToolClass(&fillToolClass, "FillTool", FillToolClassWord, sizeof(FillToolInstance),
                                      Construct, Dispatch, 0x177f);
    // InitToolClass is given no destructor in the call above, so it is set afterwards; without it
    // Destruct would not run and dispose of the options panel.
    fillToolClass.destruct = Destruct;
    return ok;
}

void FreeFillToolClass()
{
    FreeClass(&fillToolClass);
}
