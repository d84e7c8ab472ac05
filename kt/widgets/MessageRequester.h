// The modal message window: a title, a text and the buttons "Ok" and
// "Cancel". The calling thread waits (polling every 50 ms) while the
// window's own thread runs it.
#pragma once

#include <cstdint>

#include "host/words.h"

struct KtObject;

// 1 for "Ok"; 0 for "Cancel", the close gadget, a pending CTRL-C of the
// calling thread, or when the window cannot be built. The button text is
// not shown; parent is the Screen object the window opens on.
uint32_t MessageRequester(const char* title, const char* text, const char* buttonText, KtObject* parent,
                          KtWord reserved1 = 0, KtWord reserved2 = 0);

// Places a requester-like window next to the application's first panel
// window; the application layer installs how that window is found.
using FirstPanelWindowFunction = KtObject* (*)();
void SetFirstPanelWindowFunction(FirstPanelWindowFunction function);
void PlaceNearPanelWindow(KtObject* window);

// Makes the message requester the way the library shows its warnings
// (unless another function was installed); and undoes that.
void InstallMessageRequester();
void RemoveMessageRequester();

// What a requester built by this module looks like to a test: called with
// the requester window right after it was started.
using RequesterOpenedHook = void (*)(KtObject* window, KtObject* okButton, KtObject* cancelButton);
void SetRequesterOpenedHook(RequesterOpenedHook hook);
