// The host window of an object's window, once its window thread has opened
// it: read under the window's render semaphore, polled until the limit.
#pragma once

#include <chrono>
#include <thread>

#include "host/intuition.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"

inline HostWindow* OpenHostWindowOf(KtObject* obj, int limitMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        if (RenderInfo* ri = ObtainRenderInfo(obj)) {
            ObtainSemaphore(&ri->renderSemaphore);
            HostWindow* open = ri->window;
            ReleaseSemaphore(&ri->renderSemaphore);
            if (open)
                return open;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
