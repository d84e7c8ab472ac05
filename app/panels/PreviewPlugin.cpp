/*
 * Shows the active image as an icon inside an ordinary RootPlugin panel. Construction builds a row
 * with a framed icon, hands it to the RootPlugin as its content, then publishes the icon in the
 * library base and subscribes it to changes of the active image. Disposal undoes the subscription
 * and the published pointer before the objects go. Other methods, Kt_SaveContents aside, are
 * answered by the RootPlugin below.
 */
#include "app/panels/PreviewPlugin.h"

#include "app/panels/ModeOptionsPlugin.h"
#include "app/panels/RootPlugin.h"
#include "image/Image.h"
#include "image/ImageIcon.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"

namespace {

using namespace catalogue;

KtClass previewClass;

// The header comes first so that Instance can cast. The icon belongs to the object tree; the
// notification is removed by hand in DestructPreview.
struct PreviewInstance {
    KtObject header;
    KtObject* icon;
    NotifyRecord* activeNotify;
};

PreviewInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<PreviewInstance*>(obj);
}

// Takes over the member in either case: it ends up in the group or is disposed, so callers can
// nest NewObject in the call. Null means the member was not added.
KtObject* Adopt(KtObject* group, KtObject* member)
{
    if (member && group && DoMethod(group, Kt_AddTail, member))
        return member;
    DisposeObject(member);
    return nullptr;
}

KtObject* ConstructPreview(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    PreviewInstance* p = Instance(obj);
    obj->super = NewObject("RootPlugin", Kt_SetPluginTitle, CatalogueString(kPreview), Kt_SetPluginTabText,
                           CatalogueString(kMode), Kt_SetPluginTabIcon, ModeOptionsTabIcon, TAG_DONE);
    KtObject* row = obj->super ? NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, TAG_DONE) : nullptr;
    KtObject* frame = nullptr;
    // The chain stops at the first failure. Members adopted so far hang under row, so disposing
    // row is enough to clean them up.
    const bool built = row && Adopt(row, NewObject("Space", Kt_SetFixedWidth, 1, TAG_DONE)) &&
                       (frame = Adopt(row, NewObject("Group", Kt_SetLayoutMode, KtLayoutVertical, Kt_SetFrameStyle,
                                                     2, TAG_DONE))) &&
                       (p->icon = Adopt(frame, NewObject("ImageIcon", TAG_DONE))) &&
                       Adopt(row, NewObject("Space", Kt_SetFixedWidth, 1, TAG_DONE));
    // The RootPlugin stores this row as its content object and moves it in and out of the panel
    // when it collapses or expands.
    if (!built || !DoMethod(obj->super, Kt_AddTail, row)) {
        DisposeObject(row);
        DisposeObject(obj->super);
        FreeInstance(obj);
        return nullptr;
    }
    if (ImageLibBase* base = GetImageLibBase()) {
        base->previewIcon = p->icon;
        if (base->globalImage)
            p->activeNotify =
                AddNotify(base->globalImage, Kt_SetActiveImage, Kt_EveryTime, p->icon, 2, Kt_SetIconImage,
                          Kt_TriggerValue);
        // The notification reports only later changes, so the image that is already active is set
        // by hand, under a read lock held just for that call.
        if (ImageInstance* active = LockActiveImage(ImageLockRead)) {
            DoMethod(p->icon, Kt_SetIconImage, active);
            UnlockImage(active, ImageLockRead);
        }
    }
    return obj;
}

KtWord DestructPreview(KtObject* obj)
{
    PreviewInstance* p = Instance(obj);
    // Must go before the icon is disposed, or the next change of the active image would call a
    // dead object.
    RemoveNotify(p->activeNotify);
    // A later preview panel may have put its own icon here. With panels A and B built in that
    // order, disposing A leaves B's icon in place.
    if (ImageLibBase* base = GetImageLibBase(); base && base->previewIcon == p->icon)
        base->previewIcon = nullptr;
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchPreview(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    if (methodID == Kt_SaveContents)
        return 1;
    return DoMethodA(obj->super, methodID, args);
}

}  // namespace

KtObject* GetPreviewIcon(KtObject* panel)
{
    // Tests only the object given, without walking its super chain, so the PreviewPlugin object
    // itself must be passed.
    if (!panel || panel->cls != &previewClass)
        return nullptr;
    return Instance(panel)->icon;
}

uint32_t InitPreviewPluginClass()
{
    if (previewClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "PreviewPlugin";
    spec.idText = "PreviewPlugin 1.0";
    spec.classWord = PreviewPluginClassWord;
    spec.superName = "RootPlugin";
    spec.construct = ConstructPreview;
    spec.destruct = DestructPreview;
    spec.dispatch = DispatchPreview;
    spec.instanceSize = sizeof(PreviewInstance);
    spec.classNumber = 0x3e8;
    return InitClass(&previewClass, spec);
}

void FreePreviewPluginClass()
{
    FreeClass(&previewClass);
}
