// The image control panel's icon pop-ups as a person meets them: pressing
// the current layer's icon lists the document's layers and the one let go
// on becomes current, so that the next stroke goes to it; pressing the
// source icon lists the other documents and the one let go on becomes the
// current layer's source image, which a rub-through stroke then shows.
#include <cstdlib>
#include <string>
#include <vector>

#include "app/panels/ImageControlPlugin.h"
#include "app/panels/MainMenuPlugin.h"
#include "image/Image.h"
#include "image/ImageBuffers.h"
#include "image/ImageIcon.h"
#include "image/ImageLock.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

using LayerChoiceWalk = EditorWalk;

// Works the panel's layer and source icon pop-ups with the pointer and checks what the document
// holds afterwards. ChooseFromIconList presses a pop-up, slides onto the entry carrying a given
// user word and lets go; ListedWords reads the entries and chooses nothing. The first test picks
// the lower of two layers, draws, and counts painted pixels in both. The second gives a
// rub-through layer a source picture, compares screen pixels on the stroke with that source, then
// takes the source away. Changes arrive some time after the pointer's action, so the tests poll
// for them before recording results.
constexpr int kWidth = 160, kHeight = 120;
// The stripes have a green of 20 against 100 here, far beyond the tolerance of Near, so a sample
// of the plain picture cannot pass for a stripe.
constexpr uint8_t kRed = 200, kGreen = 100, kBlue = 40;
constexpr int kStrokeY = 60, kStrokeFrom = 30, kStrokeTo = 130;

// The document's current layer and a layer's source image, read under the
// document's lock that the pop-ups' changes are made under.
ImageInstance* CurrentLayerOf(ImageInstance* document)
{
    return ReadLocked(document, static_cast<ImageInstance*>(nullptr),
                      [](ImageInstance* d) { return d->currentLayer; });
}

// The lock taken is the document's although the field read is the layer's, so the layer must be
// one of that document's own.
ImageInstance* SourceImageOf(ImageInstance* document, ImageInstance* layer)
{
    return ReadLocked(document, static_cast<ImageInstance*>(nullptr),
                      [layer](ImageInstance*) { return layer->sourceImage; });
}

// Gives the window an object is shown in, or null when it has no render info or no window. The
// pop-up code relies on this to tell an entry in an open list from one that is not on show.
HostWindow* ShownIn(KtObject* obj)
{
    RenderInfo* ri = ObtainRenderInfo(obj);
    if (!ri)
        return nullptr;
    ObtainSemaphore(&ri->renderSemaphore);
    HostWindow* host = ri->window;
    ReleaseSemaphore(&ri->renderSemaphore);
    return host;
}

// Arrives at the centre in three moves, 6 and 3 pixels short and then on it. With left 100 and
// width 40 the pointer goes to x = 114, 117 and 120, so there is movement as well as arrival.
void MoveOnto(Pointer& pointer, HostWindow* in, KtObject* obj)
{
    const LayoutBox* box = BoxOf(obj);
    for (int step = 0; step < 3; step++)
        pointer.MoveTo(in, box->left + box->width / 2 - (2 - step) * 3, box->top + box->height / 2, 60);
}

NetpbmPicture Plain()
{
    NetpbmPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.channels = 3;
    for (int i = 0; i < kWidth * kHeight; i++)
        picture.pixels.insert(picture.pixels.end(), {kRed, kGreen, kBlue});
    return picture;
}

// Stripes across: each column's colour tells where it came from.
NetpbmPicture Stripes()
{
    // Blue alone is different in each column, from 255 down to 96, while red wraps at 256. The
    // columns sampled later are (150, 20, 205) at x = 50, (240, 20, 175) at 80 and (74, 20, 145)
    // at 110.
    NetpbmPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.channels = 3;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            picture.pixels.insert(picture.pixels.end(), {uint8_t(x * 3 % 256), 20, uint8_t(255 - x)});
    return picture;
}

// Splits a pixel with 8 bits a channel and red on top: 0xC86428 gives 200, 100, 40.
std::vector<int> Rgb(unsigned long pixel)
{
    return {int(pixel >> 16 & 0xff), int(pixel >> 8 & 0xff), int(pixel & 0xff)};
}

// Allows a difference of 6 in each channel. On the stripes a sample two columns off still passes,
// with red 6 and blue 2 away, but three columns off makes red differ by 9. Both vectors must hold
// three values.
bool Near(const std::vector<int>& a, const std::vector<int>& b)
{
    for (size_t i = 0; i < 3; i++)
        if (std::abs(a[i] - b[i]) > 6)
            return false;
    return true;
}

// Presses the icon pop-up, waits for its list, slides onto the entry whose
// user word is `want` and lets go there. False when the list or the entry
// did not show.
bool ChooseFromIconList(Pointer& pointer, KtObject* panel, KtObject* popUp, KtWord want)
{
    HostWindow* in = ShownIn(popUp);
    if (!in)
        return false;
    const LayoutBox* box = BoxOf(popUp);
    pointer.MoveTo(in, box->left + box->width / 2, box->top + box->height / 2, 60);
    pointer.Button(true);
    // Success is told by the entry object and not by its word, because 0 is a valid word to look
    // for: it is the one None carries.
    KtObject* entry = nullptr;
    WaitFor([&] {
        // The list is asked for on each poll, since it may not be on show until the press has been
        // handled.
        KtObject* list = ImageControlListOnShow(panel);
        for (KtObject* member = list ? KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)) : nullptr; member;
             member = KtWordObject(DoMethod(list, Kt_GetNextGroupObject, member)))
            if (DoMethod(member, Kt_GetUserData) == want)
                entry = member;
        // The list has a window other than the pop-up's own. The entry must be shown there and
        // have a width before its box can be used as a place to move to.
        return entry && ShownIn(entry) && ShownIn(entry) != in && BoxOf(entry)->width > 0;
    }, 3000);
    if (entry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        MoveOnto(pointer, ShownIn(entry), entry);
    }
    // The button is released even when no entry was found, so that a failed search does not leave
    // it held down.
    pointer.Button(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // True says that the entry was found, not that the choice took effect; the tests wait for the
    // document to change to learn that.
    return entry != nullptr;
}

// Opens the icon pop-up, reads the user words of the entries it lists and
// lets go off the list, choosing nothing.
std::vector<KtWord> ListedWords(Pointer& pointer, KtObject* panel, KtObject* popUp)
{
    // Empty both when the pop-up is in no window and when no list came up.
    std::vector<KtWord> words;
    HostWindow* in = ShownIn(popUp);
    if (!in)
        return words;
    const LayoutBox* box = BoxOf(popUp);
    pointer.MoveTo(in, box->left + box->width / 2, box->top + box->height / 2, 60);
    pointer.Button(true);
    WaitFor([&] {
        KtObject* list = ImageControlListOnShow(panel);
        KtObject* first = list ? KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)) : nullptr;
        return first && ShownIn(first) && ShownIn(first) != in;
    }, 3000);
    // The entries are read while the button is still held, because the list is on show only during
    // the press.
    KtObject* list = ImageControlListOnShow(panel);
    for (KtObject* member = list ? KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)) : nullptr; member;
         member = KtWordObject(DoMethod(list, Kt_GetNextGroupObject, member)))
        words.push_back(DoMethod(member, Kt_GetUserData));
    // Letting go two pixels inside the pop-up's own corner, away from the list's entries, ends the
    // press without a choice.
    pointer.MoveTo(in, box->left + 2, box->top + 2, 60);
    pointer.Button(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return words;
}

// Counts the layer's non-zero grey pixels under the document's lock. A layer with no grey plane
// counts as 0, and -1 means the lock was not obtained, so a wait for more than 0 goes on in both
// cases.
int PaintedPixels(ImageInstance* document, ImageInstance* layer)
{
    if (!LockImage(document, ImageLockRead))
        return -1;
    int painted = 0;
    for (int y = 0; layer->workGrey && y < layer->height; y++)
        for (int x = 0; x < layer->width; x++)
            painted += layer->workGrey[y][x] != 0;
    UnlockImage(document, ImageLockRead);
    return painted;
}

// The picture's first layer is the bottom one, and a new layer takes over as current. Choosing the
// bottom one again from the list must move both the document's current layer and the icon back to
// it before the stroke is drawn.
TEST_F(LayerChoiceWalk, TheLayerChosenFromTheIconListTakesTheNextStroke)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string path = scratch.file("plain.ppm");
    ASSERT_TRUE(WriteNetpbm(path, Plain()));
    int paintedBottom = -1, paintedTop = -1;
    // These outlive the editor's run and are only compared afterwards, not followed.
    ImageInstance *bottom = nullptr, *top = nullptr, *current = nullptr, *iconShows = nullptr;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        ImageLibBase* base = GetImageLibBase();
        ImageControlPluginParts parts{};
        if (!GetImageControlPluginParts(base->imageControlPanel, &parts))
            return Fail("the panel window holds no image control panel");
        const OpenedPicture opened = OpenInView(path);
        if (!opened.window)
            return Fail("the picture's view did not open");
        ImageInstance* document = opened.document;
        bottom = CurrentLayerOf(document);
        if (!WaitFor([&] { return ImageIconImage(parts.layerIcon) == bottom; }))
            return Fail("the layer icon does not show the current layer");
        DoMethod(ImageObject(document), Kt_NewLayer, ImageKindPaintLayer, kWidth, kHeight, 8);
        // The layer and the icon change separately, so both must have arrived before the list is
        // opened.
        if (!WaitFor([&] { return CurrentLayerOf(document) != bottom && ImageIconImage(parts.layerIcon) == CurrentLayerOf(document); }))
            return Fail("the new layer did not become current");
        top = CurrentLayerOf(document);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!ChooseFromIconList(pointer, base->imageControlPanel, parts.layerIconPopUp, ToKtWord(bottom)))
            return Fail("the layer icon's list did not show the bottom layer");
        WaitFor([&] { return CurrentLayerOf(document) == bottom; });
        current = CurrentLayerOf(document);
        WaitFor([&] { return ImageIconImage(parts.layerIcon) == bottom; });
        iconShows = ImageIconImage(parts.layerIcon);

        // The box's corner serves as the picture's pixel (0, 0), which holds while the view is
        // unscrolled and shows the picture at its own size.
        const int left = opened.view->box->left, topEdge = opened.view->box->top;
        pointer.DragAcross(opened.window, left + kStrokeFrom, left + kStrokeTo, topEdge + kStrokeY);
        WaitFor([&] { return PaintedPixels(document, bottom) > 0; });
        paintedBottom = PaintedPixels(document, bottom);
        paintedTop = PaintedPixels(document, top);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(current, bottom) << "the layer let go on is current";
    EXPECT_EQ(iconShows, bottom) << "the icon follows the current layer";
    // The stroke runs over 130 - 30 = 100 columns, so the count must come to more than one pixel
    // for each.
    EXPECT_GT(paintedBottom, kStrokeTo - kStrokeFrom) << "the stroke went to the chosen layer";
    // Exactly 0 is asked for, so a count of -1 from a failed lock does not pass.
    EXPECT_EQ(paintedTop, 0) << "the layer that was current before stays clear";
}

// The source list is read twice, before and after a source is chosen, because what it offers
// depends on the source the layer already has.
TEST_F(LayerChoiceWalk, ARubThroughLayerPaintsTheSourceChosenFromTheIconList)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string sourcePath = scratch.file("stripes.ppm"), targetPath = scratch.file("plain.ppm");
    const NetpbmPicture stripes = Stripes();
    ASSERT_TRUE(WriteNetpbm(sourcePath, stripes));
    ASSERT_TRUE(WriteNetpbm(targetPath, Plain()));
    // Rows are packed with three bytes a pixel: (50, 60) starts at byte (60 * 160 + 50) * 3 =
    // 28950.
    auto sourcePixel = [&](int x, int y) {
        const uint8_t* p = &stripes.pixels[(size_t(y) * kWidth + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    ImageInstance *source = nullptr, *given = nullptr, *iconShows = nullptr, *afterNone = nullptr;
    std::vector<KtWord> offeredWithout, offeredWith;
    std::vector<std::vector<int>> onStroke, expected;
    std::vector<int> offStroke;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        ImageLibBase* base = GetImageLibBase();
        ImageControlPluginParts parts{};
        if (!GetImageControlPluginParts(base->imageControlPanel, &parts))
            return Fail("the panel window holds no image control panel");
        source = OpenInView(sourcePath).document;
        const OpenedPicture target = OpenInView(targetPath);
        // The target is opened last and must be the active document before the panel is used,
        // since the choice is meant for its layer.
        if (!source || !target.window || !WaitFor([&] { return ActiveDocument() == target.document; }))
            return Fail("the pictures did not open");
        ImageInstance* layer = CurrentLayerOf(target.document);
        PushObjectMessage(ImageObject(layer), Kt_SetLayerMode, "RubThru", 0);
        // The pause gives the mode change time to take hold before the source list is opened and
        // the stroke drawn.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        offeredWithout = ListedWords(pointer, base->imageControlPanel, parts.sourceIconPopUp);
        if (!ChooseFromIconList(pointer, base->imageControlPanel, parts.sourceIconPopUp, ToKtWord(source)))
            return Fail("the source icon's list did not show the other picture");
        WaitFor([&] { return SourceImageOf(target.document, layer) == source; });
        given = SourceImageOf(target.document, layer);
        WaitFor([&] { return ImageIconImage(parts.sourceIcon) == source; });
        iconShows = ImageIconImage(parts.sourceIcon);

        const int left = target.view->box->left, top = target.view->box->top;
        pointer.DragAcross(target.window, left + kStrokeFrom, left + kStrokeTo, top + kStrokeY);
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return Fail("no second connection for the pixels");
        // Columns 50, 80 and 110: the outer two lie 20 pixels inside the stroke's ends, clear of
        // where the brush starts and stops.
        const std::vector<int> columns = {kStrokeFrom + 20, (kStrokeFrom + kStrokeTo) / 2, kStrokeTo - 20};
        auto read = [&] {
            // Cleared on each poll, so the vector holds one sample for each column. If the wait
            // runs out, the last samples remain and the expectations print them.
            onStroke.clear();
            for (int x : columns)
                onStroke.push_back(Rgb(WindowPixel(display, target.window, left + x, top + kStrokeY)));
        };
        // The expected colour is taken at the same coordinates in the source, as both pictures
        // have the same size and the source shows through in place.
        for (int x : columns)
            expected.push_back(sourcePixel(x, kStrokeY));
        WaitFor([&] {
            read();
            for (size_t i = 0; i < columns.size(); i++)
                if (!Near(onStroke[i], expected[i]))
                    return false;
            return true;
        });
        // The point (70, 90) lies within the stroke's columns but 30 rows below it, so it shows
        // whether paint went beyond the line.
        offStroke = Rgb(WindowPixel(display, target.window, left + kStrokeFrom + 40, top + kStrokeY + 30));
        XCloseDisplay(display);

        // With a source the list starts with None, and None takes it away.
        offeredWith = ListedWords(pointer, base->imageControlPanel, parts.sourceIconPopUp);
        if (!ChooseFromIconList(pointer, base->imageControlPanel, parts.sourceIconPopUp, 0))
            return Fail("the source icon's list did not offer None");
        WaitFor([&] { return SourceImageOf(target.document, layer) == nullptr; });
        afterNone = SourceImageOf(target.document, layer);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(given, source) << "the document let go on is the layer's source image";
    EXPECT_EQ(iconShows, source) << "the source icon shows it";
    // The sizes must match before the loop indexes both vectors; a walk that ended early would
    // leave them different.
    ASSERT_EQ(onStroke.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_TRUE(Near(onStroke[i], expected[i])) << "stroke sample " << i << ": " << onStroke[i][0] << ","
                                                    << onStroke[i][1] << "," << onStroke[i][2];
    EXPECT_TRUE(Near(offStroke, {kRed, kGreen, kBlue})) << "away from the stroke the picture is unchanged";
    // Neither the document itself nor the source it has is offered.
    EXPECT_EQ(offeredWithout, std::vector<KtWord>{ToKtWord(source)});
    // The braces make a list of one entry whose word is 0, not an empty list: the only other
    // picture is already the source, which leaves None alone.
    EXPECT_EQ(offeredWith, std::vector<KtWord>{0});
    EXPECT_EQ(afterNone, nullptr);
}

}  // namespace
