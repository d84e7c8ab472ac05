// From Ok in the file requester to the picture drawn, as a person meets it:
// the editor runs through its own start-up; Open on the tool bar brings up
// the requester, the file's name is typed into its file field, and Ok is
// pressed with XTest. The time runs from the press of Ok until the
// picture's pixels stand on the screen, read back from the X server.
//
// The anchor, in the same run on the same file and server: mtPaint (when it
// is installed; it is no dependency of ours), its File > Open dialog opened
// with Ctrl+O, the file's path typed, Enter, until its pixels stand.
//
// Run by ./tools/measure-open under a private Xvfb of 1280 x 1024; CTest
// does not run it, since every round starts programs and waits for windows.
// With OPENROAD_SAMPLES set, each round lists how the coloured pixels on
// the screen grew.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/Startup.h"
#include "host/exec.h"
#include "host/intuition.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/ImageView.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"
#include "kt/widgets/FileRequester.h"
#include "tests/support/ObjectWindow.h"
#include "tests/support/XServerLock.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>
#undef None
#undef Status
#undef Bool

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 4000;
constexpr uint32_t kHeight = 3000;
// Every pixel of the picture is strongly coloured; no part of either
// program's interface is, so the coloured pixels on the screen are the
// picture's.
constexpr int kColouredSpread = 100;
// The picture stands once the screen has not changed for this long.
constexpr auto kSettled = std::chrono::milliseconds(1000);
constexpr auto kRoadLimit = std::chrono::seconds(30);

struct Fixture {
    fs::path directory, jpeg, photos;
    bool ready = false;
};
Fixture fixture;

Display* display = nullptr;
HostWindow* mainWindow = nullptr;
std::atomic<KtObject*> shownRequester{nullptr};

// A photograph-like picture: broad hue and light changes with fine grain,
// every pixel far from grey.
bool WritePicture(const fs::path& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    std::fprintf(file, "P6\n%u %u\n255\n", kWidth, kHeight);
    std::vector<uint8_t> row(kWidth * 3);
    uint32_t noise = 12345;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            noise = noise * 1103515245u + 12345u;
            const double grain = double((noise >> 16) & 31) / 31.0 - 0.5;
            const double hue = std::fmod(6.0 * (0.35 * x / kWidth + 0.25 * y / kHeight +
                                                 0.08 * std::sin(x * 0.004) * std::cos(y * 0.006)) +
                                             0.15 * grain + 12.0,
                                         6.0);
            const double value = 0.78 + 0.16 * std::sin(x * 0.0021 + y * 0.0013) + 0.05 * grain;
            const int sector = int(hue);
            const double f = hue - sector;
            const double top = 255.0 * value, low = top * 0.08;
            const double rising = low + (top - low) * f, falling = top - (top - low) * f;
            double r = 0, g = 0, b = 0;
            switch (sector) {
            case 0: r = top; g = rising; b = low; break;
            case 1: r = falling; g = top; b = low; break;
            case 2: r = low; g = top; b = rising; break;
            case 3: r = low; g = falling; b = top; break;
            case 4: r = rising; g = low; b = top; break;
            default: r = top; g = low; b = falling; break;
            }
            row[x * 3] = uint8_t(std::clamp(r, 0.0, 255.0));
            row[x * 3 + 1] = uint8_t(std::clamp(g, 0.0, 255.0));
            row[x * 3 + 2] = uint8_t(std::clamp(b, 0.0, 255.0));
        }
        std::fwrite(row.data(), 1, row.size(), file);
    }
    return std::fclose(file) == 0;
}

bool MakeFixture()
{
    fixture.directory = fs::temp_directory_path() / ("lumivar-open-" + std::to_string(getpid()));
    std::error_code error;
    fs::create_directories(fixture.directory, error);
    const fs::path ppm = fixture.directory / "source.ppm";
    fixture.jpeg = fixture.directory / "picture.jpg";
    if (error || !WritePicture(ppm))
        return false;
    const std::string command = "cjpeg -quality 90 -outfile '" + fixture.jpeg.string() + "' '" + ppm.string() + "'";
    if (std::system(command.c_str()) != 0)
        return false;
    fs::remove(ppm);
    // A drawer of a dozen photographs, whose thumbnails the requester is
    // still making when Ok comes: the names before the picture's come first.
    fixture.photos = fixture.directory / "photos";
    fs::create_directories(fixture.photos, error);
    for (int i = 1; i <= 11 && !error; ++i)
        fs::create_hard_link(fixture.jpeg, fixture.photos / ("photo-" + std::to_string(10 + i) + ".jpg"), error);
    if (!error)
        fs::create_hard_link(fixture.jpeg, fixture.photos / fixture.jpeg.filename(), error);
    return !error;
}

// ---- The screen ----------------------------------------------------------------

struct Sample {
    Clock::time_point at;
    long coloured;
    uint64_t signature;   // of the coloured pixels' places and values
};

Sample ReadScreen()
{
    Sample sample{Clock::now(), 0, 0};
    const ::Window root = XDefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return sample;
    uint64_t signature = 1469598103934665603ull;
    if (image->bits_per_pixel == 32) {
        for (int y = 0; y < image->height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(image->data + ptrdiff_t(y) * image->bytes_per_line);
            for (int x = 0; x < image->width; ++x) {
                const uint32_t pixel = row[x] & 0xffffff;
                const int r = int(pixel >> 16), g = int((pixel >> 8) & 0xff), b = int(pixel & 0xff);
                if (std::max({r, g, b}) - std::min({r, g, b}) < kColouredSpread)
                    continue;
                ++sample.coloured;
                signature = (signature ^ (uint64_t(pixel) | uint64_t(y * 4096 + x) << 24)) * 1099511628211ull;
            }
        }
    }
    sample.signature = signature;
    image->f.destroy_image(image);
    return sample;
}

// Polls the screen from `start` until it has stood still for a while.
// The picture is drawn at the first sample that holds nearly all the
// coloured pixels of the end (the icons of the panels, a few thousand
// pixels, may follow later); `settled` is the last change of any coloured
// pixel. Negative times when no picture came.
struct Road {
    double drawn = -1, settled = -1;
    long coloured = 0;
};

Road PollUntilDrawn(Clock::time_point start)
{
    std::vector<Sample> samples{ReadScreen()};
    Clock::time_point changed = samples.back().at;
    long reads = 1;
    while (Clock::now() - start < kRoadLimit) {
        const Sample now = ReadScreen();
        ++reads;
        const Sample& last = samples.back();
        if (now.coloured != last.coloured || now.signature != last.signature) {
            changed = now.at;
            samples.push_back(now);
        } else if (last.coloured > 20000 && now.at - changed >= kSettled) {
            break;
        }
    }
    Road road;
    road.coloured = samples.back().coloured;
    auto since = [&](Clock::time_point at) { return std::chrono::duration<double, std::milli>(at - start).count(); };
    if (road.coloured <= 20000)
        return road;
    road.settled = since(changed);
    for (const Sample& sample : samples)
        if (sample.coloured >= road.coloured - road.coloured / 100) {
            road.drawn = since(sample.at);
            break;
        }
    if (std::getenv("OPENROAD_SAMPLES")) {
        for (const Sample& sample : samples)
            std::fprintf(stderr, "  %.1f ms: %ld coloured\n", since(sample.at), sample.coloured);
        std::fprintf(stderr, "  %ld screens read, one each %.1f ms\n", reads, since(Clock::now()) / double(reads));
    }
    return road;
}

bool WaitUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// ---- Input ----------------------------------------------------------------------

void MoveTo(::Window window, int x, int y)
{
    int rx = 0, ry = 0;
    ::Window child;
    XTranslateCoordinates(display, window, XDefaultRootWindow(display), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display, -1, rx, ry, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

void Click(::Window window, int x, int y)
{
    MoveTo(window, x, y);
    XTestFakeButtonEvent(display, 1, True, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
}

void ClickOn(HostWindow* window, KtObject* obj)
{
    const auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    Click(window->XWindow, box->left + box->width / 2, box->top + box->height / 2);
}

void Key(KeySym keysym, bool shift = false, bool control = false)
{
    const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode controlCode = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, True, 0);
    if (control)
        XTestFakeKeyEvent(display, controlCode, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    if (control)
        XTestFakeKeyEvent(display, controlCode, False, 0);
    if (shift)
        XTestFakeKeyEvent(display, shiftCode, False, 0);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
}

// Typed as on a US keyboard: capitals with Shift.
void Type(const std::string& text)
{
    for (const char c : text) {
        const bool capital = c >= 'A' && c <= 'Z';
        KeySym keysym = XStringToKeysym(std::string(1, capital ? char(c - 'A' + 'a') : c).c_str());
        switch (c) {
        case '/': keysym = XK_slash; break;
        case '.': keysym = XK_period; break;
        case '-': keysym = XK_minus; break;
        case '_': keysym = XK_underscore; break;
        default: break;
        }
        Key(keysym, capital || c == '_');
    }
}

// ---- Our editor ----------------------------------------------------------------

void RequesterShown(KtObject* requester)
{
    shownRequester.store(requester);
}

ImageInstance* ActiveDocument()
{
    ImageLibBase* base = GetImageLibBase();
    ObtainSemaphore(&base->imageListSemaphore);
    ImageInstance* active = base->activeImage;
    ReleaseSemaphore(&base->imageListSemaphore);
    return active;
}

// Press Open, type the name, press Ok; the time from Ok to the picture
// drawn. With `settled`, Ok waits until the requester has made its
// thumbnails, as it would for a person who looks before choosing.
Road OpenOnce(const fs::path& drawer, bool settled, std::string* failure)
{
    ImageLibBase* base = GetImageLibBase();
    std::snprintf(base->loadDrawer, sizeof base->loadDrawer, "%s", drawer.c_str());
    base->loadFile[0] = '\0';
    shownRequester.store(nullptr);
    ClickOn(mainWindow, RunningToolBar().openButton);
    if (!WaitUntil([] { return shownRequester.load() != nullptr; })) {
        *failure = "Open brought up no file requester";
        return {};
    }
    KtObject* requester = shownRequester.load();
    HostWindow* window = OpenHostWindowOf(requester, 10000);
    if (!window || !WaitUntil([&] { return FileRequesterListings(requester) >= 1; })) {
        *failure = "the file requester did not list its drawer";
        return {};
    }
    if (settled && !WaitUntil([&] {
            char dimensions[128] = "";
            return FileRequesterEntryCount(requester) >= 1 &&
                   FileRequesterEntryDimensions(requester, 0, dimensions, sizeof dimensions) && dimensions[0];
        })) {
        *failure = "the requester made no thumbnail";
        return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ClickOn(window, KtWordObject(DoMethod(requester, Kt_GetFileField)));
    Type(fixture.jpeg.filename().string());
    Key(XK_Return);
    KtObject* ok = FileRequesterButton(requester, true);
    const auto* box = KtWordPointer<LayoutBox>(DoMethod(ok, Kt_GetBox));
    MoveTo(window->XWindow, box->left + box->width / 2, box->top + box->height / 2);
    const Clock::time_point start = Clock::now();
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
    const Road road = PollUntilDrawn(start);
    ImageInstance* document = ActiveDocument();
    if (road.drawn < 0 || !document) {
        *failure = "Ok drew no picture";
        return {};
    }
    // The document goes with its view window, ready for the next round.
    ImageViewInstance* view =
        !IsListEmpty(&document->views) ? ImageViewFromObject(ImageViewOfMember(document->views.Head)) : nullptr;
    HostWindow* viewWindow = view && view->window ? OpenHostWindowOf(view->window, 5000) : nullptr;
    if (!viewWindow) {
        *failure = "the picture has no view window";
        return {};
    }
    XClientMessageEvent event{};
    event.type = ClientMessage;
    event.window = viewWindow->XWindow;
    event.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.format = 32;
    event.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.data.l[1] = CurrentTime;
    XSendEvent(display, viewWindow->XWindow, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
    XSync(display, False);
    if (!WaitUntil([] { return ActiveDocument() == nullptr; }) ||
        !WaitUntil([] { return ReadScreen().coloured < 20000; })) {
        *failure = "closing the view window left the picture";
        return {};
    }
    return road;
}

void BM_OkToDrawn(benchmark::State& state)
{
    if (!mainWindow)
        return state.SkipWithError("the editor's main window did not open");
    double settledMs = 0;
    for (auto _ : state) {
        std::string failure;
        const int64_t way = state.range(0);
        const Road road = OpenOnce(way == 2 ? fixture.photos : fixture.directory, way == 1, &failure);
        if (road.drawn < 0)
            return state.SkipWithError(failure.c_str());
        state.SetIterationTime(road.drawn / 1000.0);
        settledMs += road.settled;
    }
    state.counters["settled_ms"] = settledMs / double(state.iterations());
}

// ---- mtPaint ------------------------------------------------------------------

std::vector<::Window> MappedTopLevels()
{
    std::vector<::Window> mapped;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                attributes.width > 50)
                mapped.push_back(children[i]);
        }
        XFree(children);
    }
    return mapped;
}

std::string WindowName(::Window window)
{
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, window, &name) && name) {
        text = name;
        XFree(name);
    }
    return text;
}

::Window FindTopLevel(const std::function<bool(const std::string&)>& matches)
{
    for (const ::Window window : MappedTopLevels())
        if (matches(WindowName(window)))
            return window;
    return 0;
}

bool HaveMtPaint()
{
    return std::system("command -v mtpaint >/dev/null 2>&1") == 0;
}

// A fresh mtPaint for each round, at home in the picture's directory (so
// that its dialog starts there, as ours starts in the load drawer, and its
// settings stay in the scratch directory).
Road MtPaintOnce(std::string* failure)
{
    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", fixture.directory.c_str(), 1);
        if (chdir(fixture.directory.c_str()) != 0)
            _exit(127);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execlp("mtpaint", "mtpaint", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0) {
        *failure = "mtPaint could not start";
        return {};
    }
    auto stop = [&] {
        kill(child, SIGTERM);
        int status = 0;
        if (!WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 3000)) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        WaitUntil([] { return ReadScreen().coloured < 20000; }, 3000);
    };
    auto isMain = [](const std::string& name) { return name.rfind("mtPaint", 0) == 0; };
    ::Window main = 0;
    WaitUntil([&] { return (main = FindTopLevel(isMain)) != 0; }, 15000);
    if (!main) {
        stop();
        *failure = "mtPaint's main window did not show";
        return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<::Window> before = MappedTopLevels();
    XSetInputFocus(display, main, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Key(XK_o, false, true);
    ::Window dialog = 0;
    WaitUntil([&] {
        for (const ::Window window : MappedTopLevels())
            if (std::find(before.begin(), before.end(), window) == before.end() && !WindowName(window).empty())
                dialog = window;
        return dialog != 0;
    });
    if (!dialog) {
        stop();
        *failure = "mtPaint's Ctrl+O brought up no dialog";
        return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The name field sits above the dialog's Cancel and OK.
    XWindowAttributes attributes;
    XGetWindowAttributes(display, dialog, &attributes);
    XSetInputFocus(display, dialog, RevertToParent, CurrentTime);
    Click(dialog, attributes.width / 2, attributes.height - 55);
    Type(fixture.jpeg.filename().string());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Clock::time_point start = Clock::now();
    Key(XK_Return);
    const Road road = PollUntilDrawn(start);
    stop();
    if (road.drawn < 0)
        *failure = "mtPaint drew no picture";
    return road;
}

void BM_MtPaintEnterToDrawn(benchmark::State& state)
{
    if (!HaveMtPaint())
        return state.SkipWithError("mtpaint is not installed");
    double settledMs = 0;
    for (auto _ : state) {
        std::string failure;
        const Road road = MtPaintOnce(&failure);
        if (road.drawn < 0)
            return state.SkipWithError(failure.c_str());
        state.SetIterationTime(road.drawn / 1000.0);
        settledMs += road.settled;
    }
    state.counters["settled_ms"] = settledMs / double(state.iterations());
}

// 1: Ok once the requester has made its thumbnail; 0: Ok as soon as the
// name is typed; 2: the same in a drawer of photographs, whose thumbnails
// are still being made.
BENCHMARK(BM_OkToDrawn)->ArgName("way")->Arg(1)->Arg(0)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_MtPaintEnterToDrawn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- The run -------------------------------------------------------------------

int benchmarkArgc = 0;
char** benchmarkArgv = nullptr;
std::atomic<bool> walked{false};

uint32_t AnswerOk(const char*, const char*, const char*, KtObject*)
{
    return 1;
}

void WalkTask()
{
    display = XOpenDisplay(nullptr);
    if (display) {
        XTestGrabControl(display, True);
        HostWindow* main = OpenHostWindowOf(GetImageLibBase()->mainWindow, 10000);
        mainWindow = main;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        benchmark::Initialize(&benchmarkArgc, benchmarkArgv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        if (main) {
            XClientMessageEvent event{};
            event.type = ClientMessage;
            event.window = main->XWindow;
            event.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
            event.format = 32;
            event.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
            XSendEvent(display, main->XWindow, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
            XSync(display, False);
        }
        XCloseDisplay(display);
    }
    walked.store(true);
}

void Started(KtObject*)
{
    if (!CreateNewProcTags(NP_Entry, static_cast<TaskEntry>(WalkTask), NP_Name, "walk", TAG_DONE))
        walked.store(true);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "openroad: no DISPLAY\n");
        return 1;
    }
    XServerLock server;
    if (!MakeFixture()) {
        std::fprintf(stderr, "openroad: the picture could not be made\n");
        return 1;
    }
    benchmarkArgc = argc;
    benchmarkArgv = argv;
    // The editor runs in a scratch copy of its data directory, so that
    // nothing it saves on the way lands in the build.
    const fs::path program = fs::absolute(argv[0]).parent_path();
    const fs::path editor = fixture.directory / "editor";
    std::error_code error;
    fs::create_directories(editor, error);
    fs::copy(program / "Data", editor / "Data", fs::copy_options::recursive, error);
    if (error) {
        std::fprintf(stderr, "openroad: no Data directory beside the program\n");
        return 1;
    }
    SetRequesterFunction(AnswerOk);
    SetFileRequesterOpenedHook(RequesterShown);
    SetStartedHook(Started);
    std::string editorPath = (editor / "lumivar").string();
    char* editorArgv[] = {editorPath.data(), nullptr};
    const int status = LumivarMain(1, editorArgv);
    for (int wait = 0; wait < 2000 && !walked.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fs::remove_all(fixture.directory, error);
    return status;
}
