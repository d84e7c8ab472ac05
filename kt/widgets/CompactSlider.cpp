/*
 * Builds a value control from ready-made widgets and keeps the slider's value, the number on the
 * face and the pop-up's vertical offset in step. The slider alone holds the value; notifications
 * set up at creation carry its changes to the text and, by way of the dispatcher, to the pop-up's
 * position. The dispatcher sends value methods to the slider and leaves those it has no case for
 * to the Group tree in obj->super.
 */
#include "kt/widgets/CompactSlider.h"

#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Slider.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Window.h"

namespace {

KtClass compactSliderClass;

// The header comes first so that a KtObject pointer can be cast to this type. The part pointers
// are for direct access; disposal goes through the tree in header.super.
struct CompactSliderData {
    KtObject header;
    KtObject* text;
    KtObject* popUp;
    KtObject* slider;
};

CompactSliderData* AsCompact(KtObject* obj)
{
    return reinterpret_cast<CompactSliderData*>(obj);
}

int32_t SliderWord(KtObject* slider, uint32_t getter)
{
    return static_cast<int32_t>(DoMethod(slider, getter));
}

// The offset depends on the slider's maximum, so that is read afresh on each call. With a maximum
// of 100, value 30 gives 30 - 100 - 4 = -74.
void PlacePopUp(CompactSliderData* c, int32_t value)
{
    DoMethod(c->popUp, Kt_SetWindowOffsetY, CompactSliderPopUpOffset(value, SliderWord(c->slider, Kt_GetMax)));
}

// On failure *button is cleared after both halves are disposed: BuildTree tests that pointer, not
// the return value, and would otherwise dispose the button again.
KtObject* Arrow(const char* glyph, KtObject** button)
{
    *button = NewObject("Button", Kt_SetWeight, 1, TAG_DONE);
    KtObject* face = NewObject("Text", Kt_SetLabel, glyph, TAG_DONE);
    if (!*button || !face) {
        DisposeObject(*button);
        DisposeObject(face);
        *button = nullptr;
        return nullptr;
    }
    DoMethod(*button, Kt_AddTail, face);
    return *button;
}

// The tree: the left arrow, the pop-up whose face is the value text and
// whose content is a framed vertical slider, and the right arrow.
KtObject* BuildTree(CompactSliderData* c, KtObject** left, KtObject** right)
{
    KtObject* root = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetGroupFixedHeight, 1, TAG_DONE);
    Arrow("<", left);
    Arrow(">", right);
    c->popUp = NewObject("PopUp", Kt_SetPopUpPos, KtPopUpCentredOnPointer, Kt_SetFrameStyle, KtFrameRaised, TAG_DONE);
    c->text = NewObject("Text", Kt_SetTextNumber, 0, TAG_DONE);
    KtObject* column = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle, KtFrameRaised, TAG_DONE);
    c->slider = NewObject("Slider", Kt_SetDrawMark, 1, Kt_SetLayoutMode, KtSliderVertical, TAG_DONE);
    // The parts are not yet joined to one another, so on failure each must be disposed by itself.
    if (!root || !*left || !*right || !c->popUp || !c->text || !column || !c->slider) {
        for (KtObject* part : {root, *left, *right, c->popUp, c->text, column, c->slider})
            DisposeObject(part);
        return nullptr;
    }
    DoMethod(column, Kt_AddTail, c->slider);
    DoMethod(c->popUp, Kt_AddTail, c->text);
    // Between this call and the one with 0, Kt_AddTail fills the pop-up's content instead of its
    // face.
    DoMethod(c->popUp, Kt_SetPopObject, 1);
    DoMethod(c->popUp, Kt_AddTail, column);
    DoMethod(c->popUp, Kt_SetPopObject, 0);
    DoMethod(root, Kt_AddTail, *left);
    DoMethod(root, Kt_AddTail, c->popUp);
    DoMethod(root, Kt_AddTail, *right);
    return root;
}

KtObject* CompactSliderNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    CompactSliderData* c = AsCompact(obj);
    KtObject *left = nullptr, *right = nullptr;
    obj->super = BuildTree(c, &left, &right);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    AddNotify(c->slider, Kt_SetValue, Kt_EveryTime, c->text, 2, Kt_SetTextNumber, Kt_TriggerValue);
    // Sent to the control, not the pop-up, so that the dispatcher can turn the slider value into
    // an offset first.
    AddNotify(c->slider, Kt_SetValue, Kt_EveryTime, obj, 2, Kt_SetWindowOffsetY, Kt_TriggerValue);
    AddNotify(right, Kt_Deselect, Kt_EveryTime, c->slider, 1, Kt_SliderIncrement);
    AddNotify(left, Kt_Deselect, Kt_EveryTime, c->slider, 1, Kt_SliderDecrement);
    return obj;
}

KtWord CompactSliderDispose(KtObject* obj)
{
    // The tree goes first, since its root is read from the instance that is freed next.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord CompactSliderDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    CompactSliderData* c = AsCompact(obj);
    switch (methodID) {
    case Kt_SetValue: {
        // The text shows what the slider holds, clamped to its range, so
        // that the two never disagree.
        const KtWord result = DoMethodA(c->slider, methodID, args);
        const int32_t value = SliderWord(c->slider, Kt_GetValue);
        DoMethod(c->text, Kt_SetTextNumber, value);
        PlacePopUp(c, value);
        return result;
    }
    case Kt_SetFormat:
        DoMethod(c->text, Kt_SetLabel, args[0]);
        return DoMethodA(c->slider, methodID, args);
    // The argument here is a slider value, not a pixel offset.
    case Kt_SetWindowOffsetY:
        PlacePopUp(c, static_cast<int32_t>(args[0]));
        return 0;
    case Kt_SetMin:
    case Kt_SetMax:
    case Kt_GetMin:
    case Kt_GetMax:
    case Kt_GetValue:
    case Kt_SetImmediate:
    case Kt_Notify:
    case Kt_NotifyHook:
        return DoMethodA(c->slider, methodID, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// Kept at namespace scope because InitClass is given a pointer into it.
constexpr auto kCompactSliderMethods = ValueGadgetMethods();

}  // namespace

uint32_t InitCompactSliderClass()
{
    return InitClass(&compactSliderClass,
                     KtClassSpec{"CompactSlider", "CompactSlider class", CompactSliderClassWord, "Group",
                                 CompactSliderNew, CompactSliderDispose, CompactSliderDispatch, kCompactSliderMethods.data(),
                                 sizeof(CompactSliderData), 0});
}

void FreeCompactSliderClass()
{
    FreeClass(&compactSliderClass);
}
