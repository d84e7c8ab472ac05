/*
 * Keeps a button with one document's thumbnail and, when pressed while enabled, builds a raised
 * row of buttons for the other listed documents. The widget itself is a PopUp delegate held in
 * super: methods not handled here go to it, and its notifications come back as a picked item or as
 * the open flag. A press runs from the input event to Select, which replaces the old list and
 * opens the delegate; a pick runs through ChosenDocument and leaves as Kt_PopUpImageChosen. Walks
 * of the document list hold its semaphore.
 */
#include "image/ImagePopUp.h"

#include <atomic>

#include "host/exec.h"
#include "host/intuition.h"
#include "image/ImageBuffers.h"
#include "image/ImageIcon.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Window.h"

namespace {

KtClass imagePopUpClass;

// How far up from the object released on the document's entry is looked
// for: the icon's view or gap, the icon, the button.
constexpr int kEntryDepth = 8;

// The header must stay the first member, because Instance casts the object pointer straight to
// this type.
struct ImagePopUpInstance {
    KtObject header;
    KtObject* icon;
    KtObject* popUp;                        // the delegate
    KtObject* list;                         // the last list built, kept in the pop-up part
    std::atomic<ImageInstance*> image;      // the current image
    std::atomic<uint32_t> enabled;
    std::atomic<SignalSemaphore*> semaphore;
    std::atomic<uint8_t> listOpen;          // from the pop-up's opening to its closing
};

ImagePopUpInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<ImagePopUpInstance*>(obj);
}

// The documents are walked under the semaphore the owner gave, else under
// the record's own image-list semaphore: the list changes on other threads.
SignalSemaphore* ListSemaphore(ImagePopUpInstance* p, ImageLibBase* base)
{
    if (SignalSemaphore* given = p->semaphore.load())
        return given;
    return base ? &base->imageListSemaphore : nullptr;
}

// Compares addresses only and never reads through document, so it can be asked about one that has
// already been closed. The caller holds the list semaphore during the walk.
bool IsListed(ImageLibBase* base, ImageInstance* document)
{
    for (ImageInstance* listed = GetFirstImage(base); listed; listed = GetNextImage(listed))
        if (listed == document)
            return true;
    return false;
}

// Takes the previous list out of the delegate before disposing it. The two Kt_SetPopObject calls
// bracket the removal so that it addresses the pop-up part, where Select put the list; leaving the
// switch at 1 would send later additions there too.
void DropList(ImagePopUpInstance* p)
{
    if (!p->list)
        return;
    DoMethod(p->popUp, Kt_SetPopObject, 1);
    DoMethod(p->popUp, Kt_Remove, p->list);
    DoMethod(p->popUp, Kt_SetPopObject, 0);
    DisposeObject(p->list);
    p->list = nullptr;
}

// One entry: a button holding the document's thumbnail, both carrying the
// document as their user data.
KtObject* NewEntry(ImageInstance* document)
{
    KtObject* button = NewObject("Button", Kt_SetUserData, document, TAG_DONE);
    KtObject* icon = button ? NewObject("ImageIcon", Kt_SetUserData, document, TAG_DONE) : nullptr;
    if (!icon || !DoMethod(button, Kt_AddTail, icon)) {
        DisposeObject(icon);
        DisposeObject(button);
        return nullptr;
    }
    DoMethod(icon, Kt_SetIconImage, document);
    return button;
}

// Rebuilds the list from scratch at each opening, so documents opened or closed since the last
// press are accounted for. It returns 0 without opening when disabled, when a list is already
// showing, when the list cannot be built or attached, or when there is no other document.
KtWord Select(ImagePopUpInstance* p)
{
    if (!p->enabled.load())
        return 0;
    // The list on show is not rebuilt under the pointer.
    if (p->listOpen.load())
        return 0;
    DropList(p);
    KtObject* list = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetFrameStyle, KtFrameRaised,
                               TAG_DONE);
    if (!list)
        return 0;
    ImageLibBase* base = GetImageLibBase();
    SignalSemaphore* semaphore = ListSemaphore(p, base);
    if (semaphore)
        ObtainSemaphore(semaphore);
    ImageInstance* current = p->image.load();
    int entries = 0;
    for (ImageInstance* document = GetFirstImage(base); document; document = GetNextImage(document)) {
        if (document == current)
            continue;
        // An entry that cannot be made or added is left out and the walk goes on, so a failure
        // costs one thumbnail rather than the whole list.
        KtObject* entry = NewEntry(document);
        if (entry && DoMethod(list, Kt_AddTail, entry))
            entries++;
        else
            DisposeObject(entry);
    }
    DoMethod(p->popUp, Kt_SetPopObject, 1);
    const bool kept = DoMethod(p->popUp, Kt_AddTail, list) != 0;
    DoMethod(p->popUp, Kt_SetPopObject, 0);
    if (semaphore)
        ReleaseSemaphore(semaphore);
    if (!kept) {
        DisposeObject(list);
        return 0;
    }
    // Recorded even when it has no entries: the delegate already contains it, and the next
    // DropList needs the pointer to remove it. An empty list is then simply not opened.
    p->list = list;
    if (entries == 0)
        return 0;
    return DoMethod(p->popUp, Kt_Select);
}

// The document of the entry released on: the user data of the object or
// of the nearest container that has one, when that document is still open.
// An entry of a document closed while the list was up chooses nothing.
ImageInstance* ChosenDocument(ImagePopUpInstance* p, KtObject* item)
{
    KtWord data = 0;
    // Each pass reads one object's user data and then steps to its parent, stopping at the first
    // non-zero value. If the released object has none but its parent does, the second pass
    // supplies the document; at most eight objects are asked.
    for (int depth = 0; item && !data && depth < kEntryDepth; depth++, item = GetParentObject(item))
        data = DoMethod(item, Kt_GetUserData);
    auto* document = KtWordPointer<ImageInstance>(data);
    if (!document)
        return nullptr;
    ImageLibBase* base = GetImageLibBase();
    SignalSemaphore* semaphore = ListSemaphore(p, base);
    if (semaphore)
        ObtainSemaphore(semaphore);
    const bool open = IsListed(base, document);
    if (semaphore)
        ReleaseSemaphore(semaphore);
    return open ? document : nullptr;
}

// A press counts only when it falls on the button, while a release is passed on wherever the
// pointer is, since it normally ends over the list. Kt_Deselect has no case in the dispatcher and
// so reaches the delegate.
KtWord HandleInput(KtObject* obj, const KtEvent* event)
{
    if (!event || event->Class != IDCMP_MOUSEBUTTONS)
        return 0;
    if (event->Code == SELECTDOWN && ObjectHitTest(obj, event->PointerX, event->PointerY))
        DoMethod(obj, Kt_Select);
    else if (event->Code == SELECTUP)
        DoMethod(obj, Kt_Deselect);
    return 0;
}

void ListOpening(KtWord userData, KtObject*, uint32_t, const KtWord*)
{
    Instance(KtWordObject(userData))->listOpen.store(1);
}

void ListClosed(KtWord userData, KtObject*, uint32_t, const KtWord*)
{
    Instance(KtWordObject(userData))->listOpen.store(0);
}

KtObject* ConstructImagePopUp(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ImagePopUpInstance* p = Instance(obj);
    // Placement new starts the lifetimes of the atomics in the storage NewInstance returned,
    // before a method or hook can use them.
    new (&p->image) std::atomic<ImageInstance*>(nullptr);
    new (&p->enabled) std::atomic<uint32_t>(0);
    new (&p->semaphore) std::atomic<SignalSemaphore*>(nullptr);
    new (&p->listOpen) std::atomic<uint8_t>(0);
    KtObject* popUp = NewObject("PopUp", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetFrameStyle, KtFrameRaised,
                                Kt_SetPopUpPos, KtPopUpRightOfButton, TAG_DONE);
    KtObject* row = popUp ? NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE) : nullptr;
    if (!row || !DoMethod(popUp, Kt_AddTail, row)) {
        DisposeObject(row);
        DisposeObject(popUp);
        FreeInstance(obj);
        return nullptr;
    }
    auto add = [row](KtObject* member) -> KtObject* {
        if (member && DoMethod(row, Kt_AddTail, member))
            return member;
        DisposeObject(member);
        return nullptr;
    };
    const bool built = add(NewObject("Space", TAG_DONE)) != nullptr;
    p->icon = built ? add(NewObject("ImageIcon", TAG_DONE)) : nullptr;
    // From here the row belongs to the pop-up, so disposing the pop-up is enough; the earlier
    // failure path had to dispose the two separately.
    if (!p->icon || !add(NewObject("Space", TAG_DONE))) {
        DisposeObject(popUp);
        FreeInstance(obj);
        return nullptr;
    }
    obj->super = popUp;
    p->popUp = popUp;
    // The 2 counts the method ID and one argument, so the chosen item arrives as args[0] of
    // Kt_ImagePopUpPicked. The two hooks get this object as their user data and keep listOpen in
    // step with the delegate.
    AddNotify(popUp, Kt_PopUpChosen, Kt_EveryTime, obj, 2, Kt_ImagePopUpPicked, Kt_TriggerValue);
    AddNotifyHook(popUp, Kt_PopUpOpening, Kt_EveryTime, ListOpening, ToKtWord(obj));
    AddNotifyHook(popUp, Kt_PopUpClosed, Kt_EveryTime, ListClosed, ToKtWord(obj));
    return obj;
}

KtWord DestructImagePopUp(KtObject* obj)
{
    // The list lives in the pop-up part and goes with it.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

// Kt_Select is caught here so that the list is rebuilt first; Select then sends the same method to
// the delegate to do the opening.
KtWord DispatchImagePopUp(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ImagePopUpInstance* p = Instance(obj);
    switch (methodID) {
    case Kt_SetPopUpImage: {
        auto* image = KtWordPointer<ImageInstance>(args[0]);
        p->image.store(image);
        DoMethod(p->icon, Kt_SetIconImage, image);
        return 0;
    }
    case Kt_SetPopUpEnabled:
        p->enabled.store(uint32_t(args[0]));
        return 0;
    case Kt_SetPopUpSemaphore:
        p->semaphore.store(KtWordPointer<SignalSemaphore>(args[0]));
        return 0;
    case Kt_HandleIDCMP:
        return HandleInput(obj, KtWordPointer<const KtEvent>(args[0]));
    case Kt_Select:
        return Select(p);
    case Kt_ImagePopUpPicked:
        if (ImageInstance* document = ChosenDocument(p, KtWordObject(args[0])))
            FireNotify(OutermostObject(obj), Kt_PopUpImageChosen, document);
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t InitImagePopUpClass()
{
    if (imagePopUpClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "ImagePopUp";
    spec.idText = "ImagePopUp 2.0";
    spec.classWord = ImagePopUpClassWord;
    spec.superName = "PopUp";
    spec.construct = ConstructImagePopUp;
    spec.destruct = DestructImagePopUp;
    spec.dispatch = DispatchImagePopUp;
    spec.instanceSize = sizeof(ImagePopUpInstance);
    spec.classNumber = 0x1a;
    return InitClass(&imagePopUpClass, spec);
}

void FreeImagePopUpClass()
{
    FreeClass(&imagePopUpClass);
}
