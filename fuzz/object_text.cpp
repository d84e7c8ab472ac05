// Feeds arbitrary text to the text object reader, with stand-in classes
// registered under the names the reader makes by itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kt/core/KtBase.h"
#include "kt/core/ObjectText.h"
#include "tests/support/ObjectStubClasses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static KtBase* base = OpenKtLibrary();
    static stub_classes::StubClasses classes;
    (void)base;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    KtObject* result = ParseKtStrText(text.data());
    (void)result;
    // Labels point into the text, so the objects go before it does.
    stub_classes::DisposeAllStubObjects();
    return 0;
}
