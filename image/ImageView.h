// ImageView: one document shown at a zoom factor, in a window of its own
// (inside a VirtualGroup that scrolls it) or inside another object (the
// thumbnails). It draws through the view renderer, follows its image's
// change notification and hands the input of its window to the current tool.
#pragma once

#include <cstdint>

#include "host/lists.h"
#include "host/words.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "kt/core/Object.h"

struct ImageInstance;
struct NotifyRecord;
struct ViewArea;

inline constexpr uint32_t ImageViewClassWord = 0x440000;

inline constexpr uint32_t Kt_SetViewImage = 0x44000a;
inline constexpr uint32_t Kt_SetViewZoom = 0x44001e;
inline constexpr uint32_t Kt_GetViewZoom = 0x440028;
inline constexpr uint32_t Kt_ScaleView = 0x440032;
inline constexpr uint32_t Kt_FitViewToScreen = 0x44003c;
inline constexpr uint32_t Kt_GetFitZoom = 0x440046;
inline constexpr uint32_t Kt_ZoomViewIn = 0x440050;
inline constexpr uint32_t Kt_ZoomViewOut = 0x44005a;
inline constexpr uint32_t Kt_OpenViewWindow = 0x1002da;
inline constexpr uint32_t Kt_CloseViewWindow = 0x1002e4;
inline constexpr uint32_t Kt_RefreshRect = 0x10020;


// A view shows an image from 1 pixel up to this many times its size.
inline constexpr int32_t MaxViewMagnification = 8;

struct ImageViewInstance {
    KtObject header;
    ExecNode member;                // in the image's view list
    KtObject* memberOwner;          // the view itself
    ImageInstance* image;
    int32_t scrollX, scrollY;
    int32_t visibleWidth, visibleHeight;
    int32_t displayedWidth, displayedHeight;
    KtObject* window;
    KtObject* virtualGroup;
    KtObject* group;
    LayoutBox* box;                 // left and top: the display origin
    int32_t windowOpen;
    int32_t usesDisplay;            // counted among the display buffers' users
    NotifyRecord* imageNotify;
    int32_t disposeImage;
    KtObject* progressRow;
    KtObject* progressBar;
    KtObject* progressLabel;
    NotifyRecord* progressNotify[3];
    int32_t pointerShape;
    char title[280];                // the window title, kept while the window shows it
    // The geometry the view last drew with, read by the coordinate
    // conversions of other threads.
    bool hasOrigin;
};

uint32_t InitImageViewClass();
void FreeImageViewClass();

// The view of an object that is an ImageView, else NULL.
ImageViewInstance* ImageViewFromObject(KtObject* view);

// The view whose node in an image's view list this is.
KtObject* ImageViewOfMember(ExecNode* member);

// The image a view shows, or NULL (also once its document is disposed).
ImageInstance* ImageViewImage(ImageViewInstance* view);

// The area a view draws into, from its box, scroll offsets and displayed
// size; false while it has no display origin or no image.
bool GetImageViewArea(KtObject* view, ViewArea* out);

// The displayed size, limited to 1 .. 8 x the image's; the box and the
// visible size follow. 0.
KtWord SetImageViewSize(KtObject* view, int64_t width, int64_t height);

// The size a view is fitted to: the image's aspect kept, within the
// screen area right of x0 and below y0 less the window's overhead, each
// side at least 1, and the zoom that gives it.
struct FitResult {
    int32_t width, height, zoom;
};
FitResult FitViewSize(int32_t screenWidth, int32_t screenHeight, int32_t x0, int32_t y0,
                      int32_t overheadWidth, int32_t overheadHeight, int32_t imageWidth,
                      int32_t imageHeight);

// The zoom steps of Kt_ZoomViewIn and Kt_ZoomViewOut from a zoom in percent.
int32_t NextZoomIn(int32_t zoom);
int32_t NextZoomOut(int32_t zoom);
