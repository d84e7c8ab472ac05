// The fill tool's step: for each of its points, the region of similar
// colour around the point goes into a temporary mask of the layer's size,
// which is then added to or taken from the layer's coverage in one pass, so
// overlapping fills saturate like brush strokes.
#include <algorithm>

#include "edit/FloodFill.h"
#include "edit/actions/ImageActions.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageInstance.h"
#include "image/PixelRoutines.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Object.h"

namespace {

KtClass floodFillActionClass;

struct FloodFillInstance {
    KtObject header;
    ImageInstance* document;
    ImageInstance* layer;
    ImageInstance* mask;          // only during a fill
    int32_t x1, y1, x2, y2;       // the region, document pixels, x2 and y2 exclusive
    uint8_t seedR, seedG, seedB;
    // Worked out afresh from tolerance and softness at the start of each fill, so setting those
    // two never has to touch these.
    int32_t hard, ramp;
    int32_t tolerance, softness;
};

FloodFillInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<FloodFillInstance*>(obj);
}

// Walks from the object down its delegates until one has this very class, so a caller may pass an
// object that merely delegates to a flood-fill step. NULL when there is none.
FloodFillInstance* FindInstance(KtObject* action)
{
    for (KtObject* link = action; link; link = link->super)
        if (link->cls == &floodFillActionClass)
            return Instance(link);
    return nullptr;
}

// A document set with Kt_SetActionImage wins; otherwise it is looked up from the layer.
ImageInstance* DocumentOf(FloodFillInstance* action)
{
    if (action->document)
        return action->document;
    ImageInstance* layer = action->layer;
    return LayerDocument(layer);
}

// The seed is in document pixels, while the mask and the final blend are in layer pixels; the
// layer's position links the two.
void Fill(FloodFillInstance* action, int32_t x, int32_t y)
{
    const FloodFillLimits limits = MakeFloodFillLimits(action->tolerance, action->softness);
    action->hard = limits.hard;
    action->ramp = limits.ramp;
    ImageInstance* layer = action->layer;
    ImageInstance* document = DocumentOf(action);
    // Everything is checked before the mask is made, so these returns have nothing to free. A ramp
    // of 0 or less means there is nothing to fill.
    if (limits.ramp <= 0 || !layer || !document || layer->bufferState.load() != ImageBuffersBuilt ||
        document->bufferState.load() != ImageBuffersBuilt || layer->width < 1 || layer->height < 1)
        return;
    // The mask has the layer's size and 8 bits, so its pixel (i, j) stands for layer pixel (i, j)
    // and the blend below needs no offset.
    ImageInstance* mask = NewImage(ImageKindPaintLayer);
    if (!mask)
        return;
    if (!InitImageBuffers(mask, layer->width, layer->height, 8, 0)) {
        DisposeObject(ImageObject(mask));
        return;
    }
    action->mask = mask;
    // 64 bits, because position plus size can pass the int32 range before it is clamped.
    const int64_t lx = layer->layerRect.x, ly = layer->layerRect.y;
    auto clampTo = [](int64_t v, int32_t size) { return int32_t(std::clamp<int64_t>(v, 0, size)); };
    // The layer's rectangle cut to the document: a layer at x = -20, 100 wide, in a document 60
    // wide gives x1 = 0 and x2 = 60 (80 clamped). A layer wholly outside gives an empty range,
    // which no seed can be inside.
    action->x1 = clampTo(lx, document->width);
    action->y1 = clampTo(ly, document->height);
    action->x2 = clampTo(lx + layer->width, document->width);
    action->y2 = clampTo(ly + layer->height, document->height);
    const bool seedInside = x >= action->x1 && x < action->x2 && y >= action->y1 && y < action->y2;
    if (document->depth == 24 && document->committedR && document->committedG && document->committedB &&
        seedInside) {
        // Planes are indexed row first. The seed colour comes from the committed picture, not from
        // the layer's own pixels.
        action->seedR = document->committedR[y][x];
        action->seedG = document->committedG[y][x];
        action->seedB = document->committedB[y][x];
        // The layer position goes along unclamped, as the mask starts at the layer's corner and
        // not at x1, y1: with the layer at x = -20, document column 0 is mask column 20.
        FloodFillTarget target{document->committedR, document->committedG, document->committedB,
                               action->x1, action->y1, action->x2, action->y2,
                               mask->workGrey, int32_t(lx), int32_t(ly)};
        FloodFillMask(target, x, y, limits);
    }
    // Asked of the step itself; Dispatch has no case for it, so the answer comes from the
    // delegate.
    KtWord qualifier = DoMethod(&action->header, Kt_GetActionQualifier);
    // An alpha layer with a child image takes the fill in that child; any other layer takes it
    // directly.
    ImageInstance* target = layer->kind == ImageKindAlphaLayer && layer->alphaChild ? layer->alphaChild : layer;
    if (qualifier == 1)
        AddBrushToImage(target, 0, 0, mask, 0, 0, layer->width, layer->height);
    else
        SubtractBrushFromImage(target, 0, 0, mask, 0, 0, layer->width, layer->height);
    // When the child was painted, both images are told, the child first.
    if (target != layer)
        NotifyImageChanged(target);
    NotifyImageChanged(layer);
    // Cleared before the disposal, so the step never holds a pointer to a freed mask.
    action->mask = nullptr;
    DisposeObject(ImageObject(mask));
}

// Runs one complete fill per recorded point, in group order, each with a mask of its own. A step
// without a point group counts as done.
KtWord Do(FloodFillInstance* action)
{
    KtObject* points = KtWordObject(DoMethod(&action->header, Kt_GetActionPoints));
    if (!points)
        return 1;
    for (KtObject* p = KtWordObject(DoMethod(points, Kt_GetFirstGroupObject)); p;
         p = KtWordObject(DoMethod(points, Kt_GetNextGroupObject, p)))
        Fill(action, int32_t(intptr_t(DoMethod(p, Kt_GetActionX))), int32_t(intptr_t(DoMethod(p, Kt_GetActionY))));
    return 1;
}

// Undo and redo have no case here and go to the delegate, unlike do and quiet do, which are the
// same.
KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    FloodFillInstance* action = Instance(obj);
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(catalogue::kFill));
    case Kt_DoAction:
    case Kt_DoActionQuiet:
        return Do(action);
    case Kt_SetActionLayer:
        action->layer = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_SetActionImage:
        action->document = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    // Stored as given; the value takes effect at the next fill, and pixels already painted stay as
    // they are.
    case Kt_SetFloodFillTolerance:
        action->tolerance = int32_t(intptr_t(args[0]));
        return args[0];
    case Kt_GetFloodFillTolerance:
        return KtWord(intptr_t(action->tolerance));
    case Kt_SetFloodFillSoftness:
        action->softness = int32_t(intptr_t(args[0]));
        return args[0];
    case Kt_GetFloodFillSoftness:
        return KtWord(intptr_t(action->softness));
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

} // namespace

// Fills at once from the given seed without reading or adding to the step's points. An object with
// no flood-fill step in its chain is ignored.
void FloodFillAt(KtObject* action, int32_t x, int32_t y)
{
    if (FloodFillInstance* instance = FindInstance(action))
        Fill(instance, x, y);
}

uint32_t InitFloodFillActionClass()
{
    // No destructor is given: the mask is gone by the end of each fill, and document and layer are
    // only pointed at.
    return InitImageActionClass(&floodFillActionClass,
                                ImageActionSpec{"FloodFillAction", FloodFillActionClassWord,
                                                "Data/Images/ToolBar/FloodFill", ActionFreehand, Dispatch, nullptr,
                                                nullptr, sizeof(FloodFillInstance)});
}
