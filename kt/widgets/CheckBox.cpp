/*
 * A labelled check box built on a toggle Button tree, which is its super-object and gets the
 * methods the dispatcher does not take itself. A press makes the button announce select or
 * deselect, and the notifications set up at creation turn that into Kt_SetChecked on the box.
 * SetChecked records the state, swaps the glyph, tells listeners and hands the state to the
 * button, with the setting flag stopping the button's reply from running the update again.
 */
#include "kt/widgets/CheckBox.h"

#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/VectorImage.h"

namespace {

KtClass checkBoxClass;

struct CheckBoxData {
    KtObject header;
    KtObject* button;   // also the super-object
    KtObject* label;
    KtObject* glyph;
    uint8_t checked;
    uint8_t setting;    // inside Kt_SetChecked's own call to the button
};

CheckBoxData* DataOf(KtObject* obj)
{
    return reinterpret_cast<CheckBoxData*>(obj);
}

KtWord SetChecked(KtObject* obj, CheckBoxData* data, KtWord value)
{
    // The button's select or deselect notification comes back here while the
    // state is being handed to it; announcing again would tell listeners of
    // one change twice.
    if (data->setting)
        return 0;
    // The stored state is 0 or 1, but listeners and the button get the word as it came: 5 is
    // stored as 1 and announced as 5.
    data->checked = value != 0;
    DoMethod(data->glyph, Kt_SetGlyph, value ? Kt_GlyphCheck : Kt_GlyphBlank);
    DoMethod(obj, Kt_DrawObject);
    FireNotify(obj, Kt_SetChecked, value);
    data->setting = 1;
    DoMethod(data->button, Kt_SetSelected, value);
    data->setting = 0;
    return 0;
}

KtObject* CheckBoxNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    CheckBoxData* data = DataOf(obj);
    // The instance has to exist first, because TB_Store writes the glyph and label pointers
    // straight into its data.
    obj->super = BuildObjectTreeTags(0,
        TB_Child, "Button", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetToggle, 1, Kt_SetNoVisual, 1,
            TB_HGroup, Kt_SetFrameStyle, KtFrameButton,
                TB_Child, "VectorImage", Kt_SetGlyph, Kt_GlyphBlank, Kt_SetFixedWidth, 12, Kt_SetFixedHeight, 12,
                    TB_Store, &data->glyph,
                TB_End,
            TB_End,
            TB_Space, 2,
            TB_Child, "Text", Kt_SetWeight, 0, TB_Store, &data->label, TB_End,
            TB_HGap,
        TB_End);
    // Glyph and label are both required here, so the other methods can use them without a test.
    if (!obj->super || !data->glyph || !data->label) {
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    data->button = obj->super;
    AddNotify(obj, Kt_Select, Kt_EveryTime, obj, 2, Kt_SetChecked, 1);
    AddNotify(obj, Kt_Deselect, Kt_EveryTime, obj, 2, Kt_SetChecked, 0);
    return obj;
}

KtWord CheckBoxDispose(KtObject* obj)
{
    // The button is the super-object, and the glyph and label live in its tree, so this one call
    // covers all three.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord CheckBoxDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    CheckBoxData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetChecked:
        return SetChecked(obj, data, args[0]);
    case Kt_GetChecked:
        // What the box shows, also while it is disabled and its button
        // refused the state.
        return data->checked;
    // Taken here because the text belongs to the label child, not to the button.
    case Kt_SetLabel:
        return DoMethodA(data->label, methodID, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitCheckBoxClass()
{
    return InitClass(&checkBoxClass, KtClassSpec{"CheckBox", "Check box with a label", CheckBoxClassWord, "Group",
                                                 CheckBoxNew, CheckBoxDispose, CheckBoxDispatch, nullptr,
                                                 sizeof(CheckBoxData), 509});
}

void FreeCheckBoxClass()
{
    FreeClass(&checkBoxClass);
}
