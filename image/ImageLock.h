// Image locks: every image has a SharedLock taken in one of three modes.
// Read and render holds are shared; a write hold is shared and then
// exclusive, so a writer waits only for the other readers.
#pragma once

#include <cstdint>

struct ImageInstance;

enum ImageLockMode : uint32_t {
    ImageLockRead = 1,
    ImageLockRender = 2,
    ImageLockWrite = 4,
};

// 1 when held, 0 when refused: at once, without waiting, for NULL, an image
// that is no longer a live object, or one whose disposal has begun.
int LockImage(ImageInstance* image, uint32_t mode);
// Releases a hold taken with the same mode; also on a dying image. 0 for
// NULL or a stale image.
int UnlockImage(ImageInstance* image, uint32_t mode);
// The active image, locked, or NULL. Release it with UnlockImage.
ImageInstance* LockActiveImage(uint32_t mode);
// 1 when the image has a port with a message waiting.
int ImageInterruptPending(ImageInstance* image);

// Disposal's side: marks the image dying and waits until no LockImage call
// is half-way into the lock, so the lock can be taken and deleted safely.
void MarkImageDying(ImageInstance* image);
