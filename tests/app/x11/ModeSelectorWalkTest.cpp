// The paint-mode selector in the running editor's tool bar, used as a
// person uses it: the pop-up is opened with the pointer, the full list is
// asked for and "Negative" chosen from it; the current layer takes that
// mode, a stroke then paints in it, and the arrows step to the next and
// the previous mode.
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/panels/ModeList.h"
#include "app/panels/PaintModeSelectorPlugin.h"
#include "app/panels/UndoRedoPlugin.h"
#include "image/HubMethods.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "kt/widgets/Menus.h"
#include "host/graphics.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

// The stroke runs along y 60 from x 30 to x 130, well inside the 160 by 120 picture, so both its
// midpoint at x 80 and the far corner can be sampled.
constexpr int kWidth = 160, kHeight = 120;
// The negative of this colour is 55, 155, 215. Each channel moves by at least 55, far beyond the
// tolerance in Near, so a plain pixel can't be taken for a negated one.
constexpr uint8_t kRed = 200, kGreen = 100, kBlue = 40;
constexpr int kStrokeY = 60, kStrokeFrom = 30, kStrokeTo = 130;

using ModeSelectorWalk = EditorWalk;

// A null label is turned into an empty string, because building a std::string from a null pointer
// is undefined.
std::string LabelOf(KtObject* text)
{
    const char* label = KtWordPointer<const char>(DoMethod(text, Kt_GetLabel));
    return label ? label : "";
}

// Looks only at the list's direct members and skips those for which ModeItemName gives null; the
// answer is null when no name matches exactly.
KtObject* ItemNamed(KtObject* list, const char* name)
{
    for (KtObject* member = KtWordObject(DoMethod(list, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(list, Kt_GetNextGroupObject, member)))
        if (const char* itemName = ModeItemName(member); itemName && std::strcmp(itemName, name) == 0)
            return member;
    return nullptr;
}

// A pixel of a window as 0xRRGGBB on the walker's own connection.
unsigned long PixelAt(Display* display, HostWindow* win, int x, int y)
{
    // A failed read returns all bits set, which Near sees as 255, 255, 255. That is neither the
    // picture's colour nor its negative, so it can't pass for either.
    XImage* image = XGetImage(display, win->XWindow, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return ~0ul;
    // The server's 24-bit visual: one 32-bit word per pixel.
    uint32_t word = 0;
    if (image->bits_per_pixel == 32)
        std::memcpy(&word, image->data, sizeof word);
    // This frees the pixel data along with the image, so the word has to be copied out first.
    image->f.destroy_image(image);
    return word & 0xffffff;
}

// Each channel may differ by up to 6 either way: for an expected 55, the values 49 to 61 pass. The
// casts to int come before the subtraction because an unsigned difference below zero would wrap.
bool Near(unsigned long pixel, int r, int g, int b)
{
    return std::abs(int(pixel >> 16 & 0xff) - r) <= 6 && std::abs(int(pixel >> 8 & 0xff) - g) <= 6 &&
           std::abs(int(pixel & 0xff) - b) <= 6;
}

// The walk only gathers values into these locals; they are compared after RunWalking has returned.
TEST_F(ModeSelectorWalk, ChooseNegativeFromThePopUpPaintWithItAndStepWithTheArrows)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picturePath = scratch.file("plain.ppm");
    NetpbmPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.channels = 3;
    for (int i = 0; i < kWidth * kHeight; i++)
        picture.pixels.insert(picture.pixels.end(), {kRed, kGreen, kBlue});
    ASSERT_TRUE(WriteNetpbm(picturePath, picture));

    std::string chosenMode, chosenLabel, afterNext, afterPrevious, labelAfterSteps, failedStep;
    unsigned long onStroke = 0, offStroke = 0;
    bool titleHidden = false;
    // Without render info for the label both keep these start values, and the width check then
    // holds as 0 >= -1.
    int32_t labelRoom = 0, labelNeeds = -1;
    std::string afterUndo;
    RequesterRecorder requesters(1);   // the quit requester is answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        KtObject* selector = RunningToolBar().modeSelector;
        const PaintModeSelectorParts parts = GetPaintModeSelectorParts(selector);
        if (!parts.popUp)
            return Fail("the tool bar has no mode selector");
        // In the tool-bar row the panel is no taller than its own row.
        titleHidden = BoxOf(selector)->height <= BoxOf(parts.popUp)->height + 8;

        auto* document =
            KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picturePath.c_str()));
        ImageViewInstance* view = FirstViewOf(document);
        HostWindow* viewWin = nullptr;
        // viewWin stays null both when the document has no view and when the view's window doesn't
        // come in time, so the one check below covers both.
        if (view && WaitFor([&] { return view->window != nullptr; }))
            viewWin = OpenWindowOf(view->window);
        if (!viewWin)
            return Fail("the picture's view window did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));

        auto choose = [&](KtObject* item) { return pointer.ChooseFromPopUp(main, parts.popUp, item, 40, 80); };
        KtObject* uncategorised = ItemNamed(parts.fileList, UncategorisedItemName);
        if (!uncategorised || !choose(uncategorised))
            return Fail("the pop-up did not show the file's list with the full-list item");
        // The full-list item swaps the pop-up's content instead of choosing a mode. The swap must
        // be done before the pop-up is opened again, or "Negative" would be sought in a list that
        // isn't showing.
        if (!WaitFor([&] { return KtWordObject(DoMethod(parts.content, Kt_GetFirstGroupObject)) == parts.flatList; }))
            return Fail("choosing the full-list item did not put the flat list in the pop-up");
        KtObject* negative = ItemNamed(parts.flatList, "Negative");
        if (!choose(negative))
            return Fail("the pop-up did not open with the flat list");
        // The result of the wait is ignored on purpose: after a timeout the mode found is still
        // stored, and the comparison at the end reports it.
        WaitFor([] { return PendingMode() == "Negative"; });
        chosenMode = PendingMode();
        WaitFor([&] { return LabelOf(parts.label) == "Negative"; });
        chosenLabel = LabelOf(parts.label);
        // The label has room for the whole name, not only for the one it
        // showed when the tool bar was laid out.
        if (RenderInfo* ri = ObtainRenderInfo(parts.label)) {
            labelRoom = BoxOf(parts.label)->width;
            labelNeeds = TextLength(ri->rastPort, "Negative", 8);
            ReleaseRenderInfo(ri);
        }

        // Picture positions are offset by the view's box to get window positions: picture x 30 is
        // pressed at left + 30.
        const int left = view->box->left, top = view->box->top;
        pointer.DragAcross(viewWin, left + kStrokeFrom, left + kStrokeTo, top + kStrokeY);
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return Fail("no second connection for the pixels");
        // The pixel is read again until the negative shows. onStroke keeps the last reading, so a
        // failure can print the colour that was really there.
        WaitFor([&] {
            onStroke = PixelAt(display, viewWin, left + (kStrokeFrom + kStrokeTo) / 2, top + kStrokeY);
            return Near(onStroke, 255 - kRed, 255 - kGreen, 255 - kBlue);
        });
        // This point is 50 rows above the stroke and 20 columns left of its start.
        offStroke = PixelAt(display, viewWin, left + 10, top + 10);
        XCloseDisplay(display);

        pointer.ClickOn(main, parts.next);
        WaitFor([] { return PendingMode() == "OctaVision"; });
        afterNext = PendingMode();
        // Each step is waited for before the next click, so that it starts from the mode the last
        // one set: OctaVision, then Negative, then FlipY.
        pointer.ClickOn(main, parts.previous);
        // Back to the mode that is active while OctaVision still waits.
        WaitFor([] { return PendingMode() == "Negative"; });
        pointer.ClickOn(main, parts.previous);
        WaitFor([] { return PendingMode() == "FlipY"; });
        afterPrevious = PendingMode();
        WaitFor([&] { return LabelOf(parts.label) == "FlipY"; });
        labelAfterSteps = LabelOf(parts.label);
        // Undo right after a mode change takes the change back.
        UndoRedoPluginParts undo{};
        if (GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &undo)) {
            pointer.ClickOn(main, undo.undoButton);
            // Any mode other than FlipY ends the wait; which one Undo brings back is not fixed
            // here.
            WaitFor([] { return PendingMode() != "FlipY"; });
            afterUndo = PendingMode();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_EQ(status, 0);
    // A step that fails leaves the walk early with later values unset, so the test stops here
    // rather than reporting those as well.
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(requesters.count(), 1u) << "nothing but the quit question was asked";
    EXPECT_TRUE(titleHidden) << "the selector shows its title bar in the tool-bar row";
    EXPECT_EQ(chosenMode, "Negative") << "the current layer did not take the chosen mode";
    EXPECT_EQ(chosenLabel, "Negative");
    EXPECT_GE(labelRoom, labelNeeds) << "the label cuts the mode's name";
    EXPECT_TRUE(Near(onStroke, 255 - kRed, 255 - kGreen, 255 - kBlue))
        << "the stroke did not paint the negative: 0x" << std::hex << onStroke;
    // The picture's own colour must remain here, which shows that the mode changed only what the
    // stroke touched.
    EXPECT_TRUE(Near(offStroke, kRed, kGreen, kBlue)) << "away from the stroke: 0x" << std::hex << offStroke;
    EXPECT_EQ(afterNext, "OctaVision") << "next after Negative";
    EXPECT_EQ(afterPrevious, "FlipY") << "previous twice from OctaVision";
    EXPECT_EQ(labelAfterSteps, "FlipY") << "the label follows the arrows";
    // An empty afterUndo means the undo button's parts were not obtained, and that counts as a
    // failure too.
    EXPECT_FALSE(afterUndo.empty() || afterUndo == "FlipY") << "Undo left the mode change: " << afterUndo;
}

}  // namespace
