// The layer-settings side of the Image dispatcher.
#pragma once

#include <cstdint>

#include "host/words.h"

struct ImageInstance;

// Answers true (with *result set) when methodID is a layer-settings or
// rendering method of the image protocol.
bool DispatchImageSettings(ImageInstance* image, uint32_t methodID, const KtWord* args,
                           KtWord* result);

struct KtObject;

// The newest history entry of the layer's document when it is a step of
// that class recorded for that layer (for a document: any such step), so a
// run of setting changes is one undo step; else NULL.
KtObject* NewestStepFor(ImageInstance* layer, uint32_t classWord);
// A new step of that class with the document as its image, attached to the
// layer's history; NULL when the class is not registered or the history
// refused it.
KtObject* NewStep(ImageInstance* layer, ImageInstance* document, const char* className);
