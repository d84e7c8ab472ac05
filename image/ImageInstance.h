// The instance of the class "Image": a document (kind 0), a paint layer
// (kind 1: 8-bit coverage, colour, opacity, channel levels, paint mode) or an
// alpha layer (kind 2: a 24-bit picture with layers of its own and an 8-bit
// coverage child). The engine routines work on these fields directly; the
// Image dispatcher is the object's face to the rest of the system.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/SharedLock.h"
#include "host/exec.h"
#include "host/lists.h"
#include "image/ChannelFilter.h"
#include "image/PlaneRows.h"
#include "kt/core/Object.h"

struct NotifyRecord;
struct ImageThread;

enum ImageKind : int32_t {
    ImageKindDocument = 0,
    ImageKindPaintLayer = 1,
    ImageKindAlphaLayer = 2,
};

// Fired on an image as (reason, image, x1, y1, x2, y2, 0, 0).
inline constexpr uint32_t Kt_ImageChanged = 0x100294;

enum ImageChangeReason : uint32_t {
    ImageChangedRect = 0,
    ImageChangedWhole = 1,
    ImageChangedSize = 2,
    ImageChangedSaved = 4,
    ImageChangedDisposed = 0x1002d0,
};

// Buffer state.
inline constexpr int32_t ImageBuffersNone = 0;
inline constexpr int32_t ImageBuffersBuilt = 1;
inline constexpr int32_t ImageBuffersDying = -1;

// Layer, source and alpha rectangles: where a layer lies in its parent, and
// where its source and alpha images lie relative to the layer.
struct ImageRect16 {
    int16_t x, y, width, height;
};

struct ImageInstance {
    KtObject header;

    ExecNode member;                // in the document list or the parent's layer list
    ImageInstance* memberOwner;     // the image the node belongs to
    MsgPort* port;                  // a document's thread port; a layer's is its document's

    int32_t kind;
    int32_t width, height, depth;

    PlaneRows workR, workG, workB, workGrey;
    PlaneRows committedR, committedG, committedB, committedGrey;
    uint8_t* spareR;                // per-row scratch past the last working row
    uint8_t* spareG;
    uint8_t* spareB;
    uint8_t* spareR2;

    ExecList layers;                // bottom layer first
    ImageInstance* currentLayer;
    ImageInstance* paintTarget;
    ImageInstance* parent;
    ImageInstance* document;
    ImageInstance* alphaImage;
    ImageInstance* sourceImage;
    ImageInstance* alphaChild;

    KtObject* currentView;
    ExecList views;

    char path[260];
    uint8_t colour[3];
    uint8_t pendingColour[3];
    char modeName[128];
    char pendingModeName[128];
    char brushName[138];
    KtObject* brush;
    KtObject* modeObject;
    KtObject* pendingModeObject;

    ImageRect16 layerRect;
    ImageRect16 sourceRect;
    ImageRect16 alphaRect;

    int32_t* firstX;                // row extents, layer-relative; empty when first > last
    int32_t* lastX;

    KtObject* selectedAction;
    KtObject* history;
    KtObject* redo;

    std::atomic<int32_t> visible;
    std::atomic<int32_t> renderEnable;
    std::atomic<int32_t> viewRefresh;
    std::atomic<int32_t> notifySuspend;
    std::atomic<int32_t> busy;
    std::atomic<int32_t> uncommitted;
    std::atomic<int32_t> directPaint;
    std::atomic<int32_t> bufferState;
    std::atomic<int32_t> lockCount;
    std::atomic<int32_t> lockEntering;  // LockImage calls between their check and their hold

    uint16_t opacity;               // 256 opaque
    uint16_t levels[ChannelLevelCount];
    std::atomic<uint16_t> toneDirty;
    uint8_t* toneTable;

    char loadFormat[128];
    char saveFormat[136];
    uint64_t undoBudget;

    NotifyRecord* alphaNotify;
    NotifyRecord* sourceNotify;

    SharedLock* lock;
    ImageThread* thread;            // a document's image thread
    void (*threadEntry)(ImageInstance* document);

    // Renders of one document from several threads share its spare rows and
    // its layers' tone tables; they take this semaphore (recursive, so a
    // mode's scratch render under the same call is fine).
    SignalSemaphore renderSemaphore;
    std::atomic<int32_t> noInterrupt; // set while a render must not stop for messages

    // Between BeginImageResize and its end: the working planes of an image
    // without committed planes were parked in the committed slots.
    int32_t resizeBorrowedCommitted;
};

// The size as a view or a thumbnail reads it from its own thread, without
// the image's lock: a resize stores it with SetImageSize under its write
// lock, and the size notification that follows lays the reader out again.
struct ImageSize {
    int32_t width, height;
};

inline ImageSize LoadImageSize(ImageInstance* image)
{
    return {std::atomic_ref<int32_t>(image->width).load(std::memory_order_acquire),
            std::atomic_ref<int32_t>(image->height).load(std::memory_order_acquire)};
}

inline void SetImageSize(ImageInstance* image, int32_t width, int32_t height)
{
    std::atomic_ref<int32_t>(image->width).store(width, std::memory_order_release);
    std::atomic_ref<int32_t>(image->height).store(height, std::memory_order_release);
}

inline ImageInstance* ImageFromObject(KtObject* obj)
{
    return reinterpret_cast<ImageInstance*>(obj);
}

inline KtObject* ImageObject(ImageInstance* image)
{
    return reinterpret_cast<KtObject*>(image);
}

inline ImageInstance* ImageFromMember(ExecNode* node)
{
    return node ? reinterpret_cast<ImageInstance*>(reinterpret_cast<char*>(node) -
                                                   offsetof(ImageInstance, member))
                : nullptr;
}

// The document a layer belongs to: the one it records, else its parent;
// NULL for NULL and for an image that belongs to none.
inline ImageInstance* LayerDocument(const ImageInstance* layer)
{
    return !layer ? nullptr : layer->document ? layer->document : layer->parent;
}
