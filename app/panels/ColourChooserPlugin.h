// ColourChooserPlugin: the colour panel, a colour editor bound both ways to
// the application's global colour; switching the paint target brings that
// layer's colour into it.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t ColourChooserPluginClassWord = 0x3e80006;
inline constexpr const char* ColourTabIcon = "Data/Images/Tabs/Colour";

// The panel's ColourEdit, or NULL for anything that is no ColourChooserPlugin.
KtObject* GetColourChooserEdit(KtObject* panel);

uint32_t InitColourChooserPluginClass();
void FreeColourChooserPluginClass();
