// The instance of Root, shared by the Root class and the notification code.
#pragma once

#include <cstdint>

#include "kt/core/Object.h"
#include "kt/core/Root.h"

struct MsgPort;
struct NotifyState;

struct RootData {
    KtObject header;
    LayoutBox box;
    NotifyState* notify;          // made on first need; read and set atomically
    KtWord userData;
    const char* label;
    char* name;
    MsgPort* port;                // read and set atomically
    const char* helpText;
    int8_t hideCount;
    int8_t disableCount;
    // LockRender's own bookkeeping, changed only with the render semaphore held.
    RenderInfo* lockedRenderInfo;
    int32_t renderLockDepth;
};

inline RootData* AsRoot(KtObject* obj)
{
    return reinterpret_cast<RootData*>(obj);
}
