/*
 * Builds a two-button window, attaches it to the parent and holds the calling thread in a polling
 * loop until a notification ends the wait. Presses and the close gadget reach the shared
 * ModalAnswer through StopModal; RunModalWindow watches that answer together with the render
 * window's state, and Ok's user data word tells which button it was. The hooks must be attached
 * before the window starts, or an early press would go unseen. The other functions position a
 * window beside a panel and swap this requester in and out as the library's requester function.
 */
#include "kt/widgets/MessageRequester.h"

#include <atomic>
#include <chrono>

#include "host/exec.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Requester.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Window.h"

namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);   // Delay(5)
// A window that never comes up (no display, no screen) answers Cancel
// instead of leaving its caller waiting for a click that cannot come.
constexpr auto kOpenLimit = std::chrono::seconds(8);

std::atomic<FirstPanelWindowFunction> firstPanelWindow{nullptr};
std::atomic<RequesterOpenedHook> openedHook{nullptr};

bool WindowOpen(KtObject* window)
{
    RenderInfo* ri = ObtainRenderInfo(window);
    if (!ri)
        return false;
    // The window pointer is read only while the semaphore is held. The result is a snapshot, since
    // the window may open or close right after the release.
    ObtainSemaphore(&ri->renderSemaphore);
    const bool open = ri->window != nullptr;
    ReleaseSemaphore(&ri->renderSemaphore);
    return open;
}

uint32_t ShowMessageRequester(const char* title, const char* text, const char* buttonText, KtObject* parent)
{
    return MessageRequester(title, text, buttonText, parent);
}

}  // namespace

uint32_t MessageRequester(const char* title, const char* text, const char*, KtObject* parent, KtWord, KtWord)
{
    KtObject* ok = nullptr;
    KtObject* cancel = nullptr;
    KtObject* window = BuildObjectTreeTags(
        0, TB_Child, "Window", Kt_SetWindowX, KtWindowCentred, Kt_SetWindowY, KtWindowCentred, Kt_SetWindowTitle,
        title ? title : "",
            TB_VGroup,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_Text, " ",
                    TB_VGroup,
                        TB_Text, "",
                        TB_Text, text ? text : "",
                        TB_Text, "",
                    TB_End,
                    TB_Text, " ",
                TB_End,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_Child, "Button", TB_Store, &ok, TB_Text, "Ok", Kt_SetUserData, 0, TB_End,
                    TB_HGap,
                    TB_Child, "Button", TB_Store, &cancel, TB_Text, "Cancel", TB_End,
                TB_End,
            TB_End,
        TB_End);
    if (!window || !ok || !cancel) {
        DisposeObject(window);
        return 0;
    }
    DoMethod(parent, Kt_AddTail, window);
    ModalAnswer answer;
    // Ok is built with user data 0 and its press writes 1. Cancel and the close gadget stop the
    // same answer but leave the 0, so the comparison with 1 after the wait tells them apart.
    AddNotify(ok, Kt_Pressed, Kt_EveryTime, ok, 2, Kt_SetUserData, 1);
    answer.StopOn(ok, Kt_Pressed);
    answer.StopOn(cancel, Kt_Pressed);
    answer.StopOn(window, Kt_CloseWindow);
    const bool confirmed = RunModalWindow(window, ok, cancel, &answer) && DoMethod(ok, Kt_GetUserData) == 1;
    DoMethod(parent, Kt_Remove, window);
    // Stops the window's thread, so no notification writes to `answer` later.
    DisposeObject(window);
    return confirmed ? 1 : 0;
}

void StopModal(KtWord answer, KtObject*, uint32_t, const KtWord*)
{
    KtWordPointer<ModalAnswer>(answer)->Stop();
}

void ModalAnswer::StopOn(KtObject* obj, uint32_t attribute)
{
    // Takes the first free of the four slots; with all four in use the call adds no hook.
    for (NotifyRecord*& slot : stoppers)
        if (!slot) {
            slot = AddNotifyHook(obj, attribute, Kt_EveryTime, StopModal, ToKtWord(this));
            return;
        }
}

ModalAnswer::~ModalAnswer()
{
    for (NotifyRecord* record : stoppers)
        RemoveNotify(record);
    // Waits for a Stop that still holds the lock. The guard is released at the end of this body,
    // before the mutex itself is destroyed.
    std::lock_guard guard(lock);
}

bool RunModalWindow(KtObject* window, KtObject* okButton, KtObject* cancelButton, ModalAnswer* answer)
{
    DoMethod(window, Kt_Start);
    if (const RequesterOpenedHook hook = openedHook.load())
        hook(window, okButton, cancelButton);

    const auto start = std::chrono::steady_clock::now();
    bool seenOpen = false;
    // SetSignal(0, 0) reads the task's signals without clearing them, so a CTRL-C that ends this
    // loop is still pending for the caller.
    while (answer->running.load(std::memory_order_acquire) != 0 && !(SetSignal(0, 0) & SIGBREAKF_CTRL_C)) {
        // A window not yet seen open is given the full limit, but once seen open, the first poll
        // that finds it closed ends the wait. A window that opens after 2 s and closes at 3 s ends
        // the loop at the next poll, not at 8 s.
        const bool open = WindowOpen(window);
        if (open)
            seenOpen = true;
        else if (seenOpen || std::chrono::steady_clock::now() - start > kOpenLimit)
            break;
        answer->WaitUntilStopped(kPoll);
    }
    // Read again because the answer may have been stopped between the loop's test and the break;
    // such a late press still counts.
    return answer->running.load(std::memory_order_acquire) == 0;
}

void SetFirstPanelWindowFunction(FirstPanelWindowFunction function)
{
    firstPanelWindow.store(function);
}

void PlaceNearPanelWindow(KtObject* window)
{
    const FirstPanelWindowFunction find = firstPanelWindow.load();
    if (!find)
        return;
    KtObject* panel = find();
    // A panel at 100, 50 puts the window at 170, 64; with no panel found it goes to 70, 14.
    // Without an installed finder the window keeps its position.
    const auto x = panel ? static_cast<int32_t>(DoMethod(panel, Kt_GetWindowX)) : 0;
    const auto y = panel ? static_cast<int32_t>(DoMethod(panel, Kt_GetWindowY)) : 0;
    DoMethod(window, Kt_SetWindowX, x + 70);
    DoMethod(window, Kt_SetWindowY, y + 14);
}

void SetRequesterOpenedHook(RequesterOpenedHook hook)
{
    openedHook.store(hook);
}

void InstallMessageRequester()
{
    // Only in place of the fallback: a function a test installed stays.
    const RequesterFunction current = SetRequesterFunction(nullptr);
    // The first swap returned the function in place; this one puts it back and returns what the
    // null had selected, the fallback. Equal values mean that nothing else was installed.
    const RequesterFunction fallback = SetRequesterFunction(current);
    if (current == fallback)
        SetRequesterFunction(ShowMessageRequester);
}

void RemoveMessageRequester()
{
    const RequesterFunction current = SetRequesterFunction(nullptr);
    // The swap above takes out whatever was in place, so a function other than this one has to be
    // put back.
    if (current != ShowMessageRequester)
        SetRequesterFunction(current);
}
