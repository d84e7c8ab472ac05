// What Pages and VerticalPages share: one design with the tabs in a row or
// in a column. VerticalPages adds its tab hover and pointer tracking on
// top of this.
#pragma once

#include <cstdint>

#include "kt/core/Object.h"

enum class TabPlacement { Row, Column };

KtObject* NewTabbedPages(KtClass* cls, TabPlacement placement);
KtWord DisposeTabbedPages(KtObject* obj);
KtWord DispatchTabbedPages(KtObject* obj, uint32_t methodID, const KtWord* args);

// The group that holds the tab buttons.
KtObject* TabRowOf(KtObject* obj);
// Presses the tab whose button lies under the point, as a click on it
// would; nothing when no tab is there.
void PressTabAt(KtObject* obj, int32_t x, int32_t y);

// The instance size both classes register.
uint32_t TabbedPagesInstanceSize();

// The method-description table both classes share.
extern const MethodDesc kTabbedPagesMethods[];
