// What every tool test under X needs of the record: the engine, edit and
// drawing-tool classes registered once, a full-strength gradient and a
// three-step undo budget.
#pragma once

#include "edit/actions/RootAction.h"
#include "edit/tools/RootTool.h"
#include "image/Gradient.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"

inline void PrepareToolTestRecord(ImageLibBase* base) {
  static GradientSpec gradient;
  static bool registered = false;
  if (!registered) {
    InitImageEngineClasses();
    InitEditClasses();
    InitDrawingToolClasses();
    gradient.value = 255;
    registered = true;
  }
  base->gradient = &gradient;
  base->maxUndoRedoSize.store(3);
}
