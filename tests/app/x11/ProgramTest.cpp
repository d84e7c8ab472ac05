// The editor's program run as a person runs it: started by path from a
// directory of its own with the data directory beside it, its windows found
// on the X server by title, looked at, and closed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/SecondServer.h"
#include "tests/support/XServerLock.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kMainTitle = "Lumivar 4.5";

// Mapped windows whose title is `title`, anywhere under the root.
void Collect(Display* display, ::Window window, const std::string& title, std::vector<::Window>& found)
{
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        XWindowAttributes attributes;
        if (title == name && XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state == IsViewable)
            found.push_back(window);
        XFree(name);
    }
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; i++)
            Collect(display, children[i], title, found);
        if (children)
            XFree(children);
    }
}

// The program's windows come and go while the test walks the window tree:
// a request about a window that has just gone fails, and is passed over
// instead of ending the test (and leaving the program running).
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        lock_ = std::make_unique<XServerLock>();
        previousHandler_ = XSetErrorHandler(IgnoreXError);
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X server on DISPLAY";
        // A directory of the program's own: the binary and a copy of the
        // data directory, so that a test can take files away.
        char pattern[] = "/tmp/lumivar-program-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::copy(fs::current_path() / "Data", dir_ / "Data", fs::copy_options::recursive);
        fs::create_symlink(fs::current_path() / "lumivar", dir_ / "lumivar");
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (display_)
            XCloseDisplay(display_);
        XSetErrorHandler(previousHandler_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Started from the test's own directory by its full path.
    void Start()
    {
        started_ = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            // A test that dies takes the program with it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const std::string program = (dir_ / "lumivar").string();
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
    }

    std::vector<::Window> Windows(const std::string& title)
    {
        XSync(display_, False);
        std::vector<::Window> found;
        Collect(display_, DefaultRootWindow(display_), title, found);
        return found;
    }

    ::Window WaitForWindow(const std::string& title, int limitMs = 15000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (Clock::now() < deadline) {
            const std::vector<::Window> found = Windows(title);
            if (!found.empty())
                return found.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return 0;
    }

    // The exit status, or -1 when the program is still running at the limit.
    int WaitForExit(int limitMs = 10000)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
        while (Clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    void Close(::Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

    void Click(::Window window, int x, int y)
    {
        int rootX = 0, rootY = 0;
        ::Window child;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    // Presses the Ok button of the message requester with that title: the
    // left one of the two at its bottom.
    void Confirm(const std::string& title)
    {
        const ::Window requester = WaitForWindow(title);
        ASSERT_NE(requester, 0u) << "no requester \"" << title << "\"";
        std::this_thread::sleep_for(std::chrono::milliseconds(200));   // drawn and listening
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display_, requester, &attributes));
        Click(requester, attributes.width / 4, attributes.height - 10);
    }

    // The window's pixels as 0xRRGGBB, also saved as a PPM beside the test
    // binaries for a person to look at.
    std::vector<unsigned long> Screenshot(::Window window, int* width, int* height, const char* saveAs)
    {
        XWindowAttributes attributes;
        std::vector<unsigned long> pixels;
        if (!XGetWindowAttributes(display_, window, &attributes))
            return pixels;
        // Only what lies on the screen can be read: a window wider than a
        // small screen is taken as far as the screen goes.
        int x = 0, y = 0;
        ::Window child;
        XTranslateCoordinates(display_, window, attributes.root, 0, 0, &x, &y, &child);
        *width = std::min(attributes.width, XWidthOfScreen(attributes.screen) - std::max(x, 0));
        *height = std::min(attributes.height, XHeightOfScreen(attributes.screen) - std::max(y, 0));
        if (*width <= 0 || *height <= 0)
            return pixels;
        XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(*width),
                                  static_cast<unsigned>(*height), AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        std::ofstream ppm(saveAs, std::ios::binary);
        ppm << "P6\n" << *width << " " << *height << "\n255\n";
        for (int y = 0; y < *height; y++)
            for (int x = 0; x < *width; x++) {
                const unsigned long pixel = XGetPixel(image, x, y) & 0xffffff;
                pixels.push_back(pixel);
                const char rgb[3] = {char(pixel >> 16), char(pixel >> 8), char(pixel)};
                ppm.write(rgb, 3);
            }
        XDestroyImage(image);
        return pixels;
    }

    std::unique_ptr<XServerLock> lock_;
    XErrorHandler previousHandler_ = nullptr;
    Display* display_ = nullptr;
    fs::path dir_;
    pid_t pid_ = -1;
    Clock::time_point started_;
};

TEST_F(ProgramTest, MainWindowShowsTheToolBarPicturesAndClosingItQuits)
{
    Start();
    const ::Window main = WaitForWindow(kMainTitle);
    ASSERT_NE(main, 0u) << "the main window did not open";
    const auto startUp = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    RecordProperty("StartUpMilliseconds", static_cast<int>(startUp.count()));
    std::printf("start-up to the main window mapped: %lld ms\n", static_cast<long long>(startUp.count()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));   // drawn

    int width = 0, height = 0;
    const std::vector<unsigned long> pixels = Screenshot(main, &width, &height, "lumivar-main-window.ppm");
    ASSERT_FALSE(pixels.empty());
    // Colours only the pictures have: the pencil's yellow, the disk's blue,
    // the crosses' red and the check mark's green.
    struct Colour {
        unsigned long rgb;
        const char* picture;
    } colours[] = {{0xf0c020, "pencil"}, {0x3068d8, "disk"}, {0xd03030, "cross"}, {0x30a040, "check mark"}};
    for (const Colour& colour : colours) {
        int seen = 0;
        for (unsigned long pixel : pixels)
            seen += pixel == colour.rgb;
        EXPECT_GT(seen, 40) << colour.picture;
    }
    EXPECT_LE(width, 1280);
    EXPECT_GE(height, 48);   // the icons are 48 pixels high

    Close(main);
    Confirm("Lumivar");
    EXPECT_EQ(WaitForExit(), 0);
}

// Pixels of the Open picture's brown, which no other picture on the bar has.
int OpenPicturePixels(const std::vector<unsigned long>& pixels)
{
    int seen = 0;
    for (unsigned long pixel : pixels)
        seen += pixel == 0x9a6430;
    return seen;
}

TEST_F(ProgramTest, OnA799PixelScreenTheFileButtonsAreHidden)
{
    if (!InChildServer()) {
        RunOnSecondServer({"-screen", "0", "799x600x24"});
        return;
    }
    Start();
    const ::Window main = WaitForWindow(kMainTitle);
    ASSERT_NE(main, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int width = 0, height = 0;
    const std::vector<unsigned long> pixels = Screenshot(main, &width, &height, "lumivar-narrow-window.ppm");
    ASSERT_FALSE(pixels.empty());
    // The tool bar with every tool is wider than 800 pixels whatever the
    // file buttons do, so the window runs off the screen: what tells is
    // that no part of the Open picture shows.
    EXPECT_EQ(OpenPicturePixels(pixels), 0);
}

TEST_F(ProgramTest, OnAn800PixelScreenTheFileButtonsAreShown)
{
    if (!InChildServer()) {
        RunOnSecondServer({"-screen", "0", "800x600x24"});
        return;
    }
    Start();
    const ::Window main = WaitForWindow(kMainTitle);
    ASSERT_NE(main, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int width = 0, height = 0;
    const std::vector<unsigned long> pixels = Screenshot(main, &width, &height, "lumivar-800-window.ppm");
    EXPECT_GT(OpenPicturePixels(pixels), 40);
}

TEST_F(ProgramTest, WithoutTheProbePictureAWarningShowsOnceAndTheWindowStillOpens)
{
    fs::remove(dir_ / "Data/Images/ToolBar/Magnify+");
    Start();
    const ::Window warning = WaitForWindow("Warning");
    ASSERT_NE(warning, 0u) << "no warning";
    EXPECT_EQ(Windows("Warning").size(), 1u);
    EXPECT_TRUE(Windows(kMainTitle).empty());   // the start waits for the answer
    Confirm("Warning");
    ASSERT_NE(WaitForWindow(kMainTitle), 0u) << "the main window did not open after the warning";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(Windows("Warning").empty());
    Close(WaitForWindow(kMainTitle));
    Confirm("Lumivar");
    EXPECT_EQ(WaitForExit(), 0);
}

TEST_F(ProgramTest, WithoutTheCatalogueASeriousErrorShowsAndTheProgramEnds)
{
    // The test's own directory has a catalogue: the program must have made
    // its own directory the current one to miss it.
    fs::remove(dir_ / "Data/Lingua/Lumivar.etf");
    Start();
    ASSERT_NE(WaitForWindow("Serious Error"), 0u) << "no serious error";
    Confirm("Serious Error");
    EXPECT_EQ(WaitForExit(), 0);
    EXPECT_TRUE(Windows(kMainTitle).empty());
}

constexpr const char* kPanelTitle = "Options";
constexpr const char* kLayoutPath = "Data/Prefs/PluginContainerSnapShot.KtStr";

// Pixels of the mode-options tab icon's red, green and blue.
int TabIconPixels(const std::vector<unsigned long>& pixels)
{
    int seen = 0;
    for (unsigned long pixel : pixels)
        seen += pixel == 0xd03030 || pixel == 0x30a040 || pixel == 0x3068d8;
    return seen;
}

// Dark pixels: the tab label and the title drawn in black.
int TextPixels(const std::vector<unsigned long>& pixels)
{
    int seen = 0;
    for (unsigned long pixel : pixels)
        seen += pixel == 0x000000;
    return seen;
}

TEST_F(ProgramTest, ThePanelWindowOfTheLayoutOpensBelowTheMainWindowAndClosingItAsksToQuit)
{
    Start();
    const ::Window main = WaitForWindow(kMainTitle);
    ASSERT_NE(main, 0u) << "the main window did not open";
    const ::Window panel = WaitForWindow(kPanelTitle);
    ASSERT_NE(panel, 0u) << "the panel window of the layout did not open";
    EXPECT_EQ(Windows(kPanelTitle).size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    int mainX = 0, mainY = 0, panelX = 0, panelY = 0;
    ::Window child;
    XWindowAttributes mainAttributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, main, &mainAttributes));
    XTranslateCoordinates(display_, main, DefaultRootWindow(display_), 0, 0, &mainX, &mainY, &child);
    XTranslateCoordinates(display_, panel, DefaultRootWindow(display_), 0, 0, &panelX, &panelY, &child);
    EXPECT_GE(panelY, mainY + mainAttributes.height) << "the panel window is not below the main window";

    int width = 0, height = 0;
    const std::vector<unsigned long> pixels = Screenshot(panel, &width, &height, "lumivar-panel-window.ppm");
    ASSERT_FALSE(pixels.empty());
    EXPECT_GT(TabIconPixels(pixels), 40) << "the mode-options tab shows no icon";
    EXPECT_GT(TextPixels(pixels), 20) << "no tab label or title is drawn";

    Close(panel);
    Confirm("Lumivar");
    EXPECT_EQ(WaitForExit(), 0);
}

// A screen lower than 600 pixels shows the tabs with their labels only.
class PanelTabScreenTest : public ProgramTest, public testing::WithParamInterface<int> {};

TEST_P(PanelTabScreenTest, TabIconsShowFrom600PixelsOfScreenHeight)
{
    const int screenHeight = GetParam();
    if (!InChildServer()) {
        RunOnSecondServer({"-screen", "0", "1024x" + std::to_string(screenHeight) + "x24"});
        return;
    }
    Start();
    ASSERT_NE(WaitForWindow(kMainTitle), 0u);
    const ::Window panel = WaitForWindow(kPanelTitle);
    ASSERT_NE(panel, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int width = 0, height = 0;
    const std::vector<unsigned long> pixels = Screenshot(panel, &width, &height, "lumivar-panel-tabs.ppm");
    ASSERT_FALSE(pixels.empty());
    if (screenHeight < 600)
        EXPECT_EQ(TabIconPixels(pixels), 0);
    else
        EXPECT_GT(TabIconPixels(pixels), 40);
    EXPECT_GT(TextPixels(pixels), 20) << "the tab label is not drawn";
}

INSTANTIATE_TEST_SUITE_P(ScreenHeights, PanelTabScreenTest, testing::Values(599, 600));

// A damaged or missing layout: whatever of it can be read opens, the main
// window opens in any case, and the program ends cleanly.
struct LayoutCase {
    const char* name;
    const char* layout;          // written over the shipped layout; NULL keeps it
    const char* removeFile;      // removed from the data directory; NULL for none
    size_t panelWindows;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedLayoutTest : public ProgramTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(DamagedLayoutTest, TheRestOpensAndTheProgramEndsCleanly)
{
    const LayoutCase& c = GetParam();
    if (c.layout) {
        std::ofstream file(dir_ / kLayoutPath, std::ios::binary | std::ios::trunc);
        file << c.layout;
    }
    if (c.removeFile)
        fs::remove(dir_ / c.removeFile);
    Start();
    const ::Window main = WaitForWindow(kMainTitle);
    ASSERT_NE(main, 0u) << "the main window did not open";
    if (c.panelWindows > 0)
        EXPECT_NE(WaitForWindow(kPanelTitle), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(Windows(kPanelTitle).size(), c.panelWindows);
    Close(main);
    Confirm("Lumivar");
    EXPECT_EQ(WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, DamagedLayoutTest,
    testing::Values(
        LayoutCase{"UnknownClass",
                   "VGroup\n{\n\tPluginContainerWindow\n\t{\n\t\tPluginContainer\n\t\t{\n\t\t\tNoSuchPlugin\n"
                   "\t\t\t{\n\t\t\t\tText\n\t\t\t\t{\n\t\t\t\t}\n\t\t\t}\n\t\t\tModeOptionsPlugin\n\t\t\t{\n"
                   "\t\t\t}\n\t\t}\n\t}\n\tNoSuchWindow\n\t{\n\t}\n}\n",
                   nullptr, 1},
        LayoutCase{"CutShort",
                   "VGroup\n{\n\tPluginContainerWindow\n\t{\n\t\tKt_SetWindowX,\t\t\t40,\n\t\tPluginContainer\n"
                   "\t\t{\n\t\t\tModeOptionsPlugin\n\t\t\t{\n",
                   nullptr, 1},
        LayoutCase{"Garbled",
                   "}}}\n{{\n,,Kt_SetWindowX,\n\"unclosed\n\x01\x02\xff{PluginContainer,}\n}\n{\n", nullptr, 0},
        LayoutCase{"TwoRoots",
                   "PluginContainerWindow\n{\n\tPluginContainer\n\t{\n\t\tModeOptionsPlugin\n\t\t{\n\t\t}\n\t}\n}\n"
                   "PluginContainerWindow\n{\n}\n",
                   nullptr, 1},
        LayoutCase{"MissingTabPicture", nullptr, "Data/Images/Tabs/ModeOptions", 1},
        LayoutCase{"MissingLayout", nullptr, kLayoutPath, 0}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

}  // namespace
