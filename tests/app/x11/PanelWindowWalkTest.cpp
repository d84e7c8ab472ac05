// The panel windows of the running editor, used as a person uses them: the
// layout's window opens with the mode options on a tab of their own, the
// options follow the current layer's mode, closing windows asks or refuses
// as it should, and panels are dragged by their titles into another
// container or out into a window of their own.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/panels/ModeOptionsPlugin.h"
#include "app/panels/PaintModeSelectorPlugin.h"
#include "app/panels/PluginContainer.h"
#include "app/panels/PluginContainerWindow.h"
#include "app/panels/RootPlugin.h"
#include "image/HubMethods.h"
#include "image/ImageLock.h"
#include "image/ModeData.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/widgets/BitMap.h"
#include "kt/widgets/Window.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

using PanelWindowWalk = EditorWalk;

// Title of the message that must not appear during a walk; the dragging test compares each
// recorded title with it.
constexpr const char* kInternalError = "Kt.library Internal Error";

// The panel window that holds the object, or NULL.
KtObject* WindowHolding(KtObject* obj)
{
    // Asks each panel window in turn, so the answer follows a panel that has been dragged. The
    // tests compare the results from before and after a move.
    for (KtObject* window : PanelWindows())
        if (Holds(window, obj))
            return window;
    return nullptr;
}

// Looks inside the window's column and returns null when no container is there.
KtObject* FirstContainer(KtObject* window)
{
    const std::vector<KtObject*> containers = PluginContainersIn(GetPanelWindowColumn(window));
    return containers.empty() ? nullptr : containers.front();
}

// Returns the page behind the first tab, or null if the container has no tab. Panels are children
// of this page, so it serves both to find a panel and as a place to drop one.
KtObject* FirstPluginPage(KtObject* container)
{
    PluginTabParts tab{};
    return GetPluginTab(container, 0, &tab) ? tab.page : nullptr;
}

// Building a std::string from a null pointer is undefined, so a text without a label gives an
// empty string.
std::string LabelOf(KtObject* text)
{
    const char* label = KtWordPointer<const char>(DoMethod(text, Kt_GetLabel));
    return label ? label : "";
}

// Gives the box of the title text, which is the part of a panel it can be dragged by. Null means
// that the object has no such parts.
const LayoutBox* TitleBox(KtObject* panel)
{
    RootPluginParts parts{};
    return GetRootPluginParts(panel, &parts) ? BoxOf(parts.titleText) : nullptr;
}

// A window's place on the screen, read under Forbid as the X event thread
// writes it when the window moves.
struct Edges {
    int left, top;
};

// Both numbers are copied in one go, so they belong to the same position even if the window is
// moving. Permit must follow each Forbid, which is why nothing returns in between.
Edges EdgesOf(HostWindow* win)
{
    Forbid();
    const Edges edges{win->LeftEdge, win->TopEdge};
    Permit();
    return edges;
}

// Press on the panel's title, move in steps to (toX, toY) of `toWin`'s
// inner area (which may lie outside it) and let go.
void DragTitle(Pointer& pointer, HostWindow* fromWin, KtObject* panel, HostWindow* toWin, int toX, int toY)
{
    // The centre of the title is the point that is gripped, and the moves below start from it.
    const LayoutBox* title = TitleBox(panel);
    const int fx = title->left + title->width / 2, fy = title->top + title->height / 2;
    pointer.MoveTo(fromWin, fx, fy, 100);
    pointer.Button(true);
    // Both windows are read after the press and before the first move, so the whole path is worked
    // out from one fixed state.
    const Edges from = EdgesOf(fromWin), to = EdgesOf(toWin);
    // Turns a point inside the window into a screen position: the window's edge, plus its border,
    // plus the offset within. The two windows can be compared only in these shared coordinates.
    int fromRootX = from.left + fromWin->BorderLeft + fx;
    int fromRootY = from.top + fromWin->BorderTop + fy;
    int toRootX = to.left + toWin->BorderLeft + toX;
    int toRootY = to.top + toWin->BorderTop + toY;
    // Moves stay relative to the window where the press began. If fx is 50 at screen position 150
    // and the target is at 390, the way is 240: step 1 goes to 70 and step 12 to 290, which is 390
    // on the screen. Multiplying before dividing makes the last step land exactly.
    for (int step = 1; step <= 12; step++)
        pointer.MoveTo(fromWin, fx + (toRootX - fromRootX) * step / 12, fy + (toRootY - fromRootY) * step / 12,
                       40);
    pointer.Button(false);
}

// Keeps the order in which the messages were shown, so a test can compare the whole sequence at
// once.
std::vector<std::string> Titles(const RequesterRecorder& recorder)
{
    std::vector<std::string> titles;
    for (const RequesterRecorder::Shown& shown : recorder.shown())
        titles.push_back(shown.title);
    return titles;
}

TEST_F(PanelWindowWalk, TheLayoutsWindowHoldsTheModeOptionsWhichFollowTheLayersMode)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picturePath = scratch.file("plain.ppm");
    NetpbmPicture picture;
    picture.width = 120;
    picture.height = 90;
    picture.channels = 3;
    picture.pixels.assign(size_t(120 * 90 * 3), 128);
    ASSERT_TRUE(WriteNetpbm(picturePath, picture));

    size_t windows = 0;
    bool panelInWindow = false, iconLoaded = false, panelShown = false, panelLeft = false;
    std::string tabLabel, modeText;
    KtObject* ownPanel = nullptr;
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        windows = PanelWindows().size();
        KtObject* window = WindowHolding(base->modeOptionsPanel);
        panelInWindow = window != nullptr && base->modeOptionsHolder != nullptr;
        if (!window)
            return Fail("the mode options are in no panel window");
        // A window object may exist before its window is on the screen, so both are checked and
        // each has its own failure text.
        if (!OpenWindowOf(window))
            return Fail("the panel window did not open");
        PluginTabParts tab{};
        if (!GetPluginTab(FirstContainer(window), 0, &tab))
            return Fail("the panel window has no tab");
        tabLabel = LabelOf(tab.text);
        // The expected text comes from the catalogue, so the comparison holds in whatever language
        // the editor runs.
        modeText = CatalogueString(catalogue::kMode);
        iconLoaded = GetBitMapPicture(tab.icon).width == 14;

        auto* document =
            KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picturePath.c_str()));
        // The document alone isn't enough: the steps below call methods on the current mode, so
        // the wait goes on until there is one.
        if (!document || !WaitFor([] { return CurrentMode() != nullptr; }))
            return Fail("the picture did not open with a layer");
        // The holder shows whatever panel the current mode brings (modes
        // without one show it empty): give the mode a panel of its own.
        KtObject* mode = CurrentMode();
        // TAG_DONE ends each list of attributes; without it NewObject would read past the
        // arguments.
        ownPanel = NewObject("RootPlugin", Kt_SetPluginTitle, "Own settings", TAG_DONE);
        DoMethod(ownPanel, Kt_AddTail, NewObject("Text", Kt_SetLabel, "a setting", TAG_DONE));
        DoMethod(mode, Kt_SetModeOptionsPanel, ownPanel);
        // Hands the mode the layer it already has. Nothing about the layer changes, but after this
        // call the new panel is expected to show in the holder.
        DoMethod(mode, Kt_SetModeLayer, DoMethod(mode, Kt_GetModeLayer));
        // Checks for a parent first and then for the window, so a panel shown in some other place
        // doesn't pass.
        panelShown = WaitFor([&] { return GetParentObject(ownPanel) != nullptr && Holds(window, ownPanel); });
        // Another mode, applied: its panel (or none) takes the place.
        pointer.ClickOn(main, GetPaintModeSelectorParts(RunningToolBar().modeSelector).next);
        // The result isn't tested here, because the wait after the next click fails as well if the
        // mode stays the same.
        WaitFor([&] { return CurrentMode() != mode; });
        pointer.ClickOn(main, RunningToolBar().fixButton);
        panelLeft = WaitFor([&] {
            KtObject* now = CurrentMode();
            if (!now || now == mode)
                return false;
            // May be null for a mode without a panel. The holder's first object must then be null
            // too, so an empty holder passes as the right answer for such a mode.
            KtObject* expected = KtWordObject(DoMethod(now, Kt_GetModeOptionsPanel));
            return KtWordObject(DoMethod(base->modeOptionsHolder, Kt_GetFirstGroupObject)) == expected;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(windows, 1u);
    EXPECT_TRUE(panelInWindow);
    EXPECT_EQ(tabLabel, modeText) << "the tab shows the panel's tab text";
    EXPECT_TRUE(iconLoaded) << "the tab shows no icon on a tall screen";
    EXPECT_TRUE(panelShown) << "the mode's panel did not show in the mode options";
    EXPECT_TRUE(panelLeft) << "the mode options did not follow the new mode";
    EXPECT_EQ(Titles(requesters), std::vector<std::string>{"Lumivar"}) << "only the quit question is asked";
}

// Two panel windows: the mode options with the undo panel, and the mode
// selector on its own.
constexpr const char* kTwoWindows =
    "VGroup\n{\n"
    "\tPluginContainerWindow\n\t{\n\t\tPluginContainer\n\t\t{\n"
    "\t\t\tModeOptionsPlugin\n\t\t\t{\n\t\t\t}\n\t\t\tUndoRedoPlugin\n\t\t\t{\n\t\t\t}\n\t\t}\n\t}\n"
    "\tPluginContainerWindow\n\t{\n\t\tKt_SetWindowX,\t\t\t700,\n\t\tKt_SetWindowY,\t\t\t420,\n"
    "\t\tPluginContainer\n\t\t{\n\t\t\tPaintModeSelectorPlugin\n\t\t\t{\n\t\t\t}\n\t\t}\n\t}\n"
    "}\n";

TEST_F(PanelWindowWalk, ClosingRulesAndDraggingPanelsBetweenWindows)
{
    XServerLock lock;
    {
        // Written before RunWalking starts the editor, in a block of its own so that the file is
        // flushed and closed by then. It replaces whatever layout was there.
        std::ofstream layout(Directory() / "Data/Prefs/PluginContainerSnapShot.KtStr", std::ios::trunc);
        layout << kTwoWindows;
    }
    size_t windowsAtStart = 0, windowsAfterRefusal = 0, windowsAfterDetach = 0, windowsAfterClose = 0;
    std::vector<RequesterRecorder::Shown> refused;
    std::string refusal;
    bool movedIn = false, detached = false, detachedOpen = false, detachedNearDrop = false, refusedStayedOpen = false;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        ImageLibBase* base = GetImageLibBase();
        windowsAtStart = PanelWindows().size();
        refusal = CatalogueString(catalogue::kPanelCannotClose);
        KtObject* optionsWindow = WindowHolding(base->modeOptionsPanel);
        KtObject* selector = nullptr;
        // The layout has two windows, so the one that isn't the options window holds the selector.
        // Its panel is the first object on the first page.
        for (KtObject* window : PanelWindows())
            if (window != optionsWindow)
                selector = KtWordObject(DoMethod(FirstPluginPage(FirstContainer(window)), Kt_GetFirstGroupObject));
        // Kept for later, because the selector leaves this window and the window must still be
        // found to be closed.
        KtObject* selectorWindow = WindowHolding(selector);
        HostWindow* optionsWin = optionsWindow ? OpenWindowOf(optionsWindow) : nullptr;
        HostWindow* selectorWin = selectorWindow ? OpenWindowOf(selectorWindow) : nullptr;
        if (!optionsWin || !selectorWin || !TitleBox(selector))
            return Fail("the two panel windows of the layout did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // Only the message about the refused close gets this answer. It is set back to 1 before
        // the walk ends, as the quit question needs Ok.
        requesters.setAnswer(0);
        pointer.Close(optionsWin);
        WaitFor([&] { return requesters.count() > 0; }, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        refused = requesters.shown();
        // The messages are copied and then cleared, so the final check of the titles sees only
        // what came after the refusal.
        requesters.clear();
        requesters.setAnswer(1);
        windowsAfterRefusal = PanelWindows().size();
        // Compares the window itself and not just the count, so a window closed and opened afresh
        // would not pass.
        refusedStayedOpen = WindowHolding(base->modeOptionsPanel) == optionsWindow;

        // The selector onto the other window's page.
        KtObject* page = FirstPluginPage(FirstContainer(optionsWindow));
        // The drop point is halfway across the page and 6 pixels above its lower edge. A page with
        // top 20 and height 300 gives y 314, near the end of the page.
        const LayoutBox* pageBox = BoxOf(page);
        DragTitle(pointer, selectorWin, selector, optionsWin, pageBox->left + pageBox->width / 2,
                  pageBox->top + pageBox->height - 6);
        movedIn = WaitFor([&] { return WindowHolding(selector) == optionsWindow; }, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // The mode options out where no window is.
        DragTitle(pointer, optionsWin, base->modeOptionsPanel, optionsWin, 1100 - EdgesOf(optionsWin).left,
                  950 - EdgesOf(optionsWin).top);
        detached = WaitFor([&] {
            KtObject* home = WindowHolding(base->modeOptionsPanel);
            // The panel must be in a third window. Being in no window, still in its own or in the
            // selector's old one doesn't count.
            return home && home != optionsWindow && home != selectorWindow;
        }, 3000);
        // Looks for the new window only if the panel has moved, since otherwise this would find
        // the old window and report it as the new one.
        if (detached) {
            HostWindow* opened = OpenWindowOf(WindowHolding(base->modeOptionsPanel), 3000);
            detachedOpen = opened != nullptr;
            // It opens where the title was let go, give or take the title's offset.
            if (opened) {
                // The drop was aimed by subtracting the window's edge from 1100 and 950. With the
                // edge at 20, the offset 1080 leads back to 1100 on the screen, plus the border.
                // The limit of 150 covers that border and the grip point within the title.
                const Edges at = EdgesOf(opened);
                detachedNearDrop = std::abs(at.left - 1100) < 150 && std::abs(at.top - 950) < 150;
            }
        }
        // Counted before the old window is closed, and used as the base for the wait below: 3
        // windows now, 2 after the close.
        windowsAfterDetach = PanelWindows().size();

        // The selector's old window now holds nothing that keeps it open.
        pointer.Close(selectorWin);
        WaitFor([&] { return PanelWindows().size() == windowsAfterDetach - 1; }, 3000);
        windowsAfterClose = PanelWindows().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(windowsAtStart, 2u);
    // Must hold before the first element is read. It also shows that one attempt to close gives
    // one message and not several.
    ASSERT_EQ(refused.size(), 1u) << "closing the window of the mode options asked nothing";
    EXPECT_EQ(refused[0].title, "Lumivar");
    EXPECT_EQ(refused[0].text, refusal);
    EXPECT_EQ(windowsAfterRefusal, 2u);
    EXPECT_TRUE(refusedStayedOpen);
    EXPECT_TRUE(movedIn) << "the selector did not move into the other container";
    EXPECT_TRUE(detached) << "the mode options did not get a window of their own";
    EXPECT_TRUE(detachedOpen) << "the new panel window did not open";
    EXPECT_TRUE(detachedNearDrop) << "the new panel window did not open where the panel was dropped";
    EXPECT_EQ(windowsAfterDetach, 3u);
    EXPECT_EQ(windowsAfterClose, 2u) << "the emptied window did not close";
    for (const std::string& title : Titles(requesters))
        EXPECT_NE(title, kInternalError);
    EXPECT_EQ(Titles(requesters), std::vector<std::string>{"Lumivar"}) << "only the quit question is asked";
}

// With only one panel window, closing it is treated as a wish to quit. The walk answers no and
// then checks that the same window is still there.
TEST_F(PanelWindowWalk, ClosingTheOnlyPanelWindowAsksToQuitAndCancelKeepsIt)
{
    XServerLock lock;
    std::vector<RequesterRecorder::Shown> asked;
    std::string question;
    bool stillOpen = false;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        ImageLibBase* base = GetImageLibBase();
        question = CatalogueString(catalogue::kQuitQuestion);
        KtObject* window = WindowHolding(base->modeOptionsPanel);
        HostWindow* win = window ? OpenWindowOf(window) : nullptr;
        if (!win)
            return Fail("the panel window did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Answers the question with cancel. Left at 1, the editor would quit here and the rest of
        // the walk would have nothing to look at.
        requesters.setAnswer(0);
        pointer.Close(win);
        WaitFor([&] { return requesters.count() > 0; }, 3000);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        asked = requesters.shown();
        // Cleared only after the copy was taken. The answer then goes back to 1, so that the quit
        // at the end of the walk isn't cancelled as well.
        requesters.clear();
        requesters.setAnswer(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Read after a pause, so a window that closes late is noticed. The count alone would also
        // accept a replacement, so the original window object must still have its window open.
        stillOpen = PanelWindows().size() == 1 && OpenWindowOf(window, 500) != nullptr;
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    // Exactly one question is expected, and the checks below rely on that element being there.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Lumivar");
    EXPECT_EQ(asked[0].text, question);
    EXPECT_TRUE(stillOpen) << "cancelling the quit question closed the panel window";
}

}  // namespace
