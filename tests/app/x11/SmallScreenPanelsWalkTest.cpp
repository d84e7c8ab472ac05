// The panel windows as a person meets them on a small screen: the editor
// starts on a screen of its own size, and every panel window must lie on
// the screen, every tab of every container inside its window, and every
// gadget of each page inside the window once its tab is pressed with the
// pointer. The inspection panel's page tabs, the text tool's options and
// every paint mode's options are shown and looked at the same way.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/panels/ModeList.h"
#include "app/panels/PixelInfoPlugin.h"
#include "app/panels/PluginContainer.h"
#include "app/panels/PluginContainerWindow.h"
#include "app/panels/RootPlugin.h"
#include "edit/tools/TextTool.h"
#include "image/ModeData.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Pages.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/SecondServer.h"
#include "tests/support/XServerLock.h"

namespace {

// Runs the editor on a server whose screen has the size under test and measures its panel windows
// against that screen, and their contents against the windows. GeometryOf asks the X server for a
// window's place and size, CheckInside walks the object tree comparing layout boxes with that
// size, and TabHolding and PressTab find a tab and bring its page to the front. Both tests gather
// faults as text during the walk and report them after it has ended, so one bad gadget does not
// hide the next. A page has to be in front before its contents are checked, since pages not shown
// are skipped.
struct ScreenSize {
    int width, height;
};

// googletest finds this by argument-dependent lookup and prints a parameter as "800x600" in its
// messages instead of as raw bytes.
void PrintTo(const ScreenSize& s, std::ostream* os)
{
    *os << s.width << "x" << s.height;
}

// Asks the outermost object, so a pointer to an inner part of an object still gives the name of
// the class it was made from; "?" stands in when there is none.
std::string ClassOf(KtObject* obj)
{
    KtObject* outer = OutermostObject(obj);
    return outer && outer->cls ? outer->cls->name : "?";
}

// True when the object is made over a class of that name.
bool IsA(KtObject* obj, const char* className)
{
    // Starts at the outermost part and follows super down, so an object of a derived class matches
    // as well, where ClassOf would give only the derived name.
    for (KtObject* part = OutermostObject(obj); part; part = part->super)
        if (part->cls && std::string(part->cls->name) == className)
            return true;
    return false;
}

// A box 96 wide and 20 high at left 4, top 30 reads "96x20 at 4,30".
std::string Describe(const LayoutBox& box)
{
    return std::to_string(box.width) + "x" + std::to_string(box.height) + " at " + std::to_string(box.left) + "," +
           std::to_string(box.top);
}

// A window as the X server has it: its inner area's place on the screen
// and its size.
struct XGeometry {
    // Stays false when there is no window or the server gives no attributes. The size is then 0 by
    // 0, and CheckInside finds every box that has a size outside it.
    bool known = false;
    int x = 0, y = 0, width = 0, height = 0;
};

XGeometry GeometryOf(Display* display, HostWindow* win)
{
    XGeometry g;
    XWindowAttributes attributes;
    if (!win || !XGetWindowAttributes(display, win->XWindow, &attributes))
        return g;
    ::Window child;
    // The x and y in the attributes are relative to the parent window, which may be a window
    // manager's frame, so the inner area's corner is translated to the root window instead.
    XTranslateCoordinates(display, win->XWindow, XDefaultRootWindow(display), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    g.known = true;
    return g;
}

// One panel window of the layout: what the walk needs to look inside it.
struct OpenPanelWindow {
    KtObject* window;
    HostWindow* host;
};

// Everything drawn of `obj` and below it must lie inside the window's inner
// area: hidden objects and pages not shown are not looked at, nor what a
// scrolling group or list holds, nor the choices of a pop-up (they open in
// a window of their own): only the list or pop-up itself must be inside.
void CheckInside(KtObject* obj, const XGeometry& g, const std::string& where, std::vector<std::string>* faults,
                 int depth = 0)
{
    const LayoutBox* box = BoxOf(obj);
    // An object without a box has not been laid out and is passed over without a fault; the depth
    // limit ends the recursion should the tree be unexpectedly deep.
    if (!box || depth > 60 || (box->flags & (LayoutBoxHidden | LayoutBoxOffPage)))
        return;
    // Touching the edge is still inside: in a window 420 wide, a box at left 380 may be 40 wide
    // but not 41. A box without area is not reported, though its members are still visited.
    if (box->width > 0 && box->height > 0 &&
        (box->left < 0 || box->top < 0 || box->left + box->width > g.width || box->top + box->height > g.height))
        faults->push_back(where + ": a " + ClassOf(obj) + " of " + Describe(*box) + " lies outside its window of " +
                          std::to_string(g.width) + "x" + std::to_string(g.height));
    // This comes after the box check on purpose: the scrolling group or pop-up has been measured
    // itself, and only its contents are left out.
    if (!HasGroupPart(obj) || IsA(obj, "VirtualGroup") || IsA(obj, "PopUp"))
        return;
    const KtWord mode = DoMethod(obj, Kt_GetLayoutMode);
    if (mode & KtLayoutVirtual)
        return;
    // Only the page in front is followed, so a caller that wants another page checked must bring
    // it forward first.
    if (mode & KtLayoutPages) {
        if (KtObject* page = KtWordObject(DoMethod(obj, Kt_GetPageObject)))
            CheckInside(page, g, where, faults, depth + 1);
        return;
    }
    for (KtObject* member : Members(obj))
        CheckInside(member, g, where, faults, depth + 1);
}

// Black pixels (text) inside a box of a window.
size_t TextPixels(Display* display, HostWindow* win, const LayoutBox& box)
{
    // Tells a drawn title from a blank one by counting pixels that are exactly black; lighter edge
    // pixels of smoothed letters do not count.
    size_t seen = 0;
    if (box.width <= 0 || box.height <= 0)
        return 0;
    // This reads what is on the display, so the window must be open and already drawn when it is
    // called.
    XImage* image = XGetImage(display, win->XWindow, box.left, box.top, unsigned(box.width), unsigned(box.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return 0;
    // The mask keeps the 24 colour bits and drops whatever the server leaves in the bits above
    // them.
    for (int y = 0; y < box.height; y++)
        for (int x = 0; x < box.width; x++)
            seen += (image->f.get_pixel(image, x, y) & 0xffffff) == 0;
    // Frees the pixel data together with the image structure.
    image->f.destroy_image(image);
    return seen;
}

// Stricter than CheckInside: a missing or empty box counts as not inside, so a tab or gadget that
// was never laid out is a fault here. A true result also means that the box pointer may be used.
bool InsideWindow(const LayoutBox* box, const XGeometry& g)
{
    return box && box->width > 0 && box->height > 0 && box->left >= 0 && box->top >= 0 &&
           box->left + box->width <= g.width && box->top + box->height <= g.height;
}

// The tab whose page holds `panel`, in any container of any panel window.
struct FoundTab {
    OpenPanelWindow window{};
    // Null means that no tab was found; callers test this before they use the other fields.
    KtObject* container = nullptr;
    PluginTabParts tab{};
};

// Goes through windows, containers and tabs in order and returns the first tab whose page has the
// panel somewhere below it.
FoundTab TabHolding(const std::vector<OpenPanelWindow>& windows, KtObject* panel)
{
    for (const OpenPanelWindow& w : windows)
        for (KtObject* container : PluginContainersIn(GetPanelWindowColumn(w.window))) {
            PluginTabParts tab{};
            // The index runs until GetPluginTab refuses it, which ends the loop after the
            // container's last tab.
            for (uint32_t i = 0; GetPluginTab(container, i, &tab); i++)
                if (Holds(tab.page, panel))
                    return {w, container, tab};
        }
    return {};
}

// Presses a container's tab with the pointer; true once its page shows.
bool PressTab(Pointer& pointer, const FoundTab& found)
{
    pointer.ClickOn(found.window.host, found.tab.label);
    KtObject* pages = GetPluginPages(found.container);
    // The page in front is compared, not a change of page, so pressing a tab that is already in
    // front succeeds too.
    return WaitFor([&] { return KtWordObject(DoMethod(pages, Kt_GetPageObject)) == found.tab.page; });
}

// The parameter is the screen size, so each test below runs once for each size in the list at the
// end.
class SmallScreenPanelsWalk : public EditorWalk, public testing::WithParamInterface<ScreenSize> {};

TEST_P(SmallScreenPanelsWalk, EveryTabAndGadgetOfThePanelWindowsCanBeReached)
{
    const ScreenSize screen = GetParam();
    // Outside the child server the test only starts a server with the wanted screen and returns;
    // the walk below happens where InChildServer() is true.
    if (!InChildServer()) {
        XServerLock lock;
        SkipWalk();
        // For 800 by 600 the last argument is "800x600x24": the depth of 24 bits suits the colour
        // mask in TextPixels.
        RunOnSecondServer({"-screen", "0", std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24"});
        return;
    }
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    std::vector<std::string> faults;
    // These live outside the walk because the expectations read them after RunWalking has
    // returned.
    size_t windowCount = 0, inspectionPages = 0;
    std::set<std::string> reached;   // the panels whose tabs lie inside their windows
    // Below any tab on the screen, so the first tab measured replaces it.
    int lowestTabBottom = -1;
    std::string lowestTab;
    bool lowestShown = false, textToolChosen = false, textOptionsShown = false;
    // The -1 marks a choice that was never read, which cannot be mistaken for the first choice, 0.
    int antiAliasChoices = 0, antiAliasShown = -1;
    bool antiAliasChosen = false;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        // The walk has a connection of its own for geometry and pixels, closed again at its end.
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return Fail("no display for the walk");
        std::vector<OpenPanelWindow> windows;
        for (KtObject* window : PanelWindows()) {
            HostWindow* host = OpenWindowOf(window);
            if (!host) {
                faults.push_back("a panel window did not open");
                continue;
            }
            windows.push_back({window, host});
        }
        windowCount = windows.size();
        // Gives the windows time to be placed and laid out before they are measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // Each window on the screen; each tab inside its window, pressed,
        // its page shown with the panel's title drawn and every gadget
        // inside the window.
        struct Pressed {
            FoundTab found;
            std::string name;
            int bottom;
        };
        // Tabs are collected before any is pressed, so all are measured in the starting layout and
        // the lowest one is known by the time its page is looked at.
        std::vector<Pressed> tabs;
        for (const OpenPanelWindow& w : windows) {
            const XGeometry g = GeometryOf(display, w.host);
            const std::string at = std::to_string(g.width) + "x" + std::to_string(g.height) + " at " +
                                   std::to_string(g.x) + "," + std::to_string(g.y);
            // Compares the inner area only: on a screen 800 wide, a window 220 wide may start at
            // 580 but not at 590, where it would end at 810.
            if (!g.known || g.x < 0 || g.y < 0 || g.x + g.width > screen.width || g.y + g.height > screen.height)
                faults.push_back("a panel window of " + at + " does not lie on the screen");
            for (KtObject* container : PluginContainersIn(GetPanelWindowColumn(w.window))) {
                PluginTabParts tab{};
                for (uint32_t i = 0; GetPluginTab(container, i, &tab); i++) {
                    KtObject* panel = KtWordObject(DoMethod(tab.page, Kt_GetFirstGroupObject));
                    const char* title =
                        panel ? KtWordPointer<const char>(DoMethod(panel, Kt_GetPluginTitle)) : nullptr;
                    const std::string name = title ? title : "an empty tab";
                    const LayoutBox* box = BoxOf(tab.label);
                    if (!InsideWindow(box, g)) {
                        // A tab outside its window is neither pressed nor entered in the reached
                        // set, so its panel is also missed in the comparison at the end.
                        faults.push_back("the tab of " + name + " (" + (box ? Describe(*box) : "no box") +
                                         ") lies outside its window of " + at);
                        continue;
                    }
                    // The bottom is in screen coordinates, so tabs of different windows can be
                    // compared: a window at y 30 with a tab at top 500, 20 high, gives 550.
                    tabs.push_back({{w, container, tab}, name, g.y + box->top + box->height});
                    reached.insert(ClassOf(panel));
                }
            }
        }
        for (const Pressed& p : tabs) {
            // On a tie the first tab keeps the name, but the later test compares bottoms, so a
            // title shown by any tab at that height counts.
            if (p.bottom > lowestTabBottom) {
                lowestTabBottom = p.bottom;
                lowestTab = p.name;
            }
        }
        for (const Pressed& p : tabs) {
            const bool shown = PressTab(pointer, p.found);
            if (!shown) {
                faults.push_back("pressing the tab of " + p.name + " did not show its page");
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Measured again after the press, since the window may have another size with this
            // page in front.
            const XGeometry g = GeometryOf(display, p.found.window.host);
            CheckInside(p.found.tab.page, g, p.name, &faults);
            KtObject* panel = KtWordObject(DoMethod(p.found.tab.page, Kt_GetFirstGroupObject));
            RootPluginParts parts{};
            if (panel && GetRootPluginParts(panel, &parts)) {
                const LayoutBox* title = BoxOf(parts.titleText);
                // A title with fewer than 20 black pixels is taken as not drawn, which catches a
                // page that is in front but still blank.
                if (!title || TextPixels(display, p.found.window.host, *title) < 20)
                    faults.push_back("the page of " + p.name + " shows no title when its tab is pressed");
                else if (p.bottom == lowestTabBottom)
                    lowestShown = true;
            }
        }

        // The inspection panel's own page tabs, each pressed in turn.
        KtObject* inspection = nullptr;
        // A second pass, because the first one has since brought other pages forward. The class is
        // tested before PressTab, so only the inspection tab is pressed again.
        for (const Pressed& p : tabs) {
            KtObject* panel = KtWordObject(DoMethod(p.found.tab.page, Kt_GetFirstGroupObject));
            if (ClassOf(panel) == "InspectionPlugin" && PressTab(pointer, p.found)) {
                inspection = panel;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                const XGeometry g = GeometryOf(display, p.found.window.host);
                KtObject* pages = GetInspectionParts(panel).pages;
                std::vector<KtObject*> buttons;
                // Other members of the tab row are left out, so that a button's index in this list
                // can be compared with the page number below.
                for (KtObject* member : Members(KtWordObject(DoMethod(pages, Kt_GetTabRow))))
                    if (ClassOf(member) == "Button")
                        buttons.push_back(member);
                for (size_t i = 0; i < buttons.size(); i++) {
                    const std::string name = "the inspection page " + std::to_string(i);
                    if (!InsideWindow(BoxOf(buttons[i]), g)) {
                        faults.push_back("the tab of " + name + " (" + Describe(*BoxOf(buttons[i])) +
                                         ") lies outside its window");
                        continue;
                    }
                    pointer.ClickOn(p.found.window.host, buttons[i]);
                    if (!WaitFor([&] { return DoMethod(pages, Kt_GetPage) == i; })) {
                        faults.push_back("pressing the tab of " + name + " did not show it");
                        continue;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    inspectionPages++;
                    // Checks the whole panel, tab row included; CheckInside itself follows just
                    // the page in front.
                    CheckInside(panel, g, name, &faults);
                }
            }
        }
        if (!inspection)
            faults.push_back("no inspection panel could be shown");

        // The text tool's options, chosen on the tool bar while another tab
        // of their container is in front, then shown on the tool-options tab.
        ImageLibBase* base = GetImageLibBase();
        const FoundTab toolTab = TabHolding(windows, base->toolOptionsPanel);
        PluginTabParts first{};
        // Puts another page in front so that the tool is chosen while its options are out of
        // sight. Nothing is pressed when the tool options are themselves on the first tab.
        if (toolTab.container && GetPluginTab(toolTab.container, 0, &first) && first.page != toolTab.tab.page &&
            !PressTab(pointer, {toolTab.window, toolTab.container, first}))
            faults.push_back("the first tab of the tool options' container could not be pressed");
        textToolChosen = ChooseTool(pointer, main, "TextTool");
        KtObject* tool = base->currentTool.load();
        TextToolParts parts{};
        if (textToolChosen && GetTextToolParts(tool, &parts)) {
            const FoundTab found = TabHolding(windows, base->toolOptionsPanel);
            // The tab's page must come forward first; the size field is then waited for, since it
            // may join the panel only some time after the tool was chosen.
            textOptionsShown =
                found.container && PressTab(pointer, found) &&
                WaitFor([&] { return Holds(base->toolOptionsPanel, parts.sizeField); });
            if (textOptionsShown) {
                std::this_thread::sleep_for(std::chrono::milliseconds(400));
                const XGeometry g = GeometryOf(display, found.window.host);
                CheckInside(found.tab.page, g, "the text tool's options", &faults);
                const std::pair<const char*, KtObject*> gadgets[] = {
                    {"font list", parts.fontList}, {"size field", parts.sizeField}, {"anti-alias choice", parts.antiAlias}};
                // Read before the pop-up is used: this is the choice the tool starts with, and the
                // step below changes it to 0.
                if (parts.antiAlias) {
                    antiAliasChoices = int(DoMethod(parts.antiAlias, Kt_CountMembers));
                    antiAliasShown = int(DoMethod(parts.antiAlias, Kt_GetPage));
                }
                // Also guards the box used below, since InsideWindow is false for a null one.
                if (InsideWindow(BoxOf(parts.antiAlias), g)) {
                    // Pressed, it lists the choices in a pop-up with the
                    // current one under the pointer; let go on the first.
                    const LayoutBox* box = BoxOf(parts.antiAlias);
                    pointer.MoveTo(found.window.host, box->left + box->width / 2, box->top + box->height / 2, 100);
                    // The button stays down while the pointer goes to the entry, and letting go
                    // makes the choice.
                    pointer.Button(true);
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    KtObject* none = KtWordObject(DoMethod(parts.antiAlias, Kt_GetFirstGroupObject));
                    RenderInfo* ri = none ? ObtainRenderInfo(none) : nullptr;
                    HostWindow* popUp = ri ? ri->window : nullptr;
                    // An entry whose window is still the panel window means no pop-up has opened;
                    // the pointer then stays put and the wait for choice 0 decides.
                    if (popUp && popUp != found.window.host) {
                        const LayoutBox* entry = BoxOf(none);
                        pointer.MoveTo(popUp, entry->left + entry->width / 2, entry->top + entry->height / 2, 100);
                    }
                    // The render info is held while the pop-up's window is in use and given back
                    // before the button goes up.
                    if (ri)
                        ReleaseRenderInfo(ri);
                    // Let go whether or not the pop-up was found, so the button is not left down
                    // for the rest of the walk.
                    pointer.Button(false);
                    antiAliasChosen = WaitFor([&] { return DoMethod(parts.antiAlias, Kt_GetPage) == 0; });
                }
                for (const auto& [name, gadget] : gadgets)
                    if (!gadget || !InsideWindow(BoxOf(gadget), g))
                        faults.push_back(std::string("the text tool's ") + name + " " +
                                         (gadget ? Describe(*BoxOf(gadget)) : "(none)") + " lies outside its window");
            }
        }
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    // Stops here when the walk was cut short, since the counts below would then say nothing
    // useful.
    ASSERT_EQ(Failure(), "");
    EXPECT_GE(windowCount, 1u) << "no panel window opened";
    // Compared as a whole set: a panel missing from the tabs fails, and so does one that is not
    // named here.
    const std::set<std::string> layoutPanels = {"ModeOptionsPlugin",   "ToolOptionsPlugin", "ImageControlPlugin",
                                                "MediaPlugin",         "ColourChooserPlugin", "PreviewPlugin",
                                                "CoordsPlugin",        "InspectionPlugin",  "KTIOPlugin"};
    EXPECT_EQ(reached, layoutPanels) << "the layout's panels are not all on tabs inside the windows";
    EXPECT_TRUE(lowestShown) << "pressing the lowest tab (" << lowestTab << ") did not show its page";
    EXPECT_EQ(inspectionPages, 3u) << "the inspection panel's pages were not all shown";
    EXPECT_TRUE(textToolChosen);
    EXPECT_TRUE(textOptionsShown) << "the text tool's options did not show on the tool-options tab";
    // None, low, medium and high, the last one chosen.
    EXPECT_EQ(antiAliasChoices, 4);
    // Counted from 0, so 3 is the last of the four choices.
    EXPECT_EQ(antiAliasShown, 3);
    EXPECT_TRUE(antiAliasChosen) << "the first anti-alias choice could not be chosen with the pointer";
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
    EXPECT_EQ(requesters.count(), 1u) << "nothing but the quit question may be asked";
}

// Each paint mode chosen for a picture's layer in turn: its options, shown
// on the mode-options tab, lie inside the panel window, and the window on
// the screen.
TEST_P(SmallScreenPanelsWalk, EveryModesOptionsLieInsideThePanelWindow)
{
    const ScreenSize screen = GetParam();
    if (!InChildServer()) {
        XServerLock lock;
        SkipWalk();
        RunOnSecondServer({"-screen", "0", std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24"});
        return;
    }
    NetpbmPicture picture;
    picture.width = 64;
    picture.height = 48;
    picture.channels = 3;
    // Three bytes for each of 64 by 48 pixels, 9216 in all, each 140: an even grey.
    picture.pixels.assign(size_t(64 * 48 * 3), 140);
    const std::string path = (Directory() / "plain.ppm").string();
    ASSERT_TRUE(WriteNetpbm(path, picture));
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    std::vector<std::string> faults, shown;
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return Fail("no display for the walk");
        ImageLibBase* base = GetImageLibBase();
        std::vector<OpenPanelWindow> windows;
        for (KtObject* window : PanelWindows())
            if (HostWindow* host = OpenWindowOf(window))
                windows.push_back({window, host});
        const FoundTab modeTab = TabHolding(windows, base->modeOptionsPanel);
        const OpenedPicture opened = OpenInView(path);
        // The page is pressed last, after the picture has opened, so it is in front when the modes
        // begin to change.
        if (!modeTab.container || !opened.document || !opened.window || !PressTab(pointer, modeTab)) {
            XCloseDisplay(display);
            return Fail("the mode options could not be shown beside a picture");
        }
        // The pointer rests on the options while the modes change, as the
        // pointer of a person looking at each mode's options in turn does.
        const LayoutBox* page = BoxOf(modeTab.tab.page);
        // The point is relative to the window, 12 pixels in from the page's corner.
        pointer.MoveTo(modeTab.window.host, page->left + 12, page->top + 12);
        for (size_t i = 0; i < FlatModeNameCount; i++) {
            const char* name = FlatModeNames[i];
            // The table has an entry without a name, which is why the count expected at the end is
            // one less than its length.
            if (!name)
                continue;
            // Taken before the message goes out, so the new mode object can be told from the old
            // one.
            KtObject* before = CurrentMode();
            ImageInstance* document = LockActiveImage(ImageLockRead);
            ImageInstance* layer = document ? document->currentLayer : nullptr;
            // The lock is held just long enough to read the layer pointer and is released before
            // the message is sent.
            if (document)
                UnlockImage(document, ImageLockRead);
            if (!layer) {
                faults.push_back("the picture has no layer");
                break;
            }
            PushObjectMessage(ImageObject(layer), Kt_SetLayerMode, name, 0);
            const bool changed = WaitFor([&] {
                KtObject* now = CurrentMode();
                // A mode object other than the earlier one is needed, or the old mode's options
                // could pass for the new. "Paint" is exempt, so a layer that already has that mode
                // passes.
                if (!now || (now == before && std::string(name) != "Paint"))
                    return false;
                KtObject* panel = KtWordObject(DoMethod(now, Kt_GetModeOptionsPanel));
                // A mode without a panel matches an empty holder, as both sides are then null.
                return KtWordObject(DoMethod(base->modeOptionsHolder, Kt_GetFirstGroupObject)) == panel;
            });
            if (!changed) {
                faults.push_back(std::string("the options of ") + name + " did not show");
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            shown.push_back(name);
            // Read again for each mode, because options of another size may have resized or moved
            // the window.
            const XGeometry g = GeometryOf(display, modeTab.window.host);
            if (!g.known || g.x < 0 || g.y < 0 || g.x + g.width > screen.width || g.y + g.height > screen.height)
                faults.push_back(std::string("with the options of ") + name + " the panel window of " +
                                 std::to_string(g.width) + "x" + std::to_string(g.height) + " at " +
                                 std::to_string(g.x) + "," + std::to_string(g.y) + " does not lie on the screen");
            CheckInside(modeTab.tab.page, g, std::string("the options of ") + name, &faults);
        }
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(shown.size(), FlatModeNameCount - 1) << "not every mode's options were shown";
    for (const std::string& fault : faults)
        ADD_FAILURE() << fault;
    EXPECT_EQ(requesters.count(), 1u) << "nothing but the quit question may be asked";
}

// Both tests run at both sizes, four runs in all.
INSTANTIATE_TEST_SUITE_P(Screens, SmallScreenPanelsWalk, testing::Values(ScreenSize{800, 600}, ScreenSize{1024, 768}),
                         [](const testing::TestParamInfo<ScreenSize>& info) {
                             // Test names may hold only letters, digits and underscores, which
                             // "800x600" satisfies.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace
