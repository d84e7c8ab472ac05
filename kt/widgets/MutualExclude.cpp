/*
 * Keeps a vertical group of rows in which a mouse press moves a single mark. An added object is
 * wrapped in a row behind a radio glyph; presses and Kt_SetRadioIndex both end in Choose, which
 * swaps the glyphs, records the row and announces its index. The group in obj->super holds the
 * rows and receives every method not handled here. The chosen row is only pointed at, so it must
 * be forgotten when that row is removed.
 */
#include "kt/widgets/MutualExclude.h"

#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/VectorImage.h"
#include "kt/widgets/Window.h"

namespace {

KtClass mutualExcludeClass;

struct MutualExcludeData {
    // Must stay first: DataOf casts the object pointer straight to this struct.
    KtObject header;
    // The row is kept rather than its index, which is looked up when asked for and so stays right
    // when rows before it come or go.
    KtObject* chosen;   // a row, or NULL
};

MutualExcludeData* DataOf(KtObject* obj)
{
    return reinterpret_cast<MutualExcludeData*>(obj);
}

// The radio glyph is the first member of its row.
void SetRowGlyph(KtObject* row, uint32_t glyph)
{
    if (!row)
        return;
    KtObject* image = KtWordObject(DoMethod(row, Kt_GetFirstGroupObject));
    DoMethod(image, Kt_SetGlyph, glyph);
    DoMethod(image, Kt_DrawObject);
}

KtWord IndexOf(KtObject* obj, KtObject* row)
{
    // Widening through intptr_t keeps the sign, so a caller that narrows the word to int32_t reads
    // -1 again.
    if (!row)
        return static_cast<KtWord>(static_cast<intptr_t>(KtNoRadioIndex));
    return DoMethod(obj->super, Kt_IndexOfMember, row);
}

// The old glyph goes off before the new one goes on, so choosing the same row twice still leaves
// it lit. The row is stored before the notification, so a listener asking for the index gets the
// new one: going from row 0 to row 2 announces 2. A NULL row only clears the mark.
void Choose(KtObject* obj, MutualExcludeData* data, KtObject* row)
{
    SetRowGlyph(data->chosen, Kt_GlyphRadioOff);
    data->chosen = row;
    SetRowGlyph(row, Kt_GlyphRadioOn);
    if (row)
        FireNotify(obj, Kt_SetRadioIndex, IndexOf(obj, row));
}

KtObject* MakeRow(KtObject* object)
{
    KtObject* row = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    KtObject* glyph = NewObject("VectorImage", Kt_SetGlyph, Kt_GlyphRadioOff, Kt_SetFixedWidth, 14,
                                Kt_SetFixedHeight, 14, TAG_DONE);
    KtObject* space = NewObject("Space", Kt_SetFixedWidth, 4, Kt_SetFixedHeight, 1, TAG_DONE);
    KtObject* gap = NewObject("Space", Kt_SetFixedHeight, 1, TAG_DONE);
    // If any part is lacking, all four are disposed, but the caller's object is not: it has not
    // been added to the row yet.
    if (!row || !glyph || !space || !gap) {
        DisposeObject(row);
        DisposeObject(glyph);
        DisposeObject(space);
        DisposeObject(gap);
        return nullptr;
    }
    DoMethod(row, Kt_AddTail, glyph);
    DoMethod(row, Kt_AddTail, space);
    DoMethod(row, Kt_AddTail, object);
    // The gap has no fixed width, so it can take the spare width to the right of the object.
    DoMethod(row, Kt_AddTail, gap);
    return row;
}

// A press on a row is answered with 1 even when that row is already chosen, in which case nothing
// is announced, and it is not passed on to the row's contents. A press outside the group returns
// 0; one inside it that hits no row goes to the group, as do other events.
KtWord HandleInput(KtObject* obj, MutualExcludeData* data, const KtWord* args)
{
    const KtEvent* event = KtWordPointer<const KtEvent>(args[0]);
    if (event && event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTDOWN) {
        if (!ObjectHitTest(obj->super, event->PointerX, event->PointerY))
            return 0;
        for (KtObject* row = KtWordObject(DoMethod(obj->super, Kt_GetFirstGroupObject)); row;
             row = KtWordObject(DoMethod(obj->super, Kt_GetNextGroupObject, row))) {
            if (!ObjectHitTest(row, event->PointerX, event->PointerY))
                continue;
            if (row != data->chosen)
                Choose(obj, data, row);
            return 1;
        }
    }
    return DoMethodA(obj->super, Kt_HandleIDCMP, args);
}

KtObject* MutualExcludeNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = BuildObjectTreeLinkedTags(0, TB_VGroup, TB_End);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    return obj;
}

KtWord MutualExcludeDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord MutualExcludeDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    MutualExcludeData* data = DataOf(obj);
    switch (methodID) {
    case Kt_AddTail: {
        KtObject* row = MakeRow(KtWordObject(args[0]));
        return row ? DoMethod(obj->super, Kt_AddTail, row) : 0;
    }
    case Kt_SetRadioIndex: {
        // An index past the rows leaves none chosen, and nothing is announced
        // for it: no row is the answer.
        KtObject* row = KtWordObject(DoMethod(obj->super, Kt_MemberAtIndex, args[0]));
        // With three rows, index 1 marks the second and returns 1, while index 3 finds no row,
        // clears the mark and returns -1.
        Choose(obj, data, row);
        return row ? args[0] : static_cast<KtWord>(static_cast<intptr_t>(KtNoRadioIndex));
    }
    case Kt_GetRadioIndex:
        return IndexOf(obj, data->chosen);
    case Kt_HandleIDCMP:
        return HandleInput(obj, data, args);
    case Kt_Remove:
        // The argument is compared as a row, not as the object wrapped in it. Forgetting the row
        // here keeps a later Choose from switching the glyph of a row that has left the group; no
        // notification is fired.
        if (KtWordObject(args[0]) == data->chosen)
            data->chosen = nullptr;
        return DoMethodA(obj->super, methodID, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitMutualExcludeClass()
{
    return InitClass(&mutualExcludeClass, KtClassSpec{"MutualExclude", "One choice of several rows",
                                                      MutualExcludeClassWord, "Group", MutualExcludeNew,
                                                      MutualExcludeDispose, MutualExcludeDispatch, nullptr,
                                                      sizeof(MutualExcludeData), 524});
}

void FreeMutualExcludeClass()
{
    FreeClass(&mutualExcludeClass);
}
