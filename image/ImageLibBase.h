// The application record as far as the image engine core reads it. The
// record is opened by the application layer; until then tests fill these
// fields themselves and hang the record on the library base.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/exec.h"
#include "host/lists.h"

struct KtObject;
struct ImageInstance;

struct ImageLibBase {
    SignalSemaphore imageListSemaphore;    // taken before any image lock
    ExecList documents;                    // listed documents, member nodes
    ImageInstance* activeImage;
    KtObject* globalImage;                 // the hub
    std::atomic<uint32_t> autoRedo;        // settings re-render at once
    char defaultModeName[128];             // new paint layers get this mode
    uint8_t globalColour[3];               // R, G, B of new layers
    KtObject* currentMedia;                // the brush new documents get
    char currentMediaName[138];
    KtObject* previewIcon;                 // redrawn before a posted re-render
    uint32_t thumbnailWidth, thumbnailHeight;
    KtObject* modeOptionsHolder;           // group the mode panels are shown in
    KtObject* modeOptionsPanel;            // its panel, brought forward for a new mode
};

// The record hung on the library base, or NULL before it is opened.
ImageLibBase* GetImageLibBase();
