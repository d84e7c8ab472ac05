// A person at the editor, scripted: the editor runs in the test process
// through its own start-up, in a scratch copy of the data directory, while a
// host task beside its loop moves the pointer and clicks with XTest.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/Startup.h"
#include "app/panels/PluginContainer.h"
#include "app/panels/UndoRedoPlugin.h"
#include "host/exec.h"
#include "host/intuition.h"
#include "image/HubMethods.h"
#include "image/ImageLock.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageView.h"
#include "image/PixelRoutines.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/core/MemberIDs.h"
#include "kt/widgets/Group.h"
#include "tests/support/ObjectWindow.h"
#include "tests/support/RequesterRecorder.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef None
#undef Status
#undef Bool

// The faults a walk finds, one line each, reported together at its end.
class WalkFaults {
public:
    void expect(bool ok, const std::string& what)
    {
        if (!ok)
            lines_.push_back(what);
    }
    void add(const std::string& what) { lines_.push_back(what); }
    bool empty() const { return lines_.empty(); }
    std::string all() const
    {
        std::string text;
        for (const std::string& line : lines_)
            text += line + "\n";
        return text;
    }

private:
    std::vector<std::string> lines_;
};

inline bool WaitFor(const std::function<bool()>& done, int limitMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The host window of an object's window once it is open, else NULL.
inline HostWindow* OpenWindowOf(KtObject* obj, int limitMs = 5000)
{
    return OpenHostWindowOf(obj, limitMs);
}

inline const LayoutBox* BoxOf(KtObject* obj)
{
    return KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
}

// The first view of a document, or NULL.
inline ImageViewInstance* FirstViewOf(ImageInstance* document)
{
    return document && !IsListEmpty(&document->views)
               ? ImageViewFromObject(ImageViewOfMember(document->views.Head))
               : nullptr;
}

// A picture opened through the hub, its first view and that view's open
// window; the window is NULL when no view opened in time.
struct OpenedPicture {
    ImageInstance* document;
    ImageViewInstance* view;
    HostWindow* window;
};
inline OpenedPicture OpenInView(const std::string& path)
{
    OpenedPicture opened{};
    opened.document = KtWordPointer<ImageInstance>(
        DoMethod(GetImageLibBase()->globalImage, Kt_OpenImageFile, path.c_str()));
    opened.view = FirstViewOf(opened.document);
    if (opened.view && WaitFor([&] { return opened.view->window != nullptr; }))
        opened.window = OpenWindowOf(opened.view->window);
    return opened;
}

// What `read` gives of a document read under its shared lock (the lock its
// changes are made under); `otherwise` without a document or the lock.
template <typename T, typename Read>
T ReadLocked(ImageInstance* document, T otherwise, Read read)
{
    if (!document || !LockImage(document, ImageLockRead))
        return otherwise;
    T value = read(document);
    UnlockImage(document, ImageLockRead);
    return value;
}

// A picture opened in a view as OpenInView does, given a moment to settle
// (its first draws, the panels following the new document) before a walk
// moves the pointer over it.
inline OpenedPicture OpenInViewSettled(const std::string& path)
{
    OpenedPicture opened = OpenInView(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return opened;
}

// A document's path, read under its lock, which a save holds to change it.
inline std::string DocumentPath(ImageInstance* document)
{
    return ReadLocked(document, std::string(), [](ImageInstance* d) { return std::string(d->path); });
}

// Whether the object is a group or made over one (only those have members
// to ask for).
inline bool HasGroupPart(KtObject* obj)
{
    for (; obj; obj = obj->super)
        if (GetClassID(obj) == GroupClassWord)
            return true;
    return false;
}

// The first object of that class in the tree below `group`, or NULL.
inline KtObject* FindInTree(KtObject* group, const char* className, int depth = 0)
{
    if (!group || depth > 40 || !HasGroupPart(group))
        return nullptr;
    for (KtObject* member = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member))) {
        if (OutermostObject(member)->cls == FindClass(className))
            return member;
        if (KtObject* found = FindInTree(member, className, depth + 1))
            return found;
    }
    return nullptr;
}

// The panel containers below `group` (a panel window's column), in layout
// order, however the layout nests them in groups.
inline void CollectPluginContainers(KtObject* group, std::vector<KtObject*>* found, int depth = 0)
{
    if (!group || depth > 20 || !HasGroupPart(group))
        return;
    for (KtObject* member = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member))) {
        if (OutermostObject(member)->cls == FindClass("PluginContainer"))
            found->push_back(member);
        else
            CollectPluginContainers(member, found, depth + 1);
    }
}

inline std::vector<KtObject*> PluginContainersIn(KtObject* group)
{
    std::vector<KtObject*> found;
    CollectPluginContainers(group, &found);
    return found;
}

// The panel container that holds a panel, or NULL.
inline KtObject* ContainerOf(KtObject* panel)
{
    KtObject* container = panel;
    while (container && container->cls != FindClass("PluginContainer"))
        container = GetParentObject(container) ? OutermostObject(GetParentObject(container)) : nullptr;
    return container;
}

// The tab of its container whose page holds the panel; false without one.
inline bool TabOf(KtObject* panel, PluginTabParts* found)
{
    KtObject* container = ContainerOf(panel);
    PluginTabParts tab{};
    for (uint32_t i = 0; container && GetPluginTab(container, i, &tab); i++)
        for (KtObject* at = OutermostObject(panel); at; at = OutermostObject(GetParentObject(at)))
            if (at == OutermostObject(tab.page)) {
                *found = tab;
                return true;
            }
    return false;
}

// The page its container shows, or NULL.
inline KtObject* ShownPage(KtObject* panel)
{
    KtObject* container = ContainerOf(panel);
    KtObject* pages = container ? GetPluginPages(container) : nullptr;
    return pages ? KtWordObject(DoMethod(pages, Kt_GetPageObject)) : nullptr;
}

// The tool bar's button of a tool class, or NULL.
inline KtObject* ToolButton(const char* className)
{
    KtObject* group = RunningToolBar().toolGroup;
    for (KtObject* member = KtWordObject(DoMethod(group, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(group, Kt_GetNextGroupObject, member)))
        if (OutermostObject(member)->cls == FindClass(className))
            return member;
    return nullptr;
}

inline std::string ClassOfCurrentTool()
{
    KtObject* tool = GetImageLibBase()->currentTool.load();
    return tool && tool->cls ? tool->cls->name : "";
}

// The active document, read under the document list's semaphore.
inline ImageInstance* ActiveDocument()
{
    ImageLibBase* base = GetImageLibBase();
    ObtainSemaphore(&base->imageListSemaphore);
    ImageInstance* active = base->activeImage;
    ReleaseSemaphore(&base->imageListSemaphore);
    return active;
}

// The current brush preset's name, read under the document list's
// semaphore, which choosing a preset holds while it names it.
// The paint target's newest chosen mode, read under the document's lock
// through the accessor the panels use.
inline std::string PendingMode()
{
    ImageInstance* document = LockActiveImage(ImageLockRead);
    if (!document)
        return "";
    char name[sizeof document->pendingModeName] = {};
    if (document->paintTarget)
        PendingModeNameOf(document->paintTarget, name, sizeof name);
    UnlockImage(document, ImageLockRead);
    return name;
}

// The current layer's mode object (the newest chosen while one waits to
// be applied), read under the document's lock.
inline KtObject* CurrentMode()
{
    ImageInstance* document = LockActiveImage(ImageLockRead);
    if (!document)
        return nullptr;
    ImageInstance* layer = document->currentLayer;
    KtObject* mode = layer ? (layer->pendingModeObject ? layer->pendingModeObject : layer->modeObject) : nullptr;
    UnlockImage(document, ImageLockRead);
    return mode;
}

inline std::string CurrentMediaName()
{
    ImageLibBase* base = GetImageLibBase();
    ObtainSemaphore(&base->imageListSemaphore);
    const std::string name = base->currentMediaName;
    ReleaseSemaphore(&base->imageListSemaphore);
    return name;
}

// A pixel of a window as 0xRRGGBB, read on a connection of the caller's.
inline unsigned long WindowPixel(Display* display, HostWindow* win, int x, int y)
{
    XImage* image = XGetImage(display, win->XWindow, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return ~0ul;
    // The server's 24-bit visual: one 32-bit word per pixel.
    uint32_t word = 0;
    if (image->bits_per_pixel == 32)
        std::memcpy(&word, image->data, sizeof word);
    image->f.destroy_image(image);
    return word & 0xffffff;
}

// The pointer and the window manager's close message, on a connection of
// the walker's own.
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
    // Presses on a pop-up gadget of `win`, slides down onto an entry of the
    // list it opens and lets go there; false when no list opened.
    bool ChooseFromPopUp(HostWindow* win, KtObject* popUp, KtObject* item, int slideMs = 30, int restMs = 60)
    {
        const LayoutBox* button = BoxOf(popUp);
        MoveTo(win, button->left + button->width / 2, button->top + button->height / 2, 60);
        Button(true);
        HostWindow* popUpWin = OpenWindowOf(item, 3000);
        if (!popUpWin) {
            Button(false);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const LayoutBox* box = BoxOf(item);
        for (int step = 0; step <= 4; step++)
            MoveTo(popUpWin, box->left + box->width / 2, box->top + box->height * step / 8 + 1, slideMs);
        MoveTo(popUpWin, box->left + box->width / 2, box->top + box->height / 2, restMs);
        Button(false);
        return true;
    }
    // A drag along a horizontal line of an object's window, in its inner
    // coordinates.
    void DragAcross(HostWindow* win, int fromX, int toX, int y)
    {
        MoveTo(win, fromX, y, 100);
        Button(true);
        for (int x = fromX; x <= toX; x += 4)
            MoveTo(win, x, y);
        MoveTo(win, toX, y);
        Button(false);
    }
    // A key pressed and let go in the window that has the keyboard.
    // With `shift` the key is pressed while a shift key is held.
    void Key(KeySym keysym, bool shift = false)
    {
        const KeyCode shiftCode = XKeysymToKeycode(display_, XK_Shift_L), code = XKeysymToKeycode(display_, keysym);
        if (shift)
            XTestFakeKeyEvent(display_, shiftCode, True, 0);
        XTestFakeKeyEvent(display_, code, True, 0);
        XTestFakeKeyEvent(display_, code, False, 0);
        if (shift)
            XTestFakeKeyEvent(display_, shiftCode, False, 0);
        XSync(display_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    // Presses a compact slider's value, which pops up its slider, and drags
    // up by `pixels` (one unit a pixel at the slider's own length).
    void DragCompactSliderUp(HostWindow* win, KtObject* slider, int pixels)
    {
        KtObject* value = KtWordObject(DoMethod(slider->super, Kt_GetFirstGroupObject));
        value = value ? KtWordObject(DoMethod(slider->super, Kt_GetNextGroupObject, value)) : nullptr;   // between the arrows
        if (!value)
            return;
        const LayoutBox* box = BoxOf(value);
        const int sx = box->left + box->width / 2, sy = box->top + box->height / 2;
        MoveTo(win, sx, sy, 100);
        Button(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        for (int up = 1; up <= pixels; up++)
            MoveTo(win, sx, sy - up, 20);
        Button(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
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

// The tool bar's undo button, or NULL.
inline KtObject* UndoButton()
{
    UndoRedoPluginParts parts{};
    return GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &parts) ? parts.undoButton : nullptr;
}

// Clicks a tool's button on the tool bar; true once it is the current tool.
inline bool ChooseTool(Pointer& pointer, HostWindow* mainWindow, const char* className)
{
    KtObject* button = ToolButton(className);
    if (!button)
        return false;
    pointer.ClickOn(mainWindow, button);
    return WaitFor([className] { return ClassOfCurrentTool() == className; });
}

// Runs `walk` as a host task once the editor has started; the editor's
// main window is closed after it (the quit question is the caller's to
// answer) and `walked` is set.
class EditorWalk : public testing::Test {
protected:
    using Walk = std::function<void(Pointer&, HostWindow* mainWindow)>;

    void SetUp() override
    {
        before_ = std::filesystem::current_path();
        char pattern[] = "/tmp/lumivar-walk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::copy(before_ / "Data", dir_ / "Data", std::filesystem::copy_options::recursive);
        walked_.store(false);
        failure_.clear();
        RequesterRecorder::resetInternalErrors();
        current_ = this;
        SetStartedHook(Started);
    }
    void TearDown() override
    {
        SetStartedHook(nullptr);
        if (walk_)   // a test that ran no editor (its body ran elsewhere) waits for nothing
            WaitFor([this] { return walked_.load(); }, 20000);
        // A method sent where nothing answers it is a fault on the road,
        // whatever the walk itself checked.
        for (const std::string& text : RequesterRecorder::internalErrors())
            ADD_FAILURE() << "the editor showed \"Kt.library Internal Error\": " << text;
        current_ = nullptr;
        std::filesystem::current_path(before_);
        std::filesystem::remove_all(dir_);
    }

    // The editor's whole run with the walk beside it; its exit status.
    int RunWalking(Walk walk)
    {
        walk_ = std::move(walk);
        std::string program = (dir_ / "lumivar").string();
        char* argv[] = {program.data(), nullptr};
        const int status = LumivarMain(1, argv);
        EXPECT_TRUE(WaitFor([this] { return walked_.load(); }, 20000));
        return status;
    }

    // Called by the walk when something a person would see is missing; the
    // walk then ends and the editor is closed.
    void Fail(const std::string& why) { failure_ = why; }
    // For a test whose walk runs elsewhere (in a child process on a server
    // of its own): nothing is waited for here.
    void SkipWalk() { walked_.store(true); }
    // The scratch directory the editor runs in (its Data/ is a copy).
    const std::filesystem::path& Directory() const { return dir_; }
    const std::string& Failure() const { return failure_; }

private:
    static void Started(KtObject*)
    {
        if (!CreateNewProcTags(NP_Entry, static_cast<TaskEntry>(WalkTask), NP_Name, "walk", TAG_DONE)) {
            current_->failure_ = "the walk could not start";
            current_->walked_.store(true);
        }
    }
    static void WalkTask()
    {
        EditorWalk* self = current_;
        Display* display = XOpenDisplay(nullptr);
        if (!display) {
            self->failure_ = "no display";
        } else {
            Pointer pointer(display);
            HostWindow* main = OpenWindowOf(GetImageLibBase()->mainWindow);
            if (!main) {
                self->failure_ = "the main window did not open";
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                self->walk_(pointer, main);
                // A walk that reopened the screen left a new main window.
                HostWindow* now = OpenWindowOf(GetImageLibBase()->mainWindow);
                pointer.Close(now ? now : main);
            }
            XCloseDisplay(display);
        }
        self->walked_.store(true);
    }

    static inline EditorWalk* current_ = nullptr;
    std::filesystem::path before_;
    std::filesystem::path dir_;
    Walk walk_;
    std::atomic<bool> walked_{false};
    std::string failure_;
};
