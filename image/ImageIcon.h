// ImageIcon: a thumbnail of a document. A row of a gap, an ImageView
// without a window and another gap, always the size of the application
// record's thumbnail box, with the document scaled into it (its aspect
// kept) and centred across. Every icon redraws when the hub fires
// Kt_RedrawThumbnails.
#pragma once

#include <cstdint>

struct ImageInstance;
struct KtObject;

inline constexpr uint32_t ImageIconClassWord = 0x190000;

inline constexpr uint32_t Kt_SetIconImage = 0x19000a;   // image or NULL
inline constexpr uint32_t Kt_GetIconView = 0x190014;    // the inner ImageView

// The thumbnail box when the application record names none.
inline constexpr int32_t DefaultThumbnailWidth = 64;
inline constexpr int32_t DefaultThumbnailHeight = 48;

struct ThumbnailSize {
    int32_t width, height;
};

// The thumbnail box of the application record (the default without one).
ThumbnailSize ThumbnailBox();

// The size an image of imageWidth x imageHeight is shown at in the box:
// the aspect kept, the longer side filling the box, each side at least 1.
// The whole box for an empty size.
ThumbnailSize ThumbnailFit(int32_t boxWidth, int32_t boxHeight, int32_t imageWidth, int32_t imageHeight);

// The image an ImageIcon shows, or NULL (none, no buffers, or its document
// has been disposed since).
ImageInstance* ImageIconImage(KtObject* icon);

uint32_t InitImageIconClass();
void FreeImageIconClass();
