// The preferences window as a person meets it in the running editor: opened
// as the main menu's entry opens it, its check boxes clicked with the
// pointer, then Cancel, the close gadget, Use or Save. What each setting
// does is seen where it acts: the question before a changed document's
// last view closes, the backup a second save leaves, the tool tips, the
// screen that closes and opens again, the file Save writes.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/LumivarPrefs.h"
#include "image/HubMethods.h"
#include "image/ImageBuffers.h"
#include "image/ImageLibrary.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/widgets/CheckBox.h"
#include "kt/widgets/Group.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Reads in binary mode so that tabs and line ends arrive as written. A file that cannot be opened
// gives an empty string.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A tool tip is noticed as a rise in this count. Forbid keeps other tasks from changing the list
// during the walk, and Permit must follow on the way out. The loop stops at the list's end node,
// whose Succ is null, so that node is not counted.
int CountHostWindows()
{
    Forbid();
    int count = 0;
    for (ExecNode* node = WindowList.Head; node && node->Succ; node = node->Succ)
        ++count;
    Permit();
    return count;
}

// The pixels of a host window as the X server holds them.
std::vector<unsigned long> WindowPixels(Display* display, HostWindow* win)
{
    std::vector<unsigned long> pixels;
    XWindowAttributes attributes;
    // XGetImage on a window that is not viewable is an X error, so such a window gives an empty
    // result instead. Callers must take an empty result as "could not be read", not as a picture.
    if (!XGetWindowAttributes(display, win->XWindow, &attributes) || attributes.map_state != IsViewable)
        return pixels;
    XImage* image = XGetImage(display, win->XWindow, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    // Every second pixel of every second row is taken, a quarter of the window, which makes
    // repeated comparisons cheaper. A window of 100 by 60 gives 50 * 30 = 1500 values.
    for (int y = 0; y < attributes.height; y += 2)
        for (int x = 0; x < attributes.width; x += 2)
            pixels.push_back(image->f.get_pixel(image, x, y));
    image->f.destroy_image(image);
    return pixels;
}

// The shared steps of the tests below. OpenPrefs fills parts_, so Checked and the button clicks
// need a successful OpenPrefs before them.
class PrefsWindow : public EditorWalk {
protected:
    void SetUp() override
    {
        EditorWalk::SetUp();
        scratch_ = std::make_unique<ScratchDirectory>();
    }
    void TearDown() override
    {
        // The base class is torn down first, so the scratch directory with the pictures outlasts
        // it.
        EditorWalk::TearDown();
        scratch_.reset();
    }

    // Opens the window as the menu entry does; its host window, or NULL.
    HostWindow* OpenPrefs()
    {
        KtObject* prefs = GetImageLibBase()->prefs;
        if (!prefs || !OpenPreferencesWindow())
            return nullptr;
        HostWindow* win = OpenWindowOf(prefs);
        if (win) {
            // The window is given time to be drawn before its parts are fetched and clicked. The
            // parts are fetched at each opening, so no earlier set is relied on.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            GetPrefsWindowParts(prefs, &parts_);
        }
        return win;
    }
    bool PrefsClosed()
    {
        // The render info is looked up anew at each try, and while there is none the window does
        // not count as closed. The window pointer belongs to the running editor, so it is read
        // under the render semaphore.
        return WaitFor([] {
            RenderInfo* ri = ObtainRenderInfo(GetImageLibBase()->prefs);
            if (!ri)
                return false;
            ObtainSemaphore(&ri->renderSemaphore);
            const bool closed = ri->window == nullptr;
            ReleaseSemaphore(&ri->renderSemaphore);
            return closed;
        });
    }
    // Asks the check box object itself, not the screen, so it also answers after the window has
    // closed. The Cancel test depends on that.
    bool Checked(int box) { return DoMethod(parts_.boxes[box], Kt_GetChecked) != 0; }
    // Clicks Use and waits until the apply thread has done its work.
    bool UsePressed(Pointer& pointer, HostWindow* win, KtObject* button)
    {
        pointer.ClickOn(win, button);
        // The order matters: first the window closes, then the apply work ends, and then the main
        // window must be open again, because applying closes and reopens the screen. Host windows
        // fetched before this call must be looked up again after it. Save goes through here as
        // well.
        return PrefsClosed() && WaitFor([] { return !PrefsApplying(GetImageLibBase()->prefs); }) &&
               OpenWindowOf(GetImageLibBase()->mainWindow) != nullptr;
    }
    // Turns one check box off through the window and presses Use.
    bool SwitchOff(Pointer& pointer, int box)
    {
        HostWindow* win = OpenPrefs();
        if (!win)
            return false;
        // A click toggles, so a box that is already off is left alone.
        if (Checked(box))
            pointer.ClickOn(win, parts_.boxes[box]);
        // Waits for the box to change before Use is pressed; otherwise the old state might be
        // applied.
        return WaitFor([&] { return !Checked(box); }) && UsePressed(pointer, win, parts_.useButton);
    }
    // A JPEG of the scratch directory opened in a view; its path.
    std::string Picture(const std::string& name)
    {
        // The picture is first written as a PPM of 120 by 90 and then turned into a JPEG by the
        // cjpeg command, which must be installed. "kept" leaves kept.ppm and kept.jpg in the
        // scratch directory. If either step fails the path is empty, and the tests assert that it
        // is not.
        const std::string ppm = scratch_->file(name + ".ppm");
        const std::string jpeg = scratch_->file(name + ".jpg");
        if (!WriteNetpbm(ppm, MakeSmoothPicture(120, 90)) ||
            RunCommand("cjpeg -quality 90 " + ppm + " > " + jpeg) != 0)
            return "";
        return jpeg;
    }
    ImageInstance* OpenInView(const std::string& path, HostWindow** viewWindow)
    {
        auto* document = KtWordPointer<ImageInstance>(
            DoMethod(GetImageLibBase()->globalImage, Kt_OpenImageFile, path.c_str()));
        ImageViewInstance* view = FirstViewOf(document);
        *viewWindow = view && WaitFor([&] { return view->window != nullptr; }) ? OpenWindowOf(view->window) : nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The document is handed back only when its view has an open window, so a caller needs to
        // check just the result. Otherwise viewWindow is null too.
        return *viewWindow ? document : nullptr;
    }
    static bool Listed(ImageInstance* document)
    {
        ImageLibBase* base = GetImageLibBase();
        // The list is walked under its semaphore, since the running editor changes it. The
        // document's pointer is only compared and not followed, so the question may be asked after
        // the document is gone.
        ObtainSemaphore(&base->imageListSemaphore);
        bool listed = false;
        for (ImageInstance* d = GetFirstImage(base); d; d = GetNextImage(d))
            listed = listed || d == document;
        ReleaseSemaphore(&base->imageListSemaphore);
        return listed;
    }
    static std::string Asked(const RequesterRecorder& requesters)
    {
        std::string asked;
        for (const RequesterRecorder::Shown& shown : requesters.shown())
            asked += shown.title + ": " + shown.text + "\n";
        return asked;
    }
    static size_t TimesAsked(const RequesterRecorder& requesters, const std::string& text)
    {
        // The list is fetched once, so that begin and end belong to the same vector. Only
        // requesters with exactly this text count.
        const std::vector<RequesterRecorder::Shown> shown = requesters.shown();
        return size_t(std::count_if(shown.begin(), shown.end(),
                                    [&](const RequesterRecorder::Shown& s) { return s.text == text; }));
    }

    std::unique_ptr<ScratchDirectory> scratch_;
    PrefsWindowParts parts_{};
};

TEST_F(PrefsWindow, CancelAndTheCloseGadgetRestoreTheBoxesAndChangeNothing)
{
    XServerLock lock;
    RequesterRecorder requesters(1);
    bool opened = false, cancelled = false, gadgetClosed = false;
    bool questionBox = false, questionSetting = false, magnifyKept = true, backupBox = false, backupSetting = false;
    bool shownAgain = false;
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        ImageLibBase* base = GetImageLibBase();
        HostWindow* win = OpenPrefs();
        if (!(opened = win != nullptr))
            return Fail("the preferences window did not open");
        // The window shows the settings of the shipped file.
        shownAgain = Checked(PrefsBoxAreYouSure) && Checked(PrefsBoxCreateBackups) && Checked(PrefsBoxToolTips);
        pointer.ClickOn(win, parts_.boxes[PrefsBoxAreYouSure]);
        pointer.ClickOn(win, parts_.boxes[PrefsBoxMagnifyRedraw]);
        // Both boxes must have started on, as one click each has to turn them off. Waiting here
        // makes sure that Cancel has something to undo.
        if (!WaitFor([&] { return !Checked(PrefsBoxAreYouSure) && !Checked(PrefsBoxMagnifyRedraw); }))
            return Fail("the clicks did not toggle the boxes");
        pointer.ClickOn(win, parts_.cancelButton);
        // The boxes and the setting are read after the window has closed, when Cancel has had its
        // effect. The box and the stored setting are checked apart, since one could be right
        // without the other.
        cancelled = PrefsClosed();
        questionBox = Checked(PrefsBoxAreYouSure);
        questionSetting = base->areYouSure.load() == 1;
        // The magnify box has no other storage: it keeps what was clicked.
        magnifyKept = !Checked(PrefsBoxMagnifyRedraw);

        // A second opening lets the close gadget be tried on a box that Cancel has not touched.
        win = OpenPrefs();
        if (!win)
            return Fail("the preferences window did not open a second time");
        pointer.ClickOn(win, parts_.boxes[PrefsBoxCreateBackups]);
        if (!WaitFor([&] { return !Checked(PrefsBoxCreateBackups); }))
            return Fail("the click did not toggle the backup box");
        pointer.Close(win);
        gadgetClosed = PrefsClosed();
        backupBox = Checked(PrefsBoxCreateBackups);
        backupSetting = base->createBackups.load() == 1;
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(shownAgain) << "the window shows the current settings";
    EXPECT_TRUE(cancelled) << "Cancel closes the window";
    EXPECT_TRUE(questionBox) << "Cancel restores the box";
    EXPECT_TRUE(questionSetting) << "Cancel changes no setting";
    EXPECT_TRUE(magnifyKept);
    EXPECT_TRUE(gadgetClosed) << "the close gadget closes the window";
    EXPECT_TRUE(backupBox) << "the close gadget restores the box";
    EXPECT_TRUE(backupSetting) << "the close gadget changes no setting";
    EXPECT_EQ(requesters.count(), 1u) << Asked(requesters);   // only the quit question
}

TEST_F(PrefsWindow, UseReopensTheScreenAndTheMainWindowIsDrawnAgainWithinASecond)
{
    XServerLock lock;
    RequesterRecorder requesters(1);
    double seconds = -1;
    bool closedOnTheWay = false, sameLook = false;
    // Starts at 9, neither the 1 that is set below nor the 0 that is expected, so a value that was
    // not read cannot pass.
    uint32_t redrawModeAfter = 9;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        Display* display = XOpenDisplay(nullptr);
        const std::vector<unsigned long> before = WindowPixels(display, main);
        // The X window's number is kept because main must not be used once the screen has closed.
        // A different number later proves that the window was opened anew.
        const unsigned long oldWindow = main->XWindow;
        HostWindow* win = OpenPrefs();
        // An empty reading would make the comparison below worthless, as a window that cannot be
        // read would equal it.
        if (!win || before.empty()) {
            XCloseDisplay(display);
            return Fail("the preferences window did not open");
        }
        // A screen preference that differs from what is shown.
        DoMethod(GetImageLibBase()->prefs, Kt_SetRedrawMode, 1);
        // The pointer is brought onto the button before the clock starts, so the time covers the
        // press and what follows, not the way there.
        const LayoutBox* box = BoxOf(parts_.useButton);
        pointer.MoveTo(win, box->left + box->width / 2, box->top + box->height / 2, 60);
        const auto pressed = Clock::now();
        pointer.Button(true);
        pointer.Button(false);
        HostWindow* again = nullptr;
        const bool back = WaitFor([&] {
            HostWindow* open = OpenHostWindowOf(GetImageLibBase()->mainWindow, 0);
            // The gap without a window may be shorter than the time between two tries, so a window
            // with a new number also proves that the old one closed.
            closedOnTheWay = closedOnTheWay || !open || open->XWindow != oldWindow;
            // Success needs both a new window and the same sampled pixels as before. A window that
            // is open but only partly drawn keeps the wait going.
            if (open && open->XWindow != oldWindow && WindowPixels(display, open) == before) {
                again = open;
                return true;
            }
            return false;
        }, 5000);
        // The wait may last 5000 ms although the test asks for less than one second, so a slow run
        // is reported with its real time instead of as a window that did not come back.
        seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
        sameLook = back;
        XCloseDisplay(display);
        if (!again)
            return Fail("the main window did not come back drawn as before");
        // The main window can be back before the apply thread has ended, so the redraw mode is
        // read only after that.
        WaitFor([] { return !PrefsApplying(GetImageLibBase()->prefs); });
        redrawModeAfter = GetImageLibBase()->redrawMode.load();
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(closedOnTheWay) << "the screen's windows closed";
    EXPECT_TRUE(sameLook);
    EXPECT_EQ(redrawModeAfter, 0u) << "an open screen leaves the redraw mode at 0";
    EXPECT_LT(seconds, 1.0) << "from the press of Use to the main window drawn again";
    // The time is recorded in whole milliseconds, so 0.25 seconds becomes "250".
    RecordProperty("UseToMainWindowDrawnMs", std::to_string(int(seconds * 1000)));
    std::printf("Use to a drawn main window: %.0f ms\n", seconds * 1000);
    EXPECT_EQ(requesters.count(), 1u) << Asked(requesters);
}

TEST_F(PrefsWindow, WithoutBackupsSavingOverAFileLeavesNoBak)
{
    XServerLock lock;
    RequesterRecorder requesters(1);
    const std::string picture = Picture("kept");
    ASSERT_FALSE(picture.empty());
    const std::string backup = picture + ".bak";
    bool backupWithTheSwitchOn = false, switchedOff = false, savedAgain = false;
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        // Each save is of the file just opened, over the file it came from.
        auto openAndSave = [&] {
            // The main window is looked up at each call, because between the two saves SwitchOff
            // has the screen closed and opened again.
            HostWindow* main = OpenWindowOf(GetImageLibBase()->mainWindow);
            HostWindow* viewWindow = nullptr;
            if (!OpenInView(picture, &viewWindow))
                return false;
            const auto before = fs::last_write_time(picture);
            // The pause sets the new write time apart from the old one. The save is recognised
            // only by a changed time, so two equal times would look like no save at all.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            pointer.ClickOn(main, RunningToolBar().saveButton);
            return WaitFor([&] { return fs::last_write_time(picture) != before; }, 8000);
        };
        if (!openAndSave())
            return Fail("Save did not write the file");
        backupWithTheSwitchOn = fs::exists(backup);
        // The backup of the first save is removed, so that one found at the end can only come from
        // the second save.
        fs::remove(backup);
        switchedOff = SwitchOff(pointer, PrefsBoxCreateBackups);
        savedAgain = openAndSave();
        // Gives a backup that is made late the time to appear before the test says there is none.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(backupWithTheSwitchOn) << "with backups on the old file is kept as .bak";
    EXPECT_TRUE(switchedOff);
    EXPECT_TRUE(savedAgain);
    EXPECT_FALSE(fs::exists(backup)) << "with backups off no .bak is left";
    EXPECT_EQ(requesters.count(), 1u) << Asked(requesters);
}

TEST_F(PrefsWindow, WithoutTheQuestionAChangedDocumentClosesAtOnce)
{
    XServerLock lock;
    RequesterRecorder requesters(1);   // the question, when asked, is answered Ok
    std::string question;   // the catalogue is open once the editor runs
    const std::string first = Picture("first"), second = Picture("second");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    size_t askedWithTheSwitchOn = 0, askedWithItOff = 0;
    bool firstClosed = false, secondClosed = false, switchedOff = false;
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        question = CatalogueString(catalogue::kCloseLastView);
        // The return value tells only whether the picture opened; whether the document went away
        // after the close is put in closed. The two calls thus differ only in the setting.
        auto paintAndClose = [&](const std::string& path, bool* closed) {
            HostWindow* viewWindow = nullptr;
            ImageInstance* document = OpenInView(path, &viewWindow);
            if (!document)
                return false;
            ImageViewInstance* view = FirstViewOf(document);
            const int left = view->box->left, top = view->box->top;
            // The stroke runs 70 pixels across, from 20 to 90, at 40 down, inside the picture of
            // 120 by 90. It changes the document, without which there would be nothing to ask
            // about.
            pointer.DragAcross(viewWindow, left + 20, left + 90, top + 40);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            pointer.Close(viewWindow);
            *closed = WaitFor([&] { return !Listed(document); });
            return true;
        };
        if (!paintAndClose(first, &firstClosed))
            return Fail("the first picture did not open");
        askedWithTheSwitchOn = TimesAsked(requesters, question);
        switchedOff = SwitchOff(pointer, PrefsBoxAreYouSure);
        if (!paintAndClose(second, &secondClosed))
            return Fail("the second picture did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The recorder counts over the whole run, so the questions of the first part are taken
        // off: with one before and still one now, 1 - 1 = 0.
        askedWithItOff = TimesAsked(requesters, question) - askedWithTheSwitchOn;
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(askedWithTheSwitchOn, 1u) << "the question is asked before the work is lost";
    EXPECT_TRUE(firstClosed);
    EXPECT_TRUE(switchedOff);
    EXPECT_EQ(askedWithItOff, 0u) << Asked(requesters);
    EXPECT_TRUE(secondClosed) << "without the question the document closes at once";
    EXPECT_EQ(requesters.count(), 2u) << Asked(requesters);   // the first question and the quit question
}

TEST_F(PrefsWindow, WithoutToolTipsPointingShowsNone)
{
    XServerLock lock;
    RequesterRecorder requesters(1);
    // tipWithItOff starts as true, the failing value, so the test cannot pass without having
    // looked.
    bool tipWithTheSwitchOn = false, tipWithItOff = true, switchedOff = false;
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        KtObject* button = RunningToolBar().newButton;
        const LayoutBox* box = BoxOf(button);
        // The lambda holds main by reference, so the new main window assigned further down is the
        // one its second call uses.
        auto pointAtNew = [&](int limitMs) {
            // The pointer first rests in the corner, so a tip left from before can close and the
            // count starts without it. One more window than that count is taken to be the tip.
            pointer.MoveTo(main, 2, 2, 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const int before = CountHostWindows();
            pointer.MoveTo(main, box->left + box->width / 2, box->top + box->height / 2);
            const bool tip = WaitFor([&] { return CountHostWindows() > before; }, limitMs);
            // Moves off the button again, so that no tip is left open for the next step.
            pointer.MoveTo(main, 2, 2, 100);
            return tip;
        };
        tipWithTheSwitchOn = pointAtNew(5000);
        switchedOff = SwitchOff(pointer, PrefsBoxToolTips);
        if (!switchedOff)
            return Fail("the tool tips could not be switched off");
        // The screen was opened again: so was the main window.
        main = OpenWindowOf(GetImageLibBase()->mainWindow);
        // Well past the pause that brought the tip up before.
        tipWithItOff = main && pointAtNew(2500);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(tipWithTheSwitchOn) << "with tool tips on, pointing at a button shows its tip";
    EXPECT_TRUE(switchedOff);
    EXPECT_FALSE(tipWithItOff) << "with tool tips off no tip opens";
    EXPECT_EQ(requesters.count(), 1u) << Asked(requesters);
}

TEST_F(PrefsWindow, SaveWritesTheFileTheNextStartReads)
{
    XServerLock lock;
    RequesterRecorder requesters(1);
    std::string written;
    bool applied = false;
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        HostWindow* win = OpenPrefs();
        if (!win)
            return Fail("the preferences window did not open");
        pointer.ClickOn(win, parts_.boxes[PrefsBoxCreateBackups]);
        if (!WaitFor([&] { return !Checked(PrefsBoxCreateBackups); }))
            return Fail("the click did not toggle the backup box");
        // The setting is checked first, and the file is read only after the apply work has ended.
        applied = UsePressed(pointer, win, parts_.saveButton) && GetImageLibBase()->createBackups.load() == 0;
        written = ReadAll(PrefsPath);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(applied) << "Save also applies";
    // The tabs are part of the text looked for, so the layout of the line is checked along with
    // its value. The clicked box must be written as 0 and the untouched one below as 1.
    EXPECT_NE(written.find("\tKt_SetCreateBackupsPrefs,\t\t\t0,\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\tKt_SetAreYouSurePrefs,\t\t\t1,\n"), std::string::npos) << written;
    // Searching backwards from position 0 can match only at the very start, so the file must begin
    // with these lines.
    EXPECT_EQ(written.rfind("LumivarPrefs\n{\n", 0), 0u) << written;
    EXPECT_EQ(requesters.count(), 1u) << Asked(requesters);
}

// The side-tab box: off, the pointer resting on a panel window's side tab
// leaves the page as it was; on (and Use pressed), the same rest shows that
// tab's page, without a click.
TEST_F(PrefsWindow, WithTheTabBoxOnRestingOnASideTabShowsItsPage)
{
    XServerLock lock;
    RequesterRecorder requesters(1);
    // Wrong pages are collected here and the walk goes on, so one run shows all of them. Fail is
    // kept for steps without which the rest makes no sense.
    WalkFaults seen;
    auto expect = [&](bool ok, const std::string& what) { seen.expect(ok, what); };
    const int status = RunWalking([&](Pointer& pointer, HostWindow*) {
        ImageLibBase* base = GetImageLibBase();
        // The tabs of the tool options and of the mode options beside it.
        PluginTabParts toolTab{}, modeTab{};
        // Both panels must share one container: only then does showing one page hide the other,
        // and shown can be compared with either tab's page.
        if (!TabOf(base->toolOptionsPanel, &toolTab) || !TabOf(base->modeOptionsPanel, &modeTab) ||
            ContainerOf(base->toolOptionsPanel) != ContainerOf(base->modeOptionsPanel))
            return Fail("the layout has no container with the tool and mode options side by side");
        auto shown = [&] { return ShownPage(base->toolOptionsPanel); };
        // Rests the pointer on a tab, coming from beside the container.
        auto restOn = [&](const PluginTabParts& on) {
            // The window is looked up for each rest, since pressing Use closes and reopens the
            // panel windows.
            HostWindow* win = OpenHostWindowOf(on.label, 3000);
            if (!win)
                return false;
            const LayoutBox* box = BoxOf(on.label);
            pointer.MoveTo(win, box->left + box->width + 40, box->top + box->height / 2, 100);
            // The pointer comes in from the right in five steps, 40, 30, 20, 10 and 0 pixels from
            // the middle of the label, so the tab sees it arrive as it would from a hand. It then
            // rests there without a click.
            for (int step = 4; step >= 0; step--)
                pointer.MoveTo(win, box->left + box->width / 2 + step * 10, box->top + box->height / 2, 40);
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return true;
        };
        auto showMode = [&](Pointer& hand) {
            // Clicks only when another page is shown. The result of the wait is not used; the
            // checks that follow compare the page themselves.
            if (shown() != modeTab.page) {
                HostWindow* win = OpenHostWindowOf(modeTab.label, 3000);
                if (win)
                    hand.ClickOn(win, modeTab.label);
                WaitFor([&] { return shown() == modeTab.page; }, 2000);
            }
        };

        // The mode page has to be in front first, or a tool page that was already shown could not
        // be told from one brought up by resting.
        showMode(pointer);
        expect(shown() == modeTab.page, "the mode options' tab could not be pressed");
        if (!restOn(toolTab))
            return Fail("the panel window is not open");
        expect(shown() == modeTab.page, "with the box off, resting on the tool tab showed its page");

        HostWindow* win = OpenPrefs();
        if (!win)
            return Fail("the preferences window did not open");
        if (!Checked(PrefsBoxTabMode))
            pointer.ClickOn(win, parts_.boxes[PrefsBoxTabMode]);
        if (!WaitFor([&] { return Checked(PrefsBoxTabMode); }) || !UsePressed(pointer, win, parts_.useButton))
            return Fail("the side-tab box could not be switched on");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The start is set up again after the screen reopened, so this rest differs from the first
        // only in the setting.
        showMode(pointer);
        if (!restOn(toolTab))
            return Fail("the panel window did not open again");
        WaitFor([&] { return shown() == toolTab.page; }, 2000);
        expect(shown() == toolTab.page, "with the box on, resting on the tool tab did not show its page");
        // Going back to the mode tab shows that resting works in both directions and not just
        // once.
        if (!restOn(modeTab))
            return Fail("the panel window closed");
        WaitFor([&] { return shown() == modeTab.page; }, 2000);
        expect(shown() == modeTab.page, "with the box on, resting on the mode tab did not show its page");
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(seen.empty()) << seen.all();
    EXPECT_EQ(requesters.count(), 1u) << Asked(requesters);   // only the quit question
}

}  // namespace
