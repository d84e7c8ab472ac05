// The machine word of the system: every word that may carry a pointer (tag
// data, method arguments and results, tree-list data, notification values,
// posted-method words, user data, exit data) is a KtWord. IDs, masks, packed
// colours and pixel-format words stay uint32_t.
#pragma once

#include <cstdint>

using KtWord = uintptr_t;
