// Feeds arbitrary text to the text object reader, with stand-in classes
// registered under the names the reader makes by itself. Root is removed so
// that every object a text can name is a stand-in and is disposed after
// each input, whatever tree the text built.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/ObjectText.h"
#include "kt/core/Root.h"
#include "tests/support/ObjectStubClasses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = [] {
        OpenKtLibrary();
        FreeRootClass();
        return true;
    }();
    static stub_classes::StubClasses classes;
    (void)ready;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    ParseKtStrText(text.data());
    // Labels point into the text, so the objects go before it does.
    stub_classes::DisposeAllStubObjects();
    return 0;
}
