/*
 * Implements the class at the end of every super-object chain. RootNew fills in the defaults,
 * RootDispatch answers the common methods from the object's RootData and reports IDs it does not
 * know, and RootDispose releases what Root owns. Calls for another thread are copied into a
 * PostedMethod by PutPostedMethod, travel through a message port and are carried out by
 * RunPostedMethod. Drawing code goes between a successful LockRender and its UnlockRender, which
 * share the lock depth and the locked RenderInfo in RootData.
 */
#include "kt/core/Root.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/exec.h"
#include "host/graphics.h"
#include "host/ports.h"
#include "kt/core/KtBase.h"
#include "kt/core/Notify.h"
#include "kt/core/Requester.h"
#include "kt/core/RootData.h"

namespace {

KtClass rootClass;

std::atomic<SaveObjectFunction> saveObjectFunction{nullptr};

// A posted argument list longer than this without its 0 word is refused
// rather than searched on past the caller's array.
constexpr uint32_t kMaxPostedWords = 256;
// How far a post through a container looks up for a window.
constexpr int kMaxPostingDepth = 64;

// The Kt_GetObjectName row has a paired setter and a result format, which is what
// WriteObjectAttributes looks for, so an object's name is saved with it.
const MethodDesc kRootMethods[] = {
    {Kt_SetObjectName, "Kt_SetObjectName", KtMethodKindSet, Kt_GetObjectName, "%s", 0, nullptr, 0, 0},
    {Kt_GetObjectName, "Kt_GetObjectName", KtMethodKindGet, Kt_SetObjectName, nullptr, 0, "%s", 0, 0},
    {Kt_HandleIDCMP, "Kt_HandleIDCMP", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    {Kt_HandleIDCMP, "Kt_HandleIDCMP", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    {Kt_DrawObject, "Kt_DrawObject", KtMethodKindMethod, 0, nullptr, 0, nullptr, 0, 0},
    {Kt_DisableObject, "Kt_DisableObject", KtMethodKindMethod, Kt_EnableObject, "%ld", 0, nullptr, 0, 0},
    {Kt_EnableObject, "Kt_EnableObject", KtMethodKindMethod, 0, nullptr, 0, "%ld", 0, 0},
    {0, nullptr, 0, 0, nullptr, 0, nullptr, 0, 0},
};

// The counts are stored in 8 bits. Without the limit a count of 127 raised once more would wrap to
// -128, and a hidden object would show again.
int32_t ClampCount(int32_t count)
{
    return count > 127 ? 127 : count < -128 ? -128 : count;
}

// Keeps the hidden flag in step with the count. The count may go below 0: Kt_Show on a fresh count
// of 0 gives -1, and the next Kt_Hide only brings it back to 0, so the object stays visible.
void SetHideCount(RootData* root, int32_t count)
{
    root->hideCount = static_cast<int8_t>(ClampCount(count));
    if (root->hideCount > 0)
        root->box.flags |= LayoutBoxHidden;
    else
        root->box.flags &= ~LayoutBoxHidden;
}

// The minimum is applied last and wins when the two limits conflict: wanted 50 with minimum 80 and
// maximum 60 gives 80.
int32_t Limit(int32_t wanted, int32_t minimum, int32_t maximum)
{
    const int32_t limited = wanted < maximum ? wanted : maximum;
    return limited > minimum ? limited : minimum;
}

// Each channel is raised by 16 on its own and stops at 255, so nothing carries into its neighbour:
// 0x00f01020 becomes 0x00ff2030. The top byte is dropped.
uint32_t ShineOf(uint32_t rgb)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t channel = (rgb >> shift) & 0xff;
        result |= (channel > 239 ? 255 : channel + 16) << shift;
    }
    return result;
}

// The counterpart of ShineOf, stopping at 0: 0x00f01020 becomes 0x00e00010.
uint32_t ShadowOf(uint32_t rgb)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t channel = (rgb >> shift) & 0xff;
        result |= (channel <= 16 ? 0 : channel - 16) << shift;
    }
    return result;
}

// Cuts the value to the size of T, so 0x12345 written as a 16-bit word stores 0x2345. The copy by
// memcpy also allows an address that is not aligned for T. A zero address writes nothing.
template <typename T>
void WriteTo(KtWord address, KtWord value)
{
    if (address) {
        const T stored = static_cast<T>(value);
        std::memcpy(KtWordPointer<void>(address), &stored, sizeof stored);
    }
}

// The port a post to `obj` goes to: its own, or else, for a member deep in a
// window's groups, the one its window's top group holds.
MsgPort* PostingPort(KtObject* obj, RootData* root)
{
    if (MsgPort* port = std::atomic_ref<MsgPort*>(root->port).load(std::memory_order_acquire))
        return port;
    RenderInfo* info = obj->renderInfo.load(std::memory_order_acquire);
    KtObject* window = info ? info->windowObject : nullptr;
    return window ? KtWordPointer<MsgPort>(DoMethod(window, Kt_GetMessagePort)) : nullptr;
}

// Copies the words up to the first 0 after the method into a message for
// `target` and puts it to the port; 0 when there is no port.
KtWord PutPostedMethod(MsgPort* port, KtObject* target, const KtWord* args)
{
    if (!port || !args || args[0] == 0)
        return 0;
    // Counts the method ID, which is not copied, in place of the closing 0, which is. For {id, a,
    // b, 0} it ends at 3, and the words a, b and 0 are copied. The first 0 ends the list even when
    // meant as an argument: {id, 5, 0, 7, 0} posts only 5 and 0.
    uint32_t copied = 1;
    while (args[copied] != 0) {
        if (++copied > kMaxPostedWords)
            return 0;
    }
    // calloc leaves the padding words zero, so a method that reads a few arguments more than were
    // posted finds 0 there.
    const std::size_t bytes = sizeof(PostedMethod) + (copied + KtArgumentPadding) * sizeof(KtWord);
    auto* posted = static_cast<PostedMethod*>(std::calloc(1, bytes));
    if (!posted)
        return 0;
    posted->length = copied * sizeof(KtWord);
    // The caller may have passed an inner part such as the Root part; the posted call has to enter
    // at the outermost object, so that the derived classes see it first.
    posted->target = OutermostObject(target);
    posted->methodID = static_cast<uint32_t>(args[0]);
    std::memcpy(posted->words(), args + 1, copied * sizeof(KtWord));
    // From here on the message belongs to the receiving thread, which may already have freed it,
    // so it must not be touched again.
    PutMsg(port, &posted->message);
    return 1;
}

KtWord PostMethod(KtObject* obj, RootData* root, const KtWord* args)
{
    // Any thread may post; the port is set by the thread that starts the
    // window's own thread while others may already be posting.
    return PutPostedMethod(args && args[0] != 0 ? PostingPort(obj, root) : nullptr, obj, args);
}

void ReportUnknownMethod(uint32_t methodID)
{
    const KtBase* base = GetKtBase();
    if (!base || base->warnings.load(std::memory_order_relaxed) == 0)
        return;
    char text[160];
    // The upper 16 bits of an ID are the class and the lower 16 the method: 0x10212 is reported as
    // class 1, number 530.
    std::snprintf(text, sizeof text,
                  "(Press OK to continue, not Cancel)\nMessage: Unknown Method Class %ld Number %ld  at Root Level\n",
                  static_cast<long>(methodID >> 16), static_cast<long>(methodID & 0xffff));
    ShowRequester("Kt.library Internal Error", text, nullptr, AppScreen());
}

KtObject* RootNew(KtClass* cls, KtWord)
{
    KtObject* obj = NewInstance(cls);
    if (!obj)
        return nullptr;
    RootData* root = AsRoot(obj);
    root->box.weight = 100;
    root->label = "";
    // Kt_GetBox answers this pointer, and layout and drawing reach the box through it.
    obj->box = &root->box;
    return obj;
}

KtWord RootDispose(KtObject* obj)
{
    RootData* root = AsRoot(obj);
    // The notification state goes while the instance still exists, and FreeInstance comes last
    // because root lies inside the object. The name is the one text Root copied; label and help
    // text belong to whoever set them and are not freed.
    NotifyDisposeState(obj);
    std::free(root->name);
    root->name = nullptr;
    FreeInstance(obj);
    return 1;
}

KtWord RootDispatch(KtObject* obj, uint32_t methodID, const KtWord* args)
{
    RootData* root = AsRoot(obj);
    LayoutBox& box = root->box;
    switch (methodID) {
    case Kt_Dispose:
        // obj is only the Root part here, so the whole object is disposed from its outermost end.
        // Afterwards obj, root and box are gone and must not be used.
        DisposeObject(OutermostObject(obj));
        return 1;
    case Kt_SetLabel:
        // Only the pointer is kept, unlike the object name, so the text must stay valid as long as
        // the label is in use.
        root->label = KtWordPointer<const char>(args[0]);
        return 0;
    case Kt_GetLabel:
        return ToKtWord(root->label);
    case Kt_HandleIDCMP:
        return 2;
    case Kt_SetRenderInfo:
        // The release store pairs with the acquire loads here and in PostingPort: a thread that
        // sees the pointer also sees the record filled in before it.
        obj->renderInfo.store(KtWordPointer<RenderInfo>(args[0]), std::memory_order_release);
        return 0;
    case Kt_GetRenderInfo:
        return ToKtWord(obj->renderInfo.load(std::memory_order_acquire));
    case Kt_GetBox:
        return ToKtWord(obj->box);
    case Kt_Layout:
        box.left = static_cast<int32_t>(args[0]);
        box.top = static_cast<int32_t>(args[1]);
        // The limits must be in the box before this call. Root's own Kt_AskMinMax does not set
        // them, and a maximum of 0 with a minimum of 0 would give width 0 whatever is asked.
        box.width = Limit(static_cast<int32_t>(args[2]), box.minWidth, box.maxWidth);
        box.height = Limit(static_cast<int32_t>(args[3]), box.minHeight, box.maxHeight);
        return 0;
    // Defaults for classes that do not handle these methods; without these cases each such call
    // would be reported as unknown.
    case Kt_DrawObject:
    case Kt_AskMinMax:
    case Kt_Start:
    case Kt_Stop:
    case Kt_SaveContents:
    case Kt_RelayToMembers:
    case Kt_StartDrag:
    case Kt_DragOver:
    case Kt_Drop:
        return 0;
    case Kt_Notify:
        return NotifyAdd(obj, args);
    case Kt_NotifyHook:
        return NotifyAddHook(obj, args);
    case Kt_RemoveNotify:
        return NotifyRemove(obj, args);
    case Kt_TriggerNotify:
        return NotifyTrigger(obj, args);
    case Kt_SetWeight:
        box.weight = static_cast<int16_t>(args[0]);
        return 0;
    case Kt_SetUserData:
        root->userData = args[0];
        return 0;
    case Kt_GetUserData:
        return root->userData;
    case Kt_Select:
    case Kt_Deselect:
    case Kt_SelectAt:
    case Kt_DeselectAt:
        return ToKtWord(OutermostObject(obj));
    case Kt_Show:
        SetHideCount(root, root->hideCount - 1);
        return ToKtWord(static_cast<int32_t>(root->hideCount));
    case Kt_Hide:
        SetHideCount(root, root->hideCount + 1);
        return ToKtWord(static_cast<int32_t>(root->hideCount));
    case Kt_SaveObject: {
        // Loaded once, so that the pointer tested is also the one called if another thread
        // replaces it in between.
        const SaveObjectFunction save = saveObjectFunction.load();
        return save ? save(OutermostObject(obj), KtWordPointer<WriteContext>(args[0])) : 0;
    }
    case Kt_SetObjectName: {
        // Copied before the old copy goes: the text may be that copy.
        const char* text = KtWordPointer<const char>(args[0]);
        char* copy = text ? strdup(text) : nullptr;
        std::free(root->name);
        root->name = copy;
        // 0 means that the object now has no name, either because NULL was passed or because the
        // copy failed; the old name is gone in both cases.
        return copy != nullptr;
    }
    case Kt_GetObjectName:
        return ToKtWord(root->name);
    // Compares this one object only; containers have to ask their members themselves. An object
    // without a name never matches, not even a NULL text.
    case Kt_FindObjectByName: {
        const char* text = KtWordPointer<const char>(args[0]);
        return root->name && text && std::strcmp(root->name, text) == 0 ? ToKtWord(OutermostObject(obj)) : 0;
    }
    case Kt_SetClipRegion:
        box.clipRegion = KtWordPointer<Region>(args[0]);
        return 0;
    case Kt_SetMessagePort:
        std::atomic_ref<MsgPort*>(root->port).store(KtWordPointer<MsgPort>(args[0]), std::memory_order_release);
        return 0;
    case Kt_GetMessagePort:
        return ToKtWord(std::atomic_ref<MsgPort*>(root->port).load(std::memory_order_acquire));
    case Kt_PostMethod:
        return PostMethod(obj, root, args);
    case Kt_SetBackgroundColour:
        box.backgroundColour = static_cast<uint32_t>(args[0]);
        return 1;
    case Kt_SetShineColour:
        box.shineColour = static_cast<uint32_t>(args[0]);
        return 1;
    case Kt_SetShadowColour:
        box.shadowColour = static_cast<uint32_t>(args[0]);
        return 1;
    // Overwrites shine and shadow with values derived from the new background, so colours of their
    // own must be set after this call.
    case Kt_SetColour: {
        const uint32_t rgb = static_cast<uint32_t>(args[0]);
        box.backgroundColour = rgb;
        box.shineColour = ShineOf(rgb);
        box.shadowColour = ShadowOf(rgb);
        return 1;
    }
    // A count below 0 is answered as 0, so the result can be used as a plain truth value.
    case Kt_IsHidden:
        return root->hideCount > 0 ? root->hideCount : 0;
    case Kt_WriteLong:
        WriteTo<uint32_t>(args[0], args[1]);
        return 0;
    case Kt_WriteWord:
        WriteTo<uint16_t>(args[0], args[1]);
        return 0;
    case Kt_WriteByte:
        WriteTo<uint8_t>(args[0], args[1]);
        return 0;
    case Kt_SetHelpText:
        root->helpText = KtWordPointer<const char>(args[0]);
        return ToKtWord(root->helpText);
    case Kt_GetHelpText:
    case Kt_GetHelpTextAt:
        return ToKtWord(root->helpText);
    case Kt_Lock:
        return NotifyLock(obj);
    case Kt_Unlock:
        return NotifyUnlock(obj);
    // Works like the hide count but touches no box flag: enabling at 0 gives -1, and one
    // Kt_DisableObject after that does not yet disable the object.
    case Kt_EnableObject:
        root->disableCount = static_cast<int8_t>(ClampCount(root->disableCount - 1));
        return ToKtWord(static_cast<int32_t>(root->disableCount));
    case Kt_DisableObject:
        root->disableCount = static_cast<int8_t>(ClampCount(root->disableCount + 1));
        return ToKtWord(static_cast<int32_t>(root->disableCount));
    case Kt_IsDisabled:
        return root->disableCount > 0 ? root->disableCount : 0;
    // Drops all pending hides at once: from a count of 3, Kt_Show would have to be sent three
    // times.
    case Kt_ForceShow:
        SetHideCount(root, 0);
        return 1;
    case Kt_ForceHide:
        SetHideCount(root, root->hideCount + 1);
        box.flags |= LayoutBoxHidden;
        return ToKtWord(static_cast<int32_t>(root->hideCount));
    default:
        ReportUnknownMethod(methodID);
        return 0;
    }
}

}  // namespace

uint32_t InitRootClass()
{
    return InitClass(&rootClass, KtClassSpec{"Root", "Root class", RootClassWord, nullptr, RootNew, RootDispose,
                                             RootDispatch, kRootMethods, sizeof(RootData), 500});
}

void FreeRootClass()
{
    FreeClass(&rootClass);
}

KtClass* RootClass()
{
    return &rootClass;
}

// Answers NULL for NULL and for a chain that does not end in this file's rootClass, so callers
// must test the result before using its RootData.
KtObject* RootPart(KtObject* obj)
{
    while (obj && obj->super)
        obj = obj->super;
    return obj && obj->cls == &rootClass ? obj : nullptr;
}

void FreePostedMethod(PostedMethod* posted)
{
    std::free(posted);
}

KtWord RunPostedMethod(PostedMethod* posted)
{
    if (!posted)
        return 0;
    // The arguments lie inside the message, so it may be freed only after the call has returned.
    const KtWord result =
        IsLiveObject(posted->target) ? DoMethodA(posted->target, posted->methodID, posted->words()) : 0;
    FreePostedMethod(posted);
    return result;
}

KtWord PostMethodViaA(KtObject* via, KtObject* target, const KtWord* args)
{
    // A member of a page not on show has no render info: the nearest
    // container up from it that has one (or a port) tells the window.
    MsgPort* port = nullptr;
    int depth = 0;
    // Climbs from the outermost object of `via` to its container, and so on. The depth limit ends
    // the search even if the parent links should form a circle.
    for (KtObject* at = OutermostObject(via); at && depth < kMaxPostingDepth;
         at = OutermostObject(GetParentObject(at)), ++depth) {
        KtObject* part = RootPart(at);
        if (!part)
            continue;
        port = PostingPort(part, AsRoot(part));
        // Render info without a port means that the window is found but has no port to post to.
        // Searching further up would not help, and PutPostedMethod then answers 0.
        if (port || part->renderInfo.load(std::memory_order_acquire))
            break;
    }
    return PutPostedMethod(port, target, args);
}

// ---- Render lock -----------------------------------------------------------

RenderInfo* LockRender(KtObject* obj)
{
    // A hidden object is turned away before the semaphore is taken, so it does not wait for
    // another thread's drawing.
    auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    if (!box || (box->flags & LayoutBoxHidden))
        return nullptr;
    RenderInfo* info = ObtainRenderInfo(obj);
    RootData* root = AsRoot(RootPart(obj));
    if (!info || !root)
        return nullptr;
    ObtainSemaphore(&info->renderSemaphore);
    // Tested only with the semaphore held, and the semaphore is given back on refusal. After a
    // NULL answer nothing is locked by this call, so UnlockRender must not follow it.
    if (!info->rastPort || !info->window) {
        ReleaseSemaphore(&info->renderSemaphore);
        return nullptr;
    }
    // A nested lock of the same object finds its clip installed already and
    // must not take it for the region to restore.
    if (root->renderLockDepth == 0 && info->rastPort->Layer)
        box->previousClipRegion = InstallClipRegion(info->rastPort->Layer, box->clipRegion);
    info->drawingBox = box;
    // Remembered so that UnlockRender releases this very semaphore even if the object was given
    // other render info in the meantime.
    root->lockedRenderInfo = info;
    ++root->renderLockDepth;
    return info;
}

void UnlockRender(KtObject* obj)
{
    RootData* root = AsRoot(RootPart(obj));
    if (!root || root->renderLockDepth <= 0)
        return;
    // Fetched before the block below clears the field, because the release at the end still needs
    // it.
    RenderInfo* info = root->lockedRenderInfo;
    const auto* box = KtWordPointer<LayoutBox>(DoMethod(obj, Kt_GetBox));
    // The region LockRender replaced goes back even when the object has no
    // clip of its own: installing none removed the outer clip, and the
    // objects drawn after this one must not lose it.
    if (--root->renderLockDepth == 0) {
        if (box && info->rastPort->Layer)
            InstallClipRegion(info->rastPort->Layer, box->previousClipRegion);
        root->lockedRenderInfo = nullptr;
    }
    // Each unlock releases once, matching the one obtain of its lock. With two nested locks the
    // first unlock leaves the clip in place and the second restores it, still under the semaphore.
    ReleaseSemaphore(&info->renderSemaphore);
}

// Takes the width of a "W" in the current font as the cell width. It is 0 without a RastPort, so a
// caller that divides by it must check first.
uint32_t FontCellWidth(RenderInfo* renderInfo)
{
    if (!renderInfo || !renderInfo->rastPort)
        return 0;
    const int width = TextLength(renderInfo->rastPort, "W", 1);
    return width > 0 ? static_cast<uint32_t>(width) : 0;
}

void SetSaveObjectFunction(SaveObjectFunction function)
{
    saveObjectFunction.store(function);
}
