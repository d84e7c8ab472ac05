// ColourPickerTool: pressing and dragging over the view takes the global
// colour from the document's picture under the pointer.
#include "edit/tools/ImageTools.h"
#include "edit/tools/RootTool.h"
#include "kt/widgets/Window.h"
#include "host/intuition.h"
#include "image/HubMethods.h"
#include "image/ImageCoordinates.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/RootMode.h"
#include "kt/core/Root.h"

namespace {

KtClass colourPickerToolClass;

struct ColourPickerInstance {
    // Has to stay the first member, because Dispatch casts the KtObject pointer straight to this
    // struct.
    KtObject header;
    // Set by a left press inside the view and cleared by a release; mouse moves pick only while it
    // is set, so a drag that began outside takes nothing.
    int32_t picking;
};

// Returns without a word, leaving the global colour as it was, when the point lies off the
// picture, bufferState is not 1, or the planes for the depth are absent.
void Pick(ImageInstance* document, KtEvent* event)
{
    const int32_t x = ViewToImageX(document, event->MouseX), y = ViewToImageY(document, event->MouseY);
    if (x < 0 || y < 0 || x >= document->width || y >= document->height || document->bufferState.load() != 1)
        return;
    uint32_t r, g, b;
    if (document->depth == 24 && document->workR && document->workG && document->workB) {
        r = document->workR[y][x], g = document->workG[y][x], b = document->workB[y][x];
    } else if (document->depth == 8 && document->workGrey) {
        // The single grey plane supplies all three channels, so the packing below needs no case of
        // its own.
        r = g = b = document->workGrey[y][x];
    } else {
        return;
    }
    ImageLibBase* base = GetImageLibBase();
    // Red goes in the lowest byte: r = 255, g = 128, b = 0 packs to 0x0080ff.
    if (base && base->globalImage)
        DoMethod(base->globalImage, Kt_SetGlobalColourRGB, r | (g << 8) | (b << 16));
}

KtWord HandleToolEvent(ColourPickerInstance* tool, const KtWord* args)
{
    const auto* toolEvent = KtWordPointer<const ToolEvent>(args[0]);
    if (!toolEvent || !toolEvent->document || !toolEvent->event)
        return 0;
    ImageInstance* document = toolEvent->document;
    KtEvent* event = toolEvent->event;
    KtObject* view = document->currentView;
    const bool inside = view && ObjectHitTest(view, event->MouseX, event->MouseY);
    if (event->Class == IDCMP_MOUSEBUTTONS) {
        if (event->Code == SELECTDOWN && inside) {
            tool->picking = 1;
            Pick(document, event);
        } else if (event->Code == SELECTUP || event->Code == MENUUP) {
            // A release counts wherever the pointer is; if it had to be inside, picking would stay
            // set after letting go outside the view.
            tool->picking = 0;
        }
    } else if (event->Class == IDCMP_MOUSEMOVE && tool->picking && inside) {
        Pick(document, event);
    }
    return 0;
}

KtObject* Construct(KtClass* cls, KtWord)
{
    return ConstructTool(cls, ToolKindArrow);
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* tool = reinterpret_cast<ColourPickerInstance*>(obj);
    switch (methodID) {
    case Kt_HandleToolEvent:
        return HandleToolEvent(tool, args);
    case Kt_ToolQuery:
        return 0;
    case Kt_Select:
        // The panel is raised only if it exists; the message goes on to the superclass either way.
        if (ImageLibBase* base = GetImageLibBase(); base && base->inspectionPanel)
            DoMethod(base->inspectionPanel, Kt_BringPluginToFront);
        return DoMethodA(obj->super, methodID, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

uint32_t InitColourPickerToolClass()
{
    return InitToolClass(&colourPickerToolClass, "ColourPickerTool", ColourPickerToolClassWord,
                         sizeof(ColourPickerInstance), Construct, Dispatch, 0x177b);
}

void FreeColourPickerToolClass()
{
    FreeClass(&colourPickerToolClass);
}
