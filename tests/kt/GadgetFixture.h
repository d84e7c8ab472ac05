// What the headless gadget tests share: the object library open, a
// RenderInfo without a window (so nothing draws and text measures 0 wide),
// objects laid out into it and pointer and key events fed to them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/exec.h"
#include "host/intuition.h"
#include "kt/core/KtBase.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/Window.h"

// Lets gadget tests run without a display by giving objects a prepared RenderInfo and made-up
// input events. A test passes a new object to Own, places it with LayOut, then sends presses,
// moves and releases and looks at the result. Objects receive the address of info_, so TearDown
// disposes them before it frees the semaphore and closes the library.
class GadgetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OpenKtLibrary();
        InitSemaphore(&info_.renderSemaphore);
        info_.rastPort = &port_;
        info_.fontHeight = 12;
        info_.frameWidth = 2;
        info_.frameHeight = 2;
    }
    void TearDown() override
    {
        for (KtObject* obj : owned_)
            DisposeObject(obj);
        FreeSemaphoreMutex(&info_.renderSemaphore);
        CloseKtLibrary();
    }
    KtObject* Own(KtObject* obj)
    {
        EXPECT_NE(obj, nullptr);
        owned_.push_back(obj);
        return obj;
    }
    void LayOut(KtObject* obj, int x, int y, int w, int h)
    {
        DoMethod(obj, Kt_SetRenderInfo, &info_);
        // Sizes are asked for after the render info, which supplies the font height, and before
        // the layout that uses them.
        DoMethod(obj, Kt_AskMinMax);
        DoMethod(obj, Kt_Layout, x, y, w, h);
    }
    static LayoutBox* Box(KtObject* obj) { return KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox)); }

    static void Send(KtObject* obj, uint32_t cls, uint32_t code, int x = 0, int y = 0, uint16_t qualifier = 0)
    {
        KtEvent event{};
        event.Class = cls;
        event.Code = code;
        event.Qualifier = qualifier;
        // Both coordinate pairs get the same point, narrowed to 16 bits, so x and y must lie
        // within -32768 to 32767.
        event.PointerX = event.MouseX = static_cast<int16_t>(x);
        event.PointerY = event.MouseY = static_cast<int16_t>(y);
        DoMethod(obj, Kt_HandleIDCMP, &event);
    }
    static void Press(KtObject* obj, int x, int y) { Send(obj, IDCMP_MOUSEBUTTONS, SELECTDOWN, x, y); }
    static void Release(KtObject* obj, int x, int y) { Send(obj, IDCMP_MOUSEBUTTONS, SELECTUP, x, y); }
    static void Move(KtObject* obj, int x, int y) { Send(obj, IDCMP_MOUSEMOVE, 0, x, y); }

    RastPort port_;
    RenderInfo info_{};
    std::vector<KtObject*> owned_;
};
