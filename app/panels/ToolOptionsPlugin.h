// ToolOptionsPlugin: the panel in which the current tool shows its options.
// It hands its holder group and itself to the application record, where
// the tools find them.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t ToolOptionsPluginClassWord = 0x3e8000a;
inline constexpr const char* ToolOptionsTabIcon = "Data/Images/Tabs/ToolOptions";

// The holder group of a ToolOptionsPlugin, or NULL.
KtObject* GetToolOptionsHolder(KtObject* panel);

uint32_t InitToolOptionsPluginClass();
void FreeToolOptionsPluginClass();
