/*
 * Runs windows: contents live in a delegate group, and the object opens, draws, feeds and closes a
 * host window for them. Kt_Start gives a normal window its own thread, whose loop takes posted
 * open, close and other methods from a port and passes host messages to HandleMessage. Pop-ups and
 * tool tips sit in the owner's `children` group, and the owner's thread routes input to them and
 * drains their ports. Opening, closing and resizing take the window's lock before its render
 * semaphore. Disposal from the window's own thread is put off until its loop ends.
 */
#include "kt/widgets/Window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <pthread.h>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "host/exec.h"
#include "host/graphics.h"
#include "host/intuition.h"
#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/core/RootData.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/Screen.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/Thread.h"

namespace {

KtClass windowClass;

constexpr int kTitleSize = 256;
constexpr uint32_t kDecoratedFlags = 0x102f;
constexpr uint32_t kWindowIDCMP = 0x2fc071e;
constexpr uint32_t kTickClassAlias = 0x100;
constexpr int32_t kPortWaitTicks = 500;      // a thread that never comes up does not hang its starter
constexpr uint32_t kToolTipColour = 0x00DCFAFA;

enum : uint32_t {
    WA_ReportMouse = 0x80000086,
    WA_AutoAdjust = 0x80000090,
    WA_NewLookMenus = 0x80000093,
    WA_ScreenTitle = 0x8000006f,
    WA_TabletMessages = 0x8000009a,
};

// `header` has to stay the first field, because AsWindow casts the object pointer straight to this
// struct.
struct WindowData {
    KtObject header;
    // Set by the window's own thread once its message port exists and emptied by FreeWindow.
    // HasThread takes a port here as the sign that opening and closing must be posted instead of
    // run in place.
    std::atomic<MsgPort*> port;
    char title[kTitleSize];
    char threadName[kTitleSize + 16];
    KtObject* thread;
    KtObject* members;      // the delegate
    KtObject* children;     // pop-ups and tool tips
    KtObject* owner;        // the window holding this one as a child
    KtObject* centreObject;
    // Bit 0 asks for pointer moves while another window has the input; TrackElsewhere tests it.
    uint32_t tracking;
    uint32_t extraFlags;
    uint32_t mode;
    RenderInfo renderInfo;
    // The members' layout box, measured inside the borders. It is fetched on opening and again
    // after Kt_AskMinMax or Kt_Layout while the window is open.
    LayoutBox* box;
    // Null while the window is closed, which is how the code below tells open from closed.
    HostWindow* host;
    HostScreen* hostScreen;
    // Before opening, the wanted place and size, where a width or height of 0 means no wish. After
    // opening, the box the host reports, borders included.
    int32_t x, y, w, h;
    // The defaults are used when `w` or `h` is 0. The offsets are added after centring.
    int32_t defaultW, defaultH, offsetX, offsetY;
    KtObject* rightOf;
    KtObject* below;
    // The last pointer position handled for this pop-up, in screen coordinates, kept so that the
    // entry under it can be deselected later.
    int32_t popX, popY;
    KtObject* selected;
    // Runs downwards: it starts at 1, an open request subtracts one and a close request adds one.
    // The window may open when the count falls below 1 and closes when a close request leaves it
    // at 0 or more. A window hidden before its start goes from 1 to 2; the open request from
    // StartThread then makes it 1, and it stays closed.
    int16_t openCount;
    SignalSemaphore sem;
    std::atomic<Task*> task;
    pthread_t threadId;     // written before `started`
    std::atomic<bool> started;
    std::atomic<bool> quit;
    // Set when the window is disposed of from its own thread; WindowThread then frees the instance
    // as it ends.
    std::atomic<bool> selfDisposed;
    KtObject* dragged;
    KtObject* tip;
    // Ticks counted since the last pointer event, compared with the tool tip delay.
    uint32_t ticks;
    uint32_t pointerShape;
};

WindowData* AsWindow(KtObject* obj)
{
    return reinterpret_cast<WindowData*>(obj);
}

// Follows the delegate links down to the part made by this class, so an object of a class built on
// top of Window is accepted too. Null comes back for a null object or one without a Window part.
WindowData* WindowPart(KtObject* obj)
{
    for (KtObject* link = obj; link; link = link->super)
        if (link->cls == &windowClass)
            return AsWindow(link);
    return nullptr;
}

// Host windows back to their objects.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<HostWindow*, KtObject*>& Registry()
{
    static std::map<HostWindow*, KtObject*> registry;
    return registry;
}

// A null object removes the entry. CloseWindowNow does so before it closes the host window, so
// Lookup cannot lead from a closed host window to an object.
void Register(HostWindow* host, KtObject* obj)
{
    std::lock_guard lock(RegistryLock());
    if (obj)
        Registry()[host] = obj;
    else
        Registry().erase(host);
}

KtObject* Lookup(HostWindow* host)
{
    std::lock_guard lock(RegistryLock());
    auto it = Registry().find(host);
    return it == Registry().end() ? nullptr : it->second;
}

bool IsPopUp(const WindowData* w)
{
    return w->mode & KtWindowPopUp;
}

bool HasThread(const WindowData* w)
{
    return w->port.load(std::memory_order_acquire) != nullptr;
}

// An Exec semaphore nests, so a thread that holds the window's lock may call methods that take it
// again.
void Lock(WindowData* w) { ObtainSemaphore(&w->sem); }
void Unlock(WindowData* w) { ReleaseSemaphore(&w->sem); }

// Returns a copy of the list, so callers can loop over it while closing and notifications change
// the group. The copy does not keep the objects alive.
std::vector<KtObject*> ChildWindows(WindowData* w)
{
    std::vector<KtObject*> children;
    for (KtObject* c = KtWordObject(DoMethod(w->children, Kt_GetFirstGroupObject)); c;
         c = KtWordObject(DoMethod(w->children, Kt_GetNextGroupObject, c)))
        children.push_back(c);
    return children;
}

// The box is measured inside the borders and the host wants outer sizes: a minimum width of 100
// with borders of 4 and 4 becomes 108. Does nothing while the window is closed.
void SetLimits(WindowData* w)
{
    HostWindow* host = w->host;
    const LayoutBox* box = w->box;
    if (!host || !box)
        return;
    const int bw = host->BorderLeft + host->BorderRight, bh = host->BorderTop + host->BorderBottom;
    WindowLimits(host, box->minWidth + bw, box->minHeight + bh, box->maxWidth + bw, box->maxHeight + bh);
}

// The members are laid out from 0, 0 over the host's size less its borders. Callers hold the
// render semaphore, because other threads read the same boxes while drawing.
void LayOutInside(KtObject* obj, WindowData* w)
{
    HostWindow* host = w->host;
    if (!host)
        return;
    DoMethod(w->members, Kt_Layout, 0, 0, w->w - host->BorderLeft - host->BorderRight,
             w->h - host->BorderTop - host->BorderBottom);
    (void)obj;
}

// Forbid keeps the four values from changing between the reads, so they describe one moment.
// Callers hold the window's lock and have an open host window.
void TakeHostBox(WindowData* w)
{
    Forbid();
    w->x = w->host->LeftEdge;
    w->y = w->host->TopEdge;
    w->w = w->host->Width;
    w->h = w->host->Height;
    Permit();
}

// Asks for a darker shade of the screen's first colour: 0x32 comes off each channel, stopping at
// 0, and the byte is repeated to fill the 32 bits ObtainBestPen expects. A channel of 0x80 becomes
// 0x4e and is passed as 0x4e4e4e4e. When no pen is to be had, pen 0 is used.
uint32_t BackgroundPen(HostScreen* screen)
{
    const uint32_t c = screen->Pens[0];
    auto down = [](uint32_t channel) -> uint32_t {
        const uint32_t byte = channel & 0xff;
        return (byte > 0x32 ? byte - 0x32 : 0) * 0x01010101u;
    };
    const int32_t pen = ObtainBestPen(reinterpret_cast<void*>(screen->Colormap), down(c >> 16), down(c >> 8),
                                      down(c), TAG_DONE);
    return pen < 0 ? 0 : static_cast<uint32_t>(pen);
}

uint32_t GreyPen(HostScreen* screen, uint32_t fallback)
{
    const int32_t pen = ObtainBestPen(reinterpret_cast<void*>(screen->Colormap), 0x99999999u, 0x99999999u,
                                      0x99999999u, TAG_DONE);
    return pen < 0 ? fallback : static_cast<uint32_t>(pen);
}

// Looks for a screen object among the ancestors first, then takes the owner's, which is how a
// pop-up lands on its owner's screen. Without a host screen from either it falls back to the
// Workbench screen, and `screenObject` may then be null.
HostScreen* ScreenFor(KtObject* obj, WindowData* w, KtObject** screenObject)
{
    KtObject* screen = FindAncestorOfClass(obj, ScreenClassWord);
    if (!screen && w->owner)
        if (WindowData* owner = WindowPart(w->owner))
            screen = owner->renderInfo.screenObject;
    *screenObject = screen;
    HostScreen* host = screen ? KtWordPointer<HostScreen>(DoMethod(screen, Kt_GetHostScreen)) : nullptr;
    if (!host) {
        host = LockPubScreen("Workbench");
        UnlockPubScreen("Workbench", host);
    }
    return host;
}

const char* ScreenTitleOf(KtObject* screenObject)
{
    return screenObject ? KtWordPointer<const char>(DoMethod(screenObject, Kt_GetScreenTitle)) : nullptr;
}

// The windows another window may open beside. One that opens beside
// another reads it only under this lock and while it is listed; a window
// leaves the list before it is freed, so a window disposed meanwhile (the
// editor stopping as its windows open) is not read.
std::mutex& NeighbourLock()
{
    static std::mutex lock;
    return lock;
}

std::unordered_set<const KtObject*>& Neighbours()
{
    static std::unordered_set<const KtObject*> windows;
    return windows;
}

// Under NeighbourLock: the listed Window part of a live object, or NULL.
WindowData* ListedWindowPart(KtObject* obj)
{
    if (!IsLiveObject(obj))
        return nullptr;
    for (KtObject* link = obj; link; link = link->super)
        if (Neighbours().count(link))
            return AsWindow(link);
    return nullptr;
}

// The far edge of another window (its position plus its size, by the two
// getters) once it is open, waiting a little for it; `fallback` when that
// window is gone.
int32_t FarEdgeOf(KtObject* other, uint32_t position, uint32_t size, int32_t fallback)
{
    // At most five looks with a Delay(10) between them. The fifth answers even if the other window
    // is still closed, from the position and size it holds by then. The getters run under
    // NeighbourLock, because disposal must take that lock before it can go on to free the window.
    for (int i = 0; i < 5; ++i) {
        {
            std::lock_guard guard(NeighbourLock());
            WindowData* o = ListedWindowPart(other);
            if (!o)
                return fallback;
            Lock(o);
            const bool open = o->host != nullptr;
            Unlock(o);
            if (open || i == 4)
                return static_cast<int32_t>(DoMethod(other, position)) + static_cast<int32_t>(DoMethod(other, size));
        }
        Delay(10);
    }
    return fallback;
}

// Where the pointer is in a pop-up that has just opened. Its own host
// window has seen no pointer event yet, so its mouse position says 0, 0
// and would pick whatever lies in its corner: take the owner's instead.
void PointerInPopUp(WindowData* w, int32_t* x, int32_t* y)
{
    HostWindow* host = w->host;
    WindowData* owner = w->owner ? WindowPart(w->owner) : nullptr;
    Forbid();
    const WindowPointerPosition own = WindowPointer(host);
    *x = own.x;
    *y = own.y;
    // Both windows are brought to screen coordinates. With the owner at x 100, a border of 4 and
    // the pointer at 30 inside it, a borderless pop-up at 110 gets 100 + 4 + 30 - 110 = 24.
    if (owner && owner->host) {
        const WindowPointerPosition there = WindowPointer(owner->host);
        *x = owner->x + owner->host->BorderLeft + there.x - (w->x + host->BorderLeft);
        *y = owner->y + owner->host->BorderTop + there.y - (w->y + host->BorderTop);
    }
    Permit();
}

// Opens the host window when the open count falls below 1.
bool OpenWindowNow(KtObject* obj, WindowData* w)
{
    Lock(w);
    // The request is counted even if nothing opens: the count may still be 1 or more after an
    // earlier hide, or the window may be open already.
    if (--w->openCount >= 1 || w->host) {
        Unlock(w);
        return false;
    }
    KtObject* screenObject = nullptr;
    HostScreen* screen = ScreenFor(obj, w, &screenObject);
    if (!screen) {
        Unlock(w);
        return false;
    }
    RenderInfo& ri = w->renderInfo;
    ObtainSemaphore(&ri.renderSemaphore);
    // Until the host window exists the record points at the screen's own RastPort, so the members
    // can be measured against this screen's font and pens.
    ri.screen = screen;
    ri.rastPort = &screen->Port;
    ri.fontHeight = screen->Port.TxHeight;
    ri.frameWidth = 2;
    ri.frameHeight = 2;
    ri.backgroundPen = BackgroundPen(screen);
    ri.greyPen = GreyPen(screen, ri.backgroundPen);
    ri.fillPen = 0;
    ri.trueColour = 1;
    ri.screenObject = screenObject;
    ReleaseSemaphore(&ri.renderSemaphore);
    w->hostScreen = screen;

    DoMethod(w->members, Kt_SetRenderInfo, &ri);
    // Sizes and layout are taken under the render semaphore, like every
    // relayout other threads make of a part of this tree (a zoomed view).
    // The box is read under it too, until this thread lets go of the window.
    ObtainSemaphore(&ri.renderSemaphore);
    DoMethod(w->members, Kt_AskMinMax);
    LayoutBox* box = KtWordPointer<LayoutBox>(DoMethod(w->members, Kt_GetBox));
    w->box = box;
    // A set `w` or `h` beats the default, which beats the size the layout asks for. Since
    // TakeHostBox stores the host's size there, a window that is opened again asks for the size it
    // last had.
    int32_t width = box->width, height = box->height;
    if (w->defaultW)
        width = w->defaultW;
    if (w->w)
        width = w->w;
    if (w->defaultH)
        height = w->defaultH;
    if (w->h)
        height = w->h;
    // std::clamp must not be given a lower bound above the upper one, so a maximum smaller than
    // the minimum is raised to it first: minimum 50 and maximum 0 give exactly 50.
    width = std::clamp(width, box->minWidth, std::max(box->minWidth, box->maxWidth));
    height = std::clamp(height, box->minHeight, std::max(box->minHeight, box->maxHeight));
    if (width <= 0 || height <= 0) {
        ReleaseSemaphore(&ri.renderSemaphore);
        Unlock(w);
        return false;
    }
    uint32_t flags = w->extraFlags;
    if (w->mode & KtWindowDecorated)
        flags |= kDecoratedFlags;
    if (IsPopUp(w))
        flags |= WFLG_BORDERLESS;
    int64_t X = w->x, Y = w->y;
    const bool centreX = static_cast<uint32_t>(w->x) == KtWindowCentred;
    const bool centreY = static_cast<uint32_t>(w->y) == KtWindowCentred;
    if (centreX)
        X = (screen->Width - box->minWidth) / 2;
    if (centreY)
        Y = (screen->Height - box->minHeight) / 2;
    // In this mode the given position names the bottom edge: Y 200 with a height of 80 opens at
    // 120.
    if (w->mode == KtWindowPopUpAbove)
        Y -= height;
    // A trial layout at the chosen size shows where the object will lie, and the window is moved
    // back by the object's centre. With the object at left 40, width 20, a wanted X of 300 becomes
    // 250, which puts the middle of the object at 300.
    if (w->centreObject) {
        DoMethod(w->members, Kt_Layout, 0, 0, width, height);
        if (const auto* cb = KtWordPointer<LayoutBox>(DoMethod(w->centreObject, Kt_GetBox))) {
            X -= cb->left + cb->width / 2;
            Y -= cb->top + cb->height / 2;
        }
    }
    X += w->offsetX;
    Y += w->offsetY;
    KtObject* rightOf = w->rightOf;
    KtObject* below = w->below;
    ReleaseSemaphore(&ri.renderSemaphore);
    Unlock(w);
    // Waiting for another window must not hold this one's lock.
    if (rightOf)
        X = FarEdgeOf(rightOf, Kt_GetWindowX, Kt_GetWindowW, X);
    if (below)
        Y = FarEdgeOf(below, Kt_GetWindowY, Kt_GetWindowH, Y);
    Lock(w);
    // The lock was free while the neighbours were looked up, so the window may have been opened in
    // the meantime; a second host window must not replace the first.
    if (w->host) {
        Unlock(w);
        return false;
    }
    ObtainSemaphore(&ri.renderSemaphore);
    // A window reaching past the lower edge is shortened, but not below its minimum. On a screen
    // 256 high, Y 200 and height 100 leave 56; with a minimum of 70 the height stays at 70.
    if (Y + height > screen->Height && box->minHeight < height)
        height = std::max<int32_t>(static_cast<int32_t>(screen->Height - Y), box->minHeight);
    // What sticks out above the screen is cut off the height before the window moves to 0: Y -20
    // with height 100 becomes Y 0 with height 80, so the lower edge stays in place. The horizontal
    // axis below follows the same rules.
    if (Y < 0) {
        if (height > box->minHeight)
            height = std::max<int32_t>(static_cast<int32_t>(height + Y), box->minHeight);
        Y = 0;
    }
    if (X + width > screen->Width && box->minWidth < width)
        width = std::max<int32_t>(static_cast<int32_t>(screen->Width - X), box->minWidth);
    if (X < 0) {
        if (width > box->minWidth)
            width = std::max<int32_t>(static_cast<int32_t>(width + X), box->minWidth);
        X = 0;
    }
    HostWindow* host = OpenWindowTags(nullptr, WA_Left, X, WA_Top, Y, WA_Width, width, WA_Height, height,
                                      WA_CustomScreen, screen, WA_ReportMouse, 1, WA_IDCMP, kWindowIDCMP,
                                      WA_AutoAdjust, 1, WA_Flags, flags, WA_NewLookMenus, 1, WA_Title,
                                      w->title[0] ? w->title : nullptr, WA_ScreenTitle, ScreenTitleOf(screenObject),
                                      WA_TabletMessages, 1, TAG_DONE);
    if (!host) {
        ReleaseSemaphore(&ri.renderSemaphore);
        Unlock(w);
        return false;
    }
    Register(host, obj);
    ObtainSemaphore(&ri.renderSemaphore);
    ri.window = host;
    ri.rastPort = host->RPort;
    ReleaseSemaphore(&ri.renderSemaphore);
    w->host = host;
    // The box is read back before the layout, because the host may have opened the window with a
    // different place or size than it was asked for.
    TakeHostBox(w);
    ObtainSemaphore(&ri.renderSemaphore);
    LayOutInside(obj, w);
    ReleaseSemaphore(&ri.renderSemaphore);
    SetLimits(w);
    ReleaseSemaphore(&ri.renderSemaphore);
    Unlock(w);
    // Draw at once: the first expose may have come and gone while the
    // window was being opened. The refresh it queued would only draw the
    // whole window a second time (a large picture view costs as much again).
    ObtainSemaphore(&ri.renderSemaphore);
    DropQueuedRefreshes(host);
    DoMethod(w->members, Kt_DrawObject);
    ReleaseSemaphore(&ri.renderSemaphore);
    // The entry under the pointer is selected at once, without waiting for a move. Its position is
    // stored in screen terms, so RoutePopUpEvent can deselect it when the pointer goes elsewhere.
    if (IsPopUp(w)) {
        int32_t px, py;
        PointerInPopUp(w, &px, &py);
        w->selected = KtWordObject(DoMethod(w->members, Kt_SelectAt, px, py));
        w->popX = w->x + px;
        w->popY = w->y + py;
    }
    FlushWindowDisplay(host);
    return true;
}

// Closes the host window when the open count reaches 0; `force` closes it
// whatever the count.
void CloseWindowNow(KtObject* obj, WindowData* w, bool force)
{
    Lock(w);
    // Forcing lifts a negative count to 0, so the test below passes however many open requests are
    // outstanding. A count already above 0 is kept.
    if (force)
        w->openCount = std::max<int16_t>(w->openCount, 0);
    else
        ++w->openCount;
    HostWindow* host = w->openCount >= 0 ? w->host : nullptr;
    if (!host) {
        Unlock(w);
        return;
    }
    // Child windows go first, and by force, since they are placed and fed by this window and would
    // otherwise be left open without it.
    for (KtObject* child : ChildWindows(w))
        if (WindowData* c = WindowPart(child); c && c->host)
            CloseWindowNow(child, c, true);
    RenderInfo& ri = w->renderInfo;
    ObtainSemaphore(&ri.renderSemaphore);
    // The record stops naming the host window before that window is closed, and drawing falls back
    // to the screen's RastPort. Doing this under the render semaphore makes a drawing thread
    // finish first.
    ri.window = nullptr;
    ri.rastPort = w->hostScreen ? &w->hostScreen->Port : nullptr;
    ReleaseSemaphore(&ri.renderSemaphore);
    DoMethod(w->members, Kt_SetRenderInfo, 0);
    Register(host, nullptr);
    w->host = nullptr;
    CloseWindow(host);
    Unlock(w);
    (void)obj;
}

KtEvent EventFrom(const IntuiMessage* im)
{
    KtEvent event{};
    event.Class = im->Class;
    event.Code = im->Code;
    event.Qualifier = im->Qualifier;
    event.IAddress = im->IAddress;
    // The host records where the pointer was when the event happened.
    event.PointerX = im->MouseX;
    event.PointerY = im->MouseY;
    event.MouseX = im->MouseX;
    event.MouseY = im->MouseY;
    return event;
}

// The tip leaves `children` before it is disposed of, so the group does not keep a dead member.
// Calling this without a tip does nothing.
void RemoveToolTip(WindowData* w)
{
    KtObject* tip = w->tip;
    if (!tip)
        return;
    w->tip = nullptr;
    DoMethod(w->children, Kt_Remove, tip);
    DisposeObject(tip);
}

// Builds a pop-up around the help text found at px, py, which are positions inside the borders,
// and opens it 16 pixels below the pointer. Missing or empty help text shows nothing. The new
// window belongs to `children` until RemoveToolTip takes it back.
void ShowToolTip(KtObject* obj, WindowData* w, int32_t px, int32_t py)
{
    const char* help = KtWordPointer<const char>(DoMethod(obj, Kt_GetHelpTextAt, px, py));
    if (!help || !help[0])
        return;
    KtObject* tip = NewObject("Window", Kt_SetWindowMode, KtWindowPopUp, TAG_DONE);
    if (!tip)
        return;
    KtObject* frame = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle, KtFramePlain,
                                TAG_DONE);
    KtObject* row = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    if (frame && row) {
        DoMethod(frame, Kt_AddTail, NewObject("Space", Kt_SetSpaceSize, 2, TAG_DONE));
        DoMethod(row, Kt_AddTail, NewObject("Space", Kt_SetSpaceSize, 2, TAG_DONE));
        DoMethod(row, Kt_AddTail, NewObject("Text", Kt_SetLabel, help, TAG_DONE));
        DoMethod(row, Kt_AddTail, NewObject("Space", Kt_SetSpaceSize, 2, TAG_DONE));
        DoMethod(frame, Kt_AddTail, row);
        DoMethod(frame, Kt_AddTail, NewObject("Space", Kt_SetSpaceSize, 2, TAG_DONE));
        DoMethod(tip, Kt_AddTail, frame);
    } else {
        DisposeObject(frame);
        DisposeObject(row);
    }
    DoMethod(tip, Kt_SetColour, kToolTipColour);
    DoMethod(tip, Kt_SetWindowX, w->x + w->host->BorderLeft + px);
    DoMethod(tip, Kt_SetWindowY, w->y + w->host->BorderTop + 16 + py);
    // Adding it through the window object files the tip under `children` and records its owner.
    // ScreenFor and PointerInPopUp look at that owner while the tip opens, so this has to come
    // before Kt_OpenWindow.
    DoMethod(obj, Kt_AddTail, tip);
    w->tip = tip;
    DoMethod(tip, Kt_OpenWindow);
    // HandleMessage takes a tip away on a move inside the window if `ticks` is above 0, so a move
    // that arrives right after the opening leaves the new tip in place.
    w->ticks = 0;
}

bool PointerOver(WindowData* c, int32_t sx, int32_t sy)
{
    return c->host && sx >= c->x && sx < c->x + c->w && sy >= c->y && sy < c->y + c->h;
}

// Passes an event down the tree of child windows with its position converted for the window that
// gets it. A child the pointer is not over is skipped unless it is last in the list, so the last
// one also hears of moves outside it. sx and sy stay in screen coordinates throughout, since
// windows deeper down have origins of their own.
void RoutePopUpEvent(WindowData* w, const KtEvent& event, int32_t sx, int32_t sy)
{
    std::vector<KtObject*> children = ChildWindows(w);
    for (size_t i = 0; i < children.size(); ++i) {
        KtObject* child = children[i];
        WindowData* c = WindowPart(child);
        if (!c || !c->host)
            continue;
        const bool over = PointerOver(c, sx, sy);
        if (!over && i + 1 != children.size())
            continue;
        KtEvent routed = event;
        routed.PointerX = routed.MouseX = static_cast<int16_t>(sx - c->x - c->host->BorderLeft);
        routed.PointerY = routed.MouseY = static_cast<int16_t>(sy - c->y - c->host->BorderTop);
        DoMethod(c->members, Kt_HandleIDCMP, &routed);
        if (IsPopUp(c)) {
            // Losing the input reports selection 0, meaning that nothing was chosen.
            if (event.Class == IDCMP_INACTIVEWINDOW) {
                FireNotify(child, Kt_PopUpSelection, 0, child);
            } else if (event.Class == IDCMP_MOUSEBUTTONS && event.Code == SELECTUP) {
                FireNotify(child, Kt_PopUpSelection, c->selected, child);
                DoMethod(c->members, Kt_DeselectAt, c->popX - c->x, c->popY - c->y);
            } else if (over) {
                // The old entry is deselected at its stored position before a new one is selected
                // at the current position. While the pointer stays on the selected object neither
                // happens.
                if (c->selected && !ObjectHitTest(c->selected, routed.PointerX, routed.PointerY)) {
                    DoMethod(c->members, Kt_DeselectAt, c->popX - c->x, c->popY - c->y);
                    c->selected = nullptr;
                }
                if (!c->selected)
                    c->selected = KtWordObject(DoMethod(c->members, Kt_SelectAt, routed.PointerX, routed.PointerY));
            } else if (ChildWindows(c).empty() && c->selected) {
                DoMethod(c->members, Kt_DeselectAt, c->popX - c->x, c->popY - c->y);
                c->selected = nullptr;
            }
            c->popX = sx;
            c->popY = sy;
        }
        RoutePopUpEvent(c, event, sx, sy);
    }
}

// The deepest open pop-up without open children of its own.
WindowData* DeepestPopUp(WindowData* w, KtObject** which)
{
    for (KtObject* child : ChildWindows(w)) {
        WindowData* c = WindowPart(child);
        if (!c || !c->host || !IsPopUp(c))
            continue;
        if (WindowData* deeper = DeepestPopUp(c, which))
            return deeper;
        *which = child;
        return c;
    }
    return nullptr;
}

// Works from the deepest pop-up upwards and deselects what was selected before closing, so a list
// does not open with an old mark next time.
void CloseAllPopUps(WindowData* w)
{
    for (KtObject* child : ChildWindows(w)) {
        WindowData* c = WindowPart(child);
        if (!c || !c->host || !IsPopUp(c))
            continue;
        CloseAllPopUps(c);
        if (c->selected)
            DoMethod(c->selected, Kt_Deselect);
        CloseWindowNow(child, c, true);
    }
}

// Ends a pop-up choice when the button is released. The selected entry is noted before the pop-ups
// are closed, then announced through the first child together with the deepest pop-up it came
// from. If no pop-up was open, nothing is announced.
void ClosePopUps(WindowData* w)
{
    KtObject* deepestObject = nullptr;
    WindowData* deepest = DeepestPopUp(w, &deepestObject);
    KtObject* chosen = deepest ? deepest->selected : nullptr;
    CloseAllPopUps(w);
    std::vector<KtObject*> children = ChildWindows(w);
    if (!children.empty() && deepest)
        FireNotify(children.front(), Kt_PopUpSelection, chosen, deepestObject);
}

// Where the pointer is on the screen, from a position in this window.
void ToScreen(WindowData* w, int32_t x, int32_t y, int32_t* sx, int32_t* sy)
{
    *sx = w->x + w->host->BorderLeft + x;
    *sy = w->y + w->host->BorderTop + y;
}

// Moves are offered to the window under the pointer as Kt_DragOver, in that window's coordinates.
// A button event ends the drag: the target gets Kt_Drop, and its answer is announced on the
// dragged object, with 0 when there was no target window.
void Drag(KtObject* obj, WindowData* w, const KtEvent& event)
{
    KtObject* target = WindowObjectUnderPointer(obj);
    WindowData* t = WindowPart(target);
    int32_t sx, sy;
    ToScreen(w, event.PointerX, event.PointerY, &sx, &sy);
    int32_t tx = 0, ty = 0;
    if (t && t->host) {
        tx = sx - t->x - t->host->BorderLeft;
        ty = sy - t->y - t->host->BorderTop;
    } else {
        // Where no window is, the drop point is told in this window's own
        // terms, so that the dragged object can be placed where it fell.
        target = nullptr;
        tx = event.PointerX;
        ty = event.PointerY;
    }
    if (event.Class == IDCMP_MOUSEBUTTONS) {
        const KtWord answer = target ? DoMethod(target, Kt_Drop, w->dragged, tx, ty) : 0;
        FireNotify(w->dragged, Kt_Drop, answer, tx, ty);
        w->dragged = nullptr;
    } else if (event.Class == IDCMP_MOUSEMOVE && target) {
        DoMethod(target, Kt_DragOver, w->dragged, tx, ty);
    }
}

// A move outside this window reaches the window under the pointer when
// that one asked for moves made while another window has the input.
void TrackElsewhere(KtObject* obj, WindowData* w, const KtEvent& event)
{
    const LayoutBox* box = w->box;
    if (!box || (event.PointerX >= 0 && event.PointerY >= 0 && event.PointerX < box->width &&
                 event.PointerY < box->height))
        return;
    KtObject* other = WindowObjectUnderPointer(obj);
    WindowData* o = WindowPart(other);
    // The other window must have asked for such moves and be open. Leaving out this window itself
    // prevents a second delivery, since its members have already had the event.
    if (!o || other == obj || !(o->tracking & 1) || !o->host)
        return;
    int32_t sx, sy;
    ToScreen(w, event.PointerX, event.PointerY, &sx, &sy);
    KtEvent moved = event;
    moved.PointerX = moved.MouseX = static_cast<int16_t>(sx - o->x - o->host->BorderLeft);
    moved.PointerY = moved.MouseY = static_cast<int16_t>(sy - o->y - o->host->BorderTop);
    DoMethod(o->members, Kt_HandleIDCMP, &moved);
}

// The window's own drawing of its tree holds the render semaphore, as every
// other thread does that lays out or draws a part of it (a zoomed view, a
// scroller moved from elsewhere): the boxes and scroll offsets read while
// drawing never change half way. Objects drawn under it may still take an
// image's shared lock; no thread that holds an image exclusively waits for
// a render semaphore.
template <typename Draw>
void DrawHoldingRender(WindowData* w, Draw draw)
{
    ObtainSemaphore(&w->renderInfo.renderSemaphore);
    draw();
    ReleaseSemaphore(&w->renderInfo.renderSemaphore);
}

// Handles one host message on the window's thread. Keys, ticks, size changes, refreshes,
// activation and the close gadget are dealt with in the switch and return there. Pointer events
// and loss of input go on below it: first the tool tip, then child windows, then a running drag,
// and last the members.
void HandleMessage(KtObject* obj, WindowData* w, IntuiMessage* im)
{
    KtEvent event = EventFrom(im);
    KtBase* base = GetKtBase();
    switch (im->Class) {
    case IDCMP_RAWKEY:
    case IDCMP_VANILLAKEY:
        DoMethod(w->members, Kt_HandleIDCMP, &event);
        return;
    case IDCMP_INTUITICKS:
    case kTickClassAlias:
        // The tip comes when the count exceeds the delay, so a delay of 5 shows it on the sixth
        // tick without pointer activity.
        ++w->ticks;
        // No tip over an open pop-up list: it would hide the entries.
        if (base && base->toolTips.load() && w->ticks > base->toolTipDelay.load() && !w->tip &&
            ChildWindows(w).empty())
            ShowToolTip(obj, w, event.PointerX, event.PointerY);
        DoMethod(w->members, Kt_HandleIDCMP, &event);
        return;
    case IDCMP_CHANGEWINDOW:
        Lock(w);
        TakeHostBox(w);
        Unlock(w);
        return;
    case IDCMP_NEWSIZE: {
        Lock(w);
        const int32_t oldW = w->w, oldH = w->h;
        TakeHostBox(w);
        // An unchanged size is not laid out or drawn again. The layout runs under both locks,
        // while the drawing below waits until the window's lock is free.
        const bool changed = oldW != w->w || oldH != w->h;
        if (changed) {
            ObtainSemaphore(&w->renderInfo.renderSemaphore);
            LayOutInside(obj, w);
            ReleaseSemaphore(&w->renderInfo.renderSemaphore);
        }
        Unlock(w);
        if (changed) {
            DrawHoldingRender(w, [&] {
                // The contents are cleared to pen 0 first, because the members may leave gaps
                // where old pixels would otherwise stay.
                if (RenderInfo* ri = LockRender(w->members)) {
                    const LayoutBox* box = w->box;
                    SetABPenDrMd(ri->rastPort, 0, 0, JAM1);
                    RectFill(ri->rastPort, 0, 0, box->width - 1, box->height - 1);
                    UnlockRender(w->members);
                }
                DoMethod(w->members, Kt_DrawObject);
            });
        }
        return;
    }
    case IDCMP_REFRESHWINDOW:
        // Redrawn whole, outside the host's refresh state (which holds
        // Forbid, under which no object may take its render or member locks).
        DrawHoldingRender(w, [&] { DoMethod(w->members, Kt_DrawObject); });
        return;
    case IDCMP_ACTIVEWINDOW:
        FireNotify(obj, Kt_WindowActivated, 1);
        // The members learn it too: a view makes its document the one the
        // tool bar works on.
        DoMethod(w->members, Kt_HandleIDCMP, &event);
        return;
    // The close gadget is announced but does not close the window; that takes a Kt_CloseWindow
    // from whoever listens.
    case IDCMP_CLOSEWINDOW:
        FireNotify(obj, Kt_CloseWindow, 0);
        return;
    default:
        break;
    }
    const bool button = im->Class == IDCMP_MOUSEBUTTONS;
    // A move out of the window (the pointer went to another one) takes the
    // tip away at once.
    const bool outside = event.MouseX < 0 || event.MouseY < 0 || event.MouseX >= w->w || event.MouseY >= w->h;
    if (button || im->Class == IDCMP_INACTIVEWINDOW || (im->Class == IDCMP_MOUSEMOVE && (w->ticks > 0 || outside)))
        RemoveToolTip(w);
    w->ticks = 0;
    uint32_t pressure = 0;
    if (im->TabletData) {
        pressure = static_cast<uint32_t>(
            GetTagData(TABLETA_Pressure, 0, static_cast<const TagItem*>(im->TabletData)));
        // Points at a local variable, so the pressure is valid for the length of this call and a
        // receiver must copy it to keep it.
        event.Pressure = &pressure;
        if (base)
            base->tabletPressureSeen.store(1);
    }
    // This does not use the event up: without a drag the members still receive it below.
    if (!ChildWindows(w).empty()) {
        int32_t sx, sy;
        ToScreen(w, event.PointerX, event.PointerY, &sx, &sy);
        if (button && event.Code == SELECTUP)
            ClosePopUps(w);
        else
            RoutePopUpEvent(w, event, sx, sy);
    }
    // During a drag the members see no pointer events; Drag clears the field when a button event
    // ends it.
    if (w->dragged) {
        Drag(obj, w, event);
        return;
    }
    DoMethod(w->members, Kt_HandleIDCMP, &event);
    if (im->Class == IDCMP_MOUSEMOVE)
        TrackElsewhere(obj, w, event);
}

// Pop-ups opened by this thread report their exposes to this thread.
void DrainChildPorts(WindowData* w)
{
    for (KtObject* child : ChildWindows(w)) {
        WindowData* c = WindowPart(child);
        if (!c || !c->host)
            continue;
        bool redraw = false;
        while (Message* msg = GetMsg(c->host->UserPort)) {
            auto* im = reinterpret_cast<IntuiMessage*>(msg);
            redraw = redraw || im->Class == IDCMP_REFRESHWINDOW;
            FreeIntuiMessage(im);
        }
        if (redraw)
            DrawHoldingRender(c, [&] { DoMethod(c->members, Kt_DrawObject); });
        DrainChildPorts(c);
    }
}

// Collects the signal bits of open child windows at any depth, so the thread also wakes up for
// their ports.
uint32_t ChildPortSignals(WindowData* w)
{
    uint32_t bits = 0;
    for (KtObject* child : ChildWindows(w))
        if (WindowData* c = WindowPart(child); c && c->host && c->host->UserPort)
            bits |= (1u << c->host->UserPort->SigBit) | ChildPortSignals(c);
    return bits;
}

void FreeWindow(KtObject* obj, WindowData* w);

// Body of a window's own thread. It waits for posted methods, host messages or a break signal,
// handles the posted methods first, and closes the window when it is told to end. StartThread
// raised the count of live threads beforehand, and this function lowers it on both ways out.
void WindowThread(KtWord userData)
{
    auto* obj = KtWordPointer<KtObject>(userData);
    WindowData* w = AsWindow(obj);
    // The id and the task are stored before `started` is set, because WindowDispose reads them
    // once it sees that flag.
    w->threadId = pthread_self();
    w->task.store(FindTask(nullptr));
    w->started.store(true);
    MsgPort* port = CreateMsgPort();
    if (!port) {
        LowerLiveThreads();
        return;
    }
    // Publishing the port is what lets StartThread go on. Release pairs with the acquire in
    // HasThread, so another thread that sees the pointer also sees a finished port.
    w->port.store(port, std::memory_order_release);
    while (!w->quit.load()) {
        // Worked out anew before each wait, because the host window and the pop-ups come and go
        // while messages are handled.
        uint32_t wanted = (1u << port->SigBit) | SIGBREAKF_CTRL_C | ChildPortSignals(w);
        if (w->host && w->host->UserPort)
            wanted |= 1u << w->host->UserPort->SigBit;
        const uint32_t got = Wait(wanted);
        while (Message* msg = GetMsg(port)) {
            auto* posted = reinterpret_cast<PostedMethod*>(msg);
            if (posted->methodID == Kt_OpenWindow)
                OpenWindowNow(obj, w);
            else if (posted->methodID == Kt_CloseWindow)
                CloseWindowNow(obj, w, false);
            else {
                // Other threads change a window's objects through here.
                RunPostedMethod(posted);
                // Skips the FreePostedMethod below, which is meant for the open and close requests
                // handled here.
                continue;
            }
            FreePostedMethod(posted);
        }
        if (HostWindow* host = w->host) {
            // Handling a message can close the window, so the loop goes on only while `host` is
            // still the one it began with. SetSignal(0, 0) reads the break signal without clearing
            // it, so the next Wait returns at once and the outer loop sees it.
            while (!(SetSignal(0, 0) & SIGBREAKF_CTRL_C) && !w->quit.load() && w->host == host) {
                Message* msg = GetMsg(host->UserPort);
                if (!msg)
                    break;
                auto* im = reinterpret_cast<IntuiMessage*>(msg);
                HandleMessage(obj, w, im);
                FreeIntuiMessage(im);
            }
            if (w->host)
                FlushWindowDisplay(w->host);
        }
        DrainChildPorts(w);
        if (got & SIGBREAKF_CTRL_C)
            break;
    }
    // The window is closed here by the thread that ran it. If it was disposed of meanwhile,
    // FreeWindow releases the instance, and neither `obj` nor `w` may be touched afterwards.
    RemoveToolTip(w);
    CloseWindowNow(obj, w, true);
    if (w->selfDisposed.load())
        FreeWindow(obj, w);
    LowerLiveThreads();
}

// Starts the window's thread once and waits until its port is there or the time runs out; a second
// call does nothing. The wait is at most 500 * 10 = 5000 looks with a sleep of one millisecond
// each.
void StartThread(KtObject* obj, WindowData* w)
{
    if (w->thread)
        return;
    std::snprintf(w->threadName, sizeof w->threadName, "Kt Window%s", w->title);
    w->thread = NewObject("Thread", Kt_SetThreadEntry, WindowThread, Kt_SetUserData, obj, Kt_SetThreadStack,
                          0x8000, Kt_SetThreadName, w->threadName, TAG_DONE);
    if (!w->thread)
        return;
    // Counted before the start, so a thread that ends at once cannot lower a count that has not
    // been raised yet.
    RaiseLiveThreads();
    DoMethod(w->thread, Kt_Start);
    // Looked for every millisecond (for as long as kPortWaitTicks ticks): a
    // window opens only once its thread is there.
    for (int32_t look = 0; look < kPortWaitTicks * 10 && !HasThread(w); ++look) {
        if (!ThreadRunning(w->thread) && !w->started.load())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!w->started.load() && !ThreadRunning(w->thread)) {
        // The process never ran, so nothing else lowers the count.
        LowerLiveThreads();
        return;
    }
    // The members learn the port first, then the opening is posted, so the window is opened by its
    // own thread and not by the caller.
    if (MsgPort* port = w->port.load(std::memory_order_acquire)) {
        DoMethod(w->members, Kt_SetMessagePort, port);
        PushObjectMessage(obj, Kt_OpenWindow, 0);
    }
}

// Last step of disposal, run either by the disposing thread or by the window's own thread after
// its loop. The window is closed before its members go, and the instance memory goes last, since
// `w` is the same memory as `obj`.
void FreeWindow(KtObject* obj, WindowData* w)
{
    RemoveToolTip(w);
    CloseWindowNow(obj, w, true);
    DoMethod(w->members, Kt_SetMessagePort, 0);
    // Taking the pointer out first makes HasThread false, so ShowOrOpen and HideOrClose post
    // nothing more here. Methods still queued are freed without being run.
    if (MsgPort* port = w->port.exchange(nullptr)) {
        while (Message* msg = GetMsg(port))
            FreePostedMethod(reinterpret_cast<PostedMethod*>(msg));
        DeleteMsgPort(port);
    }
    // Members first: an open pop-up's window is a child here and shows a
    // part of its chooser; the chooser takes both back as it goes.
    DisposeObject(w->members);
    DisposeObject(w->children);
    // The locks are released after the members and children, whose disposal may still use them.
    FreeSemaphoreMutex(&w->renderInfo.renderSemaphore);
    FreeSemaphoreMutex(&w->sem);
    FreeInstance(obj);
}

// With a thread the request is posted, a pop-up opens at once on the calling thread, and a window
// not yet started just has the request counted. The returned count may not include a posted
// request, because the thread may not have reached it yet.
KtWord ShowOrOpen(KtObject* obj, WindowData* w)
{
    if (HasThread(w)) {
        PushObjectMessage(obj, Kt_OpenWindow, 0);
    } else if (IsPopUp(w)) {
        OpenWindowNow(obj, w);
    } else {
        Lock(w);
        --w->openCount;
        Unlock(w);
    }
    Lock(w);
    const KtWord count = static_cast<KtWord>(static_cast<intptr_t>(w->openCount));
    Unlock(w);
    return count;
}

// Mirror image of ShowOrOpen. For a window not yet started the raised count is what keeps it
// closed when its thread comes up.
KtWord HideOrClose(KtObject* obj, WindowData* w)
{
    if (HasThread(w)) {
        PushObjectMessage(obj, Kt_CloseWindow, 0);
    } else if (IsPopUp(w)) {
        CloseWindowNow(obj, w, false);
    } else {
        Lock(w);
        ++w->openCount;
        Unlock(w);
    }
    Lock(w);
    const KtWord count = static_cast<KtWord>(static_cast<intptr_t>(w->openCount));
    Unlock(w);
    return count;
}

KtWord SetTitle(WindowData* w, const char* title)
{
    Lock(w);
    // Cut to the buffer, the terminating zero included.
    std::snprintf(w->title, sizeof w->title, "%s", title ? title : "");
    // The host is given a pointer to this buffer and not a copy, so the title has to stay in the
    // instance while the window is open.
    if (w->host) {
        w->host->Title = w->title;
        SetWindowTitles(w->host);
    }
    Unlock(w);
    return 0;
}

// Maps a setter's number to its field, and null for other numbers; Kt_SetWindowBox uses that null
// to skip tags that are not part of the box.
int32_t* BoxField(WindowData* w, uint32_t setter)
{
    switch (setter) {
    case Kt_SetWindowX:
        return &w->x;
    case Kt_SetWindowY:
        return &w->y;
    case Kt_SetWindowW:
        return &w->w;
    case Kt_SetWindowH:
        return &w->h;
    default:
        return nullptr;
    }
}

// Makes the contents group, which is also the delegate, and a second group for child windows. If
// either is missing, both and the instance are given back. The object is listed as a neighbour
// last, when its locks and fields are ready for other threads.
KtObject* WindowNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    WindowData* w = AsWindow(obj);
    new (&w->port) std::atomic<MsgPort*>(nullptr);
    obj->super = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
    w->children = NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE);
    if (!obj->super || !w->children) {
        DisposeObject(obj->super);
        DisposeObject(w->children);
        FreeInstance(obj);
        return nullptr;
    }
    w->members = obj->super;
    w->mode = KtWindowDecorated;
    // Starts at 1 so that the first open request brings it to 0 and opens the window.
    w->openCount = 1;
    InitSemaphore(&w->sem);
    InitSemaphore(&w->renderInfo.renderSemaphore);
    w->renderInfo.windowObject = obj;
    std::lock_guard guard(NeighbourLock());
    Neighbours().insert(obj);
    return obj;
}

// Takes the window off the neighbour list, ends its thread and frees it. NeighbourLock is released
// before the window's own lock is taken, so the two are not held together here.
KtWord WindowDispose(KtObject* obj)
{
    {
        std::lock_guard guard(NeighbourLock());
        Neighbours().erase(obj);
    }
    WindowData* w = AsWindow(obj);
    Lock(w);
    w->openCount = 0;
    Unlock(w);
    if (w->thread) {
        // A thread cannot wait for its own end, so it is asked to leave its loop and FreeWindow
        // runs later. The signal wakes it if it goes back to waiting.
        if (w->started.load() && pthread_equal(pthread_self(), w->threadId)) {
            // The thread is in the middle of a call: it frees the window
            // when its loop has ended.
            w->selfDisposed.store(true);
            w->quit.store(true);
            Signal(w->task.load(), SIGBREAKF_CTRL_C);
            return 1;
        }
        DisposeObject(w->thread);
        w->thread = nullptr;
    }
    FreeWindow(obj, w);
    return 1;
}

// Answers window methods from the instance and passes the others to the contents group, so the
// window can be used like a group. Fields shared with the window's thread, such as the box and
// open count, are changed under the lock.
KtWord WindowDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    WindowData* w = AsWindow(obj);
    switch (methodID) {
    case Kt_AskMinMax:
    case Kt_Layout: {
        const KtWord result = DoMethodA(w->members, methodID, args);
        Lock(w);
        // A new layout can change the limits, so an open window fetches the box again and tells
        // the host at once.
        if (w->host) {
            w->box = KtWordPointer<LayoutBox>(DoMethod(w->members, Kt_GetBox));
            SetLimits(w);
        }
        Unlock(w);
        return result;
    }
    // A plain pop-up gets no thread; its count drops to 0, so a later open request makes it -1 and
    // one close request brings it back to 0, which closes it.
    case Kt_Start:
        if (w->mode == KtWindowPopUp) {
            Lock(w);
            --w->openCount;
            Unlock(w);
        } else {
            StartThread(obj, w);
        }
        return DoMethodA(w->members, methodID, args);
    case Kt_Stop:
        return 0;
    case Kt_Show:
    case Kt_OpenWindow:
        return ShowOrOpen(obj, w);
    case Kt_Hide:
    case Kt_CloseWindow:
        return HideOrClose(obj, w);
    case Kt_SaveContents:
        return DoMethodA(w->members, methodID, args);
    case Kt_GetRenderInfo:
        // Its own record, at the same address from creation to disposal;
        // whether it is open is read under its render semaphore.
        return ToKtWord(&w->renderInfo);
    case Kt_Lock:
        Lock(w);
        return 1;
    case Kt_Unlock:
        Unlock(w);
        return 1;
    case Kt_SetWindowTitle:
        return SetTitle(w, KtWordPointer<const char>(args[0]));
    case Kt_GetWindowTitle:
        return ToKtWord(w->title);
    case Kt_SetWindowMode:
        w->mode = static_cast<uint32_t>(args[0]);
        return w->mode;
    case Kt_GetWindowMode:
        return w->mode;
    case Kt_SetPointerTracking:
        w->tracking = static_cast<uint32_t>(args[0]);
        return 0;
    case Kt_GetPointerTracking:
        return w->tracking;
    case Kt_SetCentreObject:
        w->centreObject = KtWordObject(args[0]);
        return 0;
    case Kt_GetCentreObject:
        return ToKtWord(w->centreObject);
    // The argument is a list of setter and value pairs ended by a zero setter. Box setters are
    // sent to the object one by one; other tags are passed over.
    case Kt_SetWindowBox:
        for (const KtWord* pair = KtWordPointer<const KtWord>(args[0]); pair && pair[0]; pair += 2)
            if (BoxField(w, static_cast<uint32_t>(pair[0])))
                DoMethod(obj, static_cast<uint32_t>(pair[0]), pair[1]);
        return 0;
    case Kt_SetWindowX:
    case Kt_SetWindowY:
    case Kt_SetWindowW:
    case Kt_SetWindowH:
        Lock(w);
        *BoxField(w, methodID) = static_cast<int32_t>(args[0]);
        Unlock(w);
        return 0;
    case Kt_GetWindowX:
    case Kt_GetWindowY:
    case Kt_GetWindowW:
    case Kt_GetWindowH: {
        Lock(w);
        // A getter's number is its setter's plus 10, so subtracting 10 finds the field.
        const int32_t value = *BoxField(w, methodID - 10);
        Unlock(w);
        return static_cast<KtWord>(static_cast<intptr_t>(value));
    }
    case Kt_SetWindowOffsetX:
        w->offsetX = static_cast<int32_t>(args[0]);
        return 0;
    case Kt_SetWindowOffsetY:
        w->offsetY = static_cast<int32_t>(args[0]);
        return 0;
    case Kt_SetDefaultWidth:
        w->defaultW = static_cast<int32_t>(args[0]);
        return 0;
    case Kt_SetDefaultHeight:
        w->defaultH = static_cast<int32_t>(args[0]);
        return 0;
    case Kt_SetWindowFlags:
        w->extraFlags = static_cast<uint32_t>(args[0]);
        return 0;
    // Just notes the object; the drag itself is carried on by HandleMessage with the events that
    // follow.
    case Kt_StartDrag:
        w->dragged = KtWordObject(args[0]);
        return 1;
    case Kt_DragOver:
    case Kt_Drop:
        return DoMethodA(w->members, methodID, args);
    case Kt_ScreenValue:
        return 0;
    // The stored box is left alone here. HandleMessage takes over the new values when the host
    // reports the change.
    case Kt_MoveSizeWindow:
        Lock(w);
        if (w->host)
            ChangeWindowBox(w->host, static_cast<int>(args[0]), static_cast<int>(args[1]), static_cast<int>(args[2]),
                            static_cast<int>(args[3]));
        Unlock(w);
        return 0;
    case Kt_SetOpenRightOf:
        w->rightOf = KtWordObject(args[0]);
        return 0;
    case Kt_SetOpenBelow:
        w->below = KtWordObject(args[0]);
        return 0;
    // Ignored while the window is closed, in which case the answer is the shape set before.
    case Kt_SetPointerShape:
        Lock(w);
        if (w->host) {
            w->pointerShape = static_cast<uint32_t>(args[0]);
            SetWindowPointerShape(w->host, static_cast<int>(w->pointerShape));
        }
        Unlock(w);
        return w->pointerShape;
    case Kt_GetPointerShape:
        return w->pointerShape;
    case Kt_AddTail:
    case Kt_Remove: {
        KtObject* member = KtWordObject(args[0]);
        // Windows go to `children` and other objects to the contents. The owner set here gives a
        // pop-up its screen and pointer position, and removal clears it again.
        if (GetClassID(member) == WindowClassWord) {
            if (WindowData* child = WindowPart(member))
                child->owner = methodID == Kt_AddTail ? obj : nullptr;
            return DoMethodA(w->children, methodID, args);
        }
        return DoMethodA(w->members, methodID, args);
    }
    default:
        return DoMethodA(w->members, methodID, args);
    }
}

const MethodDesc kWindowMethods[] = {
    {Kt_SetWindowTitle, "Kt_SetWindowTitle", KtMethodKindSet, 0, "%s", 0, nullptr, 0, 0},
    {Kt_SetWindowX, "Kt_SetWindowX", KtMethodKindSet, Kt_GetWindowX, "%ld", 0, nullptr, 0, 0},
    {Kt_GetWindowX, "Kt_GetWindowX", KtMethodKindGet, Kt_SetWindowX, nullptr, 0, "%ld", 0, 0},
    {Kt_SetWindowY, "Kt_SetWindowY", KtMethodKindSet, Kt_GetWindowY, "%ld", 0, nullptr, 0, 0},
    {Kt_GetWindowY, "Kt_GetWindowY", KtMethodKindGet, Kt_SetWindowY, nullptr, 0, "%ld", 0, 0},
    {Kt_SetWindowW, "Kt_SetWindowW", KtMethodKindSet, Kt_GetWindowW, "%ld", 0, nullptr, 0, 0},
    {Kt_GetWindowW, "Kt_GetWindowW", KtMethodKindGet, Kt_SetWindowW, nullptr, 0, "%ld", 0, 0},
    {Kt_SetWindowH, "Kt_SetWindowH", KtMethodKindSet, Kt_GetWindowH, "%ld", 0, nullptr, 0, 0},
    {Kt_GetWindowH, "Kt_GetWindowH", KtMethodKindGet, Kt_SetWindowH, nullptr, 0, "%ld", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

// Starts a drag of the object in the window that shows it; later events reach Drag through that
// window's thread. Returns 0 when the object has no render record to lock.
uint32_t StartObjectDrag(KtObject* obj)
{
    RenderInfo* ri = LockRender(obj);
    if (!ri)
        return 0;
    const WindowPointerPosition pointer = WindowPointer(ri->window);
    DoMethod(ri->windowObject, Kt_StartDrag, obj, pointer.x, pointer.y);
    UnlockRender(obj);
    return 1;
}

uint32_t GetWindowBorders(void*, int32_t* out)
{
    if (!out)
        return 0;
    // Forbid makes the four numbers one consistent set even if another task is changing them. A
    // null `out` gives 0 and copies nothing.
    Forbid();
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<int32_t>(WindowBorders[i]);
    Permit();
    return 1;
}

// Needs an open window to ask from. The result is null when the pointer is over no window or over
// a host window that is not registered here.
KtObject* WindowObjectUnderPointer(KtObject* window)
{
    WindowData* w = WindowPart(window);
    if (!w || !w->host)
        return nullptr;
    HostWindow* under = WindowUnderPointer(w->host);
    return under ? Lookup(under) : nullptr;
}

uint32_t InitWindowClass()
{
    InstallMessageRequester();
    return InitClass(&windowClass, KtClassSpec{"Window", "Window class", WindowClassWord, "Group", WindowNew,
                                               WindowDispose, WindowDispatch, kWindowMethods, sizeof(WindowData),
                                               0});
}

// The message requester is removed before the class goes, the reverse of the order in
// InitWindowClass.
void FreeWindowClass()
{
    RemoveMessageRequester();
    FreeClass(&windowClass);
}
