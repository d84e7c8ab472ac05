// What the widget tests on a real display share: the host fixture with the
// object library open, waiting for an object's window to be open, where an
// object lies on the screen, and clicks made through XTest.
#pragma once

#include <chrono>
#include <thread>

#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "tests/host/x11/XHostFixture.h"
#include "tests/support/ObjectWindow.h"

#include <X11/extensions/XTest.h>
#undef None
#undef Status
#undef Bool

class WidgetX11Test : public XHostTest {
protected:
    void SetUp() override
    {
        XHostTest::SetUp();
        if (HasFatalFailure())
            return;
        OpenKtLibrary();
    }
    void TearDown() override
    {
        CloseKtLibrary();
        XHostTest::TearDown();
    }

    // The host window of the object's window once it is open, else NULL
    // after the limit.
    static HostWindow* WaitOpen(KtObject* obj, int limitMs = 5000) { return OpenHostWindowOf(obj, limitMs); }

    static bool IsOpen(KtObject* obj)
    {
        RenderInfo* ri = ObtainRenderInfo(obj);
        if (!ri)
            return false;
        ObtainSemaphore(&ri->renderSemaphore);
        const bool open = ri->window != nullptr;
        ReleaseSemaphore(&ri->renderSemaphore);
        return open;
    }

    // The window's own thread takes its messages, so the host fixture's
    // settling cannot look at its port: give the server and the thread a
    // moment instead.
    void Settle(HostWindow*)
    {
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    static LayoutBox* Box(KtObject* obj) { return KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox)); }

    // The screen position of a point of the window's inner area.
    void ToRoot(HostWindow* win, int x, int y, int* rx, int* ry)
    {
        ::Window child;
        XTranslateCoordinates(test_, win->XWindow, XDefaultRootWindow(test_), x, y, rx, ry, &child);
    }

    void ClickAt(HostWindow* win, int x, int y)
    {
        int rx = 0, ry = 0;
        ToRoot(win, x, y, &rx, &ry);
        XTestFakeMotionEvent(test_, -1, rx, ry, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(test_, 1, True, 0);
        XSync(test_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        XTestFakeButtonEvent(test_, 1, False, 0);
        XSync(test_, False);
    }

    // What a window manager sends when the close gadget is clicked.
    void SendClose(HostWindow* win)
    {
        XClientMessageEvent event{};
        event.type = ClientMessage;
        event.window = win->XWindow;
        event.message_type = XInternAtom(test_, "WM_PROTOCOLS", False);
        event.format = 32;
        event.data.l[0] = static_cast<long>(XInternAtom(test_, "WM_DELETE_WINDOW", False));
        event.data.l[1] = CurrentTime;
        XSendEvent(test_, win->XWindow, False, NoEventMask, reinterpret_cast<XEvent*>(&event));
        XSync(test_, False);
    }

    // A click in the middle of the object's box.
    void ClickOn(HostWindow* win, KtObject* obj)
    {
        const LayoutBox* box = Box(obj);
        ClickAt(win, box->left + box->width / 2, box->top + box->height / 2);
    }
};
