// RootAction: one recorded, replayable, undoable edit step, and the concrete
// class of every brush shape (freehand strokes, lines, curves, outlined and
// filled polygons), which differ only in flags and points. The protocol IDs
// and flags are in image/ActionProtocol.h, which the history shares.
#pragma once

#include <cstdint>

#include "edit/actions/PointAction.h"
#include "image/ActionProtocol.h"
#include "image/GradientSpec.h"

struct KtObject;

uint32_t InitRootActionClass();
void FreeRootActionClass();

// The seed the action hands its brush before it paints: fixed for the life
// of the action, so every Do scatters and jitters alike.
uint64_t GetActionSeed(KtObject* action);
// The action's gradient record (type and value from the application
// record's default at creation), or NULL for an object that is no RootAction.
GradientSpec* GetActionGradient(KtObject* action);

// Registers RootMedia, AirBrushMedia, PointAction and RootAction; 1 when all
// are registered.
uint32_t InitEditClasses();
