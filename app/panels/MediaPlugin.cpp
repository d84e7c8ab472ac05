#include "app/panels/MediaPlugin.h"

#include <atomic>
#include <cstdio>

#include "app/panels/RootPlugin.h"
#include "edit/media/RootMedia.h"
#include "image/HubMethods.h"
#include "image/Image.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "kt/widgets/BitMap.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Space.h"
#include "kt/widgets/ValueAttributes.h"

namespace {

using namespace catalogue;

KtClass mediaClass;

constexpr int32_t kPictureSide = 48;
constexpr KtWord kChooseWord = 0;

struct MediaInstance {
    KtObject header;
    KtObject* pressure;
    KtObject* transparency;
    KtObject* size;
    KtObject* popUp;
    KtObject* list;
    KtObject* picture;
    NotifyRecord* layerHook;
    std::atomic<int> following;   // the transparency slider is showing the layer's value
};

MediaInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<MediaInstance*>(obj);
}

KtObject* Adopt(KtObject* group, KtObject* member)
{
    if (member && group && DoMethod(group, Kt_AddTail, member))
        return member;
    DisposeObject(member);
    return nullptr;
}

// The transparency slider follows the layer; the auto-redo switch is held
// off meanwhile so that the slider's own report re-renders nothing.
void ShowLayer(MediaInstance* m, ImageInstance* layer)
{
    ImageLibBase* base = GetImageLibBase();
    if (!base || !layer)
        return;
    const uint32_t autoRedo = base->autoRedo.exchange(0);
    m->following.fetch_add(1);
    DoMethod(m->transparency, Kt_SetValue, TransparencyPercentOfOpacity(layer->opacity));
    m->following.fetch_sub(1);
    base->autoRedo.store(autoRedo);
}

// The preset is loaded through the hub first, which walks the document
// list under its semaphore: that comes before any image lock. The sliders
// then report the preset's values with the document held for reading.
void ChoosePreset(MediaInstance* m, KtObject* entry)
{
    ImageLibBase* base = GetImageLibBase();
    const char* name = entry ? KtWordPointer<const char>(DoMethod(entry, Kt_GetObjectName)) : nullptr;
    if (!base || !name || !*name)
        return;
    KtObject* first = KtWordObject(DoMethod(entry, Kt_GetFirstGroupObject));
    if (first && first->cls && GetClassID(first) == BitMapClassWord) {
        if (const char* file = KtWordPointer<const char>(DoMethod(first, Kt_GetImageFile)))
            DoMethod(m->picture, Kt_SetImageFile, file);
        DoMethod(m->popUp, Kt_DrawObject);
    }
    DoMethod(base->globalImage, Kt_SetGlobalImageMediaName, name);
    ImageInstance* document = LockActiveImage(ImageLockRead);
    KtObject* brush = base->currentMedia;
    if (brush) {
        // Read first: each slider's report is recorded on the brush at once.
        const KtWord pressure = DoMethod(brush, Kt_GetMediaPressure), size = DoMethod(brush, Kt_GetMediaSize);
        DoMethod(m->pressure, Kt_SetValue, 0);
        DoMethod(m->pressure, Kt_SetValue, pressure);
        DoMethod(m->size, Kt_SetValue, size);
    }
    if (document)
        UnlockImage(document, ImageLockRead);
}

// The pop-up reports the innermost object under the pointer (an entry's
// picture): the entry is the nearest object with a name on the way up.
KtObject* EntryOf(MediaInstance* m, KtObject* chosen)
{
    for (KtObject* at = chosen; at && at != m->list && at != m->popUp; at = GetParentObject(at)) {
        const char* name = KtWordPointer<const char>(DoMethod(at, Kt_GetObjectName));
        if (name && *name)
            return at;
    }
    return nullptr;
}

void MediaHook(KtWord userData, KtObject* source, uint32_t attribute, const KtWord* value)
{
    MediaInstance* m = Instance(KtWordObject(userData));
    if (attribute == Kt_SetCurrentLayer) {
        ShowLayer(m, KtWordPointer<ImageInstance>(value[0]));
        return;
    }
    // The compact slider's notifications are its inner slider's, which is
    // then the source: only the transparency slider is hooked on its value.
    if (attribute == Kt_SetValue) {
        // Only a person's change reaches the layer, on its image thread.
        if (m->following.load() > 0)
            return;
        // Sent as a notification to the current layer would be: the
        // slider's notification lock is held here, which comes after the
        // document list's semaphore.
        if (KtObject* layer = ResolveNotifyTarget(Kt_TargetCurrentLayer))
            DoMethod(layer, Kt_PostMethod, Kt_SetLayerTransparencyPercent, value[0], 0);
        return;
    }
    if (attribute == Kt_PopUpChosen && DoMethod(source, Kt_GetUserData) == kChooseWord)
        ChoosePreset(m, EntryOf(m, KtWordObject(value[0])));
}

// A labelled compact slider in the column.
KtObject* AddSlider(KtObject* column, uint32_t label, int32_t minimum, int32_t maximum, int32_t initial,
                    const char* format, bool immediate)
{
    if (!Adopt(column, NewObject("Text", Kt_SetLabel, CatalogueString(label), TAG_DONE)))
        return nullptr;
    return Adopt(column, NewObject("CompactSlider", Kt_SetMin, minimum, Kt_SetMax, maximum, Kt_SetFormat, format,
                                   Kt_SetValue, initial, Kt_SetImmediate, immediate ? 1 : 0, TAG_DONE));
}

bool BuildPanel(KtObject* obj, MediaInstance* m)
{
    ImageLibBase* base = GetImageLibBase();
    KtObject* column = NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, TAG_DONE);
    m->popUp = Adopt(column, NewObject("PopUp", Kt_SetUserData, kChooseWord, Kt_SetPopUpPos, KtPopUpRightOfButton,
                                       TAG_DONE));
    char path[256];
    std::snprintf(path, sizeof path, "%s%s", MediaPictureFolder, base ? base->currentMediaName : "AirBrush");
    // A missing picture leaves a blank face of the same size.
    m->picture = Adopt(m->popUp, NewObject("BitMap", Kt_SetFixedWidth, kPictureSide, Kt_SetFixedHeight,
                                           kPictureSide, TAG_DONE));
    if (m->picture)
        DoMethod(m->picture, Kt_SetImageFile, path);
    Adopt(column, NewObject("Space", Kt_SetFixedHeight, 2, TAG_DONE));
    m->pressure = AddSlider(column, kPressure, 1, 255, 10, "%ld", true);
    m->size = AddSlider(column, kSize, 1, 250, 100, "%ld", false);
    m->transparency = AddSlider(column, kTransparency, 0, 100, 0, "%ld%%", true);
    if (!m->popUp || !m->picture || !m->pressure || !m->size || !m->transparency ||
        !DoMethod(obj->super, Kt_AddTail, column)) {
        DisposeObject(column);
        return false;
    }
    if (m->list) {
        DoMethod(m->popUp, Kt_SetPopObject, 1);
        if (!DoMethod(m->popUp, Kt_AddTail, m->list)) {
            DisposeObject(m->list);
            m->list = nullptr;
        }
        DoMethod(m->popUp, Kt_SetPopObject, 0);
    }
    return true;
}

KtObject* ConstructMedia(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    MediaInstance* m = Instance(obj);
    m->list = LoadObjectText(MediaListPath);
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kBrush), TAG_DONE);
    if (!obj->super || !BuildPanel(obj, m)) {
        DisposeObject(obj->super);
        DisposeObject(m->list);
        FreeInstance(obj);
        return nullptr;
    }
    AddNotify(m->pressure, Kt_SetValue, Kt_EveryTime, Kt_TargetActiveImage, 3, Kt_SetLayerMediaSetting,
              Kt_SetMediaPressure, Kt_TriggerValue);
    AddNotify(m->size, Kt_SetValue, Kt_EveryTime, Kt_TargetActiveImage, 3, Kt_SetLayerMediaSetting,
              Kt_SetMediaSize, Kt_TriggerValue);
    const KtWord self = ToKtWord(obj);
    AddNotifyHook(m->transparency, Kt_SetValue, Kt_EveryTime, MediaHook, self);
    AddNotifyHook(m->popUp, Kt_PopUpChosen, Kt_EveryTime, MediaHook, self);
    if (ImageLibBase* base = GetImageLibBase(); base && base->globalImage)
        m->layerHook = AddNotifyHook(base->globalImage, Kt_SetCurrentLayer, Kt_EveryTime, MediaHook, self);
    return obj;
}

KtWord DestructMedia(KtObject* obj)
{
    MediaInstance* m = Instance(obj);
    RemoveNotify(m->layerHook);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchMedia(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_SaveContents)
        return 1;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

uint32_t TransparencyPercentOfOpacity(uint32_t opacity)
{
    if (opacity > 256)
        opacity = 256;
    return 100 - opacity * 100 / 256;
}

MediaPluginParts GetMediaPluginParts(KtObject* panel)
{
    if (!panel || panel->cls != &mediaClass)
        return {};
    MediaInstance* m = Instance(panel);
    return {m->popUp, m->picture, m->list, m->pressure, m->size, m->transparency};
}

uint32_t InitMediaPluginClass()
{
    if (mediaClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "MediaPlugin";
    spec.idText = "MediaPlugin 1.0";
    spec.classWord = MediaPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructMedia;
    spec.destruct = DestructMedia;
    spec.dispatch = DispatchMedia;
    spec.instanceSize = sizeof(MediaInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&mediaClass, spec);
}

void FreeMediaPluginClass()
{
    FreeClass(&mediaClass);
}
