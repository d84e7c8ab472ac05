/*
 * Grants and releases holds on an image's shared lock while keeping disposal out of a half-made
 * acquisition. An entrant counts itself in lockEntering before it tests bufferState, and
 * MarkImageDying writes that state before it waits for the count to reach zero, so an entrant
 * either sees the dying state or is waited for. Granted holds stay counted in lockCount and in the
 * header's callDepth until UnlockImage.
 */
#include "image/ImageLock.h"

#include <sched.h>

#include "host/SharedLock.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"

namespace {

bool ImageUsable(ImageInstance* image)
{
    return image && IsLiveObject(&image->header) &&
           image->header.self == reinterpret_cast<KtWord>(image) && image->lock;
}

} // namespace

int LockImage(ImageInstance* image, uint32_t mode)
{
    if (!ImageUsable(image))
        return 0;
    // Announce the entry before looking at the state; disposal marks the
    // state first and then waits for the announcements to drain, so it never
    // deletes a lock that a caller is about to wait on.
    image->lockEntering.fetch_add(1);
    int granted = 0;
    if (image->bufferState.load() != ImageBuffersDying && ObtainLockShared(image->lock)) {
        granted = 1;
        // A write hold needs both parts. When the exclusive part is refused the shared part is
        // given back, so a result of 0 leaves nothing held.
        if (mode == ImageLockWrite && !ObtainLockExclusive(image->lock)) {
            ReleaseLockShared(image->lock);
            granted = 0;
        }
    }
    if (granted) {
        image->lockCount.fetch_add(1);
        image->header.callDepth.fetch_add(1);
    }
    image->lockEntering.fetch_sub(1);
    return granted;
}

int UnlockImage(ImageInstance* image, uint32_t mode)
{
    if (!ImageUsable(image))
        return 0;
    ReleaseLockShared(image->lock);
    if (mode == ImageLockWrite)
        ReleaseLockExclusive(image->lock);
    image->lockCount.fetch_sub(1);
    image->header.callDepth.fetch_sub(1);
    return 1;
}

ImageInstance* LockActiveImage(uint32_t mode)
{
    ImageLibBase* base = GetImageLibBase();
    if (!base)
        return nullptr;
    // Held across LockImage, which may wait, so activeImage is read and locked as one step under
    // the image-list semaphore.
    ObtainSemaphore(&base->imageListSemaphore);
    ImageInstance* image = base->activeImage;
    if (image && !LockImage(image, mode))
        image = nullptr;
    ReleaseSemaphore(&base->imageListSemaphore);
    return image;
}

int ImageInterruptPending(ImageInstance* image)
{
    if (!image)
        return 0;
    Forbid();
    MsgPort* port = image->port;
    int pending = port && !IsListEmpty(&port->MsgList);
    Permit();
    return pending;
}

void MarkImageDying(ImageInstance* image)
{
    image->bufferState.store(ImageBuffersDying);
    while (image->lockEntering.load() != 0)
        sched_yield();
}
