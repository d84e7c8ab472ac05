/*
 * Builds options panels for tools and disposes those that nobody holds. BuildSliderOptions makes a
 * complete panel whose sliders call setters on the tool, while the smaller functions supply pieces
 * for a tool that puts its own panel together. Widgets are made by class name, and a class that is
 * not registered yields NULL, so a tool must be able to work without its panel or single gadgets.
 */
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
    // All the classes are checked before anything is made, so a missing one leaves nothing to
    // undo.
    if (!tool || !FindClass("RootPlugin") || !FindClass("CompactSlider") || !FindClass("Text") || !FindClass("Group"))
        return nullptr;
    KtObject* panel = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(title), TAG_DONE);
    if (!panel)
        return nullptr;
    KtObject* frame = NewObject("Group", Kt_SetLayoutMode, 1, Kt_SetFrameStyle, 3, Kt_SetGroupLabel,
                                CatalogueString(title), TAG_DONE);
    // A frame the panel did not take has no parent to dispose it, so each is disposed separately.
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
            // The 2 counts the words that follow: the setter and Kt_TriggerArg, which stands for
            // the slider's new value. The starting value was set at creation, before this link
            // exists, so it is not sent to the tool.
            AddNotify(slider, Kt_SetValue, Kt_EveryTime, tool, 2, s.setter, Kt_TriggerArg);
        }
        // Written even when the slider could not be made, so the caller's pointer becomes NULL and
        // not stale.
        if (s.store)
            *s.store = slider;
    }
    return panel;
}

// The live test comes first because a holder may already have disposed the panel, and a dead
// pointer must not be asked for its parent. A panel with a parent is left to that parent.
void DisposeToolOptions(KtObject*, KtObject* panel)
{
    if (panel && IsLiveObject(panel) && !GetParentObject(panel))
        DisposeObject(panel);
}

namespace {

// Takes over the child: it ends up in the group or is disposed, so callers can pass NewObject's
// result straight in. NULL means there is nothing to keep.
KtObject* Add(KtObject* group, KtObject* child)
{
    if (!child)
        return nullptr;
    if (!group || !DoMethod(group, Kt_AddTail, child)) {
        DisposeObject(child);
        return nullptr;
    }
    return child;
}

constexpr uint32_t Kt_SetSpaceSize = 0xe000a;
constexpr uint32_t Kt_SetStringFlags = 0x1e001e;
constexpr uint32_t Kt_SetNumber = 0x1e0032;
constexpr uint32_t Kt_SetChecked = 0x15000a;
constexpr uint32_t KtStringNumeric = 1;

} // namespace

KtObject* NewToolPanel(uint32_t title)
{
    return FindClass("RootPlugin") ? NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(title), TAG_DONE)
                                   : nullptr;
}

KtObject* NewFramedGroup(uint32_t title, uint32_t frame)
{
    return FindClass("Group") ? NewObject("Group", Kt_SetLayoutMode, 1, Kt_SetFrameStyle, frame, Kt_SetGroupLabel,
                                          CatalogueString(title), TAG_DONE)
                              : nullptr;
}

// The class test also keeps NewObject from running when the class is missing. The Add functions
// below work the same way.
KtObject* AddLabel(KtObject* group, uint32_t label)
{
    return FindClass("Text") ? Add(group, NewObject("Text", Kt_SetLabel, CatalogueString(label), TAG_DONE)) : nullptr;
}

// Starts at 0; a caller wanting another number sets it before adding its hooks, as the text tool
// does.
KtObject* AddNumberField(KtObject* group, KtWord userData)
{
    return FindClass("StringEdit") ? Add(group, NewObject("StringEdit", Kt_SetStringFlags, KtStringNumeric,
                                                          Kt_SetNumber, 0, Kt_SetUserData, userData, TAG_DONE))
                                   : nullptr;
}

KtObject* AddCheckBox(KtObject* group, uint32_t label, bool checked)
{
    return FindClass("CheckBox") ? Add(group, NewObject("CheckBox", Kt_SetLabel, CatalogueString(label),
                                                        Kt_SetChecked, checked ? 1 : 0, TAG_DONE))
                                 : nullptr;
}

KtObject* AddSpace(KtObject* group, int32_t size)
{
    return FindClass("Space") ? Add(group, NewObject("Space", Kt_SetSpaceSize, size, TAG_DONE)) : nullptr;
}

KtObject* AddTextButton(KtObject* group, uint32_t label, KtWord userData)
{
    return FindClass("Button") ? Add(group, NewObject("Button", Kt_SetLabel, CatalogueString(label), Kt_SetUserData,
                                                      userData, TAG_DONE))
                               : nullptr;
}
