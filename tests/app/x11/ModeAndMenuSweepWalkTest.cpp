// A sweep through the running editor as a person tries everything once:
// every paint mode of the mode selector's full list chosen with the
// pointer, a short stroke painted in it with the draw tool, undone and
// redone; and the main menu's commands that need no file requester run on
// a document and undone. Nothing on the way may bring up a requester but
// the ones a command shows by design, and undo always gives the pixels
// back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/panels/MainMenuPlugin.h"
#include "app/panels/ModeList.h"
#include "app/panels/PaintModeSelectorPlugin.h"
#include "app/panels/UndoRedoPlugin.h"
#include "image/HubMethods.h"
#include "image/ImageLock.h"
#include "image/PixelRoutines.h"
#include "kt/widgets/Menus.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/app/x11/MenuWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

using SweepWalk = EditorWalk;

constexpr int kWidth = 160, kHeight = 120;
constexpr uint8_t kRed = 200, kGreen = 100, kBlue = 40;
constexpr int kStrokeY = 60, kStrokeFrom = 40, kStrokeTo = 120;

NetpbmPicture PlainPicture()
{
    NetpbmPicture picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.channels = 3;
    for (int i = 0; i < kWidth * kHeight; i++)
        picture.pixels.insert(picture.pixels.end(), {kRed, kGreen, kBlue});
    return picture;
}

// The document's size and composed picture, read under its lock and the
// render semaphore that renders write their rows under.
struct Snapshot {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    bool operator==(const Snapshot&) const = default;
};
Snapshot Take(ImageInstance* document)
{
    Snapshot s;
    if (!document || !LockImage(document, ImageLockRead))
        return s;
    ObtainSemaphore(&document->renderSemaphore);
    s.width = document->width;
    s.height = document->height;
    if (document->workR)
        for (int y = 0; y < s.height; y++)
            for (int x = 0; x < s.width; x++)
                s.pixels.insert(s.pixels.end(), {document->workR[y][x], document->workG[y][x], document->workB[y][x]});
    ReleaseSemaphore(&document->renderSemaphore);
    UnlockImage(document, ImageLockRead);
    return s;
}

// Whether two pictures of the document's size agree on every row more than
// a brush's reach above or below the stroke.
bool SameAwayFromTheStroke(const Snapshot& a, const Snapshot& b)
{
    constexpr int kReach = 30;
    if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size())
        return false;
    const size_t rowBytes = size_t(a.width) * 3;
    for (int y = 0; y < a.height; y++)
        if (std::abs(y - kStrokeY) > kReach &&
            !std::equal(a.pixels.begin() + y * rowBytes, a.pixels.begin() + (y + 1) * rowBytes,
                        b.pixels.begin() + y * rowBytes))
            return false;
    return true;
}

// A row of the view window's pixels along the stroke.
std::vector<unsigned long> StrokeRow(Display* display, HostWindow* win, ImageViewInstance* view)
{
    std::vector<unsigned long> row;
    XImage* image = XGetImage(display, win->XWindow, view->box->left + kStrokeFrom, view->box->top + kStrokeY,
                              kStrokeTo - kStrokeFrom + 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return row;
    for (int x = 0; x <= kStrokeTo - kStrokeFrom; x++)
        row.push_back(image->f.get_pixel(image, x, 0) & 0xffffff);
    image->f.destroy_image(image);
    return row;
}

std::string Titles(const std::vector<RequesterRecorder::Shown>& shown)
{
    std::string all;
    for (const RequesterRecorder::Shown& s : shown)
        all += "\"" + s.title + "\": " + s.text + "\n";
    return all;
}

// The modes that change a plain picture under a stroke with the settings
// they start with; the others move or mix pixels that are all alike.
const std::set<std::string> kChangesAPlainPicture = {
    "Paint", "Fire", "Negative", "ColourToGrey", "Colourize", "DifferenceRGB", "Solarize", "Threshold",
    "Posterize", "Emboss",
};

TEST_F(SweepWalk, EveryModeOfTheSelectorPaintsAStrokeThatUndoTakesAwayAndRedoBringsBack)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picturePath = scratch.file("plain.ppm");
    ASSERT_TRUE(WriteNetpbm(picturePath, PlainPicture()));
    std::vector<std::string> faults;
    std::vector<RequesterRecorder::Shown> unexpected;
    size_t modesPainted = 0;
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        const PaintModeSelectorParts parts = GetPaintModeSelectorParts(RunningToolBar().modeSelector);
        UndoRedoPluginParts undo{};
        if (!parts.popUp || !GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &undo))
            return Fail("the tool bar has no mode selector or no undo buttons");
        const OpenedPicture opened = OpenInView(picturePath);
        if (!opened.window)
            return Fail("the picture did not open in a view");
        ImageInstance* document = opened.document;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // The editor starts with the draw tool; a click on the current
        // tool's button would step it to its second state (filled).
        if (ClassOfCurrentTool() != "DrawTool" && !ChooseTool(pointer, main, "DrawTool"))
            return Fail("the draw tool is not on the tool bar");
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return Fail("no second connection for the pixels");

        auto choose = [&](KtObject* item) { return pointer.ChooseFromPopUp(main, parts.popUp, item); };
        auto flatListShown = [&] {
            return KtWordObject(DoMethod(parts.content, Kt_GetFirstGroupObject)) == parts.flatList;
        };
        auto settled = [&](const std::function<bool(const Snapshot&)>& done) {
            Snapshot s;
            WaitFor([&] { return done(s = Take(document)); }, 4000);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return Take(document);
        };
        const Snapshot plain = Take(document);
        const std::vector<unsigned long> plainRow = StrokeRow(display, opened.window, opened.view);

        for (std::size_t index = 0; index < FlatModeNameCount; index++) {
            const char* mode = FlatModeNames[index];
            if (!mode)
                continue;
            const std::string name = mode;
            if (!flatListShown()) {
                KtObject* uncategorised = FindModeItem(parts.fileList, UncategorisedItemName);
                if (!uncategorised || !choose(uncategorised) || !WaitFor(flatListShown)) {
                    faults.push_back(name + ": the pop-up did not give the full list");
                    break;
                }
            }
            KtObject* item = FindModeItem(parts.flatList, mode);
            if (!item || !choose(item) || !WaitFor([&] { return PendingMode() == name; })) {
                faults.push_back(name + ": could not be chosen (the layer's mode is \"" + PendingMode() + "\")");
                continue;
            }
            requesters.clear();
            const Snapshot before = Take(document);
            const int left = opened.view->box->left, top = opened.view->box->top;
            pointer.DragAcross(opened.window, left + kStrokeFrom, left + kStrokeTo, top + kStrokeY);
            const bool changes = kChangesAPlainPicture.count(name) != 0;
            const Snapshot painted = settled([&](const Snapshot& s) { return !changes || s != before; });
            std::vector<unsigned long> row;
            WaitFor([&] { return (row = StrokeRow(display, opened.window, opened.view)) != plainRow || !changes; });
            if (changes && painted == before)
                faults.push_back(name + ": the stroke left the picture as it was");
            if (changes && row == plainRow)
                faults.push_back(name + ": the view shows no stroke");
            if (!SameAwayFromTheStroke(before, painted))
                faults.push_back(name + ": the stroke changed pixels far from it");
            modesPainted++;

            pointer.ClickOn(main, undo.undoButton);
            const Snapshot undone = settled([&](const Snapshot& s) { return s == before; });
            if (undone != before)
                faults.push_back(name + ": undo did not give the picture back");
            if (undone == plain) {
                WaitFor([&] { return StrokeRow(display, opened.window, opened.view) == plainRow; });
                if (StrokeRow(display, opened.window, opened.view) != plainRow)
                    faults.push_back(name + ": after undo the view still shows the stroke");
            }
            // Redo paints the stroke again pixel for pixel (a mode that
            // draws at random draws the same values again).
            pointer.ClickOn(main, undo.redoButton);
            if (settled([&](const Snapshot& s) { return s == painted; }) != painted)
                faults.push_back(name + ": redo did not paint the stroke again");
            // Back to the plain picture for the next mode.
            pointer.ClickOn(main, undo.undoButton);
            settled([&](const Snapshot& s) { return s == before; });
            for (const RequesterRecorder::Shown& shown : requesters.shown())
                unexpected.push_back({name + ": " + shown.title, shown.text});
        }
        XCloseDisplay(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        requesters.clear();
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    std::string all;
    for (const std::string& line : faults)
        all += line + "\n";
    EXPECT_TRUE(faults.empty()) << all;
    EXPECT_TRUE(unexpected.empty()) << Titles(unexpected);
    size_t listed = 0;
    for (std::size_t index = 0; index < FlatModeNameCount; index++)
        listed += FlatModeNames[index] != nullptr;
    EXPECT_EQ(modesPainted, listed) << "every mode of the list painted a stroke";
}

int ViewCount(ImageInstance* document)
{
    if (!document || !LockImage(document, ImageLockRead))
        return -1;
    int count = 0;
    for (ExecNode* node = document->views.Head; node && node->Succ; node = node->Succ)
        count++;
    UnlockImage(document, ImageLockRead);
    return count;
}

int DocumentCount()
{
    ImageLibBase* base = GetImageLibBase();
    ObtainSemaphore(&base->imageListSemaphore);
    int count = 0;
    for (ExecNode* node = base->documents.Head; node && node->Succ; node = node->Succ)
        count++;
    ReleaseSemaphore(&base->imageListSemaphore);
    return count;
}

// Each command of the Image menu and the File menu's document commands
// that ask for no file, chosen with the pointer on a picture, then Undo on
// the tool bar. The commands that change the picture change it; Undo gives
// it back whole after the scaling and rotating steps, while a fill or an
// invert of the whole document is no history step and stays; the other
// commands leave the picture alone.
TEST_F(SweepWalk, TheMenuCommandsOnADocumentAskNothingAndUndoGivesThePictureBack)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picturePath = scratch.file("smooth.ppm");
    ASSERT_TRUE(WriteNetpbm(picturePath, MakeSmoothPicture(kWidth, kHeight)));
    enum Menu { File, Image };
    struct Command {
        const char* name;
        uint32_t command;
        Menu menu;
        bool inSubMenu;
        bool changesPixels;
        bool undoable;
    };
    const std::vector<Command> commands = {
        {"Double Size", MenuDoubleSize, Image, true, true, true},
        {"Half Size", MenuHalfSize, Image, true, true, true},
        {"Rotate 270", MenuRotate270, Image, true, true, true},
        {"Rotate 180", MenuRotate180, Image, true, true, true},
        {"Rotate 90", MenuRotate90, Image, true, true, true},
        {"Fit to Screen", MenuFitView, Image, false, false, true},
        {"Screen Grab", MenuScreenGrab, File, true, false, true},
        {"Invert", MenuInvert, Image, false, true, false},
        {"Fill Black", MenuFillBlack, Image, true, true, false},
        {"Fill White", MenuFillWhite, Image, true, true, false},
        {"Fill Colour", MenuFillColour, Image, true, true, false},
    };
    std::vector<std::string> faults;
    std::vector<RequesterRecorder::Shown> unexpected;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        UndoRedoPluginParts undo{};
        if (!GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &undo))
            return Fail("no undo button");
        const OpenedPicture opened = OpenInView(picturePath);
        if (!opened.window)
            return Fail("the picture did not open in a view");
        ImageInstance* document = opened.document;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        // A colour of its own for Fill Colour.
        DoMethod(base->globalImage, Kt_SetGlobalColourRGB, 0x2050a0u);
        auto settled = [&](const std::function<bool(const Snapshot&)>& done) {
            Snapshot s;
            WaitFor([&] { return done(s = Take(document)); }, 4000);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            return Take(document);
        };
        auto menuOf = [&](Menu menu) { return menu == File ? MainFileMenu() : MainImageMenu(); };
        auto record = [&](const std::string& name) {
            for (const RequesterRecorder::Shown& shown : requesters.shown())
                unexpected.push_back({name + ": " + shown.title, shown.text});
            requesters.clear();
        };
        requesters.clear();

        for (const Command& c : commands) {
            if (!FindMainMenuItem(c.command)) {
                faults.push_back(std::string(c.name) + ": not in the menu");
                continue;
            }
            const Snapshot before = Take(document);
            if (!Choose(pointer, main, menuOf(c.menu), c.command, c.inSubMenu)) {
                faults.push_back(std::string(c.name) + ": could not be chosen");
                continue;
            }
            const Snapshot after = settled([&](const Snapshot& s) { return !c.changesPixels || s != before; });
            if (c.changesPixels && after == before)
                faults.push_back(std::string(c.name) + ": the picture did not change");
            if (!c.changesPixels && after != before)
                faults.push_back(std::string(c.name) + ": the picture changed");
            if (ActiveDocument() != document)
                faults.push_back(std::string(c.name) + ": another document became active");
            pointer.ClickOn(main, undo.undoButton);
            const Snapshot undone =
                settled([&](const Snapshot& s) { return c.undoable ? s == before : s == after; });
            if (c.undoable && undone != before)
                faults.push_back(std::string(c.name) + ": undo did not give the picture back");
            if (!c.undoable && undone != after)
                faults.push_back(std::string(c.name) + ": undo changed the picture it did not make");
            record(c.name);
        }

        // New View opens a second view, Show/Hide closes the current one's
        // window and opens it again; the picture stays as it is.
        const Snapshot before = Take(document);
        const int views = ViewCount(document);
        if (!Choose(pointer, main, MainImageMenu(), MenuNewView))
            faults.push_back("New View: could not be chosen");
        else if (!WaitFor([&] { return ViewCount(document) == views + 1; }))
            faults.push_back("New View: no second view");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        auto currentViewOpen = [&] {
            bool open = false;
            if (LockImage(document, ImageLockRead)) {
                auto* view = reinterpret_cast<ImageViewInstance*>(document->currentView);
                open = view && view->windowOpen;
                UnlockImage(document, ImageLockRead);
            }
            return open;
        };
        for (bool expectOpen : {false, true}) {
            if (!Choose(pointer, main, MainImageMenu(), MenuShowHideView))
                faults.push_back("Show/Hide View: could not be chosen");
            else if (!WaitFor([&] { return currentViewOpen() == expectOpen; }))
                faults.push_back(std::string("Show/Hide View: the view's window did not ") +
                                 (expectOpen ? "open" : "close"));
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        pointer.ClickOn(main, undo.undoButton);
        if (settled([&](const Snapshot& s) { return s == before; }) != before)
            faults.push_back("New View, Show/Hide View and Undo changed the picture");
        record("New View, Show/Hide View");

        // Duplicate makes a document of its own with the same picture;
        // Undo on it and Close leave the first one as it was.
        const int documents = DocumentCount();
        if (!Choose(pointer, main, MainImageMenu(), MenuDuplicate)) {
            faults.push_back("Duplicate: could not be chosen");
        } else if (!WaitFor([&] { return DocumentCount() == documents + 1 && ActiveDocument() != document; })) {
            faults.push_back("Duplicate: no new document");
        } else {
            ImageInstance* copy = ActiveDocument();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (Take(copy) != before)
                faults.push_back("Duplicate: the copy holds another picture");
            pointer.ClickOn(main, undo.undoButton);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (Take(copy) != before)
                faults.push_back("Duplicate: undo on the fresh copy changed it");
            if (!Choose(pointer, main, MainFileMenu(), MenuClose))
                faults.push_back("Close: could not be chosen");
            else if (!WaitFor([&] { return DocumentCount() == documents; }))
                faults.push_back("Close: the copy stayed");
        }
        if (Take(document) != before)
            faults.push_back("Duplicate and Close changed the first document");
        record("Duplicate, Close");

        // Preferences opens its window, which the window's close gadget
        // closes again.
        KtObject* prefs = base->prefs;
        if (!prefs || !Choose(pointer, main, MainFileMenu(), MenuPreferences)) {
            faults.push_back("Preferences: could not be chosen");
        } else if (!WaitFor([&] { return ShownIn(prefs) != nullptr; })) {
            faults.push_back("Preferences: no window opened");
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            pointer.Close(ShownIn(prefs));
            if (!WaitFor([&] { return ShownIn(prefs) == nullptr; }))
                faults.push_back("Preferences: the window did not close");
        }
        record("Preferences");
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    std::string all;
    for (const std::string& line : faults)
        all += line + "\n";
    EXPECT_TRUE(faults.empty()) << all;
    EXPECT_TRUE(unexpected.empty()) << Titles(unexpected);
}

}  // namespace
