// Web Save in the running editor: the window over the active document, its
// preview recoded in the background, the linked views, and what OK, Cancel
// and the close gadget leave on disk.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "app/WebSave.h"
#include "formats/JPEGKTIO.h"
#include "host/exec.h"
#include "image/HubMethods.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/widgets/FileRequester.h"
#include "kt/widgets/Pages.h"
#include "kt/widgets/Slider.h"
#include "tests/app/x11/EditorWalk.h"
#include "tests/support/FormatsTestSupport.h"
#include "tests/support/RequesterRecorder.h"
#include "tests/support/XServerLock.h"

namespace {

std::mutex partsLock;
WebSaveParts openedParts{};
std::string temporaryFolder;
std::atomic<bool> opened{false};
std::atomic<int> recompressions{0};
std::atomic<int> windowAnswer{-1};
std::atomic<KtObject*> shownRequester{nullptr};

void Opened(const WebSaveParts& parts)
{
    std::lock_guard<std::mutex> hold(partsLock);
    openedParts = parts;
    temporaryFolder = parts.temporaryFolder;
    opened.store(true);
}

// While set, the worker is held at the end of the recompression with that
// number (called from inside it), so that changes made meanwhile surely
// come during a recompression.
std::atomic<int> holdAt{0};
std::atomic<bool> released{false};

void Recompressed(uint64_t, const char*)
{
    const int number = recompressions.fetch_add(1) + 1;
    if (number == holdAt.load())
        WaitFor([] { return released.load(); }, 15000);
}

void RequesterShown(KtObject* requester)
{
    shownRequester.store(requester);
}

// What the main menu's command does: the window on the thread that asks.
void RunWebSave()
{
    windowAnswer.store(int(WebSaveImage(nullptr)));
}

bool StartWebSave()
{
    opened.store(false);
    recompressions.store(0);
    windowAnswer.store(-1);
    if (!CreateNewProcTags(NP_Entry, static_cast<TaskEntry>(RunWebSave), NP_Name, "web save caller", TAG_DONE))
        return false;
    return WaitFor([] { return opened.load() && recompressions.load() >= 1; }, 10000);
}

WebSaveParts Parts()
{
    std::lock_guard<std::mutex> hold(partsLock);
    return openedParts;
}

// Starts Web Save on the active document and answers its open window with
// its parts, or NULL with what went wrong.
HostWindow* OpenWebSaveWindow(WebSaveParts* parts, std::string* why)
{
    if (!StartWebSave()) {
        *why = "Web Save did not open and recompress";
        return nullptr;
    }
    *parts = Parts();
    HostWindow* window = OpenWindowOf(parts->window);
    if (!window) {
        *why = "the Web Save window did not open";
        return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return window;
}

int Quality(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    int found = -1;
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && info.quant_tbl_ptrs[0]) {
        // The quality whose tables the file carries.
        for (int q = 1; q <= 100 && found < 0; ++q) {
            jpeg_compress_struct probe{};
            jpeg_error_mgr probeErrors{};
            probe.err = jpeg_std_error(&probeErrors);
            jpeg_create_compress(&probe);
            probe.in_color_space = JCS_RGB;
            probe.input_components = 3;
            jpeg_set_defaults(&probe);
            jpeg_set_quality(&probe, q, TRUE);
            if (std::memcmp(probe.quant_tbl_ptrs[0]->quantval, info.quant_tbl_ptrs[0]->quantval,
                            sizeof(UINT16) * DCTSIZE2) == 0)
                found = q;
            jpeg_destroy_compress(&probe);
        }
    }
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return found;
}

// A walk that ends early closes the window it left open, so that the
// editor can end.
void CancelIfOpen(Pointer& pointer)
{
    if (windowAnswer.load() >= 0 || !opened.load())
        return;
    if (HostWindow* window = OpenWindowOf(Parts().window, 500))
        pointer.Close(window);
    WaitFor([] { return windowAnswer.load() >= 0; }, 8000);
}

class WebSaveWalk : public EditorWalk {
protected:
    void SetUp() override
    {
        EditorWalk::SetUp();
        SetWebSaveHooks(Opened, Recompressed);
        shownRequester.store(nullptr);
        SetFileRequesterOpenedHook(RequesterShown);
        SetJPEGQuality(90);
        SetJPEGProgressive(1);
        const char* tmp = std::getenv("TMPDIR");
        savedTmp_ = tmp ? tmp : "";
        hadTmp_ = tmp != nullptr;
        std::filesystem::create_directory(scratch_.file("tmp"));
        setenv("TMPDIR", scratch_.file("tmp").c_str(), 1);
    }
    void TearDown() override
    {
        if (hadTmp_)
            setenv("TMPDIR", savedTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        SetFileRequesterOpenedHook(nullptr);
        SetWebSaveHooks(nullptr, nullptr);
        EditorWalk::TearDown();
        SetJPEGQuality(90);
        SetJPEGProgressive(1);
    }
    std::vector<std::string> TemporaryEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(scratch_.file("tmp")))
            names.push_back(entry.path().filename().string());
        return names;
    }

    ScratchDirectory scratch_;
    std::string savedTmp_;
    bool hadTmp_ = false;
};

// Cancel and the close gadget write nothing and leave no temporary file;
// while the window is open its one temporary file is private to the user,
// and scrolling one view scrolls the other.
TEST_F(WebSaveWalk, CancelAndCloseWriteNothingAndTheViewsScrollTogether)
{
    XServerLock lock;
    const std::string ppm = scratch_.file("wide.ppm");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(900, 700)));

    std::vector<std::string> whileOpen, afterCancel, afterClose;
    mode_t mode = 0;
    int answerCancel = -1, answerClose = -1;
    int32_t imageScroll = -1, previewScroll = -2, previewScrollY = -3, imageScrollY = -4;
    std::string timeShown;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        if (!DoMethod(base->globalImage, Kt_OpenImageFile, ppm.c_str()))
            return Fail("the picture did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        WebSaveParts parts;
        std::string why;
        HostWindow* window = OpenWebSaveWindow(&parts, &why);
        if (!window)
            return Fail(why);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch_.file("tmp"))) {
            whileOpen.push_back(entry.path().filename().string());
            if (entry.is_regular_file()) {
                struct stat info {};
                stat(entry.path().c_str(), &info);
                mode = info.st_mode & 0777;
            }
        }
        // The image view's horizontal scroll bar runs along the foot of its
        // group: a press on its track right of the knob pages along.
        const LayoutBox* group = BoxOf(parts.imageGroup);
        pointer.MoveTo(window, group->left + group->width * 3 / 4, group->top + group->height - 4, 60);
        pointer.Button(true);
        pointer.Button(false);
        WaitFor([&] {
            return DoMethod(parts.imageGroup, Kt_GetScrollX) != 0 || DoMethod(parts.imageGroup, Kt_GetScrollY) != 0;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        imageScroll = int32_t(DoMethod(parts.imageGroup, Kt_GetScrollX));
        previewScroll = int32_t(DoMethod(parts.previewGroup, Kt_GetScrollX));
        imageScrollY = int32_t(DoMethod(parts.imageGroup, Kt_GetScrollY));
        previewScrollY = int32_t(DoMethod(parts.previewGroup, Kt_GetScrollY));
        pointer.ClickOn(window, parts.cancel);
        WaitFor([] { return windowAnswer.load() >= 0; }, 8000);
        answerCancel = windowAnswer.load();
        afterCancel = TemporaryEntries();

        if (!StartWebSave())
            return Fail("Web Save did not open a second time");
        parts = Parts();
        window = OpenWindowOf(parts.window);
        if (!window)
            return Fail("the second Web Save window did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pointer.Close(window);
        WaitFor([] { return windowAnswer.load() >= 0; }, 8000);
        answerClose = windowAnswer.load();
        afterClose = TemporaryEntries();
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    ASSERT_EQ(whileOpen.size(), 2u) << "one private folder holding one file: " << testing::PrintToString(whileOpen);
    EXPECT_EQ(mode, 0600u);
    EXPECT_TRUE(imageScroll != 0 || imageScrollY != 0) << "the press did not scroll the image view";
    EXPECT_EQ(previewScroll, imageScroll) << "the preview did not follow";
    EXPECT_EQ(previewScrollY, imageScrollY);
    EXPECT_EQ(answerCancel, 0);
    EXPECT_EQ(answerClose, 0);
    EXPECT_EQ(afterCancel, std::vector<std::string>{});
    EXPECT_EQ(afterClose, std::vector<std::string>{});
    // Nothing but the source picture in its drawer.
    std::vector<std::string> drawer;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path()))
        drawer.push_back(entry.path().filename().string());
    std::sort(drawer.begin(), drawer.end());
    EXPECT_EQ(drawer, (std::vector<std::string>{"tmp", "wide.ppm"}));
}

// Quality 40 set on the window's slider, then OK and the file requester's
// Ok: the file decodes, is coded at 40, and later saves use 40.
TEST_F(WebSaveWalk, QualityFortyThenOkWritesTheFileAndStays)
{
    XServerLock lock;
    const std::string ppm = scratch_.file("web.ppm");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(160, 120)));
    const std::string saved = scratch_.file("web.jpg");

    int answer = -1;
    int32_t qualityAfter = -1;
    std::vector<std::string> temporaryAfter{"not looked at"};
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        if (!DoMethod(base->globalImage, Kt_OpenImageFile, ppm.c_str()))
            return Fail("the picture did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        WebSaveParts parts;
        std::string why;
        HostWindow* window = OpenWebSaveWindow(&parts, &why);
        if (!window)
            return Fail(why);
        const LayoutBox* box = BoxOf(parts.quality);
        pointer.MoveTo(window, box->left + 4 + box->width / 20, box->top + box->height / 2, 60);
        for (int i = 0; i < 100 && int32_t(DoMethod(parts.quality, Kt_GetValue)) > 40; ++i) {
            pointer.Button(true);
            pointer.Button(false);
        }
        if (int32_t(DoMethod(parts.quality, Kt_GetValue)) != 40 ||
            !WaitFor([] { return GetJPEGQuality() == 40; }, 8000)) {
            CancelIfOpen(pointer);
            return Fail("the slider did not come to 40 and recompress there");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pointer.ClickOn(window, parts.ok);
        if (!WaitFor([] { return shownRequester.load() != nullptr; }, 8000))
            return Fail("OK brought up no file requester");
        KtObject* requester = shownRequester.load();
        HostWindow* requesterWindow = OpenWindowOf(requester);
        if (!requesterWindow)
            return Fail("the file requester did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        pointer.ClickOn(requesterWindow, FileRequesterButton(requester, true));
        WaitFor([] { return windowAnswer.load() >= 0; }, 8000);
        answer = windowAnswer.load();
        qualityAfter = GetJPEGQuality();
        temporaryAfter = TemporaryEntries();
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(answer, 1);
    ASSERT_TRUE(std::filesystem::exists(saved));
    EXPECT_EQ(RunCommand("djpeg -pnm " + saved + " > /dev/null"), 0);
    EXPECT_EQ(Quality(saved), 40);
    EXPECT_EQ(qualityAfter, 40) << "later saves do not use the quality chosen";
    EXPECT_EQ(temporaryAfter, std::vector<std::string>{});
}

// A press on the slider's track left of its knob: one step down, and one
// recompression once the button is let go.
void StepQualityDown(Pointer& pointer, HostWindow* window, KtObject* slider)
{
    const LayoutBox* box = BoxOf(slider);
    pointer.MoveTo(window, box->left + 4 + box->width / 20, box->top + box->height / 2, 30);
    pointer.Button(true);
    pointer.Button(false);
}

// Changes made while the worker recodes are not lost and not each redone:
// however many come during one recompression, exactly one more follows,
// and it codes the settings the window was left at.
TEST_F(WebSaveWalk, ChangesDuringARecompressionCauseExactlyOneMore)
{
    XServerLock lock;
    const std::string ppm = scratch_.file("changes.ppm");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(600, 400)));

    int settled = -1, answer = -1;
    bool held = false;
    int32_t sliderFirst = -1, sliderAfter = -1, qualityAfter = -2;
    RequesterRecorder requesters(1);
    released.store(false);
    holdAt.store(2);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        if (!DoMethod(base->globalImage, Kt_OpenImageFile, ppm.c_str()))
            return Fail("the picture did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        WebSaveParts parts;
        std::string why;
        HostWindow* window = OpenWebSaveWindow(&parts, &why);
        if (!window)
            return Fail(why);
        // The first change starts the second recompression, which is held
        // before it ends; two more changes come meanwhile.
        StepQualityDown(pointer, window, parts.quality);
        held = WaitFor([] { return recompressions.load() == 2; }, 8000);
        sliderFirst = int32_t(DoMethod(parts.quality, Kt_GetValue));
        StepQualityDown(pointer, window, parts.quality);
        StepQualityDown(pointer, window, parts.quality);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        released.store(true);
        WaitFor([] { return recompressions.load() >= 3; }, 8000);
        // Long enough for any recompression too many to have ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        settled = recompressions.load();
        sliderAfter = int32_t(DoMethod(parts.quality, Kt_GetValue));
        qualityAfter = GetJPEGQuality();
        pointer.ClickOn(window, parts.cancel);
        WaitFor([] { return windowAnswer.load() >= 0; }, 8000);
        answer = windowAnswer.load();
    });
    holdAt.store(0);
    released.store(true);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(held) << "the first change started no recompression";
    EXPECT_EQ(settled, 3) << "the first recompression, the one the first change started, and one for the rest";
    EXPECT_LT(sliderAfter, sliderFirst) << "the changes during the recompression did not move the slider";
    EXPECT_EQ(qualityAfter, sliderAfter) << "the last recompression did not code the slider's last value";
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(TemporaryEntries(), std::vector<std::string>{});
}

// The final write fails: the user's old file stays as it was, the
// temporary folder goes, and the failure is said.
enum class FinalWriteFault { ReadOnlyFolder, FullDisk };

class WebSaveFinalWriteWalk : public WebSaveWalk, public testing::WithParamInterface<FinalWriteFault> {
protected:
    void TearDown() override
    {
        if (mounted_)
            umount(target_.c_str());
        chmod(target_.c_str(), 0755);
        WebSaveWalk::TearDown();
    }
    // The folder the document comes from and is saved into, holding the
    // picture and an old file of the name the save offers; true when the
    // fault can be made on this machine.
    bool PrepareTarget(const NetpbmPicture& picture, const std::vector<uint8_t>& old, std::string* why)
    {
        target_ = scratch_.file("target");
        std::filesystem::create_directory(target_);
        const bool readOnly = GetParam() == FinalWriteFault::ReadOnlyFolder;
        // Permissions do not bind the superuser: a read-only mount does.
        if (readOnly && geteuid() == 0) {
            if (mount("tmpfs", target_.c_str(), "tmpfs", 0, "size=8m") != 0) {
                *why = "the superuser cannot mount a read-only folder here";
                return false;
            }
            mounted_ = true;
        }
        if (!WriteNetpbm(target_ + "/picture.ppm", picture) || !WriteWholeFile(target_ + "/picture.jpg", old)) {
            *why = "the target folder could not be filled";
            return false;
        }
        if (readOnly && mounted_ &&
            mount("tmpfs", target_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=8m") != 0) {
            *why = "the folder could not be made read-only";
            return false;
        }
        if (readOnly && !mounted_)
            chmod(target_.c_str(), 0555);
        return true;
    }
    std::vector<std::string> TargetEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(target_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string target_;
    bool mounted_ = false;
};

// A file larger than the limit cannot be written, as on a full disk; the
// limit binds the whole process, so it is set only for the final write.
struct FileSizeLimit {
    explicit FileSizeLimit(rlim_t bytes)
    {
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &before);
        rlimit limit = before;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before);
        signal(SIGXFSZ, SIG_DFL);
    }
    rlimit before{};
};

TEST_P(WebSaveFinalWriteWalk, TheOldFileStaysTheTemporaryFolderGoesAndTheFailureIsSaid)
{
    const NetpbmPicture picture = MakeSmoothPicture(400, 300);
    const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's', '\n'};
    std::string why;
    if (!PrepareTarget(picture, old, &why))
        GTEST_SKIP() << why;
    XServerLock lock;
    const std::string ppm = target_ + "/picture.ppm";
    const bool fullDisk = GetParam() == FinalWriteFault::FullDisk;

    int answer = -1;
    std::vector<std::string> temporaryAfter{"not looked at"};
    std::string overwriteText, failureTitle, failureText;
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        ImageLibBase* base = GetImageLibBase();
        overwriteText = CatalogueString(catalogue::kOverwriteQuestion);
        failureTitle = CatalogueString(catalogue::kFormatErrorTitle);
        failureText = CatalogueString(fullDisk ? catalogue::kStatusWriteError : catalogue::kStatusCannotOpen);
        if (!DoMethod(base->globalImage, Kt_OpenImageFile, ppm.c_str()))
            return Fail("the picture did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        WebSaveParts parts;
        std::string why;
        HostWindow* window = OpenWebSaveWindow(&parts, &why);
        if (!window)
            return Fail(why);
        pointer.ClickOn(window, parts.ok);
        if (!WaitFor([] { return shownRequester.load() != nullptr; }, 8000))
            return Fail("OK brought up no file requester");
        KtObject* requester = shownRequester.load();
        HostWindow* requesterWindow = OpenWindowOf(requester);
        if (!requesterWindow)
            return Fail("the file requester did not open");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        {
            // The coded picture is some kilobytes: 1 KiB does not hold it.
            std::unique_ptr<FileSizeLimit> limit(fullDisk ? new FileSizeLimit(1024) : nullptr);
            pointer.ClickOn(requesterWindow, FileRequesterButton(requester, true));
            WaitFor([] { return windowAnswer.load() >= 0; }, 8000);
        }
        answer = windowAnswer.load();
        temporaryAfter = TemporaryEntries();
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(ReadWholeFile(target_ + "/picture.jpg"), old) << "the old file was touched";
    EXPECT_EQ(TargetEntries(), (std::vector<std::string>{"picture.jpg", "picture.ppm"})) << "something was left";
    EXPECT_EQ(temporaryAfter, std::vector<std::string>{});
    // The overwrite question, then the failure, then the quit question.
    const std::vector<RequesterRecorder::Shown> shown = requesters.shown();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, overwriteText);
    EXPECT_EQ(shown[1].title, failureTitle);
    EXPECT_EQ(shown[1].text, failureText) << "the failure was not said as it is";
}

INSTANTIATE_TEST_SUITE_P(Faults, WebSaveFinalWriteWalk,
                         testing::Values(FinalWriteFault::ReadOnlyFolder, FinalWriteFault::FullDisk),
                         [](const testing::TestParamInfo<FinalWriteFault>& info) {
                             return info.param == FinalWriteFault::ReadOnlyFolder ? std::string("ReadOnlyFolder")
                                                                                  : std::string("FullDisk");
                         });

// Closing the document while the window is open: the window holds it, so
// it goes only once the window is done; Cancel then still writes nothing
// and removes the temporary folder.
TEST_F(WebSaveWalk, ClosingTheDocumentWhileTheWindowIsOpenWaitsForIt)
{
    XServerLock lock;
    const std::string ppm = scratch_.file("closing.ppm");
    ASSERT_TRUE(WriteNetpbm(ppm, MakeSmoothPicture(200, 150)));

    int answer = -1;
    bool keptWhileOpen = false, closedAfter = false;
    std::vector<std::string> temporaryAfter{"not looked at"};
    RequesterRecorder requesters(1);
    const int status = RunWalking([&](Pointer& pointer, HostWindow* main) {
        const OpenedPicture opened = OpenInView(ppm);
        if (!opened.window)
            return Fail("the picture did not open in a view");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        WebSaveParts parts;
        std::string why;
        HostWindow* window = OpenWebSaveWindow(&parts, &why);
        if (!window)
            return Fail(why);
        pointer.Close(opened.window);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        keptWhileOpen = ActiveDocument() == opened.document;
        pointer.ClickOn(window, parts.cancel);
        WaitFor([] { return windowAnswer.load() >= 0; }, 8000);
        answer = windowAnswer.load();
        temporaryAfter = TemporaryEntries();
        closedAfter = WaitFor([&] { return ActiveDocument() != opened.document; }, 8000);
    });
    EXPECT_EQ(status, 0);
    ASSERT_EQ(Failure(), "");
    EXPECT_TRUE(keptWhileOpen) << "the document went while the window still showed it";
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(temporaryAfter, std::vector<std::string>{});
    EXPECT_TRUE(closedAfter) << "the close asked for was lost";
    std::vector<std::string> drawer;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path()))
        drawer.push_back(entry.path().filename().string());
    std::sort(drawer.begin(), drawer.end());
    EXPECT_EQ(drawer, (std::vector<std::string>{"closing.ppm", "tmp"}));
}

}  // namespace
