// KTIOPlugin: the format panel. Its load page chooses the format used when
// a file is loaded through the panel's Load button; its save page chooses
// the format of later saves and shows that format's options (the JPEG
// quality and progressive coding, the TGA run-length box). Save As brings
// the panel forward on its save page.
#pragma once

#include <cstdint>

#include "app/panels/RootPlugin.h"
#include "image/HubMethods.h"   // Kt_ShowKTIOSavePage
#include "kt/core/Object.h"

inline constexpr uint32_t KTIOPluginClassWord = 0x3e8000c;
// The same as Kt_ShowKTIOSavePage.
inline constexpr uint32_t Kt_ShowKTIOSavePageToo = 0x3e80016;

// User words of the lists and of the Load button: what the hook does.
inline constexpr uint32_t KTIOLoadListData = 1;
inline constexpr uint32_t KTIOSaveListData = 2;
inline constexpr uint32_t KTIOLoadButtonData = 5;

// The names the panel's lists offer.
inline constexpr const char* KTIOPanelLoadNames[] = {"BMP", "ILBM", "IFFDEEP", "JPEG", "PCX", "PPM", "TARGA"};
inline constexpr const char* KTIOPanelSaveNames[] = {"JPEG", "TARGA"};

// The parts of the panel, for tests.
struct KTIOPluginParts {
    KtObject* pages;
    KtObject* loadList;
    KtObject* saveList;
    KtObject* loadButton;
    KtObject* saveButton;
    KtObject* loadOptions;   // the framed groups a format's panel is shown in
    KtObject* saveOptions;
    KtObject* loadNone;      // the texts shown when a format has no panel
    KtObject* saveNone;
};
bool GetKTIOPluginParts(KtObject* panel, KTIOPluginParts* parts);
// The item of a list with that format name, or NULL.
KtObject* FindKTIOPluginItem(KtObject* list, const char* name);

uint32_t InitKTIOPluginClass();
void FreeKTIOPluginClass();
