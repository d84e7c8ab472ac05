#include "app/panels/MagnifyPlugin.h"

#include <algorithm>
#include <atomic>

#include "app/panels/RootPlugin.h"
#include "host/exec.h"
#include "host/intuition.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/ImageView.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Screen.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/VectorImage.h"

namespace {

using namespace catalogue;

KtClass magnifyClass;

// What the hub's and the field's notifications send the panel. They reach it
// as methods, not hooks, so that the notifying object's lock is not held
// while the panel takes the document list's semaphore: the hub announces a
// new active document under that semaphore.
constexpr uint32_t Kt_ShowMagnifyZoom = 0x3e80fa3;
constexpr uint32_t Kt_ApplyMagnifyZoom = 0x3e80fa4;
// The zoom shown on the panel's own thread: views announce theirs from
// their windows' threads.
constexpr uint32_t Kt_ShowMagnifyZoomHere = 0x3e80fa6;

enum : KtWord { kZoomInData = 1, kZoomOutData = 2, kFieldData = 3 };

constexpr int32_t kArrowWidth = 12;
constexpr int32_t kSeparatorHeight = 4;
constexpr uint32_t kFieldChars = 4;
constexpr uint32_t kFitData = 0;

// The zoom menu, top to bottom; each zoom item's user data is its zoom.
enum class EntryKind { Zoom, Fit, Separator };
struct ZoomEntry {
    EntryKind kind;
    const char* text;
    uint32_t zoom;
};
constexpr ZoomEntry kZoomMenu[] = {
    {EntryKind::Zoom, "100%", 100}, {EntryKind::Fit, nullptr, kFitData}, {EntryKind::Separator, nullptr, 0},
    {EntryKind::Zoom, "800%", 800}, {EntryKind::Zoom, "400%", 400},      {EntryKind::Zoom, "200%", 200},
    {EntryKind::Zoom, "100%", 100}, {EntryKind::Zoom, "75%", 75},        {EntryKind::Zoom, "50%", 50},
    {EntryKind::Zoom, "25%", 25},   {EntryKind::Zoom, "10%", 10},
};

struct MagnifyInstance {
    KtObject header;
    KtObject* zoomIn;
    KtObject* zoomOut;
    KtObject* field;
    KtObject* zoomRow;
    KtObject* popUp;
    uint8_t rowHidden;
    uint8_t titleHidden;
    std::atomic<int> showing;   // the field is being set to the view's zoom
    NotifyRecord* activeNotify;
    NotifyRecord* zoomNotify;
};

MagnifyInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<MagnifyInstance*>(obj);
}

// The active document, read-locked, with its view; nothing without one.
class ActiveView {
public:
    ActiveView() : document_(LockActiveImage(ImageLockRead)) {}
    ~ActiveView()
    {
        if (document_)
            UnlockImage(document_, ImageLockRead);
    }
    ActiveView(const ActiveView&) = delete;
    ActiveView& operator=(const ActiveView&) = delete;
    KtObject* view() const { return document_ ? document_->currentView : nullptr; }

private:
    ImageInstance* document_;
};

// Without an active document the field keeps its number. A view announces
// its zoom while it holds its window's drawing: that zoom is shown as
// announced, and the document list is only tried, never waited for, under
// the window's lock (a thread holding the list may be waiting for the window).
bool HaveActiveImage()
{
    ImageLibBase* base = GetImageLibBase();
    if (!base)
        return false;
    if (!AttemptSemaphore(&base->imageListSemaphore))
        return true;   // someone is changing the list: a document is there
    const bool have = base->activeImage != nullptr;
    ReleaseSemaphore(&base->imageListSemaphore);
    return have;
}

// The field shows a view's zoom: the one a view announced, or (0) the
// active view's, read under the active document's lock. Its own report of
// the number it is given applies nothing.
void ShowZoom(MagnifyInstance* m, uint32_t zoom)
{
    if (zoom && !HaveActiveImage())
        return;
    if (!zoom) {
        const ActiveView active;
        if (KtObject* view = active.view())
            zoom = uint32_t(DoMethod(view, Kt_GetViewZoom));
    }
    if (!zoom)
        return;
    m->showing.fetch_add(1);
    DoMethod(m->field, Kt_SetNumber, zoom);
    m->showing.fetch_sub(1);
}

void ButtonHook(KtWord, KtObject* source, uint32_t, const KtWord*)
{
    const ActiveView active;
    if (KtObject* view = active.view())
        DoMethod(view, DoMethod(source, Kt_GetUserData) == kZoomOutData ? Kt_ZoomViewOut : Kt_ZoomViewIn);
}

void ApplyZoom(MagnifyInstance* m, uint32_t entry)
{
    if (m->showing.load() > 0)
        return;
    const ActiveView active;
    KtObject* view = active.view();
    if (!view)
        return;
    const uint32_t current = uint32_t(DoMethod(view, Kt_GetViewZoom));
    if (const uint32_t zoom = MagnifyFieldZoom(entry, current))
        DoMethod(view, Kt_SetViewZoom, zoom);
}

// The menu item released on: the object itself or the item holding it.
KtObject* ChosenItem(KtObject* released)
{
    KtClass* item = FindClass("MenuItem");
    for (int depth = 0; released && depth < 4; depth++, released = GetParentObject(released))
        if (released->cls == item)
            return released;
    return nullptr;
}

void MenuHook(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    KtObject* item = value ? ChosenItem(KtWordObject(value[0])) : nullptr;
    if (!item)
        return;
    const auto zoom = uint32_t(DoMethod(item, Kt_GetUserData));
    if (zoom != kFitData) {
        // The field applies it, as if typed.
        DoMethod(Instance(KtWordObject(userData))->field, Kt_SetNumber, zoom);
        return;
    }
    const ActiveView active;
    if (KtObject* view = active.view())
        DoMethod(view, Kt_FitViewToScreen);
}

bool AddMenu(KtObject* popUp)
{
    DoMethod(popUp, Kt_SetPopObject, 1);
    bool all = true;
    for (const ZoomEntry& entry : kZoomMenu) {
        const char* text = entry.kind == EntryKind::Fit ? CatalogueString(kFitToScreen) : entry.text;
        KtObject* member = entry.kind == EntryKind::Separator
                               ? NewObject("Space", Kt_SetFixedHeight, kSeparatorHeight, TAG_DONE)
                               : NewObject("MenuItem", Kt_SetMenuItemText, text, Kt_SetUserData,
                                           KtWord(entry.zoom), TAG_DONE);
        if (!member || !DoMethod(popUp, Kt_AddTail, member)) {
            DisposeObject(member);
            all = false;
        }
    }
    DoMethod(popUp, Kt_SetPopObject, 0);
    return all;
}

int32_t ScreenWidth()
{
    ImageLibBase* base = GetImageLibBase();
    const auto* host =
        base && base->screen ? KtWordPointer<HostScreen>(DoMethod(base->screen, Kt_GetHostScreen)) : nullptr;
    return host ? host->Width : 0;
}

// In a tool-bar row the panel shows no title bar, and on a narrow screen no
// field; elsewhere both show. Hiding is counted, so each is done once.
void FitIntoParent(KtObject* obj, MagnifyInstance* m)
{
    KtObject* parent = GetParentObject(obj);
    const bool inRow = parent && DoMethod(parent, Kt_GetLayoutMode) == KtLayoutHorizontal;
    if (inRow != (m->titleHidden != 0)) {
        DoMethod(obj->super, inRow ? Kt_HidePluginContents : Kt_ShowPluginContents, 1);
        m->titleHidden = inRow;
    }
    const int32_t width = inRow ? ScreenWidth() : 0;
    const bool hideRow = inRow && width > 0 && width < MagnifyNarrowScreenWidth;
    if (hideRow != (m->rowHidden != 0)) {
        DoMethod(m->zoomRow, hideRow ? Kt_Hide : Kt_Show);
        m->rowHidden = hideRow;
    }
}

KtObject* ConstructMagnify(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    MagnifyInstance* m = Instance(obj);
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kZoom), Kt_SetWeight, 0,
                           Kt_SetFrameStyle, 0, TAG_DONE);
    KtObject* row = obj->super ? BuildObjectTreeTags(0,
        TB_HGroup, Kt_SetWeight, 0,
            TB_Child, "Button", TB_Store, &m->zoomIn, TB_Picture, "Data/Images/ToolBar/Magnify+",
                Kt_SetHelpText, CatalogueString(kHelpZoomIn), Kt_SetUserData, kZoomInData, TB_End,
            TB_Child, "Button", TB_Store, &m->zoomOut, TB_Picture, "Data/Images/ToolBar/Magnify-",
                Kt_SetHelpText, CatalogueString(kHelpZoomOut), Kt_SetUserData, kZoomOutData, TB_End,
            TB_HGroup, Kt_SetFrameStyle, 2, Kt_SetWeight, 0,
                TB_HGroup, TB_Store, &m->zoomRow, Kt_SetHelpText, CatalogueString(kHelpZoomField), Kt_SetWeight, 0,
                    TB_Child, "StringEdit", TB_Store, &m->field, Kt_SetStringFlags, KtStringNumeric,
                        Kt_SetUserData, kFieldData, Kt_SetWeight, 0, Kt_SetMaxChars, kFieldChars,
                        Kt_SetNumber, 100, TB_End,
                    TB_FText, "%",
                TB_End,
                TB_Child, "PopUp", TB_Store, &m->popUp, Kt_SetHelpText, CatalogueString(kHelpZoomChoice),
                    Kt_SetPopUpPos, KtPopUpBelowButton, Kt_SetWeight, 0,
                    TB_Child, "VectorImage", Kt_SetGlyph, Kt_GlyphDown, Kt_SetFixedWidth, kArrowWidth, TB_End,
                TB_End,
            TB_End,
        TB_End) : nullptr;
    if (!row || !m->zoomIn || !m->zoomOut || !m->field || !m->zoomRow || !m->popUp || !AddMenu(m->popUp) ||
        !DoMethod(obj->super, Kt_AddTail, row)) {
        DisposeObject(row);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    AddNotifyHook(m->zoomIn, Kt_Pressed, Kt_EveryTime, ButtonHook, ToKtWord(obj));
    AddNotifyHook(m->zoomOut, Kt_Pressed, Kt_EveryTime, ButtonHook, ToKtWord(obj));
    AddNotify(m->field, Kt_SetNumber, Kt_EveryTime, obj, 2, Kt_ApplyMagnifyZoom, Kt_TriggerValue);
    AddNotifyHook(m->popUp, Kt_PopUpChosen, Kt_EveryTime, MenuHook, ToKtWord(obj));
    if (ImageLibBase* base = GetImageLibBase(); base && base->globalImage) {
        m->activeNotify = AddNotify(base->globalImage, Kt_SetActiveImage, Kt_EveryTime, obj, 2, Kt_ShowMagnifyZoom, 0);
        m->zoomNotify = AddNotify(base->globalImage, Kt_SetViewZoom, Kt_EveryTime, obj, 2, Kt_ShowMagnifyZoom,
                                 Kt_TriggerValue);
    }
    return obj;
}

KtWord DestructMagnify(KtObject* obj)
{
    MagnifyInstance* m = Instance(obj);
    RemoveNotify(m->activeNotify);
    RemoveNotify(m->zoomNotify);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchMagnify(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    MagnifyInstance* m = Instance(obj);
    switch (methodID) {
    case Kt_SaveContents:
        return 1;
    case Kt_ShowMagnifyZoom:
        if (!PushObjectMessage(obj, Kt_ShowMagnifyZoomHere, args[0], 0))
            ShowZoom(m, uint32_t(args[0]));
        return 0;
    case Kt_ShowMagnifyZoomHere:
        ShowZoom(m, uint32_t(args[0]));
        return 0;
    case Kt_ApplyMagnifyZoom:
        ApplyZoom(m, uint32_t(args[0]));
        return 0;
    case Kt_AskMinMax:
        FitIntoParent(obj, m);
        return DoMethodA(obj->super, methodID, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

uint32_t MagnifyFieldZoom(uint32_t entry, uint32_t current)
{
    if (entry == 0 || entry == current)
        return 0;
    return std::clamp(entry, MagnifyFieldMinZoom, MagnifyFieldMaxZoom);
}

MagnifyPluginParts GetMagnifyPluginParts(KtObject* panel)
{
    if (!panel || panel->cls != &magnifyClass)
        return {};
    MagnifyInstance* m = Instance(panel);
    return {m->zoomIn, m->zoomOut, m->field, m->zoomRow, m->popUp, m->rowHidden != 0};
}

uint32_t InitMagnifyPluginClass()
{
    if (magnifyClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "MagnifyPlugin";
    spec.idText = "MagnifyPlugin 1.0";
    spec.classWord = MagnifyPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructMagnify;
    spec.destruct = DestructMagnify;
    spec.dispatch = DispatchMagnify;
    spec.instanceSize = sizeof(MagnifyInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&magnifyClass, spec);
}

void FreeMagnifyPluginClass()
{
    FreeClass(&magnifyClass);
}
