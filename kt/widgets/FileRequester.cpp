/*
 * Lets the user pick a file in a modal window whose drawers are read by a worker thread. Setting a
 * drawer stores its path and signals the worker, which reads and sorts the files, hands over a
 * listing and then thumbnails one by one. The worker posts messages, and the window's thread takes
 * what is waiting and changes the objects. Generation numbers match pictures to the listing they
 * were made for. drawerLock guards the path and the worker's task, while handOver guards the
 * exchange and the entries that other threads look up. RequestFile takes a requester through its
 * whole life, from creation to disposal.
 */
#include "kt/widgets/FileRequester.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/dos.h"
#include "host/exec.h"
#include "kt/core/KtBase.h"
#include "kt/core/MemberIDs.h"
#include "kt/core/Notify.h"
#include "kt/core/ObjectTree.h"
#include "kt/core/Root.h"
#include "kt/widgets/Button.h"
#include "kt/widgets/DirTree.h"
#include "kt/widgets/Group.h"
#include "kt/widgets/ListTree.h"
#include "kt/widgets/MessageRequester.h"
#include "kt/widgets/StringEdit.h"
#include "kt/widgets/Thread.h"
#include "kt/widgets/Window.h"

namespace {

KtClass fileRequesterClass;

// These three are atomic because they may be set on one thread while a worker or a caller reads
// them on another.
std::atomic<FileThumbnailFunction> thumbnailFunction{nullptr};
std::atomic<FileRequesterOpenedHook> openedHook{nullptr};
std::atomic<FileRequestFunction> requestFunction{nullptr};

// Posted by the worker to the requester, so that the window's objects are
// only ever changed on the window's own thread.
constexpr uint32_t Kt_ShowListing = 0x4e00c8;
constexpr uint32_t Kt_ShowThumbnails = 0x4e00d2;

// The ImageIcon's setter; the class is the application's.
constexpr uint32_t Kt_SetIconImage_FromLibrary = 0x19000a;

constexpr uint32_t kWorkerSignals = SIGBREAKF_CTRL_C | SIGBREAKF_CTRL_F;
// The start is polled up to 400 times with 5 ticks between, so RunRequester gives up after about
// 2000 ticks.
constexpr int32_t kPollTicks = 5;
// A worker that never starts must not leave the caller waiting for ever.
constexpr int32_t kWorkerStartTicks = 400;
constexpr int32_t kWindowPortTicks = 1000;
// Every plain file meets the format readers for its thumbnail; a file this
// large would hold the worker (and so the requester's end) for long.
constexpr uint64_t kThumbnailFileLimit = 64ull << 20;

// One listed file. Made by the worker, then owned by the window's thread.
struct FileRequestEntry {
    // The entry's item gets a pointer to the entry as user data and one to this name for its
    // notification, so the item must go before the entry does.
    char name[kPathBufferSize];
    char sizeText[128];
    // Empty until a thumbnail or at least the picture's size arrives; written under handOver.
    char dimensionsText[128];
    uint32_t mode;
    uint64_t size;
    // A child of entryGroup while the entry is shown, and owned by the entry alone once it has
    // moved to spare.
    KtObject* entryObject;     // the ListTreeItem
    KtObject* icon;            // ImageIcon, or NULL without the class
    KtObject* dimensionsLabel;
    // Owned by the entry, not by the icon that displays it.
    KtObject* thumbnail;       // the thumbnail image, or NULL
};

// One finished reading of a drawer. Whoever holds the pointer owns the entries; they have no
// objects until ShowListing makes them.
struct Listing {
    uint32_t generation;
    std::vector<FileRequestEntry*> entries;
};

struct Thumbnail {
    uint32_t generation;
    // Position in the listing of the same generation, which is also the position in shown.
    uint32_t index;
    // May be NULL when the size could be found but no picture was made.
    KtObject* image;
    int32_t width, height;
};

struct FileRequesterData {
    KtObject header;
    KtObject* dirTree;
    KtObject* fileList;
    KtObject* emptyGroup;
    KtObject* entryGroup;
    KtObject* fileField;
    KtObject* drawerField;
    KtObject* okButton;
    KtObject* cancelButton;
    KtObject* homeButton;
    // Belongs to the caller. It is taken out of customGroup before the window is disposed of.
    KtObject* customGadget;
    KtObject* customGroup;
    KtObject* worker;
    // NULL while no worker runs, so SetDrawer knows whether there is anybody to signal.
    std::atomic<Task*>* workerTask;
    ModalAnswer* answer;   // lives as long as the requester
    // Written by SetDrawer and read by the worker, both under drawerLock.
    char drawer[kPathBufferSize];
    SignalSemaphore drawerLock;
    // What the worker hands over to the window's thread.
    std::mutex* handOver;
    // Holds one listing at most; a newer one replaces a listing the window has not yet taken.
    Listing* pendingListing;
    std::deque<Thumbnail>* pendingThumbnails;
    bool thumbnailsPosted;       // a Kt_ShowThumbnails is on its way
    // Owned by the window's thread.
    std::vector<FileRequestEntry*>* shown;
    // Entries of the previous listing, kept until the next one arrives.
    std::vector<FileRequestEntry*>* spare;
    KtObject* filler;
    // Number of the listing on display, 0 before the first. It is stored after shown has been
    // filled.
    std::atomic<uint32_t> shownGeneration;
    uint32_t listedGeneration;   // the worker's
};

FileRequesterData* DataOf(KtObject* obj)
{
    return reinterpret_cast<FileRequesterData*>(obj);
}

// The target must be kPathBufferSize bytes long, whatever the text; the entry's two shorter text
// buffers must not be passed here. NULL gives an empty string.
void CopyText(char* target, const char* text)
{
    std::snprintf(target, kPathBufferSize, "%s", text ? text : "");
}

const char* FieldText(KtObject* field)
{
    const char* text = KtWordPointer<const char>(DoMethod(field, Kt_GetString));
    return text ? text : "";
}

// The item goes first because it points into the entry and its icon, a child of the item, may
// still show the thumbnail. The icon needs no disposal of its own for the same reason.
void FreeEntry(FileRequestEntry* entry)
{
    if (!entry)
        return;
    DisposeObject(entry->entryObject);
    DisposeObject(entry->thumbnail);
    delete entry;
}

void FreeEntries(std::vector<FileRequestEntry*>& entries)
{
    for (FileRequestEntry* entry : entries)
        FreeEntry(entry);
    entries.clear();
}

// ---- The worker --------------------------------------------------------------

// The first listing may be ready before the window's thread has its port;
// the worker waits for it (but not past a stop).
bool PostToWindow(KtObject* obj, uint32_t methodID)
{
    for (int32_t tick = 0; tick < kWindowPortTicks; ++tick) {
        if (PushObjectMessage(obj, methodID, 1, 0))
            return true;
        // The signal is looked at but not cleared, so the worker's main loop still sees the stop
        // afterwards.
        if (SetSignal(0, 0) & SIGBREAKF_CTRL_C)
            return false;
        Delay(1);
    }
    return false;
}

// SetSignal(0, 0) reads the signals without changing them. A new drawer request that breaks off
// the current work therefore stays pending, and the next Wait returns at once to handle it.
bool Interrupted()
{
    return (SetSignal(0, 0) & kWorkerSignals) != 0;
}

// The drawer's plain files in name order, or NULL when a signal came first.
Listing* ReadDrawer(const char* drawer, uint32_t generation)
{
    auto* listing = new Listing{generation, {}};
    DirScan* scan = OpenDirScan(drawer);
    // A drawer that cannot be opened at the second attempt either gives an empty listing, not
    // NULL, so the window still clears the old files.
    if (!scan)
        scan = OpenDirScan(drawer);
    bool interrupted = false;
    while (scan && NextDirEntry(scan)) {
        if (Interrupted()) {
            interrupted = true;
            break;
        }
        const char* name = scan->Name;
        if (std::strcmp(name, ".") == 0 || (std::strcmp(name, "..") == 0 && std::strcmp(drawer, "/") == 0))
            continue;
        char path[kPathBufferSize];
        CopyText(path, drawer);
        struct stat status {};
        // Names that do not fit, files that vanish during the read and directories are left out;
        // drawers are chosen in the tree instead.
        if (!AddPart(path, name, sizeof path) || stat(path, &status) != 0 || S_ISDIR(status.st_mode))
            continue;
        // When memory runs out for an entry, that file is missing from the listing but the rest
        // still appears.
        auto* entry = new (std::nothrow) FileRequestEntry{};
        if (!entry)
            continue;
        CopyText(entry->name, name);
        entry->mode = uint32_t(status.st_mode);
        entry->size = uint64_t(status.st_size);
        FileSizeText(entry->size, entry->sizeText, sizeof entry->sizeText);
        listing->entries.push_back(entry);
    }
    CloseDirScan(scan);
    // The entries have no objects yet and nobody else has seen them, so they can be freed on this
    // thread.
    if (interrupted) {
        FreeEntries(listing->entries);
        delete listing;
        return nullptr;
    }
    std::stable_sort(listing->entries.begin(), listing->entries.end(),
                     [](const FileRequestEntry* a, const FileRequestEntry* b) {
                         return CompareEntryNames(a->name, b->name) < 0;
                     });
    return listing;
}

// Works on copied names because the entries already belong to the window's thread, which may free
// them at any moment. A signal ends the work between two files, so a change of drawer waits for
// one picture at most.
void MakeThumbnails(KtObject* obj, FileRequesterData* data, const char* drawer, std::vector<std::string> names,
                    uint32_t generation)
{
    // Read once per listing; a function set in the meantime takes effect with the next drawer.
    const FileThumbnailFunction make = thumbnailFunction.load();
    if (!make)
        return;
    for (uint32_t index = 0; index < names.size(); ++index) {
        if (Interrupted())
            return;
        char path[kPathBufferSize];
        CopyText(path, drawer);
        struct stat status {};
        // The size is compared with "greater than", so a file of exactly 67108864 bytes still gets
        // its thumbnail.
        if (!AddPart(path, names[index].c_str(), sizeof path) || stat(path, &status) != 0 ||
            uint64_t(status.st_size) > kThumbnailFileLimit)
            continue;
        int32_t width = 0, height = 0;
        KtObject* image = make(path, &width, &height);
        // An image, a width or both are worth showing. With a width alone the entry gets its
        // dimensions but no picture.
        if (!image && width <= 0)
            continue;
        bool post = false;
        {
            std::lock_guard lock(*data->handOver);
            data->pendingThumbnails->push_back(Thumbnail{generation, index, image, width, height});
            // One message at a time: the window takes everything waiting,
            // so a slow relayout never queues up behind more of them.
            post = !data->thumbnailsPosted;
            data->thumbnailsPosted = true;
        }
        // Posting happens outside the lock, because it can wait a long time for the window's port
        // and the window's thread needs the same lock. Pictures left in the queue are disposed of
        // with the requester.
        if (post && !PostToWindow(obj, Kt_ShowThumbnails)) {
            // Nobody will take it: the window's thread is gone.
            return;
        }
    }
}

void ListDrawer(KtObject* obj, FileRequesterData* data)
{
    char drawer[kPathBufferSize];
    // The path is copied out so that the slow directory read does not hold up SetDrawer.
    ObtainSemaphore(&data->drawerLock);
    CopyText(drawer, data->drawer);
    ReleaseSemaphore(&data->drawerLock);
    // An interrupted read uses up its number too, so the generations shown can have gaps: after 1
    // the window may show 3.
    const uint32_t generation = ++data->listedGeneration;
    Listing* listing = ReadDrawer(drawer, generation);
    if (!listing)
        return;
    // Taken before the hand-over, since the entries may be gone as soon as the lock is released.
    std::vector<std::string> names;
    for (const FileRequestEntry* entry : listing->entries)
        names.emplace_back(entry->name);
    {
        std::lock_guard lock(*data->handOver);
        // The window has not picked this listing up and now never will. Its message may still
        // arrive, but ShowListing returns when it finds nothing waiting.
        if (data->pendingListing) {
            FreeEntries(data->pendingListing->entries);
            delete data->pendingListing;
        }
        data->pendingListing = listing;
    }
    if (!PostToWindow(obj, Kt_ShowListing))
        return;
    MakeThumbnails(obj, data, drawer, std::move(names), generation);
}

// Body of the worker thread. It sleeps until a signal comes: CTRL_F lists the current drawer,
// CTRL_C ends it. Several CTRL_F signals sent during one read merge into one, which is enough
// because ListDrawer fetches the latest path itself.
void WorkerEntry(KtWord userData)
{
    KtObject* obj = KtWordObject(userData);
    FileRequesterData* data = DataOf(obj);
    RaiseLiveThreads();
    ObtainSemaphore(&data->drawerLock);
    // From here on RunRequester sees the worker as started and SetDrawer may signal it. A drawer
    // set earlier is not lost, since RunRequester sends the first signal itself.
    data->workerTask->store(FindTask(nullptr));
    ReleaseSemaphore(&data->drawerLock);
    for (;;) {
        const uint32_t got = Wait(kWorkerSignals);
        // The stop is tested first, so it wins when both signals arrive together.
        if (got & SIGBREAKF_CTRL_C)
            break;
        if (got & SIGBREAKF_CTRL_F)
            ListDrawer(obj, data);
    }
    ObtainSemaphore(&data->drawerLock);
    // Withdrawn before the thread ends, so that later calls of SetDrawer find no task to signal.
    data->workerTask->store(nullptr);
    ReleaseSemaphore(&data->drawerLock);
    LowerLiveThreads();
}

// ---- The window's thread -------------------------------------------------------

KtObject* MakeEntryObject(KtObject* obj, FileRequesterData* data, FileRequestEntry* entry)
{
    // Made apart from the tree below because the class may be absent; the entry then appears
    // without an icon.
    KtObject* icon = NewObject("ImageIcon", TAG_DONE);
    KtObject* iconFrame = nullptr;
    KtObject* item = BuildObjectTreeTags(0,
        TB_Child, "ListTreeItem", Kt_SetUserData, entry,
            TB_VGroup, Kt_SetFrameStyle, 6,
                TB_HGroup, Kt_SetGroupFixedHeight, 1,
                    TB_HSpace, 16,
                    TB_HGroup, TB_Store, &iconFrame, Kt_SetFrameStyle, 4, TB_End,
                    TB_HSpace, 8,
                    TB_VGroup,
                        TB_Child, "Space", TB_End,
                        TB_FText, entry->name, TB_HGap,
                        TB_FText, entry->dimensionsText, TB_Store, &entry->dimensionsLabel, TB_HGap,
                        TB_FText, entry->sizeText, TB_HGap,
                        TB_Child, "Space", TB_End,
                    TB_End,
                TB_End,
                TB_VSpace, 1,
            TB_End,
        TB_End);
    if (!item) {
        DisposeObject(icon);
        return nullptr;
    }
    // An icon that found no place is disposed of and forgotten, so ShowThumbnails does not send it
    // a picture.
    if (icon && !(iconFrame && DoMethod(iconFrame, Kt_AddTail, icon))) {
        DisposeObject(icon);
        icon = nullptr;
    }
    entry->icon = icon;
    entry->entryObject = item;
    // A single click passes the entry's name to EntryChosen, which puts it into the file field.
    AddNotify(item, Kt_Select, Kt_EveryTime, obj, 2, Kt_EntryChosen, entry->name);
    // A double click acts as Ok: selecting and letting go of the button
    // from here presses it, as no release of the pointer reaches it.
    AddNotify(item, Kt_DoubleClick, Kt_EveryTime, data->okButton, 1, Kt_Select);
    AddNotify(item, Kt_DoubleClick, Kt_EveryTime, data->okButton, 1, Kt_Deselect);
    return item;
}

void ShowThumbnails(FileRequesterData* data);

// Replaces the files on display with the waiting listing. The order matters: old items leave the
// group before new ones enter, the generation is published after the last entry is in, and
// thumbnails are applied at the very end, when they can be matched.
void ShowListing(KtObject* obj, FileRequesterData* data)
{
    Listing* listing = nullptr;
    {
        std::lock_guard lock(*data->handOver);
        // The swap makes this call the sole owner of the listing and keeps the lock short.
        std::swap(listing, data->pendingListing);
    }
    if (!listing)
        return;
    // The active item is reset before its object can leave the list.
    DoMethod(data->fileList, Kt_SetActiveItem, 0);
    DoMethod(data->entryGroup, Kt_HoldLayout);
    DoMethod(data->fileList, Kt_HoldLayout);
    // The previous entries go aside and are disposed at the next listing, so
    // that nothing of this event still points at them.
    FreeEntries(*data->spare);
    // An entry of listing 1 moves to spare when listing 2 is shown and is freed when listing 3
    // arrives.
    for (FileRequestEntry* entry : *data->shown) {
        if (KtObject* item = entry->entryObject) {
            DoMethod(item, Kt_Deselect);
            DoMethod(data->entryGroup, Kt_Remove, item);
        }
        data->spare->push_back(entry);
    }
    {
        // The lookup functions read shown from other threads, so it is changed under the lock even
        // though this thread owns it.
        std::lock_guard lock(*data->handOver);
        data->shown->clear();
    }
    // What remains is not a file entry: the first time the space from the window's layout, later
    // the filler of the previous listing.
    while (KtObject* member = KtWordObject(DoMethod(data->entryGroup, Kt_GetFirstGroupObject))) {
        if (!DoMethod(data->entryGroup, Kt_Remove, member))
            break;
        DisposeObject(member);
    }
    DoMethod(data->fileList, Kt_SetScrollXY, 0, 0);
    for (FileRequestEntry* entry : listing->entries) {
        // An entry whose item could not be made still goes into shown below. Dropping it would
        // shift the later indexes, and thumbnails would land on the wrong files.
        if (KtObject* item = MakeEntryObject(obj, data, entry))
            DoMethod(data->entryGroup, Kt_AddTail, item);
        std::lock_guard lock(*data->handOver);
        data->shown->push_back(entry);
    }
    data->filler = BuildObjectTreeTags(0, TB_VGroup, Kt_SetFrameStyle, 6, TB_Child, "Space", TB_End, TB_End);
    if (data->filler)
        DoMethod(data->entryGroup, Kt_AddTail, data->filler);
    data->shownGeneration.store(listing->generation);
    delete listing;
    DoMethod(data->entryGroup, Kt_ReleaseLayout, 1);
    DoMethod(data->fileList, Kt_ReleaseLayout, 0);
    DoMethod(data->fileList, Kt_DrawObject);
    // The drawer field shows the drawer that was listed.
    char drawer[kPathBufferSize];
    ObtainSemaphore(&data->drawerLock);
    CopyText(drawer, data->drawer);
    ReleaseSemaphore(&data->drawerLock);
    // Setting the field triggers Kt_SetDrawer through its notification. That call finds the path
    // unchanged and does not signal the worker, so no endless round of listings starts.
    if (std::strcmp(FieldText(data->drawerField), drawer) != 0) {
        DoMethod(data->drawerField, Kt_SetString, drawer);
        DoMethod(data->drawerField, Kt_DrawObject);
    }
    // Picks up pictures that arrived before their listing and were put back by an earlier call.
    ShowThumbnails(data);
}

// Takes all waiting pictures at once and sorts them by generation: with listing 3 on display, one
// from 4 is kept, one from 2 is disposed of, and one from 3 goes to the entry at its index.
void ShowThumbnails(FileRequesterData* data)
{
    std::deque<Thumbnail> ready;
    {
        std::lock_guard lock(*data->handOver);
        ready.swap(*data->pendingThumbnails);
        // Cleared together with emptying the queue, under one lock, so that the next picture the
        // worker adds posts a new message.
        data->thumbnailsPosted = false;
    }
    const uint32_t generation = data->shownGeneration.load();
    bool applied = false;
    std::deque<Thumbnail> early;
    for (const Thumbnail& thumbnail : ready) {
        // A picture of a listing that is still on its way waits for it.
        if (thumbnail.generation > generation) {
            early.push_back(thumbnail);
            continue;
        }
        if (thumbnail.generation != generation || thumbnail.index >= data->shown->size()) {
            DisposeObject(thumbnail.image);
            continue;
        }
        FileRequestEntry* entry = (*data->shown)[thumbnail.index];
        {
            // FileRequesterEntryDimensions may read this text on another thread.
            std::lock_guard lock(*data->handOver);
            std::snprintf(entry->dimensionsText, sizeof entry->dimensionsText, "%ldx%ld", long(thumbnail.width),
                          long(thumbnail.height));
        }
        if (entry->dimensionsLabel)
            DoMethod(entry->dimensionsLabel, Kt_SetLabel, entry->dimensionsText);
        // The icon lets go of the old picture before it goes.
        if (entry->icon)
            DoMethod(entry->icon, Kt_SetIconImage_FromLibrary, thumbnail.image);
        DisposeObject(entry->thumbnail);
        // From here the entry owns the image, and FreeEntry disposes of it.
        entry->thumbnail = thumbnail.image;
        applied = true;
    }
    if (!early.empty()) {
        // They go to the front, ahead of pictures the worker may have added since, which keeps
        // them in the order they were made.
        std::lock_guard lock(*data->handOver);
        data->pendingThumbnails->insert(data->pendingThumbnails->begin(), early.begin(), early.end());
    }
    // The entries are laid out again for their new pictures and sizes.
    if (applied) {
        DoMethod(data->fileList, Kt_HoldLayout);
        DoMethod(data->fileList, Kt_ReleaseLayout, 0);
    }
}

// ---- Methods -------------------------------------------------------------------

KtWord SetDrawer(KtObject* obj, FileRequesterData* data, const char* path)
{
    // A drawer that does not fit would be cut to some other directory.
    if (!path || std::strlen(path) >= kPathBufferSize)
        return 0;
    DoMethod(data->dirTree, Kt_OpenDirTreePath, path);
    ObtainSemaphore(&data->drawerLock);
    const bool changed = std::strcmp(path, data->drawer) != 0;
    if (changed)
        CopyText(data->drawer, path);
    Task* worker = changed ? data->workerTask->load() : nullptr;
    ReleaseSemaphore(&data->drawerLock);
    if (changed)
        DoMethod(data->dirTree, Kt_OpenDirTreePath, path);
    if (worker)
        Signal(worker, SIGBREAKF_CTRL_F);
    (void)obj;
    return 0;
}

// Handles a click on an entry: a directory becomes the new drawer and a file goes into the file
// field. The name is joined to the text of the drawer field. "(Parent)" stands for the drawer
// above, so in "/home/pics" it leads to "/home".
KtWord EntryChosen(KtObject* obj, FileRequesterData* data, const char* chosen)
{
    char drawer[kPathBufferSize];
    char name[kPathBufferSize];
    CopyText(drawer, FieldText(data->drawerField));
    CopyText(name, chosen);
    if (std::strcmp(name, "(Parent)") == 0) {
        name[0] = '\0';
        CutToParentDrawer(drawer);
    }
    char path[kPathBufferSize];
    CopyText(path, drawer);
    struct stat status {};
    // The file may have been removed since the listing; the fields then stay as they are.
    if (!AddPart(path, name, sizeof path) || stat(path, &status) != 0)
        return 0;
    if (S_ISDIR(status.st_mode))
        return SetDrawer(obj, data, path);
    DoMethod(obj, Kt_SetFileName, name);
    return 0;
}

KtWord RequesterHome(KtObject* obj, FileRequesterData* data)
{
    const char* home = std::getenv("HOME");
    char path[kPathBufferSize];
    // HOME is used when it is set, fits the buffer and exists; otherwise the choice falls to
    // "/home".
    if (home && std::strlen(home) < sizeof path && FileExists(home))
        CopyText(path, home);
    else
        CopyText(path, "/home");
    return SetDrawer(obj, data, path);
}

// Starts the worker, runs the window until Ok, Cancel or a close, and stops the worker again.
// Answers 1 for Ok and 0 for everything else, including a worker that could not be started.
KtWord RunRequester(KtObject* obj, FileRequesterData* data)
{
    data->worker = NewObject("Thread", Kt_SetThreadEntry, WorkerEntry, Kt_SetUserData, obj, Kt_SetThreadStack,
                             0x4000, Kt_SetThreadName, "Kt File Requester Thread", Kt_SetThreadPriority, -1,
                             TAG_DONE);
    if (!data->worker)
        return 0;
    // Set before anything can answer the window, so that an early Stop is not overwritten.
    data->answer->running.store(1);
    // Clears the mark an earlier run may have left, which would make a Cancel look like Ok.
    DoMethod(data->okButton, Kt_SetUserData, 0);
    DoMethod(data->worker, Kt_Start);
    int32_t ticks = 0;
    while (!data->workerTask->load() && ticks++ < kWorkerStartTicks)
        Delay(kPollTicks);
    Task* worker = data->workerTask->load();
    if (!worker) {
        DisposeObject(data->worker);
        data->worker = nullptr;
        return 0;
    }
    // Requests the first listing, even if the drawer was never changed.
    Signal(worker, SIGBREAKF_CTRL_F);
    // Called once the worker is running but before the modal loop, on the caller's thread.
    if (const FileRequesterOpenedHook hook = openedHook.load())
        hook(obj);
    RunModalWindow(obj, data->okButton, data->cancelButton, data->answer);
    DoMethod(obj, Kt_CloseWindow);
    // The worker goes after the window has been told to close but before the result is returned,
    // so no listing is being read once this method ends.
    DisposeObject(data->worker);
    data->worker = nullptr;
    return DoMethod(data->okButton, Kt_GetUserData) == 1 ? 1 : 0;
}

// Shared by Ok, Cancel and the closing of the window: it just ends the modal wait. Which of them
// it was is told by the user data of the Ok button.
void StopRunning(KtWord userData, KtObject*, uint32_t, const KtWord*)
{
    DataOf(KtWordObject(userData))->answer->Stop();
}

// ---- Class ---------------------------------------------------------------------

KtWord FileRequesterDispose(KtObject* obj);

KtObject* FileRequesterNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    FileRequesterData* data = DataOf(obj);
    InitSemaphore(&data->drawerLock);
    // NewInstance does not run C++ constructors for these members, so they are made by hand here
    // and deleted in FileRequesterDispose. They come before the window is built because the
    // failure path below already disposes of them.
    data->workerTask = new std::atomic<Task*>(nullptr);
    data->answer = new ModalAnswer;
    new (&data->shownGeneration) std::atomic<uint32_t>(0);
    data->handOver = new std::mutex;
    data->pendingThumbnails = new std::deque<Thumbnail>;
    data->shown = new std::vector<FileRequestEntry*>;
    data->spare = new std::vector<FileRequestEntry*>;
    obj->super = BuildObjectTreeTags(0,
        TB_Child, "Window", Kt_SetWindowX, 70, Kt_SetWindowY, 40, Kt_SetDefaultWidth, 450,
            Kt_SetDefaultHeight, 440,
            TB_VGroup, Kt_SetFrameStyle, 1,
                TB_HGroup,
                    TB_Child, "Button", TB_Store, &data->homeButton, TB_Picture, "Data/Images/Home", TB_End,
                    TB_HGap,
                TB_End,
                TB_HGroup,
                    TB_Child, "DirTree", TB_Store, &data->dirTree, TB_End,
                    TB_Child, "ListTree", TB_Store, &data->fileList,
                        TB_VGroup, TB_Store, &data->emptyGroup, TB_End,
                        TB_VGroup, TB_Store, &data->entryGroup,
                            TB_Child, "Space", TB_End,
                        TB_End,
                    TB_End,
                TB_End,
                TB_VSpace, 2,
                TB_HGroup,
                    TB_VGroup, Kt_SetWeight, 0,
                        TB_Text, " Path:",
                        TB_VSpace, 4,
                        TB_Text, " File:",
                    TB_End,
                    TB_VGroup,
                        TB_HGroup, Kt_SetFrameStyle, 2,
                            TB_StringEdit, TB_Store, &data->drawerField, TB_End,
                        TB_End,
                        TB_VSpace, 2,
                        TB_HGroup, Kt_SetFrameStyle, 2,
                            TB_StringEdit, TB_Store, &data->fileField, TB_End,
                        TB_End,
                    TB_End,
                TB_End,
                TB_VSpace, 2,
                TB_VGroup, TB_Store, &data->customGroup, TB_End,
                TB_HGroup,
                    TB_Child, "Button", TB_Store, &data->okButton, TB_Text, "Ok", Kt_SetUserData, 0, TB_End,
                    TB_HGap,
                    TB_Child, "Button", TB_Store, &data->cancelButton, TB_Text, "Cancel", TB_End,
                TB_End,
            TB_End,
        TB_End);
    // These parts are used without further tests later on. The home button is not among them, so
    // its notification below is added when the button exists.
    if (!obj->super || !data->dirTree || !data->fileList || !data->entryGroup || !data->drawerField ||
        !data->fileField || !data->okButton || !data->cancelButton || !data->customGroup) {
        FileRequesterDispose(obj);
        return nullptr;
    }
    PlaceNearPanelWindow(obj);
    // Ok leaves a 1 in its own user data, which RunRequester reads after the modal loop; Cancel
    // and closing leave the 0.
    AddNotify(data->okButton, Kt_Pressed, Kt_EveryTime, data->okButton, 2, Kt_SetUserData, 1);
    AddNotifyHook(data->okButton, Kt_Pressed, Kt_EveryTime, StopRunning, ToKtWord(obj));
    AddNotifyHook(data->cancelButton, Kt_Pressed, Kt_EveryTime, StopRunning, ToKtWord(obj));
    AddNotifyHook(obj, Kt_CloseWindow, Kt_EveryTime, StopRunning, ToKtWord(obj));
    // A path entered in the field and a node chosen in the tree both end in SetDrawer, the second
    // by way of Kt_DirNodeChosen, which asks the node for its path.
    AddNotify(data->drawerField, Kt_SetString, Kt_EveryTime, obj, 2, Kt_SetDrawer, Kt_TriggerValue);
    AddNotify(data->dirTree, Kt_SetActiveNode, Kt_EveryTime, obj, 2, Kt_DirNodeChosen, Kt_TriggerValue);
    if (data->homeButton)
        AddNotify(data->homeButton, Kt_Pressed, Kt_EveryTime, obj, 1, Kt_RequesterHome);
    return obj;
}

// Also takes down a requester that FileRequesterNew could not finish, hence the tests for missing
// parts. The worker must go first, because it uses the locks, the queues and the object itself.
KtWord FileRequesterDispose(KtObject* obj)
{
    FileRequesterData* data = DataOf(obj);
    DisposeObject(data->worker);
    data->worker = nullptr;
    // The caller's gadget leaves a requester nobody sees again: its group is
    // held, so taking it out lays nothing out while the window's thread
    // may be closing the window.
    if (data->customGadget && data->customGroup) {
        DoMethod(data->customGroup, Kt_HoldLayout);
        DoMethod(data->customGroup, Kt_Remove, data->customGadget);
    }
    data->customGadget = nullptr;
    // The window's thread ends here, before the entries its objects name go.
    DisposeObject(obj->super);
    // Items on display were children of the window and are already gone; without the reset
    // FreeEntry would dispose of them twice. Entries in spare had been taken out of the group, so
    // they keep their items and free them below.
    if (data->shown) {
        for (FileRequestEntry* entry : *data->shown)
            entry->entryObject = nullptr;   // disposed with the window
        FreeEntries(*data->shown);
    }
    if (data->spare)
        FreeEntries(*data->spare);
    // Left over when the worker handed over something the window's thread did not live to take.
    if (data->pendingListing) {
        FreeEntries(data->pendingListing->entries);
        delete data->pendingListing;
    }
    if (data->pendingThumbnails)
        for (const Thumbnail& thumbnail : *data->pendingThumbnails)
            DisposeObject(thumbnail.image);
    delete data->pendingThumbnails;
    delete data->shown;
    delete data->spare;
    delete data->handOver;
    delete data->workerTask;
    delete data->answer;
    FreeSemaphoreMutex(&data->drawerLock);
    FreeInstance(obj);
    return 1;
}

KtWord FileRequesterDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    FileRequesterData* data = DataOf(obj);
    switch (methodID) {
    case Kt_SetDrawer:
        return SetDrawer(obj, data, KtWordPointer<const char>(args[0]));
    case Kt_GetDrawer:
        // Answers the text in the field, which can differ from the stored drawer while the user is
        // typing.
        return ToKtWord(FieldText(data->drawerField));
    case Kt_SetFileName:
        DoMethod(data->fileField, Kt_SetString, KtWordPointer<const char>(args[0]));
        DoMethod(data->fileField, Kt_DrawObject);
        return 0;
    case Kt_GetFileName:
        return ToKtWord(FieldText(data->fileField));
    case Kt_RunRequester:
        return RunRequester(obj, data);
    case Kt_SetRequesterTitle:
        return DoMethod(obj->super, Kt_SetWindowTitle, args[0]);
    case Kt_GetRequesterTitle:
        return DoMethod(obj->super, Kt_GetWindowTitle);
    case Kt_EntryChosen:
        return EntryChosen(obj, data, KtWordPointer<const char>(args[0]));
    case Kt_AddCustomGadget: {
        KtObject* gadget = KtWordObject(args[0]);
        // There is room for one gadget; a second one is refused with 0 and stays out of the
        // window.
        if (!gadget || data->customGadget || !DoMethod(data->customGroup, Kt_AddTail, gadget))
            return 0;
        data->customGadget = gadget;
        return 1;
    }
    case Kt_GetFileField:
        return ToKtWord(data->fileField);
    case Kt_DirNodeChosen: {
        KtObject* node = KtWordObject(args[0]);
        const char* path = node ? KtWordPointer<const char>(DoMethod(node, Kt_GetDirNodePath)) : nullptr;
        return path ? SetDrawer(obj, data, path) : 0;
    }
    case Kt_RequesterHome:
        return RequesterHome(obj, data);
    case Kt_ShowListing:
        ShowListing(obj, data);
        return 0;
    case Kt_ShowThumbnails:
        ShowThumbnails(data);
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// Answers NULL for NULL and for objects of any other class, derived ones included, so the lookup
// functions below do not read foreign data as a requester.
FileRequesterData* Requester(KtObject* obj)
{
    return obj && obj->cls == &fileRequesterClass ? DataOf(obj) : nullptr;
}

}  // namespace

// Above 1048576 bytes the part before the comma counts whole units of that size and the part after
// it the remaining KB: 5000000 gives "4,786KB". Exactly 1048576 still gives "1024KB", and anything
// under 1024, even 0, gives "1KB".
void FileSizeText(uint64_t size, char* out, std::size_t outSize)
{
    if (size > 0x100000)
        std::snprintf(out, outSize, "File Size: %ld,%03ldKB", long(size / 1048576), long(size % 1048576 / 1024));
    else
        std::snprintf(out, outSize, "File Size: %ldKB", long(std::max<uint64_t>(size / 1024, 1)));
}

// Shortens the path in place to the drawer above it. "/home/pics" becomes "/home", while "/home"
// becomes "/" and "a:/x" becomes "a:/", because a slash at the start or after a colon is kept.
// Without a separator, or with fewer than two characters, nothing changes.
void CutToParentDrawer(char* drawer)
{
    const size_t length = std::strlen(drawer);
    if (length < 2)
        return;
    // The search starts at the last character but one, so the trailing slash of "/home/pics/" is
    // passed over and the result is still "/home".
    for (size_t at = length - 1; at-- > 0;) {
        if (drawer[at] != '/' && drawer[at] != '\\')
            continue;
        const bool keep = at == 0 || drawer[at - 1] == ':';
        drawer[keep ? at + 1 : at] = '\0';
        return;
    }
}

// Compares lowered copies in the collation order of the current locale. Names that differ just in
// case count as equal, and the stable sort leaves them in the order they were read. Neither name
// may be NULL.
int CompareEntryNames(const char* a, const char* b)
{
    std::string lowA(a), lowB(b);
    for (char& c : lowA)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lowB)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return std::strcoll(lowA.c_str(), lowB.c_str());
}

void SetFileThumbnailFunction(FileThumbnailFunction function)
{
    thumbnailFunction.store(function);
}

void SetFileRequesterOpenedHook(FileRequesterOpenedHook hook)
{
    openedHook.store(hook);
}

// Answers the previous function, so that a caller can put it back later. NULL restores the
// built-in requester.
FileRequestFunction SetFileRequestFunction(FileRequestFunction function)
{
    return requestFunction.exchange(function);
}

// Shows a requester and waits for the answer, 1 for Ok. drawer and file give the starting values
// and receive the choice, so each must hold kPathBufferSize bytes; either may be NULL, and both
// stay untouched after a Cancel. A replacement function takes over the whole request, and no
// window is made here.
uint32_t RequestFile(const char* title, char* drawer, char* file, KtWord, KtWord, const TagItem* tags)
{
    if (const FileRequestFunction replaced = requestFunction.load())
        return replaced(title, drawer, file, tags);
    KtObject* requester = NewObject("FileRequester", TAG_DONE);
    if (!requester)
        return 0;
    DoMethod(requester, Kt_SetRequesterTitle, title ? title : "");
    DoMethod(requester, Kt_SetDrawer, drawer ? drawer : "");
    DoMethod(requester, Kt_SetFileName, file ? file : "");
    KtObject* gadget = KtWordObject(GetTagData(RF_CustomGadget, 0, tags));
    if (gadget)
        DoMethod(requester, Kt_AddCustomGadget, gadget);
    auto* fieldOut = KtWordPointer<KtObject*>(GetTagData(RF_FileField, 0, tags));
    // Filled in before the window runs, so that the opened hook or the caller's gadget can use the
    // field. The field is gone when this function returns.
    if (fieldOut)
        *fieldOut = KtWordObject(DoMethod(requester, Kt_GetFileField));
    KtObject* screen = AppScreen();
    DoMethod(screen, Kt_AddTail, requester);
    const uint32_t result = uint32_t(DoMethod(requester, Kt_RunRequester));
    DoMethod(screen, Kt_Remove, requester);
    // The texts must be copied out here, while the fields they come from still exist.
    if (result == 1) {
        if (drawer)
            std::snprintf(drawer, kPathBufferSize, "%s", KtWordPointer<const char>(DoMethod(requester, Kt_GetDrawer)));
        if (file)
            std::snprintf(file, kPathBufferSize, "%s", KtWordPointer<const char>(DoMethod(requester, Kt_GetFileName)));
    }
    // Its window is closing and its worker has stopped. Taking down the
    // rest (the window's thread, the directory tree, every listed entry
    // and its thumbnail) would keep the chosen file waiting for tens of
    // milliseconds: unless the caller still holds a part of it (its gadget,
    // the file field), it comes down beside whatever the caller does next.
    if (gadget || fieldOut || !DisposeObjectInBackground(requester))
        DisposeObject(requester);
    return result;
}

// While a listing is being put on display the count grows entry by entry. FileRequesterListings
// changes after the last one is in, so it tells when the count is complete.
uint32_t FileRequesterEntryCount(KtObject* requester)
{
    FileRequesterData* data = Requester(requester);
    if (!data)
        return 0;
    std::lock_guard lock(*data->handOver);
    return uint32_t(data->shown->size());
}

KtObject* FileRequesterEntry(KtObject* requester, uint32_t index)
{
    FileRequesterData* data = Requester(requester);
    if (!data)
        return nullptr;
    std::lock_guard lock(*data->handOver);
    return index < data->shown->size() ? (*data->shown)[index]->entryObject : nullptr;
}

// The pointer leads into the entry, which survives the next listing in spare and is freed by the
// one after that. NULL for an index outside the list.
const char* FileRequesterEntryName(KtObject* requester, uint32_t index)
{
    FileRequesterData* data = Requester(requester);
    if (!data)
        return nullptr;
    std::lock_guard lock(*data->handOver);
    return index < data->shown->size() ? (*data->shown)[index]->name : nullptr;
}

// The generation of the listing on display, useful for noticing a new one. It is not a count,
// since interrupted reads take numbers too.
uint32_t FileRequesterListings(KtObject* requester)
{
    FileRequesterData* data = Requester(requester);
    return data ? data->shownGeneration.load() : 0;
}

// Copies the text out under the lock that ShowThumbnails writes it under. True with an empty text
// means that the entry exists but its size is not known.
bool FileRequesterEntryDimensions(KtObject* requester, uint32_t index, char* out, std::size_t size)
{
    FileRequesterData* data = Requester(requester);
    if (!data || !out || size == 0)
        return false;
    std::lock_guard lock(*data->handOver);
    if (index >= data->shown->size())
        return false;
    std::snprintf(out, size, "%s", (*data->shown)[index]->dimensionsText);
    return true;
}

KtObject* FileRequesterButton(KtObject* requester, bool ok)
{
    FileRequesterData* data = Requester(requester);
    return data ? (ok ? data->okButton : data->cancelButton) : nullptr;
}

uint32_t InitFileRequesterClass()
{
    return InitClass(&fileRequesterClass, KtClassSpec{"FileRequester", "FileRequester class",
                                                      FileRequesterClassWord, "Window", FileRequesterNew,
                                                      FileRequesterDispose, FileRequesterDispatch, nullptr,
                                                      sizeof(FileRequesterData), 0});
}

void FreeFileRequesterClass()
{
    FreeClass(&fileRequesterClass);
}
