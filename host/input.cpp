// The X event thread and the ticks thread: X events become IntuiMessages on
// the UserPort of the window they concern, and the window records follow the
// server (position, size, borders, pointer, focus).
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "host/XErrors.h"
#include "host/intuition.h"

#define Region XRegionHandle
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef Region
#undef DefaultScreen
#undef PointerWindow

namespace {

Atom protocolsAtom = None;
Atom deleteWindowAtom = None;

int8_t ClampBorder(long value) {
  if (value < 0) return 0;
  if (value > 127) return 127;
  return static_cast<int8_t>(value);
}

HostWindow *FindOpenWindow(Window xwindow) {
  for (ExecNode *node = WindowList.Head; node && node->Succ; node = node->Succ) {
    auto *win = reinterpret_cast<HostWindow *>(node);
    if (win->XWindow == xwindow) return win;
  }
  return nullptr;
}

void SetMouse(HostWindow *win, int x, int y) {
  SetWindowPointer(win, static_cast<int16_t>(x), static_cast<int16_t>(y));
}

void MeasureFrame(Display *display, HostWindow *win, const XReparentEvent &event);

// The window manager has put the window into its frame: measure the frame.
void MeasureBorders(Display *display, HostWindow *win, const XReparentEvent &event) {
  Window root = win->WScreen->Root;
  if (event.parent == root) {
    // Taken out of its frame again (the window manager went away).
    win->ManagerParent = 0;
    win->FrameWindow = 0;
    return;
  }
  win->ManagerParent = event.parent;
  // The frames belong to the window manager and may go at any moment: they
  // are looked at on the query connection.
  auto *query = reinterpret_cast<Display *>(LockQueryDisplay());
  if (!query) return;
  IgnoreXErrors();
  MeasureFrame(query, win, event);
  XSync(query, False);
  ReportXErrors();
  UnlockQueryDisplay();
}

void MeasureFrame(Display *display, HostWindow *win, const XReparentEvent &event) {
  Window root = win->WScreen->Root;
  XWindowAttributes own{}, frame{};
  if (!XGetWindowAttributes(display, win->XWindow, &own)) return;
  long left, top;
  if (event.x != 0 || event.y != 0) {
    FramePositionMode = 1;
    win->FrameWindow = FindFrameWindow(reinterpret_cast<_XDisplay *>(display), root, win->XWindow);
    if (!win->FrameWindow || !XGetWindowAttributes(display, win->FrameWindow, &frame)) return;
    left = event.x;
    top = event.y;
  } else {
    // Nested frames: the top-level frame is the last ancestor below the
    // root, and the borders are where the window sits inside it.
    FramePositionMode = 2;
    Window current = event.parent;
    for (int depth = 0; depth < 64; ++depth) {
      Window treeRoot = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, current, &treeRoot, &parent, &children, &count)) return;
      if (children) XFree(children);
      if (!parent || parent == root) break;
      current = parent;
    }
    if (!XGetWindowAttributes(display, current, &frame)) return;
    win->FrameWindow = FindFrameWindow(reinterpret_cast<_XDisplay *>(display), root, win->ManagerParent);
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, win->XWindow, current, 0, 0, &x, &y, &child)) return;
    left = x;
    top = y;
  }
  win->BorderLeft = ClampBorder(left);
  win->BorderTop = ClampBorder(top);
  win->BorderRight = ClampBorder(std::labs(frame.width - left - own.width));
  win->BorderBottom = ClampBorder(std::labs(frame.height - top - own.height));
  if (WindowBorders[0] == 0) {
    WindowBorders[0] = static_cast<uint32_t>(win->BorderLeft);
    WindowBorders[1] = static_cast<uint32_t>(win->BorderRight);
    WindowBorders[2] = static_cast<uint32_t>(win->BorderTop);
    WindowBorders[3] = static_cast<uint32_t>(win->BorderBottom);
  }
  win->Width = static_cast<int16_t>(frame.width);
  win->Height = static_cast<int16_t>(frame.height);
  std::printf("\t\tBorders %ld,%ld,%ld,%ld\n", static_cast<long>(win->BorderLeft),
              static_cast<long>(win->BorderTop), static_cast<long>(win->BorderRight),
              static_cast<long>(win->BorderBottom));
  std::fflush(stdout);
}

void Configure(Display *display, HostWindow *win, const XConfigureEvent &event) {
  // Real configure events of a framed window are relative to the frame;
  // the box is kept in root coordinates.
  int x = event.x, y = event.y;
  if (!event.send_event && win->ManagerParent) {
    Window child = 0;
    XTranslateCoordinates(display, win->XWindow, win->WScreen->Root, 0, 0, &x, &y, &child);
  }
  win->LeftEdge = static_cast<int16_t>(x - win->BorderLeft);
  win->TopEdge = static_cast<int16_t>(y - win->BorderTop);
  int horizontal = win->BorderLeft + win->BorderRight;
  int vertical = win->BorderTop + win->BorderBottom;
  if (event.width == win->Width - horizontal && event.height == win->Height - vertical) {
    PostIntuiMessage(win, IDCMP_CHANGEWINDOW, 0, 0, 1, 0, 0, 0, 0);
    return;
  }
  win->Width = static_cast<int16_t>(event.width + horizontal);
  win->Height = static_cast<int16_t>(event.height + vertical);
  PostIntuiMessage(win, IDCMP_NEWSIZE, 0, 0, 1, 0, 0, 0, 0);
}

void HandleKeyPress(HostWindow *win, XKeyEvent &event) {
  char text[128];
  KeySym keysym = NoSymbol;
  int length = XLookupString(&event, text, sizeof text, &keysym, nullptr);
  uint16_t qualifier = XStateToQualifier(event.state);
  uint16_t cursor = 0;
  switch (keysym) {
    case XK_Up: cursor = CURSORUP; break;
    case XK_Down: cursor = CURSORDOWN; break;
    case XK_Right: cursor = CURSORRIGHT; break;
    case XK_Left: cursor = CURSORLEFT; break;
    default: break;
  }
  if (cursor) {
    PostIntuiMessage(win, IDCMP_RAWKEY, cursor, qualifier, 1, 0, 0, 0, 0);
  } else if (length > 0) {
    auto code = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(text[0])));
    PostIntuiMessage(win, IDCMP_VANILLAKEY, code, qualifier, 1, 0, 0, 0, 0);
  }
}

// The event types that concern a window; the rest (destroy, map and others)
// are passed over without looking for one.
bool ConcernsWindow(int type) {
  switch (type) {
    case KeyPress: case ButtonPress: case ButtonRelease: case MotionNotify: case LeaveNotify:
    case FocusIn: case FocusOut: case Expose: case UnmapNotify: case ReparentNotify: case ConfigureNotify:
    case ClientMessage:
      return true;
    default:
      return false;
  }
}

// The window an event is about (the structure events also reach the parent
// through its substructure mask; those are not ours).
Window SubjectWindow(const XEvent &event) {
  switch (event.type) {
    case UnmapNotify: return event.xunmap.window;
    case ReparentNotify: return event.xreparent.window;
    case ConfigureNotify: return event.xconfigure.window;
    default: return event.xany.window;
  }
}

void HandleEvent(Display *display, XEvent &event) {
  if (!ConcernsWindow(event.type)) return;
  HostWindow *win = FindOpenWindow(SubjectWindow(event));
  if (!win) {
    std::printf("Window not found\n");
    std::fflush(stdout);
    return;
  }
  switch (event.type) {
    case KeyPress:
      HandleKeyPress(win, event.xkey);
      break;
    case ButtonPress:
    case ButtonRelease: {
      uint16_t code = ButtonCode(event.xbutton.button, event.type == ButtonPress);
      // The wheel gives no button message: a repeat of the last code would
      // be a press or release that never happened.
      if (!code) break;
      SetMouse(win, event.xbutton.x, event.xbutton.y);
      win->LastButtonCode = code;
      PostIntuiMessage(win, IDCMP_MOUSEBUTTONS, code, XStateToQualifier(event.xbutton.state), 1,
                       0, 0, 0, 0);
      break;
    }
    case MotionNotify:
      SetMouse(win, event.xmotion.x, event.xmotion.y);
      // A closing window is not named again: it is about to be freed.
      if (!win->Closing) PointerWindow = win;
      PostIntuiMessage(win, IDCMP_MOUSEMOVE, win->LastButtonCode,
                       XStateToQualifier(event.xmotion.state), 1, 0, 0, 0, 0);
      break;
    case LeaveNotify:
      // The pointer left for another window: the last move is where it
      // crossed the edge, so whatever follows the pointer here (a tool
      // tip) sees it go. Grabs make crossings of their own; those are not
      // moves.
      if (event.xcrossing.mode != NotifyNormal || event.xcrossing.detail == NotifyInferior) break;
      // With a button held the drag goes on where the pointer is; without
      // one the window hears that the pointer is nowhere in it, even when
      // it left for a window lying over this one.
      if (event.xcrossing.state & (Button1Mask | Button2Mask | Button3Mask))
        SetMouse(win, event.xcrossing.x, event.xcrossing.y);
      else
        SetMouse(win, -1, -1);
      PostIntuiMessage(win, IDCMP_MOUSEMOVE, win->LastButtonCode, XStateToQualifier(event.xcrossing.state), 1,
                       0, 0, 0, 0);
      break;
    case FocusIn:
      // When a window goes the focus reverts to the one under the pointer,
      // which may be closing too.
      if (win->Closing) break;
      if (IntuitionBase) IntuitionBase->ActiveWindow = win;
      PointerWindow = win;
      PostIntuiMessage(win, IDCMP_ACTIVEWINDOW, 0, 0, 1, 0, 0, 0, 0);
      break;
    case FocusOut:
      if (IntuitionBase && IntuitionBase->ActiveWindow == win) IntuitionBase->ActiveWindow = nullptr;
      if (PointerWindow == win) PointerWindow = nullptr;
      PostIntuiMessage(win, IDCMP_INACTIVEWINDOW, 0, 0, 1, 0, 0, 0, 0);
      break;
    case Expose: {
      win->Exposed = 1;
      if (!win->Closing) win->Busy = 0;
      const XExposeEvent &expose = event.xexpose;
      PostIntuiMessage(win, IDCMP_REFRESHWINDOW, 0, 0, 1, expose.x, expose.y,
                       expose.x + expose.width, expose.y + expose.height);
      break;
    }
    case UnmapNotify:
      if (win->Closing) win->UnmapSeen = 1;
      break;
    case ReparentNotify:
      MeasureBorders(display, win, event.xreparent);
      break;
    case ConfigureNotify:
      Configure(display, win, event.xconfigure);
      break;
    case ClientMessage:
      // Only the window manager's close request closes the window.
      if (event.xclient.message_type == protocolsAtom && event.xclient.format == 32 &&
          static_cast<Atom>(event.xclient.data.l[0]) == deleteWindowAtom)
        PostIntuiMessage(win, IDCMP_CLOSEWINDOW, 0, 0, 1, 0, 0, 0, 0);
      break;
    default:
      break;
  }
}

bool SameClassQueued(ExecNode *node, uint32_t cls) {
  return reinterpret_cast<IntuiMessage *>(node)->Class == cls;
}

}  // namespace

uint16_t XStateToQualifier(unsigned int state) {
  uint16_t qualifier = 0;
  if (state & ShiftMask) qualifier |= IEQUALIFIER_LSHIFT;
  if (state & ControlMask) qualifier |= IEQUALIFIER_CONTROL;
  if (state & Mod1Mask) qualifier |= IEQUALIFIER_LALT;
  if (state & (Button2Mask | Button3Mask)) qualifier |= IEQUALIFIER_RBUTTON;
  if (state & Button1Mask) qualifier |= IEQUALIFIER_LEFTBUTTON;
  return qualifier;
}

uint16_t ButtonCode(unsigned int button, bool press) {
  switch (button) {
    case 1: return press ? SELECTDOWN : SELECTUP;
    case 2:
    case 3: return press ? MENUDOWN : MENUUP;
    default: return 0;
  }
}

IntuiMessage *PostIntuiMessage(HostWindow *win, uint32_t cls, uint16_t code, uint16_t qualifier,
                               int post, int minX, int minY, int maxX, int maxY) {
  if (!win) return nullptr;
  auto *msg = static_cast<IntuiMessage *>(AllocMem(sizeof(IntuiMessage), MEMF_CLEAR));
  if (!msg) return nullptr;
  msg->Class = cls;
  msg->Code = code;
  msg->Qualifier = qualifier;
  msg->IDCMPWindow = win;
  msg->RefreshMinX = static_cast<int16_t>(minX);
  msg->RefreshMinY = static_cast<int16_t>(minY);
  msg->RefreshMaxX = static_cast<int16_t>(maxX);
  msg->RefreshMaxY = static_cast<int16_t>(maxY);
  Forbid();
  const WindowPointerPosition pointer = WindowPointer(win);
  msg->MouseX = pointer.x;
  msg->MouseY = pointer.y;
  if (win->UserPort && (cls == IDCMP_MOUSEMOVE || cls == IDCMP_REFRESHWINDOW)) {
    ExecList &queue = win->UserPort->MsgList;
    for (ExecNode *node = queue.Head; node && node->Succ;) {
      ExecNode *next = node->Succ;
      if (SameClassQueued(node, cls)) {
        auto *queued = reinterpret_cast<IntuiMessage *>(node);
        if (cls == IDCMP_REFRESHWINDOW) {
          msg->RefreshMinX = std::min(msg->RefreshMinX, queued->RefreshMinX);
          msg->RefreshMinY = std::min(msg->RefreshMinY, queued->RefreshMinY);
          msg->RefreshMaxX = std::max(msg->RefreshMaxX, queued->RefreshMaxX);
          msg->RefreshMaxY = std::max(msg->RefreshMaxY, queued->RefreshMaxY);
        }
        Remove(node);
        FreeIntuiMessage(queued);
        // At most one move is ever queued.
        if (cls == IDCMP_MOUSEMOVE) break;
      }
      node = next;
    }
  }
  if (post) PutMsg(win->UserPort, &msg->ExecMessage);
  Permit();
  return post ? nullptr : msg;
}

void FreeIntuiMessage(IntuiMessage *msg) { FreeMem(msg, sizeof(IntuiMessage)); }

void DropQueuedRefreshes(HostWindow *win) {
  if (!win) return;
  Forbid();
  if (win->UserPort) {
    ExecList &queue = win->UserPort->MsgList;
    for (ExecNode *node = queue.Head; node && node->Succ;) {
      ExecNode *next = node->Succ;
      if (SameClassQueued(node, IDCMP_REFRESHWINDOW)) {
        Remove(node);
        FreeIntuiMessage(reinterpret_cast<IntuiMessage *>(node));
      }
      node = next;
    }
  }
  Permit();
}

void XEventThread() {
  Task *self = FindTask(nullptr);
  auto *screen = self ? reinterpret_cast<HostScreen *>(self->ExitData) : DefaultScreen.load();
  if (!screen) return;
  Display *display = reinterpret_cast<Display *>(screen->Display);
  protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
  deleteWindowAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    Forbid();
    HandleEvent(display, event);
    Permit();
  }
}

void IntuiTicksThread() {
  for (;;) {
    Delay(10);
    Forbid();
    HostWindow *win = PointerWindow;
    if (win && !win->Busy) {
      Display *display = reinterpret_cast<Display *>(win->WScreen->Display);
      Window root = 0, child = 0;
      int rootX, rootY, x, y;
      unsigned int state;
      if (XQueryPointer(display, win->XWindow, &root, &child, &rootX, &rootY, &x, &y, &state))
        SetMouse(win, x, y);
      PostIntuiMessage(win, IDCMP_INTUITICKS, 0, 0, 1, 0, 0, 0, 0);
    }
    Permit();
  }
}
