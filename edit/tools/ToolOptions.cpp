#include "edit/tools/ToolOptions.h"

#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ValueAttributes.h"

namespace {

inline constexpr uint32_t Kt_SetPluginTitle = 0x3e8000a;
inline constexpr uint32_t Kt_SetGroupLabel = Kt_SetLabel;

} // namespace

KtObject* BuildSliderOptions(KtObject* tool, uint32_t title, const ToolSlider* sliders, int count)
{
    if (!tool || !FindClass("RootPlugin") || !FindClass("CompactSlider") || !FindClass("Text") || !FindClass("Group"))
        return nullptr;
    KtObject* panel = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(title), TAG_DONE);
    if (!panel)
        return nullptr;
    KtObject* frame = NewObject("Group", Kt_SetLayoutMode, 1, Kt_SetFrameStyle, 3, Kt_SetGroupLabel,
                                CatalogueString(title), TAG_DONE);
    if (!frame || !DoMethod(panel, Kt_AddTail, frame)) {
        DisposeObject(frame);
        DisposeObject(panel);
        return nullptr;
    }
    for (int i = 0; i < count; i++) {
        const ToolSlider& s = sliders[i];
        KtObject* label = NewObject("Text", Kt_SetLabel, CatalogueString(s.label), TAG_DONE);
        KtObject* slider = NewObject("CompactSlider", Kt_SetMin, s.min, Kt_SetMax, s.max, Kt_SetValue, s.value,
                                     Kt_SetFormat, "%ld", Kt_SetImmediate, 0, TAG_DONE);
        if (label)
            DoMethod(frame, Kt_AddTail, label);
        if (slider) {
            DoMethod(frame, Kt_AddTail, slider);
            AddNotify(slider, Kt_SetValue, Kt_EveryTime, tool, 2, s.setter, Kt_TriggerArg);
        }
        if (s.store)
            *s.store = slider;
    }
    return panel;
}

void DisposeToolOptions(KtObject*, KtObject* panel)
{
    if (panel && IsLiveObject(panel) && !GetParentObject(panel))
        DisposeObject(panel);
}
