// What the canvas steps (crop and transform) keep for undo and replay: the
// snapshot their RootAction delegate takes before the step changes the
// document, and the coverage every paint layer has after it, which a replay
// that starts at the step begins from. Both are charged to the undo budget.
#pragma once

#include <cstdint>

#include "host/words.h"

struct ImageInstance;
struct KtObject;

struct BarrierUndo {
    uint64_t snapshotBytes;   // 0 while the delegate holds no snapshot
    struct Kept {
        ImageInstance* layer;
        ImageInstance* coverage;
    }* kept;
    int32_t keptCount;
    uint64_t keptBytes;
};

// The bytes of an image's planes with its layers and alpha child.
uint64_t ImageBytes(const ImageInstance* image);

// Kt_SnapshotActionImage to the delegate; false when no snapshot was made.
bool TakeBarrierSnapshot(BarrierUndo* undo, KtObject* delegate, ImageInstance* document);
// Kt_RestoreActionSnapshot (when `restore`) and Kt_FreeActionSnapshot.
void EndBarrierSnapshot(BarrierUndo* undo, KtObject* delegate, bool restore);
// Copies the coverage of every paint layer of the document (and of its alpha
// layers); what was kept before goes.
void KeepBarrierCoverage(BarrierUndo* undo, ImageInstance* document);
void FreeBarrierCoverage(BarrierUndo* undo);
// The copy kept for the layer, or NULL.
ImageInstance* KeptBarrierCoverage(const BarrierUndo* undo, ImageInstance* layer);

// The protocol answers every canvas step shares: its size with the undo
// data, freeing the snapshot, the kept coverage. True when the method was
// answered (the answer in *result).
bool HandleBarrierMethod(BarrierUndo* undo, KtObject* delegate, uint32_t methodID, const KtWord* args,
                         KtWord* result);
