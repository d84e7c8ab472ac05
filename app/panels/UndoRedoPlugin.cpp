/*
 * Puts undo and redo buttons and their pop-ups in a RootPlugin panel and moves actions between a
 * document's history and its redo list. Both lists have the next action to take at the head, so an
 * undone action goes to the head of the redo list and a redone one returns to the head of the
 * history. The buttons work through PressUndo and PressRedo; the pop-up hooks build a list when
 * opening, act on the choice and dispose the list on closing. The functions that change a list
 * take a read lock on the document first.
 */
#include "app/panels/UndoRedoPlugin.h"

#include <cstdio>

#include "host/intuition.h"
#include "edit/actions/ImageActions.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/HubMethods.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/VectorImage.h"

namespace {

KtClass undoRedoPluginClass;

// These are the numbers handed to CatalogueString for the item labels and the help texts.
enum : uint32_t {
    kFreeUndoDataText = 44,
    kClearHistoryText = 45,
    kClearRedoText = 46,
    kUndoHelp = 312,
    kRedoHelp = 313,
    kUndoPopUpHelp = 314,
    kRedoPopUpHelp = 315,
};

constexpr std::size_t kLabelSize = 256;
constexpr int32_t kArrowWidth = 12;
constexpr int32_t kSeparatorHeight = 4;

struct UndoRedoPluginInstance {
    // Must stay first, because Instance() reinterprets the object pointer as this struct.
    KtObject header;
    KtObject* undoButton;
    KtObject* undoPopUp;
    KtObject* redoButton;
    KtObject* redoPopUp;
    // The pop-up hooks rewrite these buffers on each notification, and GetUndoRedoPluginParts
    // hands out pointers into them, so they last only as long as the panel.
    char freeLabel[kLabelSize];
    char clearLabel[kLabelSize];
    char redoClearLabel[kLabelSize];
};

UndoRedoPluginInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<UndoRedoPluginInstance*>(obj);
}

// A missing list reads as an empty one, so the loops built on First need no check of their own.
KtObject* First(KtObject* list)
{
    return list ? KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)) : nullptr;
}

KtObject* Next(KtObject* list, KtObject* member)
{
    return KtWordObject(DoMethod(list, Kt_GetNextGroupObject, member));
}

// Compares pointers and calls nothing on the action itself, so it can be asked about an entry
// whose action may have been disposed since the list was shown.
bool InList(KtObject* list, KtObject* action)
{
    for (KtObject* a = First(list); a; a = Next(list, a))
        if (a == action)
            return true;
    return false;
}

uint32_t Flags(KtObject* action)
{
    return uint32_t(DoMethod(action, Kt_GetActionFlags));
}

// The hold of a document for a change of its lists; a second image (the
// chosen action's) is held as well when it is another one.
class ReadHold {
public:
    // Remembers the image only when the lock was granted, so the destructor releases exactly what
    // was taken. Copying is deleted because a copy would unlock a second time.
    explicit ReadHold(ImageInstance* image) : image_(LockImage(image, ImageLockRead) ? image : nullptr) {}
    ~ReadHold()
    {
        if (image_)
            UnlockImage(image_, ImageLockRead);
    }
    ReadHold(const ReadHold&) = delete;
    ReadHold& operator=(const ReadHold&) = delete;
    explicit operator bool() const { return image_ != nullptr; }

private:
    ImageInstance* image_;
};

ImageInstance* ActionImage(KtObject* action)
{
    return KtWordPointer<ImageInstance>(DoMethod(action, Kt_GetActionImage));
}

// The user data of the object released on or of the nearest container
// that has some (a Text inside an entry, the entry itself, a menu item).
KtWord ChosenData(KtObject* item)
{
    // Looks at four objects at the most, the item itself included. Zero counts as no data, so
    // whatever is to be chosen must carry a nonzero value.
    for (int depth = 0; item && depth < 4; depth++, item = GetParentObject(item))
        if (const KtWord data = DoMethod(item, Kt_GetUserData))
            return data;
    return 0;
}

// A member the group refuses has no owner and would leak, so it is disposed here; a null member is
// skipped.
void AddOrDispose(KtObject* group, KtObject* member)
{
    if (member && !DoMethod(group, Kt_AddTail, member))
        DisposeObject(member);
}

int32_t LimitForLists()
{
    ImageLibBase* base = GetImageLibBase();
    RenderInfo* ri = base && base->drawTool ? ObtainRenderInfo(base->drawTool) : nullptr;
    const int32_t limit = ActionEntryLimit(ri);
    // Released only after the limit has been worked out, because ActionEntryLimit reads the screen
    // and the font height from it.
    if (ri)
        ReleaseRenderInfo(ri);
    return limit;
}

// A pop-up's content: a framed column holding the list tree of the list's
// entries, to which the caller adds its memory items. The tree is held as
// tall as its entries, so that the pop-up shows every entry it lists
// without scrolling. NULL when it cannot be made.
KtObject* NewListContent(ImageInstance* document, KtObject* list, KtObject* popUp)
{
    KtObject* content = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle, 1, TAG_DONE);
    KtObject* row = content ? NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE) : nullptr;
    // A strut of no width beside the tree: it starts at height 0 and is later given the tree's
    // measured height, which keeps the row that tall.
    KtObject* height = row ? NewObject("Space", Kt_SetFixedWidth, 0, Kt_SetFixedHeight, 0, Kt_SetWeight, 0, TAG_DONE)
                           : nullptr;
    KtObject* tree = height ? NewObject("ListTree", TAG_DONE) : nullptr;
    if (!tree || !DoMethod(row, Kt_AddTail, height) || !DoMethod(row, Kt_AddTail, tree) ||
        !DoMethod(content, Kt_AddTail, row)) {
        // Parts already added go with their parent, so only those without one are disposed.
        // Children come before their containers in the list, so no part is asked for its parent
        // after that parent has disposed it. If the row refuses the tree, for example, the tree
        // goes alone and the strut goes with the row.
        for (KtObject* part : {tree, height, row, content})
            if (part && !GetParentObject(part))
                DisposeObject(part);
        return nullptr;
    }
    ListActionEntries(document, list, tree, LimitForLists());
    AddOrDispose(content, NewObject("Space", Kt_SetFixedHeight, kSeparatorHeight, TAG_DONE));
    // The tree is measured with the render info of the pop-up that will show it. Without one the
    // strut stays at 0.
    if (RenderInfo* ri = ObtainRenderInfo(popUp)) {
        DoMethod(tree, Kt_SetRenderInfo, ri);
        DoMethod(tree, Kt_AskMinMax);
        if (const auto* box = KtWordPointer<LayoutBox>(DoMethod(tree, Kt_GetBox)))
            DoMethod(height, Kt_SetFixedHeight, box->height);
        ReleaseRenderInfo(ri);
    }
    return content;
}

void ButtonHook(KtWord, KtObject* source, uint32_t, const KtWord*)
{
    if (DoMethod(source, Kt_GetUserData) == RedoButtonData)
        PressRedo();
    else
        PressUndo();
}

// Serves all three pop-up notifications, and value[0] changes meaning with them: the slot to put
// the new content in, the item chosen, or the content to dispose. The document is locked afresh
// each time, so it need not be the one the list was built from; UndoBackTo therefore checks the
// entry again.
void UndoPopUpHook(KtWord userData, KtObject* source, uint32_t attribute, const KtWord* value)
{
    UndoRedoPluginInstance* p = Instance(KtWordObject(userData));
    ImageInstance* document = LockActiveImage(ImageLockRead);
    KtObject* history = document ? GetImageHistory(document) : nullptr;
    // Comes before the items are made, because they take their text from these buffers. Without a
    // document the history is NULL and both sizes are 0.
    FormatUndoLabels(SumActionSizes(history), p->freeLabel, p->clearLabel, kLabelSize);
    if (attribute == Kt_PopUpOpening) {
        auto** slot = KtWordPointer<KtObject*>(value[0]);
        KtObject* list = document && slot ? NewListContent(document, history, source) : nullptr;
        if (list) {
            AddOrDispose(list, NewObject("MenuItem", Kt_SetMenuItemText, p->freeLabel, Kt_SetUserData,
                                         FreeUndoDataItemData, TAG_DONE));
            AddOrDispose(list, NewObject("MenuItem", Kt_SetMenuItemText, p->clearLabel, Kt_SetUserData,
                                         ClearHistoryItemData, TAG_DONE));
            *slot = list;
        }
    } else if (attribute == Kt_PopUpChosen && document) {
        const KtWord data = ChosenData(KtWordObject(value[0]));
        // The small item constants are tested first; any other nonzero value is taken as the
        // pointer to an action.
        if (data == ClearHistoryItemData)
            ClearActionList(document, history);
        else if (data == FreeUndoDataItemData)
            FreeListUndoData(history, 0);
        else if (data)
            UndoBackTo(document, KtWordObject(data));
    } else if (attribute == Kt_PopUpClosed) {
        // The content belongs to this hook once the pop-up has closed, and it is disposed even
        // when no document is active.
        DisposeObject(KtWordObject(value[0]));
    }
    if (document)
        UnlockImage(document, ImageLockRead);
    else if (attribute == Kt_PopUpOpening)
        HaveActiveImageOrSaySo();
}

// Works as UndoPopUpHook does, on the redo list and with a single memory item.
void RedoPopUpHook(KtWord userData, KtObject* source, uint32_t attribute, const KtWord* value)
{
    UndoRedoPluginInstance* p = Instance(KtWordObject(userData));
    ImageInstance* document = LockActiveImage(ImageLockRead);
    KtObject* redo = document ? GetImageRedoList(document) : nullptr;
    FormatRedoLabel(SumActionSizes(redo), p->redoClearLabel, kLabelSize);
    if (attribute == Kt_PopUpOpening) {
        auto** slot = KtWordPointer<KtObject*>(value[0]);
        KtObject* list = document && slot ? NewListContent(document, redo, source) : nullptr;
        if (list) {
            AddOrDispose(list, NewObject("MenuItem", Kt_SetMenuItemText, p->redoClearLabel, Kt_SetUserData,
                                         ClearRedoItemData, TAG_DONE));
            *slot = list;
        }
    } else if (attribute == Kt_PopUpChosen && document) {
        // ClearRedoItemData has to be ruled out before the value is used as an action pointer.
        const KtWord data = ChosenData(KtWordObject(value[0]));
        if (data == ClearRedoItemData)
            ClearActionList(document, redo);
        else if (data)
            RedoUpTo(document, KtWordObject(data));
    } else if (attribute == Kt_PopUpClosed) {
        DisposeObject(KtWordObject(value[0]));
    }
    if (document)
        UnlockImage(document, ImageLockRead);
    else if (attribute == Kt_PopUpOpening)
        HaveActiveImageOrSaySo();
}

KtObject* ConstructUndoRedoPlugin(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    UndoRedoPluginInstance* p = Instance(obj);
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, "UndoRedo", Kt_HidePluginContents, 1, Kt_SetWeight, 0,
                           TAG_DONE);
    KtObject* row = obj->super ? BuildObjectTreeTags(0,
        TB_HGroup, Kt_SetWeight, 0,
            TB_Child, "Button", TB_Store, &p->undoButton, TB_Picture, "Data/Images/ToolBar/Undo",
                Kt_SetHelpText, CatalogueString(kUndoHelp), Kt_SetUserData, UndoButtonData, TB_End,
            TB_Child, "PopUp", TB_Store, &p->undoPopUp, Kt_SetHelpText, CatalogueString(kUndoPopUpHelp),
                Kt_SetPopUpPos, KtPopUpBelowButton, Kt_SetWeight, 0,
                TB_Child, "VectorImage", Kt_SetGlyph, Kt_GlyphDown, Kt_SetFixedWidth, kArrowWidth, TB_End,
            TB_End,
            TB_Child, "Button", TB_Store, &p->redoButton, TB_Picture, "Data/Images/ToolBar/Redo",
                Kt_SetHelpText, CatalogueString(kRedoHelp), Kt_SetUserData, RedoButtonData, TB_End,
            TB_Child, "PopUp", TB_Store, &p->redoPopUp, Kt_SetHelpText, CatalogueString(kRedoPopUpHelp),
                Kt_SetPopUpPos, KtPopUpBelowButton, Kt_SetWeight, 0,
                TB_Child, "VectorImage", Kt_SetGlyph, Kt_GlyphDown, Kt_SetFixedWidth, kArrowWidth, TB_End,
            TB_End,
        TB_End) : nullptr;
    // All four stored pointers are checked because the hooks below are attached to them. On
    // failure the row is not yet part of the panel, so it is disposed separately.
    if (!row || !p->undoButton || !p->undoPopUp || !p->redoButton || !p->redoPopUp ||
        !DoMethod(obj->super, Kt_AddTail, row)) {
        DisposeObject(row);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    // The pop-up hooks get the panel as user data to reach its label buffers; ButtonHook tells the
    // buttons apart by their own user data.
    AddNotifyHook(p->undoButton, Kt_Pressed, Kt_EveryTime, ButtonHook, ToKtWord(obj));
    AddNotifyHook(p->redoButton, Kt_Pressed, Kt_EveryTime, ButtonHook, ToKtWord(obj));
    for (uint32_t attribute : {Kt_PopUpOpening, Kt_PopUpChosen, Kt_PopUpClosed}) {
        AddNotifyHook(p->undoPopUp, attribute, Kt_EveryTime, UndoPopUpHook, ToKtWord(obj));
        AddNotifyHook(p->redoPopUp, attribute, Kt_EveryTime, RedoPopUpHook, ToKtWord(obj));
    }
    return obj;
}

KtWord DisposeUndoRedoPlugin(KtObject* obj)
{
    // The row was added to this part and goes with it. The instance is freed afterwards, since it
    // holds the label buffers and is the user data of the hooks.
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchUndoRedoPlugin(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_SaveContents)
        return 1;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

bool GetUndoRedoPluginParts(KtObject* panel, UndoRedoPluginParts* parts)
{
    // Starts at the outermost object and walks down the super chain, so any object of the panel's
    // chain leads to the same part.
    KtObject* obj = OutermostObject(panel);
    for (; obj && obj->cls != &undoRedoPluginClass; obj = obj->super) {
    }
    if (!obj || !parts)
        return false;
    const UndoRedoPluginInstance* p = Instance(obj);
    *parts = UndoRedoPluginParts{p->undoButton, p->undoPopUp,  p->redoButton,    p->redoPopUp,
                                 p->freeLabel,  p->clearLabel, p->redoClearLabel};
    return true;
}

int UndoOneAction(ImageInstance* document, KtObject* action)
{
    KtObject* history = GetImageHistory(document);
    KtObject* redo = GetImageRedoList(document);
    ReadHold hold(document);
    if (!hold || !history || !redo || !action || !InList(history, action))
        return 0;
    // The neighbour has to be read before the removal, while the action still has a place in the
    // list.
    KtObject* newer = KtWordObject(DoMethod(history, Kt_GetPrevGroupObject, action));
    DoMethod(history, Kt_Remove, action);
    DoMethod(action, Kt_Deselect);
    if (DoMethod(action, Kt_UndoAction)) {
        // With a history of C, B, A from the newest on, undoing C and then B leaves the redo list
        // as B, C, so redo starts with B again.
        DoMethod(redo, Kt_AddHead, action);
        return 1;
    }
    // Back to its old place; a neighbour that left meanwhile puts it first.
    DoMethod(history, Kt_InsertMember, action, newer && InList(history, newer) ? ToKtWord(newer) : KtWord(0));
    return 0;
}

int RedoFirstAction(ImageInstance* document, bool budget)
{
    KtObject* history = GetImageHistory(document);
    KtObject* redo = GetImageRedoList(document);
    ReadHold hold(document);
    KtObject* action = hold && history ? First(redo) : nullptr;
    // Runs while the action is still in the redo list, so a refusal needs no repair: the action
    // simply stays first.
    if (!action || !DoMethod(action, Kt_RedoAction))
        return 0;
    DoMethod(redo, Kt_Remove, action);
    if (budget) {
        ImageInstance* image = ActionImage(action);
        // The charge goes to the action's own image, or to the document when it names none. A
        // nonzero result ends the work here; otherwise the action is put into the history below.
        if (AddImageAction(image ? image : document, action))
            return 1;
    }
    DoMethod(history, Kt_AddHead, action);
    return 1;
}

void PressUndo()
{
    if (!HaveActiveImageOrSaySo())
        return;
    ImageInstance* document = LockActiveImage(ImageLockRead);
    if (!document)
        return;
    KtObject* history = GetImageHistory(document);
    // An action flagged "undo with the next" goes together with the older one.
    for (KtObject* action = First(history); action; action = First(history)) {
        // The flags are read after the undo, when the action is already in the redo list. If C is
        // flagged and B is not, one press undoes C and B and stops before A. A refusal must end
        // the loop, because the refused action is back in the history and could be tried forever.
        if (!UndoOneAction(document, action) || !(Flags(action) & ActionFlagUndoNext))
            break;
    }
    UnlockImage(document, ImageLockRead);
}

void PressRedo()
{
    if (!HaveActiveImageOrSaySo())
        return;
    ImageInstance* document = LockActiveImage(ImageLockRead);
    if (!document)
        return;
    // Redoes a single action and, unlike the pop-up's RedoUpTo, does not charge it to the undo
    // budget.
    RedoFirstAction(document, false);
    UnlockImage(document, ImageLockRead);
}

// Undoes from the newest action down to the chosen one. With D, C, B, A in the history, choosing B
// undoes D, C and B and returns 3. A refusal on the way ends it early with the smaller count, and
// what was undone stays undone.
int UndoBackTo(ImageInstance* document, KtObject* action)
{
    KtObject* history = GetImageHistory(document);
    ReadHold hold(document);
    // An entry of a list that changed while the pop-up was open chooses nothing.
    if (!hold || !InList(history, action))
        return 0;
    ImageInstance* image = ActionImage(action);
    // Stays empty when the action names no image or names the document, which is already held
    // above.
    ReadHold imageHold(image && image != document ? image : nullptr);
    int undone = 0;
    while (KtObject* newest = First(history)) {
        if (!UndoOneAction(document, newest))
            break;
        undone++;
        if (newest == action)
            break;
    }
    return undone;
}

// Mirrors UndoBackTo on the redo list, but charges each redone action to the undo budget.
int RedoUpTo(ImageInstance* document, KtObject* action)
{
    KtObject* redo = GetImageRedoList(document);
    ReadHold hold(document);
    if (!hold || !InList(redo, action))
        return 0;
    ImageInstance* image = ActionImage(action);
    ReadHold imageHold(image && image != document ? image : nullptr);
    int redone = 0;
    // The first action is noted before the call, since a successful redo takes it out of the list
    // and it could not be compared with the chosen one afterwards.
    while (KtObject* first = First(redo)) {
        if (!RedoFirstAction(document, true))
            break;
        redone++;
        if (first == action)
            break;
    }
    return redone;
}

int32_t ActionEntryLimit(const RenderInfo* ri)
{
    // A font height of 0 would divide by zero below, so it gets the default as well.
    if (!ri || !ri->screen || ri->fontHeight == 0)
        return DefaultActionEntryLimit;
    // Integer division rounds down: a screen 1080 high with a font of 16 gives 540 / 16 = 33.
    return (ri->screen->Height / 2) / int32_t(ri->fontHeight);
}

int ListActionEntries(ImageInstance* document, KtObject* list, KtObject* tree, int32_t limit)
{
    ReadHold hold(document);
    if (!hold || !list || !tree)
        return 0;
    int listed = 0;
    // The test is "at most", so a limit of 10 lists up to 11 entries.
    for (KtObject* action = First(list); action && listed <= limit; action = Next(list, action)) {
        const char* name = KtWordPointer<const char>(DoMethod(action, Kt_GetActionName));
        KtObject* entry = NewObject("ListTreeItem", Kt_SetUserData, action, TAG_DONE);
        KtObject* text = entry ? NewObject("Text", Kt_SetLabel, name ? name : "", Kt_SetUserData, action, TAG_DONE)
                               : nullptr;
        if (!text || !DoMethod(entry, Kt_AddTail, text) || !DoMethod(tree, Kt_AddTail, entry)) {
            // A text already inside the entry is disposed with it, so it is passed here only while
            // it has no parent. The entries listed before the failure stay in the tree.
            DisposeObject(text && GetParentObject(text) ? nullptr : text);
            DisposeObject(entry);
            break;
        }
        // What the step did ("Colour", "Mode: Paint"), after its name.
        const char* labels[4];
        const uint32_t count = ActionLabels(action, labels, 4);
        // A label that cannot be made or added is left out, and the entry still counts.
        for (uint32_t i = 0; i < count; i++)
            if (KtObject* label = NewObject("Text", Kt_SetLabel, labels[i] ? labels[i] : "", Kt_SetUserData, action,
                                            TAG_DONE);
                label && !DoMethod(entry, Kt_AddTail, label))
                DisposeObject(label);
        listed++;
    }
    return listed;
}

void ClearActionList(ImageInstance* document, KtObject* list)
{
    ReadHold hold(document);
    if (!hold || !list)
        return;
    // Takes the head anew each round, because the action just handled is gone and could not lead
    // to its neighbour. Each one leaves the list before it is disposed, so the list never holds a
    // dead member.
    while (KtObject* action = First(list)) {
        DoMethod(list, Kt_Remove, action);
        DoMethod(action, Kt_Deselect);
        DisposeObject(action);
    }
}

ActionSizes SumActionSizes(KtObject* list)
{
    ActionSizes sizes{0, 0};
    for (KtObject* action = First(list); action; action = Next(list, action)) {
        sizes.base += DoMethod(action, Kt_GetActionBaseSize);
        sizes.size += DoMethod(action, Kt_GetActionSize);
    }
    return sizes;
}

// The actions stay in the list and only give up undo data, from the head on. With a limit of 100
// and actions freeing 60, 50 and 70 bytes, it stops after the second and returns 110.
uint64_t FreeListUndoData(KtObject* list, uint64_t limit)
{
    uint64_t freed = 0;
    for (KtObject* action = First(list); action; action = Next(list, action)) {
        freed += DoMethod(action, Kt_FreeUndoData);
        if (limit != 0 && freed >= limit)
            break;
    }
    return freed;
}

void FormatUndoLabels(const ActionSizes& history, char* freeLabel, char* clearLabel, std::size_t size)
{
    // The sizes are unsigned, so a total below the base would wrap to a huge number; it counts as
    // 0 instead. A size of 5120 with a base of 2048 gives 3 KB of undo data and 2 KB for the
    // history.
    const uint64_t undoData = history.size > history.base ? history.size - history.base : 0;
    std::snprintf(freeLabel, size, "%s (%llu KB)", CatalogueString(kFreeUndoDataText),
                  static_cast<unsigned long long>(undoData >> 10));
    std::snprintf(clearLabel, size, "%s (%llu KB)", CatalogueString(kClearHistoryText),
                  static_cast<unsigned long long>(history.base >> 10));
}

void FormatRedoLabel(const ActionSizes& redo, char* label, std::size_t size)
{
    // Uses the bases alone, shifted down to whole units, so anything under 1024 bytes shows as 0.
    std::snprintf(label, size, "%s (%llu Kb)", CatalogueString(kClearRedoText),
                  static_cast<unsigned long long>(redo.base >> 10));
}

uint32_t InitUndoRedoPluginClass()
{
    // The values are matched to KtClassSpec by position, so their order must follow that struct's
    // members.
    return InitClass(&undoRedoPluginClass, {"UndoRedoPlugin", "UndoRedoPlugin 1.0", UndoRedoPluginClassWord,
                                            "RootPlugin", ConstructUndoRedoPlugin, DisposeUndoRedoPlugin,
                                            DispatchUndoRedoPlugin, nullptr, sizeof(UndoRedoPluginInstance), 0});
}

void FreeUndoRedoPluginClass()
{
    FreeClass(&undoRedoPluginClass);
}
