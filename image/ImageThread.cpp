/*
 * Runs a document's posted methods one at a time on a task of its own. StartImageThread creates a
 * record, hangs it on the document and blocks until ImageThreadMain reports its port or a failure.
 * The main loop sleeps on the port's signal and CTRL-C and hands messages to RunMessage.
 * StopImageThread sets a flag, wakes the loop and waits for the end before it frees the record;
 * the record's mutex guards the flags and the task pointer both sides share.
 */
#include "image/ImageThread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "host/exec.h"
#include "host/ports.h"
#include "image/Compositor.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "kt/core/Root.h"

struct ImageThread {
    ImageInstance* document = nullptr;
    Task* task = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;    // the port is in place, or the thread gave up
    // Whoever waits for the thread may free the record only once this is set.
    bool ended = false;
    bool portFailed = false;
    // Polled between messages, so a stop need not wait for the queue to empty.
    bool stopAsked = false;
};

namespace {

void ImageThreadEntry()
{
    Task* self = FindTask(nullptr);
    auto* thread = reinterpret_cast<ImageThread*>(self->ExitData);
    {
        std::lock_guard<std::mutex> hold(thread->mutex);
        thread->task = self;
    }
    ImageThreadMain(thread->document);
    std::lock_guard<std::mutex> hold(thread->mutex);
    // Set here too, so a waiter on started wakes however ImageThreadMain returned.
    thread->started = true;
    thread->ended = true;
    thread->changed.notify_all();
}

ImageThread* ThreadOf(ImageInstance* document)
{
    return document->thread;
}

void ReportStarted(ImageInstance* document, bool portFailed)
{
    ImageThread* thread = ThreadOf(document);
    if (!thread)
        return;
    std::lock_guard<std::mutex> hold(thread->mutex);
    thread->started = true;
    thread->portFailed = portFailed;
    thread->changed.notify_all();
}

bool StopAsked(ImageInstance* document)
{
    ImageThread* thread = ThreadOf(document);
    std::lock_guard<std::mutex> hold(thread->mutex);
    return thread->stopAsked;
}

// Re-renders the document row by thumbnail row so the preview icon shows the
// result in small before the full re-render runs band by band.
void PreviewStep(ImageInstance* document)
{
    ImageLibBase* base = GetImageLibBase();
    if (!base || !base->previewIcon || !document->currentLayer || ImageInterruptPending(document))
        return;
    if (!LockRender(base->previewIcon))
        return;
    // Raised after the early returns, so the decrement below always balances it.
    document->noInterrupt.fetch_add(1);
    int32_t rows = PreviewRowCount(document->width, document->height, int32_t(base->thumbnailWidth),
                                   int32_t(base->thumbnailHeight));
    for (int32_t i = 0; i < rows; i++) {
        // Spreads the rows evenly: height 1000 with 50 rows gives y = 0, 20, up to 980, always
        // below height. The product is 64-bit so that it cannot overflow.
        int32_t y = int32_t(int64_t(i) * document->height / rows);
        RenderImageRectLocked(document, 0, y, document->width - 1, y);
    }
    DoMethod(base->previewIcon, Kt_DrawObject);
    document->noInterrupt.fetch_sub(1);
    UnlockRender(base->previewIcon);
}

// Owns the message: each case frees it after the call that reads its words, or passes it on to
// RunPostedMethod.
void RunMessage(ImageInstance* document, PostedMethod* posted)
{
    const KtWord* words = posted->words();
    switch (posted->methodID) {
    case Kt_Dispose: {
        KtObject* obj = KtWordObject(words[0]);
        // Disposing the document would wait for this very thread: hand it to
        // a disposal thread of its own and let this one end.
        if (OutermostObject(obj) == ImageObject(document))
            DisposeObjectAsync(obj);
        else
            DisposeObject(obj);
        FreePostedMethod(posted);
        return;
    }
    case Kt_DrawObject:
        if (words[0])
            DoMethod(KtWordObject(words[0]), Kt_DrawObject);
        FreePostedMethod(posted);
        return;
    case Kt_PostMethod:
        // The first two words are the target and its method ID; the arguments start at the third.
        DoMethodA(KtWordObject(words[0]), uint32_t(words[1]), words + 2);
        FreePostedMethod(posted);
        return;
    default:
        if (posted->methodID == Kt_RenderCurrentLayer)
            PreviewStep(document);
        RunPostedMethod(posted);
        return;
    }
}

void DrainPort(MsgPort* port)
{
    while (Message* msg = GetMsg(port))
        FreePostedMethod(reinterpret_cast<PostedMethod*>(msg));
}

} // namespace

int32_t PreviewRowCount(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight)
{
    if (width <= 0 || height <= 0)
        return 0;
    if (height >= width)
        return std::max<int32_t>(boxHeight, 0);
    // A 4000x1000 document in a 64x48 box gives 64 * 1000 / 4000 = 16 rows. A very flat one
    // divides to 0 and still gets one row.
    int64_t rows = std::min<int64_t>(int64_t(boxWidth) * height / width, boxHeight);
    return rows < 2 ? 1 : int32_t(rows);
}

void ImageThreadMain(ImageInstance* document)
{
    // Made on this thread because a port signals the task that creates it.
    MsgPort* port = CreateMsgPort();
    if (!port) {
        ReportStarted(document, true);
        return;
    }
    DoMethod(ImageObject(document), Kt_SetMessagePort, port);
    Forbid();
    document->port = port;
    Permit();
    ReportStarted(document, false);

    uint32_t portSignal = 1u << port->SigBit;
    while (!StopAsked(document)) {
        uint32_t signals = Wait(portSignal | SIGBREAKF_CTRL_C);
        if (signals & SIGBREAKF_CTRL_C)
            break;
        // One signal can stand for several messages, so the port is emptied before the next Wait.
        while (Message* msg = GetMsg(port)) {
            RunMessage(document, reinterpret_cast<PostedMethod*>(msg));
            if (StopAsked(document))
                break;
        }
    }

    // Posts after this point find no port and fail instead of queueing into
    // a freed one.
    SetImagePorts(document, nullptr);
    Forbid();
    document->port = nullptr;
    Permit();
    // A stop can leave messages queued; they must be freed before their port goes.
    DrainPort(port);
    DeleteMsgPort(port);
}

ImageThread* StartImageThread(ImageInstance* document)
{
    auto* thread = new (std::nothrow) ImageThread;
    if (!thread)
        return nullptr;
    thread->document = document;
    // Set before the task exists, since the new thread reaches its record through the document.
    document->thread = thread;
    Task* task = CreateNewProcTags(NP_Entry, &ImageThreadEntry, NP_Name, "Image Thread",
                                   NP_StackSize, 0x4000, NP_ExitData, thread, TAG_DONE);
    if (!task) {
        document->thread = nullptr;
        delete thread;
        return nullptr;
    }
    std::unique_lock<std::mutex> hold(thread->mutex);
    thread->changed.wait(hold, [&] { return thread->started; });
    bool failed = thread->portFailed;
    if (failed) {
        // The failure is reported while the thread still uses the record, so deleting it must wait
        // for the end.
        thread->changed.wait(hold, [&] { return thread->ended; });
        hold.unlock();
        document->thread = nullptr;
        delete thread;
        return nullptr;
    }
    return thread;
}

bool OnImageThread(const ImageThread* thread)
{
    if (!thread)
        return false;
    Task* self = FindTask(nullptr);
    auto* mutableThread = const_cast<ImageThread*>(thread);
    std::lock_guard<std::mutex> hold(mutableThread->mutex);
    return self && self == thread->task && !thread->ended;
}

void StopImageThread(ImageThread* thread)
{
    if (!thread)
        return;
    // Asked before the lock is taken, because OnImageThread locks the same non-recursive mutex.
    bool self = OnImageThread(thread);
    Task* task;
    {
        std::lock_guard<std::mutex> hold(thread->mutex);
        thread->stopAsked = true;
        task = thread->ended ? nullptr : thread->task;
        // A task pointer is only good while its thread runs; signal it under
        // the record's lock, which the thread takes before it ends.
        if (task)
            Signal(task, SIGBREAKF_CTRL_C);
    }
    // Waiting here for its own end would block the thread forever.
    if (self)
        return;
    std::unique_lock<std::mutex> hold(thread->mutex);
    thread->changed.wait(hold, [&] { return thread->ended; });
    // The mutex is part of the record, so it is released before the delete.
    hold.unlock();
    delete thread;
}
