// Screens and windows on Xlib, the X error handler and its traps.
#include "host/intuition.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "host/XErrors.h"

// Implements screens, windows and focus on Xlib for callers that see no X types. Opening a screen
// makes a display connection; the first one becomes DefaultScreen and starts the two input
// threads. Windows go on WindowList before they are mapped, and opening and closing then poll
// flags in the window record until the matching X event was seen or a time limit ran out. Window
// state shared with the input threads is touched under Forbid, screen bookkeeping under
// screenMutex. Requests that may be refused because a window vanished go over a second, query
// connection with error reports silenced. Xlib's Region is renamed while its headers are read,
// which leaves that name free.
#define Region XRegionHandle
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xmu/WinUtil.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#undef Region
#undef DefaultScreen
#undef PointerWindow

namespace {

struct IntuitionBase intuitionRecord{};

// A count, not a flag, so that overlapping ignore periods from several threads work: errors are
// reported again only when the last one ends.
std::atomic<int> xErrorIgnoreCount{0};
// Indexed by the major opcode of the failing request, which fits in a byte, so 256 entries cover
// every possible value.
std::array<std::atomic<int>, 256> trapDepth{};
// Only ever grows. A trap compares it with the value noted at its start, so nothing has to be
// reset between traps.
std::array<std::atomic<int>, 256> trappedErrors{};
// The opcode this thread is trapping, or -1 for none. There is room for one, so traps on the same
// thread must not nest.
thread_local int trapMajor = -1;
thread_local int trapBaseline = 0;

// Connections are kept for the whole run (CloseScreen leaves them open), so
// they stay reachable here.
std::mutex screenMutex;
// The vector is made with new and never deleted, so no destructor runs at exit. Callers hold
// screenMutex while changing it.
std::vector<Display *> &Connections() {
  static auto *connections = new std::vector<Display *>;
  return *connections;
}
// Guarded by screenMutex. Set once, so later screens do not start a second pair of threads.
bool inputThreadsStarted = false;

// Held from LockQueryDisplay to UnlockQueryDisplay. It is recursive, so a thread that already
// holds the query connection can lock it again, with one unlock for each successful lock.
std::recursive_mutex queryMutex;
Display *queryDisplay = nullptr;

const char *const kScreenFont = "-*-helvetica-medium-r-*-*-*-*-*-*-*-*-*";
const char *const kFallbackFont = "fixed";

// Upper limits, not fixed delays: when the time runs out, opening and closing carry on without the
// event.
constexpr int kOpenExposeWaitMs = 2000;
constexpr int kCloseUnmapWaitMs = 1000;

Display *XDisplayOf(const HostScreen *screen) { return reinterpret_cast<Display *>(screen->Display); }
Display *XDisplayOf(const HostWindow *win) { return XDisplayOf(win->WScreen); }

// Xlib calls this for every protocol error on any connection, and its default handler would end
// the program. A trap for the opcode comes first and counts the error, then the ignore count
// swallows it, and only what remains is printed. The return value is ignored by Xlib. No X request
// may be sent from here; the two text lookups below work from local data.
int HandleXError(Display *display, XErrorEvent *event) {
  int major = event->request_code;
  if (trapDepth[major].load() > 0) {
    ++trappedErrors[major];
    return 0;
  }
  if (xErrorIgnoreCount.load() > 0) return 0;
  char number[32];
  std::snprintf(number, sizeof number, "%d", major);
  char request[256] = "";
  XGetErrorDatabaseText(display, "XRequest", number, "Default Error", request, sizeof request);
  char text[256] = "";
  XGetErrorText(display, event->error_code, text, sizeof text);
  std::printf("\n\n*** X Error!\n  %s\n  %s\n", request, text);
  std::fflush(stdout);
  return 0;
}

// Runs its body once even when several threads arrive together. Each entry point that may be the
// first to touch Xlib calls it.
void EnsureIntuition() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Must come before any other Xlib call, because the connections are used by the input threads
    // as well as by callers.
    XInitThreads();
    XSetErrorHandler(HandleXError);
    NewList(&WindowList);
    IntuitionBase = &intuitionRecord;
    RegisterLibrary("intuition.library", &intuitionRecord);
  });
}

// Needs Display and Colormap already set in the screen. The components are 16 bits wide, as X
// expects, and the server answers with a pixel value for the nearest colour it can give. A pen
// whose allocation fails keeps the value it had in the record.
void AllocatePens(HostScreen *screen) {
  static const unsigned short colours[4][3] = {
      {0xd600, 0xd600, 0xd600}, {0, 0, 0}, {0xffff, 0xffff, 0xffff}, {0x3c00, 0xb400, 0xffff}};
  for (int pen = 0; pen < 4; ++pen) {
    XColor colour{};
    colour.red = colours[pen][0];
    colour.green = colours[pen][1];
    colour.blue = colours[pen][2];
    colour.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(XDisplayOf(screen), screen->Colormap, &colour))
      screen->Pens[pen] = static_cast<uint32_t>(colour.pixel);
  }
}

void StartInputThreads(HostScreen *screen) {
  CreateNewProcTags(NP_Entry, &XEventThread, NP_Name, "XWindow Thread", NP_Priority, 0,
                    NP_ExitData, screen, TAG_DONE);
  CreateNewProcTags(NP_Entry, &IntuiTicksThread, NP_Name, "IntuiTicksThread", NP_Priority, 0,
                    NP_ExitData, screen, TAG_DONE);
}

// The edges are half open, so touching is not overlapping: a window at x = -10 with width 10 ends
// at 0 and counts as off the screen, while width 11 leaves one column visible.
bool IntersectsScreen(const HostScreen *screen, int x, int y, int w, int h) {
  return x < screen->Width && y < screen->Height && x + w > 0 && y + h > 0;
}

// Polls a window flag the event thread sets, every pollMs milliseconds, at
// most limitMs milliseconds. Never called with Forbid held. The server
// answers a map or unmap within a millisecond or two: a coarser look would
// add most of its period to every window that opens or closes.
bool WaitForWindowFlag(HostWindow *win, int HostWindow::*flag, int pollMs, int limitMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    // The lock covers only the look at the flag. Sleeping with it held would keep the event thread
    // from setting the flag.
    Forbid();
    bool set = win->*flag != 0;
    Permit();
    if (set) return true;
    // Tested after the flag, so the flag is looked at once more after the last sleep and a change
    // that came during it still counts.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}

// Also takes half-built windows, in which the port, RastPort or layer may still be null. It frees
// no X resources and does not unlink the node; the caller does both first.
void FreeWindowRecord(HostWindow *win) {
  if (win->UserPort) DeleteMsgPort(win->UserPort);
  delete win->RPort;
  delete win->Layer;
  delete win;
}

// X refuses a width or height of zero. So 0 or -5 becomes 1, and the upper end keeps sizes within
// a signed 16-bit value.
int ClampSize(int size) { return std::clamp(size, 1, 32767); }

}  // namespace

struct IntuitionBase *IntuitionBase = nullptr;
std::atomic<HostScreen *> DefaultScreen{nullptr};
ExecList WindowList{};
// X.h defines this name as a macro for a constant, so without the #undef above this declaration
// would not compile.
HostWindow *PointerWindow = nullptr;
uint32_t WindowBorders[4] = {0, 0, 0, 0};
int FramePositionMode = 0;
int DisplayPixelBits = 32;

// Notes the current error total for the opcode, then opens the trap. Errors are counted per opcode
// for the whole process, so the total covers that opcode on every connection while the trap is
// open. EndXErrorTrap must follow on the same thread.
void BeginXErrorTrap(int majorOpcode) {
  trapMajor = majorOpcode & 0xff;
  trapBaseline = trappedErrors[trapMajor].load();
  ++trapDepth[trapMajor];
}

int EndXErrorTrap(_XDisplay *display) {
  if (trapMajor < 0) return 0;
  // Errors arrive asynchronously. The round trip brings in those for requests already sent, and it
  // must finish before the depth drops, or they would be printed instead of counted.
  XSync(reinterpret_cast<Display *>(display), False);
  // With a baseline of 3 and a total now of 5, the trap caught 2 errors.
  int errors = trappedErrors[trapMajor].load() - trapBaseline;
  --trapDepth[trapMajor];
  trapMajor = -1;
  return errors;
}

// Returns with queryMutex held, except when it returns null: then the mutex is already released
// and UnlockQueryDisplay must not be called. The connection is opened on first use to the same
// server as the default screen and then kept. If there is no screen yet, a later call tries again.
_XDisplay *LockQueryDisplay() {
  queryMutex.lock();
  if (!queryDisplay) {
    HostScreen *screen = nullptr;
    {
      std::lock_guard<std::mutex> lock(screenMutex);
      screen = DefaultScreen;
    }
    if (screen) queryDisplay = XOpenDisplay(XDisplayString(XDisplayOf(screen)));
  }
  if (!queryDisplay) queryMutex.unlock();
  return queryDisplay;
}

void UnlockQueryDisplay() { queryMutex.unlock(); }

// Acts on the whole process, not just the calling thread. Each call needs one ReportXErrors, after
// an XSync on the connection used, so that late errors arrive while they are still ignored.
void IgnoreXErrors() { ++xErrorIgnoreCount; }
void ReportXErrors() { --xErrorIgnoreCount; }

int InitIntuition() {
  EnsureIntuition();
  return 1;
}

void ExitIntuition() {}

// --- Screens -----------------------------------------------------------------

HostScreen *OpenScreenTagList(const void *, const TagItem *tags) {
  EnsureIntuition();
  auto *screen = new (std::nothrow) HostScreen{};
  if (!screen) return nullptr;
  screen->LeftEdge = static_cast<int16_t>(GetTagData(SA_Left, 0, tags));
  screen->TopEdge = static_cast<int16_t>(GetTagData(SA_Top, 0, tags));

  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    std::printf("Cant connect to X server\n");
    std::fflush(stdout);
    delete screen;
    return nullptr;
  }
  int number = XDefaultScreen(display);
  screen->Display = display;
  screen->ScreenNumber = number;
  screen->XScreen = XScreenOfDisplay(display, number);
  screen->Width = static_cast<int16_t>(XDisplayWidth(display, number));
  screen->Height = static_cast<int16_t>(XDisplayHeight(display, number));
  screen->Root = XRootWindow(display, number);
  screen->Colormap = XDefaultColormap(display, number);
  screen->Depth = XDefaultDepth(display, number);
  screen->Visual = XDefaultVisual(display, number);
  AllocatePens(screen);

  // Text needs some font: the plain fixed font when the preferred one is
  // not installed.
  XFontStruct *font = XLoadQueryFont(display, kScreenFont);
  // Both fonts can be missing. Font then stays null and TxHeight is left alone, so users of the
  // font must test it.
  if (!font) font = XLoadQueryFont(display, kFallbackFont);
  screen->Font = font;
  RastPort &port = screen->Port;
  port.Screen = screen;
  port.Display = display;
  port.XScreen = screen->XScreen;
  port.ScreenNumber = number;
  port.Font = font;
  if (font) port.TxHeight = static_cast<uint16_t>(font->ascent + font->descent);

  // The screen lock is the innermost of all: nothing is called under it.
  bool startThreads = false;
  {
    std::lock_guard<std::mutex> lock(screenMutex);
    // Depth 24 is taken as 32 bits for each pixel, since such pixels are normally stored padded to
    // four bytes. Other depths are used as they are: 16 stays 16.
    DisplayPixelBits = screen->Depth == 24 ? 32 : screen->Depth;
    Connections().push_back(display);
    if (!DefaultScreen) DefaultScreen = screen;
    // The decision is made under the lock and the threads are started after it, so two screens
    // opened at once cannot both start them.
    startThreads = !inputThreadsStarted;
    inputThreadsStarted = true;
  }
  if (startThreads) StartInputThreads(screen);
  return screen;
}

int CloseScreen(HostScreen *screen) {
  if (!screen) return 1;
  // The default screen is shared by every window, the colour calls and the
  // input threads: it stays for the whole run.
  {
    std::lock_guard<std::mutex> lock(screenMutex);
    if (screen == DefaultScreen) return 1;
  }
  // The font belongs to this screen's connection and is freed while the record can still name
  // both. The flush sends that request, since the connection itself is not closed.
  if (screen->Font) XFreeFont(XDisplayOf(screen), static_cast<XFontStruct *>(screen->Font));
  XFlush(XDisplayOf(screen));
  delete screen;
  return 1;
}

HostScreen *LockPubScreen(const char *) {
  {
    std::lock_guard<std::mutex> lock(screenMutex);
    if (DefaultScreen) return DefaultScreen;
  }
  // The result is not used: another thread may have set the default in between, and then that
  // screen is the one to return. When no server can be reached, the second read gives null.
  OpenScreenTagList(nullptr, nullptr);
  std::lock_guard<std::mutex> lock(screenMutex);
  return DefaultScreen;
}

int UnlockPubScreen(const char *, HostScreen *) { return 0; }

// --- Windows -----------------------------------------------------------------

HostWindow *OpenWindowTagList(const void *, const TagItem *tags) {
  EnsureIntuition();
  // WA_PubScreen wins over WA_CustomScreen, and the default screen is the last resort, opened here
  // if need be.
  auto *screen = reinterpret_cast<HostScreen *>(GetTagData(WA_PubScreen, 0, tags));
  if (!screen) screen = reinterpret_cast<HostScreen *>(GetTagData(WA_CustomScreen, 0, tags));
  if (!screen) screen = LockPubScreen(nullptr);
  if (!screen || !screen->Display) return nullptr;
  Display *display = XDisplayOf(screen);

  auto *win = new (std::nothrow) HostWindow{};
  if (!win) return nullptr;
  win->WScreen = screen;
  win->LeftEdge = static_cast<int16_t>(GetTagData(WA_Left, 0, tags));
  win->TopEdge = static_cast<int16_t>(GetTagData(WA_Top, 0, tags));
  win->Width = static_cast<int16_t>(GetTagData(WA_Width, 0, tags));
  win->Height = static_cast<int16_t>(GetTagData(WA_Height, 0, tags));
  // The inner size, when given, replaces the outer one; otherwise the value just read serves as
  // the default. With WA_Width 300 and WA_InnerWidth 280 the result is 280.
  win->Width = static_cast<int16_t>(GetTagData(WA_InnerWidth, static_cast<KtWord>(win->Width), tags));
  win->Height = static_cast<int16_t>(GetTagData(WA_InnerHeight, static_cast<KtWord>(win->Height), tags));
  win->IDCMPFlags = static_cast<uint32_t>(GetTagData(WA_IDCMP, 0, tags));
  win->Flags = static_cast<uint32_t>(GetTagData(WA_Flags, 0, tags));
  win->Title = reinterpret_cast<const char *>(GetTagData(WA_Title, reinterpret_cast<KtWord>(""), tags));
  if (!win->Title) win->Title = "";
  win->Node.Name = const_cast<char *>(win->Title);

  win->UserPort = CreateMsgPort();
  win->RPort = new (std::nothrow) RastPort{};
  win->Layer = new (std::nothrow) HostLayer{};
  if (!win->UserPort || !win->RPort || !win->Layer) {
    FreeWindowRecord(win);
    return nullptr;
  }
  win->Layer->Window = win;
  win->RPort->Layer = win->Layer;
  win->RPort->Window = win;
  // Set before any other thread can find the window, so it counts as opening from its first moment
  // on the list.
  win->Busy = 1;

  bool borderless = (win->Flags & WFLG_BORDERLESS) != 0;
  // Damage shows the background pen until the window's thread redraws it,
  // never what was on the screen before.
  XSetWindowAttributes attributes{};
  attributes.background_pixel = screen->Pens[0];
  unsigned long mask = CWBackPixel;
  // With override_redirect the window manager neither frames nor places the window, which suits
  // pop-ups. Save-under asks the server to keep what lies beneath, so less needs redrawing
  // afterwards.
  if (borderless) {
    attributes.override_redirect = True;
    attributes.save_under = True;
    mask |= CWOverrideRedirect | CWSaveUnder;
  }
  int width = ClampSize(win->Width), height = ClampSize(win->Height);
  Window xwindow = XCreateWindow(display, screen->Root, win->LeftEdge, win->TopEdge,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                 CopyFromParent, InputOutput, CopyFromParent, mask, &attributes);
  if (!xwindow) {
    FreeWindowRecord(win);
    return nullptr;
  }
  win->XWindow = xwindow;

  XClassHint *classHint = XAllocClassHint();
  XWMHints *wmHints = XAllocWMHints();
  XSizeHints *sizeHints = XAllocSizeHints();
  if (!classHint || !wmHints || !sizeHints) {
    XFree(classHint);
    XFree(wmHints);
    XFree(sizeHints);
    XDestroyWindow(display, xwindow);
    FreeWindowRecord(win);
    return nullptr;
  }
  XStoreName(display, xwindow, win->Title);
  // One class for all of the program's windows, so that window managers
  // group them; the title changes, the class does not.
  classHint->res_name = const_cast<char *>("lumivar");
  classHint->res_class = const_cast<char *>("Lumivar");
  XSetClassHint(display, xwindow, classHint);
  wmHints->flags = InputHint | StateHint;
  wmHints->input = True;
  wmHints->initial_state = NormalState;
  XSetWMHints(display, xwindow, wmHints);
  sizeHints->flags = PPosition;
  sizeHints->x = win->LeftEdge;
  sizeHints->y = win->TopEdge;
  XSetWMNormalHints(display, xwindow, sizeHints);
  XFree(classHint);
  XFree(wmHints);
  XFree(sizeHints);
  // The atom is only looked up, not created: None means no client has used it on this server. With
  // the protocol set, a close button sends a message to the window instead of cutting the
  // connection.
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", True);
  if (deleteWindow != None) XSetWMProtocols(display, xwindow, &deleteWindow, 1);

  // Selected before the window is mapped, because events that happen earlier than the selection
  // are not delivered and the first expose would be lost.
  XSelectInput(display, xwindow,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                   PointerMotionMask | ButtonMotionMask | LeaveWindowMask | ExposureMask | StructureNotifyMask |
                   SubstructureNotifyMask | FocusChangeMask);

  auto *font = static_cast<XFontStruct *>(screen->Font);
  XGCValues values{};
  values.foreground = XBlackPixel(display, screen->ScreenNumber);
  values.background = XWhitePixel(display, screen->ScreenNumber);
  unsigned long gcMask = GCForeground | GCBackground;
  if (font) {
    values.font = font->fid;
    gcMask |= GCFont;
  }
  // Made on the root window, but valid for the new window too, which has the same root and copied
  // its depth. CloseWindow frees it.
  GC gc = XCreateGC(display, screen->Root, gcMask, &values);
  RastPort *rp = win->RPort;
  rp->Screen = screen;
  rp->Display = screen->Display;
  rp->XScreen = screen->XScreen;
  rp->ScreenNumber = screen->ScreenNumber;
  rp->Drawable = xwindow;
  rp->GC = reinterpret_cast<_XGC *>(gc);
  rp->Font = font;
  if (font) rp->TxHeight = static_cast<uint16_t>(font->ascent + font->descent);

  // Events can arrive as soon as the window is mapped, so it has to be on the list before that.
  Forbid();
  AddTail(&WindowList, &win->Node);
  Permit();

  XMapRaised(display, xwindow);
  XFlush(display);
  // A window wholly off the screen gets no expose; it opens without one.
  bool exposed = false;
  if (IntersectsScreen(screen, win->LeftEdge, win->TopEdge, width, height))
    exposed = WaitForWindowFlag(win, &HostWindow::Exposed, 1, kOpenExposeWaitMs);
  // Ends the opening state by hand when the window is off the screen or the wait ran out.
  if (!exposed) {
    Forbid();
    win->Busy = 0;
    Permit();
  }
  // The focus does not wait for the expose: on a loaded server the expose
  // can come after the wait has given up, and the window would then open
  // without the keyboard. ActivateWindow copes with one the server cannot
  // give the focus to.
  if (!borderless) ActivateWindow(win);

  // Clears the window with the background pen, then leaves pen 1 selected for the caller's first
  // drawing.
  rp->FgPen = 0;
  RectFill(rp, 0, 0, win->Width, win->Height);
  rp->FgPen = 1;
  XFlush(display);
  return win;
}

// Works in two locked steps with the wait between them, because the event thread must run to note
// the unmap. The window stays on the list during the wait and is freed only after it is unlinked.
// Since it waits, it must not be called with Forbid held.
void CloseWindow(HostWindow *win) {
  if (!win) return;
  Display *display = XDisplayOf(win);
  XWindowAttributes attributes{};
  // Asked before the unmap, since afterwards it would say unmapped in any case. A failed query
  // counts as not mapped, so there is no wait.
  bool mapped = XGetWindowAttributes(display, win->XWindow, &attributes) &&
                attributes.map_state != IsUnmapped;
  Forbid();
  // The flags are set in the same locked step as the unmap, so a thread that takes the lock to
  // handle the unmap event already sees the window as closing.
  win->Busy = 1;
  win->Closing = 1;
  if (IntuitionBase && IntuitionBase->ActiveWindow == win) IntuitionBase->ActiveWindow = nullptr;
  if (PointerWindow == win) PointerWindow = nullptr;
  XUnmapWindow(display, win->XWindow);
  Permit();
  XFlush(display);
  // A window the window manager has already unmapped (iconified) sends no
  // second unmap.
  // Looked for every millisecond: a window that closes in a tenth of a
  // second more for each look makes pop-ups feel slow.
  if (mapped) WaitForWindowFlag(win, &HostWindow::UnmapSeen, 1, kCloseUnmapWaitMs);

  Forbid();
  Remove(&win->Node);
  // An event that came while it was closing may have named it again.
  if (IntuitionBase && IntuitionBase->ActiveWindow == win) IntuitionBase->ActiveWindow = nullptr;
  if (PointerWindow == win) PointerWindow = nullptr;
  // Nothing posts to the port once the window is off the list; what is
  // still queued is ours to free.
  while (Message *msg = GetMsg(win->UserPort))
    FreeIntuiMessage(reinterpret_cast<IntuiMessage *>(msg));
  Permit();

  // The X resources go first: the graphics context is reached through RPort, which
  // FreeWindowRecord deletes.
  if (win->XCursor) XFreeCursor(display, win->XCursor);
  XFreeGC(display, reinterpret_cast<GC>(win->RPort->GC));
  XDestroyWindow(display, win->XWindow);
  XFlush(display);
  FreeWindowRecord(win);
}

// Turns an outer box into the size and position to ask X for. With borders left 4, right 4, top 20
// and bottom 4, a box at 100,50 of 300 by 200 gives 292 by 176, placed at 100,50 in mode 1 and at
// 104,70 in any other mode. The size can come out zero or negative; ChangeWindowBox clamps it.
WindowBoxRequest InnerBoxFor(const HostWindow *win, int left, int top, int width, int height,
                             int framePositionMode) {
  WindowBoxRequest box{};
  box.width = width - win->BorderLeft - win->BorderRight;
  box.height = height - win->BorderTop - win->BorderBottom;
  if (framePositionMode == 1) {
    box.x = left;
    box.y = top;
  } else {
    box.x = left + win->BorderLeft;
    box.y = top + win->BorderTop;
  }
  return box;
}

// The record keeps the outer limits as given, while X gets them less the borders. With borders of
// 4 and 4, a minimum width of 200 becomes 192, and 5 becomes 1 instead of -3. Returns 1 even when
// the hints cannot be allocated, with the limits stored but not sent.
int WindowLimits(HostWindow *win, int minW, int minH, int maxW, int maxH) {
  if (!win) return 0;
  win->MinWidth = static_cast<int16_t>(minW);
  win->MinHeight = static_cast<int16_t>(minH);
  win->MaxWidth = static_cast<int16_t>(maxW);
  win->MaxHeight = static_cast<int16_t>(maxH);
  XSizeHints *hints = XAllocSizeHints();
  if (!hints) return 1;
  int horizontal = win->BorderLeft + win->BorderRight;
  int vertical = win->BorderTop + win->BorderBottom;
  // Setting the hints replaces the whole property, so the position is sent again or it would be
  // lost.
  hints->flags = PPosition | PMinSize | PMaxSize;
  hints->x = win->LeftEdge;
  hints->y = win->TopEdge;
  hints->min_width = std::max(1, minW - horizontal);
  hints->min_height = std::max(1, minH - vertical);
  hints->max_width = std::max(1, maxW - horizontal);
  hints->max_height = std::max(1, maxH - vertical);
  XSetWMNormalHints(XDisplayOf(win), win->XWindow, hints);
  XFree(hints);
  return 1;
}

void ActivateWindow(HostWindow *win) {
  if (!win) return;
  // A window that is no longer viewable cannot take the focus, and the
  // refusal is an error: it goes on the query connection once the server
  // has seen everything this window's connection sent.
  XSync(XDisplayOf(win), False);
  auto *query = reinterpret_cast<Display *>(LockQueryDisplay());
  if (!query) return;
  IgnoreXErrors();
  // When the window goes, the focus goes back to the window under the
  // pointer: with no window manager, None would leave the next program
  // without keys.
  XSetInputFocus(query, win->XWindow, RevertToPointerRoot, CurrentTime);
  // Brings in a refusal while errors are still ignored; after ReportXErrors it would be printed.
  XSync(query, False);
  ReportXErrors();
  UnlockQueryDisplay();
}

void WindowToFront(HostWindow *win) {
  if (!win) return;
  XRaiseWindow(XDisplayOf(win), win->XWindow);
  XFlush(XDisplayOf(win));
}

void WindowToBack(HostWindow *win) {
  if (!win) return;
  XLowerWindow(XDisplayOf(win), win->XWindow);
  XFlush(XDisplayOf(win));
}

void ChangeWindowBox(HostWindow *win, int left, int top, int width, int height) {
  if (!win) return;
  Forbid();
  WindowBoxRequest box = InnerBoxFor(win, left, top, width, height, FramePositionMode);
  Permit();
  XMoveResizeWindow(XDisplayOf(win), win->XWindow, box.x, box.y,
                    static_cast<unsigned>(ClampSize(box.width)),
                    static_cast<unsigned>(ClampSize(box.height)));
  XFlush(XDisplayOf(win));
}

void SetWindowTitles(HostWindow *win) {
  if (!win) return;
  XStoreName(XDisplayOf(win), win->XWindow, win->Title ? win->Title : "");
  XFlush(XDisplayOf(win));
}

// Returns with Forbid still held, and EndRefresh releases it, so the two must be paired on one
// thread with no waiting between them. For a null window neither touches the lock. Refreshing is
// set before the clip is applied and cleared before it is applied again.
void BeginRefresh(HostWindow *win) {
  if (!win) return;
  Forbid();
  win->Refreshing = 1;
  ApplyLayerClip(win->Layer);
}

void EndRefresh(HostWindow *win, int) {
  if (!win) return;
  win->Refreshing = 0;
  ApplyLayerClip(win->Layer);
  Permit();
}

void FlushWindowDisplay(HostWindow *win) {
  if (win) XFlush(XDisplayOf(win));
}

// Takes the root's child under the pointer, which is often a window manager's frame, looks for the
// client window inside it, and matches both against the list. Null when the pointer is on another
// X screen, over the bare root, or over a window that is not on the list.
HostWindow *WindowUnderPointer(HostWindow *win) {
  if (!win) return nullptr;
  Display *display = XDisplayOf(win);
  Window root = 0, child = 0;
  int rootX, rootY, x, y;
  unsigned int state;
  if (!XQueryPointer(display, win->WScreen->Root, &root, &child, &rootX, &rootY, &x, &y, &state) ||
      !child)
    return nullptr;
  // Stands in when the query connection is not available; the frame comparison below can still
  // find the window.
  Window client = child;
  if (Display *query = reinterpret_cast<Display *>(LockQueryDisplay())) {
    IgnoreXErrors();
    client = XmuClientWindow(query, child);
    XSync(query, False);
    ReportXErrors();
    UnlockQueryDisplay();
  }
  HostWindow *found = nullptr;
  Forbid();
  for (ExecNode *node = WindowList.Head; node && node->Succ; node = node->Succ) {
    // The cast works because Node is the first member of HostWindow.
    auto *candidate = reinterpret_cast<HostWindow *>(node);
    if (candidate->Closing) continue;
    if (candidate->XWindow == client || candidate->XWindow == child ||
        (candidate->FrameWindow && (candidate->FrameWindow == child || candidate->FrameWindow == client))) {
      found = candidate;
      break;
    }
  }
  Permit();
  return found;
}

int SetWindowPointerShape(HostWindow *win, int kind) {
  if (!win) return 0;
  unsigned int shape = XC_left_ptr;
  switch (kind) {
    case 1: shape = XC_fleur; break;
    case 2: shape = XC_watch; break;
    case 3: shape = XC_crosshair; break;
    case 4: shape = XC_xterm; break;
    default: break;
  }
  Display *display = XDisplayOf(win);
  // Returns 1 even if this fails, and the window then keeps its old cursor.
  Cursor cursor = XCreateFontCursor(display, shape);
  if (!cursor) return 1;
  XColor white{}, black{};
  white.red = white.green = white.blue = 0xffff;
  XRecolorCursor(display, cursor, &white, &black);
  XDefineCursor(display, win->XWindow, cursor);
  // The old cursor is released only after the new one is in place. XCursor then names the one that
  // CloseWindow has to free.
  if (win->XCursor) XFreeCursor(display, win->XCursor);
  win->XCursor = cursor;
  XFlush(display);
  return 1;
}

namespace {

// Depth-first search that returns the parent of target, not target itself: for root, F, D, target,
// each inside the one before, the result is D. Direct children are compared first, which saves a
// query for each of them when one matches. The depth limit bounds the recursion, and a window that
// vanished during the search counts as having no match.
unsigned long FindFrameBelow(Display *display, Window top, Window target, int depth) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (depth > 64 || !XQueryTree(display, top, &root, &parent, &children, &count)) return 0;
  unsigned long found = 0;
  for (unsigned int i = 0; i < count && !found; ++i)
    if (children[i] == target) found = top;
  // XQueryTree lists children from bottom to top, so going backwards searches the topmost windows
  // first.
  for (unsigned int i = count; i > 0 && !found; --i)
    found = FindFrameBelow(display, children[i - 1], target, depth + 1);
  if (children) XFree(children);
  return found;
}

}  // namespace

// Silences errors around the whole search, because windows of other programs can disappear between
// being listed and being queried.
unsigned long FindFrameWindow(_XDisplay *display, unsigned long top, unsigned long target) {
  Display *xdisplay = reinterpret_cast<Display *>(display);
  IgnoreXErrors();
  unsigned long found = FindFrameBelow(xdisplay, top, target, 0);
  XSync(xdisplay, False);
  ReportXErrors();
  return found;
}
