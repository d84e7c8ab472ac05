#include "app/panels/ImageControlPlugin.h"

#include <mutex>

#include "app/panels/MainMenuPlugin.h"
#include "app/panels/RootPlugin.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImagePopUp.h"
#include "kt/core/Catalogue.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/Text.h"
#include "kt/widgets/VectorImage.h"

namespace {

KtClass imageControlPluginClass;

enum : uint32_t {
    kImageText = 0,
    kLayerText = 1,
    kPaintLayerText = 2,
    kSourceText = 5,
    kNewText = 175,
    kOpenText = 177,
    kSaveText = 178,
    kDeleteLayerText = 121,
    kCloseText = 185,
    kPanelTitle = 174,
};

constexpr int32_t kArrowWidth = 12;
constexpr int32_t kArrowHeight = 10;
constexpr int32_t kSeparatorHeight = 4;

struct ImageControlPluginInstance {
    KtObject header;
    std::mutex lock;   // the enable and disable steps
    KtObject* documentPopUp;
    KtObject* imagePopUp;
    KtObject* layerPopUp;
    KtObject* sourcePopUp;
    NotifyRecord* activeHook;
    bool commandsDisabled;
};

ImageControlPluginInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<ImageControlPluginInstance*>(obj);
}

void Add(KtObject* group, KtObject* member)
{
    if (member && !DoMethod(group, Kt_AddTail, member))
        DisposeObject(member);
}

void AddEntry(KtObject* popUp, uint32_t text, uint32_t command)
{
    Add(popUp, NewObject("MenuItem", Kt_SetMenuItemText, CatalogueString(text), Kt_SetUserData, KtWord(command),
                         TAG_DONE));
}

// A command pop-up: a down arrow and a title on its button; its entries are
// added to it afterwards.
KtObject* CommandPopUp(uint32_t title, uint32_t target)
{
    KtObject* popUp = NewObject("PopUp", Kt_SetPopUpPos, KtPopUpBelowButton, Kt_SetLayoutMode, KtLayoutHorizontal,
                                Kt_SetFrameStyle, 1, TAG_DONE);
    if (!popUp)
        return nullptr;
    Add(popUp, NewObject("VectorImage", Kt_SetGlyph, Kt_GlyphDown, Kt_SetFixedWidth, kArrowWidth, Kt_SetFixedHeight,
                         kArrowHeight, TAG_DONE));
    Add(popUp, NewObject("Text", Kt_SetLabel, CatalogueString(title), TAG_DONE));
    DoMethod(popUp, Kt_SetPopObject, 1);
    DoMethod(popUp, Kt_SetLayoutMode, KtLayoutVertical);
    DoMethod(popUp, Kt_SetFrameStyle, 1);
    AddNotifyHook(popUp, Kt_PopUpChosen, Kt_EveryTime, MenuCommandHook, target);
    return popUp;
}

void SetCommands(ImageControlPluginInstance* p, bool enabled)
{
    std::lock_guard hold(p->lock);
    if (p->commandsDisabled == !enabled)
        return;
    p->commandsDisabled = !enabled;
    const uint32_t method = enabled ? Kt_EnableObject : Kt_DisableObject;
    for (KtObject* popUp : {p->documentPopUp, p->layerPopUp, p->sourcePopUp}) {
        DoMethod(popUp, method);
        DoMethod(popUp, Kt_DrawObject);
    }
}

// Fired with the image-list semaphore held: only what it is given is read.
void ActiveImageHook(KtWord panel, KtObject*, uint32_t, const KtWord* args)
{
    ImageControlPluginInstance* p = Instance(KtWordObject(panel));
    ImageInstance* document = args ? KtWordPointer<ImageInstance>(args[0]) : nullptr;
    DoMethod(p->imagePopUp, Kt_SetPopUpImage, document);
    SetCommands(p, document != nullptr);
}

// Choosing a document in the chooser makes it the active one.
void ChosenImageHook(KtWord, KtObject*, uint32_t, const KtWord* args)
{
    if (ImageInstance* document = args ? KtWordPointer<ImageInstance>(args[0]) : nullptr)
        DoMethod(ImageObject(document), Kt_ActivateImage);
}

KtObject* ConstructImageControlPlugin(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ImageControlPluginInstance* p = Instance(obj);
    new (&p->lock) std::mutex();
    ImageLibBase* base = GetImageLibBase();
    // The first panel makes sure the main menu bar exists.
    MainMenuBar();
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kPanelTitle), Kt_SetPluginTabIcon,
                           "Data/Images/Tabs/ImageControl256", TAG_DONE);
    KtObject* column = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE) : nullptr;
    p->documentPopUp = column ? CommandPopUp(kImageText, MenuTargetDocument) : nullptr;
    p->imagePopUp = p->documentPopUp ? NewObject("ImagePopUp", TAG_DONE) : nullptr;
    p->layerPopUp = p->imagePopUp ? CommandPopUp(kLayerText, MenuTargetLayer) : nullptr;
    p->sourcePopUp = p->layerPopUp ? CommandPopUp(kSourceText, MenuTargetSourceImage) : nullptr;
    if (!p->sourcePopUp) {
        for (KtObject* part : {p->documentPopUp, p->imagePopUp, p->layerPopUp, column})
            DisposeObject(part);
        DisposeObject(obj->super);
        p->lock.~mutex();
        FreeInstance(obj);
        return nullptr;
    }
    BuildImageMenu(p->documentPopUp);
    Add(p->documentPopUp, NewObject("Space", Kt_SetFixedHeight, kSeparatorHeight, TAG_DONE));
    AddEntry(p->documentPopUp, kCloseText, MenuClose);

    AddEntry(p->layerPopUp, kPaintLayerText, MenuLayerNew);
    AddEntry(p->layerPopUp, kOpenText, MenuLayerLoad);
    AddEntry(p->layerPopUp, kDeleteLayerText, MenuLayerDelete);

    AddEntry(p->sourcePopUp, kNewText, MenuSourceNew);
    AddEntry(p->sourcePopUp, kOpenText, MenuSourceOpen);
    AddEntry(p->sourcePopUp, kSaveText, MenuSourceSave);
    Add(p->sourcePopUp, NewObject("Space", Kt_SetFixedHeight, kSeparatorHeight, TAG_DONE));
    AddEntry(p->sourcePopUp, kCloseText, MenuSourceClose);

    DoMethod(p->imagePopUp, Kt_SetPopUpEnabled, 1);
    if (base)
        DoMethod(p->imagePopUp, Kt_SetPopUpSemaphore, &base->imageListSemaphore);
    AddNotifyHook(p->imagePopUp, Kt_PopUpImageChosen, Kt_EveryTime, ChosenImageHook, 0);
    for (KtObject* part : {p->documentPopUp, p->imagePopUp, p->layerPopUp, p->sourcePopUp})
        Add(column, part);
    Add(obj->super, column);
    if (base) {
        base->imageControlPanel = obj;
        if (base->globalImage)
            p->activeHook =
                AddNotifyHook(base->globalImage, Kt_SetActiveImage, Kt_EveryTime, ActiveImageHook, ToKtWord(obj));
    }
    KtWord active[1] = {ToKtWord(base ? base->activeImage : nullptr)};
    ActiveImageHook(ToKtWord(obj), nullptr, 0, active);
    return obj;
}

KtWord DisposeImageControlPlugin(KtObject* obj)
{
    ImageControlPluginInstance* p = Instance(obj);
    if (p->activeHook)
        RemoveNotify(p->activeHook);
    ImageLibBase* base = GetImageLibBase();
    if (base && base->imageControlPanel == obj)
        base->imageControlPanel = nullptr;
    DisposeObject(obj->super);
    p->lock.~mutex();
    FreeInstance(obj);
    return 1;
}

KtWord DispatchImageControlPlugin(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_SaveContents)
        return 1;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

bool GetImageControlPluginParts(KtObject* panel, ImageControlPluginParts* parts)
{
    KtObject* obj = OutermostObject(panel);
    for (; obj && obj->cls != &imageControlPluginClass; obj = obj->super) {
    }
    if (!obj || !parts)
        return false;
    const ImageControlPluginInstance* p = Instance(obj);
    *parts = ImageControlPluginParts{p->documentPopUp, p->imagePopUp, p->layerPopUp, p->sourcePopUp};
    return true;
}

KtObject* FindImageControlItem(KtObject* popUp, uint32_t command)
{
    for (KtObject* member = popUp ? KtWordObject(DoMethod(popUp, Kt_GetFirstGroupObject)) : nullptr; member;
         member = KtWordObject(DoMethod(popUp, Kt_GetNextGroupObject, member)))
        if (GetClassID(member) == MenuItemClassWord && DoMethod(member, Kt_GetUserData) == command)
            return member;
    return nullptr;
}

uint32_t InitImageControlPluginClass()
{
    return InitClass(&imageControlPluginClass,
                     {"ImageControlPlugin", "ImageControlPlugin 1.0", ImageControlPluginClassWord, "RootPlugin",
                      ConstructImageControlPlugin, DisposeImageControlPlugin, DispatchImageControlPlugin, nullptr,
                      sizeof(ImageControlPluginInstance), 0});
}

void FreeImageControlPluginClass()
{
    FreeClass(&imageControlPluginClass);
}
