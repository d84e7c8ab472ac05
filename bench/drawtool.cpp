// The time from a pointer move made through XTest to the stroke's pixels on
// the screen: the server's event, the event thread's input message, the
// freehand tool painting a 64-pixel brush segment into the layer, the
// document re-rendering that area and the view putting it into the window
// (which returns once the server has drawn it). Needs an X display with the
// XTest extension; without one it says so and does nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "edit/actions/RootAction.h"
#include "edit/media/RootMedia.h"
#include "edit/tools/RootTool.h"
#include "host/exec.h"
#include "host/intuition.h"
#include "host/ports.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "image/ImageView.h"
#include "image/ToolEvent.h"
#include "image/ViewRender.h"
#include "kt/core/KtBase.h"
#include "kt/core/Root.h"
#include "kt/widgets/Window.h"
#include "tests/support/XServerLock.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// main opens a borderless window and a separate X connection, and Prepare builds the document,
// brush, layer, view and tool around that window. The benchmark then makes pointer events on the
// separate connection, and Pump takes the resulting messages from the window's port and hands them
// to the tool. The whole run is one stroke: the button is pressed before the loop and released
// after it. The objects are shared through the variables below, so the window has to exist before
// Prepare runs.
constexpr int kWidth = 1000, kHeight = 700;

ImageLibBase record;
GradientSpec gradient;
HostWindow *window = nullptr;
// The connection that makes the fake events, kept apart from the one the window uses. It is cast
// back to Display where Xlib needs it.
_XDisplay *driver = nullptr;
ImageInstance *document = nullptr;
KtObject *view = nullptr;
KtObject *tool = nullptr;
RenderInfo renderInfo;

// Hands the window's input messages to the tool until one of class cls has
// been handled.
void Pump(uint32_t cls) {
  for (;;) {
    // Sleeps until the port has a message. The message is then taken by GetMsg in the inner loop,
    // which empties the port before waiting again.
    auto *im = reinterpret_cast<IntuiMessage *>(WaitPort(window->UserPort));
    while ((im = reinterpret_cast<IntuiMessage *>(GetMsg(window->UserPort)))) {
      // The fields are copied out because the message is freed before the tool runs.
      KtEvent event{};
      event.Class = im->Class;
      event.Code = im->Code;
      event.MouseX = im->MouseX;
      event.MouseY = im->MouseY;
      FreeIntuiMessage(im);
      // Points at the local event, so it is valid only during the call.
      ToolEvent toolEvent{document, &event};
      if (event.Class == IDCMP_MOUSEBUTTONS || event.Class == IDCMP_MOUSEMOVE)
        DoMethod(tool, Kt_HandleToolEvent, &toolEvent);
      // Returns at the first match and leaves later messages in the port for the next Pump.
      // Messages of other classes that came earlier have been dealt with by then.
      if (event.Class == cls) return;
    }
  }
}

bool Prepare() {
  OpenKtLibrary();
  InitImageEngineClasses();
  InitEditClasses();
  InitDrawingToolClasses();
  InitImageViewClass();
  InitSemaphore(&record.imageListSemaphore);
  NewList(&record.documents);
  std::strcpy(record.defaultModeName, "Paint");
  gradient.value = 255;
  record.gradient = &gradient;
  record.maxUndoRedoSize.store(3);
  record.iconRedraw.store(1);   // the view has no window object of its own here
  GetKtBase()->appRecord = &record;

  document = NewImage(ImageKindDocument);
  if (!document || !InitImageBuffers(document, kWidth, kHeight, 24, ImageBuffersNoThread)) return false;
  // Both sets of planes start white, so the first refresh shows an even background.
  for (int y = 0; y < kHeight; ++y)
    for (uint8_t **plane : {document->committedR, document->committedG, document->committedB,
                            document->workR, document->workG, document->workB})
      std::memset(plane[y], 0xff, kWidth);
  KtObject *brush = NewObject("RootMedia", TAG_DONE);
  if (!brush) return false;
  DoMethod(brush, Kt_SetMediaSize, 64);
  DoMethod(brush, Kt_SetMediaPressure, 255);
  DoMethod(brush, Kt_SetMediaFreehandMode, 1);
  DoMethod(ImageObject(document), Kt_SetImageMedia, brush);
  // The stroke is painted into this layer, so the setup fails without it.
  if (!DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, kWidth, kHeight, 8)) return false;

  // The view draws through this structure, filled by hand from the open window. Its semaphore is
  // set up before the view receives it.
  renderInfo.screen = window->WScreen;
  renderInfo.window = window;
  renderInfo.rastPort = window->RPort;
  InitSemaphore(&renderInfo.renderSemaphore);
  view = NewObject("ImageView", TAG_DONE);
  if (!view) return false;
  // The view gets its window, its picture and its size before the first refresh, which relies on
  // all three.
  DoMethod(view, Kt_SetRenderInfo, &renderInfo);
  DoMethod(view, Kt_SetViewImage, document);
  DoMethod(view, Kt_AskMinMax);
  DoMethod(view, Kt_Layout, 0, 0, kWidth, kHeight);
  // This link is what lets the document's rendering reach the view. main clears it before the view
  // is disposed.
  document->currentView = view;
  // The corners are inclusive, hence the minus one.
  RefreshView(view, 0, 0, kWidth - 1, kHeight - 1);
  tool = NewObject("DrawTool", TAG_DONE);
  if (!tool) return false;
  DoMethod(tool, Kt_Select);
  return true;
}

void BM_MotionToStrokeOnScreen(benchmark::State &state) {
  auto *display = reinterpret_cast<Display *>(driver);
  int x = 100, y = 100, step = 6;
  // Moves to the starting point first, so that the press lands there. Screen coordinates equal
  // window coordinates because the window sits at 0, 0 without a border.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  // Xlib buffers requests. Without the flush the server would not see the events and Pump would
  // wait for a message that never comes.
  XFlush(display);
  // Takes the press and the move before it, so neither is left to be counted in the first timed
  // step.
  Pump(IDCMP_MOUSEBUTTONS);
  for (auto _ : state) {
    x += step;
    // From 100 in steps of 6, x reaches 904, turns round there and moves down 40 rows. It turns
    // again at 94, so the path stays well inside the window. y climbs to 580 and then starts again
    // at 100.
    if (x > kWidth - 100 || x < 100) {
      step = -step;
      y = y + 40 > kHeight - 100 ? 100 : y + 40;
    }
    const auto start = std::chrono::steady_clock::now();
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XFlush(display);
    // Comes back after the tool has handled the move, so the painting and drawing done inside that
    // call are timed.
    Pump(IDCMP_MOUSEMOVE);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  // Ends the stroke and waits until the tool has seen the release, before main takes the objects
  // apart.
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  Pump(IDCMP_MOUSEBUTTONS);
}

BENCHMARK(BM_MotionToStrokeOnScreen)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
  if (!std::getenv("DISPLAY")) {
    std::printf("No X display (DISPLAY is not set): nothing to measure.\n");
    return 0;
  }
  // Held to the end of main, so it covers both the setup and the stroke.
  XServerLock server;   // the pointer is ours while this runs
  InitExec();
  InitIntuition();
  HostScreen *screen = LockPubScreen(nullptr);
  if (!screen) return 0;
  int event = 0, error = 0, major = 0, minor = 0;
  auto *display = XOpenDisplay(nullptr);
  if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::printf("No XTest extension: nothing to measure.\n");
    return 0;
  }
  driver = reinterpret_cast<_XDisplay *>(display);
  // Position 0, 0 and no border are what allow the benchmark to use its coordinates unchanged on
  // the screen.
  window = OpenWindowTags(nullptr, WA_Left, 0, WA_Top, 0, WA_Width, kWidth, WA_Height, kHeight,
                          WA_Flags, WFLG_BORDERLESS, WA_Title, "Stroke", WA_PubScreen, screen, TAG_DONE);
  if (!window || !Prepare()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Taken apart from the user inwards: the document drops its link to the view, then the tool and
  // the view go, and only then the semaphore that the view was given.
  document->currentView = nullptr;
  DisposeObject(tool);
  DisposeObject(view);
  FreeSemaphoreMutex(&renderInfo.renderSemaphore);
  while (Message *msg = GetMsg(window->UserPort)) FreeIntuiMessage(reinterpret_cast<IntuiMessage *>(msg));
  // Closed after the loop above has freed the messages still waiting, since the port is reached
  // through the window.
  CloseWindow(window);
  XCloseDisplay(display);
  return 0;
}
