// PluginContainer: a tabbed container of panels, one page per tab, with
// the tabs down its left side. Each tab shows the icon of its panel and
// its label turned on its side; the tabs are decorated once, when the
// container is first laid out. Containers live in panel windows
// (PluginContainerWindow).
#pragma once

#include <cstdint>

#include "app/panels/RootPlugin.h"   // the class word and the container IDs

// Screens lower than this show the tabs without their icons.
inline constexpr int32_t PluginTabIconScreenHeight = 600;

// The parts of one tab, for tests.
struct PluginTabParts {
    KtObject* label;     // the vertical group inside the tab button
    KtObject* icon;      // BitMap, 14 x 16
    KtObject* text;      // the label text, turned 270 degrees
    KtObject* page;      // the page group that holds the panels
};
// The tab at `index` of a container (its outermost object); false when
// there is no such tab or the object is no container.
bool GetPluginTab(KtObject* container, uint32_t index, PluginTabParts* parts);
// The VerticalPages object of a container, or NULL.
KtObject* GetPluginPages(KtObject* container);

// True when `obj` is a panel: an object with a RootPlugin in its chain.
bool IsPluginPanel(KtObject* obj);

uint32_t InitPluginContainerClass();
void FreePluginContainerClass();
