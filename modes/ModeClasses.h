// The 26 paint-mode classes besides PaintMode, each registered under its
// class name ("BlurMode") with RootMode as its delegate. An object of one of
// them answers its settings IDs (class 0, 2059..2508) and Kt_ProcessModeRect
// through the ModeCore of its mode, and passes every other ID to RootMode.
// Until the widgets exist no mode builds an options panel: each runs on the
// defaults and whatever its setters store.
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
