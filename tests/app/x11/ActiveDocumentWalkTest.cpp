// The tool bar works on the document a person works in: with two pictures
// open, painting in one and pressing Undo, Save, Fill or Clear acts on that
// one; Save keeps the document's file; once its window is gone the tool bar
// says there is nothing to work on. A picture read from a format that
// cannot be written is saved as JPEG beside its file.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/panels/UndoRedoPlugin.h"
#include "image/ImageLock.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/widgets/FileRequester.h"
#include "kt/widgets/StringEdit.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

// Drives the running editor with a pointer on an X display and judges it by layer samples, files
// on disk and window names. A walk handed to RunWalking opens pictures, paints and clicks tool bar
// buttons, waiting after most steps because the editor reacts in its own time. It notes what it
// saw in local variables, and the test body judges those once the editor has ended. File
// requesters reach the walk through a hook that stores the latest one in an atomic, which the walk
// polls. Both tests hold the X server lock, since they share one pointer and one screen.
constexpr int kWidth = 220, kHeight = 160;
// Strokes run from x 40 to 180, leaving a margin on both sides of the 220 wide picture.
constexpr int kStrokeFrom = 40, kStrokeTo = 180;

// Set by the hook and cleared only in SetUp, so within one test a value other than null means that
// some file requester has been shown since the start.
std::atomic<KtObject*> shownRequester{nullptr};

void RequesterShown(KtObject* requester)
{
    shownRequester.store(requester);
}

// A file that cannot be opened reads as an empty string, so a missing file looks like an empty one
// to the comparisons.
std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A document open in its view window, as the walk reaches it.
struct Opened {
    // A null window means that opening failed at some stage; the walks test that one field before
    // they use the others.
    ImageInstance* document = nullptr;
    ImageViewInstance* view = nullptr;
    HostWindow* window = nullptr;
};

Opened OpenInView(const std::string& path)
{
    Opened opened;
    opened.document = KtWordPointer<ImageInstance>(
        DoMethod(GetImageLibBase()->globalImage, Kt_OpenImageFile, path.c_str()));
    opened.view = FirstViewOf(opened.document);
    // The view is tested before the wait because the condition reads through it. If the wait runs
    // out, the window stays null.
    if (opened.view && WaitFor([&] { return opened.view->window != nullptr; }))
        opened.window = OpenWindowOf(opened.view->window);
    return opened;
}

// Painted samples along a row of the document's current layer; -1 when the
// document cannot be read.
int Coverage(ImageInstance* document, int row)
{
    // The read lock keeps the layer's samples steady while they are counted, and it is released on
    // the one path that took it.
    if (!LockImage(document, ImageLockRead))
        return -1;
    // Stays 0 when there is no current layer or it has no grey samples, so an unpainted layer and
    // an absent one give the same answer.
    int painted = 0;
    ImageInstance* layer = document->currentLayer;
    // Samples every tenth pixel from x 50 to 170, staying 10 clear of the stroke's ends, where
    // coverage could be partial. A value above 64 counts as painted.
    if (layer && layer->workGrey)
        for (int x = kStrokeFrom + 10; x <= kStrokeTo - 10; x += 10)
            painted += layer->workGrey[row][x] > 64;
    UnlockImage(document, ImageLockRead);
    return painted;
}
// The number of samples Coverage takes: (170 - 50) / 10 + 1 = 13. A row counts as painted across
// only when every one of them is.
constexpr int kFull = (kStrokeTo - 10 - (kStrokeFrom + 10)) / 10 + 1;

void Stroke(Pointer& pointer, const Opened& opened, int row)
{
    // The box gives the view's place in its window, so adding it turns picture coordinates into
    // window ones. Coverage can then look at the same row number.
    const LayoutBox* box = opened.view->box;
    pointer.DragAcross(opened.window, box->left + kStrokeFrom, box->left + kStrokeTo, box->top + row);
}

std::string WindowName(HostWindow* window)
{
    // Asks the X server over a connection of its own, which works because a window's id is valid
    // for any client. The answer is empty if the display cannot be opened or the window has no
    // name.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return "";
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, window->XWindow, &name) && name) {
        text = name;
        // XFetchName allocates the name, so it is copied into the string first and then released.
        XFree(name);
    }
    XCloseDisplay(display);
    return text;
}

// A 24-bit BMP, bottom-up rows padded to four bytes.
bool WriteBmp(const std::string& path, int width, int height)
{
    // Rounds a row up to a multiple of four bytes: 64 pixels need 192 and stay at 192, while 5
    // pixels need 15 and take 16.
    const int stride = (width * 3 + 3) & ~3;
    // The two headers take 14 + 40 = 54 bytes, so the 64 by 40 picture comes to 54 + 192 * 40 =
    // 7734.
    const uint32_t size = uint32_t(54 + stride * height);
    std::vector<uint8_t> bytes(size, 0);
    // Writes the low byte first, as BMP requires, whatever the byte order of the machine.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            bytes[at + i] = uint8_t(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    // The plane count and the bits per pixel are two-byte fields; their high bytes stay at the
    // zero the vector was filled with.
    bytes[26] = 1;
    bytes[28] = 24;
    put32(34, uint32_t(stride * height));
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            // Pixels are stored blue, green, red, and row 0 is the bottom one. At 64 by 40 the
            // ramps peak at 252 and 234; a larger picture would make them wrap.
            uint8_t* p = &bytes[54 + size_t(y) * stride + size_t(x) * 3];
            p[0] = uint8_t(x * 4);
            p[1] = uint8_t(y * 6);
            p[2] = 200;
        }
    return WriteWholeFile(path, bytes);
}

class ActiveDocumentWalk : public EditorWalk {
protected:
    void SetUp() override
    {
        EditorWalk::SetUp();
        // Forgets the requester of an earlier test before the hook can report a new one.
        shownRequester.store(nullptr);
        SetFileRequesterOpenedHook(RequesterShown);
    }
    void TearDown() override
    {
        // The hook stays installed until the editor side has been torn down.
        EditorWalk::TearDown();
        SetFileRequesterOpenedHook(nullptr);
    }
};

TEST_F(ActiveDocumentWalk, TheToolBarWorksOnTheDocumentAPersonWorksIn)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string ppm = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(kWidth, kHeight)));
    const std::string first = scratch.file("first.jpg"), second = scratch.file("second.jpg");
    ASSERT_EQ(RunCommand("cjpeg -quality 90 " + ppm + " > " + first), 0);
    ASSERT_EQ(RunCommand("cjpeg -quality 90 " + ppm + " > " + second), 0);
    // Kept to show at the end that no save meant for the first picture reached the second one's
    // file.
    const std::string secondBytes = FileBytes(second);

    std::vector<std::string> steps;   // what went wrong, step by step
    // Collects failed steps instead of stopping, so one failure does not hide the later ones. Fail
    // is kept for cases where the walk cannot go on.
    auto check = [&](bool ok, const std::string& step) {
        if (!ok)
            steps.push_back(step);
    };
    // Filled in during the walk because the windows and documents they describe are not there to
    // ask afterwards.
    std::string firstBytesAfterSave, firstBytesAfterSecondSave, pathAfterSave, titleAfterSave;
    bool secondSaveAsked = false;
    RequesterRecorder requesters(1);   // the last-view and quit questions are answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        UndoRedoPluginParts parts{};
        if (!GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &parts))
            return Fail("the tool bar has no undo panel");
        const Opened a = OpenInView(first);
        const Opened b = OpenInView(second);
        if (!a.window || !b.window)
            return Fail("the pictures did not open in views");
        // The second view opens where the first is: move it aside.
        Display* display = XOpenDisplay(nullptr);
        // If the views overlapped, a stroke aimed at one could land in the other. XSync makes sure
        // the server has handled the move before the connection closes, and the pause lets the
        // editor catch up with it.
        XMoveWindow(display, b.window->XWindow, 700, 420);
        XSync(display, False);
        XCloseDisplay(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));

        // Strokes go to different rows, 50, 90, 110, 130 and 70, so each can be told apart by its
        // row alone. Row 10 is left unpainted for the fill checks.
        Stroke(pointer, a, 50);
        check(WaitFor([&] { return ActiveDocument() == a.document; }), "painting in the first made it active");
        Stroke(pointer, b, 90);
        check(WaitFor([&] { return ActiveDocument() == b.document; }), "painting in the second made it active");
        Stroke(pointer, a, 110);
        check(WaitFor([&] { return ActiveDocument() == a.document; }), "painting in the first again");
        check(WaitFor([&] { return Coverage(a.document, 110) == kFull; }), "the stroke went into the first");
        // Reading the same row in the other document shows that the stroke did not go to both.
        check(Coverage(b.document, 110) == 0, "the second has no stroke of the first");

        pointer.ClickOn(main, parts.undoButton);
        check(WaitFor([&] { return Coverage(a.document, 110) == 0; }), "Undo took the first's newest stroke");
        check(Coverage(a.document, 50) == kFull, "Undo left the first's older stroke");
        check(Coverage(b.document, 90) == kFull, "Undo left the second's stroke");

        // Save writes the file the first came from, and it stays its file.
        pointer.ClickOn(main, RunningToolBar().saveButton);
        WaitFor([&] { return FileBytes(first) != FileBytes(ppm) && DocumentPath(a.document) == first; }, 8000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        firstBytesAfterSave = FileBytes(first);
        pathAfterSave = DocumentPath(a.document);
        // Read while the view is still open; the window is closed later in the walk.
        titleAfterSave = WindowName(a.window);
        Stroke(pointer, a, 130);
        WaitFor([&] { return Coverage(a.document, 130) == kFull; });
        pointer.ClickOn(main, RunningToolBar().saveButton);
        // Ends on whichever comes first, a rewritten file or a requester, so an unwanted question
        // does not use up the whole wait.
        WaitFor([&] { return FileBytes(first) != firstBytesAfterSave || shownRequester.load() != nullptr; }, 8000);
        secondSaveAsked = shownRequester.load() != nullptr;
        // An unexpected requester is dismissed with the button other than Ok, so the rest of the
        // walk can still run; the flag reports it afterwards.
        if (secondSaveAsked) {
            HostWindow* window = OpenWindowOf(shownRequester.load());
            if (window)
                pointer.ClickOn(window, FileRequesterButton(shownRequester.load(), false));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        firstBytesAfterSecondSave = FileBytes(first);

        // Fill and clear the first's layer, each undone again.
        pointer.ClickOn(main, RunningToolBar().fillLayerButton);
        // No stroke crosses row 10, so full coverage there can only come from the fill.
        check(WaitFor([&] { return Coverage(a.document, 10) == kFull; }), "Fill filled the first's layer");
        check(Coverage(b.document, 10) == 0, "Fill left the second's layer");
        pointer.ClickOn(main, parts.undoButton);
        check(WaitFor([&] { return Coverage(a.document, 10) == 0; }), "Undo took the fill back");
        // Together with the empty row 10 this shows that the undo restored the old layer and did
        // not simply blank it.
        check(Coverage(a.document, 50) == kFull, "the stroke is there after the fill's undo");
        pointer.ClickOn(main, RunningToolBar().clearLayerButton);
        check(WaitFor([&] { return Coverage(a.document, 50) == 0; }), "Clear cleared the first's layer");
        check(Coverage(b.document, 90) == kFull, "Clear left the second's layer");
        pointer.ClickOn(main, parts.undoButton);
        check(WaitFor([&] { return Coverage(a.document, 50) == kFull; }), "Undo took the clear back");
        // After Fix a stroke is undone from what Fix kept.
        pointer.ClickOn(main, RunningToolBar().fixButton);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Stroke(pointer, a, 70);
        check(WaitFor([&] { return Coverage(a.document, 70) == kFull; }), "a stroke after Fix");
        pointer.ClickOn(main, parts.undoButton);
        check(WaitFor([&] { return Coverage(a.document, 70) == 0; }), "Undo after Fix took the stroke");

        // The first's window goes: there is no document to work on until a
        // click in the second's view.
        pointer.Close(a.window);
        // The second picture is still open, but closing the first must not make it active by
        // itself.
        check(WaitFor([&] { return ActiveDocument() == nullptr; }), "closing the first left no active document");
        // Drops what was recorded so far, including any question asked on closing the view, so
        // that only the four clicks below are counted.
        requesters.clear();
        pointer.ClickOn(main, RunningToolBar().saveButton);
        pointer.ClickOn(main, parts.undoButton);
        pointer.ClickOn(main, RunningToolBar().fillLayerButton);
        pointer.ClickOn(main, parts.undoPopUp);
        // The wait goes by the number of requesters and the loop after it by their text, so four
        // requesters with another message would still fail.
        WaitFor([&] { return requesters.count() >= 4; });
        int said = 0;
        for (const RequesterRecorder::Shown& shown : requesters.shown())
            said += shown.text == CatalogueString(catalogue::kNoActiveImage);
        check(said == 4, "Save, Undo, Fill and the undo list with no document said so");
        check(Coverage(b.document, 10) == 0, "Fill with no document filled nothing");
        const LayoutBox* box = b.view->box;
        // Presses and releases at one point near the corner, away from the strokes: a plain click
        // has to be enough to make the document active.
        pointer.MoveTo(b.window, box->left + 5, box->top + 5, 60);
        pointer.Button(true);
        pointer.Button(false);
        check(WaitFor([&] { return ActiveDocument() == b.document; }), "a click in the second's view made it active");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    EXPECT_EQ(status, 0);
    // A walk that broke off leaves the values below unset, so its reason is reported and the
    // comparisons are skipped.
    ASSERT_EQ(Failure(), "");
    for (const std::string& step : steps)
        ADD_FAILURE() << "not so: " << step;
    EXPECT_EQ(pathAfterSave, first) << "the document keeps its file through a save";
    // A result of 0 from rfind limited to position 0 means that the title starts with the path and
    // the separator.
    EXPECT_EQ(titleAfterSave.rfind(first + " - ", 0), 0u) << "the view's title names the file: " << titleAfterSave;
    EXPECT_NE(firstBytesAfterSave, FileBytes(ppm));
    EXPECT_FALSE(secondSaveAsked) << "the second Save asked for a file again";
    EXPECT_NE(firstBytesAfterSecondSave, firstBytesAfterSave) << "the second Save wrote the new stroke";
    EXPECT_EQ(FileBytes(second), secondBytes) << "saving the first touched the second's file";
    // djpeg returns 0 only if it could decode the file, so this tells a real JPEG from bytes that
    // merely changed.
    EXPECT_EQ(RunCommand("djpeg -pnm " + first + " > " + scratch.file("check.ppm")), 0);
}

TEST_F(ActiveDocumentWalk, SavingABmpWritesAJpegBesideIt)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string bmp = scratch.file("photo.bmp");
    ASSERT_TRUE(WriteBmp(bmp, 64, 40));
    const std::string bmpBytes = FileBytes(bmp);
    const std::string saved = scratch.file("photo.jpg");
    std::filesystem::path program;   // where the editor runs from

    std::string drawerField, fileField, pathAfter;
    bool written = false;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        // Taken inside the walk, while the editor is running, and used at the end to look for
        // files written under a bare name.
        program = std::filesystem::current_path();
        const Opened opened = OpenInView(bmp);
        if (!opened.window)
            return Fail("the BMP did not open in a view");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        pointer.ClickOn(main, RunningToolBar().saveButton);
        if (!WaitFor([] { return shownRequester.load() != nullptr; }, 8000))
            return Fail("saving a BMP document asked nothing");
        KtObject* requester = shownRequester.load();
        HostWindow* window = OpenWindowOf(requester);
        // Waits until the requester has listed a drawer at least once, so its fields are not read
        // while it is still filling.
        if (!window || !WaitFor([&] { return FileRequesterListings(requester) >= 1; }, 8000))
            return Fail("the save requester did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // With no text the string stays empty, and the checks after the walk then fail with a
        // readable message.
        if (const char* text = KtWordPointer<const char>(DoMethod(requester, Kt_GetDrawer)))
            drawerField = text;
        if (const char* text = KtWordPointer<const char>(DoMethod(requester, Kt_GetFileName)))
            fileField = text;
        pointer.ClickOn(window, FileRequesterButton(requester, true));
        // The file exists from the moment it is created, so the pause after this gives the save
        // time to finish before the document's path is read.
        written = WaitFor([&] { return std::filesystem::exists(saved); }, 8000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pathAfter = DocumentPath(opened.document);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    std::error_code error;
    // equivalent compares the directories themselves, so a different spelling of the same path
    // passes. With the error argument a drawer that does not exist gives false instead of
    // throwing.
    EXPECT_TRUE(!drawerField.empty() && std::filesystem::equivalent(drawerField, scratch.path(), error))
        << "the requester starts in the picture's drawer, not " << drawerField;
    EXPECT_EQ(fileField, "photo.jpg");
    ASSERT_TRUE(written) << "Ok wrote no photo.jpg beside the picture";
    EXPECT_EQ(pathAfter, saved);
    EXPECT_EQ(RunCommand("djpeg -pnm " + saved + " > " + scratch.file("check.ppm")), 0) << "photo.jpg is no JPEG";
    // Saving under the new name must leave the source picture byte for byte as it was.
    EXPECT_EQ(FileBytes(bmp), bmpBytes) << "the BMP itself was overwritten";
    ASSERT_FALSE(program.empty());
    for (const char* name : {"photo.bmp", "photo.jpg"})
        EXPECT_FALSE(std::filesystem::exists(program / name)) << name << " was written into the program's folder";
}

}  // namespace
