/*
 * Keeps the one shared library record and counts its users. The first OpenKtLibrary fills in
 * default settings, opens the host libraries and registers the interface classes; later opens only
 * raise the count. The close that brings the count back to zero waits for background disposals and
 * live threads, then frees the classes. One mutex guards opening and closing, while the
 * live-thread count and the application's screen function are atomics used without it.
 */
#include "kt/core/KtBase.h"

#include <mutex>

#include "host/exec.h"
#include "kt/core/Root.h"
#include "kt/widgets/Angle.h"
#include "kt/widgets/App.h"
#include "kt/widgets/BitMap.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/ColourBox.h"
#include "kt/widgets/ColourEdit.h"
#include "kt/widgets/ColourSpace.h"
#include "kt/widgets/CompactSlider.h"
#include "kt/widgets/DirTree.h"
#include "kt/widgets/FileRequester.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Knob.h"
#include "kt/widgets/LUTEdit.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/MutualExclude.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/PopUpList.h"
#include "kt/widgets/ProgressBar.h"
#include "kt/widgets/Screen.h"
#include "kt/widgets/ShortcutKey.h"
#include "kt/widgets/Scroller.h"
#include "kt/widgets/Slider.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Thread.h"
#include "kt/widgets/TipOfTheDay.h"
#include "kt/widgets/ToolButton.h"
#include "kt/widgets/VectorImage.h"
#include "kt/widgets/VirtualGroup.h"
#include "kt/widgets/Window.h"

namespace {

KtBase base;
// Null until the first open, so GetKtBase answers null before then.
KtBase* basePointer = nullptr;
std::atomic<AppScreenFunction> appScreenFunction{nullptr};

// The mutex is built on first use, so it is ready even when another file's static initialiser
// opens the library.
std::mutex& OpenLock()
{
    static std::mutex lock;
    return lock;
}

struct InterfaceClass {
    uint32_t (*init)();
    void (*free)();
};

// The interface classes in their registration order. The text object
// reader finds classes and methods in this order, so it is fixed:
// App, Root, Group, Button, Text, Space, LinkedList, BitMap, CheckBox,
// CompactSlider, Pages, PopUp, Scroller, Slider, VectorImage, StringEdit,
// PopUpList, ColourBox, ColourEdit, ColourSpace, Menu, MenuBar, MenuItem,
// MutualExclude, ListTree, ListTreeItem, ListTreeNode, ToolButton,
// ShortcutKey, VerticalPages, ProgressBar, Thread, Window, VirtualGroup,
// Knob, Angle, LUTEdit, DirTree, DirTreeNode, FileRequester, TipOfTheDay,
// Screen. Each class takes its place here as it is built.
const InterfaceClass kInterfaceClasses[] = {
    {InitAppClass, FreeAppClass},
    {InitRootClass, FreeRootClass},
    {InitGroupClass, FreeGroupClass},
    {InitButtonClass, FreeButtonClass},
    {InitTextClass, FreeTextClass},
    {InitSpaceClass, FreeSpaceClass},
    {InitLinkedListClass, FreeLinkedListClass},
    {InitBitMapClass, FreeBitMapClass},
    {InitCheckBoxClass, FreeCheckBoxClass},
    {InitCompactSliderClass, FreeCompactSliderClass},
    {InitPagesClass, FreePagesClass},
    {InitPopUpClass, FreePopUpClass},
    {InitScrollerClass, FreeScrollerClass},
    {InitSliderClass, FreeSliderClass},
    {InitVectorImageClass, FreeVectorImageClass},
    {InitStringEditClass, FreeStringEditClass},
    {InitPopUpListClass, FreePopUpListClass},
    {InitColourBoxClass, FreeColourBoxClass},
    {InitColourEditClass, FreeColourEditClass},
    {InitColourSpaceClass, FreeColourSpaceClass},
    {InitMenuClass, FreeMenuClass},
    {InitMenuBarClass, FreeMenuBarClass},
    {InitMenuItemClass, FreeMenuItemClass},
    {InitMutualExcludeClass, FreeMutualExcludeClass},
    {InitListTreeClass, FreeListTreeClass},
    {InitListTreeItemClass, FreeListTreeItemClass},
    {InitListTreeNodeClass, FreeListTreeNodeClass},
    {InitToolButtonClass, FreeToolButtonClass},
    {InitShortcutKeyClass, FreeShortcutKeyClass},
    {InitVerticalPagesClass, FreeVerticalPagesClass},
    {InitProgressBarClass, FreeProgressBarClass},
    {InitThreadClass, FreeThreadClass},
    {InitWindowClass, FreeWindowClass},
    {InitVirtualGroupClass, FreeVirtualGroupClass},
    {InitKnobClass, FreeKnobClass},
    {InitAngleClass, FreeAngleClass},
    {InitLUTEditClass, FreeLUTEditClass},
    {InitDirTreeClass, FreeDirTreeClass},
    {InitDirTreeNodeClass, FreeDirTreeNodeClass},
    {InitFileRequesterClass, FreeFileRequesterClass},
    {InitTipOfTheDayClass, FreeTipOfTheDayClass},
    {InitScreenClass, FreeScreenClass},
};

const char* const kHostLibraries[] = {
    "dos.library", "graphics.library", "intuition.library",
    "utility.library", "icon.library", "layers.library",
};

void* cyberGraphics = nullptr;

}  // namespace

KtBase* GetKtBase()
{
    return basePointer;
}

// Registers in table order and stops at the first init that answers 0; the classes before it stay
// registered, as nothing is rolled back here.
uint32_t InitAllClasses()
{
    for (const InterfaceClass& entry : kInterfaceClasses)
        if (!entry.init())
            return 0;
    return 1;
}

// Calls each free function in registration order, not in reverse, and whether or not its init
// succeeded.
void FreeAllClasses()
{
    for (const InterfaceClass& entry : kInterfaceClasses)
        entry.free();
}

KtBase* OpenKtLibrary()
{
    std::lock_guard lock(OpenLock());
    if (base.openCount == 0) {
        // Set before the classes are registered, so an init function that calls GetKtBase already
        // gets the record.
        basePointer = &base;
        // These defaults return whenever the count rises from zero, so settings changed earlier do
        // not survive a full close and reopen.
        base.smartRefresh = 1;
        base.warnings = 0;
        base.toolTips = 0;
        base.toolTipDelay = 5;
        base.tabletPressureSeen = 0;
        for (const char* name : kHostLibraries)
            OpenLibrary(name, 0);
        cyberGraphics = OpenLibrary("cybergraphics.library", 40);
        // Runs with the open lock held, and the mutex is not recursive: an init function must not
        // open or close the library.
        InitAllClasses();
    }
    ++base.openCount;
    return &base;
}

void CloseKtLibrary()
{
    // The last close waits for what is still coming down in the background,
    // outside the lock: such a disposal may open and close the library.
    bool last = false;
    {
        std::lock_guard lock(OpenLock());
        // Only a forecast: the lock is released during the wait, so the count may have changed and
        // is tested again below.
        last = base.openCount == 1;
    }
    if (last)
        FinishBackgroundDisposals();
    std::lock_guard lock(OpenLock());
    // Zero is tested first, so a surplus close never lowers the count. With two users, the first
    // close takes it from 2 to 1 and returns; the second reaches 0 and goes on to the teardown.
    if (base.openCount == 0 || --base.openCount > 0)
        return;
    // Classes must outlive the threads counted here, so freeing waits for zero. LowerLiveThreads
    // takes no lock, so a thread can count itself out while this loop holds it.
    while (base.liveThreads.load(std::memory_order_acquire) > 0)
        Delay(10);
    CloseLibrary(cyberGraphics);
    cyberGraphics = nullptr;
    FreeAllClasses();
}

void RaiseLiveThreads()
{
    base.liveThreads.fetch_add(1, std::memory_order_acq_rel);
}

void LowerLiveThreads()
{
    // The release half pairs with the acquire load in CloseKtLibrary: what a thread wrote before
    // this call is visible there before the classes are freed.
    base.liveThreads.fetch_sub(1, std::memory_order_acq_rel);
}

void SetAppScreenFunction(AppScreenFunction function)
{
    appScreenFunction.store(function);
}

KtObject* AppScreen()
{
    // Loaded once, so the pointer tested is the pointer called even if SetAppScreenFunction
    // changes it meanwhile. Without a function the answer is null.
    const AppScreenFunction function = appScreenFunction.load();
    return function ? function() : nullptr;
}
