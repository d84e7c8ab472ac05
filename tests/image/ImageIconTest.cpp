// Thumbnails and the document chooser without a display: the sizes an
// icon gives its view, what an icon of a closed document still reaches,
// and the list an ImagePopUp builds of the other open documents.
#include <gtest/gtest.h>

#include <vector>

#include "ImageTestBase.h"
#include "image/HubMethods.h"
#include "image/ImageIcon.h"
#include "image/ImagePopUp.h"
#include "image/ImageView.h"
#include "image/ViewRender.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/PopUp.h"
#include "tests/support/NotifyRecorder.h"

namespace {

// An image size and the thumbnail size expected for it in a box of 64 by 48.
struct FitCase {
    int32_t width, height;
    int32_t shownWidth, shownHeight;
};

TEST(ThumbnailFitTest, AspectKeptInTheBox)
{
    // The side that meets the box first sets the scale, and the other is rounded down: 80 by 70
    // gives 80 * 48 / 70 = 54 columns. A side never falls below 1, as with 1000 by 1. Small images
    // are enlarged, so 2 by 2 becomes 48 by 48, and a size with a zero side gets the whole box.
    const FitCase cases[] = {
        {200, 100, 64, 32}, {100, 200, 24, 48}, {1000, 1, 64, 1}, {1, 1000, 1, 48},
        {64, 48, 64, 48},   {100, 100, 48, 48}, {2, 2, 48, 48},   {65535, 3, 64, 1},
        {0, 10, 64, 48},    {10, 0, 64, 48},   {80, 70, 54, 48}, {70, 80, 42, 48},
        {90, 80, 54, 48},
    };
    for (const FitCase& c : cases) {
        const ThumbnailSize size = ThumbnailFit(64, 48, c.width, c.height);
        EXPECT_EQ(size.width, c.shownWidth) << c.width << "x" << c.height;
        EXPECT_EQ(size.height, c.shownHeight) << c.width << "x" << c.height;
    }
}

class ImageIconTest : public ImageEngineTest {
  protected:
    void SetUp() override
    {
        ImageEngineTest::SetUp();
        // The classes have to be set up before a test asks NewObject for one by name.
        ASSERT_TRUE(InitImageViewClass());
        ASSERT_TRUE(InitImageIconClass());
        ASSERT_TRUE(InitImagePopUpClass());
        // Stands in for what a window would supply when its objects are laid out.
        InitSemaphore(&info_.renderSemaphore);
        info_.fontHeight = 12;
        info_.frameWidth = 2;
        info_.frameHeight = 2;
    }
    void TearDown() override
    {
        // Icons and pop-ups go first, while the documents and the hub they refer to still exist.
        for (KtObject* obj : owned_)
            DisposeObject(obj);
        ImageEngineTest::TearDown();
        if (hub_) {
            // Cleared before the hub is disposed, so the library record does not point at an
            // object that is gone.
            base->globalImage = nullptr;
            DisposeObject(ImageObject(hub_));
        }
        // Comes after the objects that were given info_ have been disposed.
        FreeSemaphoreMutex(&info_.renderSemaphore);
    }

    // Hands the object to TearDown and returns it, so a creation can be wrapped in place. A test
    // must not dispose an owned object itself.
    KtObject* Own(KtObject* obj)
    {
        EXPECT_NE(obj, nullptr);
        owned_.push_back(obj);
        return obj;
    }
    // Does by hand what a window does to its contents: the render information first, then the size
    // limits, then the final box.
    void LayOut(KtObject* obj, int x, int y, int w, int h)
    {
        DoMethod(obj, Kt_SetRenderInfo, &info_);
        DoMethod(obj, Kt_AskMinMax);
        DoMethod(obj, Kt_Layout, x, y, w, h);
    }
    static LayoutBox* Box(KtObject* obj) { return KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox)); }
    // A document in the application's list of open documents.
    ImageInstance* ListedDocument(int32_t width, int32_t height)
    {
        ImageInstance* document = NewDocument(width, height);
        if (document)
            DoMethod(ImageObject(document), Kt_AddImage, document);
        return document;
    }
    void InstallHub()
    {
        // A bare image without buffers is enough of a hub for icons to hook and for FireNotify to
        // fire on. Tests install it before they make the icon.
        hub_ = NewImage(ImageKindDocument);
        ASSERT_NE(hub_, nullptr);
        base->globalImage = ImageObject(hub_);
    }

    // Objects are given the address of this member when laid out, so it has to live as long as
    // they do.
    RenderInfo info_{};
    ImageInstance* hub_ = nullptr;
    std::vector<KtObject*> owned_;
};

TEST_F(ImageIconTest, IconFillsTheBoxAndCentresItsThumbnail)
{
    // In the last case the box width gives 64 * 2 / 3 = 42 rows, and 42 rows then give 42 * 3 / 2
    // = 63 columns, one less than the box.
    const FitCase cases[] = {{200, 100, 64, 32}, {100, 200, 24, 48}, {1000, 1, 64, 1},
                             {1, 1000, 1, 48},   {3, 2, 63, 42}};   // 42 high gives back 63 wide
    for (const FitCase& c : cases) {
        ImageInstance* document = NewDocument(c.width, c.height);
        ASSERT_NE(document, nullptr);
        KtObject* icon = Own(NewObject("ImageIcon", TAG_DONE));
        DoMethod(icon, Kt_SetIconImage, document);
        LayOut(icon, 10, 20, 64, 48);
        KtObject* view = KtWordObject(DoMethod(icon, Kt_GetIconView));
        ASSERT_NE(ImageViewFromObject(view), nullptr);
        const LayoutBox* iconBox = Box(icon);
        EXPECT_EQ(iconBox->width, 64);
        EXPECT_EQ(iconBox->height, 48);
        // The icon's limits are the thumbnail box itself, whatever the shape of the image.
        EXPECT_EQ(iconBox->minWidth, 64);
        EXPECT_EQ(iconBox->maxHeight, 48);
        const ImageViewInstance* shown = ImageViewFromObject(view);
        EXPECT_EQ(shown->displayedWidth, c.shownWidth) << c.width << "x" << c.height;
        EXPECT_EQ(shown->displayedHeight, c.shownHeight) << c.width << "x" << c.height;
        const LayoutBox* viewBox = Box(view);
        EXPECT_EQ(viewBox->width, c.shownWidth);
        // The view is as narrow as the thumbnail but keeps the full height of the box. Only the
        // area it shows is as low as the picture, 32 rows for 200 by 100.
        EXPECT_EQ(viewBox->height, 48);
        // Centred in whole pixels: a thumbnail 24 wide starts at 10 + (64 - 24) / 2 = 30, and one
        // 63 wide at 10, as the odd pixel is left on the right.
        EXPECT_EQ(viewBox->left, 10 + (64 - c.shownWidth) / 2) << c.width << "x" << c.height;
        EXPECT_EQ(viewBox->top, 20);
        ViewArea area{};
        ASSERT_TRUE(GetImageViewArea(view, &area));
        EXPECT_EQ(area.visibleWidth, c.shownWidth);
        EXPECT_EQ(area.visibleHeight, c.shownHeight);
    }
}

TEST_F(ImageIconTest, IconFollowsTheRecordsThumbnailBox)
{
    base->thumbnailWidth = 100;
    base->thumbnailHeight = 30;
    ImageInstance* document = NewDocument(40, 40);
    KtObject* icon = Own(NewObject("ImageIcon", TAG_DONE));
    DoMethod(icon, Kt_SetIconImage, document);
    LayOut(icon, 0, 0, 100, 30);
    // The record goes back to the usual box before the checks. The icon keeps the size it was laid
    // out with.
    base->thumbnailWidth = 64;
    base->thumbnailHeight = 48;
    EXPECT_EQ(Box(icon)->width, 100);
    EXPECT_EQ(Box(icon)->height, 30);
    // A square image in a box of 100 by 30 is held by the height, so it is shown 30 wide.
    EXPECT_EQ(ImageViewFromObject(KtWordObject(DoMethod(icon, Kt_GetIconView)))->displayedWidth, 30);
}

TEST_F(ImageIconTest, IconWithoutAnImageStillTakesItsBox)
{
    ImageInstance* bufferless = NewImage(ImageKindDocument);
    ASSERT_NE(bufferless, nullptr);
    KtObject* icon = Own(NewObject("ImageIcon", TAG_DONE));
    DoMethod(icon, Kt_SetIconImage, NewDocument(20, 10));
    // An image without buffers counts as none, and the icon also has to let go of the 20 by 10
    // document it had before.
    DoMethod(icon, Kt_SetIconImage, bufferless);
    EXPECT_EQ(ImageIconImage(icon), nullptr);
    KtObject* view = KtWordObject(DoMethod(icon, Kt_GetIconView));
    EXPECT_EQ(ImageViewImage(ImageViewFromObject(view)), nullptr);
    LayOut(icon, 0, 0, 64, 48);
    EXPECT_EQ(Box(icon)->width, 64);
    EXPECT_EQ(Box(icon)->height, 48);
    // The icon goes later, in TearDown, and by then holds no pointer to this image.
    DisposeObject(ImageObject(bufferless));
}

TEST_F(ImageIconTest, IconOfAClosedDocumentReachesNothing)
{
    InstallHub();
    ImageInstance* document = NewDocument(30, 20);
    KtObject* icon = Own(NewObject("ImageIcon", TAG_DONE));
    DoMethod(icon, Kt_SetIconImage, document);
    LayOut(icon, 0, 0, 64, 48);
    EXPECT_EQ(ImageIconImage(icon), document);
    // The test disposes the document itself, so TearDown must not find it here.
    documents.clear();
    DisposeObject(ImageObject(document));
    // The icon forgets its document when that is disposed, without being told by the test.
    EXPECT_EQ(ImageIconImage(icon), nullptr);
    // Laying out and redrawing after the document went reads nothing of it.
    FireNotify(ImageObject(hub_), Kt_RedrawThumbnails, 0);
    LayOut(icon, 0, 0, 64, 48);
    EXPECT_EQ(Box(icon)->width, 64);
}

TEST_F(ImageIconTest, DisposedIconLeavesTheHub)
{
    InstallHub();
    // Not passed to Own, because the test disposes it before TearDown.
    KtObject* icon = NewObject("ImageIcon", TAG_DONE);
    ASSERT_NE(icon, nullptr);
    DoMethod(icon, Kt_SetIconImage, NewDocument(8, 8));
    DisposeObject(icon);
    FireNotify(ImageObject(hub_), Kt_RedrawThumbnails, 0);   // no record left aimed at the icon
    // Getting this far is the whole check: a hook still on the hub would have called into the
    // disposed icon.
    SUCCEED();
}

class ImagePopUpTest : public ImageIconTest {
  protected:
    // The documents the last list holds, in order, from its buttons' user
    // data, and the images their icons show.
    std::vector<ImageInstance*> Listed(KtObject* popUp, std::vector<ImageInstance*>* shown = nullptr)
    {
        std::vector<ImageInstance*> listed;
        // While this is 1, the pop-up's group methods reach the list it pops up. It is set back to
        // 0 at once, so later calls find the pop-up as it was.
        DoMethod(popUp, Kt_SetPopObject, 1);
        KtObject* list = KtWordObject(DoMethod(popUp, Kt_GetFirstGroupObject));
        DoMethod(popUp, Kt_SetPopObject, 0);
        // Without a list the result is empty, the same as for a list without buttons, so a caller
        // cannot tell the two apart.
        if (!list)
            return listed;
        for (KtObject* button = KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)); button;
             button = KtWordObject(DoMethod(list, Kt_GetNextGroupObject, button))) {
            listed.push_back(KtWordPointer<ImageInstance>(DoMethod(button, Kt_GetUserData)));
            // The icon is the first child of its button. Its image is read apart from the button's
            // user data, so a test can compare the two.
            KtObject* icon = KtWordObject(DoMethod(button, Kt_GetFirstGroupObject));
            if (shown)
                shown->push_back(ImageIconImage(icon));
        }
        return listed;
    }
    // The view inside the first entry of the list, as the pop-up window
    // reports it when the pointer is released over the thumbnail.
    KtObject* FirstEntryView(KtObject* popUp)
    {
        DoMethod(popUp, Kt_SetPopObject, 1);
        KtObject* list = KtWordObject(DoMethod(popUp, Kt_GetFirstGroupObject));
        DoMethod(popUp, Kt_SetPopObject, 0);
        // Each step needs the one before it, so a missing list, button or icon ends in a null
        // view.
        KtObject* button = list ? KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)) : nullptr;
        KtObject* icon = button ? KtWordObject(DoMethod(button, Kt_GetFirstGroupObject)) : nullptr;
        return icon ? KtWordObject(DoMethod(icon, Kt_GetIconView)) : nullptr;
    }
    void TearDown() override
    {
        // Documents leave the application's list before the base class disposes them.
        for (ImageInstance* document : documents)
            DoMethod(ImageObject(document), Kt_RemoveImage, document);
        ImageIconTest::TearDown();
    }
};

TEST_F(ImagePopUpTest, ListHoldsEveryOtherOpenDocumentAndIsRebuilt)
{
    ImageInstance* a = ListedDocument(20, 10);
    ImageInstance* b = ListedDocument(10, 20);
    ImageInstance* c = ListedDocument(5, 5);
    KtObject* popUp = Own(NewObject("ImagePopUp", TAG_DONE));
    ASSERT_NE(popUp, nullptr);
    EXPECT_EQ(GetClassID(popUp), ImagePopUpClassWord);
    DoMethod(popUp, Kt_SetPopUpImage, a);

    // Not enabled: nothing is built.
    DoMethod(popUp, Kt_Select);
    EXPECT_TRUE(Listed(popUp).empty());

    DoMethod(popUp, Kt_SetPopUpEnabled, 1);
    // The semaphore that goes with the record's list of images. The other pop-up tests do without
    // it.
    DoMethod(popUp, Kt_SetPopUpSemaphore, &base->imageListSemaphore);
    DoMethod(popUp, Kt_Select);
    std::vector<ImageInstance*> shown;
    // The order is that of the open documents, with the pop-up's own image a left out.
    EXPECT_EQ(Listed(popUp, &shown), (std::vector<ImageInstance*>{b, c}));
    EXPECT_EQ(shown, (std::vector<ImageInstance*>{b, c}));

    // A closed document leaves the list the next time; the old list and
    // its icons go without reaching it.
    DoMethod(popUp, Kt_SetPopUpImage, b);
    // Index 2 is c, which the test disposes itself. With c closed and b now the pop-up's image, a
    // is the only one left to offer.
    documents.erase(documents.begin() + 2);
    DisposeObject(ImageObject(c));
    DoMethod(popUp, Kt_Select);
    EXPECT_EQ(Listed(popUp), (std::vector<ImageInstance*>{a}));
}

TEST_F(ImagePopUpTest, OnlyTheCurrentDocumentGivesAnEmptyList)
{
    ImageInstance* only = ListedDocument(20, 10);
    KtObject* popUp = Own(NewObject("ImagePopUp", TAG_DONE));
    DoMethod(popUp, Kt_SetPopUpImage, only);
    DoMethod(popUp, Kt_SetPopUpEnabled, 1);
    // Has to be in place before the selection. With no other document to offer, Kt_Select returns
    // 0 and the opening is not announced.
    NotifyRecorder opening(popUp, Kt_PopUpOpening);
    EXPECT_EQ(DoMethod(popUp, Kt_Select), 0u);
    EXPECT_TRUE(Listed(popUp).empty());
    EXPECT_TRUE(opening.Words().empty());
}

TEST_F(ImagePopUpTest, PickingAnEntryAnnouncesItsDocumentWhileItIsOpen)
{
    ImageInstance* a = ListedDocument(20, 10);
    ImageInstance* b = ListedDocument(10, 20);
    KtObject* popUp = Own(NewObject("ImagePopUp", TAG_DONE));
    DoMethod(popUp, Kt_SetPopUpImage, a);
    DoMethod(popUp, Kt_SetPopUpEnabled, 1);
    DoMethod(popUp, Kt_Select);
    NotifyRecorder chosen(popUp, Kt_PopUpImageChosen);

    // Released over the thumbnail: the view inside the entry's icon.
    KtObject* view = FirstEntryView(popUp);
    ASSERT_NE(view, nullptr);
    // The object passed is the innermost one, not the button, so the method has to find the entry
    // and its document from the view.
    DoMethod(popUp, Kt_ImagePopUpPicked, view);
    // The pop-up part's own announcement reaches the same method.
    FireNotify(popUp, Kt_PopUpChosen, view);
    // Two announcements of b, one from the direct call and one by way of Kt_PopUpChosen.
    EXPECT_EQ(chosen.Words(), (std::vector<KtWord>{ToKtWord(b), ToKtWord(b)}));

    // An entry whose document was closed while the list was up picks nothing.
    documents.erase(documents.begin() + 1);
    // The list is still up, so the view exists while its document does not.
    DisposeObject(ImageObject(b));
    DoMethod(popUp, Kt_ImagePopUpPicked, view);
    DoMethod(popUp, Kt_ImagePopUpPicked, 0);
    // Still the two from before: neither the closed document's view nor a null object announced
    // anything.
    EXPECT_EQ(chosen.Words().size(), 2u);
}

}  // namespace
