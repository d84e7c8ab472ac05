// DragShape: the press-drag-release gesture the line, rectangle and ellipse
// tools share. A press inside the view anchors the shape and shows its
// rubber band, each move redraws the band, the release makes the tool's
// action, and a press of the other button cancels the drag.
#pragma once

#include <cstdint>

#include "edit/tools/RootTool.h"

struct DragShape {
    int32_t anchorX, anchorY;   // where the press was
    int32_t dX, dY;             // the pointer from the anchor, signed
    int32_t state;              // PressState of the drag, 0 when idle
    ShownBand band;
};

// What tells one shape tool from another.
struct DragShapeKind {
    int32_t pressOffset;   // dX and dY right after the press
    // The band that shows the shape as it stands.
    Band (*bandOf)(const DragShape& drag);
    // Sets dX and dY from the pointer (shift constrains the shape).
    void (*take)(DragShape* drag, const ToolInput& input, bool released);
    // Makes and does the tool's action for the finished shape.
    void (*finish)(KtObject* tool, const DragShape& drag, const ToolInput& input);
    // The line keeps relative coordinates on until its action is done; the
    // others turn them off before the band goes.
    bool coordsOffAfterFinish;
};

// Handles one Kt_HandleToolEvent for a shape tool; 1 when the event
// cancelled the drag, 0 otherwise.
KtWord HandleDragShapeEvent(KtObject* tool, DragShape* drag, const DragShapeKind& kind,
                            const KtWord* args);

// Attaches the action to the layer and does it, or disposes of it when the
// layer refuses it.
void DoToolAction(KtObject* action, const ToolInput& input);

// The instance of every shape tool: the drag is all it keeps.
struct DragShapeTool {
    KtObject header;
    DragShape drag;
};

// Registers a shape tool class whose events go through `kind`; the tool's
// pointer is the crosshair and every other ID goes to its RootTool.
template <const DragShapeKind& kind>
uint32_t InitDragShapeToolClass(KtClass* cls, const char* name, uint32_t classWord, uint16_t classNumber)
{
    auto dispatch = [](KtObject* obj, uint32_t methodID, const KtWord* args) -> KtWord {
        if (methodID == Kt_HandleToolEvent)
            return HandleDragShapeEvent(obj, &reinterpret_cast<DragShapeTool*>(obj)->drag, kind, args);
        return DoMethodA(obj->super, methodID, args);
    };
    auto construct = [](KtClass* toolClass, KtWord) { return ConstructTool(toolClass, ToolKindCrosshair); };
    return InitToolClass(cls, name, classWord, sizeof(DragShapeTool), construct, dispatch, classNumber);
}
