// The application record: one static instance behind one global pointer,
// reference-counted by OpenImageLibrary and CloseImageLibrary. It holds the
// document list and the active image, the hub (GlobalImage), the interface
// objects other parts must find, the current tool and brush, the defaults
// and switches the preferences set, the format library and the catalogue's
// string table. The document list and the active image change only under
// the image-list semaphore, which is taken before any image lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/exec.h"
#include "host/lists.h"
#include "image/Gradient.h"

struct KtObject;
struct KtBase;
struct ImageInstance;
struct PixelBuffer;

struct ImageLibBase {
    int32_t openCount;
    ExecList documents;                    // listed documents, member nodes, in the order added
    SignalSemaphore imageListSemaphore;    // taken before any image lock
    ImageInstance* activeImage;
    std::atomic<uint32_t> redrawMode;
    char loadDrawer[256], loadFile[256];   // the file requester's last places
    char saveDrawer[256], saveFile[256];
    KtObject* app;
    char defaultModeName[128];             // new paint layers get this mode
    char currentMediaName[138];            // the brush preset's name
    uint8_t globalColour[3];               // R, G, B of new layers
    KtObject* globalImage;                 // the hub
    uint32_t thumbnailWidth, thumbnailHeight;
    KtObject* mainWindow;
    KtObject* firstPanelWindow;
    std::atomic<uint32_t> autoRedo;        // settings re-render at once
    KtObject* currentMedia;                // the brush new documents get
    KtObject* modeOptionsHolder;           // group the mode panels are shown in
    std::atomic<KtObject*> currentTool;
    KtObject* toolOptionsHolder;
    KtObject* toolOptionsPanel;
    KtObject* modeOptionsPanel;            // its panel, brought forward for a new mode
    KtObject* inspectionPanel;
    KtObject* imageControlPanel;
    uint32_t scaleFlags;
    KtObject* drawTool;
    KtObject* screen;
    KtObject* prefs;                       // the preferences object
    char loadFormatName[128];
    char saveFormatName[384];
    char secondSaveFormatName[256];
    KtObject* formatPanel;
    KtObject* loadFormat;
    KtObject* saveFormat;
    KtObject* secondSaveFormat;
    void* formatLibrary;                   // what the format library's open answered
    KtBase* ktBase;
    std::atomic<uint32_t> maxUndoRedoSize; // undo budget factor
    uint32_t bandRows;                     // display band buffer rows less one
    const char* const* catalogueTable;
    KtObject* previewIcon;                 // redrawn before a posted re-render
    std::atomic<uint32_t> iconRedraw;
    std::atomic<uint32_t> areYouSure;
    std::atomic<uint32_t> createBackups;
    std::atomic<uint32_t> spareSwitch;
    char modeLabel[128];
    GradientSpec* gradient;                // the default of filled shapes
    KtObject* presetCache;                 // brush presets loaded so far
    KtObject* mainMenu;
    SignalSemaphore displaySemaphore;
    PixelBuffer* displayBuffer;
    uint32_t displayBytesPerRow;
    uint8_t* displayData;
    // A second band of the same size in shared memory, made with the first
    // shared redraw: one band is converted while the server copies the
    // other. NULL when it could not be had.
    PixelBuffer* displaySpare;
    bool displaySpareTried;
    int32_t displayUsers;                  // view windows drawing through them
};

// The record hung on the library base, or NULL before it is opened.
ImageLibBase* GetImageLibBase();
