/*
 * Finds or opens the host screen that an object's windows appear on and gives it back on close,
 * with the object's type choosing the calls for both. The dispatcher answers the screen's own
 * methods and passes the rest to the Group kept as super object. Starting opens the host before
 * the group starts; stopping closes it before the group stops. Title, name, type, mode and depth
 * are only stored by their setters, and the next opening reads them. The host pointer is the
 * shared state: null means none is held.
 */
#include "kt/widgets/Screen.h"

#include <atomic>
#include <cstdio>

#include "host/exec.h"
#include "host/intuition.h"
#include "kt/core/Notify.h"
#include "kt/core/Root.h"
#include "kt/widgets/Group.h"

namespace {

KtClass screenClass;

constexpr char kWorkbench[] = "Workbench";
// Counted in the ticks given to Delay. Close waits 10 at a time, so this allows at most 50 waits.
constexpr int32_t kCloseWaitTicks = 500;

enum : uint32_t {
    SA_Depth = 0x80000025,
    SA_Title = 0x80000028,
    SA_ErrorCode = 0x8000002a,
    SA_PubName = 0x8000002f,
    SA_DisplayID = 0x80000032,
    SA_FullPalette = 0x8000003b,
    SA_SharePens = 0x80000040,
    SA_LikeWorkbench = 0x80000047,
};

// The header must stay the first member, because AsScreen turns an object pointer straight into a
// pointer to this struct.
struct ScreenData {
    KtObject header;
    char title[KtScreenTextSize];
    char pubName[KtScreenTextSize];
    uint32_t type;
    std::atomic<HostScreen*> host;
    uint32_t modeID;
    uint32_t depth;
};

ScreenData* AsScreen(KtObject* obj)
{
    return reinterpret_cast<ScreenData*>(obj);
}

// A null text is stored as an empty one, and a longer text is cut to 255 characters plus the zero.
// The text goes in as an argument of "%s", so percent signs in it stay plain characters.
void Copy(char* into, const KtWord text)
{
    const char* from = KtWordPointer<const char>(text);
    std::snprintf(into, KtScreenTextSize, "%s", from ? from : "");
}

// Keeps a host that is already held, so a second call takes no second lock. The result is 1 if a
// host is held at the end.
KtWord Open(KtObject* obj)
{
    ScreenData* s = AsScreen(obj);
    if (!s->host.load()) {
        HostScreen* host = nullptr;
        if (s->type == KtScreenWorkbench) {
            host = LockPubScreen(kWorkbench);
        } else if (s->type == KtScreenPublic) {
            host = LockPubScreen(s->pubName);
        } else if (s->type == KtScreenOwn) {
            int32_t error = 0;
            host = OpenScreenTags(nullptr, SA_LikeWorkbench, 1, SA_Depth, s->depth, SA_DisplayID, s->modeID,
                                  SA_PubName, s->pubName, SA_Title, s->title, SA_FullPalette, 0, SA_SharePens, 1,
                                  SA_ErrorCode, &error, TAG_DONE);
        }
        // A failed lock or opening stores null, which lets the next call try again.
        s->host.store(host);
    }
    // Sent on a repeated open too, so the children are shown again even when the host was already
    // there.
    DoMethodOnChildren(obj, Kt_Show);
    return s->host.load() ? 1 : 0;
}

}  // namespace

// Walks the group's objects and stops at the first one with a host window. An object without
// render info counts as closed.
uint32_t ScreenWindowsOpen(KtObject* obj)
{
    for (KtObject* m = KtWordObject(DoMethod(obj, Kt_GetFirstGroupObject)); m;
         m = KtWordObject(DoMethod(obj, Kt_GetNextGroupObject, m))) {
        RenderInfo* ri = ObtainRenderInfo(m);
        if (!ri)
            continue;
        // The window's own thread may be closing it, so the pointer is read under the render
        // semaphore, which is released before the loop goes on or returns.
        ObtainSemaphore(&ri->renderSemaphore);
        const bool open = ri->window != nullptr;
        ReleaseSemaphore(&ri->renderSemaphore);
        if (open)
            return 1;
    }
    return 0;
}

namespace {

KtWord Close(KtObject* obj)
{
    // A requester still coming down in the background closes its window
    // on this screen's display.
    FinishBackgroundDisposals();
    ScreenData* s = AsScreen(obj);
    // The children are hidden while the host still exists, since their windows are on it.
    DoMethodOnChildren(obj, Kt_Hide);
    HostScreen* host = s->host.load();
    switch (s->type) {
    case KtScreenWorkbench:
        UnlockPubScreen(kWorkbench, host);
        break;
    case KtScreenPublic:
        UnlockPubScreen(s->pubName, host);
        break;
    case KtScreenOwn:
        // An own screen that failed to open has nothing to wait for or close. Otherwise the wait
        // ends as soon as no window is left, or after the last tick.
        if (host) {
            // The host frees the screen at once, so its windows must have
            // closed first; their threads close them on request.
            for (int32_t tick = 0; tick < kCloseWaitTicks && ScreenWindowsOpen(obj); tick += 10)
                Delay(10);
            CloseScreen(host);
        }
        break;
    default:
        return 0;
    }
    s->host.store(nullptr);
    return 1;
}

KtObject* ScreenNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    obj->super = NewObject("Group", TAG_DONE);
    if (!obj->super) {
        FreeInstance(obj);
        return nullptr;
    }
    // The instance is plain memory to the language, so the atomic is constructed in place before a
    // method can load it.
    new (&AsScreen(obj)->host) std::atomic<HostScreen*>(nullptr);
    return obj;
}

// Closing comes first because Close sends Kt_Hide to the children, which needs the super object
// alive.
KtWord ScreenDispose(KtObject* obj)
{
    if (AsScreen(obj)->host.load())
        Close(obj);
    DisposeObject(obj->super);
    FreeInstance(obj);
    return 1;
}

KtWord ScreenDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    ScreenData* s = AsScreen(obj);
    switch (methodID) {
    case Kt_Start:
        if (!s->host.load())
            Open(obj);
        return DoMethodA(obj->super, methodID, args);
    case Kt_Stop:
        Close(obj);
        return DoMethodA(obj->super, methodID, args);
    case Kt_OpenScreen:
        return Open(obj);
    case Kt_CloseScreen:
        return Close(obj);
    case Kt_SetScreenTitle:
        Copy(s->title, args[0]);
        return 0;
    case Kt_GetScreenTitle:
        // Points into the object's own buffer: a later set changes the text seen through it, and
        // it ends with the object.
        return ToKtWord(s->title);
    case Kt_SetPubScreenName:
        Copy(s->pubName, args[0]);
        return 0;
    case Kt_GetPubScreenName:
        return ToKtWord(s->pubName);
    case Kt_SetScreenType:
        s->type = static_cast<uint32_t>(args[0]);
        return s->type;
    case Kt_GetScreenType:
        return s->type;
    case Kt_SetScreenModeID:
        s->modeID = static_cast<uint32_t>(args[0]);
        return 0;
    case Kt_GetScreenModeID:
        return s->modeID;
    case Kt_SetScreenDepth:
        s->depth = static_cast<uint32_t>(args[0]);
        return 0;
    case Kt_GetScreenDepth:
        return s->depth;
    case Kt_GetHostScreen:
        return ToKtWord(s->host.load());
    case Kt_ScreenCommand:
        FireNotify(obj, Kt_ScreenCommand, args[0]);
        return 0;
    default:
        return DoMethodA(obj->super, methodID, args);
    }
}

// The row with method 0 ends the table.
const MethodDesc kScreenMethods[] = {
    {Kt_SetScreenTitle, "Kt_SetScreenTitle", KtMethodKindSet, 0, "%s", 0, nullptr, 0, 0},
    {Kt_SetPubScreenName, "Kt_SetPubScreenName", KtMethodKindSet, 0, "%s", 0, nullptr, 0, 0},
    {Kt_SetScreenType, "Kt_SetScreenType", KtMethodKindSet, 0, "%ld", 0, nullptr, 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

}  // namespace

uint32_t InitScreenClass()
{
    return InitClass(&screenClass, KtClassSpec{"Screen", "Screen class", ScreenClassWord, "Group", ScreenNew,
                                               ScreenDispose, ScreenDispatch, kScreenMethods, sizeof(ScreenData),
                                               0});
}

void FreeScreenClass()
{
    FreeClass(&screenClass);
}
