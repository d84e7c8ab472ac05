// The image library open as the tests that need every class of the build,
// but no picture formats, open it.
#pragma once

#include "app/ClassRegistry.h"
#include "image/ImageLibBase.h"
#include "image/ImageLibrary.h"
#include "kt/core/KtBase.h"

namespace every_class_library {

inline int OpenNoFormats(void** library)
{
    static int dummyFormats;
    *library = &dummyFormats;
    return 0;
}
inline void CloseNoFormats(void*) {}
inline uint32_t RegisterAll()
{
    InitAllImageClasses(GetKtBase());
    return 1;
}

}  // namespace every_class_library

// NULL when the library did not open.
inline ImageLibBase* OpenLibraryWithEveryClass()
{
    ImageLibraryHooks hooks{};
    hooks.registerClasses = every_class_library::RegisterAll;
    hooks.openFormats = every_class_library::OpenNoFormats;
    hooks.closeFormats = every_class_library::CloseNoFormats;
    SetImageLibraryHooks(hooks);
    return OpenImageLibrary();
}

// Closes what OpenLibraryWithEveryClass opened (`base` NULL when it failed).
inline void CloseLibraryWithEveryClass(ImageLibBase* base)
{
    if (base)
        CloseImageLibrary();
    FreeAllImageClasses(GetKtBase());
    SetImageLibraryHooks(ImageLibraryHooks{});
}
