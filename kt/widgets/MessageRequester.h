// The modal message window: a title, a text and the buttons "Ok" and
// "Cancel". The calling thread waits (polling every 50 ms) while the
// window's own thread runs it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "host/words.h"

struct KtObject;
struct NotifyRecord;

// 1 for "Ok"; 0 for "Cancel", the close gadget, a pending CTRL-C of the
// calling thread, or when the window cannot be built. The button text is
// not shown; parent is the Screen object the window opens on.
uint32_t MessageRequester(const char* title, const char* text, const char* buttonText, KtObject* parent,
                          KtWord reserved1 = 0, KtWord reserved2 = 0);

// The running word of a modal window: cleared by StopModal, a notification
// hook whose user data is the answer, when a button or the close gadget
// ends the window. Stopping it wakes the waiting caller at once, so that
// what follows the answer does not wait out the rest of a poll.
struct ModalAnswer {
    std::atomic<uint32_t> running{1};
    std::mutex lock;
    std::condition_variable stopped;

    // The waiter may return as soon as it sees the word cleared and end the
    // answer's life: the wake-up is given under the lock, and the answer is
    // not destroyed before a stopper has let go of it. The hooks StopOn
    // added go with it, so a window that outlives its answer (a second
    // press before the caller drops it) stops nothing that has gone.
    ModalAnswer() = default;
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;
    ~ModalAnswer();

    // Ends the wait when obj fires attribute (a button's press, a window's
    // close gadget).
    void StopOn(KtObject* obj, uint32_t attribute);
    NotifyRecord* stoppers[4] = {};

    void Stop()
    {
        std::lock_guard guard(lock);
        running.store(0, std::memory_order_release);
        stopped.notify_all();
    }
    // Sleeps until the answer is stopped or the time has passed.
    void WaitUntilStopped(std::chrono::milliseconds limit)
    {
        std::unique_lock guard(lock);
        stopped.wait_for(guard, limit, [this] { return running.load(std::memory_order_acquire) == 0; });
    }
};
void StopModal(KtWord answer, KtObject*, uint32_t, const KtWord*);

// Starts the window, tells the opened hook (below) about it and its two
// buttons, and polls every 50 ms (waking at once when the answer is
// stopped) until the answer is stopped, CTRL-C reaches
// the calling task, or the window closes (or does not open within 8 s).
// True when the answer was stopped. The caller removes and disposes the
// window afterwards.
bool RunModalWindow(KtObject* window, KtObject* okButton, KtObject* cancelButton, ModalAnswer* answer);

// Places a requester-like window next to the application's first panel
// window; the application layer installs how that window is found.
using FirstPanelWindowFunction = KtObject* (*)();
void SetFirstPanelWindowFunction(FirstPanelWindowFunction function);
void PlaceNearPanelWindow(KtObject* window);

// Makes the message requester the way the library shows its warnings
// (unless another function was installed); and undoes that.
void InstallMessageRequester();
void RemoveMessageRequester();

// What a modal window looks like to a test: called with the window right
// after it was started.
using RequesterOpenedHook = void (*)(KtObject* window, KtObject* okButton, KtObject* cancelButton);
void SetRequesterOpenedHook(RequesterOpenedHook hook);
