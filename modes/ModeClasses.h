// The 26 paint-mode classes besides PaintMode, each registered under its
// class name ("BlurMode") with RootMode as its delegate. An object of one of
// them answers its settings IDs (class 0, 2059..2508) and Kt_ProcessModeRect
// through the ModeCore of its mode, and passes every other ID to RootMode.
// A mode with settings builds its options panel (ModeGadgets.h) when the
// panel classes are there, and runs on its settings alone when they are not.
#pragma once

#include <cstdint>

struct KtObject;
class ModeCore;

// Registers every mode class; RootMode must be registered first. Answers 1
// when all of them are registered.
uint32_t InitModeClasses();
void FreeModeClasses();

// One mode class by its name ("BlurMode"); 0 for a name that is no mode.
uint32_t InitModeClass(const char* className);
void FreeModeClass(const char* className);

// The computing side of a mode object made by one of these classes, or NULL
// for any other object.
ModeCore* ModeCoreOf(KtObject* mode);
// The gadget of its options panel that drives a setting or an action, or NULL.
KtObject* ModeGadgetOf(KtObject* mode, uint32_t setter);
