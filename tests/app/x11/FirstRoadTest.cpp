// A person's first road through the editor, run in the test process: a JPEG
// is opened into a view window, the freehand tool is picked from the tool
// bar, a stroke is painted with the pointer, Save is pressed, and closing the
// main window quits. The saved file holds the stroke and nothing else.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/Startup.h"
#include "host/exec.h"
#include "host/intuition.h"
#include "image/HubMethods.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageView.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 200, kHeight = 150;
// The stroke: a horizontal line across the middle of the picture.
constexpr int kStrokeY = 75, kStrokeFrom = 40, kStrokeTo = 160;

struct Road {
    std::string picture;            // the JPEG to open and save over
    std::atomic<bool> walked{false};
    bool opened = false;
    bool freehandChosen = false;
    bool strokeDone = false;
    bool saved = false;
    int coverage = 0, workChanged = 0;
    std::string failure;
};
Road road;

bool WaitFor(const std::function<bool()>& done, int limitMs = 5000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

HostWindow* OpenWindowOf(KtObject* obj)
{
    HostWindow* open = nullptr;
    WaitFor([&] {
        RenderInfo* ri = ObtainRenderInfo(obj);
        if (!ri)
            return false;
        ObtainSemaphore(&ri->renderSemaphore);
        open = ri->window;
        ReleaseSemaphore(&ri->renderSemaphore);
        return open != nullptr;
    });
    return open;
}

const LayoutBox* BoxOf(KtObject* obj) { return KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox)); }

class Pointer {
public:
    explicit Pointer(Display* display) : display_(display) {}
    void MoveTo(HostWindow* win, int x, int y, int pauseMs = 15)
    {
        int rx = 0, ry = 0;
        ::Window child;
        XTranslateCoordinates(display_, win->XWindow, XDefaultRootWindow(display_), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(display_, -1, rx, ry, 0);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
    void Button(bool press)
    {
        XTestFakeButtonEvent(display_, 1, press ? True : False, 0);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void ClickOn(HostWindow* win, KtObject* obj)
    {
        const LayoutBox* box = BoxOf(obj);
        MoveTo(win, box->left + box->width / 2, box->top + box->height / 2, 60);
        Button(true);
        Button(false);
    }
    void Close(HostWindow* win)
    {
        XClientMessageEvent event{};
        event.type = ClientMessage;
        event.window = win->XWindow;
        event.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.format = 32;
        event.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.data.l[1] = CurrentTime;
        XSendEvent(display_, win->XWindow, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
        XSync(display_, False);
    }

private:
    Display* display_;
};

KtObject* ToolButton(const char* className)
{
    KtObject* group = RunningToolBar().toolGroup;
    for (KtObject* member = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member)))
        if (OutermostObject(member)->cls == FindClass(className))
            return member;
    return nullptr;
}

std::string ClassOfCurrentTool()
{
    KtObject* tool = GetImageLibBase()->currentTool.load();
    return tool && tool->cls ? tool->cls->name : "";
}

// Runs beside the editor's own loop, as the person at the screen.
void Walk()
{
    ImageLibBase* base = GetImageLibBase();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        road.failure = "no display";
        return;
    }
    Pointer pointer(display);
    HostWindow* main = OpenWindowOf(base->mainWindow);
    auto quit = [&] {
        if (main)
            pointer.Close(main);
        XCloseDisplay(display);
    };
    if (!main) {
        road.failure = "the main window did not open";
        quit();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // There is no file requester: open through the hub as Open would.
    auto* document =
        KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, road.picture.c_str()));
    road.opened = document != nullptr;
    ImageViewInstance* view = document && !IsListEmpty(&document->views)
                                  ? ImageViewFromObject(ImageViewOfMember(document->views.Head))
                                  : nullptr;
    HostWindow* viewWin = nullptr;
    if (view)
        WaitFor([&] { return view->window != nullptr; });
    if (view && view->window)
        viewWin = OpenWindowOf(view->window);
    if (!viewWin) {
        road.failure = !document ? "the picture did not open"
                       : !view   ? "the document has no view"
                                 : "the document's view window did not open";
        quit();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));

    // Another tool first, so that choosing freehand is seen to happen.
    KtObject* line = ToolButton("LineTool");
    KtObject* draw = ToolButton("DrawTool");
    if (!line || !draw) {
        road.failure = "the tool bar lacks the line or the freehand tool";
        quit();
        return;
    }
    pointer.ClickOn(main, line);
    WaitFor([] { return ClassOfCurrentTool() == "LineTool"; });
    pointer.ClickOn(main, draw);
    road.freehandChosen = WaitFor([] { return ClassOfCurrentTool() == "DrawTool"; });

    const int left = view->box->left, top = view->box->top;
    pointer.MoveTo(viewWin, left + kStrokeFrom, top + kStrokeY, 100);
    pointer.Button(true);
    for (int x = kStrokeFrom; x <= kStrokeTo; x += 4)
        pointer.MoveTo(viewWin, left + x, top + kStrokeY);
    pointer.MoveTo(viewWin, left + kStrokeTo, top + kStrokeY);
    pointer.Button(false);
    road.strokeDone = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (ImageInstance* layer = document->currentLayer)
        for (int x = kStrokeFrom; x <= kStrokeTo; ++x)
            road.coverage = std::max<int>(road.coverage, layer->workGrey ? layer->workGrey[kStrokeY][x] : -1);
    for (int x = kStrokeFrom; x <= kStrokeTo; ++x)
        road.workChanged += document->workR[kStrokeY][x] != document->committedR[kStrokeY][x];

    const auto written = fs::last_write_time(road.picture);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pointer.ClickOn(main, RunningToolBar().saveButton);
    road.saved = WaitFor([&] { return fs::last_write_time(road.picture) != written; }, 8000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    quit();
}

// The walk is a task of the host, as every thread that calls objects is.
void StartWalking(KtObject*)
{
    if (!CreateNewProcTags(NP_Entry, static_cast<TaskEntry>([] {
                               Walk();
                               road.walked.store(true);
                           }),
                           NP_Name, "first road", TAG_DONE)) {
        road.failure = "the walk could not start";
        road.walked.store(true);
    }
}

class FirstRoad : public testing::Test {
protected:
    void SetUp() override
    {
        before_ = fs::current_path();
        char pattern[] = "/tmp/lumivar-firstroad-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        fs::copy(before_ / "Data", dir_ / "Data", fs::copy_options::recursive);
        road.picture.clear();
        road.walked.store(false);
        road.opened = road.freehandChosen = road.strokeDone = road.saved = false;
        road.failure.clear();
        SetStartedHook(StartWalking);
    }
    void TearDown() override
    {
        SetStartedHook(nullptr);
        WaitFor([] { return road.walked.load(); }, 20000);
        fs::current_path(before_);
        fs::remove_all(dir_);
    }
    int Run()
    {
        std::string program = (dir_ / "lumivar").string();
        char* argv[] = {program.data(), nullptr};
        return LumivarMain(1, argv);
    }
    fs::path before_;
    fs::path dir_;
};

TEST_F(FirstRoad, OpenPaintAStrokeSaveAndQuit)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string ppm = scratch.file("original.ppm");
    road.picture = scratch.file("picture.jpg");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(kWidth, kHeight)));
    ASSERT_EQ(RunCommand("cjpeg -quality 95 " + ppm + " > " + road.picture), 0);
    const std::string originalDecoded = scratch.file("original-decoded.ppm");
    ASSERT_EQ(RunCommand("djpeg -pnm " + road.picture + " > " + originalDecoded), 0);
    NetpbmPicture original;
    ASSERT_TRUE(ReadNetpbm(originalDecoded, original));

    RequesterRecorder requesters(1);   // the quit requester is answered Ok
    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(WaitFor([] { return road.walked.load(); }, 20000));
    ASSERT_EQ(road.failure, "");
    ASSERT_TRUE(road.opened);
    EXPECT_TRUE(road.freehandChosen) << "clicking the freehand button did not choose the tool";
    ASSERT_TRUE(road.strokeDone);
    ASSERT_TRUE(road.saved) << "pressing Save did not write the file";

    const std::string savedDecoded = scratch.file("saved-decoded.ppm");
    ASSERT_EQ(RunCommand("djpeg -pnm " + road.picture + " > " + savedDecoded), 0);
    NetpbmPicture saved;
    ASSERT_TRUE(ReadNetpbm(savedDecoded, saved));
    ASSERT_EQ(saved.width, original.width);
    ASSERT_EQ(saved.height, original.height);
    ASSERT_EQ(saved.channels, original.channels);

    auto difference = [&](int x, int y) {
        int most = 0;
        for (uint32_t c = 0; c < original.channels; ++c) {
            const size_t at = (size_t(y) * original.width + x) * original.channels + c;
            most = std::max(most, std::abs(int(saved.pixels[at]) - int(original.pixels[at])));
        }
        return most;
    };
    int changedOnStroke = 0, samples = 0;
    for (int x = kStrokeFrom + 5; x <= kStrokeTo - 5; x += 5, ++samples)
        changedOnStroke += difference(x, kStrokeY) > 40;
    EXPECT_GE(changedOnStroke, samples - 1) << "the stroke is not in the saved file; coverage " << road.coverage << " work " << road.workChanged;
    int farOff = 0, worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const bool nearStroke = std::abs(y - kStrokeY) <= 20 && x >= kStrokeFrom - 20 && x <= kStrokeTo + 20;
            if (nearStroke)
                continue;
            const int d = difference(x, y);
            worst = std::max(worst, d);
            farOff += d > 12;
        }
    EXPECT_EQ(farOff, 0) << "pixels away from the stroke changed; the largest change is " << worst;
}

}  // namespace
