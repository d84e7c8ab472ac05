// The layer-settings side of the Image dispatcher.
#pragma once

#include <cstdint>

#include "host/words.h"

struct ImageInstance;

// Answers true (with *result set) when methodID is a layer-settings or
// rendering method of the image protocol.
bool DispatchImageSettings(ImageInstance* image, uint32_t methodID, const KtWord* args,
                           KtWord* result);
