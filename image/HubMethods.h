// The application requests every image answers (in practice sent to the
// hub, GlobalImage, or to a document): the document list and the active
// image, opening and saving files, layer and global colours, the brush
// preset, quitting and closing a panel later.
#pragma once

#include <cstdint>

#include "host/words.h"

struct ImageInstance;

inline constexpr uint32_t Kt_AddImage = 0x13000a;
inline constexpr uint32_t Kt_RemoveImage = 0x130014;
inline constexpr uint32_t Kt_OpenImageFile = 0x13003c;
inline constexpr uint32_t Kt_SaveImage = 0x130046;
inline constexpr uint32_t Kt_SaveImageAs = 0x130047;
inline constexpr uint32_t Kt_SaveImageAsFlagged = 0x130048;
inline constexpr uint32_t Kt_SaveImageSecondFormat = 0x130049;
inline constexpr uint32_t Kt_SetLayerRed = 0x130050;
inline constexpr uint32_t Kt_SetLayerGreen = 0x130051;
inline constexpr uint32_t Kt_SetLayerBlue = 0x130052;
inline constexpr uint32_t Kt_SetLayerColourRGB = 0x130053;
inline constexpr uint32_t Kt_SetGlobalRed = 0x13005a;
inline constexpr uint32_t Kt_SetGlobalGreen = 0x13005b;
inline constexpr uint32_t Kt_SetGlobalBlue = 0x13005c;
inline constexpr uint32_t Kt_SetGlobalColourRGB = 0x13005d;
inline constexpr uint32_t Kt_GetGlobalColourRGB = 0x13005e;
inline constexpr uint32_t Kt_ShowPointerPosition = 0x130064;
inline constexpr uint32_t Kt_SetRelativeCoords = 0x130078;
inline constexpr uint32_t Kt_RedrawThumbnails = 0x13008c;
inline constexpr uint32_t Kt_SetGlobalImageMediaName = 0x100065;
inline constexpr uint32_t Kt_GetGlobalImageMediaName = 0x100067;
inline constexpr uint32_t Kt_RequestQuit = 0x7000a;
inline constexpr uint32_t Kt_ClosePlugin = 0x3e80046;
inline constexpr uint32_t Kt_NewView = 0x100302;
inline constexpr uint32_t Kt_ShowKTIOSavePage = 0x3e80020;

// Where brush presets live: PresetDirectory + name + ".KtStr".
inline constexpr const char* PresetDirectory = "Data/Media/Presets/";

// Answers true (with *result set) when methodID is one of the requests.
// True when there is an active document; otherwise tells the person so
// (a document command of the tool bar with nothing to work on).
bool HaveActiveImageOrSaySo();

// The global colour as 0xBBGGRR, read under the lock it is set under
// (threads of the panels, the tools and the hub set and read it).
uint32_t GlobalColourRGB();

bool DispatchHubMethods(ImageInstance* image, uint32_t methodID, const KtWord* args, KtWord* result);

// While one lives on a thread, the global colour set on that thread is the
// paint target's own (a panel showing a new target's colour) and is not
// handed back to the target: the hand-back goes on later, on the hub's
// thread, and would land on whichever target is chosen by then.
class GlobalColourFromTarget {
public:
    GlobalColourFromTarget();
    ~GlobalColourFromTarget();
    GlobalColourFromTarget(const GlobalColourFromTarget&) = delete;
    GlobalColourFromTarget& operator=(const GlobalColourFromTarget&) = delete;
};
