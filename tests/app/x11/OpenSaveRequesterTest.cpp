// Opening and saving through the file requester, as a person does it in the
// editor: Open on the tool bar brings up the requester, which lists a
// scratch drawer with thumbnails; a click picks the JPEG and Ok opens it in
// a view window. Save of a document read from a format that cannot be
// written asks where and as what to save it.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "formats/FileThumbnail.h"
#include "formats/FormatLibrary.h"
#include "kt/widgets/FileRequester.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/StringEdit.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/NotifyRecorder.h"
#include "tests/support/ReferenceImages.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

// Carries the requester from the opened hook to the walk. The hook stores the pointer here and the
// walk polls it in WaitForRequester, so the value is atomic: one side can write while the other
// reads. Null means that no requester has come up since the last reset.
std::atomic<KtObject*> shownRequester{nullptr};

// Installed as the opened hook for the length of each test. It only records the pointer and leaves
// all waiting and clicking to the walk, so the requester's own opening isn't held up.
void RequesterShown(KtObject* requester)
{
    shownRequester.store(requester);
}

// The requester the next press brings up, open and listing its drawer.
KtObject* WaitForRequester(HostWindow** window)
{
    // A requester left over from an earlier press would end this wait at once, so shownRequester
    // must be null before the button is pressed.
    if (!WaitFor([] { return shownRequester.load() != nullptr; }, 8000))
        return nullptr;
    KtObject* requester = shownRequester.load();
    *window = OpenWindowOf(requester);
    // An open window isn't enough: the entries can be looked up only after the drawer has been
    // listed at least once. The window may already be set when this returns null, so callers test
    // the returned requester.
    if (!*window || !WaitFor([&] { return FileRequesterListings(requester) >= 1; }, 8000))
        return nullptr;
    // Gives the freshly listed window time to settle before a caller aims the pointer at one of
    // its entries.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return requester;
}

// The windows a person sees: the top-level windows mapped on the screen.
int ViewableWindows()
{
    // Uses a connection of its own, opened and closed in each call, so that counting shares no
    // Xlib state with the editor. Without a display the result is -1, which can't be mistaken for
    // a count of zero.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return -1;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int viewable = 0;
    if (XQueryTree(display, XDefaultRootWindow(display), &root, &parent, &children, &count)) {
        // Only the direct children of the root window are looked at, so buttons and other windows
        // nested inside a top-level window don't count. The query also returns unmapped windows,
        // which the IsViewable test leaves out.
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
                ++viewable;
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return viewable;
}

// Returns the position of the first entry with exactly this name, or -1 if there is none. Callers
// must test for a negative result before casting it to the unsigned index that the entry functions
// take.
int EntryIndex(KtObject* requester, const std::string& name)
{
    for (uint32_t i = 0; i < FileRequesterEntryCount(requester); ++i)
        if (name == FileRequesterEntryName(requester, i))
            return int(i);
    return -1;
}

// Keeps the hook and the shared pointer in step with the life of each test. The hook goes in after
// the base fixture is set up and comes out before the base is torn down, so nothing is recorded
// outside the test.
class OpenSaveRequester : public EditorWalk {
protected:
    void SetUp() override
    {
        EditorWalk::SetUp();
        // Cleared before the hook is installed, so that a requester from an earlier test isn't
        // taken for the one this test opens.
        shownRequester.store(nullptr);
        SetFileRequesterOpenedHook(RequesterShown);
    }
    void TearDown() override
    {
        SetFileRequesterOpenedHook(nullptr);
        EditorWalk::TearDown();
    }
};

TEST_F(OpenSaveRequester, OpenPicksAJpegAndShowsItInAView)
{
    // Declared first and so destroyed last: the lock is held until the recorder and the scratch
    // directory are gone.
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string ppm = scratch.file("source.ppm");
    const std::string picture = scratch.file("picture.jpg");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(120, 90)));
    ASSERT_EQ(RunCommand("cjpeg -quality 90 " + ppm + " > " + picture), 0);
    const std::string drawer = std::filesystem::path(picture).parent_path().string();

    // The walk fills these in and the expectations read them after RunWalking has returned. They
    // start out as failures, so a step that was never reached can't pass.
    std::string openedPath;
    int openedWidth = 0, openedHeight = 0;
    bool viewShown = false, thumbnailSized = false;
    RequesterRecorder requesters(1);   // the quit question is answered Ok
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        // Set before Open is pressed, because the requester is to come up listing this drawer. The
        // bounded print cuts a path that is too long and still ends it with a null.
        std::snprintf(base->loadDrawer, sizeof base->loadDrawer, "%s", drawer.c_str());
        // Taken before the requester opens, as the base for the later comparison. With 2 windows
        // now, the wait below looks for 3: the requester gone and one view added. While both are
        // on the screen the count is 4 and the wait goes on.
        const int windowsBefore = ViewableWindows();
        pointer.ClickOn(main, RunningToolBar().openButton);
        HostWindow* window = nullptr;
        KtObject* requester = WaitForRequester(&window);
        if (!requester)
            return Fail("pressing Open brought up no file requester listing the drawer");
        const int index = EntryIndex(requester, "picture.jpg");
        if (index < 0)
            return Fail("the requester does not list picture.jpg");
        // Its thumbnail is made beside the listing and names its size.
        thumbnailSized = WaitFor([&] {
            // Emptied on each poll, so an entry that has no dimensions yet compares unequal and
            // the wait continues. The size expected is that of the picture itself, 120x90, not
            // that of its reduced thumbnail.
            char dimensions[128] = "";
            FileRequesterEntryDimensions(requester, uint32_t(index), dimensions, sizeof dimensions);
            return std::string(dimensions) == "120x90";
        });
        pointer.ClickOn(window, FileRequesterEntry(requester, uint32_t(index)));
        // Leaves time for the click on the entry to be handled, so that Ok acts on the chosen
        // file.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pointer.ClickOn(window, FileRequesterButton(requester, true));
        if (!WaitFor([&] { return ActiveDocument() != nullptr; }, 8000))
            return Fail("Ok opened no document");
        ImageInstance* opened = ActiveDocument();
        // Copied while the document is open, since the expectations run only after the walk has
        // ended.
        openedPath = opened->path;
        openedWidth = opened->width;
        openedHeight = opened->height;
        // The requester goes and the document's view window comes.
        viewShown = WaitFor([&] { return ViewableWindows() == windowsBefore + 1; }, 8000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_EQ(status, 0);
    // Stops here if the walk gave up early. The values below would then still hold their starting
    // values and their failures would hide the real reason.
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(viewShown) << "the opened document shows in no view window";
    EXPECT_TRUE(thumbnailSized) << "the listed JPEG got no thumbnail";
    EXPECT_EQ(openedPath, picture);
    EXPECT_EQ(openedWidth, 120);
    EXPECT_EQ(openedHeight, 90);
}

// The thumbnails the requester's worker makes, as they begin and end.
struct ThumbnailCall {
    // The two flags tell three states apart. Not ended means under way, ended without made means
    // stopped or failed, and ended with made means a whole thumbnail came back.
    std::string name;
    bool ended = false, made = false;
};
// Guards thumbnailCalls, which the thumbnail function writes while the walk reads it.
std::mutex thumbnailLock;
std::vector<ThumbnailCall> thumbnailCalls;

// Stands in for MakeFileThumbnail and passes its result on unchanged, noting the call before and
// after. The lock isn't held during the real work; otherwise the walk could never see a call that
// is still under way.
KtObject* WatchedThumbnail(const char* path, int32_t* width, int32_t* height)
{
    size_t index = 0;
    {
        std::lock_guard hold(thumbnailLock);
        // The entry is remembered by index and not by reference, because a later push_back may
        // move the vector's elements.
        index = thumbnailCalls.size();
        thumbnailCalls.push_back({std::filesystem::path(path).filename().string()});
    }
    KtObject* made = MakeFileThumbnail(path, width, height);
    std::lock_guard hold(thumbnailLock);
    thumbnailCalls[index].ended = true;
    thumbnailCalls[index].made = made != nullptr;
    return made;
}

// Returns a copy taken under the lock, so a caller can look through it without holding up the
// worker or seeing it change halfway.
std::vector<ThumbnailCall> ThumbnailCalls()
{
    std::lock_guard hold(thumbnailLock);
    return thumbnailCalls;
}

// Ok while the requester is still making the thumbnail of a large photo:
// the photo's reading stops where it is (nothing half made is shown or
// kept), no other thumbnail is begun, and the chosen file opens.
TEST_F(OpenSaveRequester, OkWhileALargeThumbnailIsMadeStopsItAndOpensTheChosenFile)
{
    XServerLock lock;
    ScratchDirectory scratch;
    // The names fix the order of the list: a.jpg comes before b10.jpg to b27.jpg. The walk checks
    // that it really is entry 0 before it goes on.
    const std::string small = scratch.file("a.jpg");
    ASSERT_TRUE(WriteNetpbm(scratch.file("a.ppm"), MakeSmoothPicture(120, 90)));
    ASSERT_EQ(RunCommand("cjpeg -quality 90 " + scratch.file("a.ppm") + " > " + small), 0);
    // A dozen and a half 12-megapixel photos (one file, many names).
    constexpr int kPhotos = 18;
    // The large size is what makes the test possible: decoding must last long enough for the walk
    // to notice it and press Ok in the middle.
    ASSERT_TRUE(WriteNetpbm(scratch.file("large.ppm"), MakeSmoothPicture(4000, 3000)));
    ASSERT_EQ(RunCommand("cjpeg -quality 95 " + scratch.file("large.ppm") + " > " + scratch.file("b10.jpg")), 0);
    // With the sources gone, the drawer lists just 19 files: a.jpg and the 18 photos.
    for (const char* name : {"a.ppm", "large.ppm"})
        std::filesystem::remove(scratch.file(name));
    // Runs from 1 to 17 and makes b11.jpg to b27.jpg beside the existing b10.jpg. Hard links give
    // the drawer many large photos without encoding or storing each one.
    for (int i = 1; i < kPhotos; ++i)
        std::filesystem::create_hard_link(scratch.file("b10.jpg"), scratch.file("b" + std::to_string(10 + i) + ".jpg"));
    {
        // The list is global and outlives a test, so calls left from an earlier run are dropped
        // before this one begins.
        std::lock_guard hold(thumbnailLock);
        thumbnailCalls.clear();
    }

    std::string openedPath;
    int openedWidth = 0;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        std::snprintf(base->loadDrawer, sizeof base->loadDrawer, "%s", scratch.path().c_str());
        // Installed before Open is pressed, so that the very first thumbnail is recorded too. Each
        // way out of the walk from here on has to put MakeFileThumbnail back, or later tests would
        // go on recording.
        SetFileThumbnailFunction(WatchedThumbnail);
        pointer.ClickOn(main, RunningToolBar().openButton);
        HostWindow* window = nullptr;
        KtObject* requester = WaitForRequester(&window);
        if (!requester || EntryIndex(requester, "a.jpg") != 0) {
            SetFileThumbnailFunction(MakeFileThumbnail);
            return Fail("the requester does not list a.jpg first");
        }
        pointer.ClickOn(window, FileRequesterEntry(requester, 0));
        // Ok once a large photo's thumbnail is under way.
        const bool underWay = WaitFor([] {
            // The last element is the call begun most recently. If it isn't a.jpg and hasn't
            // ended, a large photo is being read at this moment.
            const std::vector<ThumbnailCall> calls = ThumbnailCalls();
            return !calls.empty() && calls.back().name != "a.jpg" && !calls.back().ended;
        }, 8000);
        // Pressed even if the wait above ran out. The failure is reported further down, after the
        // thumbnail function has been put back.
        pointer.ClickOn(window, FileRequesterButton(requester, true));
        const bool opened = WaitFor([&] { return ActiveDocument() != nullptr; }, 8000);
        if (opened) {
            openedPath = ActiveDocument()->path;
            openedWidth = ActiveDocument()->width;
        }
        // Leaves time for the stopped call to return and be marked as ended, and for a thumbnail
        // wrongly begun after Ok to show up in the list.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        SetFileThumbnailFunction(MakeFileThumbnail);
        // The message lists each call with its state, such as "a.jpg made b10.jpg made", which
        // shows whether the worker was too fast or never began.
        if (!underWay) {
            std::string seen;
            for (const ThumbnailCall& call : ThumbnailCalls())
                seen += " " + call.name + (call.ended ? (call.made ? " made" : " stopped") : " under way");
            return Fail("no large thumbnail was being made:" + seen);
        }
        if (!opened)
            return Fail("Ok opened no document");
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(openedPath, small);
    EXPECT_EQ(openedWidth, 120);
    // Every thumbnail before Ok was made whole; the one under way when Ok
    // came was stopped, and none was begun after it.
    const std::vector<ThumbnailCall> calls = ThumbnailCalls();
    // At least a.jpg and one large photo. This also makes the use of back() below valid.
    ASSERT_GE(calls.size(), 2u);
    // A full run would record 19 calls. A run stopped in its third thumbnail records 3: a.jpg and
    // b10.jpg made, b11.jpg stopped.
    EXPECT_LT(calls.size(), size_t(kPhotos + 1)) << "every photo got its thumbnail: Ok waited for them";
    // Looks at all calls but the last, which is judged on its own below.
    for (size_t i = 0; i + 1 < calls.size(); ++i)
        EXPECT_TRUE(calls[i].ended && calls[i].made) << calls[i].name;
    // Needed beside the next check, because a call still under way also has made set to false.
    EXPECT_TRUE(calls.back().ended);
    EXPECT_FALSE(calls.back().made) << "the thumbnail under way when Ok came was finished, not stopped";
}

// Pictures the readers must answer for: a hold-and-modify ILBM is refused
// with the unsupported-type message (its pixels are no palette indices), and
// a JPEG cut just before its end-of-image marker opens whole, as the
// reference decoder shows it.
TEST_F(OpenSaveRequester, AHamPictureIsRefusedAndAJpegWithoutItsEndMarkerOpens)
{
    XServerLock lock;
    ScratchDirectory scratch;
    // Builds a small picture by hand: 16 pixels wide, 4 high and 6 bit planes deep. Multi-byte
    // numbers in an IFF file are big-endian, hence the PutBig helpers.
    std::vector<uint8_t> header, chunks;
    PutBig16(header, 16);
    PutBig16(header, 4);
    PutBig32(header, 0);
    header.insert(header.end(), {6, 0, 0, 0, 0, 0, 10, 11});
    PutBig16(header, 16);
    PutBig16(header, 4);
    PutChunk(chunks, "BMHD", header);
    // In an ILBM the CAMG chunk holds the display mode, and its 0x800 bit marks hold-and-modify.
    // Without this chunk the file would not announce itself as such a picture.
    PutChunk(chunks, "CAMG", {0, 0, 0x08, 0x00});
    // 48 bytes make 16 colours of three bytes each.
    PutChunk(chunks, "CMAP", std::vector<uint8_t>(48, 0x80));
    // The length follows from the header: 4 rows of 6 planes, each plane row taking 2 bytes for 16
    // pixels, so 48 bytes in all.
    PutChunk(chunks, "BODY", std::vector<uint8_t>(4 * 6 * 2, 0x3c));
    ASSERT_TRUE(WriteWholeFile(scratch.file("ham.iff"), MakeForm("ILBM", chunks)));
    const std::string ppm = scratch.file("source.ppm"), whole = scratch.file("whole.jpg");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(64, 48)));
    ASSERT_EQ(RunCommand("cjpeg -quality 85 " + ppm + " > " + whole), 0);
    std::vector<uint8_t> jpeg = ReadWholeFile(whole);
    // Keeps the subtraction in the next step from wrapping round on an empty or tiny file.
    ASSERT_GT(jpeg.size(), 2u);
    jpeg.resize(jpeg.size() - 2);   // the FF D9 end marker
    const std::string cut = scratch.file("noend.jpg");
    ASSERT_TRUE(WriteWholeFile(cut, jpeg));
    // The source and the whole JPEG leave the drawer, so the walk has only the cut file to open as
    // a JPEG.
    std::filesystem::remove(ppm);
    std::filesystem::remove(whole);
    const int djpeg = RunCommand("djpeg -pnm -outfile " + scratch.file("expected.pnm") + " " + cut + " 2>/dev/null");
    // djpeg exits with 2 when it decoded the picture but had warnings, as it may for a missing end
    // marker. Both results leave a picture to compare with.
    ASSERT_TRUE(djpeg == 0 || djpeg == 2);
    NetpbmPicture expected;
    // Read into memory before the walk, so the file itself can be removed from the listed drawer.
    ASSERT_TRUE(ReadNetpbm(scratch.file("expected.pnm"), expected));
    std::filesystem::remove(scratch.file("expected.pnm"));

    bool hamRefused = false, hamOpenedNothing = false;
    // Stays at -1 if the comparison is never reached, so the check for zero wrong pixels can't
    // pass by default.
    int wrongPixels = -1;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        std::snprintf(base->loadDrawer, sizeof base->loadDrawer, "%s", scratch.path().c_str());
        // Goes through the requester once for the named file. It is called twice in one test, so
        // it clears shownRequester itself; otherwise the second call would pick up the first
        // requester. It returns false both when no requester comes and when the name isn't listed.
        auto open = [&](const char* name) -> bool {
            shownRequester.store(nullptr);
            pointer.ClickOn(main, RunningToolBar().openButton);
            HostWindow* window = nullptr;
            KtObject* requester = WaitForRequester(&window);
            const int index = requester ? EntryIndex(requester, name) : -1;
            if (index < 0)
                return false;
            pointer.ClickOn(window, FileRequesterEntry(requester, uint32_t(index)));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            pointer.ClickOn(window, FileRequesterButton(requester, true));
            return true;
        };
        if (!open("ham.iff"))
            return Fail("the requester does not list ham.iff");
        hamRefused = WaitFor([&] {
            // Searches all messages recorded so far, because others may have been shown before it.
            // The text is compared with the library's own status text, not with a copy written out
            // here.
            for (const RequesterRecorder::Shown& shown : requesters.shown())
                if (shown.text == KTIOStatusText(KTIO_UNSUPPORTED))
                    return true;
            return false;
        }, 8000);
        // Must be read before the JPEG is opened, since from then on there is an active document
        // in any case.
        hamOpenedNothing = ActiveDocument() == nullptr;
        if (!open("noend.jpg"))
            return Fail("the requester does not list noend.jpg");
        if (!WaitFor([&] { return ActiveDocument() != nullptr; }, 8000))
            return Fail("the JPEG without its end marker opened no document");
        ImageInstance* opened = ActiveDocument();
        // Checked before the pixels are compared, because the loops index the document's planes
        // with the expected width and height.
        if (opened->width != int32_t(expected.width) || opened->height != int32_t(expected.height))
            return Fail("the opened JPEG has the wrong size");
        wrongPixels = 0;
        for (uint32_t y = 0; y < expected.height; ++y)
            for (uint32_t x = 0; x < expected.width; ++x) {
                // The expected pixels are interleaved with three bytes each. At a width of 64, the
                // pixel at x 2, y 1 starts at byte (64 + 2) * 3 = 198. The document keeps a
                // separate plane for each colour.
                const uint8_t* pixel = &expected.pixels[(size_t(y) * expected.width + x) * 3];
                // The whole condition adds 0 or 1, so a pixel counts once even if all three of its
                // colours differ.
                wrongPixels += opened->committedR[y][x] != pixel[0] || opened->committedG[y][x] != pixel[1] ||
                               opened->committedB[y][x] != pixel[2];
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(hamRefused) << "no unsupported-type message for the HAM picture";
    EXPECT_TRUE(hamOpenedNothing) << "the HAM picture opened as a document";
    EXPECT_EQ(wrongPixels, 0);
    // Covers the messages of the entire run, including those shown while the editor was quitting.
    for (const RequesterRecorder::Shown& shown : requesters.shown())
        EXPECT_NE(shown.title, "Kt.library Internal Error") << shown.text;
}

}  // namespace

namespace {

// A file read as PPM keeps "PPM" as its save format, which is no save
// format, so Save asks.
TEST_F(OpenSaveRequester, SavingAPPMAsksAndTheChosenFormatNamesTheFile)
{
    XServerLock lock;
    ScratchDirectory scratch;
    const std::string ppm = scratch.file("picture.ppm");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(64, 40)));
    const std::string saved = scratch.file("picture.jpg");

    std::string fileFieldBefore, fileFieldAfter;
    bool written = false;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        std::snprintf(base->saveDrawer, sizeof base->saveDrawer, "%s", scratch.path().c_str());
        // Opens the file by a direct method call and not through Open, so the first requester to
        // come up is the one that Save brings.
        auto* document = KtWordPointer<ImageInstance>(DoMethod(base->globalImage, Kt_OpenImageFile, ppm.c_str()));
        if (!document)
            return Fail("the PPM file did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        pointer.ClickOn(main, RunningToolBar().saveButton);
        HostWindow* window = nullptr;
        KtObject* requester = WaitForRequester(&window);
        if (!requester)
            return Fail("saving a PPM document brought up no file requester");
        KtObject* field = KtWordObject(DoMethod(requester, Kt_GetFileField));
        fileFieldBefore = StringEditTextOf(field);
        // Attached before the chooser is pressed, so the change can't slip by unseen. The name is
        // expected to be picture.jpg both before and after, so comparing texts would not show that
        // the field was set again.
        NotifyRecorder renamed(field, Kt_SetString);
        KtObject* chooser = FindInTree(requester, "PopUpList");
        if (!chooser)
            return Fail("the save requester has no format chooser");
        // Pressing the chooser shows the formats with the current one under
        // the pointer; letting go there chooses it.
        const LayoutBox* box = BoxOf(chooser);
        pointer.MoveTo(window, box->left + box->width / 2, box->top + box->height / 2, 100);
        pointer.Button(true);
        // The button stays down long enough for the list to appear under the pointer before it is
        // let go.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pointer.Button(false);
        renamed.WaitFor(1);
        fileFieldAfter = StringEditTextOf(field);
        pointer.ClickOn(window, FileRequesterButton(requester, true));
        written = WaitFor([&] { return std::filesystem::exists(saved); }, 8000);
        // The file exists as soon as it has been created, so the walk waits a little longer before
        // it ends.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(fileFieldBefore, "picture.jpg") << "the file field starts with the document's name as a JPEG";
    EXPECT_EQ(fileFieldAfter, "picture.jpg") << "choosing JPEG puts its extension on the name";
    ASSERT_TRUE(written) << "Ok did not save picture.jpg";
    // The name alone proves nothing about the contents. Decoding the file shows that a readable
    // JPEG was written.
    EXPECT_EQ(RunCommand("djpeg -pnm " + saved + " > " + scratch.file("check.ppm")), 0);
}

}  // namespace

namespace {

// Whether any pixel of an object's box is near pure red.
bool ShowsRed(Display* display, HostWindow* window, KtObject* obj)
{
    // Reads the object's box from the window on the screen, so it judges what was really drawn. An
    // object with no box or an empty one counts as showing no red.
    const LayoutBox* box = BoxOf(obj);
    if (!box || box->width <= 0 || box->height <= 0)
        return false;
    XImage* image = XGetImage(display, window->XWindow, box->left, box->top, unsigned(box->width),
                              unsigned(box->height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool red = false;
    for (int y = 0; y < box->height && !red; y++)
        for (int x = 0; x < box->width && !red; x++) {
            // Takes the pixel as eight bits each of red, green and blue, with red on top. 0xff0000
            // gives 255, 0, 0 and passes; white has the same red but fails on green. The margins
            // let slightly altered reds through.
            const unsigned long pixel = image->f.get_pixel(image, x, y);
            red = (pixel >> 16 & 0xff) > 200 && (pixel >> 8 & 0xff) < 60 && (pixel & 0xff) < 60;
        }
    image->f.destroy_image(image);
    return red;
}

// A drawer of large red pictures: their thumbnails make the entries taller
// than the list, and what lies outside the list (the file field, the
// buttons) shows none of them, whether the list overflowed before the
// thumbnails came or only with them.
class ThumbnailsInTheList : public OpenSaveRequester, public testing::WithParamInterface<int> {};

// Each run fills the drawer with the given number of identical pictures, waits until the last has
// its thumbnail and then looks for red on the screen.
TEST_P(ThumbnailsInTheList, StayInsideTheList)
{
    const int files = GetParam();
    XServerLock lock;
    ScratchDirectory scratch;
    NetpbmPicture red;
    // The size is checked again in the walk as the text "400x300", so the two must be changed
    // together.
    red.width = 400;
    red.height = 300;
    red.channels = 3;
    for (uint32_t i = 0; i < red.width * red.height; i++)
        red.pixels.insert(red.pixels.end(), {255, 0, 0});
    for (int i = 0; i < files; i++)
        ASSERT_TRUE(WriteNetpbm(scratch.file("red" + std::to_string(10 + i) + ".ppm"), red));

    bool thumbnailsShown = false, firstShown = false;
    std::vector<std::string> reddened;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        std::snprintf(base->loadDrawer, sizeof base->loadDrawer, "%s", scratch.path().c_str());
        pointer.ClickOn(main, RunningToolBar().openButton);
        HostWindow* window = nullptr;
        KtObject* requester = WaitForRequester(&window);
        if (!requester)
            return Fail("pressing Open brought up no file requester");
        const uint32_t last = FileRequesterEntryCount(requester) - 1;
        // The last entry stands for the whole drawer: the boxes are checked once even the end of
        // the list has been dealt with.
        thumbnailsShown = WaitFor([&] {
            char dimensions[128] = "";
            FileRequesterEntryDimensions(requester, last, dimensions, sizeof dimensions);
            return std::string(dimensions) == "400x300";
        }, 15000);
        // Knowing the dimensions doesn't mean that the list has been laid out and painted again,
        // so the screen is read a little later.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        Display* display = XOpenDisplay(nullptr);
        const std::pair<const char*, KtObject*> outside[] = {
            {"the file field", KtWordObject(DoMethod(requester, Kt_GetFileField))},
            {"Ok", FileRequesterButton(requester, true)},
            {"Cancel", FileRequesterButton(requester, false)},
        };
        // Guards against an empty success. If no thumbnail were drawn, or red were not recognised,
        // the objects outside the list would pass without having been tested.
        firstShown = ShowsRed(display, window, FileRequesterEntry(requester, 0));
        for (const auto& [name, obj] : outside)
            if (ShowsRed(display, window, obj))
                reddened.push_back(name);
        XCloseDisplay(display);
        // Cancel ends the requester without opening a picture, so the walk finishes with no
        // document to deal with.
        pointer.ClickOn(window, FileRequesterButton(requester, false));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(thumbnailsShown) << "the last picture got no thumbnail";
    EXPECT_TRUE(firstShown) << "the first entry shows no thumbnail";
    EXPECT_EQ(reddened, std::vector<std::string>{}) << "thumbnails were drawn outside the list";
}

// The number of pictures per drawer. Each value runs the full walk in an editor session of its
// own.
INSTANTIATE_TEST_SUITE_P(Drawers, ThumbnailsInTheList, testing::Values(4, 8, 9, 14));

}  // namespace
