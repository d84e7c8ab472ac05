// The progress requester of long operations (loading, saving, scaling,
// rotating): a small window with a progress bar and a cancel button. The
// operation runs on its own thread and polls it with UpdateProgress; the
// window's own thread handles the button, so cancelling works while the
// operation holds its image locks.
#pragma once

#include <cstdint>

struct KtObject;

struct ProgressRequester {
    KtObject* window;
    KtObject* bar;
    KtObject* button;   // user word 1 while the operation may go on, 0 once cancelled
};

// Opens the window centred on the screen, titled title, the bar labelled
// label. NULL when the record or the window cannot be made; the operation
// then runs without one.
ProgressRequester* OpenProgress(void* ignored, const char* title, const char* label);
// Shows current of total (and the label when not NULL). 1 go on, 0 stop:
// the user cancelled, or the calling thread has a CTRL-C pending. A NULL
// requester answers 1.
int UpdateProgress(ProgressRequester* progress, int32_t current, int32_t total, const char* label);
// Takes the window off the application and disposes it; NULL does nothing.
void CloseProgress(ProgressRequester* progress);
