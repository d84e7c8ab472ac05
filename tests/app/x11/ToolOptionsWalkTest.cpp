// The tool-options panel in the running editor on a screen of 800 x 600:
// the layout's panel window holds it, it shows nothing while the current
// tool has no options, and each tool chosen on the tool bar with the
// pointer brings its own options into it, drawn inside the screen.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/panels/PluginContainerWindow.h"
#include "edit/tools/CropTool.h"
#include "edit/tools/ImageTools.h"
#include "edit/tools/TextTool.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/SecondServer.h"
#include "tests/support/XServerLock.h"

namespace {

constexpr int kScreenWidth = 800, kScreenHeight = 600;
constexpr int kReadableWidth = 40;

KtObject* WindowHolding(KtObject* obj)
{
    for (KtObject* window : PanelWindows())
        if (Holds(window, obj))
            return window;
    return nullptr;
}

KtObject* Shown()
{
    return KtWordObject(DoMethod(GetImageLibBase()->toolOptionsHolder, Kt_GetFirstGroupObject));
}

// A rectangle of a window's pixels as 0xRRGGBB words, read on the caller's
// connection; empty when it cannot be read.
std::vector<uint32_t> Pixels(Display* display, HostWindow* win, const LayoutBox& box)
{
    std::vector<uint32_t> pixels;
    if (box.width <= 0 || box.height <= 0)
        return pixels;
    XImage* image = XGetImage(display, win->XWindow, box.left, box.top, unsigned(box.width),
                              unsigned(box.height), AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < box.height; y++)
        for (int x = 0; x < box.width; x++)
            pixels.push_back(uint32_t(image->f.get_pixel(image, x, y) & 0xffffff));
    image->f.destroy_image(image);
    return pixels;
}

// What the walk saw with one tool current.
struct Seen {
    bool current = false;         // the tool became current
    bool expected = false;        // the holder showed what the tool brings
    bool onScreen = false;        // its gadgets lay inside the window and the screen
    KtObject* shown = nullptr;    // what the holder showed
    size_t textPixels = 0;        // black pixels inside its panel
    size_t colours = 0;           // distinct colours inside its panel
    std::vector<uint32_t> pixels; // the shown options on screen
    std::string where;            // the options' box and the window, for a failure
};

struct ToolCase {
    const char* className;
    bool hasOptions;
};

// Tool-bar order, with every tool that brings options between tools that
// bring none, so that each change is seen both ways.
constexpr ToolCase kTools[] = {
    {"LineTool", false},  {"CropTool", true},     {"EllipseTool", false},     {"FillTool", true},
    {"PositionTool", true}, {"MagnifyTool", false}, {"TextTool", true}, {"ColourPickerTool", false},
    {"CropTool", true},   {"DrawTool", false},
};

// The tool's own gadget inside what the holder shows, or NULL when the test
// has no handle on one.
KtObject* OwnGadget(KtObject* tool, const char* className)
{
    const std::string name = className;
    if (name == "CropTool") {
        CropToolParts parts{};
        return GetCropToolParts(tool, &parts) ? parts.apply : nullptr;
    }
    if (name == "PositionTool")
        return GetPositionToolParts(tool).xField;
    if (name == "TextTool") {
        TextToolParts parts{};
        return GetTextToolParts(tool, &parts) ? parts.sizeField : nullptr;
    }
    return nullptr;
}

using ToolOptionsWalk = EditorWalk;

TEST_F(ToolOptionsWalk, EachToolChosenOnTheToolBarShowsItsOwnOptionsInThePanel)
{
    if (!InChildServer()) {
        // The child's server is its own; holding the shared one keeps the
        // other walks from loading the machine while it runs.
        XServerLock lock;
        SkipWalk();
        RunOnSecondServer({"-screen", "0", std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"});
        return;
    }
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    bool inLayout = false, emptyAtStart = false;
    std::string startTool;
    std::vector<Seen> seen(std::size(kTools));
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        KtObject* window = WindowHolding(base->toolOptionsPanel);
        inLayout = window && base->toolOptionsHolder && Holds(base->toolOptionsPanel, base->toolOptionsHolder);
        HostWindow* win = window ? OpenWindowOf(window) : nullptr;
        if (!win)
            return Fail("the tool options are in no open panel window");
        startTool = ClassOfCurrentTool();
        emptyAtStart = Shown() == nullptr;
        Display* display = XOpenDisplay(nullptr);
        for (size_t i = 0; i < std::size(kTools); i++) {
            const ToolCase& c = kTools[i];
            Seen& s = seen[i];
            s.current = ChooseTool(pointer, main, c.className);
            if (!s.current)
                break;
            KtObject* tool = base->currentTool.load();
            KtObject* gadget = OwnGadget(tool, c.className);
            s.expected = WaitFor([&] {
                KtObject* shown = Shown();
                if (!c.hasOptions)
                    return shown == nullptr;
                if (!shown || KtWordObject(DoMethod(base->toolOptionsHolder, Kt_GetNextGroupObject, shown)))
                    return false;
                // The fill tool's panel is known by being no other's.
                return gadget ? Holds(shown, gadget) : true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            s.shown = Shown();
            // The tool's own gadget (the whole panel where the walk knows
            // none) must be inside the window and the screen, all of its
            // height and enough of its width to be pressed and read.
            const LayoutBox* box = s.shown ? BoxOf(gadget ? gadget : s.shown) : nullptr;
            if (!box)
                continue;
            const int innerWidth = win->Width - win->BorderLeft - win->BorderRight;
            const int innerHeight = win->Height - win->BorderTop - win->BorderBottom;
            const int screenTop = win->TopEdge + win->BorderTop + box->top;
            const int screenLeft = win->LeftEdge + win->BorderLeft + box->left;
            const int seenWidth = std::min(box->width, kReadableWidth);
            s.onScreen = box->width > 0 && box->height > 0 && box->left >= 0 && box->top >= 0 &&
                         box->left + seenWidth <= innerWidth && box->top + box->height <= innerHeight &&
                         screenLeft + seenWidth <= kScreenWidth && screenTop + box->height <= kScreenHeight;
            s.where = "at " + std::to_string(screenLeft) + "," + std::to_string(screenTop) + " " +
                      std::to_string(box->width) + "x" + std::to_string(box->height) + " in a window of " +
                      std::to_string(win->Width) + "x" + std::to_string(win->Height);
            if (!s.onScreen)
                continue;
            // What the window shows of the whole panel.
            LayoutBox shownBox = *BoxOf(s.shown);
            shownBox.width = std::min(shownBox.width, innerWidth - shownBox.left);
            shownBox.height = std::min(shownBox.height, innerHeight - shownBox.top);
            shownBox.height = std::min(shownBox.height, kScreenHeight - (win->TopEdge + win->BorderTop + shownBox.top));
            s.pixels = Pixels(display, win, shownBox);
            s.textPixels = size_t(std::count(s.pixels.begin(), s.pixels.end(), 0u));
            std::vector<uint32_t> colours = s.pixels;
            std::sort(colours.begin(), colours.end());
            s.colours = size_t(std::unique(colours.begin(), colours.end()) - colours.begin());
        }
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(inLayout) << "the layout's panel window holds no tool-options panel";
    EXPECT_EQ(startTool, "DrawTool");
    EXPECT_TRUE(emptyAtStart) << "the panel shows options while the drawing tool is current";
    std::map<std::string, const Seen*> first;
    for (size_t i = 0; i < std::size(kTools); i++) {
        const ToolCase& c = kTools[i];
        const Seen& s = seen[i];
        SCOPED_TRACE(c.className);
        ASSERT_TRUE(s.current) << "the tool could not be chosen on the tool bar";
        EXPECT_TRUE(s.expected) << (c.hasOptions ? "the panel does not show the tool's own options"
                                                 : "the panel shows options of another tool");
        if (!c.hasOptions)
            continue;
        EXPECT_TRUE(s.onScreen) << "the options lie outside the panel window or the screen: " << s.where;
        EXPECT_GT(s.textPixels, 40u) << "no labels are drawn in the options";
        EXPECT_GT(s.colours, 2u) << "the options are not drawn";
        // Each tool brings a panel of its own that looks like no other's;
        // the crop tool's is the same panel each time, drawn the same when
        // it is given the same room (a container keeps the room a wider
        // panel had, so the second time may lay it out wider).
        auto [at, added] = first.emplace(c.className, &s);
        if (!added) {
            EXPECT_EQ(s.shown, at->second->shown);
            if (s.where == at->second->where) {
                EXPECT_EQ(s.pixels, at->second->pixels) << "the options look different the second time";
            }
        }
    }
    for (auto a = first.begin(); a != first.end(); ++a)
        for (auto b = std::next(a); b != first.end(); ++b) {
            EXPECT_NE(a->second->shown, b->second->shown) << a->first << " and " << b->first;
            EXPECT_NE(a->second->pixels, b->second->pixels) << a->first << " and " << b->first << " look alike";
        }
    EXPECT_EQ(requesters.count(), 1u) << "nothing but the quit question may be asked";
}

}  // namespace
