/*
 * Shows a rectangle filled with one colour, held as a single packed word with red in the lowest
 * byte. Setters for a channel or the whole colour change that word atomically, tell listeners
 * through the outermost object and then redraw. Drawing takes the render lock and reads the colour
 * afresh, so a late redraw still shows the newest value. Size setters just store a number, which
 * counts when Kt_AskMinMax is next handled.
 */
#include "kt/widgets/ColourBox.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "host/exec.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Frames.h"

namespace {

KtClass colourBoxClass;
void* cyberGraphicsLibrary = nullptr;

constexpr int32_t kLargest = 1280;

struct ColourBoxData {
    KtObject header;
    std::atomic<uint32_t> colour;   // packed; set from any thread, drawn on the window's
    // In both directions 0 means that no size is fixed.
    int32_t fixedWidth;
    int32_t fixedHeight;
};

ColourBoxData* DataOf(KtObject* obj)
{
    return reinterpret_cast<ColourBoxData*>(obj);
}

void Draw(KtObject* obj, ColourBoxData* data)
{
    const auto* box = KtWordPointer<const LayoutBox>(DoMethod(obj, Kt_GetBox));
    // A null box or a refused lock ends the drawing with nothing to release; past that test the
    // path must reach UnlockRender, even when the box is empty.
    RenderInfo* ri = box ? LockRender(obj) : nullptr;
    if (!ri)
        return;
    if (box->width > 0 && box->height > 0)
        FillRenderRectRGB(ri, box->left, box->top, box->width, box->height, 0, data->colour.load());
    UnlockRender(obj);
}

// One byte of the colour replaced; announces the whole argument word.
KtWord SetChannel(KtObject* obj, ColourBoxData* data, uint32_t methodID, KtWord word, int shift)
{
    // A plain load and store could lose a channel that another thread sets in between. When the
    // exchange fails it reloads colour, and the loop merges the byte again. With colour 0x102030,
    // shift 8 and word 0x1ff, the byte is 0xff and the result 0x10ff30, while listeners get 0x1ff.
    uint32_t colour = data->colour.load();
    uint32_t wanted;
    do {
        wanted = (colour & ~(0xffu << shift)) | (uint32_t(word) & 0xff) << shift;
    } while (!data->colour.compare_exchange_weak(colour, wanted));
    // Listeners run before the redraw, so a colour they set in reply is the one that Draw then
    // loads.
    FireNotify(OutermostObject(obj), methodID, word);
    Draw(obj, data);
    return 0;
}

void AskMinMax(KtObject* obj, ColourBoxData* data)
{
    auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    if (!box)
        return;
    // Without a fixed size the box may take 16 to 1280 pixels each way and prefers 16.
    box->minWidth = box->minHeight = 16;
    box->width = box->height = 16;
    box->maxWidth = box->maxHeight = kLargest;
    // A fixed size closes the range: 50 makes minimum, preferred and maximum width all 50.
    if (data->fixedWidth > 0)
        box->minWidth = box->width = box->maxWidth = data->fixedWidth;
    if (data->fixedHeight > 0)
        box->minHeight = box->height = box->maxHeight = data->fixedHeight;
}

KtObject* ColourBoxNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Root", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    // The class is known to the core by its data size alone, so the atomic has to be started by
    // hand before a method uses it.
    new (&DataOf(obj)->colour) std::atomic<uint32_t>(0);
    return obj;
}

KtWord ColourBoxDispose(KtObject* obj)
{
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ColourBoxDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ColourBoxData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetSwatchRed:
        return SetChannel(obj, data, methodID, args[0], 0);
    case Kt_SetSwatchGreen:
        return SetChannel(obj, data, methodID, args[0], 8);
    case Kt_SetSwatchBlue:
        return SetChannel(obj, data, methodID, args[0], 16);
    case Kt_GetSwatchRed:
        return data->colour.load() & 0xff;
    case Kt_GetSwatchGreen:
        return data->colour.load() >> 8 & 0xff;
    case Kt_GetSwatchBlue:
        return data->colour.load() >> 16 & 0xff;
    case Kt_SetSwatchRGB: {
        // The unused top byte is dropped before the store, and listeners get the masked colour
        // too.
        const uint32_t colour = uint32_t(args[0]) & 0xffffff;
        data->colour.store(colour);
        FireNotify(OutermostObject(obj), Kt_SetSwatchRGB, colour);
        Draw(obj, data);
        return 0;
    }
    case Kt_SetSwatchWidth:
        // A negative width becomes 0, which frees the width again, and 5000 becomes 1280. Nothing
        // is laid out or redrawn here.
        data->fixedWidth = std::clamp(static_cast<int32_t>(args[0]), 0, kLargest);
        return 0;
    case Kt_GetSwatchWidth:
        return KtWord(data->fixedWidth);
    case Kt_SetSwatchHeight:
        data->fixedHeight = std::clamp(static_cast<int32_t>(args[0]), 0, kLargest);
        return 0;
    case Kt_GetSwatchHeight:
        return KtWord(data->fixedHeight);
    case Kt_AskMinMax:
        AskMinMax(obj, data);
        return 0;
    case Kt_DrawObject:
        Draw(obj, data);
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// Setters carry the ID of their getter where there is one; Kt_SetSwatchRGB has 0 there. The table
// is passed on without a count, so the zero row marks its end.
const MethodDesc kColourBoxMethods[] = {
    {Kt_SetSwatchRed, "Kt_SetSwatchRed", KtMethodKindSet, Kt_GetSwatchRed, "%ld", 0, nullptr, 0, 0},
    {Kt_SetSwatchGreen, "Kt_SetSwatchGreen", KtMethodKindSet, Kt_GetSwatchGreen, "%ld", 0, nullptr, 0, 0},
    {Kt_SetSwatchBlue, "Kt_SetSwatchBlue", KtMethodKindSet, Kt_GetSwatchBlue, "%ld", 0, nullptr, 0, 0},
    {Kt_GetSwatchRed, "Kt_GetSwatchRed", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {Kt_GetSwatchGreen, "Kt_GetSwatchGreen", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {Kt_GetSwatchBlue, "Kt_GetSwatchBlue", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {Kt_SetSwatchRGB, "Kt_SetSwatchRGB", KtMethodKindSet, 0, "%lx", 0, nullptr, 0, 0},
    {Kt_SetSwatchWidth, "Kt_SetSwatchWidth", KtMethodKindSet, Kt_GetSwatchWidth, "%ld", 0, nullptr, 0, 0},
    {Kt_GetSwatchWidth, "Kt_GetSwatchWidth", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {Kt_SetSwatchHeight, "Kt_SetSwatchHeight", KtMethodKindSet, Kt_GetSwatchHeight, "%ld", 0, nullptr, 0, 0},
    {Kt_GetSwatchHeight, "Kt_GetSwatchHeight", KtMethodKindGet, 0, nullptr, 0, "%ld", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

uint32_t InitColourBoxClass()
{
    // Opened once and kept for repeated calls. A failed open does not stop the class from being
    // registered.
    if (!cyberGraphicsLibrary)
        cyberGraphicsLibrary = OpenLibrary("cybergraphics.library", 40);
    return InitClass(&colourBoxClass, KtClassSpec{"ColourBox", "ColourBox class", ColourBoxClassWord, "Root",
                                                  ColourBoxNew, ColourBoxDispose, ColourBoxDispatch,
                                                  kColourBoxMethods, sizeof(ColourBoxData), 0});
}

void FreeColourBoxClass()
{
    // The class goes before the library, and the cleared pointer lets a later InitColourBoxClass
    // open it again.
    FreeClass(&colourBoxClass);
    CloseLibrary(cyberGraphicsLibrary);
    cyberGraphicsLibrary = nullptr;
}
