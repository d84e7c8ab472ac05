#include "image/ImageIcon.h"

#include <algorithm>
#include <atomic>

#include "host/graphics.h"
#include "image/HubMethods.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageView.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/Space.h"

namespace {

KtClass imageIconClass;

struct ImageIconInstance {
    KtObject header;
    std::atomic<ImageInstance*> image;  // what Kt_SetIconImage stored; the view knows when it went
    // The image's size, taken when it is set and when it changes size (the
    // resizer holds the image then), so that sizing the icon never waits
    // for the image's lock while the window's drawing is held.
    std::atomic<int32_t> imageWidth, imageHeight;
    KtObject* view;
    NotifyRecord* redrawNotify;     // on the hub's Kt_RedrawThumbnails
    NotifyRecord* imageNotify;      // on the image's Kt_ImageChanged, for its size
    KtObject* leftGap;
    KtObject* rightGap;
};

ImageIconInstance* Instance(KtObject* obj)
{
    return reinterpret_cast<ImageIconInstance*>(obj);
}

LayoutBox* BoxOf(KtObject* obj)
{
    return obj ? KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox)) : nullptr;
}

// The inner view clears its image when the document is disposed; the icon
// then shows nothing and must not reach the document either.
ImageInstance* ShownImage(ImageIconInstance* icon)
{
    ImageInstance* image = ImageViewImage(ImageViewFromObject(icon->view));
    if (!image)
        icon->image.store(nullptr);
    return image;
}

void TakeImageSize(ImageIconInstance* icon, ImageInstance* image)
{
    const ImageSize size = image ? LoadImageSize(image) : ImageSize{0, 0};
    icon->imageWidth.store(size.width);
    icon->imageHeight.store(size.height);
}

// The view's displayed size is the thumbnail's, however small the image:
// a thumbnail may enlarge past the eight times a view window allows.
void SetThumbnailSize(ImageIconInstance* icon, ThumbnailSize size)
{
    ImageViewInstance* view = ImageViewFromObject(icon->view);
    if (!view)
        return;
    view->displayedWidth = view->visibleWidth = size.width;
    view->displayedHeight = view->visibleHeight = size.height;
}

void FixBox(LayoutBox* box, int32_t width, int32_t height)
{
    if (!box)
        return;
    box->minWidth = box->maxWidth = box->width = width;
    box->minHeight = box->maxHeight = box->height = height;
}

KtWord AskMinMax(KtObject* obj, ImageIconInstance* icon, const KtWord* args)
{
    const ThumbnailSize box = ThumbnailBox();
    ThumbnailSize shown = box;
    if (ShownImage(icon))
        shown = ThumbnailFit(box.width, box.height, icon->imageWidth.load(), icon->imageHeight.load());
    SetThumbnailSize(icon, shown);
    const KtWord result = DoMethodA(obj->super, Kt_AskMinMax, args);
    // The view takes the full height (it draws from the top) and the gaps
    // share what is left across, down to nothing for a thumbnail as wide
    // as the box.
    FixBox(BoxOf(icon->view), shown.width, box.height);
    for (KtObject* gap : {icon->leftGap, icon->rightGap})
        if (LayoutBox* gapBox = BoxOf(gap))
            gapBox->minWidth = 0;
    FixBox(BoxOf(obj), box.width, box.height);
    return result;
}

// Changes made from a thread other than the window's wait for its drawing.
RenderInfo* HoldDrawing(KtObject* obj)
{
    RenderInfo* info = ObtainRenderInfo(obj);
    if (info)
        ObtainSemaphore(&info->renderSemaphore);
    return info;
}

void ReleaseDrawing(RenderInfo* info)
{
    if (info)
        ReleaseSemaphore(&info->renderSemaphore);
}

void ClearArea(KtObject* obj)
{
    RenderInfo* info = LockRender(obj);
    if (!info)
        return;
    const LayoutBox* box = BoxOf(obj);
    if (box && box->width > 0 && box->height > 0 && info->rastPort) {
        SetABPenDrMd(info->rastPort, 0, 0, JAM1);
        RectFill(info->rastPort, box->left, box->top, box->left + box->width - 1, box->top + box->height - 1);
    }
    UnlockRender(obj);
}

// Sizes and places the icon again in the box it has, when it is shown; the
// caller holds the window's drawing. True when it was laid out.
bool LayOutAgain(KtObject* obj, RenderInfo* info)
{
    LayoutBox* box = BoxOf(obj);
    if (!info || !info->window || !box || box->width <= 0)
        return false;
    const LayoutBox kept = *box;
    DoMethod(obj, Kt_AskMinMax);
    DoMethod(obj, Kt_Layout, kept.left, kept.top, kept.width, kept.height);
    if (kept.clipRegion)
        DoMethod(obj, Kt_SetClipRegion, kept.clipRegion);
    return true;
}

void DropImageNotify(ImageIconInstance* icon)
{
    RemoveNotify(icon->imageNotify);
    icon->imageNotify = nullptr;
}

// The drawing that follows a change waits until the window's drawing is
// let go: it takes the image's render lock, which comes first.
KtWord SetIconImage(KtObject* obj, ImageIconInstance* icon, ImageInstance* image)
{
    if (image && image->bufferState.load() != ImageBuffersBuilt)
        image = nullptr;
    RenderInfo* held = HoldDrawing(obj);
    ClearArea(obj);
    DropImageNotify(icon);
    icon->image.store(image);
    TakeImageSize(icon, image);
    DoMethod(icon->view, Kt_SetViewImage, image);
    if (image)
        icon->imageNotify =
            AddNotify(ImageObject(image), Kt_ImageChanged, Kt_EveryTime, obj, 2, Kt_ImageChanged, Kt_TriggerArg);
    const bool laidOut = LayOutAgain(obj, held);
    ReleaseDrawing(held);
    if (laidOut)
        DoMethod(obj, Kt_DrawObject);
    return 0;
}

// A document of another size is fitted into the box again; the view has
// already redrawn it at its old thumbnail size by then.
KtWord ImageChanged(KtObject* obj, ImageIconInstance* icon, uint32_t reason)
{
    if (reason == ImageChangedDisposed) {
        DropImageNotify(icon);
        icon->image.store(nullptr);
        return 0;
    }
    ImageInstance* image = ShownImage(icon);
    if (reason != ImageChangedSize || !image)
        return 0;
    RenderInfo* held = HoldDrawing(obj);
    TakeImageSize(icon, image);
    ClearArea(obj);
    const bool laidOut = LayOutAgain(obj, held);
    ReleaseDrawing(held);
    if (laidOut)
        DoMethod(obj, Kt_DrawObject);
    return 0;
}

KtObject* ConstructImageIcon(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    ImageIconInstance* icon = Instance(obj);
    new (&icon->image) std::atomic<ImageInstance*>(nullptr);
    new (&icon->imageWidth) std::atomic<int32_t>(0);
    new (&icon->imageHeight) std::atomic<int32_t>(0);
    // The row keeps the box it is given, also where the gaps cannot share
    // an odd remainder.
    KtObject* row =
        NewObject("Group", Kt_SetLayoutMode, KtLayoutHorizontal, Kt_SetGroupFlags, KtGroupFill, TAG_DONE);
    if (!row) {
        FreeInstance(obj);
        return nullptr;
    }
    auto add = [row](KtObject* member) -> KtObject* {
        if (member && DoMethod(row, Kt_AddTail, member))
            return member;
        DisposeObject(member);
        return nullptr;
    };
    icon->leftGap = add(NewObject("Space", Kt_SetFixedHeight, 1, TAG_DONE));
    icon->view = add(NewObject("ImageView", TAG_DONE));
    icon->rightGap = add(NewObject("Space", Kt_SetFixedHeight, 1, TAG_DONE));
    if (!icon->leftGap || !icon->view || !icon->rightGap) {
        DisposeObject(row);
        FreeInstance(obj);
        return nullptr;
    }
    obj->super = row;
    SetThumbnailSize(icon, ThumbnailBox());
    if (ImageLibBase* base = GetImageLibBase(); base && base->globalImage)
        icon->redrawNotify =
            AddNotify(base->globalImage, Kt_RedrawThumbnails, Kt_EveryTime, obj, 1, Kt_DrawObject);
    return obj;
}

KtWord DestructImageIcon(KtObject* obj)
{
    ImageIconInstance* icon = Instance(obj);
    RemoveNotify(icon->redrawNotify);
    icon->redrawNotify = nullptr;
    DropImageNotify(icon);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord DispatchImageIcon(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ImageIconInstance* icon = Instance(obj);
    switch (methodID) {
    case Kt_SetIconImage:
        return SetIconImage(obj, icon, KtWordPointer<ImageInstance>(args[0]));
    case Kt_GetIconView:
        return ToKtWord(icon->view);
    case Kt_ImageChanged:
        return ImageChanged(obj, icon, uint32_t(args[0]));
    case Kt_AskMinMax:
        return AskMinMax(obj, icon, args);
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

}  // namespace

ThumbnailSize ThumbnailBox()
{
    ImageLibBase* base = GetImageLibBase();
    if (!base || base->thumbnailWidth == 0 || base->thumbnailHeight == 0)
        return {DefaultThumbnailWidth, DefaultThumbnailHeight};
    return {int32_t(std::min<uint32_t>(base->thumbnailWidth, 4096)),
            int32_t(std::min<uint32_t>(base->thumbnailHeight, 4096))};
}

ThumbnailSize ThumbnailFit(int32_t boxWidth, int32_t boxHeight, int32_t imageWidth, int32_t imageHeight)
{
    ThumbnailSize size{boxWidth, boxHeight};
    if (imageWidth <= 0 || imageHeight <= 0)
        return size;
    // The side across the longer one is fitted first, then the longer one
    // follows it back, so neither side overshoots the picture's aspect.
    const int64_t w = imageWidth, h = imageHeight;
    auto atLeastOne = [](int64_t v) { return int32_t(std::max<int64_t>(1, v)); };
    if (h < w) {
        size.height = atLeastOne(std::min<int64_t>(boxHeight, boxWidth * h / w));
        size.width = atLeastOne(std::min<int64_t>(boxWidth, size.height * w / h));
    } else {
        size.width = atLeastOne(std::min<int64_t>(boxWidth, boxHeight * w / h));
        size.height = atLeastOne(std::min<int64_t>(boxHeight, size.width * h / w));
    }
    return size;
}

ImageInstance* ImageIconImage(KtObject* icon)
{
    if (!icon || icon->cls != &imageIconClass || !IsLiveObject(icon))
        return nullptr;
    return ShownImage(Instance(icon));
}

uint32_t InitImageIconClass()
{
    if (imageIconClass.registered)
        return 1;
    KtClassSpec spec{};
    spec.name = "ImageIcon";
    spec.idText = "ImageIcon 2.0";
    spec.classWord = ImageIconClassWord;
    spec.superName = "Group";
    spec.construct = ConstructImageIcon;
    spec.destruct = DestructImageIcon;
    spec.dispatch = DispatchImageIcon;
    spec.instanceSize = sizeof(ImageIconInstance);
    spec.classNumber = 0x19;
    return InitClass(&imageIconClass, spec);
}

void FreeImageIconClass()
{
    FreeClass(&imageIconClass);
}
