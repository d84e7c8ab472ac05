#include "kt/widgets/Cycle.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "host/graphics.h"
#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/VectorImage.h"
#include "kt/widgets/Window.h"

namespace {

KtClass cycleClass;

// The chooser is a PopUp of its own (its super-object): the face shows the
// active string, the PopUp's content holds one Text per string.
struct CycleData {
    KtObject header;
    KtObject* face;            // the Text on the button
    KtObject** entries;        // count Texts in the PopUp's content
    int32_t count;
    std::atomic<int32_t> active;
    uint8_t chose;             // an entry was released on since the press
    uint8_t closedUnchosen;    // the list closed without a choice, until the release is seen
};

CycleData* AsCycle(KtObject* obj)
{
    return reinterpret_cast<CycleData*>(obj);
}

int32_t IndexOf(CycleData* c, KtObject* obj)
{
    for (int depth = 0; obj && depth < 16; ++depth, obj = GetParentObject(obj))
        for (int32_t i = 0; i < c->count; ++i)
            if (c->entries[i] == obj)
                return i;
    return -1;
}

void ShowActive(KtObject* obj, CycleData* c)
{
    const int32_t active = c->active.load();
    const KtWord label = active < c->count ? DoMethod(c->entries[active], Kt_GetLabel) : ToKtWord("");
    DoMethod(c->face, Kt_SetLabel, label);
    DoMethod(obj->super, Kt_DrawObject);
}

// Brings the index into the list; a change is shown and announced.
KtWord SetActive(KtObject* obj, CycleData* c, int32_t index)
{
    index = c->count > 0 ? std::clamp(index, 0, c->count - 1) : 0;
    if (c->active.exchange(index) == index)
        return static_cast<KtWord>(index);
    ShowActive(obj, c);
    FireNotify(OutermostObject(obj), Kt_SetCycleActive, index);
    return static_cast<KtWord>(index);
}

void FreeEntries(KtObject* obj, CycleData* c)
{
    DoMethod(obj->super, Kt_SetPopObject, 1);
    for (int32_t i = 0; i < c->count; ++i) {
        DoMethod(obj->super, Kt_Remove, c->entries[i]);
        DisposeObject(c->entries[i]);
    }
    DoMethod(obj->super, Kt_SetPopObject, 0);
    delete[] c->entries;
    c->entries = nullptr;
    c->count = 0;
}

KtWord SetEntries(KtObject* obj, CycleData* c, const char* const* strings)
{
    FreeEntries(obj, c);
    int32_t count = 0;
    while (strings && count < KtCycleMaxEntries && strings[count])
        ++count;
    c->entries = count ? new (std::nothrow) KtObject*[count] : nullptr;
    DoMethod(obj->super, Kt_SetPopObject, 1);
    for (int32_t i = 0; c->entries && i < count; ++i) {
        KtObject* entry = NewObject("Text", Kt_SetLabel, strings[i], TAG_DONE);
        if (!entry)
            break;
        c->entries[c->count++] = entry;
        DoMethod(obj->super, Kt_AddTail, entry);
    }
    DoMethod(obj->super, Kt_SetPopObject, 0);
    c->active.store(0);
    ShowActive(obj, c);
    return static_cast<KtWord>(c->count);
}

void Opening(KtWord userData, KtObject*, uint32_t, const KtWord*)
{
    CycleData* c = AsCycle(KtWordObject(userData));
    c->chose = 0;
    c->closedUnchosen = 0;
}

void Chosen(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    KtObject* obj = KtWordObject(userData);
    CycleData* c = AsCycle(obj);
    const int32_t index = IndexOf(c, KtWordObject(*value));
    if (index < 0)
        return;
    c->chose = 1;
    // The window deselects what it highlighted; the entry must not stay drawn as selected.
    DoMethod(c->entries[index], Kt_Deselect);
    SetActive(obj, c, index);
}

void Closed(KtWord userData, KtObject*, uint32_t, const KtWord*)
{
    CycleData* c = AsCycle(KtWordObject(userData));
    c->closedUnchosen = !c->chose;
}

// The face is sized for the widest string, so that stepping through them
// never needs more room than the layout gave it.
KtWord AskMinMax(KtObject* obj, CycleData* c, const KtWord* args)
{
    RenderInfo* ri = ObtainRenderInfo(obj);
    const KtWord shown = DoMethod(c->face, Kt_GetLabel);
    KtWord widest = shown;
    int32_t widestLength = -1;
    for (int32_t i = 0; ri && ri->rastPort && i < c->count; ++i) {
        const KtWord label = DoMethod(c->entries[i], Kt_GetLabel);
        const char* text = KtWordPointer<const char>(label);
        const int32_t length = text ? TextLength(ri->rastPort, text, static_cast<int32_t>(std::strlen(text))) : 0;
        if (length > widestLength) {
            widestLength = length;
            widest = label;
        }
    }
    DoMethod(c->face, Kt_SetLabel, widest);
    const KtWord result = DoMethodA(obj->super, Kt_AskMinMax, args);
    DoMethod(c->face, Kt_SetLabel, shown);
    return result;
}

// The release that closed the list without a choice reaches the chooser
// after the window closed the list: on the chooser itself it steps.
KtWord HandleInput(KtObject* obj, CycleData* c, const KtWord* args)
{
    const KtWord result = DoMethodA(obj->super, Kt_HandleIDCMP, args);
    const auto* event = KtWordPointer<const KtEvent>(args[0]);
    if (event && event->Class == IDCMP_MOUSEBUTTONS && event->Code == SELECTUP) {
        const bool step = c->closedUnchosen && c->count > 0 &&
                          ObjectHitTest(obj, event->PointerX, event->PointerY);
        c->closedUnchosen = 0;
        if (step)
            SetActive(obj, c, (c->active.load() + 1) % c->count);
    }
    return result;
}

KtObject* CycleNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    CycleData* c = AsCycle(obj);
    new (&c->active) std::atomic<int32_t>(0);
    obj->super = NewObject("PopUp", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetPopUpPos, KtPopUpBelowButton,
                           TAG_DONE);
    c->face = NewObject("Text", Kt_SetLabel, "", TAG_DONE);
    KtObject* arrow = NewObject("VectorImage", Kt_SetGlyph, Kt_GlyphDown, Kt_SetFixedWidth, 10, Kt_SetFixedHeight,
                                10, TAG_DONE);
    if (!obj->super || !c->face || !arrow) {
        for (KtObject* part : {obj->super, c->face, arrow})
            DisposeObject(part);
        FreeInstance(obj);
        return nullptr;
    }
    DoMethod(obj->super, Kt_AddTail, c->face);
    DoMethod(obj->super, Kt_AddTail, arrow);
    AddNotifyHook(obj, Kt_PopUpOpening, Kt_EveryTime, Opening, ToKtWord(obj));
    AddNotifyHook(obj, Kt_PopUpChosen, Kt_EveryTime, Chosen, ToKtWord(obj));
    AddNotifyHook(obj, Kt_PopUpClosed, Kt_EveryTime, Closed, ToKtWord(obj));
    return obj;
}

KtWord CycleDispose(KtObject* obj)
{
    CycleData* c = AsCycle(obj);
    // The PopUp disposes its content group with the entries in it.
    delete[] c->entries;
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord CycleDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    CycleData* c = AsCycle(obj);
    switch (methodID) {
    case Kt_SetCycleEntries:
        return SetEntries(obj, c, KtWordPointer<const char* const>(args[0]));
    case Kt_SetCycleActive:
        return SetActive(obj, c, static_cast<int32_t>(args[0]));
    case Kt_GetCycleActive:
        return static_cast<KtWord>(c->active.load());
    case Kt_HandleIDCMP:
        return HandleInput(obj, c, args);
    case Kt_AskMinMax:
        return AskMinMax(obj, c, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitCycleClass()
{
    return InitClass(&cycleClass, KtClassSpec{"Cycle", "Cycle class", CycleClassWord, "PopUp", CycleNew,
                                              CycleDispose, CycleDispatch, nullptr, sizeof(CycleData), 0});
}

void FreeCycleClass()
{
    FreeClass(&cycleClass);
}
