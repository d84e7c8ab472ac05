// ModeOptionsPlugin: the panel in which the options panel of the current
// layer's mode is shown. It hands its holder group and itself to the
// application record, where the modes find them.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t ModeOptionsPluginClassWord = 0x3e80009;
inline constexpr const char* ModeOptionsTabIcon = "Data/Images/Tabs/ModeOptions";

// The holder group of a ModeOptionsPlugin, or NULL.
KtObject* GetModeOptionsHolder(KtObject* panel);

uint32_t InitModeOptionsPluginClass();
void FreeModeOptionsPluginClass();
