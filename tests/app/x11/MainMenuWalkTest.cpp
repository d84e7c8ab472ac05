// The main menu as a person meets it: the File and Image menus in the main
// window's top row, chosen with the pointer (press on the title, drag down,
// rest on a sub-menu, let go on the entry), and checked by the documents
// they leave and by what the screen shows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/panels/ImageControlPlugin.h"
#include "app/panels/MainMenuPlugin.h"
#include "app/panels/UndoRedoPlugin.h"
#include "image/HubMethods.h"
#include "image/ImageBuffers.h"
#include "image/Image.h"
#include "image/ImageLock.h"
#include "kt/widgets/FileRequester.h"
#include "kt/widgets/Menus.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Window.h"
#include "kt/core/Catalogue.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/app/x11/MenuWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/ObjectTree.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

#include <X11/keysym.h>

namespace {

using MainMenuWalk = EditorWalk;

// The sides are even and unequal on purpose: halving gives exactly 30 x 20, and a quarter turn
// shows as swapped sides, 20 x 30. The pixels the tests probe, (5, 5) and (7, 9), lie inside each
// of these sizes, so the same coordinates work before and after scaling and rotating.
constexpr int kWidth = 60, kHeight = 40;

// One reading of a document, copied out so that it can be compared after the lock is gone. A width
// of 0 marks a document that could not be read. The colour cannot tell that by itself, since {0,
// 0, 0} is also a black pixel.
struct Sample {
    int32_t width = 0, height = 0;
    uint8_t rgb[3] = {};
};

// The document's size and its pixel at (x, y), read under its lock.
Sample Read(ImageInstance* document, int x, int y)
{
    Sample s;
    // The zeroed sample goes back without an unlock here, because no lock is held when the
    // document is NULL or the lock was refused.
    if (!document || !LockImage(document, ImageLockRead))
        return s;
    s.width = document->width;
    s.height = document->height;
    // The size is filled in even when the pixel cannot be: a document without planes, or a point
    // beyond the right or bottom edge, leaves the colour at 0. Negative coordinates are not
    // caught, so x and y must be 0 or more. Rows come first in the index, so (7, 9) is
    // workR[9][7].
    if (document->workR && x < s.width && y < s.height) {
        s.rgb[0] = document->workR[y][x];
        s.rgb[1] = document->workG[y][x];
        s.rgb[2] = document->workB[y][x];
    }
    UnlockImage(document, ImageLockRead);
    return s;
}

// The open documents, read under the document list's semaphore.
std::vector<ImageInstance*> Documents()
{
    ImageLibBase* base = GetImageLibBase();
    std::vector<ImageInstance*> documents;
    // The semaphore is held for the whole walk, since GetNextImage goes on from the document
    // before it. The pointers returned are a snapshot: once the semaphore is released a document
    // may be closed, so a caller must not take them as proof that it still exists.
    ObtainSemaphore(&base->imageListSemaphore);
    for (ImageInstance* document = GetFirstImage(base); document; document = GetNextImage(document))
        documents.push_back(document);
    ReleaseSemaphore(&base->imageListSemaphore);
    return documents;
}

// Takes a new snapshot at each call, so it can be polled inside WaitFor while the editor opens or
// closes documents.
int DocumentCount()
{
    return int(Documents().size());
}

// Compares addresses and does not look into the document, so it can be asked about one that may
// already have been disposed of, as the source is after Source > Close.
bool Listed(ImageInstance* document)
{
    const std::vector<ImageInstance*> documents = Documents();
    return std::find(documents.begin(), documents.end(), document) != documents.end();
}

// The darkest sample (smallest R + G + B) inside an object's box.
int Darkest(Display* display, HostWindow* win, KtObject* obj)
{
    // The minimum is taken rather than an average because letters cover few of the pixels in a
    // title's box. The outermost pixel on each side is left out so that a border does not count. A
    // box two pixels wide or high, or less, has nothing inside and gives the starting value 765,
    // pure white.
    const LayoutBox* box = BoxOf(obj);
    int darkest = 3 * 255;
    for (int y = box->top + 1; y < box->top + box->height - 1; y++)
        for (int x = box->left + 1; x < box->left + box->width - 1; x++) {
            // The pixel value is read as eight bits each of red, green and blue, with red in bits
            // 16 to 23. A pixel of 0x808080 adds up to 128 * 3 = 384, black to 0 and white to 765.
            const unsigned long p = WindowPixel(display, win, x, y);
            darkest = std::min<int>(darkest, int((p >> 16) & 0xff) + int((p >> 8) & 0xff) + int(p & 0xff));
        }
    return darkest;
}

// The walk gathers the state of each entry and the darkness of the two titles, and the checks run
// once RunWalking has returned. The entries' states are read from the menu objects, while the
// greying is judged from pixels on the screen, so a title that is disabled but drawn as usual
// would still be noticed.
TEST_F(MainMenuWalk, WithoutADocumentTheDocumentEntriesAreDisabledAndGreyed)
{
    XServerLock lock;
    struct Entry {
        uint32_t command;
        bool disabled;
    };
    // Close All stays enabled with no document open, unlike Close. The order of this table is also
    // the order of both string lists, so a difference between them points to the command by its
    // number.
    const std::vector<Entry> entries = {
        {MenuSave, true},     {MenuSaveAs, true},       {MenuSaveCopy, true}, {MenuWebSave, true},
        {MenuRevert, true},   {MenuClose, true},        {MenuNew, false},     {MenuOpen, false},
        {MenuCloseAll, false}, {MenuPreferences, false}, {MenuAbout, false},   {MenuQuit, false},
    };
    std::vector<std::string> seen, expected;
    for (const Entry& e : entries)
        expected.push_back(std::to_string(e.command) + (e.disabled ? " disabled" : " enabled"));
    // These starting values fail the checks if the walk does not get as far as setting them: with
    // both titles at -1, -1 is not greater than -1 + 100, and imageDropped counts as a fault while
    // it is true.
    int fileTitle = -1, imageTitle = -1;
    bool imageDropped = true;
    // The 1 answers Ok to the question the editor asks when the walk's end closes the main window,
    // so the run does not wait for a person.
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        KtObject* file = MainFileMenu();
        KtObject* image = MainImageMenu();
        if (!file || !image || ShownIn(file) != main)
            return Fail("the main window shows no menu bar");
        for (const Entry& e : entries) {
            KtObject* item = FindMainMenuItem(e.command);
            // The item is tested before it is asked for its state. An entry that cannot be found
            // is written down as "missing", which matches neither expected word, so it shows up in
            // the comparison instead of passing as enabled.
            seen.push_back(std::to_string(e.command) +
                           (item && DoMethod(item, Kt_IsDisabled) ? " disabled" : item ? " enabled" : " missing"));
        }
        Display* display = XOpenDisplay(nullptr);
        // Both titles are sampled before the pointer goes near them, so the darkness measured is
        // that of the titles at rest and not of a pressed one.
        fileTitle = Darkest(display, main, file);
        imageTitle = Darkest(display, main, image);
        XCloseDisplay(display);
        // Pressing the greyed Image title drops no list.
        MoveOnto(pointer, main, image, 1);
        pointer.Button(true);
        // The button stays down during the wait because a menu's list is up only while it is held.
        // The wanted outcome is that the wait runs out: WaitFor gives false after 600 ms when no
        // list with the Invert entry has appeared. The button is let go afterwards in either case.
        imageDropped = WaitFor([&] { return ListShown(FindMainMenuItem(MenuInvert), main); }, 600);
        pointer.Button(false);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(seen, expected);
    // The limits are on the sum of three channels, out of 765. Below 150 means an average under 50
    // for each channel, which is near black. The Image title's darkest pixel must be lighter than
    // that of the File title by more than 100.
    EXPECT_LT(fileTitle, 150) << "the File title is drawn in the text pen";
    EXPECT_GT(imageTitle, fileTitle + 100) << "the Image title is drawn greyed";
    EXPECT_FALSE(imageDropped);
}

// The steps build on one another, so their order matters: 60 x 40 is halved to 30 x 20, turned to
// 20 x 30, filled black and reverted to a new 60 x 40 document, which is then filled black again
// for the revert that has to fail. Each step's result is copied into a variable and checked after
// the run.
TEST_F(MainMenuWalk, ImageAndFileCommandsChangeTheDocument)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("picture.ppm");
    const NetpbmPicture source = MakeSmoothPicture(kWidth, kHeight);
    ASSERT_TRUE(WriteNetpbm(picture, source));
    // Gives the pixel written to the file, from rows packed as three bytes a pixel. For (7, 9) the
    // offset is (9 * 60 + 7) * 3 = 1641.
    auto filePixel = [&](int x, int y) {
        const uint8_t* p = &source.pixels[(size_t(y) * kWidth + x) * 3];
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Widens the bytes to int, so that a sample can be compared directly with filePixel and with a
    // written-out {0, 0, 0}.
    auto pixel = [](const Sample& s) { return std::vector<int>{s.rgb[0], s.rgb[1], s.rgb[2]}; };

    std::vector<std::string> steps;
    Sample half, rotated, filled, reverted, keptAfterFailedRevert;
    ImageInstance *opened = nullptr, *afterRevert = nullptr, *afterFailed = nullptr;
    int documentsAfterCancel = -1, documentsBeforeCancel = -1;
    std::vector<RequesterRecorder::Shown> closeAllAsked;
    bool enabledWithDocument = false;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        KtObject* file = MainFileMenu();
        KtObject* image = MainImageMenu();
        if (!file || !image)
            return Fail("no menu bar");
        opened = KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picture.c_str()));
        // The menu commands act on the active document, so opening the file is not enough: the
        // walk goes on once this document is the active one.
        if (!opened || !WaitFor([&] { return ActiveDocument() == opened; }))
            return Fail("the picture did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        enabledWithDocument = !DoMethod(FindMainMenuItem(MenuSave), Kt_IsDisabled) &&
                              !DoMethod(image, Kt_IsDisabled) && !DoMethod(FindMainMenuItem(MenuWebSave), Kt_IsDisabled);

        // The final true goes with entries that lie in a sub-menu, here Scale. Revert and Close
        // All lie in the File menu itself and are chosen without it.
        if (!Choose(pointer, main, image, MenuHalfSize, true))
            return Fail("Image > Scale > Half Size could not be chosen");
        // The result of this wait is left unused on purpose. If the time runs out, the sample read
        // next holds the old size and the check after the run reports it with its numbers. The
        // waits after the other commands work the same way.
        WaitFor([&] { return Read(opened, 0, 0).width == kWidth / 2; });
        half = Read(opened, 0, 0);
        if (!Choose(pointer, main, image, MenuRotate90, true))
            return Fail("Image > Rotate > Rotate 90 could not be chosen");
        // The halved picture is 30 wide and 20 high, so a width of 20 shows that the turn has been
        // made.
        WaitFor([&] { return Read(opened, 0, 0).width == kHeight / 2; });
        rotated = Read(opened, 0, 0);

        // Painted over (filled black), then reverted: the file's pixels again.
        if (!Choose(pointer, main, image, MenuFillBlack, true))
            return Fail("Image > Fill With > Black could not be chosen");
        WaitFor([&] { return pixel(Read(opened, 5, 5)) == std::vector<int>{0, 0, 0}; });
        filled = Read(opened, 5, 5);
        if (!Choose(pointer, main, file, MenuRevert))
            return Fail("File > Revert could not be chosen");
        // Revert puts a different document in place of the old one, so the change of the active
        // document is the sign to wait for. From here on `opened` serves as an address to compare
        // with and is no longer read.
        WaitFor([&] { return ActiveDocument() != opened; });
        afterRevert = ActiveDocument();
        reverted = Read(afterRevert, 7, 9);

        // A revert that cannot read the file keeps the painted document.
        if (!Choose(pointer, main, image, MenuFillBlack, true))
            return Fail("the second fill could not be chosen");
        WaitFor([&] { return pixel(Read(afterRevert, 7, 9)) == std::vector<int>{0, 0, 0}; });
        // The file is deleted after the first revert has read it and before the second is chosen,
        // so the second has nothing to read. The black fill before it makes the kept document
        // differ from the file's picture.
        std::filesystem::remove(picture);
        if (!Choose(pointer, main, file, MenuRevert))
            return Fail("the second revert could not be chosen");
        // A fixed rest, because the wanted outcome is that nothing changes and there is no event
        // to wait for. The same holds after Close All is answered Cancel.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        afterFailed = ActiveDocument();
        keptAfterFailedRevert = Read(afterFailed, 7, 9);

        // Close All asked and answered Cancel keeps every document.
        documentsBeforeCancel = DocumentCount();
        // With this flag at 1 Close All asks before it closes. The recorder is emptied next, so a
        // requester from the earlier steps is not counted, and its answer is set to 0, Cancel. All
        // of this must be in place before the entry is chosen.
        base->areYouSure.store(1);
        requesters.clear();
        requesters.setAnswer(0);
        if (!Choose(pointer, main, file, MenuCloseAll))
            return Fail("File > Close All could not be chosen");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        closeAllAsked = requesters.shown();
        documentsAfterCancel = DocumentCount();
        // Both settings go back before the walk ends. With the answer left at Cancel, the question
        // asked on quitting would keep the editor running.
        base->areYouSure.store(0);
        requesters.setAnswer(1);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(enabledWithDocument) << "Save, Web Save and the Image menu enabled";
    EXPECT_EQ(half.width, kWidth / 2);
    EXPECT_EQ(half.height, kHeight / 2);
    EXPECT_EQ(rotated.width, kHeight / 2);
    EXPECT_EQ(rotated.height, kWidth / 2);
    EXPECT_EQ(pixel(filled), (std::vector<int>{0, 0, 0}));
    ASSERT_NE(afterRevert, nullptr);
    EXPECT_NE(afterRevert, opened) << "the reverted file is a document of its own";
    EXPECT_EQ(reverted.width, kWidth);
    EXPECT_EQ(reverted.height, kHeight);
    EXPECT_EQ(pixel(reverted), filePixel(7, 9));
    EXPECT_EQ(afterFailed, afterRevert) << "a failed revert keeps the painted document";
    EXPECT_EQ(pixel(keptAfterFailedRevert), (std::vector<int>{0, 0, 0}));
    // Rules out that both counts still hold their starting value of -1, which the next comparison
    // would take as equal.
    EXPECT_GE(documentsBeforeCancel, 1);
    EXPECT_EQ(documentsAfterCancel, documentsBeforeCancel);
    // This check ends the test if it fails, because the next line reads the first entry and needs
    // it to exist.
    ASSERT_EQ(closeAllAsked.size(), 1u);
    EXPECT_EQ(closeAllAsked[0].title, "Lumivar");
}

// The panel's pop-up held open, the pointer down onto the entry, let go.
bool ChooseInPanel(Pointer& pointer, KtObject* popUp, uint32_t command)
{
    // Serves entries that lie directly in the pop-up: no sub-menu is handed on. An entry inside a
    // sub-menu goes through FindInPopUp and ChooseEntry instead. The window is looked up at each
    // call, so the panel must already be shown; the tests wait for ShownIn before the first use.
    return ChooseEntry(pointer, ShownIn(popUp), popUp, nullptr, FindImageControlItem(popUp, command));
}

// The -1 is the value handed to ReadLocked for a document that cannot be read, a count no list can
// give. It keeps an unreadable document apart from one without layers.
int LayerCount(ImageInstance* document)
{
    return ReadLocked(document, -1, [](ImageInstance* d) {
        int count = 0;
        // The list ends in a tail node whose Succ is NULL, and that node is not a layer. With two
        // layers the walk counts both and stops at the tail. In an empty list Head already points
        // to the tail, so the count is 0.
        for (ExecNode* node = d->layers.Head; node && node->Succ; node = node->Succ)
            count++;
        return count;
    });
}

// The count is taken after each step and compared with the first one, so the test does not depend
// on how many layers a newly opened picture has. With one layer at the start, the four counts have
// to read 1, 2, 1, 2.
TEST_F(MainMenuWalk, TheLayerPopUpAddsAndDeletesLayersAndUndoBringsOneBack)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(picture, MakeSmoothPicture(kWidth, kHeight)));
    std::vector<int> counts;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        ImageControlPluginParts parts{};
        if (!GetImageControlPluginParts(base->imageControlPanel, &parts))
            return Fail("the panel window holds no image control panel");
        auto* document =
            KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picture.c_str()));
        if (!document || !WaitFor([&] { return ActiveDocument() == document; }))
            return Fail("the picture did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The image control panel lives in a window apart from the tool bar, and ChooseInPanel
        // needs that window, so the walk waits until the pop-up is shown in one.
        if (!WaitFor([&] { return ShownIn(parts.layerPopUp) != nullptr; }))
            return Fail("the panel is not shown");
        counts.push_back(LayerCount(document));
        if (!ChooseInPanel(pointer, parts.layerPopUp, MenuLayerNew))
            return Fail("Layer > Paint Layer could not be chosen");
        WaitFor([&] { return LayerCount(document) == counts[0] + 1; });
        counts.push_back(LayerCount(document));
        if (!ChooseInPanel(pointer, parts.layerPopUp, MenuLayerDelete))
            return Fail("Layer > Delete Layer could not be chosen");
        WaitFor([&] { return LayerCount(document) == counts[0]; });
        counts.push_back(LayerCount(document));
        UndoRedoPluginParts undo{};
        if (!GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &undo))
            return Fail("no undo button");
        // One click takes back the latest step alone, the deletion, so the count has to return to
        // one more than at the start and not to the start itself.
        pointer.ClickOn(main, undo.undoButton);
        WaitFor([&] { return LayerCount(document) == counts[0] + 1; });
        counts.push_back(LayerCount(document));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    // Makes sure that all four counts were taken before counts[0] is used to build the expected
    // list.
    ASSERT_EQ(counts.size(), 4u);
    EXPECT_EQ(counts, (std::vector<int>{counts[0], counts[0] + 1, counts[0], counts[0] + 1}));
}

// Hands a requester over from the editor's hook to the walk. It is atomic so that the hook may run
// on a different thread from the one that waits. NULL means that no requester has come up since
// the last one was taken.
std::atomic<KtObject*> shownRequester{nullptr};

// The hook does no more than note the requester. Waiting for its window and its listing is left to
// WaitForFileRequester, so the editor is not held up here.
void RequesterShown(KtObject* requester)
{
    shownRequester.store(requester);
}

// The file requester the last command brought up, open and listing its
// drawer; NULL when none came.
KtObject* WaitForFileRequester(HostWindow** window)
{
    // Three things are waited for in turn: that the hook reports a requester, that its window is
    // open, and that it has listed its drawer at least once. NULL also comes back when the window
    // does not open or no listing is made in time, not just when no requester appeared.
    if (!WaitFor([] { return shownRequester.load() != nullptr; }, 8000))
        return nullptr;
    // Takes the requester and empties the slot in one step. Without that, the next call would
    // return at once with this requester, which may be closed by then.
    KtObject* requester = shownRequester.exchange(nullptr);
    *window = OpenWindowOf(requester);
    // Before the first listing the requester has no entries to offer, and a search by name would
    // wrongly report the file as absent.
    if (!*window || !WaitFor([&] { return FileRequesterListings(requester) >= 1; }, 8000))
        return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return requester;
}

// A file name typed over the one a requester's field offers, at a
// person's pace; the field's text afterwards.
std::string TypeName(Pointer& pointer, HostWindow* window, KtObject* field, const std::string& name)
{
    const LayoutBox* fieldBox = BoxOf(field);
    // The click lands 4 pixels in from the right edge, behind a short name, so that Backspace has
    // the whole text in front of the cursor to remove.
    pointer.MoveTo(window, fieldBox->left + fieldBox->width - 4, fieldBox->top + fieldBox->height / 2, 60);
    pointer.Button(true);
    pointer.Button(false);
    // Sixteen presses are enough for the names offered here, such as "picture.jpg" with its 11
    // characters. A longer offered name would keep its beginning, and the text returned would then
    // differ from the name asked for.
    for (int i = 0; i < 16; i++)
        pointer.Key(XK_BackSpace);
    // Typed at a person's pace, then given time to show on a slow machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (char c : name) {
        const char keyName[2] = {c, 0};
        // XStringToKeysym expects the name of a key. A letter or digit is its own name, but the
        // dot is called "period", so it needs a case of its own. Other punctuation in a name would
        // need the same.
        pointer.Key(c == '.' ? XK_period : XStringToKeysym(keyName));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    // Read under the field's lock: the window's thread may still be
    // typing the last keys into it.
    WaitFor([&] { return StringEditTextOf(field) == name; }, 3000);
    // Returns what the field really holds, whether or not the wait was met. Callers compare it
    // with the name they asked for before they press Ok.
    return StringEditTextOf(field);
}

class FileMenuWalk : public EditorWalk {
protected:
    // The slot is emptied before the hook is set, so a requester left over from an earlier test
    // cannot be mistaken for one this test brings up.
    void SetUp() override
    {
        EditorWalk::SetUp();
        shownRequester.store(nullptr);
        SetFileRequesterOpenedHook(RequesterShown);
    }
    void TearDown() override
    {
        // The hook is removed before the editor's own tear-down, the reverse of the order in
        // SetUp.
        SetFileRequesterOpenedHook(nullptr);
        EditorWalk::TearDown();
    }
};

// File > Open picks a PPM picture in the requester; File > Save As writes
// it as a JPEG under a name typed into the requester, and the document
// goes on under that name.
TEST_F(FileMenuWalk, OpenAPictureAndSaveItAsAJpegUnderAnotherName)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("picture.ppm");
    const std::string copy = scratch.file("copy.jpg");
    const NetpbmPicture source = MakeSmoothPicture(kWidth, kHeight);
    ASSERT_TRUE(WriteNetpbm(picture, source));
    std::string openedPath, pathAfterSave, fieldOffered, typedName;
    Sample reread;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        // Pointing both drawers at the scratch directory makes the requesters start there, so the
        // walk does not have to find its way through directories. Both must be set before the
        // command that opens the requester. snprintf keeps the path within the field and ends it
        // with a zero.
        std::snprintf(base->loadDrawer, sizeof base->loadDrawer, "%s", scratch.path().c_str());
        std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "%s", scratch.path().c_str());
        KtObject* file = MainFileMenu();
        if (!file || !Choose(pointer, main, file, MenuOpen))
            return Fail("File > Open could not be chosen");
        HostWindow* window = nullptr;
        KtObject* requester = WaitForFileRequester(&window);
        if (!requester)
            return Fail("File > Open brought up no file requester");
        // The entry is looked up by name, as its place in the list is not known beforehand. The
        // index stays at -1 when the name is not there. The later tests find their files in the
        // same way.
        int index = -1;
        for (uint32_t i = 0; i < FileRequesterEntryCount(requester); ++i)
            if (std::string(FileRequesterEntryName(requester, i)) == "picture.ppm")
                index = int(i);
        if (index < 0)
            return Fail("the requester does not list picture.ppm");
        pointer.ClickOn(window, FileRequesterEntry(requester, uint32_t(index)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The true picks the Ok button and false the Cancel button. The entry was clicked first,
        // so Ok has a chosen file to act on.
        pointer.ClickOn(window, FileRequesterButton(requester, true));
        // No document was open before, so the first active document can only come from this
        // requester.
        if (!WaitFor([&] { return ActiveDocument() != nullptr; }, 8000))
            return Fail("Ok opened no document");
        ImageInstance* document = ActiveDocument();
        openedPath = DocumentPath(document);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));

        // On a loaded machine the open requester may still be leaving the
        // screen at the first press: a person who sees no list presses again.
        bool chosen = Choose(pointer, main, file, MenuSaveAs);
        if (!chosen) {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            chosen = Choose(pointer, main, file, MenuSaveAs);
        }
        if (!chosen)
            return Fail("File > Save As could not be chosen");
        requester = WaitForFileRequester(&window);
        if (!requester)
            return Fail("File > Save As brought up no file requester");
        KtObject* field = KtWordObject(DoMethod(requester, Kt_GetFileField));
        // A walk that fails with the requester up answers it Cancel first.
        auto failWith = [&](const std::string& why) {
            pointer.ClickOn(window, FileRequesterButton(requester, false));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Fail(why);
        };
        if (!field)
            return failWith("the save requester has no file field");
        // A PPM is no save format: the requester offers the name as a JPEG.
        fieldOffered = StringEditTextOf(field);
        typedName = TypeName(pointer, window, field, "copy.jpg");
        // The name is checked before Ok is pressed, so that a mistyped one ends the walk with the
        // text in the message and does not write a file under an unexpected name.
        if (typedName != "copy.jpg")
            return failWith("the name typed reads \"" + typedName + "\"");
        pointer.ClickOn(window, FileRequesterButton(requester, true));
        if (!WaitFor([&] { return std::filesystem::exists(copy); }, 8000))
            return Fail("Save As wrote no copy.jpg");
        // The file's appearance and the document's new name are two separate events, so the name
        // gets a wait of its own before it is recorded.
        WaitFor([&] { return DocumentPath(document) == copy; });
        pathAfterSave = DocumentPath(document);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Opens the written file again, so the sample compared with the source comes from what is
        // on disk and not from the document still in memory.
        auto* again = KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, copy.c_str()));
        reread = Read(again, 7, 9);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(openedPath, picture);
    EXPECT_EQ(fieldOffered, "picture.jpg");
    EXPECT_EQ(typedName, "copy.jpg");
    EXPECT_EQ(pathAfterSave, copy) << "the document goes on under its new name";
    EXPECT_EQ(reread.width, kWidth);
    EXPECT_EQ(reread.height, kHeight);
    const uint8_t* p = &source.pixels[(size_t(9) * kWidth + 7) * 3];
    // JPEG is lossy, so the channels are compared within 12 steps of 255 instead of exactly. The
    // source pixel is the one at (7, 9), the same point that was read from the reopened copy.
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(reread.rgb[c], p[c], 12) << "the JPEG holds the picture, channel " << c;
}

// The document's picture as the engine shows it, read under its lock and
// the render semaphore that renders write its rows under.
std::vector<uint8_t> Picture(ImageInstance* document)
{
    // The whole picture as R, G, B for each pixel, row by row: 60 x 40 gives 7200 bytes. An empty
    // result means that the document could not be locked. The three colour planes are taken as
    // present, so this is for documents that have them.
    std::vector<uint8_t> pixels;
    if (!document || !LockImage(document, ImageLockRead))
        return pixels;
    // The document's lock comes first and the semaphore second, and they are released in reverse.
    // The semaphore is held across all the rows, so the copy does not mix rows from before and
    // after a render's write.
    ObtainSemaphore(&document->renderSemaphore);
    for (int y = 0; y < document->height; y++)
        for (int x = 0; x < document->width; x++)
            pixels.insert(pixels.end(), {document->workR[y][x], document->workG[y][x], document->workB[y][x]});
    ReleaseSemaphore(&document->renderSemaphore);
    UnlockImage(document, ImageLockRead);
    return pixels;
}

// The current layer's planes, read under the document's lock.
std::vector<uint8_t> CurrentLayerPlanes(ImageInstance* document)
{
    std::vector<uint8_t> bytes;
    if (!document || !LockImage(document, ImageLockRead))
        return bytes;
    // The planes are added one after another, not pixel by pixel, and a plane the layer does not
    // have is skipped. For a 60 x 40 layer three planes give 7200 bytes and a single one 2400, so
    // two results can match only if the total size agrees as well. Without a current layer the
    // result is empty.
    if (ImageInstance* layer = document->currentLayer)
        for (PlaneRows plane : {layer->workR, layer->workG, layer->workB, layer->workGrey})
            if (plane)
                for (int y = 0; y < layer->height; y++)
                    bytes.insert(bytes.end(), plane[y], plane[y] + layer->width);
    UnlockImage(document, ImageLockRead);
    return bytes;
}

// Layer > Open in the image control panel reads a picture file as a new
// layer through the file requester; Undo on the tool bar takes the picture
// away again and Redo brings it back.
TEST_F(FileMenuWalk, ALayerOpenedFromTheLayerPopUpGoesWithUndoAndComesBackWithRedo)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(picture, MakeSmoothPicture(kWidth, kHeight)));
    // A pattern different from the document's own picture, so that the loaded layer visibly
    // changes what the document shows.
    const NetpbmPicture layerPicture = MakeTestPicture(kWidth, kHeight, 3);
    ASSERT_TRUE(WriteNetpbm(scratch.file("layer.ppm"), layerPicture));
    std::vector<uint8_t> before, loaded, undone, redone, layerLoaded, layerRedone;
    int layersBefore = 0, layersLoaded = 0;
    size_t shownOnTheWay = 0;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        ImageControlPluginParts parts{};
        if (!GetImageControlPluginParts(base->imageControlPanel, &parts))
            return Fail("the panel window holds no image control panel");
        UndoRedoPluginParts undo{};
        if (!GetUndoRedoPluginParts(RunningToolBar().undoRedoPanel, &undo))
            return Fail("no undo button");
        std::snprintf(base->loadDrawer, sizeof base->loadDrawer, "%s", scratch.path().c_str());
        // White, the colour a layer read from a file shows its picture through,
        // so that the colour panel has no new colour to hand on when it
        // becomes the current layer.
        DoMethod(base->globalImage, Kt_SetGlobalColourRGB, 0xffffffu);
        auto* document =
            KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picture.c_str()));
        if (!document || !WaitFor([&] { return ActiveDocument() == document; }))
            return Fail("the picture did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!WaitFor([&] { return ShownIn(parts.layerPopUp) != nullptr; }))
            return Fail("the panel is not shown");
        // Taken before the layer is loaded, this picture is the measure for the rest of the walk:
        // loading and Redo must move away from it, and Undo must return to it exactly.
        before = Picture(document);
        layersBefore = LayerCount(document);
        if (!ChooseInPanel(pointer, parts.layerPopUp, MenuLayerLoad))
            return Fail("Layer > Open could not be chosen");
        HostWindow* window = nullptr;
        KtObject* requester = WaitForFileRequester(&window);
        if (!requester)
            return Fail("Layer > Open brought up no file requester");
        int index = -1;
        for (uint32_t i = 0; i < FileRequesterEntryCount(requester); ++i)
            if (std::string(FileRequesterEntryName(requester, i)) == "layer.ppm")
                index = int(i);
        if (index < 0) {
            pointer.ClickOn(window, FileRequesterButton(requester, false));
            return Fail("the requester does not list layer.ppm");
        }
        pointer.ClickOn(window, FileRequesterEntry(requester, uint32_t(index)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pointer.ClickOn(window, FileRequesterButton(requester, true));
        WaitFor([&] { return LayerCount(document) == layersBefore + 1; }, 8000);
        layersLoaded = LayerCount(document);
        // The new layer is rendered in bands: what it shows once it shows
        // the same twice in a row.
        WaitFor([&] { return Picture(document) != before; }, 8000);
        // This picture is compared with `before` alone and not with the one after Redo, so it need
        // not be the finished rendering. The exact comparison between loading and Redo uses the
        // layer's own planes.
        loaded = Picture(document);
        layerLoaded = CurrentLayerPlanes(document);

        pointer.ClickOn(main, undo.undoButton);
        WaitFor([&] { return Picture(document) == before; }, 8000);
        undone = Picture(document);
        pointer.ClickOn(main, undo.redoButton);
        // Both halves are needed: the planes show that the layer's data is back, and the picture
        // shows that the document has been rendered with it.
        WaitFor([&] { return CurrentLayerPlanes(document) == layerLoaded && Picture(document) != before; }, 8000);
        redone = Picture(document);
        layerRedone = CurrentLayerPlanes(document);
        // Counted inside the walk, because the question asked on quitting comes later and would
        // otherwise be included.
        shownOnTheWay = requesters.count();
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(layersLoaded, layersBefore + 1);
    // Two failed readings would both be empty and so compare as equal. The full size, 60 * 40 * 3
    // = 7200, rules that out for the Undo check, and the check that layerLoaded is not empty does
    // the same for the planes.
    ASSERT_EQ(before.size(), size_t(kWidth) * kHeight * 3);
    EXPECT_NE(loaded, before) << "the layer shows the picture read";
    EXPECT_EQ(undone, before) << "Undo took the picture away";
    EXPECT_NE(redone, before) << "Redo brought the picture back";
    ASSERT_FALSE(layerLoaded.empty());
    EXPECT_EQ(layerRedone, layerLoaded) << "the layer holds the picture read, byte for byte";
    EXPECT_EQ(shownOnTheWay, 0u) << "no message on the way";
}

// The editor closed while File > Save As waits in its requester: the run
// still ends (the requester goes, then the documents).
TEST_F(FileMenuWalk, ClosingTheEditorWithTheSaveRequesterUpEndsTheRun)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(picture, MakeSmoothPicture(kWidth, kHeight)));
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "%s", scratch.path().c_str());
        if (!DoMethod(base->globalImage, Kt_OpenImageFile, picture.c_str()))
            return Fail("the picture did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (!Choose(pointer, main, MainFileMenu(), MenuSaveAs))
            return Fail("File > Save As could not be chosen");
        HostWindow* window = nullptr;
        // The requester is taken from the slot but left unanswered. Returning from the walk at
        // this point is the test itself: the status of the run shows whether the editor can still
        // come to its end.
        if (!WaitForFileRequester(&window))
            return Fail("File > Save As brought up no file requester");
        // The walk ends here: the main window is closed under the requester.
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
}

// The modal window (New Image) the last command brought up, with its OK
// button.
std::atomic<KtObject*> modalWindow{nullptr};
// The two buttons belong to the window in modalWindow and are of use as long as that window is up.
// The walks load them just before the click.
std::atomic<KtObject*> modalOk{nullptr};
std::atomic<KtObject*> modalCancel{nullptr};

void ModalShown(KtObject* window, KtObject* ok, KtObject* cancel)
{
    // The window is stored last because the walks wait on modalWindow. Once they see it set, both
    // buttons already belong to the same window.
    modalOk.store(ok);
    modalCancel.store(cancel);
    modalWindow.store(window);
}

// The file requester and the modal windows (New Image, About, Web Save)
// the commands bring up, both recorded.
class RequestersWalk : public FileMenuWalk {
protected:
    // Adds the second hook on top of the one for file requesters. Clearing modalWindow is enough,
    // as the buttons are read after a new window has been seen.
    void SetUp() override
    {
        FileMenuWalk::SetUp();
        modalWindow.store(nullptr);
        SetRequesterOpenedHook(ModalShown);
    }
    void TearDown() override
    {
        SetRequesterOpenedHook(nullptr);
        FileMenuWalk::TearDown();
    }
};

// NULL stands for three cases: the document could not be read, it has no current layer, or the
// layer has no source. The lock is gone when the pointer comes back, so the test asks Listed
// whether the source is still an open document.
ImageInstance* SourceOfCurrentLayer(ImageInstance* document)
{
    return ReadLocked(document, static_cast<ImageInstance*>(nullptr), [](ImageInstance* d) {
        return d->currentLayer ? d->currentLayer->sourceImage : nullptr;
    });
}


// The image control panel's Source pop-up on the current layer of the
// document a person works in: New makes a document through the New Image
// requester and gives it to the layer as its source, Save writes that
// source under a name typed into the save requester, Close disposes it,
// and Open reads a picture file as the layer's next source.
TEST_F(RequestersWalk, NewSaveCloseAndOpenGiveTheLayerItsSourceImage)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string picture = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(picture, MakeSmoothPicture(kWidth, kHeight)));
    // Half the size of the picture, 30 x 20, so that the source opened from this file cannot be
    // confused with the 60 x 40 one that New makes.
    ASSERT_TRUE(WriteNetpbm(scratch.file("other.ppm"), MakeTestPicture(kWidth / 2, kHeight / 2, 3)));
    const std::string saved = scratch.file("source.jpg");
    // Collects faults without ending the walk, so that one run can report several. Fail with a
    // return is kept for the points after which the next step has nothing to work on.
    WalkFaults seen;
    auto expect = [&](bool ok, const std::string& what) { seen.expect(ok, what); };
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        ImageControlPluginParts parts{};
        if (!GetImageControlPluginParts(base->imageControlPanel, &parts))
            return Fail("the panel window holds no image control panel");
        std::snprintf(base->loadDrawer, sizeof base->loadDrawer, "%s", scratch.path().c_str());
        std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "%s", scratch.path().c_str());
        auto* document =
            KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, picture.c_str()));
        if (!document || !WaitFor([&] { return ActiveDocument() == document; }))
            return Fail("the picture did not open");
        if (!WaitFor([&] { return ShownIn(parts.sourcePopUp) != nullptr; }))
            return Fail("the panel is not shown");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The person goes back to the picture's view (the new document took
        // the focus).
        auto backToThePicture = [&] {
            // The panel works on the active document. A source that has just been made or closed
            // can leave another document active, or none, so the picture is activated again before
            // the next entry is chosen.
            DoMethod(ImageObject(document), Kt_ActivateImage);
            WaitFor([&] { return ActiveDocument() == document; });
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        };

        // New: the requester offers the picture's size; OK makes the source.
        if (!ChooseInPanel(pointer, parts.sourcePopUp, MenuSourceNew))
            return Fail("Source > New could not be chosen");
        if (!WaitFor([] { return modalWindow.load() != nullptr; }))
            return Fail("Source > New brought up no New Image requester");
        HostWindow* window = OpenWindowOf(modalWindow.load());
        if (!window)
            return Fail("the New Image requester did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pointer.ClickOn(window, modalOk.load());
        // Two documents are expected now: the picture and its new source. The document's creation
        // and its link to the layer are waited for separately, so a fault tells which of the two
        // did not happen.
        WaitFor([&] { return DocumentCount() == 2; });
        WaitFor([&] { return SourceOfCurrentLayer(document) != nullptr; }, 3000);
        ImageInstance* made = SourceOfCurrentLayer(document);
        expect(DocumentCount() == 2, "Source > New made no document");
        expect(made && made != document && Listed(made), "the new document is not the layer's source image");
        // Save and Close need the source made here and are skipped without it. Open does not
        // depend on it and runs in either case.
        if (made) {
            const Sample size = Read(made, 0, 0);
            expect(size.width == kWidth && size.height == kHeight,
                   "the new source is " + std::to_string(size.width) + " x " + std::to_string(size.height));
        }
        backToThePicture();

        // Save: the save requester for the source, a name typed, OK.
        if (made) {
            if (!ChooseInPanel(pointer, parts.sourcePopUp, MenuSourceSave))
                return Fail("Source > Save could not be chosen");
            KtObject* requester = WaitForFileRequester(&window);
            if (!requester)
                return Fail("Source > Save brought up no file requester");
            KtObject* field = KtWordObject(DoMethod(requester, Kt_GetFileField));
            const std::string typed = field ? TypeName(pointer, window, field, "source.jpg") : "";
            expect(typed == "source.jpg", "the name typed reads \"" + typed + "\"");
            // Presses Ok if the name was typed correctly and Cancel otherwise. The requester is
            // closed both ways, so it does not stand in the way of the steps that follow.
            pointer.ClickOn(window, FileRequesterButton(requester, typed == "source.jpg"));
            expect(WaitFor([&] { return std::filesystem::exists(saved); }, 8000), "Source > Save wrote no file");
            // Saving the source must write the source's path and leave that of the document whose
            // layer uses it alone.
            expect(DocumentPath(document) == picture, "the picture's own path changed");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            backToThePicture();
        }

        // Close: the source document goes.
        if (made) {
            if (!ChooseInPanel(pointer, parts.sourcePopUp, MenuSourceClose))
                return Fail("Source > Close could not be chosen");
            // The count and the list are both asked: a count of 1 alone would also fit if the
            // picture had been closed instead of its source. `made` serves as an address from here
            // on and is not read.
            expect(WaitFor([&] { return DocumentCount() == 1 && !Listed(made); }), "Source > Close kept the source");
            expect(Listed(document), "Source > Close took the picture itself");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            backToThePicture();
        }

        // Open: a picture file read through the requester becomes the source.
        if (!ChooseInPanel(pointer, parts.sourcePopUp, MenuSourceOpen))
            return Fail("Source > Open could not be chosen");
        KtObject* requester = WaitForFileRequester(&window);
        if (!requester)
            return Fail("Source > Open brought up no file requester");
        int index = -1;
        for (uint32_t i = 0; i < FileRequesterEntryCount(requester); ++i)
            if (std::string(FileRequesterEntryName(requester, i)) == "other.ppm")
                index = int(i);
        if (index < 0) {
            pointer.ClickOn(window, FileRequesterButton(requester, false));
            return Fail("the requester does not list other.ppm");
        }
        pointer.ClickOn(window, FileRequesterEntry(requester, uint32_t(index)));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pointer.ClickOn(window, FileRequesterButton(requester, true));
        // A pointer in the layer is not enough; the source must also stand in the list of open
        // documents. The size checked below, 30 x 20, then shows that it came from the chosen
        // file.
        WaitFor([&] {
            ImageInstance* source = SourceOfCurrentLayer(document);
            return source && Listed(source);
        }, 8000);
        ImageInstance* opened = SourceOfCurrentLayer(document);
        expect(opened && Listed(opened), "Source > Open gave the layer no listed source");
        if (opened) {
            const Sample size = Read(opened, 0, 0);
            expect(size.width == kWidth / 2 && size.height == kHeight / 2,
                   "the opened source is " + std::to_string(size.width) + " x " + std::to_string(size.height));
            expect(LayerCount(opened) == 1, "the opened source has " + std::to_string(LayerCount(opened)) + " layers");
        }
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(seen.empty()) << seen.all();
}

// The labels of the texts in a window's tree, in layout order.
void CollectTexts(KtObject* group, std::vector<std::string>* texts, int depth = 0)
{
    // Members that are not groups end the descent here, and the depth limit of 20 bounds the
    // recursion whatever the tree looks like.
    if (!group || depth > 20 || !HasGroupPart(group))
        return;
    for (KtObject* member : Members(group)) {
        if (OutermostObject(member)->cls == FindClass("Text")) {
            const char* label = KtWordPointer<const char>(DoMethod(member, Kt_GetLabel));
            // A text without a label is kept as an empty string and not skipped, so that each text
            // holds its place. The expected list has empty entries at such places.
            texts->push_back(label ? label : "");
        } else {
            CollectTexts(member, texts, depth + 1);
        }
    }
}

// The File menu's entries that bring up a window or ask, chosen with the
// pointer: New makes a document through its requester, Save asks for the
// name of a document without one and afterwards writes it without asking,
// Save Copy writes a copy under another name and the document keeps its
// own, Web Save opens its window and Cancel writes nothing, About shows its
// texts centred until OK or the close gadget, and Quit asks first (answered
// Cancel here, so the editor goes on).
TEST_F(RequestersWalk, NewSaveSaveCopyWebSaveAboutAndQuitFromTheFileMenu)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string first = scratch.file("first.jpg"), copy = scratch.file("copy.jpg");
    WalkFaults seen;
    auto expect = [&](bool ok, const std::string& what) { seen.expect(ok, what); };
    // The expected texts are filled in during the walk and not here, because they come from the
    // catalogue, which is available while the editor runs.
    std::vector<std::string> aboutTexts, expectedTexts;
    std::string aboutTitle, expectedTitle;
    RequesterRecorder requesters(1);
    std::vector<RequesterRecorder::Shown> quitAsked;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "%s", scratch.path().c_str());
        KtObject* file = MainFileMenu();
        if (!file)
            return Fail("the main window shows no menu bar");
        // The modal window the entry brought up, open, or NULL.
        auto chooseModal = [&](uint32_t command) -> HostWindow* {
            // The variable still holds the last window, so it is cleared before the entry is
            // chosen. Otherwise the second About would be taken as open at once, with the address
            // of the first.
            modalWindow.store(nullptr);
            if (!Choose(pointer, main, file, command))
                return nullptr;
            if (!WaitFor([] { return modalWindow.load() != nullptr; }))
                return nullptr;
            HostWindow* window = OpenWindowOf(modalWindow.load());
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return window;
        };
        auto gone = [](KtObject* window) { return WaitFor([&] { return ShownIn(window) == nullptr; }, 3000); };
        // Answers the save requester with a typed name.
        auto saveAs = [&](const std::string& name) {
            HostWindow* window = nullptr;
            KtObject* requester = WaitForFileRequester(&window);
            if (!requester)
                return false;
            KtObject* field = KtWordObject(DoMethod(requester, Kt_GetFileField));
            // A missing field or a mistyped name makes this false, and the next line then presses
            // Cancel. The caller receives false and records the fault with the requester already
            // closed.
            const bool typed = field && TypeName(pointer, window, field, name) == name;
            pointer.ClickOn(window, FileRequesterButton(requester, typed));
            return typed;
        };

        // New: the requester offers 640 x 480 with no document open.
        HostWindow* window = chooseModal(MenuNew);
        if (!window)
            return Fail("File > New brought up no requester");
        pointer.ClickOn(window, modalOk.load());
        if (!WaitFor([] { return ActiveDocument() != nullptr; }))
            return Fail("File > New made no document");
        ImageInstance* document = ActiveDocument();
        // Only the size matters here, so any pixel would do. The size offered was accepted
        // unchanged by pressing OK.
        const Sample made = Read(document, 0, 0);
        expect(made.width == 640 && made.height == 480,
               "the new document is " + std::to_string(made.width) + " x " + std::to_string(made.height));
        std::this_thread::sleep_for(std::chrono::milliseconds(400));

        // Save without a path asks for the name.
        if (!Choose(pointer, main, file, MenuSave))
            return Fail("File > Save could not be chosen");
        expect(saveAs("first.jpg"), "the save requester took no name");
        expect(WaitFor([&] { return std::filesystem::exists(first); }, 8000), "File > Save wrote no first.jpg");
        WaitFor([&] { return DocumentPath(document) == first; });
        expect(DocumentPath(document) == first, "the document is not named first.jpg after Save");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        // Save Copy: another name, the document keeps its own.
        if (!Choose(pointer, main, file, MenuSaveCopy))
            return Fail("File > Save Copy could not be chosen");
        expect(saveAs("copy.jpg"), "the copy's requester took no name");
        expect(WaitFor([&] { return std::filesystem::exists(copy); }, 8000), "File > Save Copy wrote no copy.jpg");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The path has to stay as it was, so there is nothing to wait for. The rest before this
        // check gives a wrong renaming time to show.
        expect(DocumentPath(document) == first, "Save Copy renamed the document to " + DocumentPath(document));

        // Save with a path writes again without asking.
        const auto written = std::filesystem::last_write_time(first);
        // Some file systems keep modification times in whole seconds. Waiting more than one second
        // makes sure that a second write gets a different time even there.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        // Emptied so that the check after the write shows whether this Save brought up a
        // requester. That check comes once the file has been written again, when a question about
        // the name would already have been asked.
        shownRequester.store(nullptr);
        if (!Choose(pointer, main, file, MenuSave))
            return Fail("File > Save could not be chosen again");
        expect(WaitFor([&] { return std::filesystem::last_write_time(first) != written; }, 8000),
               "File > Save did not write first.jpg again");
        expect(shownRequester.load() == nullptr, "File > Save asked for a name the document has");

        // Web Save: its window, Cancel, nothing written.
        const size_t filesBefore = std::distance(std::filesystem::directory_iterator(scratch.path()),
                                                 std::filesystem::directory_iterator{});
        window = chooseModal(MenuWebSave);
        expect(window != nullptr, "File > Web Save brought up no window");
        if (window) {
            // Keeps the window's object in a variable of its own, since the next chooseModal
            // clears modalWindow and `gone` still needs to ask about this one.
            KtObject* webSave = modalWindow.load();
            pointer.ClickOn(window, modalCancel.load());
            expect(gone(webSave), "Cancel left the Web Save window open");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Counting the directory's entries notices a file under any name, whereas looking for
            // one certain name could miss it.
            expect(size_t(std::distance(std::filesystem::directory_iterator(scratch.path()),
                                        std::filesystem::directory_iterator{})) == filesBefore,
                   "Cancel in Web Save wrote a file");
        }

        // About: its texts, centred; OK closes it, and so does the close gadget.
        window = chooseModal(MenuAbout);
        if (!window)
            return Fail("File > About brought up no window");
        KtObject* about = modalWindow.load();
        // The catalogue is read while the editor runs.
        expectedTitle = CatalogueString(167);
        // The order is the layout order in which CollectTexts visits the window, with an empty
        // string for each text that shows nothing. A text added to the window or moved in it has
        // to be changed here too.
        expectedTexts = {"", CatalogueString(216), "Release 86", CatalogueString(217), CatalogueString(21),
                         CatalogueString(218), "", CatalogueString(168), CatalogueString(18)};
        const char* title = KtWordPointer<const char>(DoMethod(about, Kt_GetWindowTitle));
        aboutTitle = title ? title : "";
        CollectTexts(about, &aboutTexts);
        {
            Display* display = XOpenDisplay(nullptr);
            XWindowAttributes attributes{};
            int rootX = 0, rootY = 0;
            ::Window child;
            XGetWindowAttributes(display, window->XWindow, &attributes);
            // A window manager may put the window inside a frame, and the position in the
            // attributes is then relative to that frame. Translating the window's corner (0, 0) to
            // the root window gives its place on the screen.
            XTranslateCoordinates(display, window->XWindow, XDefaultRootWindow(display), 0, 0, &rootX, &rootY,
                                  &child);
            const int screenW = XDisplayWidth(display, XDefaultScreen(display));
            const int screenH = XDisplayHeight(display, XDefaultScreen(display));
            XCloseDisplay(display);
            // Compares the middle of the window with the middle of the screen, within 8 pixels
            // across and 30 down. On a screen 1024 wide, a window 300 wide at 362 has its middle
            // at 362 + 150 = 512, which is exactly centred.
            expect(std::abs(rootX + attributes.width / 2 - screenW / 2) <= 8 &&
                       std::abs(rootY + attributes.height / 2 - screenH / 2) <= 30,
                   "the About window is not centred: at " + std::to_string(rootX) + "," + std::to_string(rootY));
        }
        pointer.ClickOn(window, modalOk.load());
        expect(gone(about), "OK left the About window open");
        window = chooseModal(MenuAbout);
        expect(window != nullptr, "File > About did not come up a second time");
        if (window) {
            KtObject* again = modalWindow.load();
            pointer.Close(window);
            expect(gone(again), "the close gadget left the About window open");
        }

        // Quit asks; Cancel keeps the editor and its document.
        requesters.clear();
        // The 0 answers Cancel. The answer must be set before Quit is chosen, as the recorder
        // replies in the person's place when the question comes up.
        requesters.setAnswer(0);
        if (!Choose(pointer, main, file, MenuQuit))
            return Fail("File > Quit could not be chosen");
        WaitFor([&] { return requesters.count() > 0; }, 3000);
        // Copied before the answer is set back and the walk ends, because quitting for real asks
        // again and would add a second entry to the list.
        quitAsked = requesters.shown();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        expect(ActiveDocument() == document, "Cancel on the quit question closed the document");
        requesters.setAnswer(1);   // the walk's end closes the main window and quits
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(seen.empty()) << seen.all();
    EXPECT_EQ(aboutTitle, expectedTitle);
    EXPECT_EQ(aboutTexts, expectedTexts);
    ASSERT_EQ(quitAsked.size(), 1u) << "Quit asked nothing, or more than once";
    EXPECT_EQ(quitAsked[0].title, "Lumivar");
}

// The entry of a command pop-up that carries the command, at its top or in
// one of its sub-menus (then named in `subMenu`).
KtObject* FindInPopUp(KtObject* popUp, uint32_t command, KtObject** subMenu)
{
    *subMenu = nullptr;
    // The top of the pop-up is tried first, so `subMenu` stays NULL for an entry found there. The
    // caller uses that to tell where the entry lies.
    if (KtObject* item = FindImageControlItem(popUp, command))
        return item;
    // Looks one level down, into each member that is itself a group. `subMenu` is set along with a
    // found entry, so a search without a result leaves it NULL.
    for (KtObject* member : Members(popUp))
        if (HasGroupPart(member))
            if (KtObject* item = FindImageControlItem(member, command)) {
                *subMenu = member;
                return item;
            }
    return nullptr;
}

// The image control panel's document pop-up, which holds the Image menu
// and Close: each entry chosen with the pointer acts on the document a
// person works in, as the menu bar's does.
TEST_F(MainMenuWalk, TheImageControlPanelsDocumentPopUpRunsTheImageMenuAndClose)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string path = scratch.file("picture.ppm");
    const NetpbmPicture picture = MakeSmoothPicture(kWidth, kHeight);
    ASSERT_TRUE(WriteNetpbm(path, picture));
    // One entry to try: where it must lie, and a check that is given the samples from before and
    // after. The check returns an empty string when the change is right, so the same function
    // serves as the condition of the wait and as the text of the fault.
    struct Case {
        const char* name;
        uint32_t command;
        bool inSubMenu;
        std::function<std::string(const Sample&, const Sample&)> check;   // before, after: a fault or ""
    };
    // The cases run in this order on the same document, each with its own sample from before. The
    // turn sees 60 x 40 become 40 x 60, and the white fill comes last because it wipes out the
    // colours that Invert needs.
    const std::vector<Case> cases = {
        {"Invert", MenuInvert, false,
         [](const Sample& b, const Sample& a) {
             // Each channel must become its distance from 255: 200 turns into 55, and 0 into 255.
             return a.rgb[0] == 255 - b.rgb[0] && a.rgb[1] == 255 - b.rgb[1] && a.rgb[2] == 255 - b.rgb[2]
                        ? ""
                        : "the pixel is not inverted";
         }},
        {"Rotate 90", MenuRotate90, true,
         [](const Sample& b, const Sample& a) {
             return a.width == b.height && a.height == b.width ? "" : "the sides did not swap";
         }},
        {"Fill White", MenuFillWhite, true,
         [](const Sample&, const Sample& a) {
             return a.rgb[0] == 255 && a.rgb[1] == 255 && a.rgb[2] == 255 ? "" : "the pixel is not white";
         }},
    };
    WalkFaults faults;
    int documentsAfterClose = -1;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        ImageLibBase* base = GetImageLibBase();
        ImageControlPluginParts parts{};
        if (!GetImageControlPluginParts(base->imageControlPanel, &parts))
            return Fail("the panel window holds no image control panel");
        auto* document = KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, path.c_str()));
        if (!document || !WaitFor([&] { return ActiveDocument() == document; }))
            return Fail("the picture did not open");
        // Being shown is not enough: the pop-up must also have been enabled, which the opened
        // document brings about, before a press on it can drop its list.
        if (!WaitFor([&] { return ShownIn(parts.documentPopUp) != nullptr && !DoMethod(parts.documentPopUp, Kt_IsDisabled); }))
            return Fail("the document pop-up is not shown enabled");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        for (const Case& c : cases) {
            KtObject* subMenu = nullptr;
            KtObject* item = FindInPopUp(parts.documentPopUp, c.command, &subMenu);
            // An entry in the wrong place counts as a fault even if it could be chosen, as this
            // pop-up is meant to have the layout of the Image menu. The other cases still run
            // after a fault.
            if (!item || bool(subMenu) != c.inSubMenu) {
                faults.add(std::string(c.name) + ": not where the Image menu has it");
                continue;
            }
            const Sample before = Read(document, 5, 5);
            if (!ChooseEntry(pointer, ShownIn(parts.documentPopUp), parts.documentPopUp, subMenu, item)) {
                faults.add(std::string(c.name) + ": could not be chosen");
                continue;
            }
            WaitFor([&] { return c.check(before, Read(document, 5, 5)).empty(); }, 4000);
            // The check is made once more after the wait, whether it was met or ran out, to obtain
            // the fault's text for the report.
            const std::string fault = c.check(before, Read(document, 5, 5));
            if (!fault.empty())
                faults.add(std::string(c.name) + ": " + fault);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        if (!ChooseInPanel(pointer, parts.documentPopUp, MenuClose))
            return Fail("Close could not be chosen");
        // The picture was the one open document, so closing it has to bring the count to 0. The
        // starting value of -1 fails the check if the walk does not get this far.
        WaitFor([] { return DocumentCount() == 0; });
        documentsAfterClose = DocumentCount();
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(faults.empty()) << faults.all();
    EXPECT_EQ(documentsAfterClose, 0) << "Close left the document open";
}

}  // namespace
