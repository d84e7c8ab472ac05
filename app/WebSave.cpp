#include "app/WebSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "formats/FormatLibrary.h"
#include "formats/JPEGKTIO.h"
#include "formats/OpenImage.h"
#include "formats/SaveImage.h"
#include "host/exec.h"
#include "image/ImageInstance.h"
#include "image/ImageLibBase.h"
#include "image/ImageLock.h"
#include "image/ImageView.h"
#include "kt/core/Catalogue.h"
#include "kt/core/CatalogueStrings.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/Frames.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/MutualExclude.h"
#include "kt/widgets/Slider.h"
#include "kt/widgets/Thread.h"
#include "kt/widgets/Window.h"

namespace {

constexpr size_t kPathSize = 4096;

// Posted to the size text for the window's thread to take the worker's
// newest texts.
constexpr uint32_t Kt_TakeResultTexts = 0x3e80fc1;

std::atomic<WebSaveOpenedHook> openedHook{nullptr};
std::atomic<WebSaveRecompressedHook> recompressedHook{nullptr};

// One window's state, shared by its caller, its window thread and the
// worker.
struct WebSaveState {
    KtObject* thread = nullptr;
    std::atomic<Task*> worker{nullptr};
    KtObject* window = nullptr;
    KtObject* ok = nullptr;
    KtObject* cancel = nullptr;
    KtObject* quality = nullptr;
    KtObject* encoding = nullptr;
    KtObject* format = nullptr;
    KtObject* pages = nullptr;
    KtObject* sizeText = nullptr;
    KtObject* timeTexts[3] = {};
    KtObject* imageGroup = nullptr;
    KtObject* previewGroup = nullptr;
    KtObject* imageView = nullptr;
    KtObject* previewView = nullptr;
    ImageInstance* document = nullptr;
    ImageInstance* preview = nullptr;   // worker's, until the window is gone
    KtObject* jpeg = nullptr;
    char folder[kPathSize] = "";
    char temporary[kPathSize] = "";
    // The texts' labels, which the window's thread lays out and draws from.
    char uncompressedLabel[96] = "";
    char compressedLabel[96] = "Compressed Size: ";
    char times[3][64] = {"????", "????", "????"};
    // What the last recompression produced: written by the worker under the
    // lock, copied into the labels by the window's thread.
    std::mutex resultLock;
    char latestCompressed[96] = "";
    char latestTimes[3][64] = {};
    ModalAnswer answer;
    std::atomic<int> linking{0};
};

// A private folder with one file made in it (0600); false, with nothing
// left behind, when either cannot be made.
bool MakeTemporaryFile(WebSaveState* state)
{
    const char* tmp = std::getenv("TMPDIR");
    if (!tmp || !tmp[0])
        tmp = "/tmp";
    if (std::snprintf(state->folder, sizeof state->folder, "%s/lumivar-websave-XXXXXX", tmp) >=
        int(sizeof state->folder))
        return false;
    if (!mkdtemp(state->folder)) {
        state->folder[0] = '\0';
        return false;
    }
    const int length = std::snprintf(state->temporary, sizeof state->temporary, "%s/preview-XXXXXX", state->folder);
    const int fd = length > 0 && length < int(sizeof state->temporary) ? mkstemp(state->temporary) : -1;
    if (fd < 0) {
        rmdir(state->folder);
        state->folder[0] = state->temporary[0] = '\0';
        return false;
    }
    close(fd);
    return true;
}

// Removes the temporary file, whatever the safe save left beside it, and
// the folder.
void RemoveTemporaryFolder(WebSaveState* state)
{
    if (!state->folder[0])
        return;
    if (DIR* dir = opendir(state->folder)) {
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                continue;
            char path[kPathSize];
            if (std::snprintf(path, sizeof path, "%s/%s", state->folder, entry->d_name) < int(sizeof path))
                unlink(path);
        }
        closedir(dir);
    }
    rmdir(state->folder);
    state->folder[0] = '\0';
}

// Queues a method for the window's thread, which owns the widgets.
template <typename... Args>
void Post(KtObject* obj, uint32_t methodID, Args... args)
{
    if (obj)
        PushObjectMessage(obj, methodID, args..., 0);
}

void ShowPage(WebSaveState* state, int page)
{
    Post(state->pages, Kt_SetPage, page);
}

// One recompression on the worker: the document coded with the slider's
// quality and the chosen encoding into the temporary file, reloaded as the
// preview, its size and download times shown.
void WebSaveRecompress(WebSaveState* state)
{
    ShowPage(state, 1);
    const int32_t quality = int32_t(DoMethod(state->quality, Kt_GetValue));
    const int32_t encoding = int32_t(DoMethod(state->encoding, Kt_GetRadioIndex));
    ImageInstance* loaded = nullptr;
    const int64_t coded =
        WebSaveRecode(state->document, state->temporary, state->jpeg, quality, encoding == 1, 0, &loaded);
    if (coded >= 0) {
        if (loaded) {
            // The view is the window thread's, which may be drawing it: the
            // new picture and its size reach it through that thread, and the
            // old picture, once disposed, is refused by the view's lock.
            Post(state->previewView, Kt_SetViewImage, loaded);
            // Disposing an image takes the document list's semaphore, which
            // a thread waiting for the document's lock may hold: the worker
            // must not wait for it, or the window could never close.
            if (state->preview)
                DisposeObjectAsync(ImageObject(state->preview));
            state->preview = loaded;
            Post(state->previewView, Kt_DrawObject);
        }
        const uint64_t bytes = uint64_t(coded);
        char size[48];
        WebSaveSizeText(bytes, size, sizeof size);
        {
            std::lock_guard hold(state->resultLock);
            std::snprintf(state->latestCompressed, sizeof state->latestCompressed, "Compressed Size: %s", size);
            for (int i = 0; i < 3; ++i)
                std::snprintf(state->latestTimes[i], sizeof state->latestTimes[i], "%llus",
                              static_cast<unsigned long long>(WebSaveDownloadSeconds(bytes, kWebSaveSpeeds[i])));
        }
        // The window's thread may be laying the texts out: it takes the new
        // ones into the labels itself, then draws them. They take the room
        // their rows give them, so they are only drawn again.
        Post(state->sizeText, Kt_TriggerNotify, state->sizeText, Kt_TakeResultTexts);
        Post(state->sizeText, Kt_DrawObject);
        for (int i = 0; i < 3; ++i)
            Post(state->timeTexts[i], Kt_DrawObject);
        if (WebSaveRecompressedHook hook = recompressedHook.load())
            hook(bytes, size);
    }
    ShowPage(state, 0);
}

void WebSaveThread(KtWord userData)
{
    auto* state = KtWordPointer<WebSaveState>(userData);
    RaiseLiveThreads();
    SetSignal(0, SIGBREAKF_CTRL_F);
    state->worker.store(FindTask(nullptr));
    for (;;) {
        const uint32_t got = Wait(SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F);
        if (got & SIGBREAKF_CTRL_C)
            break;
        if (got & SIGBREAKF_CTRL_F)
            WebSaveRecompress(state);
    }
    state->worker.store(nullptr);
    LowerLiveThreads();
}

void WebSaveSettingHook(KtWord userData, KtObject*, uint32_t, const KtWord*)
{
    auto* state = KtWordPointer<WebSaveState>(userData);
    if (Task* worker = state->worker.load())
        Signal(worker, SIGBREAKF_CTRL_F);
}

// On the window's thread: the labels take what the last recompression
// produced.
void TakeResultTextsHook(KtWord userData, KtObject*, uint32_t, const KtWord*)
{
    auto* state = KtWordPointer<WebSaveState>(userData);
    std::lock_guard hold(state->resultLock);
    std::memcpy(state->compressedLabel, state->latestCompressed, sizeof state->compressedLabel);
    std::memcpy(state->times, state->latestTimes, sizeof state->times);
}

// Each view's scrolling is passed to the other; the pass back is dropped.
template <bool FromImage>
void ScrollHook(KtWord userData, KtObject*, uint32_t attribute, const KtWord* value)
{
    auto* state = KtWordPointer<WebSaveState>(userData);
    if (state->linking.exchange(1))
        return;
    DoMethod(FromImage ? state->previewGroup : state->imageGroup, attribute, value[0]);
    state->linking.store(0);
}

KtObject* BuildWindow(WebSaveState* state)
{
    using namespace catalogue;
    const int32_t quality = GetJPEGQuality();
    KtObject* window = BuildObjectTreeTags(0,
        TB_Child, "Window", Kt_SetWindowTitle, CatalogueString(kWebSave), Kt_SetDefaultWidth, 500,
            Kt_SetDefaultHeight, 460,
            TB_VGroup,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised,
                    TB_HSpace, 6,
                    TB_VGroup,
                        TB_Text, "Image",
                        TB_Child, "VirtualGroup", TB_Store, &state->imageGroup,
                            TB_Child, "ImageView", TB_Store, &state->imageView, TB_End,
                        TB_End,
                    TB_End,
                    TB_HSpace, 20,
                    TB_VGroup,
                        TB_Text, "Preview",
                        TB_Child, "VirtualGroup", TB_Store, &state->previewGroup,
                            TB_Child, "ImageView", TB_Store, &state->previewView, TB_End,
                        TB_End,
                    TB_End,
                    TB_HSpace, 6,
                TB_End,
                TB_HGroup, Kt_SetWeight, 0,
                    TB_Text, state->uncompressedLabel,
                    TB_Child, "Text", Kt_SetLabel, state->compressedLabel, TB_Store, &state->sizeText, TB_End,
                TB_End,
                TB_VGroup, Kt_SetWeight, 0,
                    TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, "File Format",
                        TB_Child, "MutualExclude", TB_Store, &state->format,
                            TB_Text, "JPEG is the most widespread lossy format for photographic images on the web.",
                        TB_End,
                    TB_End,
                    TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, CatalogueString(kCompression),
                        TB_HGroup,
                            TB_FText, CatalogueString(kLow),
                            TB_HSpace, 3,
                            TB_Child, "Slider", Kt_SetMin, 1, Kt_SetMax, 75, Kt_SetFormat, "%ld%%",
                                Kt_SetImmediate, 0, Kt_SetValue, quality < 1 ? 1 : quality > 75 ? 75 : quality,
                                TB_Store, &state->quality, TB_End,
                            TB_HSpace, 3,
                            TB_FText, CatalogueString(kHigh),
                        TB_End,
                    TB_End,
                    TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, "Encoding",
                        TB_Child, "MutualExclude", TB_Store, &state->encoding,
                            TB_Text, "Standard - Image displays line by line.",
                            TB_Text, "Progressive - A blurry version of the entire image is displayed, which "
                                     "gradually comes into focus.",
                        TB_End,
                    TB_End,
                    TB_VGroup, Kt_SetFrameStyle, KtFrameEtched, Kt_SetLabel, "Approximate Download Times",
                        TB_Child, "Pages", TB_Store, &state->pages,
                            TB_VGroup,
                                TB_HGroup,
                                    TB_FText, "28kbps Modem:  ",
                                    TB_Child, "Text", Kt_SetLabel, state->times[0], TB_Store, &state->timeTexts[0],
                                    TB_End,
                                TB_End,
                                TB_HGroup,
                                    TB_FText, "56kbps Modem:  ",
                                    TB_Child, "Text", Kt_SetLabel, state->times[1], TB_Store, &state->timeTexts[1],
                                    TB_End,
                                TB_End,
                                TB_HGroup,
                                    TB_FText, "300kbps Broadband:  ",
                                    TB_Child, "Text", Kt_SetLabel, state->times[2], TB_Store, &state->timeTexts[2],
                                    TB_End,
                                TB_End,
                            TB_End,
                            TB_Text, "\nWorking...\n",
                            Kt_SetPage, 0,
                        TB_End,
                    TB_End,
                TB_End,
                TB_HGroup, Kt_SetFrameStyle, KtFrameRaised, Kt_SetWeight, 0,
                    TB_Child, "Button", TB_Store, &state->ok, TB_Text, CatalogueString(kOk), Kt_SetUserData, 0,
                    TB_End,
                    TB_HGap,
                    TB_Child, "Button", TB_Store, &state->cancel, TB_Text, CatalogueString(kCancel), TB_End,
                TB_End,
            TB_End,
        TB_End);
    if (!window)
        return nullptr;
    if (!state->imageGroup || !state->previewGroup || !state->imageView || !state->previewView ||
        !state->quality || !state->encoding || !state->format || !state->pages || !state->sizeText ||
        !state->timeTexts[0] || !state->timeTexts[1] || !state->timeTexts[2] || !state->ok || !state->cancel) {
        DisposeObject(window);
        return nullptr;
    }
    DoMethod(state->format, Kt_SetRadioIndex, 0);
    DoMethod(state->encoding, Kt_SetRadioIndex, GetJPEGProgressive() ? 1 : 0);
    return window;
}

KtObject* AppScreenObject()
{
    ImageLibBase* base = GetImageLibBase();
    return base ? base->screen : nullptr;
}

}  // namespace

int64_t WebSaveRecode(ImageInstance* document, const char* temporary, KtObject* jpeg, int32_t quality,
                      bool progressive, uint32_t loadFlags, ImageInstance** preview)
{
    if (preview)
        *preview = nullptr;
    DoMethod(jpeg, Kt_SetJPEGQuality, quality);
    DoMethod(jpeg, Kt_SetJPEGProgressive, progressive ? 1 : 0);
    if (SaveImageStatus(document, temporary, nullptr, jpeg, KTIO_CALLER_SILENT | KTIO_CALLER_COPY) != KTIO_OK)
        return -1;
    ImageInstance* loaded = OpenImage(temporary, nullptr, KTIO_CALLER_SILENT | loadFlags);
    if (preview)
        *preview = loaded;
    else if (loaded)
        DisposeObject(ImageObject(loaded));
    struct stat info {};
    return stat(temporary, &info) == 0 ? int64_t(info.st_size) : -1;
}

void WebSaveSizeText(uint64_t bytes, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    if (bytes <= 1048576) {
        const uint64_t kb = bytes < 2048 ? 1 : bytes >> 10;
        std::snprintf(out, size, "%lluKB", static_cast<unsigned long long>(kb));
    } else {
        std::snprintf(out, size, "%llu,%03lluKB", static_cast<unsigned long long>(bytes >> 20),
                      static_cast<unsigned long long>((bytes >> 10) & 1023));
    }
}

uint64_t WebSaveDownloadSeconds(uint64_t bytes, uint64_t bytesPerSecond)
{
    if (bytesPerSecond == 0)
        return 1;
    const uint64_t seconds = bytes / bytesPerSecond + (bytes % bytesPerSecond != 0);
    return seconds < 1 ? 1 : seconds;
}

void SetWebSaveHooks(WebSaveOpenedHook opened, WebSaveRecompressedHook recompressed)
{
    openedHook.store(opened);
    recompressedHook.store(recompressed);
}

KtWord WebSaveImage(ImageInstance*)
{
    auto* state = new (std::nothrow) WebSaveState;
    if (!state)
        return 0;
    if (!MakeTemporaryFile(state)) {
        delete state;
        return 0;
    }
    // The document stays as it is while the window is open: edits that need
    // the exclusive lock wait, and it cannot be closed under the window.
    ImageInstance* document = LockActiveImage(ImageLockRender);
    if (!document) {
        RemoveTemporaryFolder(state);
        delete state;
        return 0;
    }
    state->document = document;
    char size[48];
    WebSaveSizeText(uint64_t(document->width) * uint64_t(document->height) * 3u, size, sizeof size);
    std::snprintf(state->uncompressedLabel, sizeof state->uncompressedLabel, "Uncompressed Size: %s", size);
    state->jpeg = NewObject("JPEGKTIO", TAG_DONE);
    state->window = state->jpeg ? BuildWindow(state) : nullptr;
    if (state->window)
        state->thread = NewObject("Thread", Kt_SetThreadName, "Kt Web Save Thread", Kt_SetThreadStack, 0x4000,
                                  Kt_SetThreadPriority, -1, Kt_SetUserData, state, Kt_SetThreadEntry,
                                  WebSaveThread, TAG_DONE);
    // Kt_Start answers 0: the worker is waited for whatever it answered.
    if (state->thread) {
        DoMethod(state->thread, Kt_Start);
        for (int i = 0; i < 500 && !state->worker.load() && ThreadRunning(state->thread); ++i)
            Delay(1);
    }
    if (!state->worker.load()) {
        DisposeObject(state->thread);
        DisposeObject(state->window);
        DisposeObject(state->jpeg);
        UnlockImage(document, ImageLockRender);
        RemoveTemporaryFolder(state);
        delete state;
        return 0;
    }
    DoMethod(state->imageView, Kt_SetViewImage, document);
    DoMethod(state->previewView, Kt_SetViewImage, document);
    PlaceNearPanelWindow(state->window);
    const KtWord self = ToKtWord(state);
    AddNotifyHook(state->imageGroup, Kt_SetScrollX, Kt_EveryTime, ScrollHook<true>, self);
    AddNotifyHook(state->imageGroup, Kt_SetScrollY, Kt_EveryTime, ScrollHook<true>, self);
    AddNotifyHook(state->previewGroup, Kt_SetScrollX, Kt_EveryTime, ScrollHook<false>, self);
    AddNotifyHook(state->previewGroup, Kt_SetScrollY, Kt_EveryTime, ScrollHook<false>, self);
    AddNotify(state->ok, Kt_Pressed, Kt_EveryTime, state->ok, 2, Kt_SetUserData, 1);
    state->answer.StopOn(state->ok, Kt_Pressed);
    state->answer.StopOn(state->cancel, Kt_Pressed);
    state->answer.StopOn(state->window, Kt_CloseWindow);
    AddNotifyHook(state->sizeText, Kt_TakeResultTexts, Kt_EveryTime, TakeResultTextsHook, self);
    AddNotifyHook(state->quality, Kt_SetValue, Kt_EveryTime, WebSaveSettingHook, self);
    AddNotifyHook(state->encoding, Kt_SetRadioIndex, Kt_EveryTime, WebSaveSettingHook, self);
    AddNotifyHook(state->format, Kt_SetRadioIndex, Kt_EveryTime, WebSaveSettingHook, self);
    KtObject* screen = AppScreenObject();
    DoMethod(screen, Kt_AddTail, state->window);
    Signal(state->worker.load(), SIGBREAKF_CTRL_F);
    if (WebSaveOpenedHook hook = openedHook.load()) {
        const WebSaveParts parts{state->window, state->ok,        state->cancel,       state->quality,
                                 state->encoding, state->imageGroup, state->previewGroup, state->folder,
                                 state->pages};
        hook(parts);
    }
    RunModalWindow(state->window, state->ok, state->cancel, &state->answer);
    const KtWord confirmed = DoMethod(state->ok, Kt_GetUserData) == 1 ? 1 : 0;
    DoMethod(screen, Kt_Remove, state->window);
    // The worker is stopped before anything is written under the user's
    // name: nothing half-coded can take the place of their file.
    DisposeObject(state->thread);
    state->thread = nullptr;
    DoMethod(state->previewView, Kt_SetViewImage, document);
    DisposeObject(state->window);
    RemoveTemporaryFolder(state);
    if (confirmed) {
        // Saved afresh with the settings the window was left at, through the
        // requester (which asks before replacing a file) and the safe save,
        // so a failure leaves the old file as it was.
        SaveImageStatus(document, nullptr, "JPEG", nullptr, KTIO_CALLER_COPY);
    }
    DisposeObject(state->jpeg);
    UnlockImage(document, ImageLockRender);
    // The document list's semaphore comes before any image lock: the
    // preview goes once the document is released.
    if (state->preview)
        DisposeObject(ImageObject(state->preview));
    delete state;
    return confirmed;
}
