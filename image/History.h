// The history of a document: every edit is an action held in the
// document's history list, newest first. Actions are linked in under an
// undo budget (the newest keep their undo data, older ones lose it once the
// budget is spent), and a layer is rebuilt from the actions recorded for it
// since the last replay barrier.
#pragma once

#include <cstdint>

#include "host/words.h"

struct KtObject;
struct ImageInstance;

// Records a new action for a layer: brings pending layer settings into the
// picture, sets the action's layer and links it. 1, or 0 for a NULL layer.
int AttachActionToImage(ImageInstance* layer, KtObject* action);
// Links an action into the history of the image's document and applies the
// undo budget. 1, or 0 when the image's read lock is refused (the caller
// still owns the action then).
int AddImageAction(ImageInstance* image, KtObject* action);

// Takes an action that failed out of the history of the image's document
// and disposes it.
void DropImageAction(ImageInstance* image, KtObject* action);
// Applies the undo budget again, for an action whose undo data grew when it
// was done after it was linked.
void ChargeImageUndoBudget(ImageInstance* image);

// Rebuilds the layer from the history and redraws the rectangle (layer
// coordinates). Only the layer's own actions are re-done, with the brush
// settings steps, so other layers are never painted twice. 1 after the
// redraw, 0 for a NULL layer.
KtWord ReplayImageRect(ImageInstance* layer, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
KtWord ReplayImage(ImageInstance* layer);
// Replays the area of one action's bounds.
KtWord ReplayActionArea(KtObject* action);

// Keep a document's history in a text object file and read it back: the
// loaded actions replace the history, oldest first, each linked and done
// again. Without a path (NULL or empty) each asks for one with the file
// requester, from the record's save or load drawer and file. 1 done, 0 when
// the user cancelled, there is no history or the file gives nothing (the
// history is then left as it was).
inline constexpr unsigned HistoryPathSize = 520;
int SaveImageHistory(ImageInstance* document, const char* path);
int LoadImageHistory(ImageInstance* document, const char* path);

// MaxUndoRedoSize x width x height x depth / 8, in 64 bits.
uint64_t UndoBudget(uint32_t factor, int64_t width, int64_t height, int64_t depth);

// The history and redo lists of the image's document, list trees made on
// first use.
KtObject* GetImageHistory(ImageInstance* image);
KtObject* GetImageRedoList(ImageInstance* image);
