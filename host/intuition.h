// Screens, windows and their input messages on X. Every screen has a display
// connection of its own; the first one opened starts the X event thread and
// the ticks thread, which read that connection and post IntuiMessages to the
// UserPort of the window they concern. No X type appears here.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/exec.h"
#include "host/graphics.h"
#include "host/lists.h"
#include "host/ports.h"

// --- Screens ---------------------------------------------------------------
enum : uint32_t {
  SA_Left = 0x80000021,
  SA_Top = 0x80000022,
  SA_Width = 0x80000023,
  SA_Height = 0x80000024,
};

struct HostScreen {
  int16_t LeftEdge = 0, TopEdge = 0, Width = 0, Height = 0;
  RastPort Port;       // TxHeight: the screen font's ascent plus descent
  uint32_t Pens[4] = {0xe7b6aa, 0, 0xffffff, 0xffb43c};
  _XDisplay *Display = nullptr;
  void *XScreen = nullptr;
  int ScreenNumber = 0;
  // Host words.
  unsigned long Root = 0;
  unsigned long Colormap = 0;
  int Depth = 0;
  void *Visual = nullptr;
  void *Font = nullptr;  // the screen's X font record
};

// Opens a screen on its own connection to $DISPLAY. Reads SA_Left and SA_Top;
// the size is always the X screen's. NULL (after "Cant connect to X server")
// when there is no server.
HostScreen *OpenScreenTagList(const void *newScreen, const TagItem *tags);
template <class... Words>
HostScreen *OpenScreenTags(const void *newScreen, Words... words) {
  const InlineTagList<sizeof...(Words)> list(words...);
  return OpenScreenTagList(newScreen, list.get());
}
// Frees the record; the display connection stays open. Returns 1.
int CloseScreen(HostScreen *screen);
// The default screen, opened on first use.
HostScreen *LockPubScreen(const char *name);
int UnlockPubScreen(const char *name, HostScreen *screen);

// --- Windows ---------------------------------------------------------------
enum : uint32_t {
  WA_Left = 0x80000064,
  WA_Top = 0x80000065,
  WA_Width = 0x80000066,
  WA_Height = 0x80000067,
  WA_IDCMP = 0x8000006a,
  WA_Flags = 0x8000006b,
  WA_Title = 0x8000006e,
  WA_CustomScreen = 0x80000070,
  WA_InnerWidth = 0x80000076,
  WA_InnerHeight = 0x80000077,
  WA_PubScreen = 0x80000079,
};

constexpr uint32_t WFLG_BORDERLESS = 0x800;

struct HostWindow {
  ExecNode Node;                  // link in WindowList
  int16_t LeftEdge, TopEdge, Width, Height;
  int16_t MouseY, MouseX;         // written by the input threads: read with WindowPointer
  int16_t MinWidth, MinHeight, MaxWidth, MaxHeight;
  uint32_t Flags;
  const char *Title;              // kept, not copied
  HostScreen *WScreen;
  RastPort *RPort;
  int8_t BorderLeft, BorderTop, BorderRight, BorderBottom;
  uint32_t IDCMPFlags;
  MsgPort *UserPort;
  // Host words, under Forbid.
  int Busy;                       // opening or closing: no ticks
  int Refreshing;                 // between BeginRefresh and EndRefresh
  int16_t RefreshMinX, RefreshMinY, RefreshMaxX, RefreshMaxY;  // max exclusive
  unsigned long XWindow;
  unsigned long ManagerParent;    // the window manager's parent of XWindow
  unsigned long FrameWindow;      // the top-level frame around XWindow
  unsigned long XCursor;
  HostLayer *Layer;
  int Exposed;                    // the first expose has been seen
  int Closing;                    // CloseWindow has unmapped it
  int UnmapSeen;                  // the unmap of the closing window arrived
  uint16_t LastButtonCode;
};

// Opens a top-level window (see the WA_ tags) and waits for its first
// expose. Without WA_PubScreen or WA_CustomScreen it opens on the default
// screen. NULL when the window cannot be made.
HostWindow *OpenWindowTagList(const void *newWindow, const TagItem *tags);
template <class... Words>
HostWindow *OpenWindowTags(const void *newWindow, Words... words) {
  const InlineTagList<sizeof...(Words)> list(words...);
  return OpenWindowTagList(newWindow, list.get());
}
// Unmaps, waits for the unmap, and frees the window with its X resources.
// Messages still queued on the UserPort must be drained first.
void CloseWindow(HostWindow *win);
int WindowLimits(HostWindow *win, int minW, int minH, int maxW, int maxH);
void ActivateWindow(HostWindow *win);
void WindowToFront(HostWindow *win);
void WindowToBack(HostWindow *win);
// Outer box; the inner size is the box minus the borders.
void ChangeWindowBox(HostWindow *win, int left, int top, int width, int height);
void SetWindowTitles(HostWindow *win);
void BeginRefresh(HostWindow *win);
void EndRefresh(HostWindow *win, int complete);
void FlushWindowDisplay(HostWindow *win);
HostWindow *WindowUnderPointer(HostWindow *win);
// 1 fleur, 2 watch, 3 crosshair, 4 xterm, others left_ptr. 0 for NULL.
int SetWindowPointerShape(HostWindow *win, int kind);
// The window below top whose direct child is target, or 0.
unsigned long FindFrameWindow(_XDisplay *display, unsigned long top, unsigned long target);

// The geometry ChangeWindowBox and WindowLimits hand to X, computed apart
// from X so that it can be checked without a server.
struct WindowBoxRequest {
  int x, y, width, height;
};
WindowBoxRequest InnerBoxFor(const HostWindow *win, int left, int top, int width, int height,
                             int framePositionMode);

// --- Input messages ----------------------------------------------------------
enum : uint32_t {
  IDCMP_NEWSIZE = 0x2,
  IDCMP_REFRESHWINDOW = 0x4,
  IDCMP_MOUSEBUTTONS = 0x8,
  IDCMP_MOUSEMOVE = 0x10,
  IDCMP_CLOSEWINDOW = 0x200,
  IDCMP_RAWKEY = 0x400,
  IDCMP_ACTIVEWINDOW = 0x40000,
  IDCMP_INACTIVEWINDOW = 0x80000,
  IDCMP_VANILLAKEY = 0x200000,
  IDCMP_INTUITICKS = 0x400000,
  IDCMP_CHANGEWINDOW = 0x2000000,
};

enum : uint16_t {
  SELECTDOWN = 0x68,
  SELECTUP = 0xe8,
  MENUDOWN = 0x69,
  MENUUP = 0xe9,
  CURSORUP = 0x4c,
  CURSORDOWN = 0x4d,
  CURSORRIGHT = 0x4e,
  CURSORLEFT = 0x4f,
};

enum : uint16_t {
  IEQUALIFIER_LSHIFT = 0x1,
  IEQUALIFIER_CONTROL = 0x8,
  IEQUALIFIER_LALT = 0x10,
  IEQUALIFIER_RBUTTON = 0x2000,
  IEQUALIFIER_LEFTBUTTON = 0x4000,
};

constexpr uint32_t TABLETA_Pressure = 0x8003a006;

// The pointer position a window last saw, read while the input threads may
// be writing it.
struct WindowPointerPosition {
  int16_t x, y;
};
inline WindowPointerPosition WindowPointer(HostWindow *win) {
  return {std::atomic_ref<int16_t>(win->MouseX).load(std::memory_order_relaxed),
          std::atomic_ref<int16_t>(win->MouseY).load(std::memory_order_relaxed)};
}
inline void SetWindowPointer(HostWindow *win, int16_t x, int16_t y) {
  std::atomic_ref<int16_t>(win->MouseX).store(x, std::memory_order_relaxed);
  std::atomic_ref<int16_t>(win->MouseY).store(y, std::memory_order_relaxed);
}

// Posted without a reply port: the receiver frees it with FreeIntuiMessage.
// MouseX/MouseY hold the pointer position (relative to the window's inner
// origin) at the time of the event for button, move and tick messages, so a
// late consumer still sees where a click happened.
struct IntuiMessage {
  Message ExecMessage;
  uint32_t Class;
  uint16_t Code;
  uint16_t Qualifier;
  void *IAddress;
  int16_t MouseX, MouseY;
  uint32_t Seconds, Micros;
  HostWindow *IDCMPWindow;
  IntuiMessage *SpecialLink;
  int16_t RefreshMinX, RefreshMinY, RefreshMaxX, RefreshMaxY;
  void *TabletData;
};

// Makes a message for win. Pointer moves replace the one still queued and
// refreshes merge into one covering all queued damage. With post nonzero it
// is queued on win's UserPort and NULL returned, else it is returned. NULL
// when memory runs out.
IntuiMessage *PostIntuiMessage(HostWindow *win, uint32_t cls, uint16_t code, uint16_t qualifier,
                               int post, int minX, int minY, int maxX, int maxY);
void FreeIntuiMessage(IntuiMessage *msg);
// Drops the refreshes queued for win, for a caller about to draw the whole
// window: the damage they name is covered by that drawing. Later ones are
// queued as before.
void DropQueuedRefreshes(HostWindow *win);
// Qualifier bits from an X modifier state.
uint16_t XStateToQualifier(unsigned int state);
// The code a button press or release gives; 0 for buttons that give no
// message (the wheel).
uint16_t ButtonCode(unsigned int button, bool press);

void XEventThread();
void IntuiTicksThread();

// --- The display layer ---------------------------------------------------------
struct IntuitionBase {
  uint8_t LibNode[34];
  HostWindow *ActiveWindow;   // the window with the input focus
};

extern struct IntuitionBase *IntuitionBase;
// The first screen opened; set once, read from any thread.
extern std::atomic<HostScreen *> DefaultScreen;
extern ExecList WindowList;          // open windows; guarded by Forbid
extern HostWindow *PointerWindow;    // where ticks go
extern uint32_t WindowBorders[4];    // left, right, top, bottom
extern int FramePositionMode;        // 0 unknown, 1 frame parent, 2 nested frames
extern int DisplayPixelBits;

// Prepares Xlib for threads and installs the error handler; returns 1.
int InitIntuition();
void ExitIntuition();
// While positive, X errors are not reported.
void IgnoreXErrors();
void ReportXErrors();
