#include "app/panels/PaintModeSelectorPlugin.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "app/panels/ModeList.h"
#include "host/graphics.h"
#include "app/panels/RootPlugin.h"
#include "host/intuition.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/VectorImage.h"

namespace {

using namespace catalogue;

KtClass selectorClass;

// Posted to the selector so that its label changes on the thread of the
// window that draws it, whichever thread switched the mode.
constexpr uint32_t Kt_ShowModeLabel = 0x3e80fa0;

// The user words that tell the hook's sources apart.
constexpr KtWord kChooseWord = 0;
constexpr KtWord kNextWord = 1;
constexpr KtWord kPreviousWord = 2;

constexpr int32_t kPopUpArrowWidth = 12;
constexpr int32_t kStepArrowWidth = 9;
constexpr int32_t kLabelHeight = 16;
constexpr int32_t kScreenMargin = 50;

const char kNoLabel[] = "";

// The record's current mode name is written by the window thread (a choice)
// and by the threads that change the paint target.
std::mutex currentModeMutex;

struct SelectorInstance {
    KtObject header;
    KtObject* fileList;
    KtObject* flatList;
    KtObject* popUp;
    KtObject* label;
    KtObject* content;
    KtObject* next;
    KtObject* previous;
    NotifyRecord* modeHook;
    NotifyRecord* targetHook;
    uint8_t showingFlat;        // the flat list is in the content group, the file's list is not
    uint8_t titleHidden;        // by this panel, for a tool-bar row
};

SelectorInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<SelectorInstance*>(obj);
}

KtObject* Hub()
{
    ImageLibBase* base = GetImageLibBase();
    return base ? base->globalImage : nullptr;
}

void SetCurrentModeName(const char* name)
{
    ImageLibBase* base = GetImageLibBase();
    if (!base || !name)
        return;
    std::lock_guard<std::mutex> hold(currentModeMutex);
    std::snprintf(base->defaultModeName, sizeof base->defaultModeName, "%s", name);
}

bool HasCurrentModeName()
{
    ImageLibBase* base = GetImageLibBase();
    std::lock_guard<std::mutex> hold(currentModeMutex);
    return base && base->defaultModeName[0] != 0;
}

void ShowLabelNow(SelectorInstance* s, const char* text)
{
    DoMethod(s->label, Kt_SetLabel, text ? text : kNoLabel);
    DoMethod(s->popUp, Kt_DrawObject);
}

// The label of the item that stands for the mode; a mode without one
// shows an empty label.
void ShowModeLabel(SelectorInstance* s, const char* name)
{
    KtObject* item = FindModeItem(s->flatList, name);
    const char* text = item ? KtWordPointer<const char>(DoMethod(item, Kt_GetMenuItemText)) : nullptr;
    if (!text)
        text = kNoLabel;
    // Without a window (no port yet) there is no other thread to leave it to.
    if (!PushObjectMessage(&s->header, Kt_ShowModeLabel, text, 0))
        ShowLabelNow(s, text);
}

// The label is as wide as the widest mode name, so that choosing another
// mode never cuts its name off at both ends.
void KeepRoomForEveryLabel(SelectorInstance* s)
{
    RenderInfo* ri = s->label ? RootPart(s->label)->renderInfo.load() : nullptr;
    auto* box = s->label ? KtWordPointer<LayoutBox>(DoMethod(s->label, Kt_GetBox)) : nullptr;
    if (!ri || !ri->rastPort || !box || !s->flatList)
        return;
    int32_t widest = 0;
    for (KtObject* item = KtWordObject(DoMethod(s->flatList, Kt_GetFirstGroupObject)); item;
         item = KtWordObject(DoMethod(s->flatList, Kt_GetNextGroupObject, item)))
        if (const char* text = GetClassID(item) == MenuItemClassWord
                                   ? KtWordPointer<const char>(DoMethod(item, Kt_GetMenuItemText))
                                   : nullptr)
            widest = std::max(widest, int32_t(TextLength(ri->rastPort, text, int(std::strlen(text)))));
    box->minWidth = std::max(box->minWidth, widest);
}

// Whether the flat list fits the screen as one column.
bool FlatListFits(SelectorInstance* s, const RenderInfo* renderInfo)
{
    if (!renderInfo->screen)
        return false;
    const int64_t rowHeight = int64_t(renderInfo->fontHeight) + 2 * int64_t(renderInfo->frameHeight);
    if (rowHeight <= 0)
        return false;
    const int64_t rows = (int64_t(renderInfo->screen->Height) - kScreenMargin) / rowHeight;
    return int64_t(DoMethod(s->flatList, Kt_CountMembers)) < rows;
}

void ShowList(SelectorInstance* s, bool flat)
{
    KtObject* shown = flat ? s->fileList : s->flatList;
    KtObject* wanted = flat ? s->flatList : s->fileList;
    if (!wanted || s->showingFlat == flat)
        return;
    if (shown)
        DoMethod(s->content, Kt_Remove, shown);
    DoMethod(s->content, Kt_AddHead, wanted);
    s->showingFlat = flat;
}

// False when the flat list was asked for and does not fit the screen;
// the caller tells the user once it holds no lock.
bool Choose(SelectorInstance* s, KtObject* item, ImageInstance* target)
{
    const char* name = ModeItemName(item);
    if (!name)
        return true;
    if (std::strcmp(name, UncategorisedItemName) == 0) {
        DoMethod(s->popUp, Kt_Deselect);
        const RenderInfo* renderInfo = ObtainRenderInfo(&s->header);
        if (!renderInfo)
            return true;
        if (!FlatListFits(s, renderInfo))
            return false;
        ShowList(s, true);
        return true;
    }
    if (std::strcmp(name, CategorisedItemName) == 0) {
        DoMethod(s->popUp, Kt_Deselect);
        ShowList(s, false);
        return true;
    }
    // A sub-menu's title, or a name the file got wrong, is no mode: taken
    // as one it would give every new layer a mode that cannot be made.
    if (!FindModeItem(s->flatList, name))
        return true;
    SetCurrentModeName(name);
    const char* text = KtWordPointer<const char>(DoMethod(item, Kt_GetMenuItemText));
    ShowLabelNow(s, text);
    if (target)
        PushObjectMessage(ImageObject(target), Kt_SetLayerMode, name, 0);
    return true;
}

void Step(SelectorInstance* s, bool forward, ImageInstance* target)
{
    if (!target)
        return;
    char pending[sizeof target->pendingModeName];
    PendingModeNameOf(target, pending, sizeof pending);
    if (KtObject* item = StepModeItem(s->flatList, pending, forward))
        if (const char* name = ModeItemName(item))
            PushObjectMessage(ImageObject(target), Kt_SetLayerMode, name, 0);
}

// A new paint target brings its mode along: the label shows it and new
// layers take it. The name read is the newest chosen, which is the one the
// layer will paint with.
void PaintTargetChanged(SelectorInstance* s, ImageInstance* target)
{
    if (target && target->kind == ImageKindPaintLayer) {
        char name[sizeof target->pendingModeName];
        NewestModeNameOf(target, name, sizeof name);
        if (name[0] && HasCurrentModeName())
            SetCurrentModeName(name);
    }
    ImageLibBase* base = GetImageLibBase();
    char current[sizeof base->defaultModeName] = {};
    if (base) {
        std::lock_guard<std::mutex> hold(currentModeMutex);
        std::memcpy(current, base->defaultModeName, sizeof current - 1);
    }
    ShowModeLabel(s, current);
}

// One hook for the hub's two events, the pop-up's choice and both arrows.
// The hub's events come from the thread that switched the mode or changed
// the paint target, which may hold the document's lock; they are handled
// without taking the image-list semaphore behind it.
void SelectorHook(KtWord userData, KtObject* source, uint32_t attribute, const KtWord* value)
{
    SelectorInstance* s = Instance(KtWordObject(userData));
    KtObject* hub = Hub();
    if (hub && source == hub) {
        if (attribute == Kt_SetLayerMode)
            ShowModeLabel(s, KtWordPointer<const char>(value[0]));
        else if (attribute == Kt_PaintTargetChanged)
            PaintTargetChanged(s, KtWordPointer<ImageInstance>(value[0]));
        return;
    }
    ImageInstance* document = LockActiveImage(ImageLockRead);
    ImageInstance* target = document ? document->paintTarget : nullptr;
    bool fits = true;
    switch (DoMethod(source, Kt_GetUserData)) {
    case kChooseWord:
        if (attribute == Kt_PopUpChosen)
            fits = Choose(s, KtWordObject(value[0]), target);
        break;
    case kNextWord:
        Step(s, true, target);
        break;
    case kPreviousWord:
        Step(s, false, target);
        break;
    default:
        break;
    }
    if (document)
        UnlockImage(document, ImageLockRead);
    // A modal requester waits for the user: never with the document held.
    if (!fits)
        ShowRequester(CatalogueString(kWarningTitle), CatalogueString(kModeListTooLong), CatalogueString(kOk),
                      nullptr);
}

KtObject* Adopt(KtObject* group, KtObject* member)
{
    if (member && group && DoMethod(group, Kt_AddTail, member))
        return member;
    DisposeObject(member);
    return nullptr;
}

KtObject* NewArrowButton(uint32_t help, KtWord userWord, uint32_t glyph)
{
    KtObject* button = NewObject("Button", Kt_SetHelpText, CatalogueString(help), Kt_SetUserData, userWord,
                                 TAG_DONE);
    if (button && !Adopt(button, NewObject("VectorImage", Kt_SetGlyph, glyph, Kt_SetFixedWidth, kStepArrowWidth,
                                           TAG_DONE))) {
        DisposeObject(button);
        return nullptr;
    }
    return button;
}

// The pop-up with its arrow, spacer and label, and its content group.
KtObject* NewModePopUp(SelectorInstance* s)
{
    KtObject* popUp = NewObject("PopUp", Kt_SetHelpText, CatalogueString(kHelpModeChoice), Kt_SetUserData,
                                kChooseWord, Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetFrameStyle, KtFrameButton,
                                Kt_SetPopUpPos, KtPopUpBelowButton, TAG_DONE);
    if (!popUp)
        return nullptr;
    const bool built =
        Adopt(popUp, NewObject("VectorImage", Kt_SetGlyph, Kt_GlyphDown, Kt_SetFixedWidth, kPopUpArrowWidth,
                               TAG_DONE)) &&
        Adopt(popUp, NewObject("VectorImage", Kt_SetGlyph, Kt_GlyphBlank, Kt_SetFixedWidth, 1, Kt_SetFixedHeight,
                               kLabelHeight, TAG_DONE)) &&
        (s->label = Adopt(popUp, NewObject("Text", Kt_SetLabel, CatalogueString(kMode), TAG_DONE)));
    if (built) {
        DoMethod(popUp, Kt_SetPopObject, 1);
        s->content = Adopt(popUp, NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle,
                                            KtFrameRaised, TAG_DONE));
        DoMethod(popUp, Kt_SetPopObject, 0);
    }
    if (!built || !s->content) {
        DisposeObject(popUp);
        return nullptr;
    }
    return popUp;
}

bool BuildPanel(KtObject* obj, SelectorInstance* s)
{
    KtObject* column = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
    KtObject* row = Adopt(column, NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetGroupFixedHeight,
                                            1, TAG_DONE));
    s->popUp = Adopt(row, NewModePopUp(s));
    s->previous = Adopt(row, NewArrowButton(kHelpPreviousMode, kPreviousWord, Kt_GlyphLeft));
    s->next = Adopt(row, NewArrowButton(kHelpNextMode, kNextWord, Kt_GlyphRight));
    if (!s->popUp || !s->previous || !s->next || !DoMethod(obj->super, Kt_AddTail, column)) {
        DisposeObject(column);
        return false;
    }
    // Without the file the content group stays empty and the flat list
    // waits outside it, as it does beside the file's list.
    if (s->fileList)
        DoMethod(s->content, Kt_AddHead, s->fileList);
    return true;
}

KtObject* ConstructSelector(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    SelectorInstance* s = Instance(obj);
    s->fileList = LoadObjectText(ModeListPath);
    s->flatList = BuildFlatModeList();
    obj->super = s->flatList ? NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kMode), TAG_DONE)
                             : nullptr;
    if (!obj->super || !BuildPanel(obj, s)) {
        DisposeObject(obj->super);
        DisposeObject(s->fileList);
        DisposeObject(s->flatList);
        FreeInstance(obj);
        return nullptr;
    }
    const KtWord self = ToKtWord(obj);
    if (KtObject* hub = Hub()) {
        s->modeHook = AddNotifyHook(hub, Kt_SetLayerMode, Kt_EveryTime, SelectorHook, self);
        s->targetHook = AddNotifyHook(hub, Kt_PaintTargetChanged, Kt_EveryTime, SelectorHook, self);
    }
    AddNotifyHook(s->popUp, Kt_PopUpChosen, Kt_EveryTime, SelectorHook, self);
    AddNotifyHook(s->next, Kt_Pressed, Kt_EveryTime, SelectorHook, self);
    AddNotifyHook(s->previous, Kt_Pressed, Kt_EveryTime, SelectorHook, self);
    return obj;
}

KtWord DestructSelector(KtObject* obj)
{
    SelectorInstance* s = Instance(obj);
    RemoveNotify(s->modeHook);
    RemoveNotify(s->targetHook);
    // The list not on show is not in the tree and goes on its own.
    KtObject* aside = s->showingFlat ? s->fileList : s->flatList;
    DisposeObject(obj->super);
    DisposeObject(aside);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchSelector(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    SelectorInstance* s = Instance(obj);
    switch (methodID) {
    case Kt_SaveContents:
        return 1;
    case Kt_ShowModeLabel:
        ShowLabelNow(s, KtWordPointer<const char>(args[0]));
        return 0;
    case Kt_AskMinMax: {
        // In a tool-bar row the panel shows no title bar; moved into a
        // column it shows it again. Hiding is counted, so it is done once.
        KtObject* parent = GetParentObject(obj);
        const bool inRow = parent && DoMethod(parent, Kt_GetLayoutMode) == KtLayoutHorizontal;
        if (inRow != (s->titleHidden != 0)) {
            DoMethod(obj->super, inRow ? Kt_HidePluginContents : Kt_ShowPluginContents);
            s->titleHidden = inRow;
        }
        KeepRoomForEveryLabel(s);
        return DoMethodA(obj->super, methodID, args);
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

PaintModeSelectorParts GetPaintModeSelectorParts(KtObject* selector)
{
    if (!selector || GetClassID(selector) != PaintModeSelectorPluginClassWord)
        return {};
    SelectorInstance* s = Instance(selector);
    return {s->popUp, s->label, s->content, s->next, s->previous, s->fileList, s->flatList};
}

uint32_t InitPaintModeSelectorPluginClass()
{
    if (selectorClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "PaintModeSelectorPlugin";
    spec.idText = "PaintModeSelectorPlugin 1.0";
    spec.classWord = PaintModeSelectorPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructSelector;
    spec.destruct = DestructSelector;
    spec.dispatch = DispatchSelector;
    spec.instanceSize = sizeof(SelectorInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&selectorClass, spec);
}

void FreePaintModeSelectorPluginClass()
{
    FreeClass(&selectorClass);
}
