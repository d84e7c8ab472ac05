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
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

#include <X11/keysym.h>

namespace {

using TextToolWalk = EditorWalk;

constexpr int kWidth = 120, kHeight = 80;
// The box, in picture pixels.
constexpr int kX0 = 10, kY0 = 12, kX1 = 110, kY1 = 60;
constexpr int kSize = 24;

TEST_F(TextToolWalk, ABoxPulledTakesTypedTextThatBlinksAndUndoes)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("white.ppm");
    NetpbmPicture white;
    white.width = kWidth, white.height = kHeight, white.channels = 3;
    white.pixels.assign(size_t(kWidth * kHeight * 3), 255);
    ASSERT_TRUE(WriteNetpbm(picture, white));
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
        auto coverage = [&](int x, int y) -> int {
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
        };
        // Inked pixels inside and outside the box.
        auto inked = [&](bool inside) {
            int count = 0;
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++) {
                    const bool in = x >= kX0 && x <= kX1 && y >= kY0 && y <= kY1;
                    if (in == inside && coverage(x, y) > 0)
                        count++;
                }
            return count;
        };
        auto viewPixel = [&](int x, int y) {
            return WindowPixel(display, viewWin, view->box->left + x, view->box->top + y);
        };
        auto key = [&](KeySym keysym, bool shift) {
            const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
            const KeyCode code = XKeysymToKeycode(display, keysym);
            if (shift)
                XTestFakeKeyEvent(display, shiftCode, True, 0);
            XTestFakeKeyEvent(display, code, True, 0);
            XTestFakeKeyEvent(display, code, False, 0);
            if (shift)
                XTestFakeKeyEvent(display, shiftCode, False, 0);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        };

        if (!ChooseTool(pointer, main, "TextTool"))
            return XCloseDisplay(display), Fail("the text tool is not on the tool bar");
        TextToolParts parts{};
        if (GetTextToolParts(base->currentTool.load(), &parts) && parts.sizeField)
            DoMethod(parts.sizeField, Kt_SetNumber, kSize);
        else
            expect(false, "the text tool's panel has a size field");

        // The box pulled from corner to corner.
        const int left = view->box->left, top = view->box->top;
        pointer.MoveTo(viewWin, left + kX0, top + kY0, 100);
        pointer.Button(true);
        for (int i = 1; i <= 20; i++)
            pointer.MoveTo(viewWin, left + kX0 + (kX1 - kX0) * i / 20, top + kY0 + (kY1 - kY0) * i / 20, 20);
        pointer.Button(false);
        WaitFor([] { return ClassOfCurrentTool() == "PositionActionTool"; });
        expect(ClassOfCurrentTool() == "PositionActionTool", "the position tool takes over after the box");
        KtObject* history = GetImageHistory(document);
        KtObject* text = history ? KtWordObject(DoMethod(history, Kt_GetFirstGroupObject)) : nullptr;
        if (!text || GetClassID(text) != TextActionClassWord)
            return XCloseDisplay(display), Fail("the box made no text step");
        int32_t box[4] = {};
        GetTextActionBox(text, box);
        expect(box[0] == kX0 && box[1] == kY0 && box[2] == kX1 - kX0 + 1 && box[3] == kY1 - kY0 + 1,
               "the step's box is the box pulled");

        // "Hello" typed over the view.
        pointer.MoveTo(viewWin, left + kX1 - 2, top + kY1 + 10, 80);
        key(XK_h, true);
        for (KeySym k : {XK_e, XK_l, XK_l, XK_o})
            key(k, false);
        // The keys edit the text under the document's lock: it is copied under it.
        auto typed = [&] {
            std::string copy;
            if (LockImage(document, ImageLockRead)) {
                if (const char* chars = KtWordPointer<const char>(DoMethod(text, Kt_GetTextActionString)))
                    copy = chars;
                UnlockImage(document, ImageLockRead);
            }
            return copy;
        };
        WaitFor([&] { return typed() == "Hello"; });
        expect(typed() == "Hello",
               "the keys typed go into the text");
        WaitFor([&] { return inked(true) > 50; });
        expect(inked(true) > 50, "the glyphs are painted inside the box");
        expect(inked(false) == 0, "nothing is painted outside the box");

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
            states.insert(viewPixel(cx, cy + kSize / 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        expect(states.size() >= 2, "the cursor blinks");
        expect(states.count(0xffffff) == 1, "between blinks the white picture shows again");

        // Undo takes the text off the layer.
        UndoRedoPluginParts undo{};
        GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &undo);
        if (undo.undoButton) {
            pointer.ClickOn(main, undo.undoButton);
            WaitFor([&] { return inked(true) == 0; });
            expect(inked(true) == 0, "undo removes the text");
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

}  // namespace
