// The image thread of a document: one per document, running the methods
// posted to the document and its layers one after another, in posting order.
#pragma once

#include <cstdint>

struct ImageInstance;
struct ImageThread;

// Starts the thread and waits until it has made its port (stored in the
// document's port field). NULL when the thread could not be started or made
// no port; nothing is left running then.
ImageThread* StartImageThread(ImageInstance* document);
// Sends CTRL-C and waits until the thread has ended. Messages still queued
// are freed without being run. Called from the thread itself it only asks
// the thread to stop and returns. NULL: nothing.
void StopImageThread(ImageThread* thread);
// True when the calling thread is that image thread.
bool OnImageThread(const ImageThread* thread);

// The thread's body: make the port, hand it to the document, then run
// posted methods until CTRL-C.
void ImageThreadMain(ImageInstance* document);

// Number of thumbnail rows the preview step renders for a document.
int32_t PreviewRowCount(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);
