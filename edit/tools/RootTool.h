// RootTool: the base of every tool. It makes a tool the current one, shows
// the tool's options panel while the tool is active, and tells the view
// which pointer shape to use. Besides the class, this file holds what every
// drawing tool shares: reading a tool event in layer pixels, making the
// tool's action, and rubber bands drawn in complement mode over the view.
#pragma once

#include <cstdint>

#include "host/words.h"
#include "image/ToolEvent.h"
#include "kt/core/Object.h"

struct ImageInstance;
struct KtEvent;

inline constexpr uint32_t RootToolClassWord = 0x17710000;

inline constexpr uint32_t Kt_ToolQuery = 0x1771000a;
inline constexpr uint32_t Kt_SetToolOptions = 0x17710028;
inline constexpr uint32_t Kt_ToolActivated = 0x17710032;
inline constexpr uint32_t Kt_ToolDeactivated = 0x1771003c;
inline constexpr uint32_t Kt_SetToolKind = 0x17710046;
// The tool button's state (1 or 2 for a button of three pictures). Until a
// tool has a button the tool keeps the state itself.
inline constexpr uint32_t Kt_SetToolState = 0x49000a;
inline constexpr uint32_t Kt_GetToolState = 0x490014;

// Pointer shapes over the view.
inline constexpr int32_t ToolKindArrow = 0;
inline constexpr int32_t ToolKindMove = 1;
inline constexpr int32_t ToolKindCrosshair = 3;

uint32_t InitRootToolClass();
void FreeRootToolClass();
// Registers RootTool and the six drawing tools; 1 when all are registered.
uint32_t InitDrawingToolClasses();

// ---- What the drawing tools share -------------------------------------------

// One event as a tool reads it.
struct ToolInput {
    ImageInstance* document;
    ImageInstance* layer;       // the document's current layer
    KtObject* view;             // the document's current view, or NULL
    KtEvent* event;
    uint32_t eventClass;        // IDCMP_MOUSEBUTTONS, IDCMP_MOUSEMOVE, ...
    uint32_t code;              // SELECTDOWN, MENUDOWN, SELECTUP, MENUUP
    bool shift;                 // either shift key
    int32_t x, y;               // the pointer in layer pixels
    bool insideView;            // the pointer lies over the view
    bool isPress, isRelease;
};

// False (and the tool does nothing) without a document or a current layer.
bool ReadToolInput(const KtWord* args, ToolInput* input);
// 1 for a left press, 2 for a right press, 0 otherwise.
int32_t PressState(const ToolInput& input);
// True for a press of the button that did not start the drag in `state`.
bool OtherButtonPressed(const ToolInput& input, int32_t state);

// A RootAction with the tool, qualifier and flags set in that order, or
// NULL.
KtObject* NewToolAction(KtObject* tool, int32_t qualifier, uint32_t flags);
// Kt_AddActionPoint with layer coordinates and a pressure word.
void AddToolPoint(KtObject* action, int32_t x, int32_t y, uint32_t pressure);
// Fires Kt_SetRelativeCoords on the hub.
void FireRelativeCoords(int32_t on);
// The state of the tool's button (see Kt_GetToolState).
int32_t ToolButtonState(KtObject* tool);

// Rubber bands over the document's current view, in layer coordinates,
// each drawn in complement mode under the view's render lock; drawing one
// again removes it.
// ClampedSegment is a line whose ends are first clamped into the view's
// box, with its end pixel complemented once more so that a chain of them
// joins without gaps or double inversions.
enum class BandShape { Line, Rectangle, Ellipse, Curve, Pixel, ClampedSegment };
struct Band {
    BandShape shape;
    int32_t x0, y0, x1, y1, x2, y2;   // curve: start, through-point, end
};
void DrawBand(const ToolInput& input, const Band& band);

// The band a tool shows now, removed before the next one is drawn.
struct ShownBand {
    bool shown = false;
    Band band{};
    void Show(const ToolInput& input, const Band& next)
    {
        band = next;
        DrawBand(input, band);
        shown = true;
    }
    void Remove(const ToolInput& input)
    {
        if (shown)
            DrawBand(input, band);
        shown = false;
    }
};

// The boilerplate of a tool class: the instance's delegate is a RootTool of
// the given pointer kind, and every ID the tool does not answer goes to it.
KtObject* ConstructTool(KtClass* cls, int32_t kind);
KtWord DestructTool(KtObject* tool);
uint32_t InitToolClass(KtClass* cls, const char* name, uint32_t classWord, uint32_t instanceSize,
                       KtConstructor construct, KtDispatcher dispatch, uint16_t classNumber);
