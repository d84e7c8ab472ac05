#include "kt/widgets/PopUpToolList.h"

#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/VectorImage.h"

namespace {

KtClass popUpToolListClass;

// The chooser is a PopUp of its own (its super-object) whose pop-object
// flag stays set once the face is built, so member calls fill the column
// that pops up.
struct PopUpToolListData {
    KtObject header;
};

// The button of the column an object released on belongs to: itself or the
// nearest container of it that is one of the buttons. The inner groups of a
// button name their own group as parent rather than the button, so a
// button is known by its box, which it shares with its inner frame.
KtObject* ButtonOf(KtObject* obj, KtObject* released)
{
    for (int depth = 0; released && depth < 16; ++depth, released = GetParentObject(released)) {
        const KtWord box = DoMethod(released, Kt_GetBox);
        for (KtWord m = DoMethod(obj->super, Kt_GetFirstGroupObject); m;
             m = DoMethod(obj->super, Kt_GetNextGroupObject, m))
            if (KtWordObject(m) == released || (box && DoMethod(KtWordObject(m), Kt_GetBox) == box))
                return KtWordObject(m);
    }
    return nullptr;
}

void Chosen(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    KtObject* obj = KtWordObject(userData);
    if (KtObject* button = ButtonOf(obj, KtWordObject(*value)))
        FireNotify(OutermostObject(obj), Kt_PopUpToolListChoice, button);
}

KtObject* PopUpToolListNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("PopUp", Kt_SetPopUpPos, KtPopUpBelowButton, TAG_DONE);
    KtObject* arrow = NewObject("VectorImage", Kt_SetGlyph, Kt_GlyphDown, Kt_SetFixedWidth, 10, Kt_SetFixedHeight,
                                10, TAG_DONE);
    if (!obj->super || !arrow) {
        DisposeObject(obj->super);
        DisposeObject(arrow);
        FreeInstance(obj);
        return nullptr;
    }
    DoMethod(obj->super, Kt_AddTail, arrow);
    DoMethod(obj->super, Kt_SetPopObject, 1);
    AddNotifyHook(obj, Kt_PopUpChosen, Kt_EveryTime, Chosen, ToKtWord(obj));
    return obj;
}

KtWord PopUpToolListDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord PopUpToolListDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

uint32_t InitPopUpToolListClass()
{
    return InitClass(&popUpToolListClass,
                     KtClassSpec{"PopUpToolList", "PopUpToolList class", PopUpToolListClassWord, "PopUp",
                                 PopUpToolListNew, PopUpToolListDispose, PopUpToolListDispatch, nullptr,
                                 sizeof(PopUpToolListData), 0});
}

void FreePopUpToolListClass()
{
    FreeClass(&popUpToolListClass);
}
