// PluginContainerWindow: a top-level panel window holding panel containers
// one below the other. Every panel window is on one list; closing a panel
// window closes its panels, closing the last one asks whether to quit, and
// the window that holds the mode or tool options (or the image control
// panel) refuses to close.
#pragma once

#include <cstdint>
#include <vector>

#include "app/panels/RootPlugin.h"   // the class word

struct KtObject;

// The panel windows that exist now, in the order they were made.
std::vector<KtObject*> PanelWindows();
// The vertical group that holds a panel window's containers, or NULL.
KtObject* GetPanelWindowColumn(KtObject* window);

uint32_t InitPluginContainerWindowClass();
void FreePluginContainerWindowClass();
