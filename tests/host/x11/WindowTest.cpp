// Screens and windows: opening, geometry, frames, closing.
#include <cstdlib>
#include <string>

#include "tests/host/x11/XHostFixture.h"
#include "tests/support/TestTask.h"

namespace {

// Adds to the shared fixture what the window tests need beyond it: frames such as a window manager
// would make, and a count of the root's children. What is done through test_ reaches the server on
// another connection than the host's, so each side has to be synced before the other can rely on
// it.
class WindowTest : public XHostTest {
 protected:
  // Plays the window manager, which Xvfb lacks: puts the window into a
  // frame of our own at (left, top) with the given right and bottom border.
  Window FakeFrame(HostWindow *win, int left, int top, int right, int bottom) {
    // The frame takes the window's own position and is larger by the borders: a 300 x 200 window
    // with borders 4, 22, 4, 4 gets a 308 x 226 frame. The size must be read before the
    // reparenting, because Width and Height include the borders once those are measured.
    Window frame = XCreateSimpleWindow(test_, XDefaultRootWindow(test_), win->LeftEdge,
                                       win->TopEdge, win->Width + left + right,
                                       win->Height + top + bottom, 0, 0, 0);
    // A window is viewable only while all its ancestors are mapped, so an unmapped frame would
    // hide the window put into it.
    XMapWindow(test_, frame);
    XReparentWindow(test_, win->XWindow, frame, left, top);
    XSync(test_, False);
    frames_.push_back(frame);
    return frame;
  }
  void TearDown() override {
    XHostTest::TearDown();
  }
  // Counts direct children of the root only; a window inside a frame is counted through its frame.
  // The answer is what the server has processed so far, so closes on another connection must be
  // synced first, as Close does.
  int RootChildren() {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(test_, XDefaultRootWindow(test_), &root, &parent, &children, &count);
    if (children) XFree(children);
    return static_cast<int>(count);
  }
  std::vector<Window> frames_;
};

TEST_F(WindowTest, ScreenHasTheServerSizePensAndFont) {
  // Fixed numbers, so the test needs an X server whose screen is 1280 x 1024.
  EXPECT_EQ(screen_->Width, 1280);
  EXPECT_EQ(screen_->Height, 1024);
  EXPECT_EQ(screen_->Pens[0], 0xd6d6d6u);
  EXPECT_EQ(screen_->Pens[1], 0u);
  EXPECT_EQ(screen_->Pens[2], 0xffffffu);
  EXPECT_EQ(screen_->Pens[3], 0x3cb4ffu);
  EXPECT_NE(screen_->Font, nullptr);
  EXPECT_GT(screen_->Port.TxHeight, 0);
  EXPECT_EQ(DisplayPixelBits, 32);
  EXPECT_EQ(DefaultScreen.load(), screen_);
  EXPECT_EQ(LockPubScreen("Workbench"), screen_);  // no second connection
  EXPECT_EQ(OpenLibrary("intuition.library", 0), IntuitionBase);
}

TEST_F(WindowTest, SecondScreenHasItsOwnConnection) {
  HostScreen *second = OpenScreenTags(nullptr, SA_Left, 5, SA_Width, 10, TAG_DONE);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->Display, screen_->Display);
  EXPECT_EQ(second->LeftEdge, 5);
  EXPECT_EQ(second->Width, 1280);  // always the X screen's size
  EXPECT_EQ(DefaultScreen.load(), screen_);
  // The fixture keeps track of windows, not of extra screens, so the second one is closed here.
  EXPECT_EQ(CloseScreen(second), 1);
}

TEST_F(WindowTest, NoServerPrintsTheMessageAndFails) {
  // Copied, because setenv may invalidate the pointer that getenv returned.
  std::string saved = std::getenv("DISPLAY");
  for (const char *display : {":4095", "nohost.invalid:0", ""}) {
    if (*display)
      setenv("DISPLAY", display, 1);
    else
      unsetenv("DISPLAY");
    testing::internal::CaptureStdout();
    HostScreen *screen = OpenScreenTagList(nullptr, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    // Restored in every round before the checks, so that the rest of the process finds the real
    // server again whatever the outcome.
    setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(screen, nullptr) << display;
    EXPECT_EQ(out, "Cant connect to X server\n") << display;
  }
  EXPECT_EQ(LockPubScreen(nullptr), screen_);  // the screen already open is untouched
}

TEST_F(WindowTest, OpensAtItsBoxWithInnerSizeReplacingTheSize) {
  HostWindow *win = OpenWindowTags(nullptr, WA_Left, 100, WA_Top, 120, WA_Width, 200,
                                   WA_InnerWidth, 300, WA_Height, 150, WA_Title, "Inner",
                                   WA_IDCMP, 0x1234, TAG_DONE);
  ASSERT_NE(win, nullptr);
  // This window was not opened through Open, so it has to be listed by hand for TearDown to close
  // it.
  windows_.push_back(win);
  EXPECT_EQ(win->Width, 300);
  EXPECT_EQ(win->Height, 150);
  EXPECT_EQ(win->IDCMPFlags, 0x1234u);
  EXPECT_STREQ(win->Title, "Inner");
  EXPECT_EQ(win->WScreen, screen_);  // no screen given: the default one
  EXPECT_EQ(win->Busy, 0);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(test_, win->XWindow, &attributes));
  // These coordinates are relative to the parent; without a manager that is the root, so they
  // equal the requested box.
  EXPECT_EQ(attributes.x, 100);
  EXPECT_EQ(attributes.y, 120);
  EXPECT_EQ(attributes.width, 300);
  EXPECT_EQ(attributes.map_state, IsViewable);
  char *name = nullptr;
  ASSERT_TRUE(XFetchName(test_, win->XWindow, &name));
  EXPECT_STREQ(name, "Inner");
  XFree(name);
  // The first window gets the focus.
  EXPECT_TRUE(WaitUntil([&] { Forbid(); bool active = IntuitionBase->ActiveWindow == win; Permit(); return active; }));
}

TEST_F(WindowTest, MovingGivesChangeWindowAndResizingNewSize) {
  HostWindow *win = Open(100, 100, 200, 100);
  ASSERT_NE(win, nullptr);
  // Messages left over from the opening could otherwise be taken for the answer to the move.
  Drain(win);
  // Only the position differs here and only the size in the second call, so each kind of change is
  // tied to its own message class.
  ChangeWindowBox(win, 150, 130, 200, 100);
  SeenMessage change{};
  CollectUntil(win, IDCMP_CHANGEWINDOW, &change);
  EXPECT_EQ(change.Class, IDCMP_CHANGEWINDOW);
  EXPECT_EQ(win->LeftEdge, 150);
  EXPECT_EQ(win->TopEdge, 130);

  ChangeWindowBox(win, 150, 130, 260, 140);
  SeenMessage size{};
  CollectUntil(win, IDCMP_NEWSIZE, &size);
  EXPECT_EQ(size.Class, IDCMP_NEWSIZE);
  EXPECT_EQ(win->Width, 260);
  EXPECT_EQ(win->Height, 140);
}

TEST_F(WindowTest, ReparentingMeasuresTheFrameBorders) {
  HostWindow *win = Open(200, 200, 300, 200);
  ASSERT_NE(win, nullptr);
  // Capturing starts before the reparenting, since the line with the borders is printed when they
  // are measured.
  testing::internal::CaptureStdout();
  Window frame = FakeFrame(win, 4, 22, 4, 4);
  // BorderTop is zero until the frame has been measured, which happens on another thread; hence
  // the polling, with the read between Forbid and Permit.
  bool measured = WaitUntil([&] { Forbid(); bool done = win->BorderTop != 0; Permit(); return done; });
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(measured);
  EXPECT_EQ(win->BorderLeft, 4);
  EXPECT_EQ(win->BorderTop, 22);
  EXPECT_EQ(win->BorderRight, 4);
  EXPECT_EQ(win->BorderBottom, 4);
  // With a single frame the direct parent and the top-level frame are the same window; the nested
  // test below tells them apart.
  EXPECT_EQ(win->FrameWindow, frame);
  EXPECT_EQ(win->ManagerParent, frame);
  EXPECT_EQ(FramePositionMode, 1);
  // 4 + 300 + 4 = 308 wide and 22 + 200 + 4 = 226 high.
  EXPECT_EQ(win->Width, 308);  // from now on the outer size
  EXPECT_EQ(win->Height, 226);
  EXPECT_EQ(WindowBorders[0], 4u);
  EXPECT_EQ(WindowBorders[2], 22u);
  EXPECT_NE(out.find("\t\tBorders 4,22,4,4\n"), std::string::npos);
  EXPECT_EQ(FindFrameWindow(screen_->Display, screen_->Root, win->XWindow), frame);

  // The limits handed to the window manager are inner sizes.
  WindowLimits(win, 100, 80, 1000, 800);
  // The hints went out on the window's connection. Without this sync the query on test_ could be
  // answered before they arrive.
  XSync(DisplayOf(win), False);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(test_, win->XWindow, &hints, &supplied));
  // The borders take 4 + 4 = 8 from each width and 22 + 4 = 26 from each height: 100 x 80 becomes
  // 92 x 54, and 1000 x 800 becomes 992 x 774. The window itself keeps the outer limits.
  EXPECT_EQ(hints.min_width, 92);
  EXPECT_EQ(hints.min_height, 54);
  EXPECT_EQ(hints.max_width, 992);
  EXPECT_EQ(hints.max_height, 774);
  EXPECT_EQ(win->MinWidth, 100);

  // A box asked for in outer sizes gets the inner size in X.
  Drain(win);
  ChangeWindowBox(win, 10, 20, 400, 300);
  SeenMessage size{};
  CollectUntil(win, IDCMP_NEWSIZE, &size);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(test_, win->XWindow, &attributes));
  // 400 - 8 = 392 and 300 - 26 = 274, while the host window keeps the outer 400 x 300.
  EXPECT_EQ(attributes.width, 392);
  EXPECT_EQ(attributes.height, 274);
  EXPECT_EQ(win->Width, 400);
  EXPECT_EQ(win->Height, 300);

  // The frame moves: the box follows in root coordinates.
  XMoveWindow(test_, frame, 300, 250);
  XSync(test_, False);
  // Moving a frame does not change the window's place within it, so the server sends the window no
  // configure event. A window manager sends a synthetic one with root coordinates instead, and the
  // test does the same.
  XConfigureEvent synthetic{};
  synthetic.type = ConfigureNotify;
  synthetic.send_event = True;
  synthetic.event = synthetic.window = win->XWindow;
  // The event gives the corner of the window inside its frame: 300 + 4 = 304 and 250 + 22 = 272.
  // The borders have to be taken off again to arrive at 300, 250.
  synthetic.x = 304;
  synthetic.y = 272;
  synthetic.width = 392;
  synthetic.height = 274;
  XSendEvent(test_, win->XWindow, False, StructureNotifyMask, reinterpret_cast<XEvent *>(&synthetic));
  XSync(test_, False);
  SeenMessage moved{};
  CollectUntil(win, IDCMP_CHANGEWINDOW, &moved);
  EXPECT_EQ(moved.Class, IDCMP_CHANGEWINDOW);
  EXPECT_EQ(win->LeftEdge, 300);
  EXPECT_EQ(win->TopEdge, 250);

  // The window goes before its frame, because destroying a frame destroys its children too and
  // would leave the host closing a window that no longer exists.
  Close(win);
  XDestroyWindow(test_, frame);
  XSync(test_, False);
}

TEST_F(WindowTest, NestedFramesAreMeasuredFromTheTopLevelFrame) {
  HostWindow *win = Open(200, 200, 300, 200);
  ASSERT_NE(win, nullptr);
  // The manager puts the window at (0, 0) of an inner frame that sits at
  // (5, 20) in its top-level frame.
  Window root = XDefaultRootWindow(test_);
  // The outer frame leaves 6 on the right and 7 below the inner one: 5 + 300 + 6 = 311 and 20 +
  // 200 + 7 = 227.
  Window outer = XCreateSimpleWindow(test_, root, 200, 200, 300 + 5 + 6, 200 + 20 + 7, 0, 0, 0);
  Window inner = XCreateSimpleWindow(test_, outer, 5, 20, 300, 200, 0, 0, 0);
  XMapWindow(test_, inner);
  XMapWindow(test_, outer);
  testing::internal::CaptureStdout();
  // At (0, 0) of a parent of its own size, the window would show no borders if measured against
  // that parent alone, and the wait below would run out.
  XReparentWindow(test_, win->XWindow, inner, 0, 0);
  XSync(test_, False);
  bool measured = WaitUntil([&] { Forbid(); bool done = win->BorderTop != 0; Permit(); return done; });
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(measured);
  // The checks up to Permit are EXPECTs, which carry on after a failure; an ASSERT would return
  // with Forbid still in force.
  Forbid();
  EXPECT_EQ(FramePositionMode, 2);
  EXPECT_EQ(win->ManagerParent, inner);
  EXPECT_EQ(win->FrameWindow, outer);
  EXPECT_EQ(win->BorderLeft, 5);
  EXPECT_EQ(win->BorderTop, 20);
  EXPECT_EQ(win->BorderRight, 6);
  EXPECT_EQ(win->BorderBottom, 7);
  EXPECT_EQ(win->Width, 311);
  EXPECT_EQ(win->Height, 227);
  Permit();
  EXPECT_NE(out.find("Borders 5,20,6,7"), std::string::npos) << out;
  Close(win);
  XDestroyWindow(test_, outer);
  XSync(test_, False);
}

TEST_F(WindowTest, BorderlessWindowIsUnmanagedAndTakesNoFocus) {
  HostWindow *normal = Open(100, 100, 100, 100);
  ASSERT_NE(normal, nullptr);
  HostWindow *popup = Open(150, 150, 50, 50, WFLG_BORDERLESS);
  ASSERT_NE(popup, nullptr);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(test_, popup->XWindow, &attributes));
  // Override-redirect makes the server map the window without asking a window manager, so it gets
  // no frame and its borders stay zero.
  EXPECT_TRUE(attributes.override_redirect);
  EXPECT_TRUE(attributes.save_under);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(test_, &focus, &revert);
  EXPECT_EQ(focus, normal->XWindow);
  EXPECT_EQ(popup->BorderLeft, 0);
}

TEST_F(WindowTest, CloseGadgetClosesAndOtherClientMessagesDoNot) {
  HostWindow *win = Open(100, 100, 120, 80);
  ASSERT_NE(win, nullptr);
  Atom protocols = XInternAtom(test_, "WM_PROTOCOLS", False);
  Atom deleteWindow = XInternAtom(test_, "WM_DELETE_WINDOW", False);
  Atom other = XInternAtom(test_, "LUMIVAR_TEST_MESSAGE", False);
  Atom takeFocus = XInternAtom(test_, "WM_TAKE_FOCUS", False);
  // Sends a client message as a window manager would. With an empty event mask the server delivers
  // it to the client that created the window, whatever events that client selected. The first data
  // item names the protocol, the second is the timestamp.
  auto send = [&](Atom type, Atom first) {
    XClientMessageEvent event{};
    event.type = ClientMessage;
    event.window = win->XWindow;
    event.message_type = type;
    event.format = 32;
    event.data.l[0] = static_cast<long>(first);
    event.data.l[1] = CurrentTime;
    XSendEvent(test_, win->XWindow, False, NoEventMask, reinterpret_cast<XEvent *>(&event));
    XSync(test_, False);
  };
  Drain(win);
  // Each of these two is half right: the delete atom under a foreign message type, then the right
  // type with another protocol. Neither may count as a request to close.
  send(other, deleteWindow);
  send(protocols, takeFocus);
  // A marker behind them: once it arrives, the two before it were handled.
  ChangeWindowBox(win, 110, 100, 120, 80);
  std::vector<SeenMessage> seen = CollectUntil(win, IDCMP_CHANGEWINDOW, nullptr);
  EXPECT_EQ(CountClass(seen, IDCMP_CHANGEWINDOW), 1);
  EXPECT_EQ(CountClass(seen, IDCMP_CLOSEWINDOW), 0);

  // The request only reaches the program as a message; the window itself is closed later by
  // TearDown.
  send(protocols, deleteWindow);
  SeenMessage closed{};
  CollectUntil(win, IDCMP_CLOSEWINDOW, &closed);
  EXPECT_EQ(closed.Class, IDCMP_CLOSEWINDOW);
}

// A loaded server can answer the map after the open has stopped waiting
// for the first expose: the window still gets the focus. The test holds
// the server until the open has given up waiting; a first window leaves
// the atoms an open asks for in the connection's cache, so that the second
// open sends everything up to the wait without waiting for an answer.
TEST_F(WindowTest, WindowWhoseExposeComesLateStillTakesTheFocus) {
  Close(Open(100, 100, 120, 80));
  // While the grab lasts the server handles no other connection's requests. The sync makes sure it
  // holds before the opener starts.
  XGrabServer(test_);
  XSync(test_, False);
  HostWindow *win = nullptr;
  // The open runs on its own task, because this thread has to release the server meanwhile. win is
  // written there and read here only after join.
  TestTask opener([&] {
    win = OpenWindowTags(nullptr, WA_Left, 100, WA_Top, 100, WA_Width, 120, WA_Height, 80,
                         WA_Title, "Late", WA_PubScreen, screen_, TAG_DONE);
  });
  ASSERT_TRUE(opener.started());
  bool gaveUp = WaitUntil([&] {
    Forbid();
    bool waited = false;
    // The list ends in a node without a successor, which is not a window, so the loop stops in
    // front of it. A listed window titled "Late" that is no longer Busy shows that the open has
    // stopped waiting.
    for (ExecNode *node = WindowList.Head; node && node->Succ; node = node->Succ) {
      auto *opening = reinterpret_cast<HostWindow *>(node);
      waited = waited || (std::string(opening->Title) == "Late" && !opening->Busy);
    }
    Permit();
    return waited;
  });
  // Released before anything is asserted about the wait: the opener may need answers from the
  // server to finish, and join would otherwise wait on a task that cannot go on.
  XUngrabServer(test_);
  XSync(test_, False);
  ASSERT_TRUE(opener.join());
  ASSERT_TRUE(gaveUp);
  ASSERT_NE(win, nullptr);
  windows_.push_back(win);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(test_, &focus, &revert);
  EXPECT_EQ(focus, win->XWindow);
}

TEST_F(WindowTest, ClosingTheFocusedWindowClearsActiveAndPointerWindow) {
  HostWindow *win = Open(100, 100, 120, 80);
  ASSERT_NE(win, nullptr);
  // Without this wait the null check below would also pass for a window that never became active.
  ASSERT_TRUE(WaitUntil([&] { Forbid(); bool active = IntuitionBase->ActiveWindow == win; Permit(); return active; }));
  Close(win);
  Forbid();
  EXPECT_EQ(IntuitionBase->ActiveWindow, nullptr);
  EXPECT_EQ(PointerWindow, nullptr);
  Permit();
}

// Without a window manager the next program must get the keys once the
// focused window goes: the focus reverts to the pointer's window, not to
// None.
TEST_F(WindowTest, ClosingTheFocusedWindowHandsTheFocusBack) {
  HostWindow *win = Open(100, 100, 120, 80);
  ASSERT_NE(win, nullptr);
  Window focus = 0;
  int revert = 0;
  ASSERT_TRUE(WaitUntil([&] { XGetInputFocus(test_, &focus, &revert); return focus == win->XWindow; }));
  EXPECT_EQ(revert, RevertToPointerRoot);
  Close(win);
  // Can be asked at once, because Close syncs the host's connection and the destroy is done by
  // then.
  XGetInputFocus(test_, &focus, &revert);
  EXPECT_NE(focus, 0u) << "the focus went to None";
  EXPECT_EQ(focus, static_cast<Window>(PointerRoot));
}

// Every window of the program has one class, whatever its title, so that
// window managers group them.
TEST_F(WindowTest, EveryWindowHasTheProgramsClass) {
  // Both windows are opened before the first round of the loop, so they exist side by side.
  for (HostWindow *win : {Open(100, 100, 120, 80), Open(260, 100, 120, 80)}) {
    ASSERT_NE(win, nullptr);
    XClassHint hint{};
    ASSERT_TRUE(XGetClassHint(test_, win->XWindow, &hint));
    EXPECT_STREQ(hint.res_name, "lumivar");
    EXPECT_STREQ(hint.res_class, "Lumivar");
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
}

TEST_F(WindowTest, ClosingAWindowThatIsAlreadyUnmappedDoesNotHang) {
  HostWindow *win = Open(100, 100, 120, 80);
  ASSERT_NE(win, nullptr);
  XUnmapWindow(test_, win->XWindow);  // as a window manager iconifying it
  XSync(test_, False);
  WaitUntil([&] {
    XWindowAttributes attributes{};
    XGetWindowAttributes(test_, win->XWindow, &attributes);
    return attributes.map_state == IsUnmapped;
  });
  // Unmapping a window that is already unmapped produces no event, so a close that waited for one
  // would use up its whole time limit.
  auto start = std::chrono::steady_clock::now();
  Close(win);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(WindowTest, WindowWhollyOffTheScreenStillOpens) {
  auto start = std::chrono::steady_clock::now();
  // The position lies beyond the 1280 x 1024 screen, so no part of the window is ever exposed; the
  // open must not depend on an expose to return.
  HostWindow *win = Open(3000, 3000, 50, 50);
  ASSERT_NE(win, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(win->Busy, 0);
}

TEST_F(WindowTest, PointerShapesAndWindowUnderPointer) {
  HostWindow *win = Open(400, 300, 100, 100);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(SetWindowPointerShape(nullptr, 1), 0);
  // Each call must leave a cursor other than the one before it, including the last, whose number
  // does not follow on from the others.
  for (int kind : {1, 2, 3, 4, 9}) {
    unsigned long before = win->XCursor;
    EXPECT_EQ(SetWindowPointerShape(win, kind), 1);
    EXPECT_NE(win->XCursor, 0ul);
    EXPECT_NE(win->XCursor, before);
  }
  // The window covers 400 to 499 across and 300 to 399 down, so 450, 350 is inside it; 1270, 1010
  // further down is outside but still on the screen. Each warp is synced because the lookup does
  // not go through test_.
  XWarpPointer(test_, None, XDefaultRootWindow(test_), 0, 0, 0, 0, 450, 350);
  XSync(test_, False);
  EXPECT_EQ(WindowUnderPointer(win), win);
  XWarpPointer(test_, None, XDefaultRootWindow(test_), 0, 0, 0, 0, 1270, 1010);
  XSync(test_, False);
  EXPECT_EQ(WindowUnderPointer(win), nullptr);
}

TEST_F(WindowTest, OpenCloseCyclesLeaveNoWindowsThreadsOrMessages) {
  // Warm up: the input threads start with the first screen.
  Close(Open(50, 50, 60, 40));
  int children = RootChildren();
  int tasks = CountLiveTasks();
  // Captured over all 200 rounds, since X errors arrive asynchronously and may surface rounds
  // after the request that caused them.
  testing::internal::CaptureStdout();
  for (int cycle = 0; cycle < 200; ++cycle) {
    HostWindow *win = Open(50 + cycle % 7, 50, 60, 40);
    ASSERT_NE(win, nullptr);
    SetAPen(win->RPort, 3);
    RectFill(win->RPort, 0, 0, 10, 10);
    SetWindowPointerShape(win, 2);
    Close(win);
  }
  std::string out = testing::internal::GetCapturedStdout();
  // No wait is needed for the windows, as each Close has synced.
  EXPECT_EQ(RootChildren(), children);
  EXPECT_EQ(CountLiveTasks(), tasks);
  EXPECT_EQ(out.find("X Error"), std::string::npos) << out;
  Forbid();
  EXPECT_TRUE(IsListEmpty(&WindowList));
  Permit();
}

}  // namespace
