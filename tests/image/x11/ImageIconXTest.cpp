// Thumbnails on a real display: an icon shows its document scaled into the
// thumbnail box, follows the document's changes, and an ImagePopUp lists
// the other open documents and hands on the one the user picks.
#include "tests/kt/x11/WidgetX11Support.h"

#include <vector>

#include "image/ImageIcon.h"
#include "image/ImagePopUp.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/widgets/PopUp.h"
#include "kt/widgets/Window.h"
#include "tests/image/x11/ViewXFixture.h"
#include "tests/support/NotifyRecorder.h"

namespace {

// Documents drawn in 4 x 4 blocks, block (bx, by) in this colour, so that
// a document four times the thumbnail shows each block as one pixel.
uint32_t Block(int bx, int by) {
  return uint32_t((bx * 4) & 0xff) << 16 | uint32_t((by * 8) & 0xff) << 8 | uint32_t(((bx ^ by) * 3) & 0xff);
}
uint32_t Blocks(int x, int y) { return Block(x / 4, y / 4); }

constexpr uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff, kYellow = 0xffff00;

class ImageIconXTest : public WidgetX11Test {
 protected:
  void SetUp() override {
    WidgetX11Test::SetUp();
    if (HasFatalFailure()) return;
    base_ = InstallViewTestRecord();
    ASSERT_TRUE(InitImageIconClass());
    ASSERT_TRUE(InitImagePopUpClass());
    hub_ = NewImage(ImageKindDocument);
    ASSERT_NE(hub_, nullptr);
    base_->globalImage = ImageObject(hub_);
    base_->iconRedraw.store(0);
  }
  void TearDown() override {
    DisposeObject(window_);
    DisposeObject(view_);
    for (ImageInstance *document : documents_) DisposeObject(ImageObject(document));
    base_->globalImage = nullptr;
    DisposeObject(ImageObject(hub_));
    base_->iconRedraw.store(0);
    WidgetX11Test::TearDown();
  }

  template <typename Colour>
  ImageInstance *Document(int width, int height, Colour colour, bool listed = false) {
    ImageInstance *document = NewColouredDocument(width, height, colour);
    EXPECT_NE(document, nullptr);
    if (!document) return nullptr;
    documents_.push_back(document);
    if (listed) DoMethod(ImageObject(document), Kt_AddImage, document);
    return document;
  }
  // The working planes in one colour; a resize names its new size.
  static void Paint(ImageInstance *document, uint32_t rgb, int width = 0, int height = 0) {
    width = width ? width : document->width;
    height = height ? height : document->height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        document->workR[y][x] = uint8_t(rgb >> 16);
        document->workG[y][x] = uint8_t(rgb >> 8);
        document->workB[y][x] = uint8_t(rgb);
      }
  }

  // A window at (x, y) holding the members, open and drawn.
  HostWindow *OpenWindowWith(std::initializer_list<KtObject *> members, int x, int y) {
    window_ = NewObject("Window", Kt_SetWindowTitle, "Thumbnails", Kt_SetWindowX, x, Kt_SetWindowY, y, TAG_DONE);
    if (!window_) return nullptr;
    for (KtObject *member : members) DoMethod(window_, Kt_AddTail, member);
    DoMethod(window_, Kt_Start);
    HostWindow *win = WaitOpen(window_);
    if (win) Settle(win);
    return win;
  }

  static KtObject *ViewOf(KtObject *icon) { return KtWordObject(DoMethod(icon, Kt_GetIconView)); }

  // Pixels of the thumbnail that differ from expected(x, y), x and y in
  // thumbnail pixels from the view's corner.
  template <typename Expected>
  int Mismatches(HostWindow *win, KtObject *icon, int width, int height, Expected expected) {
    const LayoutBox *box = Box(ViewOf(icon));
    std::vector<unsigned long> pixels = Grab(win, box->left, box->top, width, height);
    if (pixels.size() != size_t(width) * size_t(height)) return width * height;
    int wrong = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) wrong += pixels[size_t(y) * width + x] != expected(x, y);
    return wrong;
  }
  bool ShowsColour(HostWindow *win, KtObject *icon, int width, int height, uint32_t rgb) {
    return Mismatches(win, icon, width, height, [rgb](int, int) { return rgb; }) == 0;
  }

  // The entries of the last list the pop-up built.
  static std::vector<KtObject *> Entries(KtObject *popUp) {
    DoMethod(popUp, Kt_SetPopObject, 1);
    KtObject *list = KtWordObject(DoMethod(popUp, Kt_GetFirstGroupObject));
    DoMethod(popUp, Kt_SetPopObject, 0);
    std::vector<KtObject *> entries;
    for (KtObject *entry = list ? KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)) : nullptr; entry;
         entry = KtWordObject(DoMethod(list, Kt_GetNextGroupObject, entry)))
      entries.push_back(entry);
    return entries;
  }
  static KtObject *IconOf(KtObject *entry) { return KtWordObject(DoMethod(entry, Kt_GetFirstGroupObject)); }

  void MoveTo(HostWindow *win, int x, int y) {
    int rx = 0, ry = 0;
    ToRoot(win, x, y, &rx, &ry);
    XTestFakeMotionEvent(test_, -1, rx, ry, 0);
    XSync(test_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  void Button(bool press) {
    XTestFakeButtonEvent(test_, 1, press, 0);
    XSync(test_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }

  ImageLibBase *base_ = nullptr;
  ImageInstance *hub_ = nullptr;
  KtObject *window_ = nullptr;
  KtObject *view_ = nullptr;
  std::vector<ImageInstance *> documents_;
};

TEST_F(ImageIconXTest, IconShowsItsDocumentScaledIntoTheBoxAndCentred) {
  ImageInstance *wide = Document(256, 128, Blocks);
  ImageInstance *tall = Document(96, 192, Blocks);
  KtObject *wideIcon = NewObject("ImageIcon", TAG_DONE);
  KtObject *tallIcon = NewObject("ImageIcon", TAG_DONE);
  ASSERT_TRUE(wideIcon && tallIcon);
  DoMethod(wideIcon, Kt_SetIconImage, wide);
  DoMethod(tallIcon, Kt_SetIconImage, tall);
  HostWindow *win = OpenWindowWith({wideIcon, tallIcon}, 120, 120);
  ASSERT_NE(win, nullptr);

  for (KtObject *icon : {wideIcon, tallIcon}) {
    EXPECT_EQ(Box(icon)->width, DefaultThumbnailWidth);
    EXPECT_EQ(Box(icon)->height, DefaultThumbnailHeight);
  }
  // 256 x 128 in 64 x 48: 64 x 32 from the icon's left; 96 x 192: 24 x 48,
  // 20 pixels in from each side.
  EXPECT_EQ(Box(ViewOf(wideIcon))->left, Box(wideIcon)->left);
  EXPECT_EQ(Box(ViewOf(tallIcon))->left, Box(tallIcon)->left + 20);
  EXPECT_EQ(Box(ViewOf(tallIcon))->width, 24);
  EXPECT_TRUE(WaitUntil([&] { return Mismatches(win, wideIcon, 64, 32, Block) == 0; }))
      << Mismatches(win, wideIcon, 64, 32, Block) << " pixels differ from the document scaled";
  EXPECT_EQ(Mismatches(win, tallIcon, 24, 48, Block), 0);
}

TEST_F(ImageIconXTest, ThumbnailFollowsItsDocument) {
  ImageInstance *document = Document(40, 40, [](int, int) { return kRed; });
  // The document's own view window, where the user paints.
  view_ = NewObject("ImageView", TAG_DONE);
  ASSERT_NE(view_, nullptr);
  DoMethod(view_, Kt_SetViewImage, document);
  AddTail(&document->views, &ImageViewFromObject(view_)->member);
  ASSERT_EQ(DoMethod(view_, Kt_OpenViewWindow), 1u);
  HostWindow *viewWin = WaitOpen(ImageViewFromObject(view_)->window);
  ASSERT_NE(viewWin, nullptr);
  Settle(viewWin);

  KtObject *icon = NewObject("ImageIcon", TAG_DONE);
  ASSERT_NE(icon, nullptr);
  DoMethod(icon, Kt_SetIconImage, document);
  HostWindow *win = OpenWindowWith({icon}, 500, 400);
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return ShowsColour(win, icon, 48, 48, kRed); }));

  // A change of the document redraws its view; the thumbnail waits for the
  // button to be released in the view while "IconRedraw" is off.
  Paint(document, kBlue);
  FireNotify(ImageObject(document), Kt_ImageChanged, ImageChangedWhole, document, 0, 0, 39, 39);
  const LayoutBox *viewBox = Box(view_);
  ASSERT_TRUE(WaitUntil([&] { return PixelAt(viewWin, viewBox->left + 5, viewBox->top + 5) == kBlue; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(ShowsColour(win, icon, 48, 48, kRed));
  ClickAt(viewWin, viewBox->left + 10, viewBox->top + 10);
  EXPECT_TRUE(WaitUntil([&] { return ShowsColour(win, icon, 48, 48, kBlue); }));

  // With "IconRedraw" on, the change itself redraws the thumbnail.
  base_->iconRedraw.store(1);
  Paint(document, kGreen);
  FireNotify(ImageObject(document), Kt_ImageChanged, ImageChangedRect, document, 0, 0, 39, 39);
  EXPECT_TRUE(WaitUntil([&] { return ShowsColour(win, icon, 48, 48, kGreen); }));

  // Another document: the icon is cleared and shows the new one, 64 x 16.
  ImageInstance *wide = Document(80, 20, [](int, int) { return kYellow; });
  DoMethod(icon, Kt_SetIconImage, wide);
  EXPECT_TRUE(WaitUntil([&] { return ShowsColour(win, icon, 64, 16, kYellow); }));
  const LayoutBox *iconBox = Box(icon);
  std::vector<unsigned long> below = Grab(win, iconBox->left + 8, iconBox->top + 20, 48, 20);
  int green = 0;
  for (unsigned long pixel : below) green += pixel == kGreen;
  EXPECT_EQ(green, 0) << "the old thumbnail is gone";
  DisposeObject(window_);
  window_ = nullptr;
}

TEST_F(ImageIconXTest, ThumbnailFitsTheDocumentAgainAfterItsSizeChanges) {
  ImageInstance *document = Document(40, 40, [](int, int) { return kRed; });
  KtObject *icon = NewObject("ImageIcon", TAG_DONE);
  ASSERT_NE(icon, nullptr);
  DoMethod(icon, Kt_SetIconImage, document);
  HostWindow *win = OpenWindowWith({icon}, 300, 300);
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return ShowsColour(win, icon, 48, 48, kRed); }));

  // Scaled to 80 x 20 (what a scale or crop command does to the planes).
  ASSERT_EQ(BeginImageResize(document, 80, 20), 1);
  Paint(document, kYellow, 80, 20);
  ASSERT_EQ(FinishImageResize(document, 80, 20), 1);
  EXPECT_TRUE(WaitUntil([&] { return Box(ViewOf(icon))->width == 64; }));
  EXPECT_TRUE(WaitUntil([&] { return ShowsColour(win, icon, 64, 16, kYellow); }));
  const LayoutBox *iconBox = Box(icon);
  std::vector<unsigned long> below = Grab(win, iconBox->left + 8, iconBox->top + 16, 48, 32);
  int red = 0;
  for (unsigned long pixel : below) red += pixel == kRed;
  EXPECT_EQ(red, 0) << "nothing of the square thumbnail is left";
}

class ImagePopUpXTest : public ImageIconXTest {
 protected:
  // A window holding an enabled pop-up whose current image is `current`,
  // walking the documents under the image-list semaphore as the panels do.
  HostWindow *OpenPopUp(ImageInstance *current) {
    popUp_ = NewObject("ImagePopUp", TAG_DONE);
    if (!popUp_) return nullptr;
    DoMethod(popUp_, Kt_SetPopUpImage, current);
    DoMethod(popUp_, Kt_SetPopUpEnabled, 1);
    DoMethod(popUp_, Kt_SetPopUpSemaphore, &base_->imageListSemaphore);
    return OpenWindowWith({popUp_}, 200, 200);
  }
  KtObject *popUp_ = nullptr;
};

TEST_F(ImagePopUpXTest, PressingListsTheOtherDocumentsAndPickingOneMakesItActive) {
  ImageInstance *red = Document(40, 40, [](int, int) { return kRed; }, true);
  ImageInstance *green = Document(40, 40, [](int, int) { return kGreen; }, true);
  ImageInstance *blue = Document(40, 40, [](int, int) { return kBlue; }, true);
  HostWindow *win = OpenPopUp(red);
  ASSERT_NE(win, nullptr);
  // The choice becomes the active image, and the active image the
  // pop-up's current one, as the image control panel wires them.
  AddNotify(popUp_, Kt_PopUpImageChosen, Kt_EveryTime, ImageObject(hub_), 2, Kt_SetActiveImage, Kt_TriggerValue);
  AddNotify(ImageObject(hub_), Kt_SetActiveImage, Kt_EveryTime, popUp_, 2, Kt_SetPopUpImage, Kt_TriggerValue);
  NotifyRecorder chosen(popUp_, Kt_PopUpImageChosen);
  // The pop-up's own icon: in the row its button holds, between the gaps.
  KtObject *row = KtWordObject(DoMethod(popUp_, Kt_GetFirstGroupObject));
  ASSERT_NE(row, nullptr);
  KtObject *buttonIcon =
      KtWordObject(DoMethod(row, Kt_GetNextGroupObject, DoMethod(row, Kt_GetFirstGroupObject)));
  ASSERT_EQ(GetClassID(buttonIcon), ImageIconClassWord);
  ASSERT_NE(buttonIcon, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return ShowsColour(win, buttonIcon, 48, 48, kRed); }));

  const LayoutBox face = *Box(popUp_);
  MoveTo(win, face.left + face.width / 2, face.top + face.height / 2);
  Button(true);
  // The list opens in a window of its own, with the two other documents.
  HostWindow *listWin = nullptr;
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<KtObject *> entries = Entries(popUp_);
    if (entries.size() != 2) return false;
    RenderInfo *ri = ObtainRenderInfo(entries[0]);
    listWin = ri ? ri->window : nullptr;
    return listWin && listWin != win;
  })) << "the list opened";
  std::vector<KtObject *> entries = Entries(popUp_);
  EXPECT_EQ(KtWordPointer<ImageInstance>(DoMethod(entries[0], Kt_GetUserData)), green);
  EXPECT_EQ(KtWordPointer<ImageInstance>(DoMethod(entries[1], Kt_GetUserData)), blue);
  EXPECT_TRUE(WaitUntil([&] {
    return ShowsColour(listWin, IconOf(entries[0]), 48, 48, kGreen) &&
           ShowsColour(listWin, IconOf(entries[1]), 48, 48, kBlue);
  })) << "the entries show their documents";

  // Released over the blue thumbnail.
  const LayoutBox *pick = Box(ViewOf(IconOf(entries[1])));
  int rx = 0, ry = 0;
  ToRoot(listWin, pick->left + 20, pick->top + 20, &rx, &ry);
  XTestFakeMotionEvent(test_, -1, rx, ry, 0);
  XSync(test_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  Button(false);
  ASSERT_TRUE(chosen.WaitFor(1));
  EXPECT_EQ(chosen.Words(), std::vector<KtWord>{ToKtWord(blue)});
  EXPECT_TRUE(WaitUntil([&] { return base_->activeImage == blue; }));
  EXPECT_TRUE(WaitUntil([&] { return ShowsColour(win, buttonIcon, 48, 48, kBlue); }))
      << "the pop-up shows the chosen document";

  // Pressed again, the list holds the two that are not current now.
  MoveTo(win, face.left + face.width / 2, face.top + face.height / 2);
  Button(true);
  EXPECT_TRUE(WaitUntil([&] {
    std::vector<KtObject *> again = Entries(popUp_);
    return again.size() == 2 &&
           KtWordPointer<ImageInstance>(DoMethod(again[0], Kt_GetUserData)) == red &&
           KtWordPointer<ImageInstance>(DoMethod(again[1], Kt_GetUserData)) == green;
  }));
  MoveTo(win, face.left - 30, face.top - 30);
  Button(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(chosen.Words().size(), 1u) << "a release off the list chooses nothing";
  DisposeObject(window_);
  window_ = nullptr;
}

TEST_F(ImagePopUpXTest, WithOnlyTheCurrentDocumentOrDisabledNothingOpens) {
  ImageInstance *only = Document(40, 40, [](int, int) { return kRed; }, true);
  HostWindow *win = OpenPopUp(only);
  ASSERT_NE(win, nullptr);
  NotifyRecorder opening(popUp_, Kt_PopUpOpening);
  const LayoutBox face = *Box(popUp_);
  auto press = [&] {
    MoveTo(win, face.left + face.width / 2, face.top + face.height / 2);
    Button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Button(false);
  };
  press();
  EXPECT_TRUE(Entries(popUp_).empty());

  // A second document, but the pop-up disabled: still nothing.
  Document(40, 40, [](int, int) { return kGreen; }, true);
  DoMethod(popUp_, Kt_SetPopUpEnabled, 0);
  press();
  EXPECT_TRUE(Entries(popUp_).empty());
  EXPECT_FALSE(opening.WaitFor(1, 200));
  EXPECT_EQ(TopLevelWindows().size(), before_.size() + 1) << "only the pop-up's own window is there";
  DisposeObject(window_);
  window_ = nullptr;
}

}  // namespace
