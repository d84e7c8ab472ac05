// Root: the base of every object and the end of every delegation chain.
// It holds what every object has (layout box, render info, label, name,
// help text, user data, colours, hide and disable counts, a port for posted
// methods, the notification state) and answers the common protocol.
#pragma once

#include <cstdint>

#include "host/exec.h"
#include "host/graphics.h"
#include "host/ports.h"
#include "kt/core/Object.h"

struct WriteContext;

inline constexpr uint32_t RootClassWord = 0x10000;

// ---- The common protocol ---------------------------------------------------

inline constexpr uint32_t Kt_Dispose = 0x10014;
inline constexpr uint32_t Kt_DrawObject = 0x1001e;
inline constexpr uint32_t Kt_SetLabel = 0x10028;
inline constexpr uint32_t Kt_GetLabel = 0x10032;
inline constexpr uint32_t Kt_HandleIDCMP = 0x10050;
inline constexpr uint32_t Kt_SetRenderInfo = 0x1006e;
inline constexpr uint32_t Kt_GetRenderInfo = 0x10078;
inline constexpr uint32_t Kt_AskMinMax = 0x10082;
inline constexpr uint32_t Kt_GetBox = 0x1008c;
inline constexpr uint32_t Kt_Layout = 0x10096;
inline constexpr uint32_t Kt_Start = 0x100a0;
inline constexpr uint32_t Kt_Stop = 0x100a2;
inline constexpr uint32_t Kt_SetWeight = 0x100c8;
inline constexpr uint32_t Kt_SetUserData = 0x100d2;
inline constexpr uint32_t Kt_GetUserData = 0x100dc;
inline constexpr uint32_t Kt_Select = 0x100e6;
inline constexpr uint32_t Kt_Deselect = 0x100f0;
inline constexpr uint32_t Kt_SelectAt = 0x100fa;
inline constexpr uint32_t Kt_DeselectAt = 0x10104;
inline constexpr uint32_t Kt_Show = 0x10140;
inline constexpr uint32_t Kt_Hide = 0x1014a;
inline constexpr uint32_t Kt_SaveContents = 0x10154;
inline constexpr uint32_t Kt_RelayToMembers = 0x1015e;
inline constexpr uint32_t Kt_SaveObject = 0x10168;
inline constexpr uint32_t Kt_SetObjectName = 0x1017c;
inline constexpr uint32_t Kt_GetObjectName = 0x10186;
inline constexpr uint32_t Kt_FindObjectByName = 0x10190;
inline constexpr uint32_t Kt_SetClipRegion = 0x1019a;
inline constexpr uint32_t Kt_SetMessagePort = 0x101a4;
inline constexpr uint32_t Kt_GetMessagePort = 0x101ae;
inline constexpr uint32_t Kt_PostMethod = 0x101b8;
inline constexpr uint32_t Kt_SetBackgroundColour = 0x101c2;
inline constexpr uint32_t Kt_SetShineColour = 0x101d6;
inline constexpr uint32_t Kt_SetShadowColour = 0x101ea;
inline constexpr uint32_t Kt_SetColour = 0x101fe;
inline constexpr uint32_t Kt_IsHidden = 0x10212;
inline constexpr uint32_t Kt_WriteLong = 0x10230;
inline constexpr uint32_t Kt_WriteWord = 0x10244;
inline constexpr uint32_t Kt_WriteByte = 0x10258;
inline constexpr uint32_t Kt_SetHelpText = 0x1028a;
inline constexpr uint32_t Kt_GetHelpText = 0x10294;
inline constexpr uint32_t Kt_GetHelpTextAt = 0x1029e;
inline constexpr uint32_t Kt_Lock = 0x102b2;
inline constexpr uint32_t Kt_Unlock = 0x102bc;
inline constexpr uint32_t Kt_EnableObject = 0x102c6;
inline constexpr uint32_t Kt_DisableObject = 0x102d0;
inline constexpr uint32_t Kt_IsDisabled = 0x102da;
inline constexpr uint32_t Kt_ForceShow = 0x102e4;
inline constexpr uint32_t Kt_ForceHide = 0x102ee;
inline constexpr uint32_t Kt_StartDrag = 0x901c2;
inline constexpr uint32_t Kt_DragOver = 0x901cc;
inline constexpr uint32_t Kt_Drop = 0x901d6;

// ---- Shared records --------------------------------------------------------

// Box flags.
inline constexpr uint32_t LayoutBoxHidden = 1u << 0;      // exactly while the hide count is above 0
inline constexpr uint32_t LayoutBoxOffPage = 1u << 1;     // set by page containers

// One per object, read by every layout and drawing routine through
// Kt_GetBox. Positions are relative to the window's inner area. Sizes are
// 32-bit so that long trees and zoomed views do not wrap.
struct LayoutBox {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t minWidth;
    int32_t minHeight;
    int32_t maxWidth;
    int32_t maxHeight;
    KtObject* parent;             // the container that holds the object
    uint32_t flags;               // LayoutBox*
    int32_t scrollX;              // set by virtual groups
    int32_t scrollY;
    Region* clipRegion;           // NULL: no clipping of its own
    Region* previousClipRegion;   // what LockRender replaced
    uint32_t backgroundColour;    // 0x00BBGGRR
    uint32_t shineColour;
    uint32_t shadowColour;
    int32_t weight;               // percent; 0 keeps the minimum size
};

// One per window, handed to every object of its tree with Kt_SetRenderInfo
// (NULL while the window is not open).
struct RenderInfo {
    HostScreen* screen;
    HostWindow* window;           // NULL until the window is open
    RastPort* rastPort;           // the screen's until the window is open
    uint32_t fontHeight;
    uint32_t frameWidth;          // 2
    uint32_t frameHeight;         // 2
    uint32_t backgroundPen;
    uint32_t fillPen;
    uint32_t greyPen;
    KtObject* windowObject;
    LayoutBox* drawingBox;        // set by LockRender
    KtObject* screenObject;
    uint8_t trueColour;           // 1
    SignalSemaphore renderSemaphore;  // recursive
};

// The message Kt_PostMethod sends. The copied argument words follow the
// record in the same allocation, then KtArgumentPadding zero words. The
// receiver frees it (FreePostedMethod); it is never replied to.
struct PostedMethod {
    Message message;
    uint32_t length;              // bytes of the copied words after the method ID
    KtObject* target;             // outermost object of the receiver
    uint32_t methodID;

    KtWord* words() { return reinterpret_cast<KtWord*>(this + 1); }
    const KtWord* words() const { return reinterpret_cast<const KtWord*>(this + 1); }
    uint32_t wordCount() const { return length / sizeof(KtWord); }
};

void FreePostedMethod(PostedMethod* posted);
// Calls the method on its target when the target is still live (a target
// disposed after posting is passed over silently), then frees the message.
KtWord RunPostedMethod(PostedMethod* posted);

// Posts the method to `target` on the thread of the window `via` sits in,
// after whatever was posted there before (found through the nearest
// container up from `via` that is in the window, so a member of a page not
// on show finds it too); the words end with a 0 as for PushObjectMessage.
// 0 when that window has no thread: nothing was posted.
KtWord PostMethodViaA(KtObject* via, KtObject* target, const KtWord* args);
template <typename... Args>
KtWord PostMethodVia(KtObject* via, KtObject* target, uint32_t methodID, Args... args)
{
    const KtWords<uint32_t, Args...> words(methodID, args...);
    return PostMethodViaA(via, target, words.data());
}

// ---- Class -----------------------------------------------------------------

uint32_t InitRootClass();
void FreeRootClass();
KtClass* RootClass();

// The Root part of any object: the end of its super-object chain.
KtObject* RootPart(KtObject* obj);

// ---- Render lock -----------------------------------------------------------

// The window's RenderInfo with its render semaphore held and the object's
// clip region installed, or NULL when the object must not draw now.
RenderInfo* LockRender(KtObject* obj);
// Undoes what the matching successful LockRender did.
void UnlockRender(KtObject* obj);

// How Kt_SaveObject writes an object as text; the text object writer
// installs it. Without it Kt_SaveObject answers 0.
using SaveObjectFunction = KtWord (*)(KtObject* obj, WriteContext* context);
void SetSaveObjectFunction(SaveObjectFunction function);
