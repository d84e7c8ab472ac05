// The text tool as a person meets it in the running editor: chosen on the
// tool bar, a box pulled over the view, a word typed, the cursor blinking,
// and undo taking the text away again.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/panels/UndoRedoPlugin.h"
#include "edit/actions/TextAction.h"
#include "edit/tools/TextTool.h"
#include "image/History.h"
#include "image/ImageLock.h"
#include "kt/widgets/StringEdit.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

#include <X11/keysym.h>

namespace {

using TextToolWalk = EditorWalk;

constexpr int kWidth = 120, kHeight = 80;
// The box, in picture pixels.
constexpr int kX0 = 10, kY0 = 12, kX1 = 110, kY1 = 60;
constexpr int kSize = 24;

std::string WhitePicture(ScratchDirectory& scratch)
{
    const std::string picture = scratch.file("white.ppm");
    NetpbmPicture white;
    white.width = kWidth, white.height = kHeight, white.channels = 3;
    white.pixels.assign(size_t(kWidth * kHeight * 3), 255);
    return WriteNetpbm(picture, white) ? picture : "";
}

// The person's hands on the editor over the picture's view, and what the
// layer holds.
struct TextHand {
    Display* display;
    Pointer& pointer;
    ImageInstance* document;
    ImageViewInstance* view;
    HostWindow* viewWin;

    int Coverage(int x, int y)
    {
        int value = -1;
        if (!LockImage(document, ImageLockRead))
            return -1;
        // A replay rebuilds the layer under the document's lock, held
        // exclusively.
        ImageInstance* layer = document->currentLayer;
        if (layer && LockImage(layer, ImageLockRead)) {
            if (layer->workGrey && x < layer->width && y < layer->height)
                value = layer->workGrey[y][x];
            UnlockImage(layer, ImageLockRead);
        }
        UnlockImage(document, ImageLockRead);
        return value;
    }
    // Inked pixels inside or outside the box.
    int Inked(bool inside)
    {
        int count = 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                const bool in = x >= kX0 && x <= kX1 && y >= kY0 && y <= kY1;
                if (in == inside && Coverage(x, y) > 0)
                    count++;
            }
        return count;
    }
    // Pixels inside the box that are neither bare nor fully inked: the
    // smoothed edges of the glyphs.
    int Smoothed()
    {
        int count = 0;
        for (int y = kY0; y <= kY1; y++)
            for (int x = kX0; x <= kX1; x++) {
                const int c = Coverage(x, y);
                count += c > 0 && c < 255;
            }
        return count;
    }
    unsigned long ViewPixel(int x, int y)
    {
        return WindowPixel(display, viewWin, view->box->left + x, view->box->top + y);
    }
    void Key(KeySym keysym, bool shift = false)
    {
        pointer.Key(keysym, shift);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The box pulled from corner to corner.
    void PullBox()
    {
        const int left = view->box->left, top = view->box->top;
        pointer.MoveTo(viewWin, left + kX0, top + kY0, 100);
        pointer.Button(true);
        for (int i = 1; i <= 20; i++)
            pointer.MoveTo(viewWin, left + kX0 + (kX1 - kX0) * i / 20, top + kY0 + (kY1 - kY0) * i / 20, 20);
        pointer.Button(false);
    }
    // "Hello" typed over the view.
    void TypeHello()
    {
        pointer.MoveTo(viewWin, view->box->left + kX1 - 2, view->box->top + kY1 + 10, 80);
        Key(XK_h, true);
        for (KeySym k : {XK_e, XK_l, XK_l, XK_o})
            Key(k);
    }
    // The text as typed, copied under the document's lock that the keys
    // edit it under.
    std::string Typed(KtObject* text)
    {
        std::string copy;
        if (LockImage(document, ImageLockRead)) {
            if (const char* chars = KtWordPointer<const char>(DoMethod(text, Kt_GetTextActionString)))
                copy = chars;
            UnlockImage(document, ImageLockRead);
        }
        return copy;
    }
    KtObject* NewestStep()
    {
        KtObject* history = GetImageHistory(document);
        KtObject* step = history ? KtWordObject(DoMethod(history, Kt_GetFirstGroupObject)) : nullptr;
        return step && GetClassID(step) == TextActionClassWord ? step : nullptr;
    }
};

TEST_F(TextToolWalk, ABoxPulledTakesTypedTextThatBlinksAndUndoes)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = WhitePicture(scratch);
    ASSERT_FALSE(picture.empty());
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    std::vector<std::string> seen;
    auto expect = [&](bool ok, const std::string& what) {
        if (!ok)
            seen.push_back(what);
    };

    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        const OpenedPicture opened = OpenInView(picture);
        ImageInstance* document = opened.document;
        ImageViewInstance* view = opened.view;
        HostWindow* viewWin = opened.window;
        if (!viewWin)
            return Fail("the picture did not open in a view");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Display* display = XOpenDisplay(nullptr);
        TextHand hand{display, pointer, document, view, viewWin};
        if (!ChooseTool(pointer, main, "TextTool"))
            return XCloseDisplay(display), Fail("the text tool is not on the tool bar");
        TextToolParts parts{};
        if (GetTextToolParts(base->currentTool.load(), &parts) && parts.sizeField)
            DoMethod(parts.sizeField, Kt_SetNumber, kSize);
        else
            expect(false, "the text tool's panel has a size field");

        hand.PullBox();
        WaitFor([] { return ClassOfCurrentTool() == "PositionActionTool"; });
        expect(ClassOfCurrentTool() == "PositionActionTool", "the position tool takes over after the box");
        KtObject* text = hand.NewestStep();
        if (!text)
            return XCloseDisplay(display), Fail("the box made no text step");
        int32_t box[4] = {};
        GetTextActionBox(text, box);
        expect(box[0] == kX0 && box[1] == kY0 && box[2] == kX1 - kX0 + 1 && box[3] == kY1 - kY0 + 1,
               "the step's box is the box pulled");

        hand.TypeHello();
        WaitFor([&] { return hand.Typed(text) == "Hello"; });
        expect(hand.Typed(text) == "Hello",
               "the keys typed go into the text");
        WaitFor([&] { return hand.Inked(true) > 50; });
        expect(hand.Inked(true) > 50, "the glyphs are painted inside the box");
        expect(hand.Inked(false) == 0, "nothing is painted outside the box");

        // The cursor blinks after the last letter; each blink gives the
        // pixels under it back.
        int32_t index = 0, cx = 0, cy = 0;
        if (LockImage(document, ImageLockRead)) {
            GetTextCursor(text, &index, &cx, &cy);
            UnlockImage(document, ImageLockRead);
        }
        expect(index == 5, "the cursor stands after the fifth letter");
        std::set<unsigned long> states;
        for (int i = 0; i < 40; i++) {
            states.insert(hand.ViewPixel(cx, cy + kSize / 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        expect(states.size() >= 2, "the cursor blinks");
        expect(states.count(0xffffff) == 1, "between blinks the white picture shows again");

        // Undo takes the text off the layer.
        UndoRedoPluginParts undo{};
        GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &undo);
        if (undo.undoButton) {
            pointer.ClickOn(main, undo.undoButton);
            WaitFor([&] { return hand.Inked(true) == 0; });
            expect(hand.Inked(true) == 0, "undo removes the text");
        } else {
            expect(false, "the undo button");
        }
        ChooseTool(pointer, main, "DrawTool");
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    std::string all;
    for (const std::string& line : seen)
        all += line + "\n";
    EXPECT_TRUE(seen.empty()) << all;
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        EXPECT_EQ(shown.title.find("Internal Error"), std::string::npos) << shown.title << ": " << shown.text;
}

// The text tool's panel on the text just typed: the tool chosen again on
// the tool bar, a size typed into its size field makes the text bigger,
// and the smoothing pop-up's first entry paints it without smoothed
// edges; undo still takes the text off.
TEST_F(TextToolWalk, ThePanelsSizeAndSmoothingChangeTheTextJustTyped)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = WhitePicture(scratch);
    ASSERT_FALSE(picture.empty());
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    WalkFaults seen;
    auto expect = [&](bool ok, const std::string& what) { seen.expect(ok, what); };
    constexpr int kBigger = 40;
    int inkedSmall = 0, inkedBig = 0, smoothedBefore = 0, smoothedAfter = 0;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        const OpenedPicture opened = OpenInViewSettled(picture);
        if (!opened.window)
            return Fail("the picture did not open in a view");
        Display* display = XOpenDisplay(nullptr);
        TextHand hand{display, pointer, opened.document, opened.view, opened.window};
        if (!ChooseTool(pointer, main, "TextTool"))
            return XCloseDisplay(display), Fail("the text tool is not on the tool bar");
        KtObject* textTool = base->currentTool.load();
        TextToolParts parts{};
        if (!GetTextToolParts(textTool, &parts) || !parts.sizeField || !parts.antiAlias)
            return XCloseDisplay(display), Fail("the text tool's panel has no size field or smoothing choice");
        DoMethod(parts.sizeField, Kt_SetNumber, kSize);
        hand.PullBox();
        WaitFor([] { return ClassOfCurrentTool() == "PositionActionTool"; });
        KtObject* text = hand.NewestStep();
        if (!text)
            return XCloseDisplay(display), Fail("the box made no text step");
        hand.TypeHello();
        WaitFor([&] { return hand.Typed(text) == "Hello" && hand.Inked(true) > 50; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        inkedSmall = hand.Inked(true);
        smoothedBefore = hand.Smoothed();

        // Back to the text tool: its panel shows again.
        if (!ChooseTool(pointer, main, "TextTool"))
            return XCloseDisplay(display), Fail("the text tool could not be chosen again");
        HostWindow* panelWin = OpenHostWindowOf(parts.sizeField, 3000);
        if (!panelWin || !WaitFor([&] { return BoxOf(parts.sizeField)->width > 0; }, 3000))
            return XCloseDisplay(display), Fail("the text tool's panel is not shown");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // A size typed into the field and confirmed with Return (the panel
        // window given the keys, as a window manager does on the click).
        ActivateWindow(panelWin);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const LayoutBox* field = BoxOf(parts.sizeField);
        pointer.MoveTo(panelWin, field->left + field->width - 3, field->top + field->height / 2, 80);
        pointer.Button(true);
        pointer.Button(false);
        for (int i = 0; i < 5; i++)
            hand.Key(XK_BackSpace);
        hand.Key(XK_4);
        hand.Key(XK_0);
        hand.Key(XK_Return);
        WaitFor([&] { return DoMethod(text, Kt_GetTextActionFontSize) == KtWord(kBigger); }, 3000);
        expect(DoMethod(text, Kt_GetTextActionFontSize) == KtWord(kBigger),
               "the text's size is " + std::to_string(DoMethod(text, Kt_GetTextActionFontSize)) + " after typing " +
                   std::to_string(kBigger) + " (the field reads " + StringEditTextOf(parts.sizeField) + ", " +
                   std::to_string(DoMethod(parts.sizeField, Kt_GetNumber)) + ")");
        WaitFor([&] { return hand.Inked(true) > inkedSmall * 3 / 2; }, 4000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        inkedBig = hand.Inked(true);
        // Lines too wide for the box break; the lines below may run past
        // its foot, never past its sides.
        int beside = 0;
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++)
                beside += (x < kX0 || x > kX1) && hand.Coverage(x, y) > 0;
        expect(beside == 0, "the bigger text is painted beside its box");

        // The first smoothing entry: no smoothed edges.
        const std::vector<KtObject*> choices = Members(parts.antiAlias);
        if (choices.empty() || !pointer.ChooseFromPopUp(panelWin, parts.antiAlias, choices.front()))
            expect(false, "the smoothing pop-up did not open");
        WaitFor([&] { return DoMethod(text, Kt_GetTextActionAntiAlias) == 1; }, 3000);
        expect(DoMethod(text, Kt_GetTextActionAntiAlias) == 1,
               "the text's smoothing is " + std::to_string(DoMethod(text, Kt_GetTextActionAntiAlias)));
        WaitFor([&] { return hand.Smoothed() == 0; }, 4000);
        smoothedAfter = hand.Smoothed();

        KtObject* undoButton = UndoButton();
        expect(undoButton != nullptr, "the undo button");
        if (undoButton) {
            pointer.ClickOn(main, undoButton);
            expect(WaitFor([&] { return hand.Inked(true) == 0; }), "undo left the text");
        }
        ChooseTool(pointer, main, "DrawTool");
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(seen.empty()) << seen.all();
    EXPECT_GT(inkedBig, inkedSmall * 3 / 2) << "the text did not grow with its size";
    EXPECT_GT(smoothedBefore, 0) << "the text typed first has smoothed edges";
    EXPECT_EQ(smoothedAfter, 0) << "without smoothing every inked pixel is full";
}

}  // namespace
