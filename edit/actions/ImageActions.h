// The edit steps that are not brush shapes: baking the painted result into
// the document, a layer's colour, fill or clear of a layer, a layer's paint
// mode, the brush settings and a layer's position. Each class is a RootAction
// subclass that hands what it does not answer to a RootAction delegate.
#pragma once

#include <cstdint>

#include "image/ActionProtocol.h"

struct KtObject;

inline constexpr uint32_t Kt_GetLayerMode = 0x10005b;
// A position step's new layer position (in its parent); the one not given
// stays the layer's own. The getters answer the new position, or the old
// one before a new one is given.
inline constexpr uint32_t Kt_SetPositionActionX = 0x13a1000a;
inline constexpr uint32_t Kt_GetPositionActionX = 0x13a10014;
inline constexpr uint32_t Kt_SetPositionActionY = 0x13a1001e;
inline constexpr uint32_t Kt_GetPositionActionY = 0x13a10028;

uint32_t InitCollapseActionClass();
uint32_t InitColourActionClass();
// Deleting a layer, undoable (Kt_DeleteLayer).
uint32_t InitDisposeImageActionClass();
uint32_t InitFillImageActionClass();
uint32_t InitMediaSettingsActionClass();
uint32_t InitModeActionClass();
uint32_t InitPositionActionClass();
// The class "ImageAction": a picture read into a layer (Kt_LoadLayerFile).
uint32_t InitImageStepClass();
// All of the above, after RootAction; 1 when every one is registered.
uint32_t InitImageActionClasses();

struct KtClass;
struct MethodDesc;
using KtWord = uintptr_t;

// What one step class brings; the rest of its class record is shared.
struct ImageActionSpec {
    const char* name;
    uint32_t classWord;
    const char* picture;   // the tool-bar picture its RootAction delegate is given
    uint32_t flags;        // the delegate's action flags
    KtWord (*dispatch)(KtObject* obj, uint32_t methodID, const KtWord* args);
    KtWord (*destruct)(KtObject* obj);   // NULL: nothing of its own to free
    const MethodDesc* methods;
    uint32_t instanceSize;
    void (*init)(KtObject* obj) = nullptr;   // the defaults of a new instance
    const char* label = nullptr;   // the text its history entry shows, or none
};
// Registers the class (a RootAction subclass whose instances delegate to a
// RootAction with the picture and flags); 1 when registered.
uint32_t InitImageActionClass(KtClass* cls, const ImageActionSpec& spec);
// Disposes the delegate and frees the instance: the end of every step's
// destructor.
KtWord DestructImageAction(KtObject* obj);
// Adds a text of weight 0 that shows `text` (the pointer is kept, so the
// text may change later) to the step's history entry, its delegate's group;
// 1 when added, 0 where there is no group to show it (headless use).
uint32_t AddActionLabel(KtObject* obj, const char* text);
// The labels of a step's history entry, in order; at most `max` of them.
uint32_t ActionLabels(KtObject* obj, const char** labels, uint32_t max);
// A catalogue string as the action's name (the key itself when missing).
const char* ActionNameString(uint32_t n);
// Copies a name into a 128-byte field, cut to fit; the field's address.
const char* CopyActionName(char (&field)[128], const char* name);

// The flood-fill step: its tolerance and softness (percent); both 0 in a new
// step, so that it fills nothing until told.
inline constexpr uint32_t FloodFillActionClassWord = 0x13910000;
inline constexpr uint32_t Kt_SetFloodFillTolerance = 0x1391000a;
inline constexpr uint32_t Kt_GetFloodFillTolerance = 0x13910014;
inline constexpr uint32_t Kt_SetFloodFillSoftness = 0x1391001e;
inline constexpr uint32_t Kt_GetFloodFillSoftness = 0x13910028;
uint32_t InitFloodFillActionClass();
// One fill of the action's layer from the seed (x, y) in the document's
// pixels: the region of similar colour in the document's committed picture,
// added to (qualifier 1) or taken from (any other) the layer's coverage.
void FloodFillAt(KtObject* action, int32_t x, int32_t y);
