// The classes of the image engine, the editing layer, the panels and the
// formats that interfaces and text object files create by name, registered
// in one fixed order when the application record opens and removed at the
// very end of the run.
#pragma once

#include <cstdint>

struct KtBase;

// Registers every class of the sequence that this build has, in order;
// answers the result of the last registration.
uint32_t InitAllImageClasses(KtBase* base);
// Removes every class of the sequence that is registered.
void FreeAllImageClasses(KtBase* base);

// The class names of the sequence, in order, whether built or not; the
// array ends with NULL.
extern const char* const ImageClassOrder[];
