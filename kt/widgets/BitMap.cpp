/*
 * Loads a planar picture, converts it once to palette indices and to 24-bit pixels, and afterwards
 * draws from those copies. LoadFile replaces the whole picture state, AskMinMax turns the
 * picture's size into a fixed layout box, and Draw copies the pixels while holding the render
 * lock. A bitmap handed in from outside takes another path: it stays the caller's and supplies
 * only a size, since no pixels are converted from it. Ownership flags tell FreePicture which
 * bitmaps it may free.
 */
#include "kt/widgets/BitMap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/PixelBuffer.h"
#include "host/dos.h"
#include "host/graphics.h"
#include "kt/core/Object.h"
#include "kt/core/Root.h"
#include "kt/widgets/IlbmPicture.h"
#include "kt/widgets/Space.h"

namespace {

// Pictures of this size are the tool-bar icons, drawn on their own background.
constexpr uint32_t kOpaqueIconSide = 48;

struct BitMapData {
    KtObject header;
    char* toolBarName;
    char* path;
    // Only stored and returned by the pointer methods; neither FreePicture nor BitMapDispose frees
    // it.
    KtWord externalPointer;
    uint8_t externalOwned;
    HostBitMap* planar;          // owned when `owned`
    uint8_t* indices;            // rows of BytesPerRow x 8 bytes
    uint32_t indexStride;
    uint8_t* bgr;                // rows of width x 3 rounded up to 4
    uint32_t bgrStride;
    uint8_t* palette;            // 768 bytes
    // Asked for its width and height in AskMinMax and returned by Kt_GetPlanarBitMap; Draw does
    // not read it.
    HostBitMap* sizeBitMap;      // owned unless given from outside
    uint8_t sizeBitMapOwned;
    LayoutBox* box;
    uint16_t unusedWord1;
    uint16_t unusedWord2;
    uint16_t width;
    uint16_t height;
    uint16_t transparency;
    uint8_t selected;
    uint8_t loaded;
    uint8_t owned;
    // Used by AskMinMax only where the loaded picture has no width or height of its own.
    int32_t fixedWidth;          // 0: none
    int32_t fixedHeight;
};

KtClass bitMapClass;

BitMapData* DataOf(KtObject* obj)
{
    return reinterpret_cast<BitMapData*>(obj);
}

// Drops the picture and returns the fields to the empty state. Clearing the pointers and flags
// matters because the function runs before each new picture and again on disposal, and a stale
// pointer would be freed twice. The path, the tool-bar name, the transparency and the fixed sizes
// are kept.
void FreePicture(BitMapData* data)
{
    if (data->owned)
        FreeBitMap(data->planar);
    if (data->sizeBitMapOwned)
        FreeBitMap(data->sizeBitMap);
    std::free(data->indices);
    std::free(data->bgr);
    std::free(data->palette);
    data->planar = nullptr;
    data->sizeBitMap = nullptr;
    data->indices = nullptr;
    data->bgr = nullptr;
    data->palette = nullptr;
    data->indexStride = 0;
    data->bgrStride = 0;
    data->width = 0;
    data->height = 0;
    data->loaded = 0;
    data->owned = 0;
    data->sizeBitMapOwned = 0;
}

// The field owns its text. A null text, or a strdup that fails, leaves the field null.
void ReplaceText(char** field, const char* text)
{
    char* copy = text ? strdup(text) : nullptr;
    std::free(*field);
    *field = copy;
}

// The index and true-colour pictures of a planar picture; false when memory
// runs out (nothing is kept then).
bool Convert(BitMapData* data, const IlbmPicture& picture)
{
    HostBitMap* planar = picture.planes;
    // Each plane byte holds one bit of eight pixels, so a row of 8 plane bytes becomes 64 index
    // bytes. This can be wider than the picture, which is why rows are stepped by the stride and
    // not by the width.
    const size_t indexStride = static_cast<size_t>(planar->BytesPerRow) * 8;
    // Rounds the row up to a multiple of 4: a width of 50 needs 150 bytes and gets 152, a width of
    // 48 needs 144 and stays at 144.
    const size_t bgrStride = (static_cast<size_t>(picture.width) * 3 + 3) & ~size_t(3);
    uint8_t* indices = static_cast<uint8_t*>(std::calloc(indexStride, picture.height));
    uint8_t* bgr = static_cast<uint8_t*>(std::calloc(bgrStride, picture.height));
    uint8_t* palette = static_cast<uint8_t*>(std::malloc(768));
    if (!indices || !bgr || !palette) {
        std::free(indices);
        std::free(bgr);
        std::free(palette);
        return false;
    }
    std::memcpy(palette, picture.palette, 768);
    // The planes of an allocated bitmap lie one after another.
    PlanarToChunky(planar->Planes[0], indices, static_cast<uint32_t>(indexStride), planar->Rows, planar->Depth,
                   planar->BytesPerRow, 0);
    for (uint32_t row = 0; row < picture.height; row++) {
        const uint8_t* index = indices + row * indexStride;
        uint8_t* out = bgr + row * bgrStride;
        for (uint32_t x = 0; x < picture.width; x++, out += 3) {
            // Palette entries are red, green, blue, three bytes each, so index 5 starts at byte
            // 15. The highest index, 255, ends at byte 767, the last of the 768. The copy below
            // reverses the order to match PIXFMT_BGR24.
            const uint8_t* rgb = palette + 3 * index[x];
            out[0] = rgb[2];
            out[1] = rgb[1];
            out[2] = rgb[0];
        }
    }
    // The widget's fields are touched only from here on, after all three allocations have
    // succeeded. The buffers now belong to data; the planes remain the caller's to keep or free.
    data->indices = indices;
    data->indexStride = static_cast<uint32_t>(indexStride);
    data->bgr = bgr;
    data->bgrStride = static_cast<uint32_t>(bgrStride);
    data->palette = palette;
    return true;
}

// Returns 1 when a picture was loaded and 0 otherwise. A null path changes nothing. With any other
// path the old picture is dropped and the path replaced before reading, so a failed load leaves
// the new path with no picture.
KtWord LoadFile(BitMapData* data, const char* path)
{
    if (!path)
        return 0;
    FreePicture(data);
    ReplaceText(&data->path, path);
    IlbmPicture picture;
    if (ReadIlbmFile(path, &picture) != IlbmOk)
        return 0;
    HostBitMap* sizeBitMap = AllocBitMap(picture.width, picture.height, 8, 0, nullptr);
    if (!sizeBitMap || !Convert(data, picture)) {
        // The planes read from the file are not in data yet, so FreePicture would not find them;
        // they have to be freed here.
        FreeBitMap(sizeBitMap);
        FreeBitMap(picture.planes);
        return 0;
    }
    // Takes over the planes from the reader's result; owned makes FreePicture free them later.
    data->planar = picture.planes;
    data->owned = 1;
    data->sizeBitMap = sizeBitMap;
    data->sizeBitMapOwned = 1;
    data->width = picture.width;
    data->height = picture.height;
    data->loaded = 1;
    // Switches to opaque drawing for a 48 by 48 picture. Other sizes leave the transparency
    // setting as it was.
    if (picture.width == kOpaqueIconSide && picture.height == kOpaqueIconSide)
        data->transparency = 0;
    return 1;
}

// Chooses each dimension by itself: the loaded picture's size wins, then the fixed size, then the
// size of sizeBitMap, and 0 if there is none. With a fixed width of 20 and a loaded picture 48
// wide, the result is 48. An outside bitmap has no stored width, so there the fixed width of 20
// would count.
void AskMinMax(KtObject* obj, BitMapData* data, const KtWord* args)
{
    DoMethodA(obj->super, Kt_AskMinMax, args);
    LayoutBox* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    data->box = box;
    if (!box)
        return;
    int32_t width = data->fixedWidth;
    int32_t height = data->fixedHeight;
    if (!width && data->sizeBitMap)
        width = static_cast<int32_t>(GetBitMapAttr(data->sizeBitMap, BMA_WIDTH));
    if (!height && data->sizeBitMap)
        height = static_cast<int32_t>(GetBitMapAttr(data->sizeBitMap, BMA_HEIGHT));
    if (data->loaded && data->width)
        width = data->width;
    if (data->loaded && data->height)
        height = data->height;
    // Minimum, maximum and current size are made equal, which leaves the layout no range to
    // stretch or shrink the picture in.
    box->width = box->minWidth = box->maxWidth = width;
    box->height = box->minHeight = box->maxHeight = height;
}

void Draw(KtObject* obj, BitMapData* data)
{
    // A null result means there is nothing to draw on, and no unlock is due. After a successful
    // lock every path has to reach UnlockRender, so the tests below skip the drawing instead of
    // returning.
    RenderInfo* info = LockRender(obj);
    if (!info)
        return;
    const LayoutBox* box = obj->super ? KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox)) : nullptr;
    if (box && data->bgr) {
        // A box that a layout made larger than the picture shows the picture
        // only: nothing is read past its rows.
        const int width = box->width < data->width ? box->width : data->width;
        const int height = box->height < data->height ? box->height : data->height;
        if (width > 0 && height > 0) {
            // The index rows serve as the mask, which lets colour 0 show the background. Any
            // transparency value other than 1 draws opaque.
            if (data->transparency == 1 && data->indices)
                WritePixelArrayMasked(info->rastPort, box->left, box->top, width, height,
                                      static_cast<int>(data->bgrStride), 0, data->bgr,
                                      static_cast<int>(data->indexStride), 0, data->indices);
            else
                WritePixelArray(data->bgr, 0, 0, static_cast<int>(data->bgrStride), info->rastPort, box->left,
                                box->top, width, height, PIXFMT_BGR24);
        }
    }
    UnlockRender(obj);
}

bool InBox(KtObject* obj, const KtWord* args)
{
    const LayoutBox* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    if (!box)
        return false;
    const int32_t x = static_cast<int32_t>(args[0]);
    const int32_t y = static_cast<int32_t>(args[1]);
    // The right and bottom edges are outside: with left 10 and width 48, x from 10 to 57 is a hit
    // and 58 is not.
    return x >= box->left && x < box->left + box->width && y >= box->top && y < box->top + box->height;
}

KtObject* BitMapNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    // Colour 0 is transparent until a method or a 48 by 48 picture changes this.
    DataOf(obj)->transparency = 1;
    return obj;
}

KtWord BitMapDispose(KtObject* obj)
{
    BitMapData* data = DataOf(obj);
    FreePicture(data);
    std::free(data->toolBarName);
    std::free(data->path);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord BitMapDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    BitMapData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetToolBarImage: {
        const char* name = KtWordPointer<const char>(args[0]);
        ReplaceText(&data->toolBarName, name);
        if (!name)
            return 0;
        char path[kPathBufferSize];
        // snprintf returns the length the full text would need, so a result equal to the buffer
        // size already means the path was cut. Such a path is not opened; the name stays stored
        // and the old picture remains.
        if (std::snprintf(path, sizeof path, "%s%s", KtToolBarImageFolder, name) >= int(sizeof path))
            return 0;
        return LoadFile(data, path);
    }
    case Kt_GetToolBarImage:
        return ToKtWord(data->toolBarName);
    case Kt_SetImageFile:
    case Kt_LoadBitMapFile:
        return LoadFile(data, KtWordPointer<const char>(args[0]));
    case Kt_GetImageFile:
        return ToKtWord(data->path);
    case Kt_SetPlanarBitMap:
    case Kt_SetPlanarBitMapToo:
        FreePicture(data);
        // FreePicture has just cleared sizeBitMapOwned, so this bitmap is borrowed and will not be
        // freed here. The caller has to keep it alive until it is replaced or the widget is
        // disposed.
        data->sizeBitMap = KtWordPointer<HostBitMap>(args[0]);
        data->loaded = data->sizeBitMap != nullptr;
        return 0;
    case Kt_GetPlanarBitMap:
    case Kt_GetPlanarBitMapToo:
        return ToKtWord(data->sizeBitMap);
    case Kt_SetBitMapPointer:
        data->externalPointer = args[0];
        data->externalOwned = 0;
        return 0;
    case Kt_GetBitMapPointer:
        return data->externalPointer;
    case Kt_SetBitMapUnused1:
        data->unusedWord1 = static_cast<uint16_t>(args[0]);
        return 0;
    case Kt_SetBitMapUnused2:
        data->unusedWord2 = static_cast<uint16_t>(args[0]);
        return 0;
    case Kt_SetPictureWidth:
        data->width = static_cast<uint16_t>(args[0]);
        return 0;
    case Kt_SetPictureHeight:
        data->height = static_cast<uint16_t>(args[0]);
        return 0;
    case Kt_SetBitMapTransparency:
        data->transparency = static_cast<uint16_t>(args[0]);
        return 0;
    case Kt_DrawObject:
        Draw(obj, data);
        return 0;
    case Kt_AskMinMax:
        AskMinMax(obj, data, args);
        return 0;
    case Kt_Select:
        data->selected = 1;
        return ToKtWord(OutermostObject(obj));
    case Kt_Deselect:
        data->selected = 0;
        return ToKtWord(OutermostObject(obj));
    case Kt_SelectAt:
        // A hit returns what Kt_Select returns, the outermost object; a miss returns 0 and leaves
        // the state alone.
        return InBox(obj, args) ? DoMethod(obj, Kt_Select) : 0;
    case Kt_DeselectAt:
        return InBox(obj, args) ? DoMethod(obj, Kt_Deselect) : 0;
    case Kt_SetFixedWidth:
    case Kt_SetFixedHeight: {
        // Read as a signed 16-bit number. A size of 0 removes the fixed size again as far as
        // AskMinMax is concerned.
        const int32_t size = static_cast<int16_t>(args[0]);
        LayoutBox* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
        if (methodID == Kt_SetFixedWidth) {
            data->fixedWidth = size;
            // Applies the size to a box that exists already; without one, the stored value waits
            // for AskMinMax. The maximum is not changed here.
            if (box)
                box->minWidth = box->width = size;
        } else {
            data->fixedHeight = size;
            if (box)
                box->minHeight = box->height = size;
        }
        return 0;
    }
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

BitMapPicture GetBitMapPicture(KtObject* bitMap)
{
    BitMapPicture picture{};
    // The order matters: the class pointer may be read only from a live object, and the cast in
    // DataOf is valid only for this exact class.
    if (!bitMap || !IsLiveObject(bitMap) || bitMap->cls != &bitMapClass)
        return picture;
    const BitMapData* data = DataOf(bitMap);
    // Reported even when no pixels are loaded; the other fields then stay zero.
    picture.transparency = data->transparency;
    if (!data->bgr)
        return picture;
    picture.width = data->width;
    picture.height = data->height;
    picture.depth = data->planar ? data->planar->Depth : 0;
    // The pointers lead into the widget's own buffers. They hold until the next load, the next
    // outside bitmap or the disposal of the widget, and the caller must not free them.
    picture.indices = data->indices;
    picture.indexStride = data->indexStride;
    picture.bgr = data->bgr;
    picture.bgrStride = data->bgrStride;
    picture.palette = data->palette;
    return picture;
}

// A picture named in a text object file (the brush list's entries).
const MethodDesc kBitMapMethods[] = {
    {Kt_SetImageFile, "Kt_SetImageFile", KtMethodKindSet, Kt_GetImageFile, "%s", 0, nullptr, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

uint32_t InitBitMapClass()
{
    return InitClass(&bitMapClass, KtClassSpec{"BitMap", "Picture from an IFF ILBM file", BitMapClassWord, "Root",
                                               BitMapNew, BitMapDispose, BitMapDispatch, kBitMapMethods,
                                               sizeof(BitMapData), 508});
}

void FreeBitMapClass()
{
    FreeClass(&bitMapClass);
}
