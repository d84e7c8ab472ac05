// Calls the host layer's own files share; not for use above host/.
#pragma once

#include "host/exec.h"

// Clears bit signalNumber in task's SigAlloc under Forbid when the task
// still lives (a port deleted by another thread than its owner frees its
// bit in the owner). Out of range or an ended task: nothing.
void FreeTaskSignal(Task* task, int signalNumber);
