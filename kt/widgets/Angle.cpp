/*
 * Builds a composite object whose super is a Group tree holding a knob, a number field and two
 * arrow buttons, with the current angle kept beside them. User input reaches the angle through
 * notifications: the arrows step the knob, while the knob and the field each send their new value
 * to Kt_SetAngle. SetAngle then announces the angle and writes it back to both parts, so the
 * connections form a ring that stops once the value no longer changes. Methods not handled here go
 * to the Group.
 */
#include "kt/widgets/Angle.h"

#include <atomic>
#include <new>

#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Knob.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Text.h"

namespace {

KtClass angleClass;


struct AngleData {
    // Has to stay the first member, because AsAngle casts the KtObject pointer straight to
    // AngleData.
    KtObject header;
    KtObject* knob;
    KtObject* field;
    KtObject* left;
    KtObject* right;
    // Each load or store is atomic by itself. SetAngle loads it again after calls that may have
    // changed it through a nested SetAngle.
    std::atomic<int16_t> angle;
};

AngleData* AsAngle(KtObject* obj)
{
    return reinterpret_cast<AngleData*>(obj);
}

KtWord Word(int32_t value)
{
    return static_cast<KtWord>(static_cast<intptr_t>(value));
}

KtWord SetAngle(KtObject* obj, AngleData* a, int32_t wanted)
{
    // Ends the ring of notifications: the knob and the field report back the value they were just
    // given, and that call has to return here without announcing anything.
    if (wanted == a->angle.load())
        return Word(a->angle.load());
    // Stored before anything is told about it, so that calls coming back from the knob or the
    // field compare against the new value.
    a->angle = static_cast<int16_t>(wanted);
    FireNotify(OutermostObject(obj), Kt_SetAngle, static_cast<int32_t>(a->angle.load()));
    DoMethod(a->knob, Kt_SetValue, static_cast<int32_t>(a->angle.load()));
    // A typed angle outside the knob's range comes back from the knob
    // clamped; when the knob was at that end already it stays silent, and
    // the angle would keep a value the knob cannot show. Take the knob's.
    const auto shown = static_cast<int32_t>(DoMethod(a->knob, Kt_GetValue));
    // With the knob at 359 and 400 typed, 400 is stored and announced first, then this nested call
    // stores and announces 359.
    if (shown != a->angle.load())
        SetAngle(obj, a, shown);
    // Uses the stored angle and not wanted, since the nested calls above may have replaced it.
    DoMethod(a->field, Kt_SetNumber, static_cast<int32_t>(a->angle.load()));
    return Word(a->angle.load());
}

KtObject* Arrow(const char* glyph)
{
    KtObject* button = NewObject("Button", Kt_SetWeight, 1, TAG_DONE);
    KtObject* face = NewObject("Text", Kt_SetLabel, glyph, TAG_DONE);
    if (!button || !face) {
        DisposeObject(button);
        DisposeObject(face);
        return nullptr;
    }
    DoMethod(button, Kt_AddTail, face);
    return button;
}

// The tree: a gap, a column of the knob above a row of the left arrow,
// the framed number field and the right arrow, and another gap.
KtObject* BuildTree(AngleData* a)
{
    KtObject* root = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    KtObject* leftGap = NewObject("Space", Kt_SetFixedHeight, 1, TAG_DONE);
    KtObject* rightGap = NewObject("Space", Kt_SetFixedHeight, 1, TAG_DONE);
    KtObject* column = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
    KtObject* row = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetGroupFixedHeight, 1, TAG_DONE);
    KtObject* frame = NewObject("Group", Kt_SetFrameStyle, KtFrameRecessed, TAG_DONE);
    a->knob = NewObject("Knob", Kt_SetMin, 0, Kt_SetMax, 359, TAG_DONE);
    a->field = NewObject("StringEdit", Kt_SetStringFlags, KtStringNumeric, TAG_DONE);
    a->left = Arrow("<");
    a->right = Arrow(">");
    if (!root || !leftGap || !rightGap || !column || !row || !frame || !a->knob || !a->field || !a->left ||
        !a->right) {
        // Nothing has been joined yet at this point, so each part is disposed by itself. The
        // pointers left in a are not used again, because AngleNew frees the instance next.
        for (KtObject* part : {root, leftGap, rightGap, column, row, frame, a->knob, a->field, a->left, a->right})
            DisposeObject(part);
        return nullptr;
    }
    DoMethod(frame, Kt_AddTail, a->field);
    DoMethod(row, Kt_AddTail, a->left);
    DoMethod(row, Kt_AddTail, frame);
    DoMethod(row, Kt_AddTail, a->right);
    DoMethod(column, Kt_AddTail, a->knob);
    DoMethod(column, Kt_AddTail, row);
    DoMethod(root, Kt_AddTail, leftGap);
    DoMethod(root, Kt_AddTail, column);
    DoMethod(root, Kt_AddTail, rightGap);
    return root;
}

KtObject* AngleNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    AngleData* a = AsAngle(obj);
    // The instance comes from NewInstance as plain memory, so the atomic has to be constructed in
    // place before its first use.
    new (&a->angle) std::atomic<int16_t>(0);
    obj->super = BuildTree(a);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    DoMethod(a->field, Kt_SetNumber, 0);
    // The number before the method counts what is sent: 2 is the method and the triggering value,
    // 1 is the method alone.
    AddNotify(a->knob, Kt_SetValue, Kt_EveryTime, obj, 2, Kt_SetAngle, Kt_TriggerValue);
    AddNotify(a->knob, Kt_SetValue, Kt_EveryTime, a->field, 2, Kt_SetNumber, Kt_TriggerValue);
    AddNotify(a->field, Kt_SetNumber, Kt_EveryTime, obj, 2, Kt_SetAngle, Kt_TriggerValue);
    // Button fires Kt_Deselect when the mouse is released inside it, not when the pointer is
    // dragged off, so a step is made per completed click.
    AddNotify(a->right, Kt_Deselect, Kt_EveryTime, a->knob, 1, Kt_KnobIncrement);
    AddNotify(a->left, Kt_Deselect, Kt_EveryTime, a->knob, 1, Kt_KnobDecrement);
    return obj;
}

KtWord AngleDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord AngleDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    AngleData* a = AsAngle(obj);
    switch (methodID) {
    case Kt_SetAngle:
        return SetAngle(obj, a, static_cast<int32_t>(args[0]));
    case Kt_GetAngle:
        return Word(a->angle.load());
    // Meant for the knob alone; the default branch would hand it to the Group instead.
    case Kt_SetImmediate:
        DoMethodA(a->knob, methodID, args);
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

const MethodDesc kAngleMethods[] = {
    {Kt_SetAngle, "Kt_SetAngle", KtMethodKindSet, Kt_GetAngle, "%ld", 0, nullptr, 0, 0},
    {Kt_GetAngle, "Kt_GetAngle", KtMethodKindGet, Kt_SetAngle, nullptr, 0, "%ld", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

uint32_t InitAngleClass()
{
    return InitClass(&angleClass, KtClassSpec{"Angle", "Angle class", AngleClassWord, "Group", AngleNew,
                                              AngleDispose, AngleDispatch, kAngleMethods, sizeof(AngleData), 0});
}

void FreeAngleClass()
{
    FreeClass(&angleClass);
}
