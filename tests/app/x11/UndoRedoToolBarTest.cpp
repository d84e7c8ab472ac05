// The tool bar's Undo and Redo as a person meets them: three strokes are
// painted into a picture, Undo takes the newest off the layer and the view,
// Redo brings it back, and the pop-ups list the history and the redo list
// in list trees and undo back to, or redo up to, the entry released on.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/panels/UndoRedoPlugin.h"
#include "image/ActionProtocol.h"
#include "image/History.h"
#include "image/Image.h"
#include "image/HubMethods.h"
#include "image/ImageBuffers.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "kt/core/Notify.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/PopUp.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

constexpr int kWidth = 220, kHeight = 160;
constexpr int kStrokeRows[3] = {40, 80, 120};
constexpr int kStrokeFrom = 40, kStrokeTo = 180;

using UndoRedoToolBar = EditorWalk;

// What a row of the picture shows in the layer and in the view window.
struct Looker {
    Display* display;
    ImageInstance* document;
    ImageViewInstance* view;
    HostWindow* viewWindow;

    // Painted samples along the stroke's row in the current layer.
    int LayerCoverage(int row)
    {
        int painted = 0;
        if (!LockImage(document, ImageLockRead))
            return -1;
        ImageInstance* layer = document->currentLayer;
        if (layer && layer->workGrey) {
            // A stroke stamps the coverage under the semaphore the views
            // composite it under: read under it too.
            const RowsHold hold(layer);
            for (int x = kStrokeFrom + 10; x <= kStrokeTo - 10; x += 10)
                painted += layer->workGrey[row][x] > 64;
        }
        UnlockImage(document, ImageLockRead);
        return painted;
    }
    std::vector<unsigned long> ViewRow(int row)
    {
        std::vector<unsigned long> pixels;
        const int left = view->box->left, top = view->box->top;
        XImage* image = XGetImage(display, viewWindow->XWindow, left, top + row, kWidth, 1, AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        for (int x = 0; x < kWidth; x++)
            pixels.push_back(image->f.get_pixel(image, x, 0) & 0xffffff);
        image->f.destroy_image(image);   // what XDestroyImage does
        return pixels;
    }
    // Samples of the row that differ clearly from the picture as first shown.
    static int Changed(const std::vector<unsigned long>& now, const std::vector<unsigned long>& before)
    {
        if (now.size() != before.size())
            return -1;
        int changed = 0;
        for (int x = kStrokeFrom + 10; x <= kStrokeTo - 10; x += 10) {
            int most = 0;
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(int((now[x] >> shift) & 0xff) - int((before[x] >> shift) & 0xff)));
            changed += most > 40;
        }
        return changed;
    }
};

KtObject* Newest(ImageInstance* document)
{
    KtObject* history = GetImageHistory(document);
    return history ? KtWordObject(DoMethod(history, Kt_GetFirstGroupObject)) : nullptr;
}

// The entries a pop-up's content lists: the items of the list tree in the
// row that comes first in it; none when it holds no list tree.
std::vector<KtObject*> ListedEntries(KtObject* content)
{
    std::vector<KtObject*> entries;
    KtObject* row = content ? KtWordObject(DoMethod(content, Kt_GetFirstGroupObject)) : nullptr;
    KtObject* tree = row ? KtWordObject(DoMethod(row, Kt_GetLastGroupObject)) : nullptr;
    if (!tree || GetClassID(tree) != ListTreeClassWord)
        return entries;
    for (KtObject* member = KtWordObject(DoMethod(tree, Kt_GetFirstGroupObject)); member;
         member = KtWordObject(DoMethod(tree, Kt_GetNextGroupObject, member)))
        if (GetClassID(member) == ListTreeItemClassWord)
            entries.push_back(member);
    return entries;
}

// The pop-up's content as the panel lends it: the slot it fills on opening.
void RememberSlot(KtWord userData, KtObject*, uint32_t, const KtWord* value)
{
    KtWordPointer<std::atomic<KtObject**>>(userData)->store(KtWordPointer<KtObject*>(value[0]));
}

TEST_F(UndoRedoToolBar, UndoRedoAndThePopUpsChangeTheLayerAndTheView)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(picture, MakeSmoothPicture(kWidth, kHeight)));

    constexpr int kSamples = (kStrokeTo - 10 - (kStrokeFrom + 10)) / 10 + 1;
    std::vector<std::string> seen;   // what the layer and the view showed, step by step
    auto note = [&](const std::string& step, Looker& look, std::vector<unsigned long> baseline[3]) {
        std::string line = step + ":";
        for (int s = 0; s < 3; s++)
            line += " " + std::to_string(look.LayerCoverage(kStrokeRows[s])) + "/" +
                    std::to_string(Looker::Changed(look.ViewRow(kStrokeRows[s]), baseline[s]));
        seen.push_back(line);
    };
    std::string expectedNotes[5];
    auto expect = [&](int i, const std::string& step, bool a, bool b, bool c) {
        const bool shown[3] = {a, b, c};
        std::string line = step + ":";
        for (bool on : shown)
            line += " " + std::to_string(on ? kSamples : 0) + "/" + std::to_string(on ? kSamples : 0);
        expectedNotes[i] = line;
    };
    expect(0, "painted", true, true, true);
    expect(1, "undo", true, true, false);
    expect(2, "redo", true, true, true);
    expect(3, "undo back to the second", true, false, false);
    expect(4, "redo up to the second", true, true, false);
    std::vector<std::string> listed, redoListed;

    RequesterRecorder requesters(1);   // the quit question is answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        UndoRedoPluginParts parts{};
        if (!GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &parts))
            return Fail("the tool bar has no undo panel");
        const LayoutBox* redoBox = BoxOf(parts.redoPopUp);
        if (redoBox->width <= 0 || redoBox->left + redoBox->width > main->Width)
            return Fail("the undo panel is not inside the main window");

        auto* document =
            KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picture.c_str()));
        ImageViewInstance* view = FirstViewOf(document);
        HostWindow* viewWin = nullptr;
        if (view && WaitFor([&] { return view->window != nullptr; }))
            viewWin = OpenWindowOf(view->window);
        if (!viewWin)
            return Fail("the picture did not open in a view");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        Display* display = XOpenDisplay(nullptr);
        Looker look{display, document, view, viewWin};
        std::vector<unsigned long> baseline[3];
        for (int s = 0; s < 3; s++)
            baseline[s] = look.ViewRow(kStrokeRows[s]);

        pointer.ClickOn(main, ToolButton("LineTool"));
        WaitFor([] { return ClassOfCurrentTool() == "LineTool"; });
        pointer.ClickOn(main, ToolButton("DrawTool"));
        if (!WaitFor([] { return ClassOfCurrentTool() == "DrawTool"; }))
            return XCloseDisplay(display), Fail("the freehand tool was not chosen");

        KtObject* strokes[3] = {};
        for (int s = 0; s < 3; s++) {
            KtObject* before = Newest(document);
            pointer.DragAcross(viewWin, view->box->left + kStrokeFrom, view->box->left + kStrokeTo,
                               view->box->top + kStrokeRows[s]);
            WaitFor([&] { return Newest(document) != before; });
            strokes[s] = Newest(document);
        }
        auto settle = [&](const std::function<bool()>& until) {
            WaitFor(until, 4000);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        };
        settle([&] { return look.LayerCoverage(kStrokeRows[2]) == kSamples; });
        note("painted", look, baseline);

        pointer.ClickOn(main, parts.undoButton);
        settle([&] { return look.LayerCoverage(kStrokeRows[2]) == 0; });
        note("undo", look, baseline);

        pointer.ClickOn(main, parts.redoButton);
        settle([&] { return look.LayerCoverage(kStrokeRows[2]) == kSamples; });
        note("redo", look, baseline);

        // The undo pop-up: held open, the pointer goes down to the second
        // stroke's entry and is released there.
        auto choose = [&](KtObject* popUp, KtObject* action, std::vector<std::string>* names) {
            std::atomic<KtObject**> slot{nullptr};
            NotifyRecord* record =
                AddNotifyHook(popUp, Kt_PopUpOpening, Kt_EveryTime, RememberSlot, ToKtWord(&slot));
            const LayoutBox* box = BoxOf(popUp);
            pointer.MoveTo(main, box->left + box->width / 2, box->top + box->height / 2, 100);
            pointer.Button(true);
            KtObject* content = nullptr;
            HostWindow* listWindow = nullptr;
            WaitFor([&] {
                KtObject** lent = slot.load();
                content = lent ? *lent : nullptr;
                return content && (listWindow = OpenWindowOf(content, 50)) != nullptr;
            });
            KtObject* entry = nullptr;
            // Entries are the list tree's items naming their action.
            for (KtObject* member : ListedEntries(content)) {
                KtObject* text = KtWordObject(DoMethod(member, Kt_GetFirstGroupObject));
                const char* label = text ? KtWordPointer<const char>(DoMethod(text, Kt_GetLabel)) : nullptr;
                if (DoMethod(member, Kt_GetUserData) == ToKtWord(action))
                    entry = member;
                if (label)
                    names->push_back(label);
            }
            if (entry && listWindow) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const LayoutBox* at = BoxOf(entry);
                pointer.MoveTo(listWindow, at->left + at->width / 2, at->top + at->height / 2, 100);
                pointer.MoveTo(listWindow, at->left + at->width / 2 + 1, at->top + at->height / 2, 100);
            }
            pointer.Button(false);
            RemoveNotify(record);
            return entry != nullptr;
        };
        if (!choose(parts.undoPopUp, strokes[1], &listed))
            return XCloseDisplay(display), Fail("the undo pop-up did not list the second stroke");
        settle([&] { return look.LayerCoverage(kStrokeRows[1]) == 0; });
        note("undo back to the second", look, baseline);

        if (!choose(parts.redoPopUp, strokes[1], &redoListed))
            return XCloseDisplay(display), Fail("the redo pop-up did not list the second stroke");
        settle([&] { return look.LayerCoverage(kStrokeRows[1]) == kSamples; });
        note("redo up to the second", look, baseline);
        XCloseDisplay(display);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    std::string all;
    for (const std::string& line : seen)
        all += line + "\n";
    ASSERT_EQ(seen.size(), 5u) << all;
    for (size_t i = 0; i < seen.size(); i++)
        EXPECT_EQ(seen[i], expectedNotes[i]) << "layer/view samples painted per stroke row\n" << all;
    // The history was listed newest first, the redo list with the third stroke after the second.
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(listed[0], listed[1]);   // three strokes of one tool carry one name
    ASSERT_GE(redoListed.size(), 2u);
}

}  // namespace

namespace {

// Colours an entry shows in the pop-up's window: one for a blank entry,
// more where its texts are drawn.
int ColoursShown(HostWindow* listWindow, const LayoutBox* at)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    std::vector<unsigned long> seen;
    if (XImage* image = XGetImage(display, listWindow->XWindow, at->left, at->top, unsigned(std::max(1, at->width)),
                                  unsigned(std::max(1, at->height)), AllPlanes, ZPixmap)) {
        for (int y = 0; y < image->height; y++)
            for (int x = 0; x < image->width; x++) {
                const unsigned long pixel = image->f.get_pixel(image, x, y) & 0xffffff;
                if (std::find(seen.begin(), seen.end(), pixel) == seen.end())
                    seen.push_back(pixel);
            }
        image->f.destroy_image(image);
    }
    XCloseDisplay(display);
    return int(seen.size());
}

// Opens the pop-up with the button held, reads every entry's texts (joined
// with "|") and the colours the entry of `action` shows, and releases the
// button over that entry.
bool ChooseWithTexts(Pointer& pointer, HostWindow* main, KtObject* popUp, KtObject* action,
                     std::vector<std::string>* entries, int* coloursShown)
{
    std::atomic<KtObject**> slot{nullptr};
    NotifyRecord* record = AddNotifyHook(popUp, Kt_PopUpOpening, Kt_EveryTime, RememberSlot, ToKtWord(&slot));
    const LayoutBox* box = BoxOf(popUp);
    pointer.MoveTo(main, box->left + box->width / 2, box->top + box->height / 2, 100);
    pointer.Button(true);
    KtObject* content = nullptr;
    HostWindow* listWindow = nullptr;
    WaitFor([&] {
        KtObject** lent = slot.load();
        content = lent ? *lent : nullptr;
        return content && (listWindow = OpenWindowOf(content, 50)) != nullptr;
    });
    KtObject* entry = nullptr;
    for (KtObject* member : ListedEntries(content)) {
        std::string texts;
        for (KtObject* text = KtWordObject(DoMethod(member, Kt_GetFirstGroupObject)); text;
             text = KtWordObject(DoMethod(member, Kt_GetNextGroupObject, text))) {
            const char* label = KtWordPointer<const char>(DoMethod(text, Kt_GetLabel));
            texts += std::string(label ? label : "") + "|";
        }
        entries->push_back(texts);
        if (DoMethod(member, Kt_GetUserData) == ToKtWord(action))
            entry = member;
    }
    if (entry && listWindow) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const LayoutBox* at = BoxOf(entry);
        *coloursShown = ColoursShown(listWindow, at);
        pointer.MoveTo(listWindow, at->left + at->width / 2, at->top + at->height / 2, 100);
        pointer.MoveTo(listWindow, at->left + at->width / 2 + 1, at->top + at->height / 2, 100);
    }
    pointer.Button(false);
    RemoveNotify(record);
    return entry != nullptr;
}

// A colour and a paint-mode change of the layer: the undo pop-up lists each
// with what it did, and releasing on the colour step undoes both.
TEST_F(UndoRedoToolBar, ThePopUpShowsWhatEachSettingsStepDidAndUndoesBackToIt)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(picture, MakeSmoothPicture(kWidth, kHeight)));
    std::vector<std::string> entries;
    std::string colourName, modeName, modeAfter;
    uint32_t colourBefore = 0, colourAfter = 0, colourChanged = 0;
    int colourEntryColours = 0;
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        UndoRedoPluginParts parts{};
        if (!GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &parts))
            return Fail("the tool bar has no undo panel");
        auto* document =
            KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picture.c_str()));
        ImageInstance* layer = document ? document->currentLayer : nullptr;
        if (!layer)
            return Fail("the picture did not open with a layer");
        // The colour the layer is to show (it becomes current when rendered),
        // read under the document's lock that the colour steps set it under.
        auto colourOf = [&] {
            if (!LockImage(document, ImageLockRead))
                return ~0u;
            const uint32_t colour =
                uint32_t(layer->pendingColour[0] | layer->pendingColour[1] << 8 | layer->pendingColour[2] << 16);
            UnlockImage(document, ImageLockRead);
            return colour;
        };
        colourBefore = colourOf();
        KtObject* before = Newest(document);
        DoMethod(base->globalImage, Kt_SetGlobalColourRGB, colourBefore ^ 0x00ff8040);
        WaitFor([&] { return Newest(document) != before; });
        KtObject* colour = Newest(document);
        WaitFor([&] { return colourOf() != colourBefore; }, 3000);
        colourChanged = colourOf();
        DoMethod(ImageObject(layer), Kt_SetLayerMode, "Negative");
        WaitFor([&] { return Newest(document) != colour; });
        KtObject* mode = Newest(document);
        if (!colour || !mode || mode == colour)
            return Fail("the colour and the mode change made no two history steps");
        colourName = KtWordPointer<const char>(DoMethod(colour, Kt_GetActionName));
        modeName = KtWordPointer<const char>(DoMethod(mode, Kt_GetActionName));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!ChooseWithTexts(pointer, main, parts.undoPopUp, colour, &entries, &colourEntryColours))
            return Fail("the undo pop-up did not list the colour step");
        WaitFor([&] { return colourOf() == colourBefore; }, 4000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        colourAfter = colourOf();
        char pendingMode[sizeof layer->pendingModeName] = {};
        PendingModeNameOf(layer, pendingMode, sizeof pendingMode);
        modeAfter = pendingMode;
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    // Newest first: the mode step, then (past any Fix the change brought) the colour step.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], modeName + "|Mode: |Negative|");
    const auto colourEntry = std::find(entries.begin(), entries.end(), colourName + "|Colour|");
    EXPECT_NE(colourEntry, entries.end());
    EXPECT_GT(colourEntryColours, 1) << "the colour step's entry shows no text in the pop-up";
    EXPECT_NE(colourChanged, colourBefore);
    EXPECT_EQ(colourAfter, colourBefore);
    EXPECT_EQ(modeAfter, "Paint");
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        EXPECT_NE(shown.title, "Kt.library Internal Error") << shown.text;
}

}  // namespace
