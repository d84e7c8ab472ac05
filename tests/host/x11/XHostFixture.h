// Shared by the display-layer tests: the X server to ourselves, windows
// opened through the host layer, their pixels read back, their input
// messages collected, and a connection of the test's own to drive the
// server like a user or a window manager would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "host/graphics.h"
#include "host/intuition.h"
#include "tests/support/XServerLock.h"

#define Region XRegionHandle
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef Region
#undef DefaultScreen
#undef PointerWindow

// What a test keeps of an input message once it has been freed.
struct SeenMessage {
  uint32_t Class;
  uint16_t Code;
  uint16_t Qualifier;
  int MouseX, MouseY;
  int MinX, MinY, MaxX, MaxY;
};

// The limit only bounds a wait for something that never comes; on a
// heavily loaded machine the server and the event thread may take seconds.
inline bool WaitUntil(const std::function<bool()> &done, int limitMs = 10000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class XHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    lock_ = std::make_unique<XServerLock>();
    ASSERT_EQ(InitIntuition(), 1);
    // Another X server starting on this machine looks for a free display
    // number by trying ours, and for that moment new connections may be
    // refused: try again for a while before giving up.
    for (int attempt = 0; attempt < 50 && !screen_; ++attempt) {
      screen_ = LockPubScreen(nullptr);
      if (!screen_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(screen_, nullptr) << "no X server on DISPLAY";
    for (int attempt = 0; attempt < 50 && !test_; ++attempt) {
      test_ = XOpenDisplay(nullptr);
      if (!test_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(test_, nullptr);
    before_ = TopLevelWindows();
    watching_ = true;
  }

  // The server has to be rid of every window this test made before the
  // next test may have it: CloseWindow only flushes its requests, and the
  // windows of the test's own connection go when the server notices the
  // connection closing, both some time after the lock would otherwise be
  // handed on. A window still there covers the next test's windows, takes
  // its clicks and wipes its drawing when it goes.
  void TearDown() override {
    for (HostWindow *win : windows_) CloseWindow(win);
    windows_.clear();
    if (test_) XCloseDisplay(test_);
    test_ = nullptr;
    if (watching_) {
      bool gone = WaitUntil([&] {
        for (unsigned long window : TopLevelWindows())
          if (std::find(before_.begin(), before_.end(), window) == before_.end()) return false;
        return true;
      });
      EXPECT_TRUE(gone) << "windows of this test are still on the server";
    }
  }

  // The children of the root, in the order the server answers them.
  std::vector<unsigned long> TopLevelWindows() {
    std::vector<unsigned long> windows;
    Display *display = reinterpret_cast<Display *>(screen_->Display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, XRootWindow(display, screen_->ScreenNumber), &root, &parent, &children,
                   &count)) {
      windows.assign(children, children + count);
      if (children) XFree(children);
    }
    return windows;
  }

  HostWindow *Open(int left, int top, int width, int height, uint32_t flags = 0) {
    HostWindow *win = OpenWindowTags(nullptr, WA_Left, left, WA_Top, top, WA_Width, width,
                                     WA_Height, height, WA_Flags, flags, WA_Title, "Test",
                                     WA_PubScreen, screen_, TAG_DONE);
    if (win) windows_.push_back(win);
    return win;
  }

  // Closed, and gone from the server for every connection that looks next:
  // CloseWindow only flushes, and a request of another connection can be
  // answered before the destroy is done.
  void Close(HostWindow *win) {
    std::erase(windows_, win);
    CloseWindow(win);
    XSync(reinterpret_cast<Display *>(screen_->Display), False);
  }

  static Display *DisplayOf(HostWindow *win) {
    return reinterpret_cast<Display *>(win->WScreen->Display);
  }

  // The window's pixels as the server holds them, after everything sent on
  // the window's connection has been drawn.
  std::vector<unsigned long> Grab(HostWindow *win, int x, int y, int w, int h) {
    Display *display = DisplayOf(win);
    XSync(display, False);
    std::vector<unsigned long> pixels;
    XImage *image = XGetImage(display, win->XWindow, x, y, static_cast<unsigned>(w),
                              static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int row = 0; row < h; ++row)
      for (int column = 0; column < w; ++column)
        pixels.push_back(XGetPixel(image, column, row) & 0xffffff);
    XDestroyImage(image);
    return pixels;
  }

  unsigned long PixelAt(HostWindow *win, int x, int y) {
    std::vector<unsigned long> pixels = Grab(win, x, y, 1, 1);
    return pixels.empty() ? 0xdeadbeef : pixels[0];
  }

  // Takes every queued message off the window's port.
  static std::vector<SeenMessage> Drain(HostWindow *win) {
    std::vector<SeenMessage> seen;
    while (Message *msg = GetMsg(win->UserPort)) {
      auto *im = reinterpret_cast<IntuiMessage *>(msg);
      seen.push_back({im->Class, im->Code, im->Qualifier, im->MouseX, im->MouseY,
                      im->RefreshMinX, im->RefreshMinY, im->RefreshMaxX, im->RefreshMaxY});
      FreeIntuiMessage(im);
    }
    return seen;
  }

  // Collects messages until one of class cls has arrived (returned through
  // found) or the limit passes; answers everything taken off the port.
  static std::vector<SeenMessage> CollectUntil(HostWindow *win, uint32_t cls, SeenMessage *found,
                                               int limitMs = 3000) {
    std::vector<SeenMessage> all;
    bool got = false;
    WaitUntil(
        [&] {
          for (const SeenMessage &m : Drain(win)) {
            all.push_back(m);
            if (m.Class == cls && !got) {
              got = true;
              if (found) *found = m;
            }
          }
          return got;
        },
        limitMs);
    return all;
  }

  // Waits until the event thread has handled everything the server sent
  // before now: a synthetic configure of the window's own box goes behind
  // it and comes out as a change-window message, which is looked for
  // without taking anything off the port.
  void Settle(HostWindow *win) {
    XConfigureEvent marker{};
    marker.type = ConfigureNotify;
    marker.send_event = True;
    marker.event = marker.window = win->XWindow;
    Forbid();
    marker.x = win->LeftEdge + win->BorderLeft;
    marker.y = win->TopEdge + win->BorderTop;
    marker.width = win->Width - win->BorderLeft - win->BorderRight;
    marker.height = win->Height - win->BorderTop - win->BorderBottom;
    Permit();
    XSendEvent(test_, win->XWindow, False, StructureNotifyMask, reinterpret_cast<XEvent *>(&marker));
    XSync(test_, False);
    bool arrived = WaitUntil([&] {
      Forbid();
      bool queued = false;
      for (ExecNode *node = win->UserPort->MsgList.Head; node && node->Succ; node = node->Succ)
        queued = queued || reinterpret_cast<IntuiMessage *>(node)->Class == IDCMP_CHANGEWINDOW;
      Permit();
      return queued;
    });
    ASSERT_TRUE(arrived);
  }

  static int CountClass(const std::vector<SeenMessage> &messages, uint32_t cls) {
    int count = 0;
    for (const SeenMessage &m : messages) count += m.Class == cls;
    return count;
  }

  std::unique_ptr<XServerLock> lock_;
  HostScreen *screen_ = nullptr;
  Display *test_ = nullptr;
  std::vector<unsigned long> before_;  // the server's windows when the test began
  bool watching_ = false;
  std::vector<HostWindow *> windows_;
};
