// A layer's colour change. A run of changes on one layer is one entry: the
// entry keeps the colour from before the run, so undo goes back to it.
#include <cstring>

#include "edit/actions/ImageActions.h"
#include "image/ActionProtocol.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "kt/core/Object.h"

namespace {

KtClass colourActionClass;

struct ColourInstance {
    KtObject header;
    ImageInstance* layer;
    uint32_t oldRGB[3];
    uint32_t newRGB[3];
};

void Unpack(uint32_t (&rgb)[3], KtWord colour)
{
    rgb[0] = uint32_t(colour) & 0xff;
    rgb[1] = uint32_t(colour >> 8) & 0xff;
    rgb[2] = uint32_t(colour >> 16) & 0xff;
}

KtWord Pack(const uint32_t (&rgb)[3])
{
    return KtWord(rgb[0] | rgb[1] << 8 | rgb[2] << 16);
}

void Store(uint8_t* to, const uint32_t (&rgb)[3])
{
    for (int i = 0; i < 3; i++)
        to[i] = uint8_t(rgb[i]);
}

// The layer's colours change under its document's write lock: views on
// other threads composite with them under that lock, and panels read them
// under it.
void StoreColours(ImageInstance* layer, const uint32_t (&pending)[3], const uint32_t (*current)[3])
{
    uint8_t newPending[3], newCurrent[3];
    Store(newPending, pending);
    if (current)
        Store(newCurrent, *current);
    StoreLayerColours(layer, newPending, current ? newCurrent : nullptr);
}

KtWord Dispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    auto* action = reinterpret_cast<ColourInstance*>(obj);
    ImageInstance* layer = action->layer;
    switch (methodID) {
    case Kt_GetActionName:
        return KtWord(ActionNameString(13));
    case Kt_SetActionLayer:
        action->layer = KtWordPointer<ImageInstance>(args[0]);
        return DoMethodA(obj->super, methodID, args);
    case Kt_SetLayerColourRGB:
        Unpack(action->newRGB, args[0]);
        if (layer)
            for (int i = 0; i < 3; i++)
                action->oldRGB[i] = layer->colour[i];
        return 1;
    case Kt_SetColourActionRGB:
        Unpack(action->oldRGB, args[0]);
        return 0;
    case Kt_GetColourActionRGB:
        return Pack(action->oldRGB);
    case Kt_SetColourActionNewRGB:
        Unpack(action->newRGB, args[0]);
        return 0;
    case Kt_GetColourActionNewRGB:
        return Pack(action->newRGB);
    case Kt_DoAction:
    case Kt_DoActionQuiet:
        if (layer) {
            StoreColours(layer, action->newRGB, &action->oldRGB);
            RequestLayerRender(layer);
        }
        return 1;
    case Kt_RedoAction:
        if (layer) {
            StoreColours(layer, action->newRGB, nullptr);
            RequestLayerRender(layer);
        }
        return 1;
    case Kt_UndoAction:
        // The colour from before the step comes back at once: the undo
        // command has already taken the step out of the history, so no
        // replay would find it.
        if (layer) {
            StoreColours(layer, action->oldRGB, nullptr);
            CommitLayerSettings(layer);
            RenderLayerParent(layer);
        }
        return 1;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

constexpr MethodDesc Set(uint32_t id, const char* name)
{
    return MethodDesc{id, name, KtMethodKindSet, 0, "%lx", 0, nullptr, 0, 0};
}
constexpr MethodDesc Get(uint32_t id, const char* name, uint32_t setter)
{
    return MethodDesc{id, name, KtMethodKindGet, setter, nullptr, 0, "%lx", 0, 0};
}

const MethodDesc colourMethods[] = {
    Set(Kt_SetColourActionRGB, "Kt_SetColourActionRGB"),
    Get(Kt_GetColourActionRGB, "Kt_GetColourActionRGB", Kt_SetColourActionRGB),
    Set(Kt_SetColourActionNewRGB, "Kt_SetColourActionNewRGB"),
    Get(Kt_GetColourActionNewRGB, "Kt_GetColourActionNewRGB", Kt_SetColourActionNewRGB),
    MethodDesc{0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

} // namespace

uint32_t InitColourActionClass()
{
    return InitImageActionClass(&colourActionClass,
                                ImageActionSpec{"ColourAction", ColourActionClassWord, "Data/Images/ToolBar/Colour",
                                                ActionSettingsStep, Dispatch, nullptr, colourMethods, sizeof(ColourInstance),
                                                nullptr, "Colour"});
}
