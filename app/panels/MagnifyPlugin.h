// MagnifyPlugin: the magnify panel. Zoom-in and zoom-out buttons, a zoom
// field in percent and a zoom menu for the active document's view; the
// field follows the view's zoom. It also stands in the main window's tool
// bar, where it shows no title bar and, on a narrow screen, no field.
#pragma once

#include <cstdint>

struct KtObject;

inline constexpr uint32_t MagnifyPluginClassWord = 0x3e8000e;

// The field's range in percent.
inline constexpr uint32_t MagnifyFieldMinZoom = 1;
inline constexpr uint32_t MagnifyFieldMaxZoom = 10000;
// Screens narrower than this hide the field of a panel in a tool-bar row.
inline constexpr int32_t MagnifyNarrowScreenWidth = 800;

// The zoom a field entry asks of a view shown at `current` percent: the
// entry read unsigned (a negative entry is a very large one) and kept to
// 1..10000; 0 when the entry changes nothing (0, or the zoom shown now).
uint32_t MagnifyFieldZoom(uint32_t entry, uint32_t current);

// The panel's parts, for tests; all NULL for anything that is no
// MagnifyPlugin.
struct MagnifyPluginParts {
    KtObject* zoomIn;
    KtObject* zoomOut;
    KtObject* field;
    KtObject* zoomRow;
    KtObject* popUp;
    bool rowHidden;
};
MagnifyPluginParts GetMagnifyPluginParts(KtObject* panel);

uint32_t InitMagnifyPluginClass();
void FreeMagnifyPluginClass();
