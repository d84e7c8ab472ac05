// The main menu bar as a person uses it in a walk: press on a menu's
// title, drag through a sub-menu onto the entry and let go there.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/panels/MainMenuPlugin.h"
#include "tests/app/x11/EditorWalk.h"

// The window an object is shown in, or NULL while it is not shown.
inline HostWindow* ShownIn(KtObject* obj)
{
    RenderInfo* ri = ObtainRenderInfo(obj);
    if (!ri)
        return nullptr;
    ObtainSemaphore(&ri->renderSemaphore);
    HostWindow* host = ri->window;
    ReleaseSemaphore(&ri->renderSemaphore);
    return host;
}

inline bool ListShown(KtObject* item, HostWindow* main)
{
    HostWindow* in = ShownIn(item);
    return in && in != main && BoxOf(item)->width > 0;
}

inline void MoveOnto(Pointer& pointer, HostWindow* in, KtObject* obj, int steps = 3)
{
    const LayoutBox* box = BoxOf(obj);
    for (int step = 1; step <= steps; step++)
        pointer.MoveTo(in, box->left + box->width / 2 - (steps - step) * 3, box->top + box->height / 2, 60);
}

// Presses a menu's title (or a pop-up) shown in `in`, drags through the
// sub-menu (if any) onto the entry and lets go there. False when a list
// did not drop.
inline bool ChooseEntry(Pointer& pointer, HostWindow* in, KtObject* menu, KtObject* subMenu, KtObject* item)
{
    if (!item || !in)
        return false;
    MoveOnto(pointer, in, menu, 1);
    KtObject* first = subMenu ? subMenu : item;
    // How long a person waits for the list, watched beside the press, for
    // the record.
    std::atomic<bool> watching{true};
    std::atomic<long long> shownAfterUs{-1};
    const auto pressed = std::chrono::steady_clock::now();
    std::thread watcher([&] {
        while (watching.load() && shownAfterUs.load() < 0) {
            if (ListShown(first, in))
                shownAfterUs.store(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - pressed).count());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    pointer.Button(true);
    bool shown = WaitFor([&] { return ListShown(first, in); }, 3000);
    watching.store(false);
    watcher.join();
    std::printf("menu list shown %.1f ms after the press\n", double(shownAfterUs.load()) / 1000.0);
    if (shown && subMenu) {
        MoveOnto(pointer, ShownIn(subMenu), subMenu);
        shown = WaitFor([&] { return ListShown(item, in) && ShownIn(item) != ShownIn(subMenu); }, 3000);
    }
    if (shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        MoveOnto(pointer, ShownIn(item), item);
    }
    pointer.Button(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return shown;
}

// The same for an entry of the main menu bar.
inline bool Choose(Pointer& pointer, HostWindow* main, KtObject* menu, uint32_t command, bool inSubMenu = false)
{
    KtObject* item = FindMainMenuItem(command);
    if (!item)
        return false;
    KtObject* subMenu = FindMainMenuSubMenu(command);
    if (bool(subMenu) != bool(inSubMenu))
        return false;
    return ChooseEntry(pointer, main, menu, subMenu, item);
}
