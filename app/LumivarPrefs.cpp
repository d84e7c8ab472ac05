/*
 * Implements the preferences object: a window of check boxes, an undo size field and three
 * buttons, laid over settings kept in the image library record and the toolkit base.
 * LoadPrefsGadgets copies those settings into the gadgets and StorePrefsGadgets copies them back.
 * Use and Save close the window and queue work for a separate thread, which writes the file if
 * asked and then closes, reconfigures and reopens the screen; Cancel reloads the gadgets. The
 * mutex in each object guards the queued work, the busy flag and the window-shown flag, and it is
 * released before methods are sent.
 */
#include "app/LumivarPrefs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "host/exec.h"
#include "host/intuition.h"
#include "image/HubMethods.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/ViewRender.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectText.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/Screen.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Thread.h"
#include "kt/widgets/Window.h"

namespace {

using namespace catalogue;

// There is one class record for the whole program; its address is what PrefsOf compares to
// recognise a preferences object.
KtClass prefsClass;

constexpr const char* kTabModeLabel = "Side tabs automatically select when mouse moves over them";
constexpr const char* kApplyThreadName = "Lumivar Prefs temp thread";
constexpr uint32_t kApplyThreadStack = 0x4000;
constexpr uint32_t kScreenDepth = 8;
// The redraw mode that makes ApplyScreenPrefs use the Workbench screen type instead of an own
// screen.
constexpr uint32_t kRedrawDesktop = 3;
// Limits only how much can be typed; the permitted range is enforced by ClampedUndoSize when the
// field is read.
constexpr int32_t kUndoFieldChars = 4;
// Counts the terminating zero, so the longest text is 255 characters.
constexpr size_t kDrawerSize = 256;
// Closing windows is done by their own threads; a window whose thread
// hangs must not keep the screen shut for ever.
constexpr int32_t kWindowsCloseTicks = 500;

// Attached to the buttons as user data in BuildWindow and read back by ButtonHook, so one hook can
// serve all three.
enum ButtonRole : KtWord { kUseRole = 0, kSaveRole = 1, kCancelRole = 2 };

// The instance data of a preferences object. The header has to stay the first member, because
// DataOf turns an object pointer into a PrefsData pointer by a plain cast. PrefsNew does not set
// every field, so it counts on NewInstance handing out zeroed memory.
struct PrefsData {
    KtObject header;
    // Indexed by the PrefsBox constants, which must agree with the order in which BuildWindow
    // stores the boxes: tab mode, icon redraw, magnify redraw, are-you-sure, backups, tool tips.
    KtObject* boxes[6];
    KtObject* undoField;
    KtObject* saveButton;
    KtObject* useButton;
    KtObject* cancelButton;
    // Written by the window's thread, the apply thread and the loader.
    std::atomic<int32_t> screenModeID;
    // The redraw mode has no gadget in the window; this copy takes the place of one when settings
    // are loaded, stored or queried.
    std::atomic<int32_t> redrawModeCopy;
    std::atomic<int32_t> screenDepth;
    // Stays set after the thread has finished, until the next QueueApply replaces it or the object
    // is disposed of.
    KtObject* applyThread;
    // Gadgets of a fuller window that this one does not have: the methods
    // through them act on nothing.
    KtObject* smartRefreshBox;
    KtObject* screenModeList;
    KtObject* screenTypeChooser;
    KtObject* shortcutList;
    KtObject* shortcutNew;
    KtObject* shortcutDelete;
    // Objects a preferences file nests inside the object: nothing shows
    // them; they go with it.
    KtObject* parked;
    // Work handed to the apply thread: the presses of Use and Save it has
    // not yet taken, and whether one of them was Save.
    std::mutex* workLock;
    // One pass of the thread takes the whole count, so three presses queued together lead to one
    // apply.
    uint32_t pendingApplies;
    bool pendingSave;
    // True from the moment QueueApply claims the work until the thread finds nothing left; changed
    // only under workLock.
    bool threadBusy;
    // 1 from an open request until the window is closed by its buttons.
    uint32_t windowShown;
};

PrefsData* DataOf(KtObject* obj)
{
    return reinterpret_cast<PrefsData*>(obj);
}

// Turns away null, dead objects and objects of another class, derived ones included. The liveness
// test comes before cls is read, so a stale pointer is not followed.
PrefsData* PrefsOf(KtObject* obj)
{
    return obj && IsLiveObject(obj) && obj->cls == &prefsClass ? DataOf(obj) : nullptr;
}

// Reduces any nonzero value to 1 before it is narrowed. On a 64-bit word 0x100000000 gives 1 here,
// whereas a direct cast to uint32_t would give 0.
KtWord Flag(KtWord value)
{
    return value != 0 ? 1 : 0;
}

// May be null, so the users of this and of Library test the result before reading a setting.
ImageLibBase* Record()
{
    return GetImageLibBase();
}

KtBase* Library()
{
    return GetKtBase();
}

// Clamps at full width and narrows afterwards. With 64-bit words 0x100000005 therefore ends at the
// maximum; narrowed first, it would have turned into 5.
int32_t ClampedUndoSize(intptr_t value)
{
    return int32_t(std::clamp<intptr_t>(value, PrefsUndoSizeMin, PrefsUndoSizeMax));
}

// ---- The window --------------------------------------------------------------

KtObject* BuildWindow(PrefsData* data)
{
    // The nesting of the tags is the nesting of the window, with each TB_End closing the innermost
    // open item. TB_Store writes the gadget pointers straight into data, which is how the rest of
    // the code reaches them. The page labels and the two page groups are matched by order: General
    // goes with the check boxes, Memory with the undo field. The first page is selected after both
    // pages have been added.
    KtObject* window = BuildObjectTreeTags(0,
        TB_Child, "Window", Kt_SetWindowTitle, CatalogueString(kPreferences), Kt_SetWindowX, KtWindowCentred,
            Kt_SetWindowY, KtWindowCentred, Kt_CloseWindow, 0,
            TB_VGroup, Kt_SetFrameStyle, KtFrameRaised,
                TB_Child, "Pages",
                    Kt_AddingPageLabels, 1,
                        TB_Text, CatalogueString(kGeneral),
                        TB_Text, CatalogueString(kMemory),
                    Kt_AddingPageLabels, 0,
                    TB_HGroup,
                        TB_Child, "Space", TB_End,
                        TB_VGroup,
                            TB_Child, "CheckBox", Kt_SetLabel, kTabModeLabel, TB_Store, &data->boxes[0], TB_End,
                            TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kIconRedraw),
                                TB_Store, &data->boxes[1], TB_End,
                            TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kMagnifyRedraw),
                                TB_Store, &data->boxes[2], TB_End,
                            TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kAreYouSure),
                                TB_Store, &data->boxes[3], TB_End,
                            TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kCreateBackups),
                                TB_Store, &data->boxes[4], TB_End,
                            TB_Child, "CheckBox", Kt_SetLabel, CatalogueString(kToolTips),
                                TB_Store, &data->boxes[5], TB_End,
                        TB_End,
                        TB_Child, "Space", TB_End,
                    TB_End,
                    TB_HGroup,
                        TB_Child, "Space", TB_End,
                        TB_VGroup, Kt_SetFrameStyle, KtFrameRaised, Kt_SetLabel, CatalogueString(kUndoMemory),
                            TB_HGap,
                            TB_VGroup, Kt_SetFrameStyle, KtFrameRecessed,
                                TB_NumberEdit, Kt_SetMaxChars, kUndoFieldChars, TB_Store, &data->undoField, TB_End,
                            TB_End,
                            TB_HGap,
                        TB_End,
                        TB_Child, "Space", TB_End,
                    TB_End,
                    Kt_SetPage, 0,
                TB_End,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_Child, "Button", TB_Store, &data->saveButton, TB_Text, CatalogueString(kSave),
                        Kt_SetUserData, kSaveRole, TB_End,
                    TB_HGap,
                    TB_Child, "Button", TB_Store, &data->useButton, TB_Text, CatalogueString(kUse),
                        Kt_SetUserData, kUseRole, TB_End,
                    TB_HGap,
                    TB_Child, "Button", TB_Store, &data->cancelButton, TB_Text, CatalogueString(kCancel),
                        Kt_SetUserData, kCancelRole, TB_End,
                TB_End,
            TB_End,
        TB_End);
    return window;
}

// Tells whether the build filled in every gadget that the other methods use without a null check.
bool Complete(const PrefsData* data)
{
    for (KtObject* box : data->boxes)
        if (!box)
            return false;
    return data->undoField && data->saveButton && data->useButton && data->cancelButton;
}

// Clears the flag and remembers its old value in one locked step, so of two callers only one sends
// the close. The lock is dropped before the send so that no method runs while the mutex, which is
// not recursive, is held.
void CloseShownWindow(KtObject* obj)
{
    PrefsData* data = DataOf(obj);
    std::unique_lock lock(*data->workLock);
    const bool shown = data->windowShown != 0;
    data->windowShown = 0;
    lock.unlock();
    if (shown)
        DoMethod(obj, Kt_CloseWindow);
}

// ---- The apply thread ----------------------------------------------------------

void ApplyThreadEntry(KtWord userData)
{
    KtObject* obj = KtWordObject(userData);
    PrefsData* data = DataOf(obj);
    // Each pass takes everything queued so far. Presses that arrive while a pass is working are
    // picked up by the next one.
    for (;;) {
        std::unique_lock lock(*data->workLock);
        // The test for work and the clearing of threadBusy happen under one lock. A press
        // therefore either is seen here or finds threadBusy false and starts a new thread; it
        // cannot fall in between. A pending stop signal ends the loop even with work queued.
        if (data->pendingApplies == 0 || (SetSignal(0, 0) & SIGBREAKF_CTRL_C)) {
            data->pendingApplies = 0;
            data->threadBusy = false;
            return;
        }
        data->pendingApplies = 0;
        const bool save = data->pendingSave;
        data->pendingSave = false;
        // Saving and applying can take seconds, and holding the lock through them would block the
        // window's thread in QueueApply.
        lock.unlock();
        // Saving goes first because a successful apply sets redrawModeCopy, the value
        // Kt_GetRedrawMode answers, back to 0.
        if (save)
            SavePrefsFile(obj);
        ApplyScreenPrefs(obj);
    }
}

// Hands a press of Use or Save to the apply thread, starting one when none
// is at work. Runs on the window's thread and never waits for the apply.
void QueueApply(KtObject* obj, bool save)
{
    PrefsData* data = DataOf(obj);
    std::unique_lock lock(*data->workLock);
    data->pendingApplies++;
    // Once set, the save request stays until a pass takes it, so Save followed quickly by Use
    // still writes the file.
    data->pendingSave = data->pendingSave || save;
    // The running thread looks at pendingApplies again before it leaves, so counting the press is
    // enough.
    if (data->threadBusy)
        return;
    // Claimed before the thread exists, so that another press in the meantime is only queued and
    // does not start a second thread.
    data->threadBusy = true;
    lock.unlock();
    // The last thread has left its loop: its object ends at once.
    DisposeObject(data->applyThread);
    data->applyThread = NewObject("Thread", Kt_SetThreadName, kApplyThreadName, Kt_SetThreadStack, kApplyThreadStack,
                                  Kt_SetUserData, obj, Kt_SetThreadEntry, ApplyThreadEntry, TAG_DONE);
    if (data->applyThread) {
        DoMethod(data->applyThread, Kt_Start);
        return;
    }
    // No thread could be created. The claim and the queued work are withdrawn, which drops this
    // press but lets the next one try again.
    lock.lock();
    data->threadBusy = false;
    data->pendingApplies = 0;
    data->pendingSave = false;
}

// Runs for all three buttons; obj is the preferences object given when the hook was added, source
// the button pressed. The window is closed first in each case, so Use and Save return without
// waiting for the screen work.
void ButtonHook(KtWord userData, KtObject* source, uint32_t, const KtWord*)
{
    KtObject* obj = KtWordObject(userData);
    switch (DoMethod(source, Kt_GetUserData)) {
    case kSaveRole:
        CloseShownWindow(obj);
        QueueApply(obj, true);
        break;
    case kUseRole:
        CloseShownWindow(obj);
        QueueApply(obj, false);
        break;
    case kCancelRole:
        CloseShownWindow(obj);
        // Overwrites the edited gadgets with the stored settings, which is what discards the
        // changes.
        LoadPrefsGadgets(obj);
        break;
    default:
        break;
    }
}

// ---- Settings --------------------------------------------------------------------

KtWord SetBox(PrefsData* data, int box, KtWord value)
{
    // Answers the state read back from the box, not the argument, so the caller learns what really
    // took effect.
    DoMethod(data->boxes[box], Kt_SetChecked, Flag(value));
    return DoMethod(data->boxes[box], Kt_GetChecked);
}

// Stores a path in one of the record's drawer fields, which must hold at least kDrawerSize bytes.
// Longer text is cut before it is checked: a path of 300 characters is judged and kept as its
// first 255. Refused or null text leaves the drawer unchanged and answers 0. Going through the
// local copy also allows value to point at the drawer itself.
KtWord SetDrawer(char* drawer, KtWord value)
{
    const char* text = KtWordPointer<const char>(value);
    if (!text)
        return 0;
    char cut[kDrawerSize];
    std::snprintf(cut, sizeof cut, "%s", text);
    if (!PrefsTextStorable(cut))
        return 0;
    std::memcpy(drawer, cut, sizeof cut);
    return ToKtWord(drawer);
}

// Answers 0 in place of text that could not be written to a preferences file.
KtWord StorableDrawer(const char* drawer)
{
    return PrefsTextStorable(drawer) ? ToKtWord(drawer) : 0;
}

// Handles the setter and getter methods. The flag in handled is needed because 0 is also a valid
// answer. Setters of the check-box settings write the shared value and the box together, while
// their getters read the box, so they report edits that have not been applied yet.
KtWord PrefsSetting(KtObject* obj, uint32_t methodID, const KtWord* args, bool* handled)
{
    PrefsData* data = DataOf(obj);
    ImageLibBase* record = Record();
    KtBase* library = Library();
    *handled = true;
    switch (methodID) {
    case Kt_SetSmartRefreshPrefs:
        if (library)
            library->smartRefresh.store(uint32_t(Flag(args[0])));
        return DoMethod(data->smartRefreshBox, Kt_SetChecked, args[0]);
    case Kt_GetSmartRefreshPrefs:
        return DoMethod(data->smartRefreshBox, Kt_GetChecked);
    case Kt_SetIconRedrawPrefs:
        if (record)
            record->iconRedraw.store(uint32_t(Flag(args[0])));
        return SetBox(data, PrefsBoxIconRedraw, args[0]);
    case Kt_GetIconRedrawPrefs:
        return DoMethod(data->boxes[PrefsBoxIconRedraw], Kt_GetChecked);
    // This setting has no field in the record or the base; the box itself is its only store.
    case Kt_SetMagnifyRedrawPrefs:
        return SetBox(data, PrefsBoxMagnifyRedraw, args[0]);
    case Kt_GetMagnifyRedrawPrefs:
        return DoMethod(data->boxes[PrefsBoxMagnifyRedraw], Kt_GetChecked);
    case Kt_SetAreYouSurePrefs:
        if (record)
            record->areYouSure.store(uint32_t(Flag(args[0])));
        return SetBox(data, PrefsBoxAreYouSure, args[0]);
    case Kt_GetAreYouSurePrefs:
        return DoMethod(data->boxes[PrefsBoxAreYouSure], Kt_GetChecked);
    case Kt_SetCreateBackupsPrefs:
        if (record)
            record->createBackups.store(uint32_t(Flag(args[0])));
        return SetBox(data, PrefsBoxCreateBackups, args[0]);
    case Kt_GetCreateBackupsPrefs:
        return DoMethod(data->boxes[PrefsBoxCreateBackups], Kt_GetChecked);
    case Kt_SetToolTipsPrefs:
        if (library)
            library->toolTips.store(uint32_t(Flag(args[0])));
        return SetBox(data, PrefsBoxToolTips, args[0]);
    case Kt_GetToolTipsPrefs:
        return DoMethod(data->boxes[PrefsBoxToolTips], Kt_GetChecked);
    case Kt_SetTabModePrefs:
        if (library)
            library->tabHoverMode.store(uint32_t(Flag(args[0])));
        return SetBox(data, PrefsBoxTabMode, args[0]);
    case Kt_GetTabModePrefs:
        return DoMethod(data->boxes[PrefsBoxTabMode], Kt_GetChecked);
    // The colour belongs to the global image, so setter and getter are passed on unchanged and
    // answer 0 while there is no such image.
    case Kt_SetGlobalColourRGB:
        return record && record->globalImage ? DoMethodA(record->globalImage, methodID, args) : 0;
    case Kt_GetGlobalColourRGB:
        return record && record->globalImage ? DoMethodA(record->globalImage, methodID, args) : 0;
    case Kt_SetGlobalImageMediaName: {
        const char* name = KtWordPointer<const char>(args[0]);
        // A name that a preferences file could not hold is refused before it reaches the image.
        if (!name || !PrefsTextStorable(name) || !record || !record->globalImage)
            return 0;
        return DoMethodA(record->globalImage, methodID, args);
    }
    case Kt_GetGlobalImageMediaName:
        return record ? StorableDrawer(record->currentMediaName) : 0;
    case Kt_SetMaxUndoRedoSize:
        if (record)
            record->maxUndoRedoSize.store(uint32_t(ClampedUndoSize(intptr_t(args[0]))));
        // The record is written first because this call refills the gadgets from it. The answer
        // then comes from the undo field and shows the clamped value. Other gadgets with a stored
        // setting are refreshed as well.
        LoadPrefsGadgets(obj);
        return DoMethod(obj, Kt_GetMaxUndoRedoSize);
    case Kt_GetMaxUndoRedoSize:
        // The step through int32_t restores the sign, so -1 in the field is clamped as -1 and not
        // as 4294967295.
        return KtWord(intptr_t(ClampedUndoSize(intptr_t(int32_t(DoMethod(data->undoField, Kt_GetNumber))))));
    case Kt_SetRedrawMode:
        if (record)
            record->redrawMode.store(uint32_t(args[0]));
        LoadPrefsGadgets(obj);
        return DoMethod(obj, Kt_GetRedrawMode);
    case Kt_GetRedrawMode:
        return KtWord(intptr_t(data->redrawModeCopy.load()));
    case Kt_SetScreenModeID:
        data->screenModeID = int32_t(uint32_t(args[0]));
        LoadPrefsGadgets(obj);
        return 0;
    case Kt_GetScreenModeID:
        data->screenModeID = int32_t(DoMethod(data->screenModeList, Kt_GetScreenModeID));
        return KtWord(uint32_t(data->screenModeID.load()));
    case Kt_SetSavePath:
        return record ? SetDrawer(record->saveDrawer, args[0]) : 0;
    case Kt_GetSavePath:
        return record ? StorableDrawer(record->saveDrawer) : 0;
    case Kt_SetLoadPath:
        return record ? SetDrawer(record->loadDrawer, args[0]) : 0;
    case Kt_GetLoadPath:
        return record ? StorableDrawer(record->loadDrawer) : 0;
    case Kt_SetSparePrefs:
        if (record)
            record->spareSwitch.store(uint32_t(args[0]));
        return 0;
    case Kt_GetSparePrefs:
        return record ? record->spareSwitch.load() : 0;
    default:
        *handled = false;
        // With handled false, PrefsDispatch ignores this result and tries the remaining methods.
        return 0;
    }
}

// ---- The class -------------------------------------------------------------------

KtObject* PrefsNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    PrefsData* data = DataOf(obj);
    // NewInstance supplies plain memory, so the atomics are constructed in place before anything
    // loads or stores them.
    new (&data->screenModeID) std::atomic<int32_t>(0);
    new (&data->redrawModeCopy) std::atomic<int32_t>(0);
    new (&data->screenDepth) std::atomic<int32_t>(0);
    data->workLock = new (std::nothrow) std::mutex;
    // The window becomes the object's super, to which PrefsDispatch sends the methods it does not
    // handle itself.
    obj->super = data->workLock ? BuildWindow(data) : nullptr;
    if (!obj->super || !Complete(data)) {
        // Undoes the steps so far in reverse: the window, the lock, then the instance that points
        // to both.
        DisposeObject(obj->super);
        delete data->workLock;
        FreeInstance(obj);
        return nullptr;
    }
    for (KtObject* button : {data->saveButton, data->useButton, data->cancelButton})
        AddNotifyHook(button, Kt_Pressed, Kt_EveryTime, ButtonHook, ToKtWord(obj));
    // The close gadget presses Cancel.
    AddNotify(obj->super, Kt_CloseWindow, Kt_EveryTime, data->cancelButton, 1, Kt_Select);
    // Follows the Kt_Select above, so Cancel is selected and let go again; the order of the two
    // notifications matters.
    AddNotify(obj->super, Kt_CloseWindow, Kt_EveryTime, data->cancelButton, 1, Kt_Deselect);
    data->screenDepth = int32_t(kScreenDepth);
    // Goes through PrefsOf, so it has an effect only because the new object already counts as live
    // and carries prefsClass.
    LoadPrefsGadgets(obj);
    return obj;
}

// Takes the object apart in order of use: the thread, the parked objects, the window with its
// gadgets, the lock, the instance. The lock can go only after the thread has ended, because
// ApplyThreadEntry takes it on each pass.
KtWord PrefsDispose(KtObject* obj)
{
    PrefsData* data = DataOf(obj);
    // Ends a running apply first: it sends to this object.
    DisposeObject(data->applyThread);
    data->applyThread = nullptr;
    DisposeObject(data->parked);
    DisposeObject(obj->super);
    delete data->workLock;
    FreeInstance(obj);
    return 1;
}

// Offers each method first to the settings, then to the few cases below, and last to the window.
// That last step is how opening and closing requests sent to this object reach the window.
KtWord PrefsDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    PrefsData* data = DataOf(obj);
    bool handled = false;
    const KtWord result = PrefsSetting(obj, methodID, args, &handled);
    if (handled)
        return result;
    switch (methodID) {
    case Kt_ApplyPrefs:
        // Runs on the caller's thread, unlike the buttons, so the sender waits until the screen
        // has been closed and reopened.
        ApplyScreenPrefs(obj);
        return 0;
    case Kt_SaveContents:
        // The gadgets are the window's own; only the settings are saved.
        DoMethodA(data->shortcutList, methodID, args);
        return 1;
    case Kt_AddTail:
        // Nothing of this object holds members; what a file nests inside it
        // is kept until the object goes, so that it is not lost.
        if (!args[0])
            return 0;
        // The list is made for the first nested object only; later ones join it.
        if (!data->parked)
            data->parked = NewObject("LinkedList", TAG_DONE);
        return data->parked ? DoMethodA(data->parked, methodID, args) : 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// Builds the two rows of a setting, each naming the other as its partner. The format stands in a
// different column in the two rows: with the setter it describes the argument, with the getter the
// result. The # operator turns the method's identifier into its text name, so renaming a constant
// changes that name too.
#define PREFS_PAIR(setter, getter, format)                                                         \
    {setter, #setter, KtMethodKindSet, getter, format, 0, nullptr, 0, 0},                           \
    {getter, #getter, KtMethodKindGet, setter, nullptr, 0, format, 0, 0}

// Settings listed with %s have getters that go through StorableDrawer, so they do not hand out
// text that would break the file. The row of zeros ends the table.
const MethodDesc kPrefsMethods[] = {
    PREFS_PAIR(Kt_SetSmartRefreshPrefs, Kt_GetSmartRefreshPrefs, "%ld"),
    PREFS_PAIR(Kt_SetIconRedrawPrefs, Kt_GetIconRedrawPrefs, "%ld"),
    PREFS_PAIR(Kt_SetMagnifyRedrawPrefs, Kt_GetMagnifyRedrawPrefs, "%ld"),
    PREFS_PAIR(Kt_SetAreYouSurePrefs, Kt_GetAreYouSurePrefs, "%ld"),
    PREFS_PAIR(Kt_SetCreateBackupsPrefs, Kt_GetCreateBackupsPrefs, "%ld"),
    PREFS_PAIR(Kt_SetToolTipsPrefs, Kt_GetToolTipsPrefs, "%ld"),
    PREFS_PAIR(Kt_SetGlobalColourRGB, Kt_GetGlobalColourRGB, "%lx"),
    PREFS_PAIR(Kt_SetGlobalImageMediaName, Kt_GetGlobalImageMediaName, "%s"),
    PREFS_PAIR(Kt_SetMaxUndoRedoSize, Kt_GetMaxUndoRedoSize, "%ld"),
    PREFS_PAIR(Kt_SetRedrawMode, Kt_GetRedrawMode, "%ld"),
    PREFS_PAIR(Kt_SetScreenModeID, Kt_GetScreenModeID, "%lx"),
    PREFS_PAIR(Kt_SetTabModePrefs, Kt_GetTabModePrefs, "%ld"),
    PREFS_PAIR(Kt_SetSavePath, Kt_GetSavePath, "%s"),
    PREFS_PAIR(Kt_SetLoadPath, Kt_GetLoadPath, "%s"),
    {Kt_ApplyPrefs, "Kt_ApplyPrefs", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

#undef PREFS_PAIR

// Waits until every window of the screen has closed (each thread closes its
// own on request), for at most a few seconds; a stop request ends the wait.
void WaitForScreenWindows(KtObject* screen)
{
    // The windows are checked before each one-tick delay, so a screen without open windows costs
    // no wait at all.
    for (int32_t tick = 0; tick < kWindowsCloseTicks && ScreenWindowsOpen(screen); ++tick) {
        // SetSignal(0, 0) reads the signals without clearing them, so ApplyThreadEntry still sees
        // the stop request afterwards and leaves its loop.
        if (SetSignal(0, 0) & SIGBREAKF_CTRL_C)
            return;
        Delay(1);
    }
}

}  // namespace

// Accepts text of up to 255 characters without the separators, quotes and comment marks tested
// below. Braces are refused only at the start: "{x" fails, "x{y" passes. The last search looks for
// a backslash followed by the letter n, so a path containing "\new" is refused as well. Empty text
// passes; null does not.
bool PrefsTextStorable(const char* text)
{
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    if (length >= kDrawerSize || std::strpbrk(text, ",\n\r\t\"") || std::strstr(text, "//") ||
        std::strstr(text, "/*") || std::strstr(text, "\\n"))
        return false;
    return text[0] != '{' && text[0] != '}';
}

// A repeated call finds the class registered and answers 1 without registering it again.
uint32_t InitLumivarPrefsClass()
{
    if (prefsClass.registered)
        return 1;
    // The instance size is that of the whole PrefsData, which includes the object header.
    return InitClass(&prefsClass, KtClassSpec{"LumivarPrefs", "Lumivar preferences", LumivarPrefsClassWord, "Window",
                                              PrefsNew, PrefsDispose, PrefsDispatch, kPrefsMethods,
                                              sizeof(PrefsData), 0});
}

void FreeLumivarPrefsClass()
{
    FreeClass(&prefsClass);
}

// Lends out the gadget pointers. They still belong to the preferences object and go with its
// window, so they must not be disposed of or kept beyond it. When the answer is false, parts is
// left untouched.
bool GetPrefsWindowParts(KtObject* prefs, PrefsWindowParts* parts)
{
    PrefsData* data = PrefsOf(prefs);
    if (!data || !parts)
        return false;
    std::copy(std::begin(data->boxes), std::end(data->boxes), parts->boxes);
    parts->undoField = data->undoField;
    parts->saveButton = data->saveButton;
    parts->useButton = data->useButton;
    parts->cancelButton = data->cancelButton;
    return true;
}

// Copies the shared settings into the gadgets and overwrites unsaved edits there. The two sources
// are handled separately, so if one is missing the gadgets of the other are still filled. Anything
// but a live preferences object is ignored.
void LoadPrefsGadgets(KtObject* prefs)
{
    PrefsData* data = PrefsOf(prefs);
    if (!data)
        return;
    ImageLibBase* record = Record();
    KtBase* library = Library();
    if (library) {
        DoMethod(data->boxes[PrefsBoxTabMode], Kt_SetChecked, Flag(library->tabHoverMode.load()));
        DoMethod(data->boxes[PrefsBoxToolTips], Kt_SetChecked, Flag(library->toolTips.load()));
    }
    if (record) {
        DoMethod(data->boxes[PrefsBoxIconRedraw], Kt_SetChecked, Flag(record->iconRedraw.load()));
        DoMethod(data->boxes[PrefsBoxAreYouSure], Kt_SetChecked, Flag(record->areYouSure.load()));
        DoMethod(data->boxes[PrefsBoxCreateBackups], Kt_SetChecked, Flag(record->createBackups.load()));
        // Clamped on the way in too, so a record value outside the range is shown as the nearest
        // limit.
        DoMethod(data->undoField, Kt_SetNumber, KtWord(intptr_t(ClampedUndoSize(record->maxUndoRedoSize.load()))));
        data->redrawModeCopy = int32_t(record->redrawMode.load());
    }
}

// The opposite direction to LoadPrefsGadgets: what the gadgets show becomes the shared setting.
// ApplyScreenPrefs calls it once the redraw mode is settled and before the screen is opened again.
void StorePrefsGadgets(KtObject* prefs)
{
    PrefsData* data = PrefsOf(prefs);
    if (!data)
        return;
    ImageLibBase* record = Record();
    KtBase* library = Library();
    auto checked = [](KtObject* box) { return uint32_t(Flag(DoMethod(box, Kt_GetChecked))); };
    if (library) {
        library->smartRefresh.store(checked(data->smartRefreshBox));
        library->tabHoverMode.store(checked(data->boxes[PrefsBoxTabMode]));
        library->toolTips.store(checked(data->boxes[PrefsBoxToolTips]));
    }
    data->screenModeID = int32_t(DoMethod(data->screenModeList, Kt_GetScreenModeID));
    if (record) {
        record->areYouSure.store(checked(data->boxes[PrefsBoxAreYouSure]));
        record->createBackups.store(checked(data->boxes[PrefsBoxCreateBackups]));
        // Asked through the method, not read from the gadget, so that the clamped number is
        // stored.
        record->maxUndoRedoSize.store(uint32_t(DoMethod(prefs, Kt_GetMaxUndoRedoSize)));
        record->iconRedraw.store(checked(data->boxes[PrefsBoxIconRedraw]));
        record->redrawMode.store(uint32_t(data->redrawModeCopy.load()));
        if (record->screen)
            DoMethod(record->screen, Kt_SetScreenModeID, uint32_t(data->screenModeID.load()));
    }
    // What the field shows is what was taken.
    DoMethod(data->undoField, Kt_SetNumber, DoMethod(prefs, Kt_GetMaxUndoRedoSize));
}

// Closes the screen, chooses its type and mode, stores the gadgets and opens it again. Answers 1
// only when a host screen is there at the end; without a screen object the settings are still
// stored, but the answer is 0.
uint32_t ApplyScreenPrefs(KtObject* prefs)
{
    PrefsData* data = PrefsOf(prefs);
    ImageLibBase* record = Record();
    if (!data || !record)
        return 0;
    KtObject* screen = record->screen;
    if (screen) {
        // The screen is closed and its windows are given time to go before its type, mode or depth
        // is changed.
        DoMethod(screen, Kt_CloseScreen);
        WaitForScreenWindows(screen);
    }
    // The record's own preferences object decides the mode if there is one, even when another
    // object is being applied.
    const uint32_t mode = uint32_t(DoMethod(record->prefs ? record->prefs : prefs, Kt_GetScreenModeID));
    data->screenModeID = int32_t(mode);
    // Without a chosen mode an own screen cannot be set up, so mode 0 forces the desktop whatever
    // redraw mode was stored.
    if (mode == 0)
        record->redrawMode.store(kRedrawDesktop);
    if (screen) {
        // For example, a nonzero mode with redraw mode 0 gives an own screen of depth 8, while
        // redraw mode 3 gives the Workbench type and leaves mode and depth alone.
        if (record->redrawMode.load() == kRedrawDesktop) {
            DoMethod(screen, Kt_SetScreenType, KtScreenWorkbench);
        } else {
            DoMethod(screen, Kt_SetScreenType, KtScreenOwn);
            DoMethod(screen, Kt_SetScreenModeID, mode);
            DoMethod(screen, Kt_SetScreenDepth, kScreenDepth);
        }
    }
    // The gadgets are stored with the redraw mode just chosen.
    data->redrawModeCopy = int32_t(record->redrawMode.load());
    StorePrefsGadgets(prefs);
    if (!screen)
        return 0;
    DoMethod(screen, Kt_OpenScreen);
    HostScreen* host = KtWordPointer<HostScreen>(DoMethod(screen, Kt_GetHostScreen));
    // The screen did not open. The redraw mode is left as it was, in contrast to the reset after a
    // success.
    if (!host)
        return 0;
    // A desktop request is used up by a successful opening. The next apply takes the desktop again
    // only if the mode is 0 or the redraw mode has been set to 3 once more.
    record->redrawMode.store(0);
    data->redrawModeCopy = 0;
    InitDisplayLock(host);
    return 1;
}

// Writes the object as text and reports a failure to the user as well as to the caller. The path
// in the message is fixed text and does not follow a change of PrefsPath.
uint32_t SavePrefsFile(KtObject* prefs)
{
    if (!PrefsOf(prefs))
        return 0;
    if (SaveObjectText(prefs, PrefsPath))
        return 1;
    ImageLibBase* record = Record();
    ShowRequester("Lumivar", "The preferences could not be saved to Data/Prefs/LumivarPrefs.KtStr.", nullptr,
                  record ? record->screen : nullptr);
    return 0;
}

// Shows the window of the preferences object held in the record. The shown flag is claimed under
// the lock, so a second request while it is set answers 1 at once and does not reload the gadgets,
// which would lose edits in progress.
uint32_t OpenPreferencesWindow()
{
    ImageLibBase* record = Record();
    KtObject* prefs = record ? record->prefs : nullptr;
    PrefsData* data = PrefsOf(prefs);
    if (!data)
        return 0;
    std::unique_lock lock(*data->workLock);
    const bool shown = data->windowShown != 0;
    data->windowShown = 1;
    lock.unlock();
    if (shown)
        return 1;
    // Done before opening, so the window appears with the current settings.
    LoadPrefsGadgets(prefs);
    DoMethod(prefs, Kt_OpenWindow);
    return 1;
}

// Tells whether an apply is queued or running. The lock is needed because threadBusy is a plain
// bool shared with the apply thread; the answer may already be out of date when the caller reads
// it.
uint32_t PrefsApplying(KtObject* prefs)
{
    PrefsData* data = PrefsOf(prefs);
    if (!data)
        return 0;
    std::lock_guard lock(*data->workLock);
    return data->threadBusy ? 1 : 0;
}
