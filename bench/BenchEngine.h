// The engine a headless benchmark works with: the host layer, the object
// library, the engine's and the editing classes, and an application record
// with an empty document list, painting with "Paint" at full gradient.
#pragma once

#include <cstring>

#include "edit/actions/RootAction.h"
#include "host/exec.h"
#include "image/Gradient.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"

inline void OpenBenchEngine(ImageLibBase& record, GradientSpec& gradient)
{
    InitExec();
    OpenKtLibrary();
    InitImageEngineClasses();
    InitEditClasses();
    InitSemaphore(&record.imageListSemaphore);
    NewList(&record.documents);
    std::strcpy(record.defaultModeName, "Paint");
    gradient.value = 255;
    record.gradient = &gradient;
    GetKtBase()->appRecord = &record;
}
